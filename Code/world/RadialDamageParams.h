#pragma once
// RadialDamageParams: a request to hurt everything around a point
// (RegionMgrImpl::RadialDamage). The centre, the source and the source object
// are not part of its property form.
#include "Base/Math/Vector.h"
#include "Base/SmartPtr.h"
#include "resources/ResourceRef.h"

class Archive;
class Object;

struct RadialDamageParams {
    RadialDamageParams() = default;
    RadialDamageParams(const Vector& center, int32 amount, int32 type, const WeakPtr<Object>& source, float radius,
                       bool ignoreSource, float verticalImpulse, float horizontalImpulse, int32 stunAmount,
                       bool forceNoFalloffAndNoCover, const TypeRes& hitEffect, bool severLimbOnDeath,
                       const WeakPtr<Object>& sourceObject)
        : center(center), amount(amount), type(type), source(source), radius(radius), ignoreSource(ignoreSource),
          forceNoFalloffAndNoCover(forceNoFalloffAndNoCover), hitEffect(hitEffect), verticalImpulse(verticalImpulse),
          horizontalImpulse(horizontalImpulse), stunAmount(stunAmount), severLimbOnDeath(severLimbOnDeath),
          sourceObject(sourceObject) {}

    // "amount", "type", "radius", "ignoreSource", "forceNoFalloffAndNoCover",
    // "hitEffect", "verticalImpulse", "horizontalImpulse", "stunAmount",
    // "severLimbOnDeath".
    void SerializeProperties(Archive& archive);

    Vector center{0, 0, 0, 0};
    int32 amount = 0;
    int32 type = 0;
    WeakPtr<Object> source;
    float radius = 0.0f;
    bool ignoreSource = true;
    bool forceNoFalloffAndNoCover = false;
    TypeRes hitEffect;
    float verticalImpulse = 0.15f;
    float horizontalImpulse = 0.1f;
    int32 stunAmount = 0;
    bool severLimbOnDeath = false;
    WeakPtr<Object> sourceObject;
};
