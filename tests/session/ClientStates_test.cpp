#include <gtest/gtest.h>

#include <map>
#include <string>

#include "session/ClientStates.h"

namespace {

using R = ClientReaction;
using N = ClientNext;
using S = ClientState;

struct Expected {
    R reaction;
    N next;
    S state;
};

// Every state's listed reactions; every other kind is ignored and the
// state stays.
const std::map<S, std::map<uint32, Expected>> kTable = {
    {S::kDisconnected, {}},
    {S::kDisconnecting,
     {{SMSG_OPEN_LEVEL, {R::kClearStandby, N::kStay, S::kDisconnected}},
      {SMSG_LEAVE, {R::kIgnore, N::kTo, S::kDisconnected}}}},
    {S::kContact,
     {{SMSG_CHALLENGE, {R::kAnswerChallenge, N::kTo, S::kChallenge}},
      {SMSG_JOIN_REJECTED, {R::kJoinRejected, N::kTo, S::kDisconnected}},
      {SMSG_JOIN_ACCEPTED, {R::kStoreConnectionIndex, N::kTo, S::kAccepted}}}},
    {S::kChallenge,
     {{SMSG_DISCONNECT, {R::kDisconnected, N::kTo, S::kDisconnected}},
      {SMSG_JOIN_ACCEPTED, {R::kStoreConnectionIndex, N::kTo, S::kAccepted}},
      {SMSG_OPEN_LEVEL, {R::kOpenLevel, N::kTo, S::kLoading}},
      {SMSG_JOIN_REJECTED, {R::kJoinRejected, N::kTo, S::kDisconnected}}}},
    {S::kAccepted,
     {{SMSG_LEAVE, {R::kServerGone, N::kReturned, S::kDisconnected}},
      {SMSG_OPEN_LEVEL, {R::kOpenLevel, N::kTo, S::kLoading}},
      {SMSG_LEVEL_INFO, {R::kApplyLevelInfo, N::kTo, S::kAwaitingFence}}}},
    {S::kLoading,
     {{SMSG_LEAVE, {R::kServerGone, N::kReturned, S::kDisconnected}},
      {SMSG_OPEN_LEVEL, {R::kOpenLevel, N::kTo, S::kLoading}},
      {SMSG_LEVEL_CHANGE, {R::kLeaveThenGone, N::kReturned, S::kDisconnected}}}},
    {S::kAwaitingFence,
     {{SMSG_DISCONNECT, {R::kDisconnectedThenGone, N::kReturned, S::kDisconnected}},
      {SMSG_OPEN_LEVEL, {R::kOpenLevel, N::kTo, S::kLoading}},
      {SMSG_FENCE, {R::kReachedFence, N::kReturned, S::kDisconnected}},
      {SMSG_LEVEL_CHANGE, {R::kApplyLevelChange, N::kTo, S::kConnected}},
      {SMSG_LEAVE, {R::kServerGone, N::kReturned, S::kDisconnected}}}},
    {S::kFinishingLoad,
     {{SMSG_LEAVE, {R::kServerGone, N::kReturned, S::kDisconnected}},
      {SMSG_OPEN_LEVEL, {R::kOpenLevel, N::kTo, S::kLoading}},
      {SMSG_LEVEL_CHANGE, {R::kApplyLevelChange, N::kStay, S::kDisconnected}}}},
    {S::kConnected,
     {{SMSG_DISCONNECT, {R::kKicked, N::kReturned, S::kDisconnected}},
      {SMSG_OPEN_LEVEL, {R::kOpenLevel, N::kTo, S::kLoading}},
      {SMSG_SET_GAME_RULES, {R::kApplyGameRules, N::kStay, S::kDisconnected}},
      {SMSG_LEVEL_CHANGE, {R::kApplyLevelChange, N::kStay, S::kDisconnected}},
      {SMSG_TEXT_MESSAGE, {R::kShowText, N::kStay, S::kDisconnected}},
      {SMSG_LEAVE, {R::kServerGone, N::kReturned, S::kDisconnected}},
      {SMSG_SHUTDOWN, {R::kKeepShutdownText, N::kTo, S::kNetworkChange}}}},
    {S::kNetworkChange, {{SMSG_LEAVE, {R::kClearShutdownText, N::kStay, S::kDisconnected}}}},
};

TEST(ClientStates, EveryStateAnswersEveryMessageKind) {
    ASSERT_EQ(kTable.size(), kClientStateCount);
    for (const auto& [state, listed] : kTable) {
        for (uint32 kind = 0; kind < 256; ++kind) {
            SCOPED_TRACE(std::string(GetClientStateName(state)) + " kind " + std::to_string(kind));
            const ClientTransition got = GetClientTransition(state, kind);
            auto it = listed.find(kind);
            const Expected want = it != listed.end() ? it->second : Expected{R::kIgnore, N::kStay, S::kDisconnected};
            EXPECT_EQ(got.mReaction, want.reaction);
            EXPECT_EQ(got.mNext, want.next);
            if (want.next == N::kTo) {
                EXPECT_EQ(got.mState, want.state);
            }
        }
    }
}

TEST(ClientStates, NamesAndMenuTexts) {
    EXPECT_STREQ(GetClientStateName(S::kConnected), "StateConnected");
    EXPECT_STREQ(GetClientStateName(S::kAwaitingFence), "StateAwaitingFence");
    EXPECT_STREQ(GetClientStateTextKey(S::kFinishingLoad), "Menu/Loading");
    EXPECT_STREQ(GetClientStateTextKey(S::kNetworkChange), "Menu/NetworkChange");
}

TEST(ClientStates, JoinRejectTexts) {
    struct Case {
        uint32 reason;
        const char* text;
        const char* key;
        const char* label;
    };
    const Case cases[] = {
        {0, "Build 41", "Multiplayer/MismatchedVersionFailure", "Build 41"},
        {1, "", "Multiplayer/ProtocolFailure", ""},
        {2, "Build 41", "Multiplayer/ServerFull", ""},
        {3, "", "Multiplayer/ServerUnavailable", ""},
        {3, "Lobby/Closed", "Lobby/Closed", ""},
        {4, "", "Multiplayer/YouHaveBeenKicked", ""},
        {5, "", "Multiplayer/ProtocolFailure", ""},
        {7, "", "Multiplayer/ProtocolFailure", ""},
    };
    for (const Case& c : cases) {
        const JoinRejectText got = GetJoinRejectText(c.reason, String(c.text));
        EXPECT_STREQ(got.mKey.CStr(), c.key) << c.reason;
        EXPECT_STREQ(got.mBuildLabel.CStr(), c.label) << c.reason;
    }
}

TEST(ClientStates, LoadingProgress) {
    ClientProgressInput in;
    in.mHasLoading = true;
    in.mLoadFraction = 0.5f;
    in.mWorldFraction = 0.5f;
    in.mPrevious = 0.65f;
    EXPECT_FLOAT_EQ(GetClientProgress(S::kLoading, in), 0.3f);
    EXPECT_FLOAT_EQ(GetClientProgress(S::kAwaitingFence, in), 0.65f) << "keeps the last value while the world waits";
    in.mWorldLoading = true;
    EXPECT_FLOAT_EQ(GetClientProgress(S::kAwaitingFence, in), 0.7f);
    in.mUploadsBusy = true;
    EXPECT_FLOAT_EQ(GetClientProgress(S::kFinishingLoad, in), 0.8f);
    in.mUploadsBusy = false;
    EXPECT_FLOAT_EQ(GetClientProgress(S::kFinishingLoad, in), 1.0f);
    EXPECT_FLOAT_EQ(GetClientProgress(S::kConnected, in), 0.5f);
    in.mHasLoading = false;
    EXPECT_FLOAT_EQ(GetClientProgress(S::kLoading, in), 0.0f);
}

TEST(ClientStates, TimeoutsAndHeartbeats) {
    ClientTimeouts t;
    EXPECT_FLOAT_EQ(GetClientStateTimeout(S::kContact, t), 30.0f);
    EXPECT_FLOAT_EQ(GetClientStateTimeout(S::kAwaitingFence, t), 0.0f) << "waits forever when not stripped";
    t.mStrippedInstallation = true;
    EXPECT_FLOAT_EQ(GetClientStateTimeout(S::kAwaitingFence, t), 30.0f);
    t.mDisconnect = GetDisconnectTimeout(2, 2.0f);
    EXPECT_LT(GetClientStateTimeout(S::kDisconnecting, t), 1.0f / 60.0f) << "flag bit 1: over by the next frame";
    EXPECT_FLOAT_EQ(GetDisconnectTimeout(1, 2.0f), 2.0f);
    EXPECT_FLOAT_EQ(GetClientStateTimeout(S::kConnected, t), 0.0f);

    for (S state : {S::kAccepted, S::kLoading, S::kAwaitingFence, S::kFinishingLoad, S::kConnected})
        EXPECT_TRUE(ClientSendsHeartbeat(state)) << GetClientStateName(state);
    for (S state : {S::kDisconnected, S::kDisconnecting, S::kContact, S::kChallenge, S::kNetworkChange})
        EXPECT_FALSE(ClientSendsHeartbeat(state)) << GetClientStateName(state);
    EXPECT_TRUE(IsClientConnecting(S::kDisconnecting));
    EXPECT_TRUE(IsClientConnecting(S::kNetworkChange));
    EXPECT_FALSE(IsClientConnecting(S::kConnected));
}

TEST(ClientStates, MessagesAgeOnlyWhileTheGameRuns) {
    ClientMessageList list;
    list.Add(String("Saved"), MT_STATUS);
    list.Add(String("Keep the disc in"), MT_TCR);
    list.Update(10.0f, false);
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_TRUE(list.HasImportant());
    list.Update(2.0f, true);
    EXPECT_EQ(list.Count(), 2u);
    list.Update(1.0f, true);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_FALSE(list.HasImportant());
    EXPECT_TRUE(list.Get(5).mText.IsEmpty()) << "outside the list: an empty message";
    EXPECT_FLOAT_EQ(GetClientMessageY(2, 0.033f, 0.5f), 0.9f - 0.033f);
}

}  // namespace
