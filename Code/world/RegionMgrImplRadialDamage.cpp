// Radial damage: everything around a point is hurt, each attached group at
// most once (hit proxies take their own share), with linear falloff over the
// radius and, for explosions against avatars, a line-of-sight test.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Base/Math/Geometry.h"
#include "physics/PhysicsMgr.h"
#include "physics/Raycast.h"
#include "world/BaseAvatar.h"
#include "world/DamageData.h"
#include "world/HitProxy.h"
#include "world/RadialDamageParams.h"
#include "world/RegionMgrImpl.h"

namespace {

bool SameObject(const Object* a, const Object* b) { return a == b; }

float DistanceToBox(const Vector& point, const Box& box) {
    float sum = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        const float v = point[axis];
        const float d = v < box.mMin[axis] ? box.mMin[axis] - v : v > box.mMax[axis] ? v - box.mMax[axis] : 0.0f;
        sum += d * d;
    }
    return std::sqrt(sum);
}

bool BoxContains(const Box& box, const Vector& point) {
    for (int axis = 0; axis < 3; ++axis)
        if (point[axis] < box.mMin[axis] || point[axis] > box.mMax[axis]) return false;
    return true;
}

Box WorldBounds(const Entity& entity) {
    Box box;
    entity.GetBounds(box);
    return box;
}

Entity* RootOf(Entity* entity) {
    Entity* root = entity->GetAttachRoot();
    return root ? root : entity;
}

// floor(value + 0.5) as an int32; out-of-range values are clamped and a NaN
// gives 0 (a scale query or script may hand anything).
int32 RoundToInt(double value) {
    if (!(value == value)) return 0;
    return int32(std::clamp(std::floor(value + 0.5), -2147483648.0, 2147483647.0));
}

struct Victim {
    SmartPtr<Object> mHandle;
    float mDistance;
};

}  // namespace

void RegionMgrImpl::RadialDamage(const RadialDamageParams& p) {
    // A blast without reach hurts nothing (the falloff divides by the radius).
    if (!(p.radius > 0.0f)) return;
    Context* world = mContext.Get();
    RangeSearchingSrvc* ranges = world ? world->GetRangeSearchingSrvc() : nullptr;
    if (!ranges) return;

    float sourceScale = 1.0f;
    if (const BaseAvatar* sourceAvatar = ObjectCast<BaseAvatar>(p.source.Get()))
        sourceScale = sourceAvatar->GetDamageScale(6);

    Array<WeakPtr<Object>> found;
    ranges->CollectInRadius(found, p.center, p.radius, Entity::GetTypeDesc());
    Array<Victim> victims;
    for (const WeakPtr<Object>& handle : found) {
        const Entity* entity = ObjectCast<Entity>(handle.Get());
        if (entity) victims.PushBack(Victim{handle.Lock(), DistanceToBox(p.center, WorldBounds(*entity))});
    }
    std::stable_sort(victims.begin(), victims.end(),
                     [](const Victim& a, const Victim& b) { return a.mDistance < b.mDistance; });

    const bool explosion = p.type == DT_EXPLOSION;
    const bool fallsOff = !p.forceNoFalloffAndNoCover && (explosion || p.type == DT_FIRE);
    Array<SmartPtr<Object>> damagedRoots;
    auto wasDamaged = [&damagedRoots](const Object* root) {
        for (const SmartPtr<Object>& done : damagedRoots)
            if (done.Get() == root) return true;
        return false;
    };

    for (const Victim& victim : victims) {
        Entity* entity = ObjectCast<Entity>(victim.mHandle.Get());
        if (!entity || IsPendingDestruction(entity)) continue;
        Entity* root = RootOf(entity);
        if (p.ignoreSource && (SameObject(root, p.source.Get()) || SameObject(entity, p.source.Get()))) continue;
        HitProxy* proxy = ObjectCast<HitProxy>(entity);
        if (proxy && proxy->AcceptsOnlyImpactDamage()) continue;
        const bool firstHit = proxy && !wasDamaged(root);
        if (!proxy && wasDamaged(root)) continue;
        if (entity != root && !entity->IsVisible()) continue;

        const Box bounds = WorldBounds(*entity);
        const float distance = DistanceToBox(p.center, bounds);
        const float falloff = std::clamp(1.0f - distance / p.radius, 0.0f, 1.0f);
        int32 amount = p.amount;
        int32 stun = p.stunAmount;
        if (fallsOff) {
            amount = RoundToInt(double(p.amount) * falloff);
            stun = RoundToInt(double(p.stunAmount) * falloff);
        }

        Vector target = (bounds.mMin + bounds.mMax) * 0.5f;
        BaseAvatar* avatarRoot = ObjectCast<BaseAvatar>(root);
        if (avatarRoot) {
            WeakPtr<Object> player;
            avatarRoot->GetPlayer(player);
            if (!player.Get()) target = avatarRoot->GetHitPartPosition(1);
        }
        Vector direction = target - p.center;
        direction.w = 0.0f;
        RaycastHit hit;

        if (explosion && !p.forceNoFalloffAndNoCover && avatarRoot) {
            const float length = direction.Length();
            if (!BoxContains(bounds, p.center) && length > 1e-6f && length > 1.0f) {
                direction = direction * (1.0f / length);
                RaycastQuery query;
                query.mStart = p.center;
                query.mEnd = p.center + direction * p.radius;
                query.mFlags = 1;
                if (p.ignoreSource) query.mIgnore.PushBack(p.source);
                if (ranges->CastRay(query, hit)) {
                    Entity* blocker = ObjectCast<Entity>(hit.mHitEntity.Get());
                    if (!blocker || RootOf(blocker) != root) continue;  // in cover
                }
                if (hit.mEntity.Get() != root) {
                    hit.mHitEntity = root->GetSelf();
                    hit.mEntity = root->GetSelf();
                    hit.mPart = -1;
                }
            }
        } else {
            hit.mHitEntity = entity->GetSelf();
            if (avatarRoot) {
                HitPartQuery query;
                query.mOrigin = p.center;
                query.mDirection = direction;
                query.mPoint = target;
                query.mMaxDistance = FLT_MAX;
                if (avatarRoot->ResolveHitPart(query)) {
                    hit.mPart = query.mPartIndex;
                    hit.mPartName = query.mPartName;
                }
            }
        }

        if (hit.mNormal.LengthSquared() < 1e-12f) {
            if (!(direction.LengthSquared() > 0.0f)) continue;
            direction = direction * (1.0f / direction.Length());
        }
        const Vector impulse = (Vector(0, 1, 0, 0) * p.verticalImpulse + direction * p.horizontalImpulse) * falloff;
        hit.mPosition = p.center;
        hit.mNormal = direction;

        DamageData damage(p.type, p.source, RoundToInt(double(amount) * sourceScale), p.center, impulse,
                          hit, p.hitEffect, stun);
        damage.SetSourceObject(p.sourceObject.Get() ? p.sourceObject : p.source);
        damage.mSeverLimbOnDeath = p.severLimbOnDeath;

        SmartPtr<Object> rootHandle = root->GetSelf().Lock();
        if (mSide == 1) {
            if (proxy)
                proxy->ReplicaDamaged(damage);
            else
                root->ReplicaDamaged(damage);
            damagedRoots.PushBack(rootHandle);
        } else if (proxy) {
            if (proxy->TakeDamage(damage, firstHit)) damagedRoots.PushBack(rootHandle);
        } else {
            root->MasterDamaged(damage);
            damagedRoots.PushBack(rootHandle);
        }
    }
}

void RegionMgrImpl::ScriptRadialDamage(const WeakPtr<Object>& source, const Vector& center, double amount,
                                       float radius) {
    const bool hasSource = source.Get() != nullptr;
    const int32 whole = amount == amount ? int32(std::trunc(std::clamp(amount, -2147483648.0, 2147483647.0))) : 0;
    RadialDamageParams params(center, whole, DT_EXPLOSION,
                              source, radius, hasSource, 0.15f, 0.1f, 0, false, TypeRes(), false, WeakPtr<Object>());
    RadialDamage(params);
}
