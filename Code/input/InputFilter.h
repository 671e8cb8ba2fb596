#pragma once
// InputFilter: the set of actions a listener lets through. ForceFeedbackEffect:
// a rumble description (duration and the strength of the two motors).
#include "Base/Types.h"
#include "input/InputAction.h"
#include "types/Object.h"
#include "types/ResourceBase.h"
#include "types/TypeDecl.h"

class InputFilter : public Object {
    NS_DECLARE_CLASS(InputFilter, Object)
public:
    InputFilter();
    ~InputFilter() override = default;

    // Only named actions can be allowed; unnamed slots and "NOT_MAPPED"
    // never are.
    bool IsAllowed(InputAction action) const { return *mTable[Slot(action)]; }
    void SetAllowed(InputAction action, bool allowed) {
        if (IsNamedInputAction(action)) mFlags[action] = allowed;
    }
    // Object's properties, then one bool per named action, named like it.
    void SerializeProperties(Archive& archive) override;

private:
    static int32 Slot(InputAction action) { return action >= 0 && action < kInputActionCount ? action : kActionNotMapped; }

    bool mFlags[kInputActionCount] = {};  // unnamed slots stay false
    bool mSpare = false;
    const bool* mTable[kInputActionCount];
};

class ForceFeedbackEffect : public ResourceBase {
    NS_DECLARE_CLASS(ForceFeedbackEffect, ResourceBase)
public:
    ForceFeedbackEffect() = default;
    ~ForceFeedbackEffect() override = default;
    void SerializeProperties(Archive& archive) override;

    float mDuration = 0.0f;                // seconds
    float mLowFrequencyMagnitude = 0.0f;   // 0-1, the left motor
    float mHighFrequencyMagnitude = 0.0f;  // 0-1, the right motor
};
