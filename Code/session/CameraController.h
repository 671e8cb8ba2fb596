#pragma once
// CameraControllerBase ("/NE/Types/Engine/CameraControllerBase"): what moves
// a player's camera each frame and turns shakes and screen effects into
// camera work. NullCameraController is the controller a player holds until
// a real one is made: it keeps the view angles it is given and does nothing
// else.
#include "Base/Math/Vector.h"
#include "types/TypeDecl.h"

struct ForceFeedbackEvent;

// A screen effect sent to a player: a texture shown for a hit near a place.
struct ScreenEffectRecord {
    ObjectType* mTexture = nullptr;
    Vector mPosition{0, 0, 0, 0};
    float mRadius = 0.1f;
    float mValues[3] = {1.0f, -1.0f, -1.0f};
};

class CameraControllerBase : public Object {
    NS_DECLARE_CLASS(CameraControllerBase, Object)
public:
    ~CameraControllerBase() override = default;
    virtual void Update(float dt) = 0;
    virtual void SetOwner(const WeakPtr<Object>& player) = 0;
    virtual void OnForceFeedback(const ForceFeedbackEvent& event) = 0;
    virtual void OnScreenEffect(const ScreenEffectRecord& effect) = 0;
    virtual void GetViewAngles(float& heading, float& pitch, float& bank) const = 0;
    virtual void SetViewAngles(float heading, float pitch, float bank) = 0;
};

inline ObjectType* CameraControllerBase::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<CameraControllerBase, true>("/NE/Types/Engine/", "CameraControllerBase",
                                                                      &Object::GetTypeDesc);
}

class NullCameraController : public CameraControllerBase {
    NS_DECLARE_CLASS(NullCameraController, CameraControllerBase)
public:
    NullCameraController() = default;
    void Update(float) override {}
    void SetOwner(const WeakPtr<Object>& player) override { mOwner = player; }
    void OnForceFeedback(const ForceFeedbackEvent&) override {}
    void OnScreenEffect(const ScreenEffectRecord&) override {}
    void GetViewAngles(float& heading, float& pitch, float& bank) const override {
        heading = mAngles[0];
        pitch = mAngles[1];
        bank = mAngles[2];
    }
    void SetViewAngles(float heading, float pitch, float bank) override {
        mAngles[0] = heading;
        mAngles[1] = pitch;
        mAngles[2] = bank;
    }
    Object* GetOwner() const { return mOwner.Get(); }

private:
    WeakPtr<Object> mOwner;
    float mAngles[3] = {0, 0, 0};
};

inline ObjectType* NullCameraController::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<NullCameraController, false>("/NE/Types/Engine/", "NullCameraController",
                                                                       &CameraControllerBase::GetTypeDesc);
}
