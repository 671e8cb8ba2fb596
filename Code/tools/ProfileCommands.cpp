#include "tools/ProfileCommands.h"

#include "net/OnlineServices.h"
#include "net/PlayerProfile.h"

NS_IMPLEMENT_CLASS(CmdClearGameProfileData, ToolMenuCommand, "/NE/Editor/ToolMenus/Commands/")

void CmdClearGameProfileData::Execute(const ToolMenuContext&) {
    if (PlayerProfile* profile = GetPlayerProfileMgr().GetPlayerProfile(0)) profile->ClearGameSpecificData();
}
