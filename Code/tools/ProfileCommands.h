#pragma once
// The tool-menu command that clears the signed-in player's game profile data
// and challenge history ("/NE/Editor/ToolMenus/Commands/CmdClearGameProfileData");
// without a signed-in profile it does nothing. Never shown checked, always
// enabled.
#include "types/ToolMenu.h"

class CmdClearGameProfileData : public ToolMenuCommand {
    NS_DECLARE_CLASS(CmdClearGameProfileData, ToolMenuCommand)
public:
    void Execute(const ToolMenuContext& context) override;
};
