#include "input/InputTypes.h"

#include "input/InputFilter.h"
#include "input/InputMgrImpl.h"
#include "input/InputRecCommands.h"
#include "input/InputRecorder.h"
#include "input/KeyBindings.h"
#include "types/TypeList.h"

void AddInputTypes(TypeList& list) {
    list.AddType(InputMgr::GetTypeDesc());
    list.AddType(InputMgrImpl::GetTypeDesc());
    list.AddType(InputMgrWin::GetTypeDesc());
    list.AddType(InputRecorder::GetTypeDesc());
    list.AddType(InputRecord::GetTypeDesc());
    list.AddType(KeyBindings::GetTypeDesc());
    list.AddType(JoystickTypeList::GetTypeDesc());
    list.AddType(JoystickButtonMap::GetTypeDesc());
    list.AddType(InputFilter::GetTypeDesc());
    list.AddType(ForceFeedbackEffect::GetTypeDesc());
    list.AddType(InputRecCondition::GetTypeDesc());
    list.AddType(CndInputRecorderEnabled::GetTypeDesc());
    list.AddType(CndInputRecorderHasData::GetTypeDesc());
    list.AddType(CndInputRecorderIsActive::GetTypeDesc());
    list.AddType(CndInputRecorderReadOnly::GetTypeDesc());
    list.AddType(InputRecCommand::GetTypeDesc());
    list.AddType(CmdInputRecChangeMode::GetTypeDesc());
}
