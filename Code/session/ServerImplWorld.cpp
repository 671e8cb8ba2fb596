// The server object: listening, the frame update, the server world and its
// levels, level changes with every client, and the end of the session.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Base/Log.h"
#include "graphics/resources/Level.h"
#include "net/BitStream.h"
#include "net/NetDriver.h"
#include "net/OnlineServices.h"
#include "net/P2PTransport.h"
#include "net/ReplicationMgr.h"
#include "net/GameStatsSink.h"
#include "resources/ResourceMgr.h"
#include "session/ClientSettings.h"
#include "session/ControlMessages.h"
#include "session/HumanPlayer.h"
#include "session/HumanPlayerCalls.h"
#include "session/SaveGame.h"
#include "session/ServerImpl.h"
#include "session/SessionLevels.h"
#include "types/ObjectTypeRegistry.h"
#include "types/Setting.h"
#include "world/GameRules.h"
#include "world/EngineVisualization.h"
#include "world/HandleCast.h"
#include "world/LevelLoading.h"
#include "world/Context.h"
#include "world/NullGameConfigChooser.h"
#include "world/NullSaveGameMgr.h"
#include "world/ObjectCreateArgs.h"
#include "world/WorldFlags.h"
#include "world/WorldHeaps.h"

UInt16Setting gNetPort("Net", "Port", 0, 3960);
StringSetting gNetListenHost("Net", "ListenHost", 0, String("0.0.0.0"));

namespace {

constexpr const char* kContextTypePath = "/NE/Types/Framework/ContextImpl";
// Every world manager of a server region.
constexpr int32 kServerRegionFlags = 511;
constexpr int32 kServerSide = 2;
constexpr unsigned kSteamGamePort = 27015;

// The address to listen on: the given one (a port appended when it has
// none), else the listen host and the game port.
String MakeListenAddress(const String& given) {
    // The online service's transport has a port of its own.
    const unsigned gamePort = P2PTransportSeam::Get().IsRunning() ? kSteamGamePort : unsigned(gNetPort.Get());
    char port[8];
    std::snprintf(port, sizeof(port), "%u", gamePort);
    String address = given.IsEmpty() ? gNetListenHost.Get() : given;
    const char* colon = std::strrchr(address.CStr(), ':');
    if (colon && colon[1] != 0) return address;
    if (!colon) address += ":";
    address += port;
    return address;
}

void OnMemberKickedThunk(void* context, int32 connection) {
    static_cast<ServerImpl*>(context)->OnMemberKicked(connection);
}

void OnLevelChangeThunk(void* context, ObjectType* nextLevel, const LevelSaveState& carried) {
    static_cast<ServerImpl*>(context)->OnLevelChange(nextLevel, carried);
}

// The port after the last colon of an address (0: none).
uint16 PortOf(const String& address) {
    const char* colon = std::strrchr(address.CStr(), ':');
    if (!colon) return 0;
    const unsigned long port = std::strtoul(colon + 1, nullptr, 10);
    return port <= 0xFFFF ? uint16(port) : 0;
}

}  // namespace

ServerImpl::ServerImpl() : mAlive(std::make_shared<bool>(true)) {}

ServerImpl::~ServerImpl() {
    *mAlive = false;
    // The services forget this server unless another registered since.
    if (GetSaveGameMgr().GetLevelChangeContext() == this) GetSaveGameMgr().SetLevelChangeCallback(nullptr, nullptr);
    if (mDriver) GetMatchingService().SetDisconnectCallback(nullptr, nullptr);
    DestroyWorld();
    mReplication.Reset();
    if (mDriver)
        for (int32 handle : mHandlers)
            if (handle) mDriver->RemoveHandler(handle);
    mDriver = nullptr;
    mDriverObject.Reset();
}

// ---------------------------------------------------------------------------
// Listening

bool ServerImpl::Listen(Framework* frame, const SmartPtr<Object>&, const WeakPtr<Object>&,
                        const SmartPtr<Object>& driver, const String& address, bool createReplication) {
    mFrame = frame;
    NetDriver* impl = ObjectCast<NetDriver>(driver.Get());
    if (!impl || !impl->CarriesConnections()) {
        gLogSys.Print(kLogError, "Server: the net driver given to listen is not usable; the server stays offline");
        return false;
    }
    if (mDriver && mDriver != impl) {
        for (int32& handle : mHandlers) {
            if (handle) mDriver->RemoveHandler(handle);
            handle = 0;
        }
        // The old driver's connection indices mean nothing to the new one
        // (which hands the same numbers to other peers).
        ForgetConnections();
    }
    mDriverObject = driver;
    mDriver = impl;

    const String listenAddress = MakeListenAddress(address);
    if (!mDriver->Open(listenAddress.CStr(), 0)) {
        gLogSys.Print(kLogError, "Server: cannot listen on %s", listenAddress.CStr());
        mDriver = nullptr;
        mDriverObject.Reset();
        return false;
    }
    gLogSys.Print(kLogInfo, "Server: listening on %s", mDriver->GetAddress().CStr());
    if (const uint16 port = PortOf(mDriver->GetAddress())) GetMatchingService().SetHostPort(port);

    mHandlers[0] =
        mDriver->AddHandler([this](const NetEvent& e) { HandleMessage(e); }, NET_EVENT_MESSAGE, kControlChannel);
    mHandlers[1] =
        mDriver->AddHandler([this](const NetEvent& e) { OnConnectionLost(e); }, NET_EVENT_DISCONNECTED, kNetAnyChannel);

    if (createReplication || !mReplication) mReplication = NewObject<ReplicationMgr>(ReplicationMgr::GetTypeDesc());
    mReplication->Init(mDriver, true);
    // Calls from clients reach a player only from that player's own client.
    mReplication->SetOwnerFilter(&AcceptsRemoteCallFrom);
    if (mWorld) mWorld->SetReplicationMgr(WeakPtr<ReplicationMgr>(mReplication));
    GetSaveGameMgr().SetLevelChangeCallback(&OnLevelChangeThunk, this);
    GetMatchingService().SetDisconnectCallback(&OnMemberKickedThunk, this);
    return true;
}

String ServerImpl::GetNetAddress() const { return mDriver ? mDriver->GetAddress() : String(); }

void ServerImpl::GetSessionDescription(String& out) const {
    out = mDriver ? mDriver->GetAddress() : String();
    if (mLevelPath.IsEmpty()) return;
    out += " ";
    out += mLevelPath;
}

bool ServerImpl::HasRegionMgrOfType(const char* typePath) const {
    const RegionMgr* region = mWorld ? static_cast<const Context*>(mWorld.Get())->GetRegionMgr() : nullptr;
    ObjectType* type = region ? region->GetType() : nullptr;
    return type && typePath && type->GetPath() == String(typePath);
}

RegionMgr* ServerImpl::GetRegionMgr() { return mWorld ? mWorld->GetRegionMgr() : nullptr; }

// ---------------------------------------------------------------------------
// The frame update

void ServerImpl::Update(float dt) {
    if (mLevelPending && !mLevelStarted) {
        mLevelStarted = true;
        StartLevel();
    }
    if (!IsLevelLoading() && !mWorldLoading) {
        for (size_t i = 0; i < mConnections.size(); ++i)
            if (mConnections[i].state == CS_LEVEL_LOADED) StartPlayer(mConnections[i], true);
        if (mClientInPlay && !mNamesLeft.IsEmpty()) {
            GameRules* rules = GetRunningGameRules();
            for (const String& name : mNamesLeft) {
                gLogSys.Print(kLogInfo, "Server: %s left the game", name.CStr());
                if (!rules || rules->IsGameOver()) continue;
                const String message = PlayerLeftMessage(*rules, name);
                if (!message.IsEmpty()) rules->ShowPlayerLeftMessage(message, name);
            }
            mNamesLeft.Clear();
        }
    }
    // Every player, every frame (a zero step included).
    for (auto& entry : mPlayers)
        if (entry.second) entry.second->UpdateMasterFrame(dt);
    if (RegionMgr* region = GetRegionMgr()) region->UpdateServerFrame(dt);
    if (mReplication) mReplication->Update(dt);
    if (mDriver) mDriver->Update(dt);
    if (mShutdownPending) DropAllConnections();
    // A save in progress writes a slice a frame.
    GetSaveGameMgr().UpdateWriter(dt, false);
    mLastDt = dt;
}

void ServerImpl::AdvanceLoading(int64 deadlineTicks) {
    if (mWorld) mWorld->AdvanceLoading(deadlineTicks, false);
}

// ---------------------------------------------------------------------------
// Levels

void ServerImpl::OpenLevel(const OpenLevelArgs& args, bool) {
    mRequest = args;
    // The save the level opens from; a damaged one counts as none.
    SmartPtr<Object> save = args.saveGame;
    const SaveGame* saved = ObjectCast<SaveGame>(save.Get());
    if (saved && !saved->IsUsable()) {
        save.Reset();
        saved = nullptr;
    }
    GetSaveGameMgr().SetSaveData(save);
    if (ReuseWorldForSave(args, save)) return;
    mRestart = args.restartLevel;
    mSaveData = save;
    mLevelStart.clear();
    mCurrent.clear();
    if (saved) {
        mLevelStart = saved->mFirstState;
        mCurrent = saved->mSecondState;
    }
    CreateWorld(args);
}

bool ServerImpl::ReuseWorldForSave(const OpenLevelArgs& args, const SmartPtr<Object>& save) {
    const SaveGame* saved = ObjectCast<SaveGame>(save.Get());
    RegionMgr* region = GetRegionMgr();
    if (!saved || !region || mLevelPath.IsEmpty() || saved->mHeader.originalLevel != mLevelPath) return false;
    mSaveData = save;
    if (ObjectType* video = args.menuMovie.GetType()) mLoadingVideo = video;
    mLevelStart = saved->mFirstState;
    mCurrent = saved->mSecondState;
    gLogSys.Print(kLogInfo, "Server: %s goes back to the save; the world stays", mLevelName.CStr());
    GetSaveGameMgr().ResetWorldToSave();
    return true;
}

void ServerImpl::DestroyWorld() {
    mPlayers.clear();
    if (!mWorld) return;
    SmartPtr<Context> world;
    world.Swap(mWorld);
    if (GetSharedWorldContext() == world.Get()) SetSharedWorldContext(nullptr);
    world->Clear();
}

void ServerImpl::CreateWorld(const OpenLevelArgs& args) {
    mLevel = args.level.GetType();
    mLevelPath = args.GetLevelPath();
    // A level named only by its path is found through the resource manager.
    const String& levelFile = mLevelPath.IsEmpty() ? args.levelName : mLevelPath;
    if (!mLevel && !levelFile.IsEmpty() && gResourceMgr) {
        TypeRes level;
        gResourceMgr->ResolveByPath(level, levelFile, Level::GetTypeDesc());
        mLevel = level.GetType();
        if (mLevel) mLevelPath = mLevel->GetPath();
    }
    mLevelName = args.levelName.IsEmpty() ? mLevelPath : args.levelName;
    mPlayerSpawn = args.playerSpawn;
    mGameRulesType = args.gameRules;
    if (ObjectType* video = args.menuMovie.GetType()) mLoadingVideo = video;

    DestroyWorld();
    if (mReplication) {
        mReplication = NewObject<ReplicationMgr>(ReplicationMgr::GetTypeDesc());
        mReplication->Init(mDriver, true);
        mReplication->SetOwnerFilter(&AcceptsRemoteCallFrom);
    }

    mWorld = HandleCast<Context>(Registry::Create(String(kContextTypePath), &gHeapFramework));
    if (!mWorld) {
        gLogSys.Print(kLogError, "Server: the world (%s) could not be created", kContextTypePath);
        return;
    }
    CreateNullVisualization(mWorld);
    SmartPtr<RegionMgr> region =
        HandleCast<RegionMgr>(Registry::Create(String(kRegionMgrImplTypePath), &gHeapFramework));
    if (mReplication) mWorld->SetReplicationMgr(WeakPtr<ReplicationMgr>(mReplication));
    if (!mStatsSink) mStatsSink = CreateGameStatsSink(gClientEnableGameStats, WeakPtr<HttpPoster>());
    mWorld->SetStatsSink(mStatsSink);
    // A client of this process may take this world as its own.
    SetSharedWorldContext(mWorld.Get());
    if (region) {
        mWorld->SetRegionMgr(region);
        if (!region->Init(WeakPtr<Context>(mWorld), kServerSide, kServerRegionFlags))
            gLogSys.Print(kLogError, "Server: the world of %s could not be set up", mLevelName.CStr());
        // The region's objects are replicated to the clients.
        region->SetNetManagers(WeakPtr<Object>(mReplication), WeakPtr<Object>(mDriverObject));
    } else {
        gLogSys.Print(kLogError, "Server: no region manager of type %s", kRegionMgrImplTypePath);
    }

    GetSaveGameMgr().OnLevelOpening(args.flushSave, args.restoreLevelStartInventory,
                                    GetMatchingService().IsHost() ? 1 : 0);
    ++mLevelSequence;
    mLevelPending = true;
    mLevelStarted = false;
    mWorldLoading = false;
    mFenceReached = false;
    gLogSys.Print(kLogInfo, "Server: opening %s (level sequence %u)",
                  mLevelName.IsEmpty() ? "no level" : mLevelName.CStr(), unsigned(mLevelSequence));
    // Members keep their registration marks: a connection accepted before
    // the session began holds no member entry to give back.
    for (ServerConnection& c : mConnections) SendOpenLevel(c, false);
}

void ServerImpl::RunLoad(const ServerLevelLoad& load, void (ServerImpl::*done)()) {
    mWorldLoading = true;
    if (!mWorld || (!mLoader && !LoadIntoWorld(load, done))) {
        (this->*done)();
        return;
    }
    if (!mLoader) return;
    // The completion is dropped when the server or the world went meanwhile.
    std::weak_ptr<bool> alive = mAlive;
    const uint16 sequence = mLevelSequence;
    mLoader(*mWorld, load, [this, alive, sequence, done] {
        const std::shared_ptr<bool> live = alive.lock();
        if (!live || !*live || sequence != mLevelSequence) return;
        (this->*done)();
    });
}

bool ServerImpl::LoadIntoWorld(const ServerLevelLoad& load, void (ServerImpl::*done)()) {
    if (!load.level || !GetSelf()) {
        if (!mLevelName.IsEmpty())
            gLogSys.Print(kLogWarning, "Server: no level %s was found; the world stays empty", mLevelName.CStr());
        return false;
    }
    mWorldLoadDone = done;
    mWorldLoadSequence = mLevelSequence;
    mWorldLoadState = load.state;
    if (QueueLevelCreation(*mWorld, load.level, load.kind, &mWorldLoadState,
                           SmartCallback0<void>(WeakPtr<ServerImpl>(GetSelf().GetNode()), &ServerImpl::OnWorldLoadDone),
                           "Server"))
        return true;
    mWorldLoadDone = nullptr;
    return false;
}

// The world finished the load (at once, or on a later frame); a load of a
// world that has since been replaced is dropped.
void ServerImpl::OnWorldLoadDone() {
    void (ServerImpl::*done)() = mWorldLoadDone;
    mWorldLoadDone = nullptr;
    if (!done || mWorldLoadSequence != mLevelSequence) return;
    if (RegionMgr* region = GetRegionMgr())
        gLogSys.Print(kLogInfo, "Server: %s loaded (%u entities, %u other objects)", mLevelName.CStr(),
                      unsigned(region->GetEntityCount()), unsigned(region->GetObjectCount()));
    (this->*done)();
}

void ServerImpl::StartLevel() {
    ServerLevelLoad load;
    load.kind = 3;
    load.level = mLevel;
    load.state = mLevelStart;
    RunLoad(load, &ServerImpl::BeginPlay);
}

void ServerImpl::BeginPlay() {
    mWorldLoading = false;
    mLevelPending = false;
    CreateGameRules();
    if (RegionMgr* region = GetRegionMgr()) region->Start();
}

// A level whose content made no game rules plays under the level's
// game-rules class, else the configured default, else the registered
// least rules. They replicate to the clients like any world object: a
// client's local player waits for them before asking for the fence.
void ServerImpl::CreateGameRules() {
    RegionMgr* region = GetRegionMgr();
    if (!region || region->GetGameRules()) return;
    ObjectType* base = GameRules::GetTypeDesc();
    ObjectType* type = mGameRulesType && mGameRulesType->IsA(base) ? mGameRulesType : nullptr;
    if (!type) type = GetDefaultGameRulesType();
    if (!type) type = ObjectTypeRegistry::Get().FindType(String(kDefaultGameRulesTypePath));
    if (!type || !type->IsA(base) || type->IsAbstract()) {
        gLogSys.Print(kLogWarning, "Server: %s runs without game rules", mLevelName.CStr());
        return;
    }
    SmartPtr<Object> made;
    region->CreateObject(made, ObjectCreateArgs(type));
    if (!made) gLogSys.Print(kLogWarning, "Server: the game rules %s could not be made", type->GetPath().CStr());
}

// The first client reached the replication fence: play begins.
void ServerImpl::OnFenceReached() {
    mFenceReached = true;
    GetSaveGameMgr().SetPlayBegun(true);
    if (RegionMgr* region = GetRegionMgr()) region->SetStateFlags(RegionMgr::kStateEntityPasses, true);
}

String ServerImpl::GetGameRulesPath() const { return mGameRulesType ? mGameRulesType->GetPath() : String(); }

void ServerImpl::SetGameRules(const OpenLevelArgs& args) {
    if (args.gameRules) mGameRulesType = args.gameRules;
    GameRulesChange change;
    change.level = args.level.GetType() ? args.level.GetType() : mLevel;
    change.text = GetGameRulesPath();
    BitWriter out;
    WriteKind(out, SMSG_SET_GAME_RULES);
    change.Serialize(out);
    for (const ServerConnection& c : mConnections) Send(c.index, out, kControlSendFlags);
}

// ---------------------------------------------------------------------------
// Level changes

void ServerImpl::OnLevelChange(ObjectType* nextLevel, const LevelSaveState& carried) {
    mNextLevel = nextLevel;
    mLevelStart = carried;
    LevelChangeSnapshot snapshot;
    snapshot.state.deletedObjects = carried.deletedObjects;
    snapshot.level = nextLevel;
    snapshot.loadingVideo = mLoadingVideo;
    BitWriter out;
    WriteKind(out, SMSG_LEVEL_CHANGE);
    snapshot.Serialize(out);
    for (ServerConnection& c : mConnections) {
        SetTimeout(c.index, kJoinTimeout);
        Send(c.index, out, kControlSendFlags);
        c.state = CS_CHANGE_ANNOUNCED;
        // A level state not yet restored is of the level that goes.
        c.restorePending = false;
    }
    // The video shows once; a later change needs a new one.
    mLoadingVideo = nullptr;
}

void ServerImpl::OnAllChangeReady() {
    if (mWorldLoading) return;
    ServerLevelLoad load;
    load.kind = 0;
    load.level = mNextLevel;
    load.state = mLevelStart;
    if (mNextLevel) {
        mLevel = mNextLevel;
        mLevelPath = mNextLevel->GetPath();
        mLevelName = mLevelPath;
    }
    RunLoad(load, &ServerImpl::OnLevelChangeLoaded);
}

void ServerImpl::OnLevelChangeLoaded() {
    mWorldLoading = false;
    mNextLevel = nullptr;
    mSaveData.Reset();
    for (ServerConnection& c : mConnections) c.state = CS_LEVEL_LOADED;
    for (ServerConnection& c : mConnections) StartPlayer(c, false);
}

// ---------------------------------------------------------------------------
// Ending

void ServerImpl::Stop() { mStandby = false; }

void ServerImpl::StopSession(bool) { SendShutdown(String()); }

void ServerImpl::Close(bool, bool silent) {
    if (!silent) {
        BitWriter out;
        WriteKind(out, SMSG_LEAVE);
        for (const ServerConnection& c : mConnections) Send(c.index, out, kLeaveSendFlags);
    }
    if (mDriver) mDriver->Update(0.0f);
    DropAllConnections();
    DestroyWorld();
}

ObjectType* ServerImpl::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<ServerImpl, false>("/NE/Types/Engine/", "Server", &Server::GetTypeDesc);
}
