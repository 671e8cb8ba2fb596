// Entity: the simulated transform, attachment to a parent and its bones, and
// the children an entity creates from its AttachmentInfo lists.
#include <cmath>

#include "Base/Log.h"
#include "Base/Math/MathTypes.h"
#include "Base/Random.h"
#include "physics/PhysicsMgr.h"
#include "world/Context.h"
#include "world/EditorLink.h"
#include "world/Entity.h"
#include "world/EntityMath.h"
#include "world/ObjectCreateArgs.h"

namespace {

// Attachment trees deeper than this are treated as broken (walks stop).
constexpr int kMaxAttachDepth = 4096;

// A parent whose process-wide guard is up is not re-applied (a parent change
// made inside AttachTo for another entity).
bool gApplyingReplicatedParent = false;

// The bone is usable unless it was scaled to nothing.
bool UsableBone(const Matrix44& bone) {
    const Vector& r = bone[0];
    return r.x * r.x + r.y * r.y + r.z * r.z >= 0.01f;
}

Matrix44 InvertFrame(const Matrix44& frame, bool general) {
    Matrix44 inverse;
    if (!general || !Matrix44::Inverse(frame, inverse)) Matrix44::InverseOrthonormal(frame, inverse);
    return inverse;
}

}  // namespace

// ---- simulated transform ------------------------------------------------------------

void Entity::SetWorldTransform(const Vector& position, const Quaternion& rotation) {
    mSimPosition = position;
    mSimRotation = rotation;
    mRenderMatrix = Matrix44(position, rotation);
}

void Entity::SetWorldMatrix(const Matrix44& matrix) {
    mRenderMatrix = matrix;
    mSimPosition = matrix.GetTranslation();
    mSimRotation = matrix.GetQuaternion();
}

void Entity::SetWorldPositionRotation(const Vector& position, const Quaternion& rotation) {
    Teleport(Matrix44(position, rotation));
}

void Entity::Teleport(const Matrix44& matrix) {
    SetWorldMatrix(matrix);
    if (PhysicsMgr* physics = GetPhysicsMgr()) physics->SetEntityPose(GetSelf(), mSimPosition, mSimRotation, nullptr);
}

void Entity::SetLocalTransform(const Vector& position, const Quaternion& rotation) {
    if (!IsFiniteVector(position) || !IsFiniteQuaternion(rotation)) {
        gLogSys.Print(kLogError, "Entity %s: a local transform that is not finite is refused", GetFullName().CStr());
        return;
    }
    const bool moved = mLocalPosition.Set(position);
    const bool turned = mLocalRotation.Set(rotation);
    if (moved || turned) RebuildLocalMatrix();
}

void Entity::GetLocalTransform(Vector& position, Quaternion& rotation) const {
    position = mLocalPosition.mValue;
    rotation = mLocalRotation.mValue;
}

void Entity::RebuildLocalMatrix() {
    mLocalMatrix = Matrix44(mLocalPosition.mValue, mLocalRotation.mValue);
    UpdateAttachmentTransform(false);
}

// ---- attachment -----------------------------------------------------------------------

Entity* Entity::GetAttachParentEntity() const { return ObjectCast<Entity>(mAttachParent.Get()); }

bool Entity::IsAttached() const { return mAttached.mValue && mAttachParent.Get() != nullptr; }

Entity* Entity::GetAttachRoot() {
    Entity* root = this;
    for (int depth = 0; depth < kMaxAttachDepth; ++depth) {
        Entity* parent = root->GetAttachParentEntity();
        if (!parent || parent == this) return root;
        root = parent;
    }
    return root;
}

bool Entity::IsInAttachmentTree(const Entity* candidate) const {
    // Walk up from the candidate: it lies below this entity when the walk
    // meets it.
    const Entity* at = candidate;
    for (int depth = 0; at && depth < kMaxAttachDepth; ++depth) {
        if (at == this) return true;
        at = at->GetAttachParentEntity();
    }
    return false;
}

bool Entity::AttachTo(const WeakPtr<Object>& parentHandle, Symbol bone) {
    Object* target = parentHandle.Get();
    Entity* parent = ObjectCast<Entity>(target);
    Entity* current = GetAttachParentEntity();
    if (target == this) return false;
    if (target && !parent) {
        gLogSys.Print(kLogError, "Entity %s: cannot attach to %s, which is not an entity", GetFullName().CStr(), target->GetFullName().CStr());
        return false;
    }
    if (!parent && !current) return true;
    if (parent && parent == current && bone == mAttachBone.mValue) return true;
    if (parent && IsInAttachmentTree(parent)) {
        gLogSys.Print(kLogError, "Entity %s: cannot attach to %s, which is attached below it", GetFullName().CStr(),
                 parent->GetFullName().CStr());
        return false;
    }

    if (!parent) {
        Detach();
    } else {
        if (mAttached.mValue || current) Detach();
        const WeakPtr<Object> self = GetSelf();
        bool listed = false;
        for (const WeakPtr<Object>& child : parent->mChildren) listed |= child.Get() == this;
        if (!listed) parent->mChildren.PushBack(self);
        mAttached.Set(true);
        mAttachParent.Assign(parentHandle);
        if (bone != mAttachBone.mValue) mAttachBone.Set(bone);
        mAttachParentRef = NamedHandle(parentHandle, parent->GetScopedName());
        RebuildLocalMatrix();
        TransformChanged();
        if (!mIgnoreParentRotation) {
            mReceivesShadows = parent->mReceivesShadows;
            mShadowLightmaps = parent->mShadowLightmaps;
            mShadowDynamics = parent->mShadowDynamics;
            mCameraDependantHybridShadows = parent->mCameraDependantHybridShadows;
        }
        mEffectedByGameSlomo = parent->mEffectedByGameSlomo;
    }
    OnParentChanged();
    RequestUpdateReschedule(false);
    return true;
}

void Entity::Detach() {
    if (Entity* parent = GetAttachParentEntity()) {
        Array<WeakPtr<Object>>& siblings = parent->mChildren;
        for (size_t i = siblings.Size(); i-- > 0;)
            if (siblings[i].Get() == this || !siblings[i]) siblings.Erase(&siblings[i], &siblings[i] + 1);
    }
    mAttached.Set(false);
    if (mAttachParent.Get())
        mAttachParent.Reset();
    else
        mAttachParent.mHandle.Reset();
    mAttachParentRef.Reset();
    TransformChanged();
    RequestUpdateReschedule(false);
}

void Entity::ApplyReplicatedParent(const WeakPtr<Object>& parent) {
    // Every replicated change goes through AttachTo, which keeps both child
    // lists and refuses loops; a change made while another one is being
    // applied is stored only when it is safe.
    if (gApplyingReplicatedParent) {
        Entity* entity = ObjectCast<Entity>(parent.Get());
        if (parent.Get() && (!entity || IsInAttachmentTree(entity))) return;
        mAttachParent.Assign(parent);
        return;
    }
    OnAttachParentReplicated(parent);
}

void Entity::OnAttachParentReplicated(const WeakPtr<Object>& newParent) {
    if (newParent.GetNode() == mAttachParent.mHandle.GetNode()) return;
    gApplyingReplicatedParent = true;
    AttachTo(newParent, mAttachBone.mValue);
    gApplyingReplicatedParent = false;
}

void Entity::UpdateAttachmentTransform(bool updateChildren) {
    Entity* parent = GetAttachParentEntity();
    if (!mAttached.mValue || !parent) return;

    Matrix44 bone;
    const bool hasBone = !mAttachBone.mValue.IsEmpty() && parent->GetBoneMatrix(mAttachBone.mValue, bone) && UsableBone(bone);
    Matrix44 rootMotion;
    const bool withRootMotion = mRootMotion && HasAnimationPlayer() && GetRootMotionMatrix(rootMotion);
    Matrix44 frame;
    if (!hasBone) {
        if (mIgnoreParentRotation) {
            frame.SetIdentity();
            frame.SetTranslation(parent->mRenderMatrix.GetTranslation());
        } else if (withRootMotion) {
            frame = Then(parent->mRenderMatrix, rootMotion);
        } else {
            frame = parent->mRenderMatrix;
        }
    } else {
        frame = Then(bone, parent->mRenderMatrix);
        if (withRootMotion) frame = Then(frame, rootMotion);
    }
    Matrix44 world = Then(mLocalMatrix, frame);
    if (!IsFiniteMatrix(world)) return;  // a broken parent frame leaves the child where it is
    if (Matrix44::NearlyEqual(world, mRenderMatrix, 1e-6f) && SamePosition(GetLinearVelocity(), Vector(0, 0, 0, 0)))
        return;

    SetState(kRenderDirty, true);
    if (mIgnoreParentScale) {
        for (int axis = 0; axis < 3; ++axis) {
            Vector& row = world[axis];
            const float length = std::sqrt(row.x * row.x + row.y * row.y + row.z * row.z);
            if (length > 0.0f) {
                row.x /= length;
                row.y /= length;
                row.z /= length;
            }
        }
    }
    SetWorldMatrix(world);
    if (PhysicsMgr* physics = GetPhysicsMgr()) physics->MoveEntityPose(GetSelf(), mSimPosition, mSimRotation, nullptr);
    if (updateChildren) UpdateChildAttachments();
}

void Entity::UpdateChildAttachments() {
    if (mChildren.IsEmpty()) return;
    if (RegionMgr* region = GetRegionMgr()) region->QueueAttachmentUpdates(mChildren);
    // A snapshot: a child's update may change the list.
    Array<WeakPtr<Object>> children = mChildren;
    for (const WeakPtr<Object>& handle : children) {
        Entity* child = ObjectCast<Entity>(handle.Get());
        if (child && child->GetAttachParentEntity() == this && !child->HasState(kExcludedFromChain))
            child->UpdateChildAttachments();
    }
}

void Entity::AttachKeepWorld(Entity& child, const Matrix44& world, Entity& parent, Symbol bone) {
    const Vector diagonal = parent.GetBoundsMax() - parent.GetBoundsMin();
    const bool general = LengthSquared3(diagonal) > 12.0f;
    Matrix44 inverseFrame = InvertFrame(parent.mRenderMatrix, general);
    Matrix44 boneMatrix;
    if (!bone.IsEmpty() && parent.GetBoneMatrix(bone, boneMatrix))
        inverseFrame = Then(inverseFrame, InvertFrame(boneMatrix, general));
    const Matrix44 local = Then(world, inverseFrame);
    child.SetLocalTransform(local.GetTranslation(), local.GetQuaternion());
    child.AttachTo(parent.GetSelf(), bone);
}

void Entity::OnPropertiesLoaded() {
    BaseEntity::OnPropertiesLoaded();
    Entity* named = ObjectCast<Entity>(mAttachParentRef.Get());
    if (named != GetAttachParentEntity() && GetAttachParentEntity()) {
        const NamedHandle keep = mAttachParentRef;
        Detach();
        mAttachParentRef = keep;
    }
    if (!named || named == this || named == GetAttachParentEntity()) return;
    const bool general = LengthSquared3(named->GetBoundsMax() - named->GetBoundsMin()) > 12.0f;
    Matrix44 inverseFrame = InvertFrame(named->GetWorldMatrix(), general);
    Matrix44 boneMatrix;
    if (!mAttachBone.mValue.IsEmpty() && named->GetBoneMatrix(mAttachBone.mValue, boneMatrix))
        inverseFrame = Then(inverseFrame, InvertFrame(boneMatrix, general));
    const Matrix44 local = Then(GetWorldMatrix(), inverseFrame);
    SetLocalTransform(local.GetTranslation(), local.GetQuaternion());
    AttachTo(named->GetSelf(), mAttachBone.mValue);
}

void Entity::ResetAttachmentChildren() {
    OnReset(GetSelf(), Symbol());
    for (Array<AttachmentInfo>* list : {&mAutoSimChildren, &mServerChildren})
        for (size_t i = 0; i < list->Size(); ++i)
            if (Entity* child = ObjectCast<Entity>((*list)[i].mChild.Get())) child->ResetAttachmentChildren();
}

void Entity::GetAttachmentTree(Array<Entity*>& out) {
    out.Clear();
    out.PushBack(this);
    // Breadth of the list grows as children are found; every entity appears once.
    for (size_t i = 0; i < out.Size() && out.Size() < size_t(kMaxAttachDepth); ++i)
        for (const WeakPtr<Object>& handle : out[i]->mChildren)
            if (Entity* child = ObjectCast<Entity>(handle.Get()))
                if (child->GetAttachParentEntity() == out[i]) out.PushBack(child);
}

void Entity::SearchByType(const ObjectType* type, Array<Entity*>& out, bool stopAtFirst) {
    Array<Entity*> pending;
    pending.PushBack(this);
    for (size_t at = 0; at < pending.Size() && pending.Size() < size_t(kMaxAttachDepth); ++at) {
        Entity* entity = pending[at];
        if (RegionMgr::IsPendingDestruction(entity)) continue;
        auto add = [&out](Entity* e) {
            for (Entity* known : out)
                if (known == e) return;
            out.PushBack(e);
        };
        if (entity->IsA(type)) add(entity);
        if (stopAtFirst && !out.IsEmpty()) return;
        for (const WeakPtr<Object>& handle : entity->mChildren) {
            Entity* child = ObjectCast<Entity>(handle.Get());
            if (!child || child->GetAttachParentEntity() != entity) continue;
            if (child->IsA(type) && !RegionMgr::IsPendingDestruction(child)) add(child);
            if (stopAtFirst && !out.IsEmpty()) return;
            pending.PushBack(child);
        }
    }
}

void Entity::FindAttachments(const ObjectType* type, Array<Entity*>& out) {
    out.Clear();
    SearchByType(type, out, false);
}

Entity* Entity::FindAttachment(const ObjectType* type) {
    Array<Entity*> found;
    SearchByType(type, found, true);
    return found.IsEmpty() ? nullptr : found[0];
}

// ---- auto-created children --------------------------------------------------------

void Entity::AddAttachment(const AttachmentInfo& record) {
    Array<AttachmentInfo>& list = IsMasterRole() ? mServerChildren : mAutoSimChildren;
    list.PushBack(record);
    SpawnAttachment(list[list.Size() - 1], GetSelf(), 0);
}

void Entity::SpawnChildren(Array<AttachmentInfo>& list, int32 flags) {
    for (size_t i = 0; i < list.Size(); ++i) SpawnAttachment(list[i], GetSelf(), flags);
}

void Entity::DestroyChildren(Array<AttachmentInfo>& list) {
    for (size_t i = 0; i < list.Size(); ++i) RemoveAttachment(list[i]);
}

void Entity::SpawnAttachment(AttachmentInfo& record, const WeakPtr<Object>& creator, int32 flags) {
    ObjectType* type = record.mType.GetType();
    if (!type || type == GetType()) return;
    if (record.mDestroyWithOwner && (!creator.Get() || RegionMgr::IsPendingDestruction(creator.Get()))) return;
    RegionMgr* region = GetRegionMgr();
    if (!region) return;
    if (RandomFloat() > record.mChance) return;

    Vector offset;
    offset.z = record.mPositionDeviation.Rand();
    offset.y = record.mPositionDeviation.Rand();
    offset.x = record.mPositionDeviation.Rand();
    offset.w = 0.0f;
    const float d1 = record.mRotationDeviation.Rand();
    const float d2 = record.mRotationDeviation.Rand();
    const float d3 = record.mRotationDeviation.Rand();
    const float d4 = record.mRotationDeviation.Rand();
    const Quaternion deviation = Quaternion::FromEuler(d1 + d3, d2 + d4, 0.0f);

    Matrix44 frame = GetWorldMatrix();
    if (record.mRelativeToBounds) frame = Matrix44((GetBoundsMin() + GetBoundsMax()) * 0.5f, GetRotation());
    const Vector position = Matrix44::TransformPoint(frame, record.mLocalPosition + offset);
    const Matrix44 rotationMatrix = Then(Then(Matrix44(Vector(0, 0, 0, 0), deviation),
                                              Matrix44(Vector(0, 0, 0, 0), record.mLocalRotation)),
                                         Matrix44(Vector(0, 0, 0, 0), GetRotation()));
    if (IsInEditMode()) record.mFadeOutOnDestruction = false;

    WeakPtr<Object> childCreator;
    if (record.mDestroyWithOwner && !record.mFadeOutOnDestruction) childCreator = creator;
    EntityCreateArgs args(type, position, rotationMatrix.GetQuaternion(), childCreator);
    args.mKind = flags;
    if (record.mAttach) {
        args.mAttachParent = GetSelf();
        args.mAttachBone = record.mBoneName;
        args.mLocalPosition = record.mLocalPosition;
        args.mLocalRotation = record.mLocalRotation;
    }
    if (record.mKeepCreator) args.mOwner = GetSelf();
    SmartPtr<Object> made;
    region->CreateEntity(made, args);
    record.mChild = made;
    Entity* child = ObjectCast<Entity>(made.Get());
    if (!child) return;
    if (mSetChildrenVisibility) child->SetVisible(IsVisible());
    if (mContext && mContext->GetEditorServer()) region->AddAutoChild(GetSelf(), made);
}

void Entity::RemoveAttachment(AttachmentInfo& record) {
    Entity* child = ObjectCast<Entity>(record.mChild.Get());
    if (!child) return;
    RegionMgr* region = GetRegionMgr();
    if (record.mFadeOutOnDestruction)
        child->DestroyAsChild();
    else if (region)
        region->DestroyObject(record.mChild.Lock());
    if (region && mContext && mContext->GetEditorServer()) region->RemoveAutoChild(GetSelf(), record.mChild);
    record.mChild.Reset();
}

bool Entity::IsAutoChild(const Object* child) const {
    if (!child) return false;
    for (const Array<AttachmentInfo>* list : {&mAutoSimChildren, &mServerChildren})
        for (const AttachmentInfo& record : *list)
            if (record.mChild.Get() == child) return true;
    return false;
}

void Entity::TransferAttachments(Entity& source, bool noCopy) {
    RegionMgr* region = GetRegionMgr();
    // A snapshot: moving a child changes the source's list.
    const Array<WeakPtr<Object>> children = source.mChildren;
    for (size_t i = children.Size(); i-- > 0;) {
        Entity* child = ObjectCast<Entity>(children[i].Get());
        if (!child) continue;
        switch (child->mAttachmentType) {
        case AT_INHERIT:
            child->AttachTo(GetSelf(), child->mAttachBone.mValue);
            break;
        case AT_COPY: {
            if (noCopy || !region) break;
            EntityCreateArgs args(child->GetType(), GetPosition(), GetRotation(), GetSelf());
            args.mKind = IsMasterRole() ? 3 : 4;
            args.mAttachParent = GetSelf();
            args.mAttachBone = child->mAttachBone.mValue;
            args.mLocalPosition = child->mLocalPosition.mValue;
            args.mLocalRotation = child->mLocalRotation.mValue;
            SmartPtr<Object> made;
            region->CreateEntity(made, args);
            if (made) OnAttachmentChanged(made, children[i]);
            break;
        }
        case AT_NONE:
        default:
            if (region) region->DestroyObject(children[i].Lock());
            break;
        }
    }
}

void Entity::DestroyParentChain() {
    RegionMgr* region = GetRegionMgr();
    if (!region) return;
    Array<WeakPtr<Object>> marked;
    Entity* current = this;
    Entity* ancestor = GetAttachParentEntity();
    for (int depth = 0; ancestor && depth < kMaxAttachDepth; ++depth) {
        const AttachmentInfo* found = nullptr;
        for (const AttachmentInfo& record : ancestor->mAutoSimChildren)
            if (record.mChild.Get() == current) found = &record;
        if (found && !found->mDestroyParentOnDeath) break;
        if (found) marked.PushBack(ancestor->GetSelf());
        current = ancestor;
        ancestor = ancestor->GetAttachParentEntity();
    }
    for (const WeakPtr<Object>& handle : marked) region->DestroyObject(handle.Lock());
}
