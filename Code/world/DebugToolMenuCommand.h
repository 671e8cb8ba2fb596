#pragma once
// DebugToolMenuCommand ("/NE/Types/ToolMenus/DebugToolMenuCommand"): the base
// of the developer commands of the tool menus. IsDebugCommandAvailable lets a
// command hide itself; every command is available by default.
#include "types/ToolMenu.h"

class DebugToolMenuCommand : public ToolMenuCommand {
    NS_DECLARE_CLASS(DebugToolMenuCommand, ToolMenuCommand)
public:
    DebugToolMenuCommand() = default;
    virtual bool IsDebugCommandAvailable() const { return true; }
};

inline ObjectType* DebugToolMenuCommand::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<DebugToolMenuCommand, false>("/NE/Types/ToolMenus/", "DebugToolMenuCommand",
                                                                       &ToolMenuCommand::GetTypeDesc);
}
