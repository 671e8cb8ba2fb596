#pragma once
// ZonePhysics ("/NE/Types/Physics/ZonePhysics"): the physics attributes a
// zone (and a region's default) refers to: the gravitational acceleration
// inside it. Levels name instance types derived from it; nothing in the
// world applies the value yet.
#include "Base/Math/Vector.h"
#include "types/TypeDecl.h"

class ZonePhysics : public Object {
    NS_DECLARE_CLASS(ZonePhysics, Object)
public:
    ZonePhysics();
    ~ZonePhysics() override;
    // After Object's: "GravitationalAcceleration".
    void SerializeProperties(Archive& archive) override;

    Vector mGravitationalAcceleration{0, 0, 0, 0};
};
