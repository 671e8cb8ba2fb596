#pragma once
// Tool-menu conditions and the command that switch the input recorder's
// mode. All find the recorder the same way: the context's target view's
// shared object 12 is the client, whose input manager is the recorder when
// recording is enabled. Every mode change is reported as an on-screen
// message of the client.
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "input/InputMgr.h"
#include "types/ToolMenu.h"
#include "types/TypeDecl.h"

// "DISABLED, RECORD, PLAY, LOOP, STOP"
constexpr const char* kRecorderModeNames = "DISABLED, RECORD, PLAY, LOOP, STOP";
// The name of a mode ("" out of range).
String GetRecorderModeName(int32 mode);

// The input manager of the client that the context's view publishes; null
// when any link is missing.
SmartPtr<InputMgr> FindContextInputMgr(const ToolMenuContext& context);

class InputRecCondition : public ToolMenuCondition {
    NS_DECLARE_CLASS(InputRecCondition, ToolMenuCondition)
public:
    bool IsTrue(const ToolMenuContext&) const override { return false; }
    virtual SmartPtr<InputMgr> GetInputMgr(const ToolMenuContext& context) const { return FindContextInputMgr(context); }
};

// The recorder is active.
class CndInputRecorderEnabled : public InputRecCondition {
    NS_DECLARE_CLASS(CndInputRecorderEnabled, InputRecCondition)
public:
    bool IsTrue(const ToolMenuContext& context) const override;
};

// Active and holding at least one record.
class CndInputRecorderHasData : public InputRecCondition {
    NS_DECLARE_CLASS(CndInputRecorderHasData, InputRecCondition)
public:
    bool IsTrue(const ToolMenuContext& context) const override;
};

// Active and not stopped.
class CndInputRecorderIsActive : public InputRecCondition {
    NS_DECLARE_CLASS(CndInputRecorderIsActive, InputRecCondition)
public:
    bool IsTrue(const ToolMenuContext& context) const override;
};

// Active and holding a loaded recording.
class CndInputRecorderReadOnly : public InputRecCondition {
    NS_DECLARE_CLASS(CndInputRecorderReadOnly, InputRecCondition)
public:
    bool IsTrue(const ToolMenuContext& context) const override;
};

class InputRecCommand : public ToolMenuCommand {
    NS_DECLARE_CLASS(InputRecCommand, ToolMenuCommand)
public:
    virtual SmartPtr<InputMgr> GetInputMgr(const ToolMenuContext& context) const { return FindContextInputMgr(context); }
    virtual bool IsRecorderInMode(const ToolMenuContext& context, int32 mode) const;
    virtual void ChangeRecorderMode(const ToolMenuContext& context, int32 mode);
};

class CmdInputRecChangeMode : public InputRecCommand {
    NS_DECLARE_CLASS(CmdInputRecChangeMode, InputRecCommand)
public:
    void Execute(const ToolMenuContext& context) override { ChangeRecorderMode(context, mMode); }
    bool IsChecked(const ToolMenuContext& context) const override { return IsRecorderInMode(context, mMode); }
    void SerializeProperties(Archive& archive) override;

    int32 mMode = kRecorderDisabled;
};
