#pragma once
// SoundInstance: one playing sound, as the world's region sees it for
// controller rumble and subtitles: the rumble settings of its sound, where it
// plays, how far it has played, its current amplitude, whether it still
// plays or loops, its length and when it last rumbled. The base is a silent
// instance that is not playing and whose sound has no rumble.
#include "Base/Math/Vector.h"
#include "types/TypeDecl.h"

// A sound's controller rumble: two motor strengths, how long one rumble
// lasts, the radius it fades out over (0 or less: no fading) and whether it
// follows the sound's amplitude.
struct RumbleSettings {
    float mStrengthA = 0.0f;
    float mStrengthB = 0.0f;
    float mDuration = 0.0f;
    float mRadius = 0.0f;
    bool mFollowAmplitude = false;
};

class SoundInstance : public Object {
    NS_DECLARE_CLASS(SoundInstance, Object)
public:
    SoundInstance() = default;
    virtual RumbleSettings GetRumbleSettings() const { return RumbleSettings(); }
    // Seconds played so far.
    virtual float GetPlayPosition() const { return 0.0f; }
    virtual float GetAmplitude() const { return 0.0f; }
    virtual Vector GetPosition() const { return Vector(0, 0, 0, 0); }
    virtual bool IsPlaying() const { return false; }
    virtual bool IsLooping() const { return false; }
    // How far the instance has played, as a fraction of its length.
    virtual float GetDelta() const { return 0.0f; }
    // Seconds the instance lasts.
    virtual float GetDuration() const { return 0.0f; }

    // The play position of the last rumble sent for this instance.
    float mLastRumbleTime = 0.0f;
};

inline ObjectType* SoundInstance::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<SoundInstance, false>("/NE/Types/Sound/", "SoundInstance",
                                                                &Object::GetTypeDesc);
}
