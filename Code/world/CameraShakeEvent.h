#pragma once
// CameraShakeEvent: a camera shake the region hands to every player whose
// avatar is within its radius of its position (a negative radius reaches
// every player). The texture and parameters A, B and C belong to the camera
// controller that receives it; the region carries them unchanged.
#include "Base/Math/Vector.h"
#include "resources/ResourceRef.h"

class Archive;

struct CameraShakeEvent {
    // The form it travels in to a remote player: the texture reference, the
    // position as three floats, then radius and parameters A, B, C.
    void Serialize(Archive& archive);

    TypeRes mTexture;
    Vector mPosition{0, 0, 0, 0};
    float mRadius = 0.1f;
    float mParamA = 1.0f;
    float mParamB = -1.0f;
    float mParamC = -1.0f;
};
