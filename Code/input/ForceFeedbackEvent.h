#pragma once
// ForceFeedbackEvent: the world's notice that something shook at a place
// (an explosion, a shockwave, a heavy landing). The region hands it to every
// player; each player's camera controller turns it into shake and rumble.
//
// Two stored forms: the property form ("args.origin", "args.radius",
// "args.strength", "args.flash", "args.type") for text and editable objects,
// and the bit form of the remote call (origin x, y, z, radius, strength,
// flash as floats, then the kind as an enumeration; no names).
#include "Base/Math/Vector.h"
#include "Base/Types.h"

class Archive;

enum ShakeType : int32 { ST_STANDARD = 0, ST_RUMBLE = 1, ST_IMPACT = 2 };
enum ForceType : int32 {
    FT_FORCE = 0,
    FT_IMPULSE,
    FT_VELOCITY_CHANGE,
    FT_SMOOTH_IMPULSE,
    FT_SMOOTH_VELOCITY_CHANGE,
    FT_ACCELERATION,
};

extern const char* const kShakeTypeNames;  // "ST_STANDARD, ST_RUMBLE, ST_IMPACT"
extern const char* const kForceTypeNames;  // "FT_FORCE, ... FT_ACCELERATION"

struct ForceFeedbackEvent {
    ForceFeedbackEvent() = default;
    ForceFeedbackEvent(float strength, float radius, ShakeType type)
        : mRadius(radius), mStrength(strength), mType(type) {}

    // Property form (text archives, editable objects).
    void SerializeProperties(Archive& archive);
    // Bit form (the remote call). A kind read outside the list is refused:
    // the stream's error is set and the record keeps ST_STANDARD.
    void SerializeBits(Archive& archive);

    Vector mOrigin{0, 0, 0, 0};
    float mRadius = 0;
    float mStrength = 0;
    float mFlash = 0;
    ShakeType mType = ST_STANDARD;
};

// The two enumerations as other records carry them (an enumeration value
// with its list; a third-pass archive skips it).
Archive& SerializeShakeType(Archive& archive, ShakeType& value, const char* name);
Archive& SerializeForceType(Archive& archive, ForceType& value, const char* name);
