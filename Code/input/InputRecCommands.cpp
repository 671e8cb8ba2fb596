#include "input/InputRecCommands.h"

#include "input/InputRecClient.h"
#include "types/PropertyDecl.h"
#include "types/Serializers.h"

NS_IMPLEMENT_CLASS(InputRecCondition, ToolMenuCondition, "/NE/Types/Engine/")
NS_IMPLEMENT_CLASS(CndInputRecorderEnabled, InputRecCondition, "/NE/Editor/ToolMenus/Conditions/")
NS_IMPLEMENT_CLASS(CndInputRecorderHasData, InputRecCondition, "/NE/Editor/ToolMenus/Conditions/")
NS_IMPLEMENT_CLASS(CndInputRecorderIsActive, InputRecCondition, "/NE/Editor/ToolMenus/Conditions/")
NS_IMPLEMENT_CLASS(CndInputRecorderReadOnly, InputRecCondition, "/NE/Editor/ToolMenus/Conditions/")
NS_IMPLEMENT_CLASS(InputRecCommand, ToolMenuCommand, "/NE/Types/Engine/")
NS_IMPLEMENT_CLASS(CmdInputRecChangeMode, InputRecCommand, "/NE/Editor/ToolMenus/Commands/")

String GetRecorderModeName(int32 mode) {
    String name;
    GetEnumName(name, mode, kRecorderModeNames);
    return name;
}

SmartPtr<InputMgr> FindContextInputMgr(const ToolMenuContext& context) {
    SmartPtr<Object> object = context.GetSharedObject(kSharedObjectClient);
    InputRecClient* client = dynamic_cast<InputRecClient*>(object.Get());
    return client ? client->GetRecorderInputMgr() : SmartPtr<InputMgr>();
}

bool CndInputRecorderEnabled::IsTrue(const ToolMenuContext& context) const {
    SmartPtr<InputMgr> mgr = GetInputMgr(context);
    return mgr && mgr->IsRecorderActive();
}

bool CndInputRecorderHasData::IsTrue(const ToolMenuContext& context) const {
    SmartPtr<InputMgr> mgr = GetInputMgr(context);
    return mgr && mgr->IsRecorderActive() && mgr->GetRecordCount() != 0;
}

bool CndInputRecorderIsActive::IsTrue(const ToolMenuContext& context) const {
    SmartPtr<InputMgr> mgr = GetInputMgr(context);
    return mgr && mgr->IsRecorderActive() && mgr->GetRecorderModeValue() != kRecorderStop;
}

bool CndInputRecorderReadOnly::IsTrue(const ToolMenuContext& context) const {
    SmartPtr<InputMgr> mgr = GetInputMgr(context);
    return mgr && mgr->IsRecorderActive() && mgr->HasRecordedInput();
}

bool InputRecCommand::IsRecorderInMode(const ToolMenuContext& context, int32 mode) const {
    SmartPtr<InputMgr> mgr = GetInputMgr(context);
    return mgr && mgr->GetRecorderModeValue() == mode;
}

void InputRecCommand::ChangeRecorderMode(const ToolMenuContext& context, int32 mode) {
    SmartPtr<Object> object = context.GetSharedObject(kSharedObjectClient);
    InputRecClient* client = dynamic_cast<InputRecClient*>(object.Get());
    const SmartPtr<InputMgr> input = client ? client->GetRecorderInputMgr() : SmartPtr<InputMgr>();
    if (!input) return;
    InputMgr& mgr = *input;
    const int32 old = mgr.GetRecorderModeValue();
    mgr.SetRecorderMode(mode);
    const int32 now = mgr.GetRecorderModeValue();
    StringStream text;
    if (now == mode) {
        text << "Input Recording Mode: " << GetRecorderModeName(now) << "\n";
        const unsigned count = unsigned(mgr.GetRecordCount());
        if (old == kRecorderPlay || old == kRecorderLoop)
            text << "Played " << count << " events\n";
        else if (old == kRecorderDisabled || old == kRecorderRecord)
            text << "Recorded " << count << " events\n";
    } else {
        text << "Could Not Change Input Recording to " << GetRecorderModeName(mode) << " from "
             << GetRecorderModeName(now) << "\n";
    }
    client->AddMessage(text, 0);
    client->RefreshMessages();
}

void CmdInputRecChangeMode::SerializeProperties(Archive& archive) {
    InputRecCommand::SerializeProperties(archive);
    NS_PROPERTY(archive, mMode, "The Input Recorder Mode.", PropEnum(kRecorderModeNames));
}
