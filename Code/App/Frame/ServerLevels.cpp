// The session side of the server frame: the Server object, the Framework
// calls handed to the frame's level opener and net-driver choice, closing
// sessions, and the dedicated server's start.
#include "App/Frame/ServerLevels.h"

#include "App/Frame/FrameSettings.h"
#include "App/Frame/ServerFramework.h"
#include "App/Frame/ServerStartupArgs.h"
#include "App/System/CmdLine.h"
#include "Base/Log.h"
#include "Base/Memory.h"
#include "Base/Platform/ChildProcess.h"
#include "Base/String.h"
#include "Base/TextUtil.h"
#include "Base/Watchdog.h"
#include "graphics/resources/Level.h"
#include "net/OnlineServices.h"
#include "resources/ResourceMgr.h"
#include "session/Session.h"
#include "types/ObjectType.h"
#include "types/ObjectTypeRegistry.h"
#include "world/Context.h"
#include "world/GameRules.h"

NS_DECLARE_HEAP(gHeapFramework);

StringSetting gAppLanguageVoiceOver("App", "LanguageVoiceOver", 0, String(""));
BoolSetting gAppCensorContent("App", "CensorContent", 0, false);
BoolSetting gAppLoadLastSceneOnStart("App", "LoadLastSceneOnStart", 0, false);
BoolSetting gAppAutoSkipIntro("App", "AutoSkipIntro", 0, false);
BoolSetting gGraphicsFullScreen("Graphics", "FullScreen", 0, false);
IntSetting gGraphicsBitsPerPixel("Graphics", "BitsPerPixel", 0, 32);
BoolSetting gSoundEnabled("Sound", "Enabled", 0, true);

namespace {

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

// ---------------------------------------------------------------------------
// The Server and its net driver

void ServerFramework::SetServer(const SmartPtr<Server>& server) { mServer = server; }

void ServerFramework::RequestNetworkedDriver() { mNetChoice.RequestNetDriver(true); }

void ServerFramework::RequestLoopbackDriver() { mNetChoice.RequestNetDriver(false); }

void ServerFramework::CreateNetDriver() { mNetChoice.CreateNetDriver(); }

// ---------------------------------------------------------------------------
// Opening levels (LevelOpener)

bool ServerFramework::OpenLevel(const OpenLevelArgs& args) { return mLevels.OpenLevel(args); }

bool ServerFramework::DoOpenLevel(const OpenLevelArgs& args) { return mLevels.DoOpenLevel(args); }

void ServerFramework::RequestLevel(const OpenLevelArgs& args) { mLevels.RequestLevel(args); }

void ServerFramework::RestartLevel() { mLevels.RestartLevel(); }

void ServerFramework::OpenDefaultLevel() { mLevels.OpenDefaultLevel(); }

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
    // A save being written is completed before its world goes.
    GetSaveGameMgr().FinishSave();
    // The handle goes first, so that nothing reaches a closing session
    // through the frame.
    SmartPtr<Server> server;
    server.Swap(mServer);
    server->Close(save, silent);
    server.Reset();
    ReleaseSessionLeftovers();
}

// ---------------------------------------------------------------------------
// Dedicated server

void ServerFramework::WaitForOnlineServices(uint32 milliseconds) { SleepAlertable(milliseconds); }

void ServerFramework::StartDedicatedServer() { StartDedicatedServer(gCmdLine.ServerFile()); }

void ServerFramework::StartDedicatedServer(const String& levelName) {
    OpenLevelArgs cmdArgs;
    cmdArgs.levelName = levelName;
    LevelOpener::FindLevel(cmdArgs.level, cmdArgs.levelName);

    if (cmdArgs.levelName.IsEmpty()) {
        const ServerStartupArgs& startup = gServerStartupArgs.Get();
        cmdArgs = static_cast<const OpenLevelArgs&>(startup);
        if (cmdArgs.level.GetType() == nullptr && !cmdArgs.levelName.IsEmpty())
            LevelOpener::FindLevel(cmdArgs.level, cmdArgs.levelName);

        if (cmdArgs.hostingMultiplayer) {
            PlayerProfileMgr& profiles = GetPlayerProfileMgr();
            MatchingService& matching = GetMatchingService();
            const bool online = startup.matchType != ServerStartupArgs::kMatchLan;

            // Sign a player in: up to 16 attempts over the four user slots,
            // about a second of waiting after each failure.
            OnlineOperationRecord result;
            for (int32 attempt = 0; attempt < kSignInAttempts && !result.signedIn; ++attempt) {
                result.failed = false;
                profiles.LogIn(0, false, online, attempt % 4, &OnOperationDone, &result);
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
