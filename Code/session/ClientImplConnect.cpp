// Getting into a game and out of it: the net driver and the join request,
// the replication manager that carries the world's objects, the local
// player's arrival, and the disconnect.
#include "Base/Log.h"
#include "cinematics/Cinematic.h"
#include "net/BitStream.h"
#include "net/DemoDriver.h"
#include "net/NetDriver.h"
#include "net/NetDriverImpl.h"
#include "net/OnlineServices.h"
#include "net/P2PTransport.h"
#include "net/PlayerProfile.h"
#include "net/ReplicationMgr.h"
#include "session/ClientEventChannel.h"
#include "session/ClientImpl.h"
#include "session/ClientInput.h"
#include "session/ClientSettings.h"
#include "session/ControlMessages.h"
#include "session/HumanPlayer.h"
#include "types/ObjectTypeRegistry.h"
#include "ui/Localization.h"
#include "world/Camera.h"
#include "world/Context.h"
#include "world/EventScheduler.h"
#include "world/HandleCast.h"
#include "world/WorldHeaps.h"

namespace {

// The name a client without a signed-in profile joins with.
String DefaultPlayerName() {
    const String key("Game/DefaultPlayerName");
    String name;
    Localization::Get().Translate(key, name);
    return IsValidPlayerName(name) ? name : key;
}

}  // namespace

uint32 ClientConnectionSlots(const MatchingService& matching) {
    const MatchingServiceData::Session* session = matching.GetSession();
    if (!session) return 0;
    return session->allowJoin ? 32 : 16;
}

// ---------------------------------------------------------------------------
// Connecting

SmartPtr<Object> ClientImpl::MakeNetDriver() {
    if (mTestDriver) return mTestDriver;
    if (mDemoPlayback) {
        // The demo stands in for the server.
        SmartPtr<DemoDriver> demo = NewObject<DemoDriver>(DemoDriver::GetTypeDesc());
        String error;
        if (!demo->StartPlayback(mDemoPath, error)) {
            gLogSys.Print(kLogError, "Client: demo: %s", error.CStr());
            return SmartPtr<Object>();
        }
        gLogSys.Print(kLogInfo, "Client: playing demo %s", mDemoPath.CStr());
        return SmartPtr<Object>(demo);
    }
    // The online service's transport while it runs, else UDP.
    const char* path = P2PTransportSeam::Get().IsRunning() ? kSteamNetDriverTypePath : kUdpDriverTypePath;
    return Registry::Create(String(path), &gHeapEngine);
}

void ClientImpl::Connect(const String& address, bool hostFlag) {
    if (mState != ClientState::kDisconnected && mState != ClientState::kNetworkChange) return;
    ReleaseDriver();
    DropReplication();
    mDriverObject = MakeNetDriver();
    mDriver = ObjectCast<NetDriver>(mDriverObject.Get());
    if (!mDriver || !mDriver->OpenClientSocket(0, 0, ClientConnectionSlots(GetMatchingService()))) {
        gLogSys.Print(kLogError, "Client: no net driver could be opened to connect to %s", address.CStr());
        ReleaseDriver();
        SetFailureText(String("Multiplayer/ServerUnavailable"));
        return;
    }
    mHandlers.push_back(
        mDriver->AddHandler([this](const NetEvent& e) { OnNetMessage(e); }, NET_EVENT_MESSAGE, kControlChannel));
    mHandlers.push_back(
        mDriver->AddHandler([this](const NetEvent& e) { OnConnectionClosed(e); }, NET_EVENT_DISCONNECTED, kNetAnyChannel));

    mServerConnection = mDriver->GetConnection(address.CStr());
    if (mServerConnection == -1) {
        gLogSys.Print(kLogError, "Client: %s is not an address to connect to", address.CStr());
        ReleaseDriver();
        SetFailureText(String("Multiplayer/ServerUnavailable"));
        return;
    }
    // The client opened this connection itself: its peer is the server.
    mDriver->SetConnectionVerified(mServerConnection);
    // Until the server answers, the contact state's own wait decides.
    mDriver->SetConnectionTimeout(mServerConnection, gClientInitialConnectTimeout.Get() + 1.0f);
    mRemoteServer = !mDriver->IsLocalConnection(mServerConnection);
    // A demo plays what a remote server sent.
    if (mDemoPlayback) mRemoteServer = true;
    if (!mDemoPath.IsEmpty() && !mDemoPlayback) StartDemoRecording();
    mPlayerId = -1;
    mHeartbeatTimer = 0.0f;
    mErrorText = String();
    mDisconnectError = false;
    mDisconnectTimeout = -1.0f;
    SetupReplication();

    JoinRequest join;
    // The signed-in profile's name; the default name without a profile or
    // when its name is not one the server takes.
    join.name = DefaultPlayerName();
    if (PlayerProfile* profile = GetPlayerProfileMgr().GetPlayerProfile(0)) {
        const String name = profile->GetName();
        if (IsValidPlayerName(name)) join.name = name;
    }
    join.desiredAvatar = gClientDesiredAvatar.Get();
    join.privateSlot = hostFlag;
    join.localShortcut = !mRemoteServer;
    BitWriter out;
    WriteKind(out, CMSG_JOIN);
    join.Serialize(out);
    Send(out, kControlSendFlags);
    gLogSys.Print(kLogInfo, "Client: connecting to %s as %s", address.CStr(), join.name.CStr());
    SetState(ClientState::kContact);
    if (RegionMgr* region = GetRegionMgr()) region->SetStateFlags(RegionMgr::kStateEntityPasses, false);
}

void ClientImpl::StartDemoRecording() {
    NetDriverImpl* driver = ObjectCast<NetDriverImpl>(mDriverObject.Get());
    const NetConnection* server = driver ? driver->GetConnectionRecord(mServerConnection) : nullptr;
    if (!server) return;
    if (!mDemoRecorder) {
        SmartPtr<DemoDriver> recorder = NewObject<DemoDriver>(DemoDriver::GetTypeDesc());
        String error;
        if (!recorder->StartRecording(mDemoPath, error)) {
            gLogSys.Print(kLogError, "Client: demo: %s; not recording", error.CStr());
            return;
        }
        gLogSys.Print(kLogInfo, "Client: recording demo %s", mDemoPath.CStr());
        mDemoRecorder = recorder;
    }
    const NetAddress serverAddress = server->address;
    WeakPtr<DemoDriver> recorder(mDemoRecorder);
    driver->SetDatagramTap([recorder, serverAddress](const NetAddress& source, const uint8* data, uint32 size) {
        if (DemoDriver* demo = recorder.Get())
            if (source == serverAddress) demo->WriteRecord(data, size);
    });
}

DemoDriver* ClientImpl::GetDemoDriver() const {
    if (mDemoPlayback) return ObjectCast<DemoDriver>(mDriverObject.Get());
    return mDemoRecorder.Get();
}

bool ClientImpl::IsDemoPlaybackOver() const {
    if (!mDemoPlayback) return false;
    const DemoDriver* demo = ObjectCast<DemoDriver>(mDriverObject.Get());
    return demo && demo->IsPlaybackOver();
}

void ClientImpl::SyncDemoCamera() {
    DemoDriver* demo = GetDemoDriver();
    Camera* camera = demo ? GetCamera() : nullptr;
    if (!camera) return;
    Matrix44 matrix = camera->GetWorldMatrix();
    demo->SyncCamera(matrix);
    if (demo->GetMode() == DemoDriver::kModePlay) camera->SetTransform(matrix);
}

void ClientImpl::SetupReplication() {
    DropReplication();
    mReplication = NewObject<ReplicationMgr>(ReplicationMgr::GetTypeDesc());
    mReplication->Init(mDriver, true);
    mReplication->SetHostConnection(mServerConnection);
    SmartPtr<ClientImpl> self = WeakPtr<ClientImpl>(GetSelf().GetNode()).Lock();
    if (self) {
        for (int32 event : {int32(kReplicaAdded), int32(kReplicaRemoved)})
            mReplication->AddReplicaEventSubscriber(self, &ClientImpl::OnReplicaEvent, event);
    }
    if (mWorld && !IsSharedWorld()) mWorld->SetReplicationMgr(WeakPtr<ReplicationMgr>(mReplication));
}

void ClientImpl::DropReplication() {
    if (!mReplication) return;
    SmartPtr<ReplicationMgr> old;
    old.Swap(mReplication);
    old->Init(nullptr, false);
}

void ClientImpl::OnReplicaEvent(const ReplicaEvent& event) {
    // A world shared with the server holds the objects themselves.
    RegionMgr* region = GetRegionMgr();
    if (!region || !event.object || IsSharedWorld()) return;
    if (event.event == kReplicaAdded) {
        gLogSys.Print(kLogDebug, "Client: replica %s (%s) arrived", event.object->GetFullName().CStr(),
                      event.object->GetType() ? event.object->GetType()->GetPath().CStr() : "?");
        region->RegisterObject(event.object);
        return;
    }
    if (event.event != kReplicaRemoved) return;
    // The local player went: it is set up again when its successor comes.
    if (event.object.Get() == static_cast<Object*>(mLocalPlayer.Get())) {
        mLocalPlayer.Reset();
        mPlayerRebuild = true;
        mFenceRequested = false;
    }
    region->DestroyObject(event.object);
}

void ClientImpl::Send(BitWriter& message, int32 flags) {
    if (!mDriver || mServerConnection == -1) return;
    const InlineArray<uint8, 1024>& bytes = message.GetBuffer();
    mDriver->SendPacket(bytes.Data(), uint32(bytes.Size()), mServerConnection, flags, kControlChannel);
}

void ClientImpl::SendKind(uint32 kind, int32 flags) {
    BitWriter out;
    WriteKind(out, NetMessageKind(kind));
    Send(out, flags);
}

void ClientImpl::SendKindSequence(uint32 kind) {
    BitWriter out;
    WriteKindUInt16(out, NetMessageKind(kind), mLevelSequence);
    Send(out, kControlSendFlags);
}

void ClientImpl::ReleaseDriver() {
    if (mDriver) {
        for (int32 handle : mHandlers) mDriver->RemoveHandler(handle);
        if (mServerConnection != -1) mDriver->CloseConnection(mServerConnection, false);
    }
    mHandlers.clear();
    mDriver = nullptr;
    mDriverObject.Reset();
    mServerConnection = -1;
}

// ---------------------------------------------------------------------------
// The local player

HumanPlayer* ClientImpl::FindPlayer(int32 playerId) const {
    const RegionMgr* region = GetRegionMgr();
    if (!region || playerId < 0) return nullptr;
    for (const SmartPtr<Object>& object : region->GetHumanPlayers()) {
        HumanPlayer* player = ObjectCast<HumanPlayer>(object.Get());
        if (player && player->GetPlayerId() == playerId && !RegionMgr::IsPendingDestruction(player)) return player;
    }
    return nullptr;
}

bool ClientImpl::OnPlayerArrived() {
    if (mLocalPlayer && !mPlayerRebuild) return false;
    // The server's game rules arrive with the level's objects; the fence
    // waits for them.
    if (!GetGameRules()) return false;
    HumanPlayer* player = FindPlayer(mPlayerId);
    if (!player || !player->GetHudStatus()) return false;
    mLocalPlayer = WeakPtr<HumanPlayer>(player->GetSelf().GetNode()).Lock();
    if (!mLocalPlayer) return false;
    mLocalPlayer->MakeLocal();
    SmartPtr<ClientEventChannel> channel = NewObject<ClientEventChannel>(ClientEventChannel::GetTypeDesc());
    mEventChannel = SmartPtr<Object>(channel);
    mLocalPlayer->SetupLocalPlayer(mEventChannel, mServerConnection, WeakPtr<ReplicationMgr>(mReplication));
    SubscribeCinematicEvents();
    gLogSys.Print(kLogInfo, "Client: local player %s (player %d) arrived", mLocalPlayer->GetPlayerName().CStr(),
                  int(mLocalPlayer->GetPlayerId()));
    if (!mFenceRequested) {
        SendKind(CMSG_FENCE_REQUEST, kControlSendFlags);
        mFenceRequested = true;
    }
    // The input manager hears that a player exists; the client renders
    // through the world's camera from now on.
    if (mInputMgr) mInputMgr->ReservedHook(mPlayerId);
    if (const RegionMgr* region = GetRegionMgr())
        mCamera = WeakPtr<Camera>(region->GetDefaultCamera() ? region->GetDefaultCamera()->GetSelf().GetNode() : nullptr);
    mPlayerRebuild = false;
    return true;
}

void ClientImpl::SubscribeCinematicEvents() {
    EventScheduler* events = mWorld && mLocalPlayer ? mWorld->GetEventScheduler() : nullptr;
    if (!events) return;
    const WeakPtr<Object> self = GetSelf();
    events->Unsubscribe(self);
    const WeakPtr<ClientImpl> client(GetSelf().GetNode());
    events->Subscribe(EventCallback(client, &ClientImpl::OnCinematicPlay), Symbol("/CinematicPlay"), self);
    events->Subscribe(EventCallback(client, &ClientImpl::OnCinematicStop), Symbol("/CinematicStop"), self);
    if (RegionMgr* region = GetRegionMgr())
        if (region->GetPlayingCinematic())
            OnCinematicPlay(region->GetPlayingCinematic().Get(), Symbol("/CinematicPlay"));
    mCinematicPlaying = false;
}

void ClientImpl::OnCinematicPlay(void* data, Symbol) {
    Cinematic* cinematic = ObjectCast<Cinematic>(static_cast<Object*>(data));
    if (!cinematic) return;
    mCinematic = cinematic->GetSelf();
    mCinematicPlaying = true;
    // A cinematic that takes the player's input gets it, under its filter.
    mInputComponent->TakeInputForCinematic(*this, WeakPtr<Cinematic>(cinematic->GetSelf().GetNode()).Lock());
}

void ClientImpl::OnCinematicStop(void*, Symbol) {
    const bool held = mCinematic.Get() != nullptr;
    mCinematic.Reset();
    mCinematicPlaying = false;
    if (held) mInputComponent->ReleaseCinematicInput(*this);
}

// ---------------------------------------------------------------------------
// Leaving

void ClientImpl::Disconnect(int32 flags) {
    mCurrentLevel.flags[2] = false;
    Disconnect(String(), flags);
}

void ClientImpl::Disconnect(const String& text, int32 flags) {
    if (mState == ClientState::kDisconnected || mState == ClientState::kDisconnecting || mDisconnectRequested) return;
    if (!text.IsEmpty()) SetFailureText(text);
    mDisconnectTimeout = GetDisconnectTimeout(flags, gClientDisconnectTimeout.Get());
    // Bit 0 leaves the matching session first; without one there is
    // nothing to leave.
    BeginDisconnect();
}

void ClientImpl::BeginDisconnect() {
    mLeavingForNetworkChange = false;
    if (mState == ClientState::kNetworkChange) {
        mDisconnectError = true;
        return;
    }
    mDisconnectRequested = false;
    mStateTimer = 0.0f;
    SetState(mDriver ? ClientState::kDisconnecting : ClientState::kDisconnected);
}
