// The server's connections: the control messages it receives, the join
// handshake, players for connections, rejection, leaving, loss and shutdown.
#include <sys/random.h>

#include <algorithm>

#include "Base/Log.h"
#include "Base/Random.h"
#include "net/BitStream.h"
#include "net/NetDriver.h"
#include "net/OnlineServices.h"
#include "net/ReplicationMgr.h"
#include "session/ControlMessages.h"
#include "session/HumanPlayer.h"
#include "session/ServerImpl.h"
#include "types/ObjectTypeRegistry.h"
#include "types/Setting.h"
#include "world/GameRules.h"
#include "world/ObjectCreateArgs.h"

BoolSetting gMPVersionCheck("Server", "MPVersionCheck", 0, false);
StringSetting gDefaultHumanPlayerType("Server", "DefaultHumanPlayerType", 0, String("/NE/Types/Engine/HumanPlayer"));

namespace {

// A challenge nobody can foresee: the system's random source, the engine's
// generator only when that fails.
uint16 DrawChallenge() {
    uint16 value = 0;
    if (getrandom(&value, sizeof(value), GRND_NONBLOCK) == ssize_t(sizeof(value))) return value;
    return uint16((RandomRaw() << 1) ^ (RandomRaw() << 9) ^ RandomRaw());
}

bool IsChangeState(int32 state) { return state == CS_CHANGE_ANNOUNCED || state == CS_CHANGE_READY; }

}  // namespace

// ---------------------------------------------------------------------------
// Records

ServerConnection* ServerImpl::FindListed(int32 index) {
    for (ServerConnection& c : mConnections)
        if (c.index == index) return &c;
    return nullptr;
}

ServerConnection* ServerImpl::FindConnection(int32 index) {
    if (ServerConnection* listed = FindListed(index)) return listed;
    for (ServerConnection& c : mPending)
        if (c.index == index) return &c;
    return nullptr;
}

ServerConnection& ServerImpl::GetPendingRecord(int32 index) {
    for (ServerConnection& c : mPending)
        if (c.index == index) return c;
    ServerConnection record;
    record.index = index;
    mPending.push_back(record);
    return mPending.back();
}

void ServerImpl::RemovePending(int32 index) {
    for (size_t i = 0; i < mPending.size(); ++i) {
        if (mPending[i].index != index) continue;
        // Its place is taken by the last record.
        mPending[i] = std::move(mPending.back());
        mPending.pop_back();
        return;
    }
}

void ServerImpl::PlaceConnection(const ServerConnection& record, bool listed) {
    RemoveConnection(record.index);
    RemovePending(record.index);
    (listed ? mConnections : mPending).push_back(record);
}

HumanPlayer* ServerImpl::GetPlayer(int32 index) const {
    auto found = mPlayers.find(index);
    return found == mPlayers.end() ? nullptr : found->second.Get();
}

bool ServerImpl::IsChangingLevel() const { return !mConnections.empty() && IsChangeState(mConnections[0].state); }

// ---------------------------------------------------------------------------
// Sending

void ServerImpl::Send(int32 index, BitWriter& message, int32 flags) {
    if (!mDriver) return;
    const InlineArray<uint8, 1024>& bytes = message.GetBuffer();
    mDriver->SendPacket(bytes.Data(), uint32(bytes.Size()), index, flags, kControlChannel);
}

void ServerImpl::SetTimeout(int32 index, float seconds) {
    if (mDriver) mDriver->SetConnectionTimeout(index, seconds);
}

// ---------------------------------------------------------------------------
// Messages

void ServerImpl::HandleMessage(const NetEvent& event) {
    if (event.event != NET_EVENT_MESSAGE || event.channel != kControlChannel) return;
    BitReader in;
    in.SetSource(event.data, event.size);
    uint32 kind = 0;
    if (!ReadKind(in, kind)) return;
    const int32 index = event.connection;

    switch (kind) {
        case CMSG_JOIN: {
            JoinRequest join;
            join.Serialize(in);
            if (in.HasFailed() || !join.IsAcceptable()) return;
            if (FindListed(index)) return;
            ServerConnection& record = GetPendingRecord(index);
            if (record.state != CS_NEW) return;
            record.name = join.name;
            record.desiredAvatar = join.desiredAvatar;
            record.onlineId = join.onlineId;
            record.privateSlot = join.privateSlot;
            record.state = CS_CHALLENGED;
            // The shortcut holds only for a client inside this process; a
            // flag from anywhere else gets the challenge like any other.
            if (join.localShortcut && !mStandby && mDriver && mDriver->IsLocalConnection(index)) {
                mDriver->SetConnectionVerified(index);
                if (TakeSlot(record)) Accept(record);
                return;
            }
            SetTimeout(index, kJoinTimeout);
            record.challenge = DrawChallenge();
            BitWriter out;
            WriteKindUInt16(out, SMSG_CHALLENGE, record.challenge);
            Send(index, out, kControlSendFlags);
            return;
        }
        case CMSG_CHALLENGE_REPLY_SHORT:
            HandleChallengeReply(index, in, true);
            return;
        case CMSG_CHALLENGE_REPLY:
            HandleChallengeReply(index, in, false);
            return;
        case CMSG_LEVEL_LOADED: {
            ServerConnection* record = FindListed(index);
            if (!record) return;
            uint16 sequence = 0;
            in.SerializeUInt16(sequence);
            if (in.HasFailed() || sequence != mLevelSequence) return;
            if (record->state != CS_LEVEL_SENT) {
                RejectConnection(index, JRR_PROTOCOL);
                return;
            }
            record->state = CS_LEVEL_LOADED;
            SendLevelState(*record);
            if (!IsLevelLoading() && !mWorldLoading) StartPlayer(*record, true);
            return;
        }
        case CMSG_FENCE_REQUEST: {
            ServerConnection* record = FindListed(index);
            if (!record) return;
            record->fenceRequested = true;
            if (!record->restorePending) SendFence(*record);
            return;
        }
        case CMSG_FENCE_REACHED: {
            if (!FindListed(index)) return;
            uint16 sequence = 0;
            in.SerializeUInt16(sequence);
            if (in.HasFailed() || sequence != mLevelSequence) return;
            if (mConnections[0].index == index) OnFenceReached();
            SetTimeout(index, kPlayTimeout);
            return;
        }
        case CMSG_HEARTBEAT: {
            if (!FindConnection(index)) return;
            BitWriter out;
            WriteKind(out, SMSG_HEARTBEAT);
            Send(index, out, kControlSendFlags);
            return;
        }
        case CMSG_LEAVE:
            HandleLeave(index);
            return;
        case CMSG_LEVEL_CHANGE_READY: {
            ServerConnection* listed = FindListed(index);
            if (!listed) return;
            // CMSG_LEVEL_RESTORED: the client restored the level state it
            // was sent; a fence it asked for meanwhile is answered now.
            if (listed->restorePending && !IsChangeState(listed->state)) {
                listed->restorePending = false;
                gLogSys.Print(kLogInfo, "Server: connection %d restored its level", int(index));
                if (listed->fenceRequested) SendFence(*listed);
                return;
            }
            for (ServerConnection& c : mConnections)
                if (c.index == index && c.state == CS_CHANGE_ANNOUNCED) c.state = CS_CHANGE_READY;
            const size_t ready =
                size_t(std::count_if(mConnections.begin(), mConnections.end(),
                                     [](const ServerConnection& c) { return c.state == CS_CHANGE_READY; }));
            if (ready == mConnections.size()) OnAllChangeReady();
            return;
        }
        case CMSG_SET_NAME: {
            ServerConnection* record = FindListed(index);
            if (!record) return;
            String name;
            in.SerializeString(name);
            if (in.HasFailed() || !IsValidPlayerName(name)) return;
            record->name = name;
            if (HumanPlayer* player = GetPlayer(index)) player->SetPlayerName(name);
            return;
        }
        default:
            return;
    }
}

void ServerImpl::HandleChallengeReply(int32 index, BitReader& in, bool shortForm) {
    uint16 challenge = 0;
    in.SerializeUInt16(challenge);
    String build;
    if (!shortForm) SerializeText64(in, build);
    if (in.HasFailed()) return;

    ServerConnection* record = nullptr;
    for (ServerConnection& c : mPending)
        if (c.index == index) record = &c;
    if (!record || record->state != CS_CHALLENGED) {
        RejectConnection(index, JRR_PROTOCOL);
        return;
    }
    // Only a peer that echoes its challenge is known to receive at its
    // address; before that it gets nothing larger than it sent.
    if (challenge != record->challenge) {
        RejectConnection(index, JRR_PROTOCOL);
        return;
    }
    if (mDriver) mDriver->SetConnectionVerified(index);
    if (shortForm) {
        RejectConnection(index, JRR_BUILD_MISMATCH);
        return;
    }
    if (gMPVersionCheck.Get() && build != GetBuildText()) {
        RejectConnection(index, JRR_BUILD_MISMATCH);
        return;
    }
    if (IsChangingLevel()) {
        RejectConnection(index, JRR_PROTOCOL);
        return;
    }
    if (!TakeSlot(*record)) return;
    Accept(*record);
}

uint32 ServerImpl::GetSlotCount() const {
    const MatchingServiceData::Session* session = GetMatchingService().GetSession();
    return session && session->IsLanSession() ? kLargeMatchSlots : kDefaultSlots;
}

bool ServerImpl::TakeSlot(ServerConnection& record) {
    const int32 index = record.index;
    if (mConnections.size() >= GetSlotCount()) {
        RejectConnection(index, JRR_SERVER_FULL);
        return false;
    }
    MatchingService& matching = GetMatchingService();
    const MatchingServiceData::Session* session = matching.GetSession();
    if (!session) return true;
    // The pools as the service counts them (signed: a session whose counts
    // overlap has no room rather than a huge one).
    const int64 freePrivate = session->GetFreePrivateSlots();
    const int64 freePublic = session->GetFreePublicSlots();
    const bool takesPrivate = record.privateSlot && freePrivate > 0;
    if (!takesPrivate && freePublic <= 0) {
        RejectConnection(index, JRR_SERVER_FULL);
        return false;
    }
    if (!matching.AddSessionPlayer(record.name, record.onlineId, takesPrivate)) {
        String reason;
        matching.GetErrorText(reason);
        RejectConnection(index, JRR_SERVICE_REFUSED, &reason);
        return false;
    }
    record.privateSlot = takesPrivate;
    record.memberRegistered = true;
    return true;
}

void ServerImpl::ReleaseMember(int32 index) {
    ServerConnection* record = FindConnection(index);
    if (!record || !record->memberRegistered) return;
    record->memberRegistered = false;
    MatchingService& matching = GetMatchingService();
    if (matching.GetSession()) matching.RemoveSessionPlayer(record->onlineId, record->privateSlot);
}

void ServerImpl::OnMemberKicked(int32 index) {
    if (!FindListed(index)) return;
    BitWriter out;
    WriteKindReason(out, SMSG_DISCONNECT, JRR_SERVER_FULL);
    Send(index, out, kControlSendFlags);
    if (mDriver) mDriver->CloseConnection(index, true);
}

void ServerImpl::Accept(ServerConnection& record) {
    const int32 index = record.index;
    AddConnection(record);
    mLastAccepted = index;
    ServerConnection* listed = FindListed(index);
    if (!listed) return;
    if (mStandby)
        SendLevelInfo(*listed, false);
    else
        SendOpenLevel(*listed, false);
}

void ServerImpl::AddConnection(const ServerConnection& record) {
    const int32 index = record.index;
    mConnections.push_back(record);
    BitWriter out;
    WriteKindUInt32(out, SMSG_JOIN_ACCEPTED, uint32(index));
    Send(index, out, kControlSendFlags);
    RemovePending(index);
}

void ServerImpl::FillLevelStartInfo(LevelOpenRecord& info, bool editing) const {
    info.level = mLevel;
    info.loadingVideo = mLoadingVideo;
    LevelNameOf(info) = mLevelName;
    GameRulesPathOf(info) = GetGameRulesPath();
    info.state.savedObjects = mCurrent.savedObjects;
    info.state.deletedObjects = mCurrent.deletedObjects;
    LevelSequenceOf(info) = mLevelSequence;
    EditingOf(info) = editing;
    FreshStartOf(info) = !mRestart;
    StandbyOf(info) = mStandby;
}

void ServerImpl::SendOpenLevel(ServerConnection& record, bool editing) {
    record.state = CS_LEVEL_SENT;
    LevelStartInfo info;
    FillLevelStartInfo(info, editing);
    SetTimeout(record.index, kJoinTimeout);
    BitWriter out;
    WriteKind(out, SMSG_OPEN_LEVEL);
    info.Serialize(out);
    Send(record.index, out, kControlSendFlags);
}

void ServerImpl::SendLevelState(ServerConnection& record) {
    LevelStateRecord state;
    state.state.savedObjects = mCurrent.savedObjects;
    state.state.deletedObjects = mCurrent.deletedObjects;
    state.level = mLevel;
    state.loadingVideo = mLoadingVideo;
    BitWriter out;
    WriteKind(out, SMSG_LEVEL_STATE);
    state.Serialize(out);
    Send(record.index, out, kControlSendFlags);
    record.restorePending = true;
    record.fenceRequested = false;
}

void ServerImpl::SendFence(ServerConnection& record) {
    record.fenceRequested = false;
    BitWriter out;
    WriteKind(out, SMSG_FENCE);
    Send(record.index, out, kControlSendFlags);
    mClientInPlay = true;
}

void ServerImpl::SendLevelInfo(ServerConnection& record, bool editing) {
    record.state = CS_LEVEL_SENT;
    LevelStartInfo info;
    FillLevelStartInfo(info, editing);
    BitWriter out;
    WriteKind(out, SMSG_LEVEL_INFO);
    info.Serialize(out);
    Send(record.index, out, kControlSendFlags);
}

// ---------------------------------------------------------------------------
// Players

SmartPtr<HumanPlayer> ServerImpl::CreatePlayer(const ServerConnection& record) {
    RegionMgr* region = GetRegionMgr();
    if (!region) return SmartPtr<HumanPlayer>();
    GameRules* rules = GetRunningGameRules();
    ObjectType* type = rules ? rules->GetHumanPlayerType() : nullptr;
    if (!type) type = ObjectTypeRegistry::Get().FindType(gDefaultHumanPlayerType.Get());
    SmartPtr<Object> made;
    if (type) region->CreateObject(made, ObjectCreateArgs(type));
    HumanPlayer* player = ObjectCast<HumanPlayer>(made.Get());
    if (!player) {
        if (made) region->DestroyObject(made);
        gLogSys.Print(kLogWarning, "Server: no player could be made for connection %d (type %s)", int(record.index),
                      type ? type->GetPath().CStr() : gDefaultHumanPlayerType.Get().CStr());
        return SmartPtr<HumanPlayer>();
    }
    player->SetOnlineId(record.onlineId);
    player->SetInPrivateSlot(record.privateSlot);
    player->SetPlayerName(record.name);
    player->SetConnection(record.index, WeakPtr<ReplicationMgr>(mReplication));
    player->SetPlayerId(record.index);
    player->SetContext(WeakPtr<Context>(mWorld));
    return WeakPtr<HumanPlayer>(made.GetNode()).Lock();
}

void ServerImpl::StartPlayer(ServerConnection& record, bool newReplicationConnection) {
    record.state = CS_PLAYING;
    SmartPtr<HumanPlayer> player = CreatePlayer(record);
    // The player it replaces goes (after a level change the old one would
    // otherwise stay in the world).
    DestroyPlayer(record.index);
    if (player) {
        mPlayers[record.index] = player;
        gLogSys.Print(kLogInfo, "Server: player %s joined (player %d)", player->GetPlayerName().CStr(),
                      int(player->GetPlayerId()));
    }
    if (mReplication) {
        if (newReplicationConnection) mReplication->AddConnection(record.index);
        if (player) mReplication->SetConnectionViewer(record.index, WeakPtr<Object>(player));
    }
    if (GameRules* rules = GetRunningGameRules())
        if (player) rules->OnPlayerJoined(*player);
}

GameRules* ServerImpl::GetRunningGameRules() {
    RegionMgr* region = GetRegionMgr();
    if (!region) return nullptr;
    SmartPtr<Object> rules = region->GetGameRules();
    // The region holds its rules; the pointer lives as long as they do.
    return ObjectCast<GameRules>(rules.Get());
}

String ServerImpl::PlayerLeftMessage(GameRules& rules, const String& name) {
    String message;
    rules.GetPlayerLeftMessage(name, message);
    return message;
}

void ServerImpl::DestroyPlayer(int32 index) {
    auto found = mPlayers.find(index);
    if (found == mPlayers.end()) return;
    SmartPtr<HumanPlayer> player = found->second;
    mPlayers.erase(found);
    if (player)
        gLogSys.Print(kLogInfo, "Server: player %s (player %d) removed", player->GetPlayerName().CStr(), int(index));
    GameRules* rules = GetRunningGameRules();
    if (player && rules && !rules->IsGameOver()) rules->OnPlayerLeft(*player);
    if (RegionMgr* region = GetRegionMgr()) region->DestroyObject(SmartPtr<Object>(player));
}

// ---------------------------------------------------------------------------
// Rejection, removal, loss

void ServerImpl::RejectConnection(int32 index, uint32 reason, const String* text) {
    BitWriter out;
    if (reason == JRR_BUILD_MISMATCH || reason == JRR_SERVER_FULL || text)
        WriteKindReasonText64(out, SMSG_JOIN_REJECTED, reason, text ? *text : GetBuildText());
    else
        WriteKindReason(out, SMSG_DISCONNECT, reason);
    Send(index, out, kControlSendFlags);
    ReleaseMember(index);
    const ServerConnection* listed = FindListed(index);
    if (listed && listed->state != CS_LEVEL_LOADED) CheckChangeComplete(index);
    RemovePending(index);
}

// During a level change: the change completes when every connection but the
// one leaving is ready (or has loaded the new level).
void ServerImpl::CheckChangeComplete(int32 leaving) {
    if (mConnections.empty() || mConnections[0].state != CS_CHANGE_READY) return;
    size_t others = 0;
    size_t ready = 0;
    for (const ServerConnection& c : mConnections) {
        if (c.index == leaving) continue;
        ++others;
        if (c.state == CS_CHANGE_READY || c.state == CS_LEVEL_LOADED) ++ready;
    }
    if (ready == others) OnAllChangeReady();
}

void ServerImpl::RemoveConnection(int32 index) {
    ReleaseMember(index);
    for (const ServerConnection& c : mPending) {
        if (c.index != index) continue;
        RemovePending(index);
        return;
    }
    auto listed = std::find_if(mConnections.begin(), mConnections.end(),
                               [index](const ServerConnection& c) { return c.index == index; });
    if (listed == mConnections.end()) return;
    mConnections.erase(listed);
    CheckChangeComplete(-1);
}

void ServerImpl::HandleLeave(int32 index) {
    if (!FindListed(index)) return;
    gLogSys.Print(kLogInfo, "Server: connection %d left", int(index));
    BitWriter out;
    WriteKind(out, SMSG_LEAVE);
    // The host leaving (a player inside this process) ends the game for all.
    if (mDriver && mDriver->IsLocalConnection(index)) {
        for (const ServerConnection& c : mConnections) Send(c.index, out, kLeaveSendFlags);
    } else {
        Send(index, out, kLeaveSendFlags);
    }
    RemoveConnection(index);
    if (mReplication) mReplication->RemoveConnection(index);
    if (mStandby) {
        if (mDriver) mDriver->CloseConnection(index, false);
    } else {
        mDropped.push_back(index);
    }
}

void ServerImpl::OnConnectionLost(const NetEvent& event) {
    if (event.event != NET_EVENT_DISCONNECTED) return;
    const int32 index = event.connection;
    mDropped.erase(std::remove(mDropped.begin(), mDropped.end(), index), mDropped.end());
    if (mReplication) mReplication->RemoveConnection(index);
    String name;
    if (HumanPlayer* player = GetPlayer(index))
        name = player->GetPlayerName();
    else if (const ServerConnection* record = FindConnection(index))
        name = record->name;
    RemoveConnection(index);
    DestroyPlayer(index);
    if (name.IsEmpty()) return;
    GameRules* rules = GetRunningGameRules();
    if (rules && !rules->IsGameOver()) {
        const String message = PlayerLeftMessage(*rules, name);
        if (message.IsEmpty()) return;
        // While a level loads the message waits until a client plays.
        if (!IsLevelLoading() && !mWorldLoading) {
            rules->ShowPlayerLeftMessage(message, name);
            return;
        }
    }
    mNamesLeft.PushBack(name);
    mClientInPlay = false;
}

void ServerImpl::SendShutdown(const String& text) {
    BitWriter out;
    WriteKindString(out, SMSG_SHUTDOWN, text);
    for (const ServerConnection& c : mConnections) Send(c.index, out, kControlSendFlags);
    mShutdownPending = true;
}

void ServerImpl::DropAllConnections() {
    mShutdownPending = false;
    std::vector<int32> indices;
    for (const ServerConnection& c : mConnections) indices.push_back(c.index);
    for (int32 index : indices) {
        RemoveConnection(index);
        if (mReplication) mReplication->RemoveConnection(index);
        DestroyPlayer(index);
        if (mDriver) mDriver->CloseConnection(index, true);
    }
    if (RegionMgr* region = GetRegionMgr()) region->FlushDestroyedObjects();
}

void ServerImpl::ForgetConnections() {
    for (const ServerConnection& c : mConnections) {
        if (mReplication) mReplication->RemoveConnection(c.index);
        DestroyPlayer(c.index);
    }
    mConnections.clear();
    mPending.clear();
    mDropped.clear();
    mShutdownPending = false;
}
