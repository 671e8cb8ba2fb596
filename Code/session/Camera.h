#pragma once
// Camera: a view into a world with its projection. A region makes a default
// one when it initialises.
#include "types/TypeDecl.h"

class Camera : public Object {
    NS_DECLARE_CLASS(Camera, Object)
public:
    Camera() = default;
    virtual void SetProjection(float fieldOfView, float aspectRatio, float nearPlane, float farPlane) {
        mFieldOfView = fieldOfView;
        mAspectRatio = aspectRatio;
        mNearPlane = nearPlane;
        mFarPlane = farPlane;
    }

    float mFieldOfView = 0;
    float mAspectRatio = 1;
    float mNearPlane = 0;
    float mFarPlane = 0;
};

inline ObjectType* Camera::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<Camera, false>("/NE/Types/Engine/", "Camera", &Object::GetTypeDesc);
}
