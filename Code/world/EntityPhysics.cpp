// Entity: the physics body it describes to the world's physics manager
// (creation, rebuilding, collision-group masks, following the body) and its
// reactions to damage (impulses, callbacks to the source, impact effects).
#include <cmath>

#include "Base/Math/Geometry.h"
#include "effects/EffectsMgr.h"
#include "graphics/GraphicsSys.h"
#include "physics/PhysicsEntityDesc.h"
#include "physics/PhysicsMgr.h"
#include "world/Context.h"
#include "world/DamageData.h"
#include "world/Entity.h"
#include "world/WorldFlags.h"

namespace {

bool UsesStaticBehavior(const Entity& entity) {
    const PhysicsBehavior* behavior = entity.mPhysicsBehaviorInUse.GetAs<PhysicsBehavior>();
    return behavior && behavior->IsStatic();
}

bool IsReplicaRole(int32 role) { return role == 2 || role == 4 || role == 6; }
bool IsMasterSideRole(int32 role) { return role == 1 || role == 3 || role == 5; }

Entity* LiveSource(const DamageData& damage) {
    Entity* source = ObjectCast<Entity>(damage.mSource.Get());
    return source && !RegionMgr::IsPendingDestruction(source) ? source : nullptr;
}

}  // namespace

// ---- the body ---------------------------------------------------------------------------

void Entity::CreatePhysicsBody() {
    if (!mPhysicsBehavior.GetType()) return;
    PhysicsEntityDesc desc = PhysicsEntityDesc::FromBehavior(mPhysicsBehavior);
    if (!desc.mStatic) {
        // A body in an attachment tree collides like the tree's top (or the
        // first static body on the way up).
        Entity* top = this;
        while (Entity* parent = top->GetAttachParentEntity()) {
            top = parent;
            if (UsesStaticBehavior(*top)) break;
        }
        if (top != this)
            for (int i = 0; i < 4; ++i) mCollisionGroups[i] |= top->mCollisionGroups[i];
    }
    for (int i = 0; i < 4; ++i) desc.mMasks[i] |= mCollisionGroups[i];
    BuildPhysicsDesc(desc);
    for (int i = 0; i < 4; ++i) mCollisionGroups[i] = desc.mMasks[i];
    desc.Finish();
}

void Entity::BuildPhysicsDesc(PhysicsEntityDesc& desc) {
    if (!desc.HasShape()) {
        if (mOnlyRegisterBounds) {
            // The world bounds brought into the entity's own frame, as an
            // unrotated box there.
            Matrix44 inverse;
            if (Matrix44::Inverse(GetWorldMatrix(), inverse)) {
                Box local = Box::Empty();
                const Vector& mn = GetBoundsMin();
                const Vector& mx = GetBoundsMax();
                for (int k = 0; k < 8; ++k) {
                    const Vector corner((k & 1) ? mx.x : mn.x, (k & 2) ? mx.y : mn.y, (k & 4) ? mx.z : mn.z, 1.0f);
                    local.ExtendByPoint(Matrix44::TransformCoord(inverse, corner));
                }
                desc.mHasPrimitive = true;
                desc.mBoxCentre = local.GetCenter();
                desc.mBoxCentre.w = 0.0f;
                desc.mBoxHalfExtents = local.GetHalfExtents();
                desc.mBoxHalfExtents.w = 0.0f;
                desc.mBoxRotation = Quaternion(0, 0, 0, 1);
            }
        } else {
            desc.mShape = GetCollisionShape();
            if (!desc.mShape) GetPrimitiveShape(desc);
        }
    }
    desc.mOwner = GetSelf();
    desc.mMass = mExplicitMass > 0.0f ? mExplicitMass : -1.0f;
    PhysicsMgr* physics = GetPhysicsMgr();
    if (!physics || !physics->RegisterEntity(desc)) return;
    // The new registration already holds this behaviour: nothing to rebuild.
    mPhysicsBehaviorInUse = desc.mBehavior;
    mPhysicsEntity = desc.mCreated;
    RegisterPhysicsCallbacks();
}

void Entity::RebuildPhysicsDesc(PhysicsEntityDesc& desc) {
    if (!desc.mBehavior.GetType()) return;
    if (HasPhysicsRegistration())
        if (PhysicsMgr* physics = GetPhysicsMgr()) physics->UnregisterEntity(GetSelf(), true);
    BuildPhysicsDesc(desc);
}

void Entity::UnregisterPhysics(bool flag) {
    if (PhysicsMgr* physics = GetPhysicsMgr()) physics->UnregisterEntity(GetSelf(), flag);
}

void Entity::SetPhysicsBehavior(const TypeRes& behavior) {
    mPhysicsBehavior = behavior;
    const TypeRes old = mPhysicsBehaviorInUse;
    mPhysicsBehaviorInUse = behavior;
    // The change of the behaviour in use rebuilds the body with it.
    if (!behavior.GetType() || (behavior.GetType() == old.GetType() && behavior.GetNode() == old.GetNode())) return;
    if (!mContext) return;
    PhysicsEntityDesc desc = PhysicsEntityDesc::FromBehavior(mPhysicsBehaviorInUse);
    for (int i = 0; i < 4; ++i) desc.mMasks[i] |= mCollisionGroups[i];
    RebuildPhysicsDesc(desc);
    desc.Finish();
}

void Entity::RecreatePhysics() {
    if (HasState(kExcludedFromPhysicsRefresh)) return;
    const TypeRes behavior = mPhysicsBehaviorInUse.GetType() ? mPhysicsBehaviorInUse : mPhysicsBehavior;
    if (HasPhysicsRegistration())
        if (PhysicsMgr* physics = GetPhysicsMgr()) physics->UnregisterEntity(GetSelf(), bool(behavior.GetType()));
    if (!behavior.GetType()) return;
    PhysicsEntityDesc desc = PhysicsEntityDesc::FromBehavior(behavior);
    for (int i = 0; i < 4; ++i) desc.mMasks[i] |= mCollisionGroups[i];
    BuildPhysicsDesc(desc);
    desc.Finish();
}

void Entity::SyncFromPhysics() {
    if (!HasState(kContinuousSceneRefresh)) return;
    SetState(kRenderDirty, true);
    PhysicsMgr* physics = GetPhysicsMgr();
    if (HasPhysicsRegistration() && physics)
        physics->SyncEntity(GetSelf());
    else
        SetState(kContinuousSceneRefresh, false);
    if (GraphicsSys* graphics = GetGraphicsSys()) graphics->RebuildRenderObject(GetSelf());
}

// ---- damage -----------------------------------------------------------------------------

WeakPtr<Object> Entity::GetDamageInstigator() const {
    return mDamageInstigator.IsValid() ? mDamageInstigator : WeakPtr<Object>(GetSelf());
}

namespace {

void ApplyDamageImpulse(Entity& victim, const DamageData& damage) {
    const Vector& impulse = damage.mImpulse;
    if (!(std::fabs(impulse.x) > 1e-6f || std::fabs(impulse.y) > 1e-6f || std::fabs(impulse.z) > 1e-6f)) return;
    if (PhysicsMgr* physics = victim.GetPhysicsMgr()) {
        physics->AddForceAtPosition(victim.GetSelf(), impulse, damage.mHit.mPosition, kForceModeImpulse);
        physics->WakeEntity(victim.GetSelf());
    }
}

void PlayImpactEffect(Entity& victim, const DamageData& damage) {
    EffectsMgr* effects = victim.GetEffectsMgr();
    if (!effects) return;
    Vector direction = damage.mHit.mPosition - damage.mOrigin;
    direction.w = 0.0f;
    effects->PlayImpactEffect(damage.mImpactEffect, damage.mHit.mPosition, direction);
}

}  // namespace

void Entity::MasterDamaged(const DamageData& damage) {
    if (damage.mType == DT_CALLBACK) {
        // A callback damage only tells its source; it pushes nothing.
        if (Entity* source = LiveSource(damage)) source->OnCallbackDamage(GetSelf(), damage);
        return;
    }
    ApplyDamageImpulse(*this, damage);
    if (IsSharedWorld() && mRole != 6 && !damage.mReplicated) {
        DamageData replicated = damage;
        replicated.mReplicated = true;
        ReplicaDamaged(replicated);
    }
}

void Entity::ReplicaDamaged(const DamageData& damage) {
    if (mRole == 6) {
        // One world for both sides: the master reaction pushes the body (once).
        MasterDamaged(damage);
        PlayImpactEffect(*this, damage);
        return;
    }
    if (IsReplicaRole(mRole)) ApplyDamageImpulse(*this, damage);
    if (WantsImpactEffects()) PlayImpactEffect(*this, damage);
    Entity* source = LiveSource(damage);
    if (source && !IsMasterSideRole(source->mRole)) source->OnDamageDealt(damage, GetSelf());
}
