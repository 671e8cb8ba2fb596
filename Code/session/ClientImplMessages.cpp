// The server's control messages as the client takes them: each packet is
// read whole before anything acts on it (a message that ends early, or one
// whose fields do not read, changes nothing), then the current state's
// reaction from the state rules runs and its next state is entered.
#include <optional>

#include "Base/Log.h"
#include "net/BitStream.h"
#include "net/NetAddress.h"
#include "net/NetDriver.h"
#include "net/OnlineServices.h"
#include "types/PropertyDecl.h"
#include "resources/LocRecords.h"
#include "session/ClientImpl.h"
#include "session/ClientSettings.h"
#include "session/ControlMessages.h"
#include "ui/Localization.h"

namespace {

String TranslateKey(const String& key) {
    String out;
    Localization::Get().Translate(key, out);
    return out.IsEmpty() ? key : out;
}

}  // namespace

void ClientImpl::OnNetMessage(const NetEvent& event) {
    if (event.event != NET_EVENT_MESSAGE || !event.data || event.size == 0) return;
    if (mServerConnection == -1 || event.connection != mServerConnection) return;
    HandleControlMessage(event.data, event.size);
}

void ClientImpl::OnConnectionClosed(const NetEvent& event) {
    if (event.event != NET_EVENT_DISCONNECTED) return;
    if (mServerConnection == -1 || event.connection != mServerConnection) return;
    SetFailureText(String("Multiplayer/ServerDisconnected"));
    mDisconnectError = true;
}

void ClientImpl::SetFailureText(const String& key, const String& buildLabel) {
    mErrorText = TranslateKey(key);
    if (!buildLabel.IsEmpty()) {
        mErrorText += " (server build: ";
        mErrorText += buildLabel;
        mErrorText += ")";
    }
    gLogSys.Print(kLogInfo, "Client: %s", mErrorText.CStr());
}

void ClientImpl::ClearReconnectInfo() { GetMatchingService().DisableSessionReconnect(); }

// The server went: in standby the client waits for the network change and
// the state it entered stays; otherwise the session ends with the text.
ClientState ClientImpl::OnServerGone() {
    if (IsStandby()) {
        EnterNetworkChange();
        return mState;
    }
    SetFailureText(String("Multiplayer/ServerDisconnected"));
    return ClientState::kDisconnected;
}

void ClientImpl::EnterNetworkChange() {
    if (!mDriver || mState == ClientState::kNetworkChange) return;
    SendKind(CMSG_LEAVE, kLeaveSendFlags);
    SetState(ClientState::kNetworkChange);
}

bool ClientImpl::ReadLevel(BitReader& in, LevelStartInfo& info) {
    info.Serialize(in);
    return !in.HasFailed();
}

void ClientImpl::HandleControlMessage(const uint8* data, uint32 size) {
    BitReader in;
    in.SetSource(data, size);
    uint32 kind = 0;
    if (!ReadKind(in, kind)) return;
    // After CMSG_LEVEL_LOADED the server's level state comes in the level
    // change's form; it is the join's tail, not a change of level.
    if (kind == SMSG_LEVEL_STATE && mState == ClientState::kAwaitingFence && mLevelStateAwaited) {
        LevelStateRecord record;
        record.Serialize(in);
        if (in.HasFailed()) return;
        ApplyLevelState(record);
        return;
    }
    const ClientState before = mState;
    const ClientTransition transition = GetClientTransition(before, kind);
    // The reaction's own next state (kReturned); none keeps the state.
    std::optional<ClientState> returned;

    switch (transition.mReaction) {
        case ClientReaction::kIgnore:
            break;
        case ClientReaction::kClearStandby:
            mCurrentLevel.flags[2] = false;
            break;
        case ClientReaction::kAnswerChallenge: {
            uint16 challenge = 0;
            in.SerializeUInt16(challenge);
            if (in.HasFailed()) return;
            const String& version = gClientMPClientVersion.Get();
            BitWriter out;
            WriteKindUInt16Text64(out, CMSG_CHALLENGE_REPLY, challenge, version.IsEmpty() ? GetBuildText() : version);
            Send(out, kControlSendFlags);
            if (mDriver) mDriver->SetConnectionTimeout(mServerConnection, kChallengeTimeout);
            break;
        }
        case ClientReaction::kJoinRejected: {
            uint32 reason = 0;
            String text;
            SerializeReason(in, reason);
            SerializeText64(in, text);
            if (in.HasFailed()) return;
            const JoinRejectText reject = GetJoinRejectText(reason, text);
            SetFailureText(reject.mKey, reject.mBuildLabel);
            ClearReconnectInfo();
            break;
        }
        case ClientReaction::kStoreConnectionIndex: {
            uint32 id = 0;
            in.SerializeUInt32(id);
            if (in.HasFailed()) return;
            mPlayerId = int32(id);
            gLogSys.Print(kLogInfo, "Client: accepted as player %d", int(mPlayerId));
            break;
        }
        case ClientReaction::kDisconnected:
        case ClientReaction::kDisconnectedThenGone: {
            uint32 reason = 0;
            SerializeReason(in, reason);
            if (in.HasFailed()) return;
            ClearReconnectInfo();
            if (transition.mReaction == ClientReaction::kDisconnectedThenGone) returned = OnServerGone();
            break;
        }
        case ClientReaction::kOpenLevel: {
            LevelStartInfo info;
            if (!ReadLevel(in, info)) return;
            OpenLevel(info);
            break;
        }
        case ClientReaction::kServerGone:
            returned = OnServerGone();
            break;
        case ClientReaction::kApplyLevelInfo: {
            LevelStartInfo info;
            if (!ReadLevel(in, info)) return;
            ApplyLevelInfo(info);
            break;
        }
        case ClientReaction::kLeaveThenGone:
            if (mDriver) SendKind(CMSG_LEAVE, kLeaveSendFlags);
            returned = OnServerGone();
            break;
        case ClientReaction::kReachedFence:
            returned = OnReachedReplicationFence();
            break;
        case ClientReaction::kApplyLevelChange: {
            LevelChangeSnapshot snapshot;
            snapshot.Serialize(in);
            if (in.HasFailed()) return;
            ApplyLevelChange(snapshot);
            break;
        }
        case ClientReaction::kKicked: {
            uint32 reason = 0;
            SerializeReason(in, reason);
            if (in.HasFailed()) return;
            if (IsStandby()) {
                EnterNetworkChange();
                returned = mState;
                break;
            }
            SetFailureText(String("Multiplayer/YouHaveBeenKicked"));
            ClearReconnectInfo();
            returned = ClientState::kDisconnected;
            break;
        }
        case ClientReaction::kApplyGameRules: {
            GameRulesChange change;
            change.Serialize(in);
            if (in.HasFailed()) return;
            gLogSys.Print(kLogInfo, "Client: the server's game rules are now %s",
                          change.text.IsEmpty() ? "none" : change.text.CStr());
            PreloadLevel(change);
            break;
        }
        case ClientReaction::kShowText: {
            int32 messageKind = 0;
            EnumValue names(&messageKind, 4, kTextMessageKindNames);
            in.SerializeEnum(names);
            PlainLocalizedMessage text;
            text.Serialize(in);
            if (in.HasFailed() || messageKind < MT_STATUS || messageKind > MT_CHAT) return;
            AddMessage(TranslateKey(text.mKey), messageKind);
            break;
        }
        case ClientReaction::kKeepShutdownText: {
            String text;
            in.SerializeString(text);
            if (in.HasFailed()) return;
            // The text is an address to reconnect to only when it reads as one.
            NetAddress address;
            mShutdownText = !text.IsEmpty() && address.Parse(text.CStr(), NetAddressLookup::kNoNameLookup) ? text : String();
            break;
        }
        case ClientReaction::kClearShutdownText:
            mShutdownText = String();
            break;
    }

    switch (transition.mNext) {
        case ClientNext::kStay:
            return;
        case ClientNext::kReturned:
            if (returned && *returned != mState) SetState(*returned);
            return;
        case ClientNext::kTo:
            // A reaction that chose a state itself (opening a level from
            // StateAccepted, a level that opens in place of level info)
            // keeps it.
            if (mState == before) SetState(transition.mState);
            return;
    }
}
