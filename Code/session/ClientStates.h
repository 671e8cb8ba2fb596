#pragma once
// The client's connection states as plain, testable rules: the state
// names and menu texts, how each state answers each control message kind,
// the time-outs, the failure text of a refused join, the loading progress
// shown to the player and the on-screen message list. The Client session
// object drives its connection through these.
//
// A normal session runs StateContact -> StateChallenge -> StateAccepted ->
// StateLoading -> StateAwaitingFence -> (StateFinishingLoad ->)
// StateConnected; every ending passes StateDisconnecting (with a net driver)
// and ends in StateDisconnected; a server shutdown, or a lost server while
// in standby, goes to StateNetworkChange.
#include <vector>

#include "Base/String.h"
#include "Base/Types.h"
#include "session/ControlMessages.h"

enum class ClientState : uint8 {
    kDisconnected,
    kDisconnecting,
    kContact,
    kChallenge,
    kLoading,
    kAwaitingFence,
    kFinishingLoad,
    kConnected,
    kAccepted,
    kNetworkChange,
};
constexpr uint32 kClientStateCount = 10;

// Control message kinds: the server's table (session/ControlMessages.h).
using ControlMessageKind = NetMessageKind;
constexpr uint32 kControlMessageKindCount = 32;

// "StateConnected", ...
const char* GetClientStateName(ClientState state);
// The menu text key: "Menu/Connected", ...
const char* GetClientStateTextKey(ClientState state);

// What a state does with a control message.
enum class ClientReaction : uint8 {
    kIgnore,                // nothing; the state stays
    kClearStandby,          // the standby flag is cleared
    kAnswerChallenge,       // read the challenge, send the reply, 4 s driver time-out
    kJoinRejected,          // error text from JoinRejectText; reconnect info cleared
    kStoreConnectionIndex,  // keep the player connection index
    kDisconnected,          // read the reason; reconnect info cleared
    kOpenLevel,             // open the level the message names
    kServerGone,            // OnServerGone decides (network change in standby)
    kApplyLevelInfo,        // apply without loading; send CMSG_LEVEL_LOADED
    kLeaveThenGone,         // send CMSG_LEAVE when there is a driver; then gone
    kDisconnectedThenGone,  // read the reason, reconnect info cleared, then gone
    kReachedFence,          // finish loading; the state it returns follows
    kApplyLevelChange,      // apply the level-change snapshot
    kKicked,                // "Multiplayer/YouHaveBeenKicked", or a network change in standby
    kApplyGameRules,        // apply the game rules
    kShowText,              // translate and add an on-screen message
    kKeepShutdownText,      // keep the text as the address to reconnect to
    kClearShutdownText,     // empty the shutdown text
};

// Where a reaction leads.
enum class ClientNext : uint8 {
    kStay,      // the state stays
    kTo,        // the state in ClientTransition::mState
    kReturned,  // what the reaction's own step returns (gone, fence, kicked)
};

struct ClientTransition {
    ClientReaction mReaction = ClientReaction::kIgnore;
    ClientNext mNext = ClientNext::kStay;
    ClientState mState = ClientState::kDisconnected;
};

// The reaction of state to a message of kind (any value; unknown kinds and
// kinds a state does not list are ignored).
ClientTransition GetClientTransition(ClientState state, uint32 kind);

// Time-outs armed on entering a state (0: none).
struct ClientTimeouts {
    float mInitialConnect = 30.0f;    // ("Net", "InitialConnectTimeout")
    float mDisconnect = 2.0f;         // the disconnect time-out of this ending
    bool mStrippedInstallation = false;
};
float GetClientStateTimeout(ClientState state, const ClientTimeouts& timeouts);
// The disconnect time-out a Disconnect sets: flag bit 1 skips the wait.
float GetDisconnectTimeout(int32 flags, float setting);

// The failure text of a refused join: the localisation key, and for
// reason 0 the server's build text as the "mBuildLabel" argument.
struct JoinRejectText {
    String mKey;
    String mBuildLabel;
};
JoinRejectText GetJoinRejectText(uint32 reason, const String& text);

// The loading progress shown while a level loads (0 to 1).
struct ClientProgressInput {
    bool mHasLoading = false;      // a loading resource is held
    float mLoadFraction = 0;       // its load fraction
    bool mWorldLoading = false;    // the world's context is loading
    float mWorldFraction = 0;      // the world's load fraction
    bool mUploadsBusy = false;     // the graphics upload state is 1
    float mPrevious = 0;           // last frame's value
};
float GetClientProgress(ClientState state, const ClientProgressInput& input);

// Heartbeats go out in every state from StateAccepted on, so a long load
// does not let the connection time out.
bool ClientSendsHeartbeat(ClientState state);
constexpr float kClientHeartbeatSeconds = 3.0f;

// Script-visible questions about the state.
bool IsClientConnecting(ClientState state);

// The on-screen messages: each lives 3 seconds of running game time.
using ClientMessageKind = TextMessageKind;
struct ClientMessage {
    String mText;
    int32 mKind = MT_STATUS;
    float mTimeLeft = 3.0f;
};
class ClientMessageList {
public:
    void Add(const String& text, int32 kind);
    // Ages the messages when the game runs and drops the expired ones;
    // remembers whether an important (MT_TCR) one is left.
    void Update(float dt, bool gameRuns);
    uint32 Count() const { return uint32(mMessages.size()); }
    // An empty message for an index outside the list.
    ClientMessage Get(uint32 index) const;
    bool HasImportant() const { return mImportant; }

private:
    std::vector<ClientMessage> mMessages;
    bool mImportant = false;
};
// Where message i (0: the newest) is drawn, as a fraction of the screen.
float GetClientMessageY(uint32 newestIndex, float lineSpacing, float fontScale);
