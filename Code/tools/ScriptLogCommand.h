#pragma once
// The console and tool-menu command that shows the script log
// ("/NE/Editor/ToolMenus/Commands/CmdShowScriptLog"): the script debugger
// runs it when a script error is not opened in the debugger. Without an
// editor window the recent script reports (the end of the stack file the
// outside editor reads) go to the log.
#include "types/ToolMenu.h"

class CmdShowScriptLog : public ToolMenuCommand {
    NS_DECLARE_CLASS(CmdShowScriptLog, ToolMenuCommand)
public:
    // Bytes of the stack file's end that are shown.
    static constexpr uint32 kShownBytes = 4096;
    void Execute(const ToolMenuContext& context) override;
    uint32 GetShownCount() const { return mShown; }

private:
    uint32 mShown = 0;
};
