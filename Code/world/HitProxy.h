#pragma once
// HitProxy ("/NE/Types/Physics/HitProxy"): a shape attached to an entity that
// takes damage on its behalf. The least of it the world's damage code uses:
// the impact-only flag and its own damage handling (the base takes nothing).
#include "world/Entity.h"

struct DamageData;

class HitProxy : public Entity {
    NS_DECLARE_CLASS(HitProxy, Entity)
public:
    HitProxy() = default;
    // Accepts only impact damage ("DT_IMPACT", "DT_PHYSICS_IMPACT").
    virtual bool AcceptsOnlyImpactDamage() const { return mImpactOnly; }
    // True when the damage was taken; firstHit is true for the first hurt of
    // its attach root in one blast.
    virtual bool TakeDamage(const DamageData& damage, bool firstHit) { return false; }

    bool mImpactOnly = false;
    // The scale of the prefab instance that placed it (1 otherwise).
    float mScale = 1.0f;
};

inline ObjectType* HitProxy::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<HitProxy, false>("/NE/Types/Physics/", "HitProxy", &Entity::GetTypeDesc);
}
