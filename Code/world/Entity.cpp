// Entity: world services, scheduling, the update hooks, smoothing,
// replication and entering and leaving a world.
#include "world/Entity.h"

#include <cmath>

#include "Base/Log.h"
#include "Base/Math/Numeric.h"
#include "animation/AnimPlayer.h"
#include "animation/AnimResources.h"
#include "graphics/GraphicsSys.h"
#include "graphics/RenderObject.h"
#include "graphics/resources/MeshBase.h"
#include "physics/PhysicsMgr.h"
#include "types/Archive.h"
#include "types/Serializers.h"
#include "world/ConnectivityMgr.h"
#include "world/Context.h"
#include "world/EditorLink.h"
#include "world/EntityMath.h"
#include "world/EventScheduler.h"
#include "world/RegionMgrImpl.h"
#include "world/WorldFlags.h"

// ---- world services ------------------------------------------------------------------

RegionMgr* Entity::GetRegionMgr() const { return mContext ? mContext->GetRegionMgr() : nullptr; }
RegionMgrImpl* Entity::GetRegionMgrImpl() const { return ObjectCast<RegionMgrImpl>(GetRegionMgr()); }
PhysicsMgr* Entity::GetPhysicsMgr() const { return mContext ? mContext->GetPhysicsMgr() : nullptr; }
GraphicsSys* Entity::GetGraphicsSys() const { return mContext ? mContext->GetGraphicsSys() : nullptr; }
ConnectivityMgr* Entity::GetConnectivityMgr() const {
    return mContext ? mContext->GetConnectivityMgr() : nullptr;
}
EventScheduler* Entity::GetEventQueue() const { return mContext ? mContext->GetEventScheduler() : nullptr; }
EffectsMgr* Entity::GetEffectsMgr() const { return mContext ? mContext->GetEffectsMgr() : nullptr; }
AnimationMgr* Entity::GetAnimationMgr() const { return mContext ? mContext->GetAnimationMgr() : nullptr; }
EngineNpcMgr* Entity::GetNpcMgr() const { return mContext ? mContext->GetNpcMgr() : nullptr; }
bool Entity::IsInEditMode() const { return mContext && mContext->IsInEditMode(); }

// ---- scheduling ---------------------------------------------------------------------

void Entity::RequestUpdateReschedule(bool force) {
    if (RegionMgr* region = GetRegionMgr()) region->QueueUpdateReschedule(GetSelf(), force);
}

bool Entity::WantsMasterUpdate() const {
    if (HasState(kRecreateServerChildren)) return true;
    if (!HasState(kMeshChanged) && mContext) {
        WeakPtr<EditorLink> editor = mContext->GetEditorServer();
        if (editor && editor->IsInEditMode()) return false;
    }
    return HasAnimationPlayer() || mFlagA || mFlagB || HasState(kTransformDirty) || HasState(kMeshChanged);
}

bool Entity::WantsReplicaUpdate() const {
    return HasState(kRecreateReplicaChildren) || HasAnimationPlayer() || mFlagA || mFlagB ||
           HasState(kTransformDirty) || mMotionBlurred || HasState(kMeshChanged);
}

void Entity::UpdateRenderObject(DrawDesc* desc, uint32 mask) {
    SceneObject* record = static_cast<SceneObject*>(desc);
    if (!record) return;
    if (mask & ConnectivityMgr::kBoundsChanged) {
        record->mMin = GetBoundsMin();
        record->mMax = GetBoundsMax();
    }
    if (mask & ConnectivityMgr::kFlagsChanged) {
        // Drawn entities (with a mesh) are category 1.
        const uint32 category = mMesh.GetType() ? 2u : 0u;
        record->mFlags = (record->mFlags & SceneObject::kStatic) | category;
        // Cull distances come from the render record, the near one eased
        // in by the dissolve ratio.
        if (const RenderObjectDesc* r = GetRenderObject(*this)) {
            record->mNearDistance = r->mNearCullDistance > 1e-6f
                                        ? r->mNearCullDistance * (1.0f - r->mCullDissolveRatio)
                                        : r->mNearCullDistance;
            record->mFarDistance = r->mFarCullDistance;
        }
    }
}

void Entity::OnTransformChanged() {
    if (!HasState(kTransformDirty)) {
        SetState(kTransformDirty, true);
        RequestUpdateReschedule(false);
    }
}

// ---- updates -------------------------------------------------------------------------

void Entity::UpdateMaster(float dt) {
    if (HasState(kRecreateServerChildren)) {
        SetState(kRecreateServerChildren, false);
        DestroyChildren(mServerChildren);
        SpawnChildren(mServerChildren, 0);
    }
    if (HasState(kMeshChanged)) {
        SetState(kRenderDirty, true);
        SetState(kMeshChanged, false);
        if (GraphicsSys* graphics = GetGraphicsSys()) graphics->RebuildRenderObject(GetSelf());
        if (!WantsMasterUpdate()) RequestUpdateReschedule(false);
    }
    ProcessTransform(dt);
    if (SameRotation(mSimRotation, GetRotation()) && SamePosition(mSimPosition, GetPosition()) &&
        Matrix44::NearlyEqual(mRenderMatrix, GetWorldMatrix(), 1e-6f)) {
        SetState(kTransformDirty, false);
        if (!WantsMasterUpdate()) RequestUpdateReschedule(false);
    } else {
        SetState(kRenderDirty, true);
    }
}

void Entity::UpdateReplica(float dt) {
    if (HasState(kRecreateReplicaChildren)) {
        SetState(kRecreateReplicaChildren, false);
        DestroyChildren(mAutoSimChildren);
        SpawnChildren(mAutoSimChildren, 4);
    }
    // In a shared world the master pass does the work of entities that want it.
    if (IsSharedWorld() && mRole != 6 && WantsMasterUpdate()) return;
    if (HasState(kMeshChanged)) {
        SetState(kMeshChanged, false);
        if (GraphicsSys* graphics = GetGraphicsSys()) graphics->RebuildRenderObject(GetSelf());
        SetState(kRenderDirty, true);
        if (!WantsReplicaUpdate()) RequestUpdateReschedule(false);
    }
    if (HasAnimationPlayer()) SetState(kRenderDirty, true);
    ProcessTransform(dt);
}

void Entity::ProcessTransform(float dt) {
    const bool refreshPending = mFlagA || mFlagB;
    if (!IsAttached()) {
        Matrix44 rootMotion;
        if (mRootMotion && HasAnimationPlayer() && GetRootMotionMatrix(rootMotion)) {
            SetState(kRenderDirty, true);
            const Matrix44 moved = Then(rootMotion, GetWorldMatrix());
            if (IsFiniteMatrix(moved)) {
                SetWorldMatrix(moved);
                if (PhysicsMgr* physics = GetPhysicsMgr())
                    physics->MoveEntityPose(GetSelf(), mSimPosition, mSimRotation, nullptr);
            }
        } else if (IsMasterRole()) {
            if (!refreshPending && !Matrix44::NearlyEqual(mRenderMatrix, GetWorldMatrix(), 1e-6f))
                if (GraphicsSys* graphics = GetGraphicsSys()) graphics->UpdateRenderObject(GetSelf());
            mSimPosition = GetPosition();
            mSimRotation = GetRotation();
            mRenderMatrix = GetWorldMatrix();
        } else {
            UpdateSmoothing(dt);
        }
    }
    if (refreshPending) {
        SetState(kRenderDirty, true);
        mFlagB = false;
        ResetBounds();
        if (ConnectivityMgr* spatial = GetConnectivityMgr()) {
            spatial->AddObject(GetSelf(), ConnectivityMgr::kBoundsChanged);
            SetState(kInSpatialDatabase, true);
        }
        if (GraphicsSys* graphics = GetGraphicsSys()) graphics->UpdateRenderObject(GetSelf());
    }
}

void Entity::UpdateSmoothing(float dt) {
    const Vector& target = GetPosition();
    const Quaternion& targetRotation = GetRotation();
    if (SameRotation(mSimRotation, targetRotation) && SamePosition(mSimPosition, target)) {
        if (HasState(kTransformDirty)) {
            SetState(kTransformDirty, false);
            if (!WantsReplicaUpdate()) RequestUpdateReschedule(false);
        }
        return;
    }
    SetState(kRenderDirty, true);
    Vector position = mSimPosition;
    Quaternion rotation = mSimRotation;
    Vector velocity = mSimVelocity;
    switch (mSmoothStyle) {
    case SMOOTH_NONE:
        position = target;
        rotation = targetRotation;
        velocity = GetLinearVelocity();
        break;
    case SMOOTH_LERP: {
        const float t = Clamp01(8.0f * dt);
        const Vector offset = target - position;
        if (LengthSquared3(offset) < 4.0f)
            position = position + offset * t;
        else
            position = target;
        Quaternion::Slerp(rotation, mSimRotation, targetRotation, t);
        velocity = GetLinearVelocity();
        break;
    }
    case SMOOTH_CONVERGE: {
        const float step = 20.0f * std::sqrt(LengthSquared3(target - position));
        position.x = MoveTowards(position.x, target.x, step);
        position.y = MoveTowards(position.y, target.y, step);
        position.z = MoveTowards(position.z, target.z, step);
        const float t = std::fmin(8.0f * dt, 1.0f);
        rotation.x = MoveTowards(rotation.x, targetRotation.x, t);
        rotation.y = MoveTowards(rotation.y, targetRotation.y, t);
        rotation.z = MoveTowards(rotation.z, targetRotation.z, t);
        rotation.w = MoveTowards(rotation.w, targetRotation.w, t);
        rotation.Normalize();
        velocity = GetLinearVelocity();
        break;
    }
    case SMOOTH_CD:
    default:
        if (dt > 0.0f) {
            SmoothDamp(position, mSimPosition, target, velocity, kSmoothDampTime, dt);
            Quaternion::Slerp(rotation, mSimRotation, targetRotation, std::fmin(10.0f * dt, 1.0f));
            rotation.Normalize();
        }
        break;
    }
    // Extreme values can overflow on the way: the replica shows the target.
    if (!IsFiniteVector(position) || !IsFiniteQuaternion(rotation) || !IsFiniteVector(velocity)) {
        position = target;
        rotation = targetRotation;
        velocity = Vector(0, 0, 0, 0);
    }
    mSimPosition = position;
    mSimRotation = rotation;
    mSimVelocity = velocity;
    mRenderMatrix = Matrix44(mSimPosition, mSimRotation);
    if (GraphicsSys* graphics = GetGraphicsSys()) graphics->RebuildRenderObject(GetSelf());
}

void Entity::PostPhysicsUpdate(float dt) {
    if (!HasAnimationPlayer()) return;
    mSecondsSinceDrawn += dt;
    Entity* parent = GetAttachParentEntity();
    const bool attached = IsAttached();
    if (attached && mUseParentAnimState && parent && parent->HasAnimationPlayer()) {
        const bool useful = parent->IsAttached() ? parent->HasState(kPoseUpdated) : WasDrawnRecently();
        if (!useful) {
            SetState(kPoseUpdated, false);
            return;
        }
        CopyParentPose();
        TransformChanged();
        if (GraphicsSys* graphics = GetGraphicsSys()) graphics->RebuildRenderObject(GetSelf());
        SetState(kPoseUpdated, true);
        return;
    }
    if (HasState(kPoseFrozen)) return;
    bool useful;
    if (attached && parent && parent->IsAttached())
        useful = parent->HasState(kPoseUpdated);
    else
        useful = mAnimateMaster || WasDrawnRecently();
    if (!useful) {
        SetState(kPoseUpdated, false);
        return;
    }
    UpdatePose(dt);
    const MeshBase* mesh = mMesh.GetAs<MeshBase>();
    const AnimPlayer* player = GetAnimPlayer();
    if (mesh && mesh->GetState() == kResourceLoaded && player && player->HasPose()) mesh->Skin(player);
    TransformChanged();
    if (GraphicsSys* graphics = GetGraphicsSys()) graphics->UpdateRenderObject(GetSelf());
    SetState(kPoseUpdated, true);
}

// ---- replication -----------------------------------------------------------------------

void Entity::Replicate(Archive& ar) {
    BaseEntity::Replicate(ar);

    ar.SetReplicationLevel(1);
    {
        ar.SetChangeTracker(&mVisible.mTracker);
        bool visible = mVisible.mValue;
        const uint32 mark = ar.RefusedMark();
        ar.SerializeBool(visible);
        if (ar.IsLoading() && ar.LoadDelivered(mark) && ar.mMemberChanged) mVisible.mValue = visible;
    }

    ar.SetReplicationLevel(2);
    bool localChanged = false;
    {
        ar.SetChangeTracker(&mAttachBone.mTracker);
        Symbol bone = mAttachBone.mValue;
        const uint32 mark = ar.RefusedMark();
        ar.SerializeSymbol(bone);
        if (ar.IsLoading() && ar.LoadDelivered(mark) && ar.mMemberChanged) mAttachBone.mValue = bone;
    }
    {
        ar.SetChangeTracker(&mAttachParent.mTracker);
        WeakPtr<Object> parent = mAttachParent.mHandle;
        ar.SerializeWeakPtr(parent, Entity::GetTypeDesc());
        if (ar.IsLoading() && ar.mMemberChanged && parent.GetNode() != mAttachParent.mHandle.GetNode())
            ApplyReplicatedParent(parent);
    }
    {
        ar.SetChangeTracker(&mLocalPosition.mTracker);
        Vector position = mLocalPosition.mValue;
        const uint32 mark = ar.RefusedMark();
        SerializeVector3(ar, position);
        if (ar.IsLoading() && ar.LoadDelivered(mark) && ar.mMemberChanged) {
            if (IsFiniteVector(position)) {
                mLocalPosition.mValue = position;
                localChanged = true;
            } else {
                ar.Fail(kArchiveFailed);
            }
        }
    }
    {
        ar.SetChangeTracker(&mLocalRotation.mTracker);
        Quaternion rotation = mLocalRotation.mValue;
        const uint32 mark = ar.RefusedMark();
        SerializeFourFloats(ar, rotation);
        if (ar.IsLoading() && ar.LoadDelivered(mark) && ar.mMemberChanged) {
            if (IsFiniteQuaternion(rotation)) {
                mLocalRotation.mValue = rotation;
                localChanged = true;
            } else {
                ar.Fail(kArchiveFailed);
            }
        }
    }
    if (ar.IsLoading() && localChanged) RebuildLocalMatrix();

    // The physics behaviour in use.
    {
        ChangeTracker tracker;
        ar.SetChangeTracker(&tracker);
        SerializeTypeRes(ar, mPhysicsBehavior, nullptr);
    }
}

bool Entity::ReplicateTransform(Archive& ar) {
    ar.SetChangeTracker(&mAttached.mTracker);
    bool attached = mAttached.mValue;
    uint32 mark = ar.RefusedMark();
    ar.SerializeBool(attached);
    if (ar.IsLoading() && ar.LoadDelivered(mark)) mAttached.mValue = attached;

    if (ar.IsSaving() && IsAttached()) {
        // An attached child takes its transform from its parent: the fields
        // travel unchanged and empty.
        ChangeTracker unchanged;
        unchanged.ClearChanged();
        Vector zero(0, 0, 0, 0);
        Quaternion identity(0, 0, 0, 1);
        ar.SetChangeTracker(&unchanged);
        SerializeVector3(ar, zero);
        ar.SetChangeTracker(&unchanged);
        SerializeFourFloats(ar, identity);
        return true;
    }

    bool changed = false;
    ar.SetChangeTracker(&mPosition.mTracker);
    Vector position = mPosition.mValue;
    mark = ar.RefusedMark();
    SerializeVector3(ar, position);
    if (ar.IsLoading() && ar.LoadDelivered(mark) && ar.mMemberChanged) {
        if (IsFiniteVector(position)) {
            changed |= mPosition.Set(position);
        } else {
            ar.Fail(kArchiveFailed);
        }
    }
    ar.SetChangeTracker(&mRotation.mTracker);
    Quaternion rotation = mRotation.mValue;
    mark = ar.RefusedMark();
    SerializeFourFloats(ar, rotation);
    if (ar.IsLoading() && ar.LoadDelivered(mark) && ar.mMemberChanged) {
        if (IsFiniteQuaternion(rotation)) {
            changed |= mRotation.Set(rotation);
        } else {
            ar.Fail(kArchiveFailed);
        }
    }
    if (changed) {
        RebuildWorldMatrix();
        TransformChanged();
    }
    return true;
}

// ---- entering and leaving a world ---------------------------------------------------

void Entity::AddToWorld(const EntityWorldArgs& args) {
    mSimPosition = GetPosition();
    mSimRotation = GetRotation();
    mRenderMatrix = GetWorldMatrix();
    mCreator = args.mCreator;
    mContext = args.mContext;
    if (args.mAttachParent) {
        AttachTo(args.mAttachParent, args.mAttachBone);
        SetLocalTransform(args.mLocalPosition, args.mLocalRotation);
        UpdateAttachmentTransform(false);
    }
    ResetBounds();
    mFlagB = false;
    RegisterInScene();
    if (GetEditingClient() && !GetScope().IsEmpty()) RegisterEditorGizmo();
    StartAnimation();
    SetState(kMeshChanged, false);
    if (!GetScope().IsEmpty() && !args.mAttachParent && !HasAnimationPlayer()) {
        if (ConnectivityMgr* spatial = GetConnectivityMgr()) {
            spatial->AddObject(GetSelf(), ConnectivityMgr::kBoundsChanged);
            spatial->MakeStatic(GetSelf());
            SetState(kInSpatialDatabase, true);
        }
    }
    RegisterWithGraphics(false);
    CreatePhysicsBody();
}

void Entity::RemoveFromWorld() {
    Detach();
    if (PhysicsMgr* physics = GetPhysicsMgr())
        if (mPhysicsBehavior.IsValid()) physics->UnregisterEntity(GetSelf(), false);
    if (mContext && mContext->GetEditorClient()) UnregisterEditorGizmo();
    if (GraphicsSys* graphics = GetGraphicsSys()) graphics->RemoveRenderObject(GetSelf());
    if (EventScheduler* events = GetEventQueue()) events->RemoveTarget(GetSelf());
    if (AnimBase* scene = mAnimationScene.GetAs<AnimBase>()) scene->ClearEndTime();
    mContext.Reset();
}

void Entity::OnAddedToRegion() {
    // Replicated changes of the visible flag and of the parent are applied
    // by Replicate itself.
}

void Entity::StartMaster() {
    SetState(kRecreateServerChildren, false);
    SpawnChildren(mServerChildren, 0);
    StartScript();
}

void Entity::StartReplica() {
    SetState(kRecreateReplicaChildren, false);
    SpawnChildren(mAutoSimChildren, 4);
    // In a shared world the master side already runs the script.
    if (mReplicaRunScriptInstance && !(IsSharedWorld() && mRole != 6)) StartScript();
}

void Entity::OnDestroying() {
    if (!IsInEditMode()) DestroyParentChain();
    LeaveSpatialDatabase();
    NotifyCreatorOfRemoval();
    FadeOutChildren(mServerChildren);
    FadeOutChildren(mAutoSimChildren);
}

void Entity::OnRemovedFromRegion() {
    if (mRole != 2 && mRole != 4 && mRole != 6) return;
    LeaveSpatialDatabase();
    NotifyCreatorOfRemoval();
    FadeOutChildren(mAutoSimChildren);
}

void Entity::LeaveSpatialDatabase() {
    if (!HasState(kInSpatialDatabase)) return;
    SetState(kInSpatialDatabase, false);
    if (ConnectivityMgr* spatial = GetConnectivityMgr()) spatial->RemoveObject(GetSelf());
}

void Entity::NotifyCreatorOfRemoval() {
    Entity* creator = ObjectCast<Entity>(mCreator.Get());
    if (creator && !creator->mFlags[RegionMgr::kPendingDestructionFlag]) creator->OnChildRemoved(GetSelf());
}

void Entity::FadeOutChildren(Array<AttachmentInfo>& list) {
    for (size_t i = 0; i < list.Size(); ++i) {
        if (!list[i].mFadeOutOnDestruction) continue;
        if (Entity* child = ObjectCast<Entity>(list[i].mChild.Get())) child->DestroyAsChild();
    }
}

void Entity::DestroyAsChild() { Destroy(); }

void Entity::Destroy() {
    if (RegionMgr* region = GetRegionMgr()) region->DestroyObject(GetSelf().Lock());
}

void Entity::OnParentChanged() {
    if (GraphicsSys* graphics = GetGraphicsSys()) graphics->RebuildRenderObject(GetSelf());
}
