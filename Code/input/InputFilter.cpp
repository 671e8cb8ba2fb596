#include "input/InputFilter.h"

#include "types/Serializers.h"

NS_IMPLEMENT_CLASS(InputFilter, Object, "/NE/Types/Input/")
NS_IMPLEMENT_CLASS(ForceFeedbackEffect, ResourceBase, "/NE/Types/Input/")


InputFilter::InputFilter() {
    for (InputAction a = 0; a < kInputActionCount; ++a) mTable[a] = IsNamedInputAction(a) ? &mFlags[a] : &mSpare;
}

void InputFilter::SerializeProperties(Archive& archive) {
    Object::SerializeProperties(archive);
    for (InputAction a = 0; a < kNamedActionCount; ++a) {
        if (!IsNamedInputAction(a)) continue;
        archive.SetPropertyName(GetActionPropertyDecl(a));
        archive.SerializeBool(mFlags[a]);
    }
}

void ForceFeedbackEffect::SerializeProperties(Archive& archive) {
    ResourceBase::SerializeProperties(archive);
    NS_PROPERTY(archive, mDuration, "How long to rumble in seconds, can be fractional");
    NS_PROPERTY(archive, mLowFrequencyMagnitude, "How strong to vibrate using low frequency actuator (left side)");
    NS_PROPERTY(archive, mHighFrequencyMagnitude, "How strong to vibrate using high frequency actuator (right side)");
}

