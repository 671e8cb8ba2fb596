#include "input/ForceFeedbackEvent.h"

#include "types/Archive.h"
#include "types/Serializers.h"

const char* const kShakeTypeNames = "ST_STANDARD, ST_RUMBLE, ST_IMPACT";
const char* const kForceTypeNames =
    "FT_FORCE, FT_IMPULSE, FT_VELOCITY_CHANGE, FT_SMOOTH_IMPULSE, FT_SMOOTH_VELOCITY_CHANGE, FT_ACCELERATION";

namespace {

template <class E>
Archive& SerializeNamedEnum(Archive& ar, E& value, const char* names) {
    // The third pass (reference counting) has no use for the value.
    if (ar.GetMode() == 2) return ar;
    return SerializeEnumMember(ar, value, names);
}

}  // namespace

Archive& SerializeShakeType(Archive& ar, ShakeType& value, const char*) {
    return SerializeNamedEnum(ar, value, kShakeTypeNames);
}

Archive& SerializeForceType(Archive& ar, ForceType& value, const char*) {
    return SerializeNamedEnum(ar, value, kForceTypeNames);
}

void ForceFeedbackEvent::SerializeProperties(Archive& ar) {
    NS_PROPERTY_NAMED(ar, "args.origin", mOrigin, "Origin");
    NS_PROPERTY_NAMED(ar, "args.radius", mRadius, "Radius");
    NS_PROPERTY_NAMED(ar, "args.strength", mStrength, "Strength");
    NS_PROPERTY_NAMED(ar, "args.flash", mFlash, "Flash");
    NS_PROPERTY_NAMED(ar, "args.type", mType, "Type", PropEnum(kShakeTypeNames));
}

void ForceFeedbackEvent::SerializeBits(Archive& ar) {
    float x = mOrigin.x, y = mOrigin.y, z = mOrigin.z;
    ar.SerializeFloat(x).SerializeFloat(y).SerializeFloat(z);
    ar.SerializeFloat(mRadius).SerializeFloat(mStrength).SerializeFloat(mFlash);
    SerializeShakeType(ar, mType, "args.type");
    // The fourth component does not travel.
    if (ar.IsLoading()) mOrigin = Vector(x, y, z, 0.0f);
}
