// The session side of the server frame: the Server object and its net
// driver, opening, restarting and closing levels, and the dedicated server's
// start.
#include "App/Frame/ServerLevels.h"

#include <cstring>

#include "App/Frame/FrameSettings.h"
#include "App/Frame/ServerFramework.h"
#include "App/System/CmdLine.h"
#include "App/System/Process.h"
#include "App/System/ServerStartupArgs.h"
#include "App/System/Watchdog.h"
#include "Base/Log.h"
#include "Base/Memory.h"
#include "Base/String.h"
#include "Base/TextUtil.h"
#include "game/GameRules.h"
#include "net/NetDriver.h"
#include "net/OnlineServices.h"
#include "resources/LoadBatch.h"
#include "resources/ResourceMgr.h"
#include "session/Session.h"
#include "tools/SelectionViewMgr.h"
#include "types/ObjectType.h"
#include "types/ObjectTypeRegistry.h"
#include "world/Context.h"
#include "world/Level.h"

NS_DECLARE_HEAP(gHeapFramework);

StringSetting gAppLanguageVoiceOver("App", "LanguageVoiceOver", 0, String(""));
BoolSetting gAppCensorContent("App", "CensorContent", 0, false);
BoolSetting gAppLoadLastSceneOnStart("App", "LoadLastSceneOnStart", 0, false);
BoolSetting gAppAutoSkipIntro("App", "AutoSkipIntro", 0, false);
BoolSetting gGraphicsFullScreen("Graphics", "FullScreen", 0, false);
IntSetting gGraphicsBitsPerPixel("Graphics", "BitsPerPixel", 0, 32);
BoolSetting gSoundEnabled("Sound", "Enabled", 0, true);

namespace {

void TrimTrailingBlanks(String& text) {
    uint32 length = text.Length();
    while (length > 0 && IsBlank(text[length - 1])) --length;
    if (length != text.Length()) text.Resize(length);
}

// Stores an online operation's result code; a code whose low byte is 0 is a
// failure, anything else sets the operation's own success flag.
void RecordOperationResult(void* record, uint32 code, bool OnlineOperationRecord::*succeeded) {
    auto* r = static_cast<OnlineOperationRecord*>(record);
    if (!r) return;
    r->code = code;
    if ((code & 0xFF) == 0)
        r->failed = true;
    else
        r->*succeeded = true;
}

}  // namespace

void OnOperationDone(void* record, uint32 code) { RecordOperationResult(record, code, &OnlineOperationRecord::signedIn); }

void OnOperationDone2(void* record, uint32 code) { RecordOperationResult(record, code, &OnlineOperationRecord::hosted); }

// ---------------------------------------------------------------------------
// Framework

void Framework::GetStartLevelName(String& out) const { out = String(); }

ObjectType* Framework::FindStartLevel() const {
    String name;
    GetStartLevelName(name);
    if (name.IsEmpty()) return nullptr;
    ObjectType* type = ObjectTypeRegistry::Get().FindType(name);
    return type && type->IsA(Level::GetTypeDesc()) ? type : nullptr;
}

// ---------------------------------------------------------------------------
// Lookups

SmartPtr<Object> ServerFramework::CreateObjectByTypePath(const char* path) {
    SmartPtr<Object> object;
    if (!path || !path[0]) return object;
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    ObjectType* type = registry.FindType(String(path));
    if (!type) {
        gLogSys.Print(kLogError, "No type registered at %s", path);
        return object;
    }
    registry.CreateInstance(object, type, &gHeapFramework);
    if (!object) gLogSys.Print(kLogError, "An instance of %s could not be created", path);
    return object;
}

void ServerFramework::FindLevel(TypeRes& out, const String& name) {
    out.Reset();
    if (name.IsEmpty()) return;
    ObjectType* type = ObjectTypeRegistry::Get().FindType(name);
    if (!type || !type->IsNamed() || !type->IsA(Level::GetTypeDesc())) return;
    out.AssignType(Level::GetTypeDesc(), type);
}

void ServerFramework::LoadGameConfigOfType(TypeRes& out, ObjectType* type) {
    out.Reset();
    ObjectType* configClass = FindGameConfigClass();
    if (!type || !configClass || !type->IsA(configClass)) return;
    out.AssignType(configClass, type);
}

void ServerFramework::LoadGameConfigByName(TypeRes& out, const String& name) {
    out.Reset();
    if (name.IsEmpty()) return;
    LoadGameConfigOfType(out, ObjectTypeRegistry::Get().FindType(name));
}

const char* ServerFramework::ChooseNetDriverType(bool networked, bool steamRunning) {
    if (steamRunning) return kSteamNetDriverTypePath;
    return networked ? kUdpDriverTypePath : kLoopbackDriverTypePath;
}

// ---------------------------------------------------------------------------
// The Server and its net driver

void ServerFramework::SetServer(const SmartPtr<Server>& server) { mServer = server; }

void ServerFramework::CreateServer(bool networked) {
    if (mServer) return;
    mNetDriverNetworked = networked;

    SmartPtr<Object> object = CreateObjectByTypePath(kServerTypePath);
    if (!ObjectCast<Server>(object.Get())) {
        gLogSys.Print(kLogError, "The server session could not be created");
        return;
    }
    // The Server lives at the start of its object, so the handle's node can
    // be shared as a handle of the Server.
    mServer = WeakPtr<Server>(object.GetNode()).Lock();

    SmartPtr<Object> driver = CreateObjectByTypePath(ChooseNetDriverType(networked, IsSteamRunning()));
    mServer->Listen(this, GetSelectionViewMgr().GetCurrentView(), mGraphics, driver, String(), true);
}

void ServerFramework::RequestNetDriver(bool networked) {
    mNetDriverRequested = true;
    mNetDriverNetworked = networked;
    if (mServer) DisconnectClients(String());
}

void ServerFramework::CreateNetDriver() {
    if (!mNetDriverRequested) return;
    mNetDriverRequested = false;
    if (!mServer) {
        gLogSys.Print(kLogWarning, "A net driver was requested without a server session; none is made");
        return;
    }
    SmartPtr<Object> driver = CreateObjectByTypePath(ChooseNetDriverType(mNetDriverNetworked, IsSteamRunning()));
    mServer->Listen(this, GetSelectionViewMgr().GetCurrentView(), mGraphics, driver, String(), false);
    mServer->FinishDriverChange();
    MatchingService& matching = GetMatchingService();
    if (mNetDriverNetworked) {
        mServer->MarkOnline();
        String description;
        mServer->GetSessionDescription(description);
        matching.PublishSession(description);
    } else {
        matching.PublishLocalOnly();
    }
}

// ---------------------------------------------------------------------------
// Opening levels

void ServerFramework::OpenLevelAsHost(const OpenLevelArgs& args) {
    CreateServer(true);
    if (!mServer) return;
    mServer->OpenLevel(args, mServer->HasRegionMgrOfType(kRegionMgrImplTypePath));
    if (Context* world = mServer->GetWorld()) {
        if (RegionMgr* regions = world->GetRegionMgr()) regions->Start();
    }
}

bool ServerFramework::OpenLevel(const OpenLevelArgs& args) {
    BeginLongOperation();
    const bool opened = CanOpenLevel(args) && DoOpenLevel(args);
    EndLongOperation();
    return opened;
}

bool ServerFramework::CanOpenLevel(const OpenLevelArgs& args) {
    if (!IsSaveGameBusy()) return true;
    if (mServer) {
        Context* world = mServer->GetWorld();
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

bool ServerFramework::DoOpenLevel(const OpenLevelArgs& args) {
    if (mServer) mServer->StopAcceptingOldClients();

    OpenLevelArgs request = args;
    if (request.useCurrentSaveGame) {
        request.saveGame = GetSaveGameMgr().GetCurrentSaveGame();
        if (!request.saveGame) request.flushSave = false;
    }

    SetLevelTransition(true);

    const String levelPath = request.GetLevelPath();
    ChooseGameConfigForLevel(levelPath);
    if (!request.gameRules) request.gameRules = GetDefaultGameRulesType();

    if (mServer) mServer->SetOpenLevelArgs(request);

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
        CloseSession(request.flushSave, request.silentDisconnect);
    }

    CreateServer(request.hostingMultiplayer);
    if (mServer) mServer->OpenLevel(request, mServer->HasRegionMgrOfType(kRegionMgrImplTypePath));

    if (gAppLoadLastSceneOnStart && request.level.GetType()) SetDefaultServerLevel(levelPath);
    return true;
}

void ServerFramework::RequestLevel(const OpenLevelArgs& args) {
    if (mServer && !mServer->IsRequestBusy()) mServer->SetOpenLevelArgs(args);
}

void ServerFramework::RestartLevel() {
    if (!mServer || mLevelOpening) return;
    OpenLevelArgs args;
    if (Context* world = mServer->GetWorld()) {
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
    OpenLevel(args);
}

void ServerFramework::OpenDefaultLevel() { OpenLevel(OpenLevelArgs()); }

// ---------------------------------------------------------------------------
// Ending sessions

void ServerFramework::StopSession() {
    if (!mServer) return;
    mServer->Stop();
    mServer->StopSession(true);
}

void ServerFramework::DisconnectClients(const String& reason) {
    if (!mServer) return;
    mServer->DisconnectAll(reason);
    mServer->SetClosing(true);
}

namespace {

// After a session went: pending type changes are applied and resources that
// nothing references any more are released.
void ReleaseSessionLeftovers() {
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    if (registry.IsInitialised()) registry.ApplyDeferredPropertyData();
    ResourceMgr& resources = ResourceMgr::Get();
    if (resources.IsInitialised()) resources.Flush(true);
}

}  // namespace

int32 ServerFramework::CloseServerIfEmpty() {
    if (!mServer) return 0;
    const uint32 connections = mServer->GetConnectionCount();
    if (connections != 0) return int32(connections);
    mServer.Reset();
    ReleaseSessionLeftovers();
    return 0;
}

void ServerFramework::CloseSession(bool save, bool silent) {
    if (!mServer) return;
    // The handle goes first, so that nothing reaches a closing session
    // through the frame.
    SmartPtr<Server> server;
    server.Swap(mServer);
    server->Close(save, silent);
    server.Reset();
    ReleaseSessionLeftovers();
}

// ---------------------------------------------------------------------------
// Default command line

String ServerFramework::MakeDefaultServerCmdLine(const String& cmdLine, const String& levelName) {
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

void ServerFramework::SetDefaultServerLevel(const String& levelName) {
    const String text = MakeDefaultServerCmdLine(gAppDefaultCmdLine.Get(), levelName);
    gAppDefaultCmdLine.Set(text);  // notifies only when it changed
}

// ---------------------------------------------------------------------------
// Dedicated server

void ServerFramework::WaitForOnlineServices(uint32 milliseconds) { SleepAlertable(milliseconds); }

void ServerFramework::StartDedicatedServer() { StartDedicatedServer(gCmdLine.ServerFile()); }

void ServerFramework::StartDedicatedServer(const String& levelName) {
    OpenLevelArgs cmdArgs;
    cmdArgs.levelName = levelName;
    FindLevel(cmdArgs.level, cmdArgs.levelName);

    if (cmdArgs.levelName.IsEmpty()) {
        const ServerStartupArgs& startup = gServerStartupArgs.Get();
        cmdArgs = static_cast<const OpenLevelArgs&>(startup);
        if (cmdArgs.level.GetType() == nullptr && !cmdArgs.levelName.IsEmpty())
            FindLevel(cmdArgs.level, cmdArgs.levelName);

        if (cmdArgs.hostingMultiplayer) {
            PlayerProfileMgr& profiles = GetPlayerProfileMgr();
            MatchingService& matching = GetMatchingService();
            const bool online = startup.matchType != ServerStartupArgs::kMatchLan;

            // Sign a player in: up to 16 attempts over the four user slots,
            // about a second of waiting after each failure.
            OnlineOperationRecord result;
            for (int32 attempt = 0; attempt < kSignInAttempts && !result.signedIn; ++attempt) {
                result.failed = false;
                profiles.SignIn(online, attempt % 4, &OnOperationDone, &result);
                int32 polls = 0;
                while (!result.signedIn && !result.failed) {
                    if (GetExitCode() != 0) return;
                    if (++polls > kOnlineMaxPolls) {
                        gLogSys.Print(kLogWarning, "Dedicated server: sign-in attempt %d did not answer", int(attempt + 1));
                        result.failed = true;
                        break;
                    }
                    profiles.Update();
                    WaitForOnlineServices(kOnlinePollMilliseconds);
                }
                if (result.signedIn) break;
                result.failed = false;
                for (int32 i = 0; i < kSignInRetryPolls; ++i) {
                    if (GetExitCode() != 0) return;
                    profiles.Update();
                    WaitForOnlineServices(kOnlinePollMilliseconds);
                }
            }
            if (!result.signedIn) {
                gLogSys.Print(kLogError,
                              "Dedicated server: no player could be signed in after %d attempts; the server idles "
                              "without a level",
                              int(kSignInAttempts));
                return;
            }

            HostSettings settings;
            settings.matchType = startup.matchType;
            settings.minPlayers = startup.minPlayers;
            settings.maxPlayers = startup.maxPlayers;
            settings.privateSlots = startup.privateSlots;
            settings.scoreLimit = startup.scoreLimit;
            settings.timeLimit = startup.timeLimit;
            result.failed = false;
            matching.HostSession(settings, &OnOperationDone2, &result);
            int32 polls = 0;
            while (!result.hosted && !result.failed) {
                if (GetExitCode() != 0) return;
                if (++polls > kOnlineMaxPolls) {
                    result.failed = true;
                    break;
                }
                profiles.Update();
                matching.Update(0.033f);
                WaitForOnlineServices(kOnlinePollMilliseconds);
            }
            if (!result.hosted) {
                gLogSys.Print(kLogError,
                              "Dedicated server: the multiplayer game could not be hosted (no matching service "
                              "answered); the server idles without a level");
                return;
            }
        }
    }

    gLogSys.Print(kLogInfo, "Dedicated server: opening %s",
                  cmdArgs.levelName.IsEmpty() ? "the default level" : cmdArgs.levelName.CStr());
    OpenLevel(cmdArgs);
}
