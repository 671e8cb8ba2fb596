#pragma once
// The developer commands and the developer-mode condition of the framework
// module's tool menus, and the game-speed and cinematic slow-motion
// commands. Registered so that tool-menu data and key bindings can name
// them; what each one does is left to the editor support, so until then
// running one does nothing.
#include "world/DebugToolMenuCommand.h"

#define NS_DECLARE_TOOL_MENU_TYPE(Class, Parent, ScopePath)                                          \
    class Class : public Parent {                                                                  \
        NS_DECLARE_CLASS(Class, Parent)                                                            \
    public:                                                                                        \
        Class() = default;                                                                         \
    };                                                                                             \
    inline ObjectType* Class::GetTypeDesc() {                                                      \
        return TypeDeclDetail::MakeDescriptor<Class, false>(ScopePath, #Class, &Parent::GetTypeDesc); \
    }

NS_DECLARE_TOOL_MENU_TYPE(CmdDebugGPF, DebugToolMenuCommand, "/NE/Editor/ToolMenus/Commands/")
NS_DECLARE_TOOL_MENU_TYPE(CmdDebugAssert, DebugToolMenuCommand, "/NE/Editor/ToolMenus/Commands/")
NS_DECLARE_TOOL_MENU_TYPE(CmdDebugOOM, DebugToolMenuCommand, "/NE/Editor/ToolMenus/Commands/")
NS_DECLARE_TOOL_MENU_TYPE(CmdDebugHitch, DebugToolMenuCommand, "/NE/Editor/ToolMenus/Commands/")
NS_DECLARE_TOOL_MENU_TYPE(CmdDebugReportBug, DebugToolMenuCommand, "/NE/Editor/ToolMenus/Commands/")
NS_DECLARE_TOOL_MENU_TYPE(CmdDebugWatchDog, DebugToolMenuCommand, "/NE/Editor/ToolMenus/Commands/")
NS_DECLARE_TOOL_MENU_TYPE(CmdShowConfigBool, ToolMenuCommand, "/NE/Editor/ToolMenus/Commands/")
NS_DECLARE_TOOL_MENU_TYPE(CmdDebugLoadNextLevel, ToolMenuCommand, "/NE/Editor/ToolMenus/Commands/")
NS_DECLARE_TOOL_MENU_TYPE(CmdSmartPointerReport, ToolMenuCommand, "/NE/Editor/ToolMenus/Commands/")
NS_DECLARE_TOOL_MENU_TYPE(CmdTypeInstanceReport, ToolMenuCommand, "/NE/Editor/ToolMenus/Commands/")
NS_DECLARE_TOOL_MENU_TYPE(CmdDumpResourceReport, ToolMenuCommand, "/NE/Editor/ToolMenus/Commands/")
NS_DECLARE_TOOL_MENU_TYPE(CmdDebugLoadDLC, ToolMenuCommand, "/NE/Editor/ToolMenus/Commands/")
NS_DECLARE_TOOL_MENU_TYPE(CmdToggleDeveloperMode, ToolMenuCommand, "/NE/Editor/ToolMenus/Commands/")
NS_DECLARE_TOOL_MENU_TYPE(CndDeveloperModeEnabled, ToolMenuCondition, "/NE/Editor/ToolMenus/Conditions/")
NS_DECLARE_TOOL_MENU_TYPE(CmdGameSpeed, ToolMenuCommand, "/NE/Editor/ToolMenus/Commands/")
NS_DECLARE_TOOL_MENU_TYPE(CmdCinematicToggleSlomo, ToolMenuCommand, "/NE/Editor/ToolMenus/Commands/")

#undef NS_DECLARE_TOOL_MENU_TYPE
