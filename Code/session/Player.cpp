#include "session/Player.h"

#include "input/InputMgr.h"
#include "session/CameraController.h"
#include "types/Archive.h"
#include "types/ObjectRole.h"
#include "types/ObjectTypeRegistry.h"
#include "types/Serializers.h"
#include "ui/HudStatus.h"
#include "world/Camera.h"
#include "world/Context.h"
#include "world/ObjectCreateArgs.h"


Player::Player() {
    mName.mTracker.ClearChanged();
    mLifeState.mTracker.MarkChanged();
    mAvatar.mTracker.MarkChanged();
    if (ObjectType* type = ObjectTypeRegistry::Get().FindType(String("/NE/Types/Engine/NullCameraController")))
        ObjectTypeRegistry::Get().CreateInstance(mCameraController, type);
}

Player::~Player() = default;

void Player::UpdateCamera(float dt) {
    if (CameraControllerBase* controller = GetCameraController()) controller->Update(dt);
}

void Player::OnAvatarAssigned() {
    if (HudStatus* status = GetHudStatus()) status->Reset();
}

bool Player::CallbacksEnabled() const { return IsServerNetworking() && mRole != 6; }

void Player::OnAddedToRegion() {
    Object::OnAddedToRegion();
    mAvatar.SetChangeCallback(WeakPtr<Player>(GetSelfNode()), &Player::OnAvatarChanged, CallbacksEnabled());
}

void Player::OnAvatarChanged(const WeakPtr<Object>& newAvatar, const WeakPtr<Object>&) {
    if (newAvatar.Get()) OnAvatarAssigned();
}

SmartPtr<Camera> Player::GetCamera() const {
    if (!mCameraEnabled) return SmartPtr<Camera>();
    return mCamera.Lock();
}

void Player::AttachCameraToAvatar() {
    // The avatar takes its camera through its own attach operation; without
    // an avatar class that takes one, attaching is only the handle check.
    if (!mCameraEnabled || !mCamera.Get() || !mAvatar.Get().Get()) return;
}

CameraControllerBase* Player::GetCameraController() const {
    return ObjectCast<CameraControllerBase>(mCameraController.Get());
}

void Player::SetCameraControllerType(ObjectType* type) {
    mCameraControllerType = type;
    const bool side = IsReplicaRole(mRole) || (IsMasterRole(mRole) && IsServerNetworking());
    if (side && HasClientChannel()) CreateCameraController(nullptr);
}

void Player::CreateCameraController(ObjectType* type) {
    ObjectType* chosen = type ? type : mCameraControllerType;
    if (chosen && chosen->IsA(CameraControllerBase::GetTypeDesc())) {
        SmartPtr<Object> made;
        ObjectTypeRegistry::Get().CreateInstance(made, chosen);
        if (made) mCameraController = made;
    }
    CameraControllerBase* controller = GetCameraController();
    if (!controller) return;
    controller->mRole = mRole;
    controller->OnAddedToRegion();
    controller->SetOwner(GetSelf());
}

void Player::PlayForceFeedback(float low, float high, float seconds) {
    Context* world = mContext.Get();
    if (!world) return;
    if (InputMgr* input = world->GetInputMgr()) input->SetVibration(low, high, seconds);
}

HudStatus* Player::GetHudStatus() {
    if (HudStatus* status = ObjectCast<HudStatus>(mHudStatus.Get())) return status;
    if (!mHudStatusType || !mHudStatusType->IsA(HudStatus::GetTypeDesc())) mHudStatusType = HudStatus::GetTypeDesc();
    Context* world = mContext.Get();
    RegionMgr* region = world ? world->GetRegionMgr() : nullptr;
    if (!region) return nullptr;
    SmartPtr<Object> made;
    region->CreateObject(made, ObjectCreateArgs(mHudStatusType, GetSelf()));
    mHudStatus = made;
    return ObjectCast<HudStatus>(made.Get());
}

void Player::SerializeProperties(Archive& ar) {
    ar.BeginGroup("Object", 2);
    Object::SerializeProperties(ar);
    ar.EndGroup();
    // The third pass (reference counting) has nothing to find in a type.
    if (ar.GetMode() == 2) return;
    ObjectType* type = mHudStatusType;
    NS_PROPERTY_NAMED(ar, "mHudStatusType", type, "", PropRequired(HudStatus::GetTypeDesc()));
    if (ar.IsLoading()) mHudStatusType = (type && type->IsA(HudStatus::GetTypeDesc())) ? type : nullptr;
}

void Player::Replicate(Archive& ar) {
    Object::Replicate(ar);
    {
        ar.SetChangeTracker(&mAvatar.mTracker);
        WeakPtr<Object> avatar = mAvatar.Get();
        ar.SerializeWeakPtr(avatar, nullptr);
        if (ar.IsLoading() && ar.mMemberChanged) mAvatar.AssignPtr(avatar);
    }
    ar.SetReplicationLevel(4);
    {
        ar.SetChangeTracker(&mName.mTracker);
        String name = mName.Get();
        const uint32 mark = ar.RefusedMark();
        ar.SerializeString(name);
        if (ar.IsLoading() && ar.LoadDelivered(mark) && ar.mMemberChanged) mName.mValue = name;
    }
    {
        ar.SetChangeTracker(&mLifeState.mTracker);
        uint32 state = uint32(mLifeState.Get());
        const uint32 mark = ar.RefusedMark();
        ar.SerializeUInt32(state);
        if (ar.IsLoading() && ar.LoadDelivered(mark) && ar.mMemberChanged) mLifeState.mValue = int32(state);
    }
    ar.SetReplicationLevel(2);
}
