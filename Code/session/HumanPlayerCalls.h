#pragma once
// The argument records of the human player's 32 remote calls and the way
// they travel. Each record reads and writes itself through one routine
// (Transfer), the same for both directions: vectors as three floats, object
// references as replicated references of a declared class (a reference to
// an object of another class reads back null), enumerations in the fewest
// bits of their value count (a value outside the list fails the stream),
// arrays with a 16-bit count that must fit in the bits left.
//
// Only SendMotionState travels as a delta: its fields carry change trackers
// and only the changed ones are sent.
#include <tuple>

#include "Base/Array.h"
#include "Base/Math/Vector.h"
#include "Base/SmartPtr.h"
#include "game/GameActions.h"
#include "input/ForceFeedbackEvent.h"
#include "input/InputEvent.h"
#include "net/BitStream.h"
#include "types/ChangeTracker.h"

class ObjectType;
class HumanPlayer;

// The value lists of the enumerations the calls carry.
enum LedgeAction : int32 { LA_NONE, LA_JUMP_UP, LA_MANTLE, LA_ATTACH_MIDAIR, LA_DROP_TO_LEDGE };
enum WallSlideTransition : int32 {
    TRANSITION_STRAIGHT,
    TRANSITION_FROMLEFT,
    TRANSITION_FROMRIGHT,
    TRANSITION_BEND,
    TRANSITION_NONE,
};
enum JumpKind : int32 { JUMP_BUNNY_HOP, JUMP_FORWARD };
enum RootAction : int32 {
    RA_NONE,
    RA_DROP_TO_LEDGE,
    RA_DROP_TO_LEDGE_END,
    RA_MANTLE_UP,
    RA_VAULT_OVER,
    RA_VAULT_UP,
    RA_STEP_UP,
    RA_DODGE_ROLL,
    RA_COVER_SLIP_OUT,
    RA_JUMP_INTERRUPT,
};
enum InventorySlot : int32 { SLOT_1, SLOT_2, SLOT_3, SLOT_4, SLOT_5, SLOT_6, SLOT_7, SLOT_8, SLOT_INVALID };
constexpr uint32 kContextActionTypeCount = 48;
constexpr uint32 kDamageTypeCount = 24;
constexpr uint32 kAnimationActionCount = 97;
constexpr uint32 kMovementModeCount = 32;

// ---- field helpers (one routine for both directions) ----
namespace CallFields {
void Vec3(BitStream& s, Vector& v);
void Ref(BitStream& s, WeakPtr<Object>& handle, const ObjectType* required);
void TypeRef(BitStream& s, ObjectType*& type, const ObjectType* required);
void Enum(BitStream& s, int32& value, uint32 count);
template <class E>
void Enum(BitStream& s, E& value, uint32 count) {
    int32 raw = int32(value);
    Enum(s, raw, count);
    value = E(raw);
}
}  // namespace CallFields

// ---- records, in the order of the calls that carry them ----

struct NoArgs {
    void Transfer(BitStream&) {}
};
struct BoolArgs {
    bool mValue = false;
    void Transfer(BitStream& s) { s.SerializeBool(mValue); }
};

// 1: the motion controller's state; sent as a delta.
struct MotionStateArgs {
    Vector mPosition{0, 0, 0, 0};
    Vector mVelocity{0, 0, 0, 0};
    float mHeading = 0;
    float mPitch = 0;
    WeakPtr<Object> mGround;  // a BaseEntity
    int32 mMovementMode = 0;
    uint32 mWord = 0;
    ChangeTracker mTrackers[7];
    void Transfer(BitStream& s);
};
// 2: three tracked angles.
struct MotionAnglesArgs {
    float mAngles[3] = {0, 0, 0};
    void Transfer(BitStream& s);
};
// 3, 4: an input event in its compact form, an avatar and a flag.
struct PlayerInputArgs {
    InputEvent mEvent;
    WeakPtr<Object> mAvatar;
    bool mFlag = false;
    void Transfer(BitStream& s);
};
// 5.
struct ForceFeedbackArgs {
    ForceFeedbackEvent mEvent;
    void Transfer(BitStream& s) { mEvent.SerializeBits(s); }
};
// 6.
struct ScreenEffectArgs {
    ObjectType* mTexture = nullptr;
    Vector mPosition{0, 0, 0, 0};
    float mRadius = 0.1f;
    float mValues[3] = {1.0f, -1.0f, -1.0f};
    void Transfer(BitStream& s);
};
// 7.
struct PlaySoundArgs {
    ObjectType* mSound = nullptr;
    WeakPtr<Object> mEntity;
    Vector mPosition{0, 0, 0, 0};
    float mVolume = 0;
    float mPitch = 0;
    int32 mFlags = 0;
    void Transfer(BitStream& s);
};
// 8.
struct DebugDamageArgs {
    WeakPtr<Object> mEntity;
    bool mStun = false;
    void Transfer(BitStream& s);
};
// 10, 11, 12: a game-action binding as it travels.
struct GameActionBindingArgs : GameActionBinding {
    GameActionBindingArgs() = default;
    explicit GameActionBindingArgs(const GameActionBinding& binding) : GameActionBinding(binding) {}
    void Transfer(BitStream& s);
};
// 13.
struct WallSlideLedgeArgs {
    WeakPtr<Object> mAvatar;
    Vector mPosition{0, 0, 0, 0};
    bool mFlag = false;
    LedgeAction mLedgeAction = LA_NONE;
    WeakPtr<Object> mPoint;
    WallSlideTransition mTransition = TRANSITION_STRAIGHT;
    void Transfer(BitStream& s);
};
// 15: a wall-slide state.
struct WallSlideAttachArgs {
    Vector mPosition{0, 0, 0, 0};
    Vector mNormal{0, 0, 0, 0};
    float mDistance = 0;
    bool mFlag = false;
    WeakPtr<Object> mPoint;
    void Transfer(BitStream& s);
};
// 14: a wall-slide state with a transition.
struct WallSlideTransitionArgs : WallSlideAttachArgs {
    bool mSecondFlag = false;
    WallSlideTransition mTransition = TRANSITION_STRAIGHT;
    void Transfer(BitStream& s);
};
// 16.
struct WallSlideFlagsArgs {
    Vector mPosition{0, 0, 0, 0};
    bool mFlags[3] = {false, false, false};
    void Transfer(BitStream& s);
};
// 17.
struct ResetOwnerMotionArgs {
    int32 mKind = 0;
    void Transfer(BitStream& s) { CallFields::Enum(s, mKind, kContextActionTypeCount); }
};
// 18.
struct FinisherStateArgs {
    WeakPtr<Object> mFirst;
    WeakPtr<Object> mSecond;
    bool mLocked = false;
    void Transfer(BitStream& s);
};
// 19.
struct UnitVectorArgs {
    Vector mDirection{0, 0, 1, 0};
    void Transfer(BitStream& s) { CallFields::Vec3(s, mDirection); }
};
// 20: the damage record as a DamageData carries it.
struct DamageReportArgs {
    int32 mType = 0;
    Vector mPosition{0, 0, 0, 0};
    Vector mDirection{0, 0, 0, 0};
    Vector mNormal{0, 0, 0, 0};
    float mAmount = 0;
    float mImpulse = 0;
    WeakPtr<Object> mSource;
    WeakPtr<Object> mVictim;
    int32 mKind = 0;
    void Transfer(BitStream& s);
};
// 21.
struct DealDamageArgs {
    WeakPtr<Object> mVictim;
    WeakPtr<Object> mPart;
    Vector mPosition{0, 0, 0, 0};
    Vector mDirection{0, 0, 0, 0};
    uint16 mAmount = 0;
    int32 mType = 0;
    void Transfer(BitStream& s);
};
// 23.
struct ApplyForceArgs {
    WeakPtr<Object> mEntity;
    Vector mForce{0, 0, 0, 0};
    ForceType mMode = FT_FORCE;
    bool mAtPoint = false;
    void Transfer(BitStream& s);
};
// 24.
struct JumpArgs {
    JumpKind mKind = JUMP_BUNNY_HOP;
    void Transfer(BitStream& s) { CallFields::Enum(s, mKind, 2); }
};
// 25.
struct RootActionArgs {
    RootAction mAction = RA_NONE;
    Vector mPosition{0, 0, 0, 0};
    float mHeading = 0;
    void Transfer(BitStream& s);
};
// 26.
struct HitRequestArgs {
    ObjectType* mProjectile = nullptr;
    WeakPtr<Object> mTarget;
    Vector mPosition{0, 0, 0, 0};
    void Transfer(BitStream& s);
};
// 27.
struct SyncAmmoArgs {
    InventorySlot mSlot = SLOT_1;
    uint32 mValue = 0;
    void Transfer(BitStream& s);
};
// 28.
struct WeaponActionArgs {
    InventorySlot mSlot = SLOT_1;
    uint32 mValue = 0;
    int32 mAction = 0;
    void Transfer(BitStream& s);
};
// 29.
struct KnockbackArgs {
    Vector mPosition{0, 0, 0, 0};
    float mValues[4] = {0, 0, 0, 0};
    ObjectType* mScene = nullptr;
    void Transfer(BitStream& s);
};
// 31.
struct PotentialActionsArgs {
    Array<WeakPtr<Object>> mActions;
    void Transfer(BitStream& s);
};

// Records travel as one remote-call argument each.
template <class R, class = decltype(&R::Transfer)>
void TransferRpcArgument(BitStream& s, R& record) {
    record.Transfer(s);
}

// The record of each call, by call number - 1.
using HumanPlayerCallRecords =
    std::tuple<MotionStateArgs, MotionAnglesArgs, PlayerInputArgs, PlayerInputArgs, ForceFeedbackArgs,
               ScreenEffectArgs, PlaySoundArgs, DebugDamageArgs, BoolArgs, GameActionBindingArgs,
               GameActionBindingArgs, GameActionBindingArgs, WallSlideLedgeArgs, WallSlideTransitionArgs,
               WallSlideAttachArgs, WallSlideFlagsArgs, ResetOwnerMotionArgs, FinisherStateArgs, UnitVectorArgs,
               DamageReportArgs, DealDamageArgs, BoolArgs, ApplyForceArgs, JumpArgs, RootActionArgs,
               HitRequestArgs, SyncAmmoArgs, WeaponActionArgs, KnockbackArgs, NoArgs, PotentialActionsArgs,
               BoolArgs>;
constexpr int32 kHumanPlayerCallCount = 32;

// Which side sends a call.
enum class CallSender : uint8 {
    kUp,          // the player's own client to the server
    kDown,        // the server to the player's client
    kRelayed,     // up, then passed on by the server to every other client
    kEitherWay,   // both ways, under the same sender checks
    kNone,        // registered only; never runs
};
struct HumanPlayerCallInfo {
    const char* name;
    CallSender sender;
};
// The 32 calls in registration order.
extern const HumanPlayerCallInfo kHumanPlayerCalls[kHumanPlayerCallCount];

// Gives a shake to every player of the world: in a server world to each
// player with a client connection, through SendForceFeedback; in any other
// world straight to the camera controller of each player with an avatar.
class Context;
void BroadcastForceFeedback(Context& world, const ForceFeedbackEvent& event);

// The server's sender check for remote calls: a call to a human player is
// taken only from that player's own client connection. Other targets are
// refused. Install it with ReplicationMgr::SetOwnerFilter.
bool AcceptsRemoteCallFrom(const Object& target, int32 connection);

// ---------------------------------------------------------------------------

#include "net/ReplicationMgr.h"
#include "session/HumanPlayer.h"

template <auto Method, class Record>
bool HumanPlayer::SendCall(const Record& args, bool delta) {
    ReplicationMgr* replication = GetReplicationMgr();
    if (!replication) return false;
    return replication->template SendRemoteCall<Method>(GetSelf().Lock(), GetConnection(), 3, delta, args);
}
