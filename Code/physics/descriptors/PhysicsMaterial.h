#pragma once
// PhysicsMaterial ("/NE/Types/Physics/PhysicsMaterial"): how a surface behaves
// in the simulation (friction, restitution, density) and what it is for the
// game (its surface type, whether bullet and visibility rays pass through
// it). A resource: authored as named instances, referenced by collision
// volumes, meshes and behaviours. The engine's default material is
// "/NE/Types/Physics/Materials/Default".
#include "Base/Math/Vector.h"
#include "types/ResourceBase.h"

enum SurfaceType : int32 {
    ST_DEFAULT,
    ST_METAL,
    ST_PERFORATED_METAL,
    ST_STONE,
    ST_DIRT,
    ST_FLUID,
    ST_WOOD,
    ST_GLASS,
    ST_NON_BREAKING_GLASS,
    ST_FLESH,
    ST_DRYWALL,
    ST_BRICK,
    ST_PIPE,
    ST_TEXTILE,
    ST_SYNTHETIC,
    ST_CORVANE_FLESH,
    ST_CORVANE_FLESH_BIG,
    ST_ICE,
    ST_IRON,
    ST_PLAYER_FLESH,
    ST_STALKER_FLESH,
    ST_VEGETATION,
    ST_CERAMIC,
    ST_PLASTIC,
    ST_GRASS,
    ST_PAPER,
    ST_WINE,
    ST_ARMOUR,
    ST_WATER_STREAM,
};

inline constexpr const char* kSurfaceTypeNames =
    "ST_DEFAULT, ST_METAL, ST_PERFORATED_METAL, ST_STONE, ST_DIRT, ST_FLUID, ST_WOOD, ST_GLASS, "
    "ST_NON_BREAKING_GLASS, ST_FLESH, ST_DRYWALL, ST_BRICK, ST_PIPE, ST_TEXTILE, ST_SYNTHETIC, ST_CORVANE_FLESH, "
    "ST_CORVANE_FLESH_BIG, ST_ICE, ST_IRON, ST_PLAYER_FLESH, ST_STALKER_FLESH, ST_VEGETATION, ST_CERAMIC, "
    "ST_PLASTIC, ST_GRASS, ST_PAPER, ST_WINE, ST_ARMOUR, ST_WATER_STREAM";

// How the values of two touching surfaces combine.
enum CombineMode : int32 { CM_AVERAGE, CM_MINIMUM, CM_MULTIPLY, CM_MAXIMUM };
inline constexpr const char* kCombineModeNames = "Average, Minimum, Multiply, Maximum";

class PhysicsMaterial : public ResourceBase {
    NS_DECLARE_CLASS(PhysicsMaterial, ResourceBase)
public:
    static constexpr const char* kDefaultPath = "/NE/Types/Physics/Materials/Default";

    PhysicsMaterial();
    ~PhysicsMaterial() override;
    // The dynamic frictions are kept within [0, min(static friction, 1)]
    // before they pass (a value read replaces them as read). Loading raises
    // the archive's changed flag when mAnisotropic changed, or a static
    // friction changed by 0.01 or more while the smaller of its old and new
    // value is below 1.
    void SerializeProperties(Archive& archive) override;

    Vector mDirectionOfAnisotropy{0, 0, 0, 0};
    SurfaceType mSurfaceType = ST_DEFAULT;
    CombineMode mRestitutionCombineMode = CM_AVERAGE;
    CombineMode mFrictionCombineMode = CM_AVERAGE;
    float mDensity = 1.0f;
    float mRestitution = 0.0f;
    float mStaticFriction = 0.01f;
    float mDynamicFriction = 0.0f;
    float mStaticFrictionV = 0.01f;
    float mDynamicFrictionV = 0.0f;
    bool mBulletRayPassable = false;
    bool mVisibilityRayPassable = false;
    bool mAnisotropic = false;
};
