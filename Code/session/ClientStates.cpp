#include "session/ClientStates.h"

namespace {

struct StateText {
    const char* name;
    const char* key;
};

const StateText kStates[kClientStateCount] = {
    {"StateDisconnected", "Menu/Disconnected"}, {"StateDisconnecting", "Menu/Disconnecting"},
    {"StateContact", "Menu/Contact"},           {"StateChallenge", "Menu/Challenge"},
    {"StateLoading", "Menu/Loading"},           {"StateAwaitingFence", "Menu/Loading"},
    {"StateFinishingLoad", "Menu/Loading"},     {"StateConnected", "Menu/Connected"},
    {"StateAccepted", "Menu/Accepted"},         {"StateNetworkChange", "Menu/NetworkChange"},
};

ClientTransition Stay(ClientReaction reaction) { return {reaction, ClientNext::kStay, ClientState::kDisconnected}; }
ClientTransition To(ClientReaction reaction, ClientState state) { return {reaction, ClientNext::kTo, state}; }
ClientTransition Returned(ClientReaction reaction) {
    return {reaction, ClientNext::kReturned, ClientState::kDisconnected};
}

}  // namespace

const char* GetClientStateName(ClientState state) {
    const uint32 i = uint32(state);
    return i < kClientStateCount ? kStates[i].name : "";
}

const char* GetClientStateTextKey(ClientState state) {
    const uint32 i = uint32(state);
    return i < kClientStateCount ? kStates[i].key : "";
}

ClientTransition GetClientTransition(ClientState state, uint32 kind) {
    using R = ClientReaction;
    using S = ClientState;
    switch (state) {
        case S::kDisconnected:
            break;
        case S::kDisconnecting:
            if (kind == SMSG_OPEN_LEVEL) return Stay(R::kClearStandby);
            if (kind == SMSG_LEAVE) return To(R::kIgnore, S::kDisconnected);
            break;
        case S::kContact:
            if (kind == SMSG_CHALLENGE) return To(R::kAnswerChallenge, S::kChallenge);
            if (kind == SMSG_JOIN_REJECTED) return To(R::kJoinRejected, S::kDisconnected);
            if (kind == SMSG_JOIN_ACCEPTED) return To(R::kStoreConnectionIndex, S::kAccepted);
            break;
        case S::kChallenge:
            if (kind == SMSG_DISCONNECT) return To(R::kDisconnected, S::kDisconnected);
            if (kind == SMSG_JOIN_ACCEPTED) return To(R::kStoreConnectionIndex, S::kAccepted);
            if (kind == SMSG_OPEN_LEVEL) return To(R::kOpenLevel, S::kLoading);
            if (kind == SMSG_JOIN_REJECTED) return To(R::kJoinRejected, S::kDisconnected);
            break;
        case S::kAccepted:
            if (kind == SMSG_LEAVE) return Returned(R::kServerGone);
            // Opening may choose another state itself; otherwise loading.
            if (kind == SMSG_OPEN_LEVEL) return To(R::kOpenLevel, S::kLoading);
            if (kind == SMSG_LEVEL_INFO) return To(R::kApplyLevelInfo, S::kAwaitingFence);
            break;
        case S::kLoading:
            if (kind == SMSG_LEAVE) return Returned(R::kServerGone);
            if (kind == SMSG_OPEN_LEVEL) return To(R::kOpenLevel, S::kLoading);
            if (kind == SMSG_LEVEL_CHANGE) return Returned(R::kLeaveThenGone);
            break;
        case S::kAwaitingFence:
            if (kind == SMSG_DISCONNECT) return Returned(R::kDisconnectedThenGone);
            if (kind == SMSG_OPEN_LEVEL) return To(R::kOpenLevel, S::kLoading);
            if (kind == SMSG_FENCE) return Returned(R::kReachedFence);
            if (kind == SMSG_LEVEL_CHANGE) return To(R::kApplyLevelChange, S::kConnected);
            if (kind == SMSG_LEAVE) return Returned(R::kServerGone);
            break;
        case S::kFinishingLoad:
            if (kind == SMSG_LEAVE) return Returned(R::kServerGone);
            if (kind == SMSG_OPEN_LEVEL) return To(R::kOpenLevel, S::kLoading);
            if (kind == SMSG_LEVEL_CHANGE) return Stay(R::kApplyLevelChange);
            break;
        case S::kConnected:
            if (kind == SMSG_DISCONNECT) return Returned(R::kKicked);
            if (kind == SMSG_OPEN_LEVEL) return To(R::kOpenLevel, S::kLoading);
            if (kind == SMSG_SET_GAME_RULES) return Stay(R::kApplyGameRules);
            if (kind == SMSG_LEVEL_CHANGE) return Stay(R::kApplyLevelChange);
            if (kind == SMSG_TEXT_MESSAGE) return Stay(R::kShowText);
            if (kind == SMSG_LEAVE) return Returned(R::kServerGone);
            if (kind == SMSG_SHUTDOWN) return To(R::kKeepShutdownText, S::kNetworkChange);
            break;
        case S::kNetworkChange:
            if (kind == SMSG_LEAVE) return Stay(R::kClearShutdownText);
            break;
    }
    return Stay(R::kIgnore);
}

float GetClientStateTimeout(ClientState state, const ClientTimeouts& timeouts) {
    switch (state) {
        case ClientState::kContact: return timeouts.mInitialConnect;
        case ClientState::kAwaitingFence: return timeouts.mStrippedInstallation ? timeouts.mInitialConnect : 0.0f;
        case ClientState::kDisconnecting: return timeouts.mDisconnect;
        default: return 0.0f;
    }
}

float GetDisconnectTimeout(int32 flags, float setting) { return (flags & 2) ? 1e-6f : setting; }

JoinRejectText GetJoinRejectText(uint32 reason, const String& text) {
    JoinRejectText out;
    switch (reason) {
        case 0:
            out.mKey = "Multiplayer/MismatchedVersionFailure";
            out.mBuildLabel = text;
            break;
        case 2: out.mKey = "Multiplayer/ServerFull"; break;
        case 3: out.mKey = text.IsEmpty() ? String("Multiplayer/ServerUnavailable") : text; break;
        case 4: out.mKey = "Multiplayer/YouHaveBeenKicked"; break;
        default: out.mKey = "Multiplayer/ProtocolFailure"; break;
    }
    return out;
}

float GetClientProgress(ClientState state, const ClientProgressInput& in) {
    const float loading = in.mHasLoading ? in.mLoadFraction : 0.0f;
    switch (state) {
        case ClientState::kLoading: return loading * 0.6f;
        case ClientState::kAwaitingFence: return in.mWorldLoading ? 0.6f + 0.2f * in.mWorldFraction : in.mPrevious;
        case ClientState::kFinishingLoad: return in.mUploadsBusy ? 0.8f : 1.0f;
        default: return loading;
    }
}

bool ClientSendsHeartbeat(ClientState state) {
    switch (state) {
        case ClientState::kAccepted:
        case ClientState::kLoading:
        case ClientState::kAwaitingFence:
        case ClientState::kFinishingLoad:
        case ClientState::kConnected: return true;
        default: return false;
    }
}

bool IsClientConnecting(ClientState state) {
    return state != ClientState::kDisconnected && state != ClientState::kConnected;
}

void ClientMessageList::Add(const String& text, int32 kind) { mMessages.push_back({text, kind, 3.0f}); }

void ClientMessageList::Update(float dt, bool gameRuns) {
    mImportant = false;
    std::vector<ClientMessage> kept;
    for (ClientMessage& message : mMessages) {
        if (gameRuns) message.mTimeLeft -= dt;
        if (message.mTimeLeft <= 0.0f) continue;
        if (message.mKind == MT_TCR) mImportant = true;
        kept.push_back(message);
    }
    mMessages.swap(kept);
}

ClientMessage ClientMessageList::Get(uint32 index) const {
    return index < mMessages.size() ? mMessages[index] : ClientMessage{String(), MT_STATUS, 0.0f};
}

float GetClientMessageY(uint32 newestIndex, float lineSpacing, float fontScale) {
    return 0.9f - lineSpacing * (fontScale * float(newestIndex));
}
