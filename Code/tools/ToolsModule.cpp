#include "tools/ToolsModule.h"

#include "tools/ProfileCommands.h"
#include "tools/ScriptLogCommand.h"
#include "tools/StatsConfig.h"
#include "tools/ZoningLayoutApplet.h"
#include "tools/geomfilters/OBJFilter.h"
#include "types/TypeList.h"

void AddToolsTypes(TypeList& list) {
    list.AddType(StatsConfig::GetTypeDesc());
    list.AddType(CmdShowScriptLog::GetTypeDesc());
    list.AddType(CmdClearGameProfileData::GetTypeDesc());
    list.AddType(ZoningLayoutApplet::GetTypeDesc());
    list.AddType(OBJFilter::GetTypeDesc());
}
