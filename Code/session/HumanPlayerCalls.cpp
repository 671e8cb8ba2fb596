#include "session/HumanPlayerCalls.h"

#include "game/ContextAction.h"
#include "game/GameActions.h"
#include "net/RpcRegistry.h"
#include "session/CameraController.h"
#include "types/ObjectRole.h"
#include "types/Setting.h"
#include "world/BaseAvatar.h"
#include "world/Context.h"

// ("Engine", "DeveloperMode"): debug requests from the host's own client run
// (defined with the save-game manager).
extern BoolSetting gDeveloperMode;

namespace {

GameActionController* ControllerOf(const Object* avatar) {
    const BaseAvatar* owner = ObjectCast<BaseAvatar>(avatar);
    return owner ? ObjectCast<GameActionController>(owner->GetGameActionController()) : nullptr;
}

// ("Client", "AllowInputInFreeCam"): input still reaches the avatar while
// the fly camera is on.
BoolSetting gAllowInputInFreeCam("Client", "AllowInputInFreeCam", 0, false);

constexpr InputAction kShowInventory = 116;

}  // namespace

const HumanPlayerCallInfo kHumanPlayerCalls[kHumanPlayerCallCount] = {
    {"SendMotionState", CallSender::kUp},
    {"SendMotionAngles", CallSender::kNone},
    {"SendPlayerInput", CallSender::kUp},
    {"SendControllerInput", CallSender::kUp},
    {"SendForceFeedback", CallSender::kDown},
    {"ShowScreenEffect", CallSender::kDown},
    {"PlaySound", CallSender::kDown},
    {"DebugDamageAvatar", CallSender::kUp},
    {"SetReady", CallSender::kUp},
    {"UseGameAction", CallSender::kUp},
    {"ReleaseGameAction", CallSender::kUp},
    {"BeginGameAction", CallSender::kDown},
    {"WallSlideLedgeAction", CallSender::kRelayed},
    {"WallSlideTransition", CallSender::kUp},
    {"WallSlideAttach", CallSender::kRelayed},
    {"WallSlideFlags", CallSender::kRelayed},
    {"ResetOwnerMotion", CallSender::kEitherWay},
    {"SetFinisherAnimationState", CallSender::kEitherWay},
    {"SendInventoryDirection", CallSender::kNone},
    {"ReportDamage", CallSender::kDown},
    {"DealDamage", CallSender::kUp},
    {"SetVoiceMuted", CallSender::kUp},
    {"ApplyForce", CallSender::kEitherWay},
    {"PerformJump", CallSender::kRelayed},
    {"PerformRootAction", CallSender::kRelayed},
    {"ApplyHitRequest", CallSender::kUp},
    {"SyncWeaponAmmo", CallSender::kEitherWay},
    {"PlayWeaponAction", CallSender::kEitherWay},
    {"Knockback", CallSender::kEitherWay},
    {"RequestConstantActions", CallSender::kUp},
    {"AddPotentialActions", CallSender::kDown},
    {"SendInventoryRequest", CallSender::kUp},
};

bool AcceptsRemoteCallFrom(const Object& target, int32 connection) {
    const HumanPlayer* player = ObjectCast<HumanPlayer>(&target);
    return player && connection != -1 && player->GetClientConnection() == connection;
}

void BroadcastForceFeedback(Context& world, const ForceFeedbackEvent& event) {
    const RegionMgr* region = world.GetRegionMgr();
    if (!region) return;
    const bool serverWorld = IsServerSide(region);
    ForceFeedbackArgs args;
    args.mEvent = event;
    // A copy: a player's reaction may change the list.
    const Array<SmartPtr<Object>> players = region->GetHumanPlayers();
    for (const SmartPtr<Object>& handle : players) {
        HumanPlayer* player = ObjectCast<HumanPlayer>(handle.Get());
        if (!player) continue;
        if (serverWorld) {
            if (player->GetClientConnection() != -1) player->SendCall<&HumanPlayer::SendForceFeedback>(args);
        } else if (player->GetAvatar()) {
            if (CameraControllerBase* controller = player->GetCameraController()) controller->OnForceFeedback(event);
        }
    }
}

// ---- fields ----------------------------------------------------------------

void CallFields::Vec3(BitStream& s, Vector& v) {
    float x = v.x, y = v.y, z = v.z;
    s.SerializeFloat(x);
    s.SerializeFloat(y);
    s.SerializeFloat(z);
    if (s.IsLoading()) v = Vector(x, y, z, 0.0f);
}

void CallFields::Ref(BitStream& s, WeakPtr<Object>& handle, const ObjectType* required) {
    s.SerializeWeakPtr(handle, required);
    // A reference to an object of another class than the declared one
    // reads back null.
    if (s.IsLoading() && required && handle.Get() && !handle.Get()->IsA(required)) handle.Reset();
}

void CallFields::TypeRef(BitStream& s, ObjectType*& type, const ObjectType* required) {
    s.SerializeTypeRef(type);
    if (s.IsLoading() && type && required && !type->IsA(required)) type = nullptr;
}

void CallFields::Enum(BitStream& s, int32& value, uint32 count) {
    EnumValue view(&value, count, nullptr);
    s.SerializeEnum(view);
}

// ---- records ---------------------------------------------------------------

void MotionStateArgs::Transfer(BitStream& s) {
    s.SetChangeTracker(&mTrackers[0]);
    CallFields::Vec3(s, mPosition);
    s.SetChangeTracker(&mTrackers[1]);
    CallFields::Vec3(s, mVelocity);
    s.SetChangeTracker(&mTrackers[2]);
    s.SerializeFloat(mHeading);
    s.SetChangeTracker(&mTrackers[3]);
    s.SerializeFloat(mPitch);
    s.SetChangeTracker(&mTrackers[4]);
    CallFields::Ref(s, mGround, BaseEntity::GetTypeDesc());
    s.SetChangeTracker(&mTrackers[5]);
    CallFields::Enum(s, mMovementMode, kMovementModeCount);
    s.SetChangeTracker(&mTrackers[6]);
    s.SerializeUInt32(mWord);
}

void MotionAnglesArgs::Transfer(BitStream& s) {
    for (float& angle : mAngles) s.SerializeFloat(angle);
}

void PlayerInputArgs::Transfer(BitStream& s) {
    // The compact event: action in 8 bits; one bit "0 or 1" and one for
    // which, or else the value as a float; then the synthetic flag.
    uint32 action = uint32(mEvent.mAction) & 0xFFu;
    s.SerializeBits(&action, 8);
    if (s.IsLoading()) {
        if (action >= uint32(kInputActionCount)) {
            s.Fail(kArchiveFailed);
            return;
        }
        mEvent.mAction = InputAction(action);
    }
    bool isOne = InputValueIs(mEvent.mData, 1.0f);
    bool unit = InputValueIs(mEvent.mData, 0.0f) || isOne;
    s.SerializeBool(unit);
    if (unit) {
        s.SerializeBool(isOne);
        if (s.IsLoading()) mEvent.mData = isOne ? 1.0f : 0.0f;
    } else {
        s.SerializeFloat(mEvent.mData);
    }
    bool synthetic = mEvent.mSynthetic != 0;
    s.SerializeBool(synthetic);
    mEvent.mSynthetic = synthetic ? 1 : 0;
    CallFields::Ref(s, mAvatar, BaseAvatar::GetTypeDesc());
    s.SerializeBool(mFlag);
}

void ScreenEffectArgs::Transfer(BitStream& s) {
    CallFields::TypeRef(s, mTexture, nullptr);
    CallFields::Vec3(s, mPosition);
    s.SerializeFloat(mRadius);
    for (float& v : mValues) s.SerializeFloat(v);
}

void PlaySoundArgs::Transfer(BitStream& s) {
    CallFields::TypeRef(s, mSound, nullptr);
    CallFields::Ref(s, mEntity, Entity::GetTypeDesc());
    CallFields::Vec3(s, mPosition);
    s.SerializeFloat(mVolume);
    s.SerializeFloat(mPitch);
    s.SerializeInt32(mFlags);
}

void DebugDamageArgs::Transfer(BitStream& s) {
    CallFields::Ref(s, mEntity, Entity::GetTypeDesc());
    s.SerializeBool(mStun);
}

void GameActionBindingArgs::Transfer(BitStream& s) {
    CallFields::Ref(s, mAvatar, BaseAvatar::GetTypeDesc());
    CallFields::Ref(s, mAction, Entity::GetTypeDesc());
    CallFields::Ref(s, mExtra, Entity::GetTypeDesc());
    s.SerializeInt32(mIndex);
    CallFields::Enum(s, mInput, uint32(kInputActionCount) + 1);  // 143: no input
}

void WallSlideLedgeArgs::Transfer(BitStream& s) {
    CallFields::Ref(s, mAvatar, BaseAvatar::GetTypeDesc());
    CallFields::Vec3(s, mPosition);
    s.SerializeBool(mFlag);
    CallFields::Enum(s, mLedgeAction, 5);
    CallFields::Ref(s, mPoint, Entity::GetTypeDesc());
    CallFields::Enum(s, mTransition, 5);
}

void WallSlideTransitionArgs::Transfer(BitStream& s) {
    WallSlideAttachArgs::Transfer(s);
    s.SerializeBool(mSecondFlag);
    CallFields::Enum(s, mTransition, 5);
}

void WallSlideAttachArgs::Transfer(BitStream& s) {
    CallFields::Vec3(s, mPosition);
    CallFields::Vec3(s, mNormal);
    s.SerializeFloat(mDistance);
    s.SerializeBool(mFlag);
    CallFields::Ref(s, mPoint, Entity::GetTypeDesc());
}

void WallSlideFlagsArgs::Transfer(BitStream& s) {
    CallFields::Vec3(s, mPosition);
    for (bool& flag : mFlags) s.SerializeBool(flag);
}

void FinisherStateArgs::Transfer(BitStream& s) {
    CallFields::Ref(s, mFirst, BaseAvatar::GetTypeDesc());
    CallFields::Ref(s, mSecond, BaseAvatar::GetTypeDesc());
    s.SerializeBool(mLocked);
}

void DamageReportArgs::Transfer(BitStream& s) {
    CallFields::Enum(s, mType, kDamageTypeCount);
    CallFields::Vec3(s, mPosition);
    CallFields::Vec3(s, mDirection);
    CallFields::Vec3(s, mNormal);
    s.SerializeFloat(mAmount);
    s.SerializeFloat(mImpulse);
    CallFields::Ref(s, mSource, Entity::GetTypeDesc());
    CallFields::Ref(s, mVictim, Entity::GetTypeDesc());
    s.SerializeInt32(mKind);
}

void DealDamageArgs::Transfer(BitStream& s) {
    CallFields::Ref(s, mVictim, Entity::GetTypeDesc());
    CallFields::Ref(s, mPart, nullptr);
    CallFields::Vec3(s, mPosition);
    CallFields::Vec3(s, mDirection);
    s.SerializeUInt16(mAmount);
    CallFields::Enum(s, mType, kDamageTypeCount);
}

void ApplyForceArgs::Transfer(BitStream& s) {
    CallFields::Ref(s, mEntity, BaseEntity::GetTypeDesc());
    CallFields::Vec3(s, mForce);
    CallFields::Enum(s, mMode, 6);
    s.SerializeBool(mAtPoint);
}

void RootActionArgs::Transfer(BitStream& s) {
    CallFields::Enum(s, mAction, 10);
    CallFields::Vec3(s, mPosition);
    s.SerializeFloat(mHeading);
}

void HitRequestArgs::Transfer(BitStream& s) {
    CallFields::TypeRef(s, mProjectile, nullptr);
    CallFields::Ref(s, mTarget, Entity::GetTypeDesc());
    CallFields::Vec3(s, mPosition);
}

void SyncAmmoArgs::Transfer(BitStream& s) {
    CallFields::Enum(s, mSlot, 9);
    s.SerializeUInt32(mValue);
}

void WeaponActionArgs::Transfer(BitStream& s) {
    CallFields::Enum(s, mSlot, 9);
    s.SerializeUInt32(mValue);
    CallFields::Enum(s, mAction, kAnimationActionCount);
}

void KnockbackArgs::Transfer(BitStream& s) {
    CallFields::Vec3(s, mPosition);
    for (float& v : mValues) s.SerializeFloat(v);
    CallFields::TypeRef(s, mScene, nullptr);
}

void PotentialActionsArgs::Transfer(BitStream& s) {
    uint16 count = uint16(mActions.Size());
    s.SerializeUInt16(count);
    if (s.IsLoading()) {
        // Each reference takes 16 bits on a network stream: a count the
        // message cannot hold is refused before anything is allocated.
        const BitReader* reader = dynamic_cast<const BitReader*>(&s);
        const bool tooMany = reader && s.HasReferenceResolver() && uint64(count) * 16 > reader->GetBitsLeft();
        if (s.HasFailed() || tooMany) {
            s.Fail(kArchiveFailed);
            return;
        }
        mActions.Clear();
        mActions.Resize(count);
    }
    for (uint32 i = 0; i < count && !s.HasFailed(); ++i) CallFields::Ref(s, mActions[i], Entity::GetTypeDesc());
}

// ---- registration -----------------------------------------------------------

namespace {

RpcDirection DirectionOf(CallSender sender) {
    switch (sender) {
        case CallSender::kDown: return RpcDirection::kToReplica;
        case CallSender::kRelayed:
        case CallSender::kEitherWay: return RpcDirection::kRelayed;
        default: return RpcDirection::kToMaster;
    }
}

template <auto Method>
void RegisterCall(int32 number) {
    RpcRegistry::Get().Register<Method>(DirectionOf(kHumanPlayerCalls[number - 1].sender));
}

}  // namespace

void HumanPlayer::RegisterPorts() {
    Player::RegisterPorts();
    RegisterCall<&HumanPlayer::SendMotionState>(1);
    RegisterCall<&HumanPlayer::SendMotionAngles>(2);
    RegisterCall<&HumanPlayer::SendPlayerInput>(3);
    RegisterCall<&HumanPlayer::SendControllerInput>(4);
    RegisterCall<&HumanPlayer::SendForceFeedback>(5);
    RegisterCall<&HumanPlayer::ShowScreenEffect>(6);
    RegisterCall<&HumanPlayer::PlaySound>(7);
    RegisterCall<&HumanPlayer::DebugDamageAvatar>(8);
    RegisterCall<&HumanPlayer::SetReady>(9);
    RegisterCall<&HumanPlayer::UseGameAction>(10);
    RegisterCall<&HumanPlayer::ReleaseGameAction>(11);
    RegisterCall<&HumanPlayer::BeginGameAction>(12);
    RegisterCall<&HumanPlayer::WallSlideLedgeAction>(13);
    RegisterCall<&HumanPlayer::WallSlideTransition>(14);
    RegisterCall<&HumanPlayer::WallSlideAttach>(15);
    RegisterCall<&HumanPlayer::WallSlideFlags>(16);
    RegisterCall<&HumanPlayer::ResetOwnerMotion>(17);
    RegisterCall<&HumanPlayer::SetFinisherAnimationState>(18);
    RegisterCall<&HumanPlayer::SendInventoryDirection>(19);
    RegisterCall<&HumanPlayer::ReportDamage>(20);
    RegisterCall<&HumanPlayer::DealDamage>(21);
    RegisterCall<&HumanPlayer::SetVoiceMuted>(22);
    RegisterCall<&HumanPlayer::ApplyForce>(23);
    RegisterCall<&HumanPlayer::PerformJump>(24);
    RegisterCall<&HumanPlayer::PerformRootAction>(25);
    RegisterCall<&HumanPlayer::ApplyHitRequest>(26);
    RegisterCall<&HumanPlayer::SyncWeaponAmmo>(27);
    RegisterCall<&HumanPlayer::PlayWeaponAction>(28);
    RegisterCall<&HumanPlayer::Knockback>(29);
    RegisterCall<&HumanPlayer::RequestConstantActions>(30);
    RegisterCall<&HumanPlayer::AddPotentialActions>(31);
    RegisterCall<&HumanPlayer::SendInventoryRequest>(32);
}

// ---- sending -----------------------------------------------------------------

namespace {

// 0 never, 1 presses only, 3 always (no action is sent only on release).
int32 ForwardingClass(InputAction action) {
    switch (action) {
        case 26: case 27: case 28: case 30: case 31: case 34: case 36: case 37: case 38: case 39: case 40:
        case 68: case 69: case 70: case 76: case 90: case 92: case 93: case 94: case 95: case 112: case 113:
        case 126:
            return 3;
        case 32: case 33: case 71: case 72: case 73: case 74: case 75: case 77: case 78: case 79: case 80:
        case 81: case 82: case 83: case 84: case 85: case 86: case 87: case 88: case 89: case 91: case 96:
        case 97: case 99: case 100: case 101: case 102: case 103: case 104: case 105: case 106: case 107:
        case 108: case 109: case 110: case 111: case 114: case 115: case 125: case 127: case 128:
            return 1;
        default:
            return 0;
    }
}

}  // namespace

bool HumanPlayer::HandleInput(const InputEvent& event) {
    if (!IsLocal()) return false;
    if (mFlyCamera && !gAllowInputInFreeCam.Get()) return false;
    if (!GetAvatar()) return false;
    if (event.mAction == kShowInventory) {
        // The inventory screen belongs to the game rules, which take it
        // from the input layer directly.
    }
    const int32 forwarding = ForwardingClass(event.mAction);
    const bool isZero = InputValueIs(event.mData, 0.0f);
    const bool send = forwarding == 3 || (forwarding == 2 && isZero) || (forwarding == 1 && !isZero);
    if (!send) return false;
    PlayerInputArgs args;
    args.mEvent = event;
    ReplicationMgr* replication = GetReplicationMgr();
    if (replication)
        replication->SendRemoteCall<&HumanPlayer::SendPlayerInput>(GetSelf().Lock(), mServerConnection, 3, false, args);
    return true;
}

void HumanPlayer::RequestHit(ObjectType* projectile, const WeakPtr<Object>& target, const Vector& position) {
    HitRequestArgs args;
    args.mProjectile = projectile;
    args.mTarget = target;
    args.mPosition = position;
    SendCall<&HumanPlayer::ApplyHitRequest>(args);
}

void HumanPlayer::SetPlayerIsReady(bool ready) {
    BoolArgs args;
    args.mValue = ready;
    SendCall<&HumanPlayer::SetReady>(args);
}

// ---- receiving ---------------------------------------------------------------

BaseAvatar* HumanPlayer::Received(int32 call) {
    ++mCallsReceived[call - 1];
    return ObjectCast<BaseAvatar>(GetAvatar().Get());
}

Array<HumanPlayer*> HumanPlayer::CollectRelayTargets() const {
    Array<HumanPlayer*> targets;
    Context* world = GetContext();
    const RegionMgr* region = world ? world->GetRegionMgr() : nullptr;
    if (!region) return targets;
    const Object* mover = GetAvatar().Get();
    for (const SmartPtr<Object>& handle : region->GetHumanPlayers()) {
        HumanPlayer* other = ObjectCast<HumanPlayer>(handle.Get());
        if (!other || other == this) continue;
        const BaseAvatar* avatar = ObjectCast<BaseAvatar>(other->GetAvatar().Get());
        if (!avatar || avatar == mover || avatar->HasLocalControl()) continue;
        targets.PushBack(other);
    }
    return targets;
}

template <auto Method, class Record>
void HumanPlayer::PlayRelayed(const Record& args, int32 call) {
    BaseAvatar* avatar = Received(call);
    // Played already where it was decided.
    if (!avatar || avatar->HasLocalControl()) return;
    avatar->OnRemoteMove(call);
    if (IsMasterRole(avatar->mRole)) {
        const SmartPtr<Object> self = GetSelf().Lock();
        for (HumanPlayer* other : CollectRelayTargets())
            if (ReplicationMgr* replication = other->GetReplicationMgr())
                replication->SendRemoteCall<Method>(self, other->GetConnection(), 3, false, args);
    }
}

void HumanPlayer::SendMotionState(const MotionStateArgs&) {
    if (BaseAvatar* avatar = Received(1)) avatar->OnRemoteMove(1);
}

// Registered so that ids stay in step; nothing sends it and it does nothing.
void HumanPlayer::SendMotionAngles(const MotionAnglesArgs&) {}

void HumanPlayer::SendPlayerInput(const PlayerInputArgs&) {
    if (BaseAvatar* avatar = Received(3)) avatar->OnRemoteMove(3);
}

void HumanPlayer::SendControllerInput(const PlayerInputArgs&) {
    if (BaseAvatar* avatar = Received(4)) avatar->OnRemoteMove(4);
}

void HumanPlayer::SendForceFeedback(const ForceFeedbackArgs& args) {
    if (!Received(5)) return;
    if (CameraControllerBase* controller = GetCameraController()) controller->OnForceFeedback(args.mEvent);
}

void HumanPlayer::ShowScreenEffect(const ScreenEffectArgs& args) {
    if (!Received(6)) return;
    ScreenEffectRecord effect;
    effect.mTexture = args.mTexture;
    effect.mPosition = args.mPosition;
    effect.mRadius = args.mRadius;
    for (int i = 0; i < 3; ++i) effect.mValues[i] = args.mValues[i];
    if (CameraControllerBase* controller = GetCameraController()) controller->OnScreenEffect(effect);
}

void HumanPlayer::PlaySound(const PlaySoundArgs&) { Received(7); }

void HumanPlayer::DebugDamageAvatar(const DebugDamageArgs& args) {
    // A debugging aid of the host's own machine: refused from remote
    // clients and outside developer mode.
    ReplicationMgr* replication = GetReplicationMgr();
    if (!gDeveloperMode.Get() || !replication || !replication->IsInProcessConnection(mClientConnection))
        return;
    Received(8);
    if (BaseAvatar* victim = ObjectCast<BaseAvatar>(args.mEntity.Get())) victim->OnRemoteMove(8);
}

void HumanPlayer::SetReady(const BoolArgs& args) {
    Received(9);
    mIsReady.Set(args.mValue);
}

void HumanPlayer::UseGameAction(const GameActionBindingArgs& args) {
    // A binding acts only for the sender's own avatar.
    BaseAvatar* avatar = ObjectCast<BaseAvatar>(GetAvatar().Get());
    if (!avatar || args.mAvatar.Get() != avatar) return;
    Received(10);
    avatar->OnRemoteMove(10);
    GameActionBinding binding = args;
    if (ContextAction* action = ObjectCast<ContextAction>(binding.mAction.Get())) action->Prepare(binding);
    if (GameActionController* controller = ControllerOf(avatar))
        if (controller->RequestUse(binding)) controller->BeginUse(binding);
}

void HumanPlayer::ReleaseGameAction(const GameActionBindingArgs& args) {
    BaseAvatar* avatar = ObjectCast<BaseAvatar>(GetAvatar().Get());
    if (!avatar || args.mAvatar.Get() != avatar) return;
    Received(11);
    avatar->OnRemoteMove(11);
    GameActionBinding binding = args;
    if (ContextAction* action = ObjectCast<ContextAction>(binding.mAction.Get())) action->OnRelease(binding);
}

void HumanPlayer::BeginGameAction(const GameActionBindingArgs& args) {
    Received(12);
    BaseAvatar* avatar = ObjectCast<BaseAvatar>(args.mAvatar.Get());
    if (!avatar || !args.mAction.Get()) return;
    avatar->OnRemoteMove(12);
    GameActionBinding binding = args;
    if (GameActionController* controller = ControllerOf(avatar)) controller->BeginUse(binding);
}

void HumanPlayer::WallSlideLedgeAction(const WallSlideLedgeArgs& args) {
    PlayRelayed<&HumanPlayer::WallSlideLedgeAction>(args, 13);
}

void HumanPlayer::WallSlideTransition(const WallSlideTransitionArgs&) {
    if (BaseAvatar* avatar = Received(14)) avatar->OnRemoteMove(14);
}

void HumanPlayer::WallSlideAttach(const WallSlideAttachArgs& args) {
    PlayRelayed<&HumanPlayer::WallSlideAttach>(args, 15);
}

void HumanPlayer::WallSlideFlags(const WallSlideFlagsArgs& args) {
    PlayRelayed<&HumanPlayer::WallSlideFlags>(args, 16);
}

void HumanPlayer::ResetOwnerMotion(const ResetOwnerMotionArgs&) {
    BaseAvatar* avatar = Received(17);
    if (avatar && !avatar->HasLocalControl()) avatar->OnRemoteMove(17);
}

void HumanPlayer::SetFinisherAnimationState(const FinisherStateArgs& args) {
    Received(18);
    BaseAvatar* first = ObjectCast<BaseAvatar>(args.mFirst.Get());
    if (first && args.mSecond.Get()) first->OnRemoteMove(18);
}

// Registered only.
void HumanPlayer::SendInventoryDirection(const UnitVectorArgs&) {}

void HumanPlayer::ReportDamage(const DamageReportArgs& args) {
    Received(20);
    if (BaseAvatar* victim = ObjectCast<BaseAvatar>(args.mVictim.Get())) victim->OnRemoteMove(20);
}

void HumanPlayer::DealDamage(const DealDamageArgs& args) {
    // The damage comes from the sender's own avatar; without one nothing
    // is dealt.
    BaseAvatar* source = ObjectCast<BaseAvatar>(GetAvatar().Get());
    if (!source) return;
    Received(21);
    if (BaseAvatar* victim = ObjectCast<BaseAvatar>(args.mVictim.Get())) victim->OnRemoteMove(21);
}

void HumanPlayer::SetVoiceMuted(const BoolArgs& args) {
    Received(22);
    mVoiceMuted.AssignBool(args.mValue);
}

void HumanPlayer::ApplyForce(const ApplyForceArgs& args) {
    BaseAvatar* avatar = Received(23);
    if (avatar && args.mEntity.Get()) avatar->OnRemoteMove(23);
}

void HumanPlayer::PerformJump(const JumpArgs& args) {
    PlayRelayed<&HumanPlayer::PerformJump>(args, 24);
}

void HumanPlayer::PerformRootAction(const RootActionArgs& args) {
    PlayRelayed<&HumanPlayer::PerformRootAction>(args, 25);
}

void HumanPlayer::ApplyHitRequest(const HitRequestArgs& args) {
    // Hits are requested for the sender's own avatar's shots.
    if (!ObjectCast<BaseAvatar>(GetAvatar().Get())) return;
    Received(26);
    if (BaseAvatar* target = ObjectCast<BaseAvatar>(args.mTarget.Get()); target && args.mProjectile)
        target->OnRemoteMove(26);
}

void HumanPlayer::SyncWeaponAmmo(const SyncAmmoArgs&) {
    if (BaseAvatar* avatar = Received(27)) avatar->OnRemoteMove(27);
}

void HumanPlayer::PlayWeaponAction(const WeaponActionArgs&) {
    if (BaseAvatar* avatar = Received(28)) avatar->OnRemoteMove(28);
}

void HumanPlayer::Knockback(const KnockbackArgs&) {
    if (BaseAvatar* avatar = Received(29)) avatar->OnRemoteMove(29);
}

void HumanPlayer::RequestConstantActions(const NoArgs&) {
    BaseAvatar* avatar = Received(30);
    if (!avatar) return;
    avatar->OnRemoteMove(30);
    if (GameActionController* controller = ControllerOf(avatar)) controller->SendConstantActions();
}

void HumanPlayer::AddPotentialActions(const PotentialActionsArgs& args) {
    BaseAvatar* avatar = Received(31);
    if (!avatar) return;
    avatar->OnRemoteMove(31);
    if (GameActionController* controller = ControllerOf(avatar))
        for (const WeakPtr<Object>& action : args.mActions)
            if (action.Get()) controller->AddPotentialAction(action.Lock());
}

void HumanPlayer::SendInventoryRequest(const BoolArgs& args) {
    BaseAvatar* avatar = Received(32);
    if (avatar && args.mValue) avatar->OnRemoteMove(32);
}

void HumanPlayer::CallRequestConstantActions() { SendCall<&HumanPlayer::RequestConstantActions>(NoArgs()); }

void HumanPlayer::CallAddPotentialActions(const Array<WeakPtr<Object>>& actions) {
    PotentialActionsArgs args;
    args.mActions = actions;
    SendCall<&HumanPlayer::AddPotentialActions>(args);
}

void HumanPlayer::CallUseGameAction(const GameActionBinding& binding) {
    SendCall<&HumanPlayer::UseGameAction>(GameActionBindingArgs(binding));
}

void HumanPlayer::CallReleaseGameAction(const GameActionBinding& binding) {
    SendCall<&HumanPlayer::ReleaseGameAction>(GameActionBindingArgs(binding));
}

void HumanPlayer::CallBeginGameAction(const GameActionBinding& binding) {
    SendCall<&HumanPlayer::BeginGameAction>(GameActionBindingArgs(binding));
}
