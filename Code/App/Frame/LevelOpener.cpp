#include "App/Frame/LevelOpener.h"

#include <cstring>

#include "App/Frame/FrameSettings.h"
#include "App/Frame/ServerFramework.h"
#include "App/Frame/ServerLevels.h"
#include "Base/Log.h"
#include "Base/String.h"
#include "Base/Watchdog.h"
#include "graphics/resources/Level.h"
#include "resources/LoadBatch.h"
#include "session/Session.h"
#include "types/ObjectType.h"
#include "types/ObjectTypeRegistry.h"
#include "types/RecentDatabase.h"
#include "world/Context.h"
#include "world/GameRules.h"

namespace {

bool IsBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }

void TrimTrailingBlanks(String& text) {
    uint32 length = text.Length();
    while (length > 0 && IsBlank(text[length - 1])) --length;
    if (length != text.Length()) text.Resize(length);
}

}  // namespace

// ---------------------------------------------------------------------------
// Lookups

void LevelOpener::FindLevel(TypeRes& out, const String& name) {
    out.Reset();
    if (name.IsEmpty()) return;
    ObjectType* type = ObjectTypeRegistry::Get().FindType(name);
    if (!type || !type->IsNamed() || !type->IsA(Level::GetTypeDesc())) return;
    out.AssignType(Level::GetTypeDesc(), type);
}

void LevelOpener::LoadGameConfigOfType(TypeRes& out, ObjectType* type) {
    out.Reset();
    ObjectType* configClass = FindGameConfigClass();
    if (!type || !configClass || !type->IsA(configClass)) return;
    out.AssignType(configClass, type);
}

void LevelOpener::LoadGameConfigByName(TypeRes& out, const String& name) {
    out.Reset();
    if (name.IsEmpty()) return;
    LoadGameConfigOfType(out, ObjectTypeRegistry::Get().FindType(name));
}

// ---------------------------------------------------------------------------
// Opening levels

void LevelOpener::OpenLevelAsHost(const OpenLevelArgs& args) {
    mFrame.GetNetChoice().CreateServer(true);
    Server* server = mFrame.GetServer();
    if (!server) return;
    server->OpenLevel(args, server->HasRegionMgrOfType(kRegionMgrImplTypePath));
    if (Context* world = server->GetWorld()) {
        if (RegionMgr* regions = world->GetRegionMgr()) regions->Start();
    }
}

bool LevelOpener::OpenLevel(const OpenLevelArgs& args) {
    BeginLongOperation();
    const bool opened = CanOpenLevel(args) && mFrame.DoOpenLevel(args);
    EndLongOperation();
    return opened;
}

bool LevelOpener::CanOpenLevel(const OpenLevelArgs& args) {
    if (!IsSaveGameBusy()) return true;
    if (Server* server = mFrame.GetServer()) {
        Context* world = server->GetWorld();
        if (world && !world->IsLoading()) {
            if (RegionMgr* regions = world->GetRegionMgr()) {
                SmartPtr<Object> rules = regions->GetGameRules();
                if (GameRules* gameRules = ObjectCast<GameRules>(rules.Get())) gameRules->RequestPause(true);
            }
        }
    }
    gLogSys.Print(kLogInfo, "A save game is in progress; the level \"%s\" opens on a later frame",
                  args.levelName.CStr());
    QueueOpenLevel(args);
    return false;
}

bool LevelOpener::DoOpenLevel(const OpenLevelArgs& args) {
    if (Server* server = mFrame.GetServer()) server->StopAcceptingOldClients();

    OpenLevelArgs request = args;
    if (request.useCurrentSaveGame) {
        request.saveGame = GetSaveGameMgr().GetCurrentSaveGame();
        if (!request.saveGame) request.flushSave = false;
    }

    mFrame.SetLevelTransition(true);

    const String levelPath = request.GetLevelPath();
    ChooseGameConfigForLevel(levelPath);
    if (!request.gameRules) request.gameRules = GetDefaultGameRulesType();

    if (Server* server = mFrame.GetServer()) server->SetOpenLevelArgs(request);

    // Closing the old session must not unload what the new level needs: a
    // load batch holds those resources until the level is open.
    SmartPtr<ResourceLoadBatch> keep;
    if (!request.migrateServer) {
        LoadNameSet names;
        if (!levelPath.IsEmpty()) names.insert(ScopedPath(levelPath, Symbol()));
        if (ObjectType* movie = request.menuMovie.GetType()) names.insert(ScopedPath(movie->GetPath(), Symbol()));
        if (request.gameRules) {
            Array<String> ruleNames;
            GetGameRulesResourceNames(request.gameRules, ruleNames);
            for (uint32 i = 0; i < ruleNames.Size(); ++i)
                if (!ruleNames[i].IsEmpty()) names.insert(ScopedPath(ruleNames[i], Symbol()));
        }
        if (!names.empty()) AcquireLoadBatch(keep, names, 0, -1);
        mFrame.CloseSession(request.flushSave, request.silentDisconnect);
    }

    mFrame.GetNetChoice().CreateServer(request.hostingMultiplayer);
    if (Server* server = mFrame.GetServer())
        server->OpenLevel(request, server->HasRegionMgrOfType(kRegionMgrImplTypePath));

    if (request.level.GetType()) AddRecentLevel(levelPath);
    if (gAppLoadLastSceneOnStart && request.level.GetType()) SetDefaultServerLevel(levelPath);
    return true;
}

void LevelOpener::RequestLevel(const OpenLevelArgs& args) {
    Server* server = mFrame.GetServer();
    if (server && !server->IsRequestBusy()) server->SetOpenLevelArgs(args);
}

void LevelOpener::RestartLevel() {
    Server* server = mFrame.GetServer();
    if (!server || !mFrame.IsIdle()) return;
    OpenLevelArgs args;
    if (Context* world = server->GetWorld()) {
        if (RegionMgr* regions = world->GetRegionMgr()) {
            SmartPtr<Object> rules = regions->GetGameRules();
            if (rules) {
                ObjectType* type = rules->GetType();
                if (type && type->IsClass()) args.gameRules = type;
            }
            args.level = regions->GetCurrentLevel();
            args.levelName = args.GetLevelPath();
        }
    }
    args.migrateServer = true;
    args.restartLevel = true;
    mFrame.OpenLevel(args);
}

void LevelOpener::OpenDefaultLevel() { mFrame.OpenLevel(OpenLevelArgs()); }

void LevelOpener::AddRecentLevel(const String& levelPath) {
    String startLevel;
    mFrame.GetStartLevelName(startLevel);
    if (levelPath == startLevel) return;
    if (!AddRecentItem(Symbol("Level"), levelPath)) return;
    // Saved now rather than with the other packages at shutdown: a run ended
    // by a stop request saves no packages, and the level would be forgotten.
    if (!SaveRecentDatabase()) gLogSys.Print(kLogError, "The recent levels could not be saved");
}

// ---------------------------------------------------------------------------
// Default command line

String LevelOpener::MakeDefaultServerCmdLine(const String& cmdLine, const String& levelName) {
    String result;
    const char* text = cmdLine.CStr();
    const char* option = std::strstr(text, "-server");
    if (option) {
        result.Assign(text, uint32(option - text));
        TrimTrailingBlanks(result);
        const char* rest = option + 7;
        while (*rest && *rest != ' ' && *rest != '\t') ++rest;
        if (*rest) {
            result.AppendCStr(rest);
            TrimTrailingBlanks(result);
        }
    } else {
        result = cmdLine;
    }
    result.AppendCStr(" -server:");
    result.Append(levelName);
    return result;
}

void LevelOpener::SetDefaultServerLevel(const String& levelName) {
    const String text = MakeDefaultServerCmdLine(gAppDefaultCmdLine.Get(), levelName);
    gAppDefaultCmdLine.Set(text);  // notifies only when it changed
}
