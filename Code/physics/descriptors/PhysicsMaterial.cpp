#include "physics/descriptors/PhysicsMaterial.h"

#include <algorithm>
#include <cmath>

#include "types/Archive.h"
#include "types/Serializers.h"

NS_IMPLEMENT_CLASS(PhysicsMaterial, ResourceBase, "/NE/Types/Physics/")

PhysicsMaterial::PhysicsMaterial() = default;
PhysicsMaterial::~PhysicsMaterial() = default;

namespace {

// A change of a static friction that matters to which dynamic values apply.
bool FrictionChangeMatters(float before, float after) {
    return std::fabs(after - before) >= 0.01f && std::min(before, after) < 1.0f;
}

// A dynamic friction kept within [0, min(static friction, 1)]; a static
// friction that is not a number allows only 0.
float DynamicFrictionLimit(float staticFriction) {
    const float limit = std::min(staticFriction, 1.0f);
    return limit > 0.0f ? limit : 0.0f;
}

float ClampDynamicFriction(float value, float limit) {
    return value > 0.0f ? std::min(value, limit) : 0.0f;
}

}  // namespace

void PhysicsMaterial::SerializeProperties(Archive& archive) {
    ResourceBase::SerializeProperties(archive);
    const bool anisotropicBefore = mAnisotropic;
    const float staticBefore = mStaticFriction;
    const float staticVBefore = mStaticFrictionV;
    NS_PROPERTY(archive, mDensity, "Density [kg/m^3]", PropRange(0.001f, 10000.0f));
    NS_PROPERTY(archive, mSurfaceType, "Surface type for effects", PropEnum(kSurfaceTypeNames));
    NS_PROPERTY(archive, mBulletRayPassable, "Material is passable by bullet rays");
    NS_PROPERTY(archive, mVisibilityRayPassable, "Material is passable by visibility rays");
    NS_PROPERTY(archive, mRestitutionCombineMode, "Method to combine restitution from both surfaces",
                PropEnum(kCombineModeNames));
    NS_PROPERTY(archive, mRestitution, "Bounciness [scalar]", PropRange(0.0f, 1.0f));
    NS_PROPERTY(archive, mFrictionCombineMode, "Method to combine friction from both surfaces",
                PropEnum(kCombineModeNames));
    NS_PROPERTY(archive, mStaticFriction,
                "Friction coefficient when surfaces are motionless relative to one-another [scalar]",
                PropRange(0.01f, 10.0f));
    float limit = DynamicFrictionLimit(mStaticFriction);
    mDynamicFriction = ClampDynamicFriction(mDynamicFriction, limit);
    NS_PROPERTY(archive, mDynamicFriction,
                "Friction coefficient when surfaces are in motion relative to one-another [scalar]",
                PropRange(0.0f, limit));
    NS_PROPERTY(archive, mAnisotropic, "Material has differing friction in V direction");
    {
        EditLevelScope level(archive, false, mAnisotropic ? 5 : 1);
        NS_PROPERTY(archive, mDirectionOfAnisotropy, "Direction of Anisotropy in shape space");
        NS_PROPERTY(archive, mStaticFrictionV,
                    "Friction coefficient (in V dir) when surfaces are motionless relative to one-another [scalar]",
                    PropRange(0.01f, 10.0f));
        limit = DynamicFrictionLimit(mStaticFrictionV);
        mDynamicFrictionV = ClampDynamicFriction(mDynamicFrictionV, limit);
        NS_PROPERTY(archive, mDynamicFrictionV,
                    "Friction coefficient (in V dir) when surfaces are in motion relative to one-another [scalar]",
                    PropRange(0.0f, limit));
    }
    if (archive.IsLoading() && (anisotropicBefore != mAnisotropic ||
                                FrictionChangeMatters(staticBefore, mStaticFriction) ||
                                FrictionChangeMatters(staticVBefore, mStaticFrictionV)))
        archive.mStructureChanged = true;
}
