// The client's world: making or reusing it, opening the level the server
// names (the level's own data is loaded here; it never travels), level
// information and level changes, the replication fence and closing the
// world after a session.
#include "Base/Log.h"
#include "graphics/resources/Level.h"
#include "net/NetDriver.h"
#include "net/NullOnlineServices.h"
#include "net/ReplicationMgr.h"
#include "resources/LoadBatch.h"
#include "input/KeyBindings.h"
#include "resources/ResourceMgr.h"
#include "session/ClientImpl.h"
#include "session/ClientInput.h"
#include "session/ClientSettings.h"
#include "session/ControlMessages.h"
#include "session/HumanPlayer.h"
#include "session/SessionLevels.h"
#include "types/ObjectRole.h"
#include "types/Config.h"
#include "types/ObjectTypeRegistry.h"
#include "types/ToolMenu.h"
#include "world/Context.h"
#include "world/GameRules.h"
#include "world/EngineVisualization.h"
#include "world/HandleCast.h"
#include "world/NullGameConfigChooser.h"
#include "world/WorldFlags.h"
#include "world/WorldHeaps.h"

namespace {

constexpr const char* kClientContextTypePath = "/NE/Types/Framework/ContextImpl";
constexpr int32 kClientSide = 1;
constexpr int32 kClientRegionFlags = 0x1FF;

String LevelPathOf(const LevelStartInfo& info) { return info.level ? info.level->GetPath() : String(); }

}  // namespace

RegionMgr* ClientImpl::GetRegionMgr() const { return mWorld ? mWorld->GetRegionMgr() : nullptr; }

bool ClientImpl::IsSharedWorld() const { return mWorld && mWorld.Get() == GetSharedWorldContext(); }

bool ClientImpl::IsSeamless() const {
    if (!gClientSeamlessConnection.Get()) return false;
    return !(IsServerNetworking() && !IsSharedWorld() && !mRemoteServer);
}

// ---------------------------------------------------------------------------
// The world

// The server of this process shares its world with its own client.
Context* ClientImpl::GetSharableWorld() const {
    Context* shared = GetSharedWorldContext();
    return shared && gServerShareContext.Get() && mDriver && !mRemoteServer ? shared : nullptr;
}

bool ClientImpl::CreateContext(ObjectType*) {
    if (mWorld) return true;
    if (Context* shared = GetSharableWorld()) {
        mWorld = WeakPtr<Context>(shared->GetSelf().GetNode()).Lock();
        if (mWorld) {
            // The server now serves a client of its own process: its objects
            // are not replicated to it and calls between them run directly.
            if (!IsServerNetworking()) {
                SetServerNetworking(true);
                mRaisedNetworking = true;
            }
            // The world's frame passes know that one world serves both
            // sides; the client is the replica side of that world.
            SetSharedWorld(true);
            mRole = kSharedWorldRole;
            gLogSys.Print(kLogInfo, "Client: sharing the server's world");
            return true;
        }
    }
    SmartPtr<Context> world = HandleCast<Context>(Registry::Create(String(kClientContextTypePath), &gHeapFramework));
    if (!world) return false;
    CreateNullVisualization(world);
    const String& regionType = mRegionMgrType.IsEmpty() ? String("/NE/Types/Framework/RegionMgrImpl") : mRegionMgrType;
    SmartPtr<RegionMgr> region = HandleCast<RegionMgr>(Registry::Create(regionType, &gHeapFramework));
    if (!region) {
        gLogSys.Print(kLogError, "Client: no region manager of type %s", regionType.CStr());
        return false;
    }
    world->SetConnectionIndex(mPlayerId);
    if (mReplication) world->SetReplicationMgr(WeakPtr<ReplicationMgr>(mReplication));
    world->SetRegionMgr(region);
    // What the world's objects report as game statistics reaches the client's sink.
    if (mStatsSink) world->SetStatsSink(mStatsSink);
    GetPlayerProfileMgr().SetContext(WeakPtr<Object>(SmartPtr<Object>(world)), WeakPtr<GameStatsSink>(mStatsSink));
    world->SetGraphicsSys(mGraphics);
    world->SetInputMgr(WeakPtr<InputMgr>(mInputMgr));
    world->SetSoundSys(WeakPtr<SoundSys>(mSound));
    if (!region->Init(WeakPtr<Context>(world), kClientSide, kClientRegionFlags)) {
        gLogSys.Print(kLogError, "Client: the world's region could not be set up");
        world->Clear();
        return false;
    }
    mWorld = world;
    return true;
}

void ClientImpl::ReleaseWorld() {
    mLocalPlayer.Reset();
    mEventChannel.Reset();
    if (!mWorld) return;
    SmartPtr<Context> world;
    world.Swap(mWorld);
    if (mRaisedNetworking) {
        SetServerNetworking(false);
        mRaisedNetworking = false;
    }
    if (mRole == kSharedWorldRole) {
        SetSharedWorld(false);
        mRole = 0;
    }
    // A shared world is the server's to clear.
    if (world.Get() != GetSharedWorldContext()) world->Clear();
}

// ---------------------------------------------------------------------------
// Opening a level

void ClientImpl::OpenLevel(const LevelStartInfo& given) {
    LevelStartInfo info = given;
    // A level this process has not met yet is known by its name.
    if (!info.level && !LevelNameOf(info).IsEmpty() && gResourceMgr) {
        TypeRes level;
        gResourceMgr->ResolveByPath(level, LevelNameOf(info), Level::GetTypeDesc());
        info.level = level.GetType();
        if (!info.level) gLogSys.Print(kLogWarning, "Client: no level %s here", LevelNameOf(info).CStr());
    }
    // A preload of another level is of no more use; one of this level keeps
    // its batch until the fence, so nothing it loaded goes away meanwhile.
    const bool preloaded = mLevelLoadBatch && info.level && mPreloadLevel.GetType() == info.level;
    mPreloadLevel.Reset();
    mPreloadEntryType = nullptr;
    if (!preloaded) mLevelLoadBatch.Reset();
    const RegionMgr* region = GetRegionMgr();
    const bool holdsLevel = region && info.level && region->GetCurrentLevel().GetType() == info.level;
    // A world the server of this process shares is taken as it is: the
    // server loads the level into it.
    const bool sharing = IsSharedWorld() || GetSharableWorld() != nullptr;
    mReuseWorld = sharing || holdsLevel;
    // The level's key bindings; while it loads, the loading input.
    SelectKeyBindings();
    mInputComponent->ApplyLoadingSetup(*this);
    mCurrentLevel = info;
    mLevelSequence = info.value;
    gLogSys.Print(kLogInfo, "Client: opening %s (level sequence %u%s)",
                  info.level ? info.level->GetPath().CStr() : "no level", unsigned(mLevelSequence),
                  mReuseWorld ? ", world kept" : "");
    mLocalPlayer.Reset();
    mEventChannel.Reset();
    mPlayerRebuild = false;
    mFenceRequested = false;
    mLevelChangePending = false;
    mLevelStateAwaited = false;
    mLevelRestoring = false;
    if (!mReuseWorld || (sharing && !IsSharedWorld())) ReleaseWorld();
    SetupReplication();
    if (!CreateContext(info.level)) gLogSys.Print(kLogError, "Client: no world for %s", LevelPathOf(info).CStr());
    if (RegionMgr* current = GetRegionMgr()) current->SetStateFlags(RegionMgr::kStateEntityPasses, false);
    mLevelResource = TypeRes(info.level);
    mLevelLoadPending = true;
    mWorldLoading = false;
    if (mDriver && mServerConnection != -1) mDriver->SetConnectionTimeout(mServerConnection, kLoadingTimeout);
}

void ClientImpl::SelectKeyBindings() {
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    ObjectType* configured = registry.FindType(String(kConfigScope) + String("KeyBindings"));
    if (!configured || !configured->IsA(KeyBindings::GetTypeDesc())) return;
    SmartPtr<KeyBindings> named;
    if (ObjectType* config = GetGameConfigRef().GetType()) {
        const String name = ConfigKeyBindingsName(config->GetPath());
        ObjectType* own = name.IsEmpty() ? nullptr : registry.FindType(String(kConfigScope) + name);
        if (own && own->IsA(configured)) named = CreateInstanceOf<KeyBindings>(own);
    }
    ClientInput& input = *mInputComponent;
    input.SelectKeyBindings(CreateInstanceOf<KeyBindings>(configured), named);
    input.ApplyKeyBindings(*this);
}

// In StateLoading: the level's resources complete, then the world creates
// the level's objects; then the server is told.
void ClientImpl::UpdateLevelLoading() {
    if (mLevelChangePending && !mWorldLoading) {
        mLevelChangePending = false;
        if (!StartLevelLoad(mLevelChange.level, 0, mLevelChange.state, &ClientImpl::OnLevelChangeLoaded))
            OnLevelChangeLoaded();
        return;
    }
    if (mState != ClientState::kLoading || !mLevelLoadPending) return;
    mLevelLoadPending = false;
    if (mReuseWorld || !StartLevelLoad(mCurrentLevel.level, 3, mCurrentLevel.state, &ClientImpl::OnLevelLoaded))
        OnLevelLoaded();
}

bool ClientImpl::StartLevelLoad(ObjectType* levelType, int32 kind, const LevelSaveState& state,
                                void (ClientImpl::*done)()) {
    if (!levelType || !mWorld || !GetSelf()) return false;
    mWorldLoading = true;
    mWorldLoadDone = done;
    mWorldLoadSequence = mLevelSequence;
    mWorldLoadState = state;
    if (QueueLevelCreation(*mWorld, levelType, kind, &mWorldLoadState,
                           SmartCallback0<void>(WeakPtr<ClientImpl>(GetSelf().GetNode()), &ClientImpl::OnWorldLoadDone),
                           "Client"))
        return true;
    mWorldLoading = false;
    mWorldLoadDone = nullptr;
    return false;
}

// The world created the level's objects (at once or on a later frame); a
// load of a level that has since been replaced is dropped.
void ClientImpl::OnWorldLoadDone() {
    void (ClientImpl::*done)() = mWorldLoadDone;
    mWorldLoadDone = nullptr;
    if (!mWorldLoading || !done || mWorldLoadSequence != mLevelSequence) return;
    mWorldLoading = false;
    if (const RegionMgr* region = GetRegionMgr())
        gLogSys.Print(kLogInfo, "Client: %s loaded (%u entities, %u other objects)",
                      LevelPathOf(mCurrentLevel).CStr(), unsigned(region->GetEntityCount()),
                      unsigned(region->GetObjectCount()));
    (this->*done)();
}

void ClientImpl::OnLevelLoaded() {
    if (mState != ClientState::kLoading) return;
    SendKindSequence(CMSG_LEVEL_LOADED);
    mLevelStateAwaited = true;
    SetState(ClientState::kAwaitingFence);
}

// SMSG_LEVEL_INFO: the world already holds the level (a shared world, or a
// rejoin); another level is opened as by SMSG_OPEN_LEVEL.
void ClientImpl::ApplyLevelInfo(const LevelStartInfo& info) {
    const RegionMgr* region = GetRegionMgr();
    const bool holdsLevel = region && info.level && region->GetCurrentLevel().GetType() == info.level;
    if (!IsSharedWorld() && !holdsLevel) {
        OpenLevel(info);
        SetState(ClientState::kLoading);
        return;
    }
    // The level's key bindings; while it loads, the loading input.
    SelectKeyBindings();
    mInputComponent->ApplyLoadingSetup(*this);
    mCurrentLevel = info;
    mLevelSequence = info.value;
    mFenceRequested = false;
    mPlayerRebuild = true;
    mLevelRestoring = false;
    SendKindSequence(CMSG_LEVEL_LOADED);
    mLevelStateAwaited = true;
}

// SMSG_LEVEL_CHANGE: the next level is loaded into the world on the next
// frame; then the server hears that the client is ready and the local
// player is set up again, so the fence comes once more.
void ClientImpl::ApplyLevelChange(const LevelChangeSnapshot& snapshot) {
    mLevelChange.level = snapshot.level;
    mLevelChange.state = snapshot.state;
    mLevelChangePending = !IsSharedWorld();
    if (!mLevelChangePending) OnLevelChangeLoaded();
}

void ClientImpl::OnLevelChangeLoaded() {
    SendKind(CMSG_LEVEL_CHANGE_READY, kControlSendFlags);
    mLocalPlayer.Reset();
    mPlayerRebuild = true;
    mFenceRequested = false;
    if (RegionMgr* region = GetRegionMgr()) region->SetStateFlags(RegionMgr::kStateEntityPasses, false);
    if (mState != ClientState::kAwaitingFence) SetState(ClientState::kAwaitingFence);
}

// SMSG_SET_GAME_RULES: the server's next level and the game rules it will
// run under start loading now (in the shared level batch, which the frame
// advances), so the level opens quickly when the server moves on. Nothing
// is preloaded before the world has its game rules; a record without a
// level drops the preload.
void ClientImpl::PreloadLevel(const GameRulesChange& record) {
    const RegionMgr* region = GetRegionMgr();
    const SmartPtr<Object> rules = region ? region->GetGameRules() : SmartPtr<Object>();
    if (!rules) return;
    if (!record.level) {
        ReleasePreload();
        return;
    }
    LoadNameSet names;
    names.insert(ScopedPath(record.level->GetPath(), Symbol()));
    mPreloadLevel = TypeRes(record.level);
    if (!mPreloadLevel.GetType()) mPreloadLevel.SetUnresolved(record.level);  // no resource manager to bind it
    mPreloadTime = TicksToSeconds(GetTimerCounter());
    // The named game rules, else the running ones, else the configured ones.
    ObjectType* entry = nullptr;
    if (!record.text.IsEmpty()) {
        entry = ObjectTypeRegistry::Get().FindType(record.text);
        if (entry && !entry->IsA(GameRules::GetTypeDesc())) entry = nullptr;
    } else {
        entry = rules->GetType() ? rules->GetType() : GetDefaultGameRulesType();
    }
    mPreloadEntryType = entry;
    if (entry) names.insert(ScopedPath(entry->GetPath(), Symbol()));
    SmartPtr<ResourceLoadBatch> batch;
    AcquireLoadBatch(batch, names, kBatchShared, 1);
    mLevelLoadBatch = batch;
    gLogSys.Print(kLogInfo, "Client: preloading %s with %s", record.level->GetPath().CStr(),
                  entry ? entry->GetPath().CStr() : "no game rules");
}

void ClientImpl::ReleasePreload() {
    mPreloadLevel.Reset();
    mPreloadEntryType = nullptr;
    mLevelLoadBatch.Reset();
}

// ---------------------------------------------------------------------------
// The fence

ClientState ClientImpl::OnReachedReplicationFence() {
    mLevelResource.Reset();
    if (!mPreloadLevel.GetType()) mLevelLoadBatch.Reset();
    if (mReplication) mReplication->SetReachedFence();
    if (mGraphics && !IsStandby() && !IsSeamless()) return ClientState::kFinishingLoad;
    return ClientState::kConnected;
}

// ---------------------------------------------------------------------------
// After a session

void ClientImpl::CloseWorld() {
    if (mState != ClientState::kDisconnected && mState != ClientState::kNetworkChange)
        SetState(ClientState::kDisconnected);
    mDisconnectError = false;
    if (mState == ClientState::kNetworkChange && mReplication) mReplication->DestroyAllReplicas();
    if (mReleaseWorld || IsSharedWorld()) ReleaseWorld();
    DropReplication();
    ReleaseDriver();
    mLevelResource.Reset();
    ReleasePreload();
    mLevelLoadPending = false;
    mWorldLoading = false;
    mLevelChangePending = false;
    mLevelStateAwaited = false;
    mLevelRestoring = false;
    mLocalPlayer.Reset();
    mPlayerId = -1;
    gLogSys.Print(kLogInfo, "Client: the session's world is closed");
    if (mShuttingDown || mState == ClientState::kNetworkChange || IsSeamless()) return;
    if (!mWorld) CreateContext(nullptr);
}
