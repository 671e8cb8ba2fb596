#pragma once
// Sound ("/NE/Types/Sound/Sound"): the resource a world plays, the base of
// samples and banks. The world asks it what the NPCs should perceive of it,
// the key of its subtitle, its force feedback and controller rumble, and how
// long it lasts. The base is a silent sound: no perception, no subtitle, no
// feedback, no length.
#include "Base/String.h"
#include "resources/ResourceRef.h"
#include "sound/SoundInstance.h"
#include "types/ResourceBase.h"

struct PerceptionEvent;

class Sound : public ResourceBase {
    NS_DECLARE_CLASS(Sound, ResourceBase)
public:
    Sound() = default;
    // Writes what the NPCs perceive of the sound into the event.
    virtual void FillPerceptionEvent(PerceptionEvent& event) const {}
    // 0: the NPCs do not perceive the sound.
    virtual int32 GetPerceptionClass() const { return 0; }
    // The localisation key of the sound's subtitle (empty: none).
    virtual String GetSubtitleKey() const { return String(); }
    // Force feedback around the sound: a strength and a radius.
    virtual void GetForceFeedback(float& strength, float& radius) const {
        strength = 0.0f;
        radius = 0.0f;
    }
    virtual RumbleSettings GetRumbleSettings() const { return RumbleSettings(); }
    // Seconds.
    virtual float GetDuration() const { return 0.0f; }
};

inline ObjectType* Sound::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<Sound, false>("/NE/Types/Sound/", "Sound", &ResourceBase::GetTypeDesc);
}

// What a server sends a remote player so that the player's client plays a
// sound: the sound, its emitter (may be null), where, the two play values
// and the subtitle priority.
struct SoundPlayRecord {
    TypeRes mSound;
    WeakPtr<Object> mEntity;
    Vector mPosition{0, 0, 0, 0};
    float mFirstValue = 0.0f;
    float mSecondValue = 0.0f;
    int32 mPriority = 1;
};
