#pragma once
// The input manager front: the one object through which the program reads
// keyboards, mice, game controllers and pads. Code that wants input pushes a
// listener (an action handler with the InputFilter of the actions it takes,
// and/or a raw handler) and removes it again; the top listener receives the
// actions, and a change of the top listener or its filter releases every held
// input to the old top and presses it again (marked synthetic) for the new.
//
// InputMgr is the abstract interface ("/NE/Types/Drivers/InputMgr");
// NullInputMgr answers every query with its default and reads nothing;
// InputMgrImpl (input/InputMgrImpl.h) is the real manager, InputMgrWin the
// one that creates the devices over a platform, and InputRecorder
// (input/InputRecorder.h) records and plays back its actions.
#include "Base/Callback.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Types.h"
#include "input/InputAction.h"
#include "input/InputEvent.h"
#include "input/InputFilter.h"
#include "input/KeyBindings.h"
#include "types/ToolMenu.h"
#include "resources/ResourceDriver.h"
#include "types/TypeDecl.h"

using InputActionHandler = SmartCallback<void, const InputEvent&>;
using RawInputHandler = SmartCallback<void, const RawInputEvent&>;

// Recorder modes (0: no recorder).
enum InputRecorderModeValue : int32 {
    kRecorderDisabled = 0,
    kRecorderRecord = 1,
    kRecorderPlay = 2,
    kRecorderLoop = 3,
    kRecorderStop = 4,
};

class InputMgr : public ResourceDriver {
    NS_DECLARE_CLASS(InputMgr, ResourceDriver)
public:
    ~InputMgr() override = default;

    virtual void ReservedHook(int32 value) = 0;
    // window: the main window (an SDL window); null gives no devices.
    virtual bool Init(void* window) = 0;
    virtual void Shutdown() = 0;
    virtual void Update(float dt) = 0;
    virtual void PushListener(const InputActionHandler& action, const SmartPtr<InputFilter>& filter,
                              const RawInputHandler& raw) = 0;
    virtual void PushRawListener(const RawInputHandler& raw) = 0;
    virtual void PushActionListener(const InputActionHandler& action, const SmartPtr<InputFilter>& filter) = 0;
    virtual void RemoveListener(const InputActionHandler& action, const RawInputHandler& raw) = 0;
    virtual void RemoveRawListener(const RawInputHandler& raw) = 0;
    virtual void RemoveActionListener(const InputActionHandler& action) = 0;
    virtual void SetListenerFilter(const InputActionHandler& action, const SmartPtr<InputFilter>& filter,
                                   const SmartPtr<ToolMenu>& toolMenu, const SmartPtr<KeyBindings>& bindings) = 0;
    virtual void Activate() = 0;
    virtual void Deactivate() = 0;
    virtual void SetCursorLocked(bool locked) = 0;
    virtual void SetUserFlag(bool flag) = 0;
    virtual bool GetUserFlag() const = 0;
    virtual void GetCursorPosition(int32& x, int32& y) const = 0;
    virtual void SetCursorPosition(int32 x, int32 y) = 0;
    virtual int32 GetWheelDelta() const = 0;
    virtual bool IsActive(bool requireAllDevices) const = 0;
    virtual bool IsDeviceActive(int32 deviceId) const = 0;
    virtual void RebuildBindings() = 0;
    virtual const SmartPtr<KeyBindings>& GetKeyBindings() const = 0;
    virtual void SetKeyBindings(const SmartPtr<KeyBindings>& bindings) = 0;
    virtual void SetActionBinding(InputAction action, String text) = 0;
    virtual void CopyKeyBindings(const KeyBindings& source) = 0;
    virtual void EnableDeviceInput() = 0;
    virtual void DisableDeviceInput() = 0;
    virtual String& GetActionBindingText(String& out, InputAction action, bool firstOnly, bool noFilterNote) const = 0;
    virtual void SetActionBindingText(InputAction action, const String& text) = 0;
    virtual void InjectActionTap(InputAction action) = 0;
    virtual void InjectCommandTap(const SmartPtr<ToolMenuCommand>& command) = 0;
    virtual void SetVibration(float low, float high, float seconds) = 0;
    virtual void PlayForceFeedbackEffect(const SmartPtr<ForceFeedbackEffect>& effect, float scale) = 0;
    virtual bool IsRecorderActive() const = 0;
    virtual bool HasRecordedInput() const = 0;
    virtual void GetRecorderMode(int32& mode) const = 0;
    virtual void SetRecorderMode(int32 mode) = 0;
    virtual int32 GetRecorderPosition() const = 0;
    virtual int32 GetRecordCount() const = 0;
    virtual void SetPrimaryDevice(int32 deviceIndex) = 0;
    virtual String& GetGenericControlName(String& out, int32 deviceId, const String& control) const = 0;
    virtual String& GetDeviceControlName(String& out, int32 deviceId, const String& generic) const = 0;
    virtual void StopVibration() = 0;
    virtual void SetVibrationEnabled(bool enabled) = 0;
    virtual bool IsVibrationEnabled() const = 0;
    virtual void ResyncDevices(bool release) = 0;
    virtual void SetActiveController(int32 deviceId) = 0;
    virtual int32 GetActiveController() const = 0;
    virtual bool DispatchActionEvent(InputEvent& event) = 0;
    virtual bool DispatchRawEvent(RawInputEvent& event) = 0;
    virtual bool HandleModifierEvent(InputEvent& event) = 0;

    // The recorder mode as a value.
    int32 GetRecorderModeValue() const {
        int32 mode = 0;
        GetRecorderMode(mode);
        return mode;
    }
};

// The manager of a process without input: no devices, no listeners called,
// every query answers its default.
class NullInputMgr : public InputMgr {
    NS_DECLARE_CLASS(NullInputMgr, InputMgr)
public:
    void RegisterResourceHandlers(ResourceHandlerMap&) override {}
    void ReservedHook(int32) override {}
    bool Init(void*) override { return true; }
    void Shutdown() override {}
    void Update(float) override {}
    void PushListener(const InputActionHandler&, const SmartPtr<InputFilter>&, const RawInputHandler&) override {}
    void PushRawListener(const RawInputHandler&) override {}
    void PushActionListener(const InputActionHandler&, const SmartPtr<InputFilter>&) override {}
    void RemoveListener(const InputActionHandler&, const RawInputHandler&) override {}
    void RemoveRawListener(const RawInputHandler&) override {}
    void RemoveActionListener(const InputActionHandler&) override {}
    void SetListenerFilter(const InputActionHandler&, const SmartPtr<InputFilter>&, const SmartPtr<ToolMenu>&,
                           const SmartPtr<KeyBindings>&) override {}
    void Activate() override {}
    void Deactivate() override {}
    void SetCursorLocked(bool) override {}
    void SetUserFlag(bool flag) override { mUserFlag = flag; }
    bool GetUserFlag() const override { return mUserFlag; }
    void GetCursorPosition(int32& x, int32& y) const override { x = y = 0; }
    void SetCursorPosition(int32, int32) override {}
    int32 GetWheelDelta() const override { return 0; }
    bool IsActive(bool) const override { return false; }
    bool IsDeviceActive(int32) const override { return false; }
    void RebuildBindings() override {}
    const SmartPtr<KeyBindings>& GetKeyBindings() const override { return mBindings; }
    void SetKeyBindings(const SmartPtr<KeyBindings>&) override {}
    void SetActionBinding(InputAction, String) override {}
    void CopyKeyBindings(const KeyBindings&) override {}
    void EnableDeviceInput() override {}
    void DisableDeviceInput() override {}
    String& GetActionBindingText(String& out, InputAction, bool, bool) const override {
        out = String();
        return out;
    }
    void SetActionBindingText(InputAction, const String&) override {}
    void InjectActionTap(InputAction) override {}
    void InjectCommandTap(const SmartPtr<ToolMenuCommand>&) override {}
    void SetVibration(float, float, float) override {}
    void PlayForceFeedbackEffect(const SmartPtr<ForceFeedbackEffect>&, float) override {}
    bool IsRecorderActive() const override { return false; }
    bool HasRecordedInput() const override { return false; }
    void GetRecorderMode(int32& mode) const override { mode = kRecorderDisabled; }
    void SetRecorderMode(int32) override {}
    int32 GetRecorderPosition() const override { return 0; }
    int32 GetRecordCount() const override { return 0; }
    void SetPrimaryDevice(int32) override {}
    String& GetGenericControlName(String& out, int32, const String& control) const override {
        out = control;
        return out;
    }
    String& GetDeviceControlName(String& out, int32, const String& generic) const override {
        out = generic;
        return out;
    }
    void StopVibration() override {}
    void SetVibrationEnabled(bool) override {}
    bool IsVibrationEnabled() const override { return false; }
    void ResyncDevices(bool) override {}
    void SetActiveController(int32) override {}
    int32 GetActiveController() const override { return -1; }
    bool DispatchActionEvent(InputEvent&) override { return false; }
    bool DispatchRawEvent(RawInputEvent&) override { return false; }
    bool HandleModifierEvent(InputEvent&) override { return false; }

private:
    SmartPtr<KeyBindings> mBindings;
    bool mUserFlag = false;
};

// The manager of a client: an InputMgrWin made through the type registry;
// the null handle when the type is not registered.
SmartPtr<InputMgr> CreateInputMgr();
