#include "physics/ZonePhysics.h"

#include "types/Archive.h"
#include "types/Serializers.h"

NS_IMPLEMENT_CLASS(ZonePhysics, Object, "/NE/Types/Physics/")

ZonePhysics::ZonePhysics() = default;
ZonePhysics::~ZonePhysics() = default;

void ZonePhysics::SerializeProperties(Archive& archive) {
    Object::SerializeProperties(archive);
    NS_PROPERTY(archive, mGravitationalAcceleration, "Acceleration due to gravity [m/s^2]");
}
