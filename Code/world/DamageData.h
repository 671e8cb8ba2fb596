#pragma once
// The damage record handed to entities that take damage, and the damage
// types. Only what the world's radial damage fills in: the rest of the
// damage and injury code builds its records the same way.
#include "Base/Math/Vector.h"
#include "Base/SmartPtr.h"
#include "Base/Symbol.h"
#include "physics/Raycast.h"
#include "resources/ResourceRef.h"

class Object;

enum DamageType : int32 {
    DT_BULLET, DT_EXPLOSION, DT_STUN, DT_IMPACT, DT_KNOCKDOWN, DT_THROW, DT_BLADE, DT_SERRATED_BLADE,
    DT_FINISHER, DT_INFERON, DT_FIRE, DT_WATER, DT_FREEZE, DT_ELECTRICITY, DT_CALLBACK, DT_INVALID,
    DT_CINEMATIC, DT_POWERSHIELD, DT_ANY, DT_SUICIDE, DT_SUPERNATURAL, DT_FORCEFIELD, DT_PHYSICS_IMPACT,
    DT_GRAB_PULL,
};

// The names of the damage types in order, as an enumeration's names text.
inline constexpr const char* kDamageTypeNames =
    "DT_BULLET, DT_EXPLOSION, DT_STUN, DT_IMPACT, DT_KNOCKDOWN, DT_THROW, DT_BLADE, DT_SERRATED_BLADE, "
    "DT_FINISHER, DT_INFERON, DT_FIRE, DT_WATER, DT_FREEZE, DT_ELECTRICITY, DT_CALLBACK, DT_INVALID, "
    "DT_CINEMATIC, DT_POWERSHIELD, DT_ANY, DT_SUICIDE, DT_SUPERNATURAL, DT_FORCEFIELD, DT_PHYSICS_IMPACT, "
    "DT_GRAB_PULL";

struct DamageData {
    DamageData() = default;
    DamageData(int32 type, const WeakPtr<Object>& source, int32 amount, const Vector& origin, const Vector& impulse,
               const RaycastHit& hit, const TypeRes& resource, int32 stunAmount)
        : mType(type), mSource(source), mAmount(amount), mOrigin(origin), mImpulse(impulse), mHit(hit),
          mResource(resource), mStunAmount(stunAmount), mSourceObject(source) {}
    void SetSourceObject(const WeakPtr<Object>& object) { mSourceObject = object; }

    int32 mType = DT_BULLET;
    WeakPtr<Object> mSource;
    int32 mAmount = 0;
    Vector mOrigin{0, 0, 0, 0};
    Vector mImpulse{0, 0, 0, 0};
    RaycastHit mHit;
    TypeRes mResource;
    int32 mStunAmount = 0;
    WeakPtr<Object> mSourceObject;
    // Carried for the victim: a death by this damage severs a limb; the
    // delivering projectile was marked.
    bool mSeverLimbOnDeath = false;
    bool mFromMarkedProjectile = false;
    // The impact effect the victim shows; set once the damage was handed to
    // the replica side of a shared world (it is not handed again).
    Symbol mImpactEffect;
    bool mReplicated = false;
};
