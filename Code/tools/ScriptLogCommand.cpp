#include "tools/ScriptLogCommand.h"

#include <cstdio>
#include <string>

#include "Base/Log.h"
#include "Base/RunEnv.h"
#include "types/ObjectType.h"

NS_IMPLEMENT_CLASS(CmdShowScriptLog, ToolMenuCommand, "/NE/Editor/ToolMenus/Commands/")

namespace {
LogChannel gLogScriptLog("ScriptLog");
}

void CmdShowScriptLog::Execute(const ToolMenuContext&) {
    ++mShown;
    String path;
    BuildSystemPath(path, String("Tools/wscite/novaspire.stk"), String());
    FILE* f = std::fopen(path.CStr(), "r");
    if (!f) {
        gLogScriptLog.Print(kLogInfo, "No script reports yet");
        return;
    }
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, size > long(kShownBytes) ? size - long(kShownBytes) : 0, SEEK_SET);
    std::string text(kShownBytes, '\0');
    text.resize(std::fread(text.data(), 1, kShownBytes, f));
    std::fclose(f);
    gLogScriptLog.Print(kLogInfo, "Script log:\n%s", text.c_str());
}
