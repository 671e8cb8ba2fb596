#pragma once
// Camera ("/NE/Types/Engine/Camera"): the entity through which a world is
// seen. It keeps its projection, view, view-projection and previous-frame
// matrices and its view frustum up to date, follows a "Camera" bone (and
// takes its field of view from a "fov" bone) while an animation drives it,
// gives depth-of-field values to the renderer and carries the audio
// listener, an entity of "/NE/Types/Engine/Listener" kept just in front of
// it.
//
// Projections are left-handed with clip-space depth 0..1; matrices are
// row-major with the translation in row 3 (Base/Math/Matrix.h).
#include "Base/Math/ConvexVolume.h"
#include "Base/Math/Matrix.h"
#include "world/Entity.h"


// Left-handed perspective from a vertical field of view in degrees.
Matrix44 MakePerspectiveFov(float fovDegrees, float aspect, float nearPlane, float farPlane);
// Left-handed off-centre perspective: row 0 (2n/(r-l), 0, 0, 0), row 1
// (0, 2n/(t-b), 0, 0), row 2 ((l+r)/(l-r), (t+b)/(b-t), f/(f-n), 1), row 3
// (0, 0, n*f/(n-f), 0). The client's capture tiles use it.
Matrix44 PerspectiveOffCenter(float left, float right, float bottom, float top, float nearPlane, float farPlane);
// Left-handed off-centre orthographic projection.
void MakeOrthoOffCenter(Matrix44& out, float left, float right, float bottom, float top, float nearPlane,
                        float farPlane);

class Camera : public Entity {
    NS_DECLARE_CLASS(Camera, Entity)
public:
    Camera();
    ~Camera() override;

    // ---- Entity ----
    void SerializeProperties(Archive& archive) override;
    void OnTransformChanged() override;
    void UpdateReplica(float dt) override;
    bool WantsReplicaUpdate() const override { return true; }

    // ---- values ----
    void SetFocus(float plane, float depth) {
        focalPlane = plane;
        focalDepth = depth;
    }
    float GetFocalPlane() const;
    float GetFocalDepth() const;
    void SetFov(float degrees);
    void SetAspectRatio(float ratio);
    // Stores the four values, rebuilds the matrices and makes the listener
    // when there is none yet.
    void SetPerspective(float fovDegrees, float aspect, float nearPlane, float farPlane);
    // The default camera's set-up (no listener).
    void SetProjection(float fovDegrees, float aspect, float nearPlane, float farPlane);
    void SetTag(int32 value) { tag = value; }
    int32 GetTag() const { return tag; }
    void SetViewFlag(bool flag) { viewFlag = flag; }
    bool GetViewFlag() const { return viewFlag; }
    void SetViewScale(float value) { viewScale = value; }
    float GetViewScale() const { return viewScale; }
    float GetFov() const { return mFovAngle; }
    float GetAspectRatio() const { return aspectRatio; }
    float GetNearPlane() const { return mNearPlane; }
    float GetFarPlane() const { return mFarPlane; }
    Vector GetFocusPoint() const { return focusPoint; }
    const Matrix44& GetView() const { return view; }
    const Matrix44& GetProjection() const { return projection; }
    const Matrix44& GetViewProjection() const { return viewProjection; }
    const Matrix44& GetPreviousView() const { return previousView; }
    const Matrix44& GetPreviousViewProjection() const { return previousViewProjection; }
    const ConvexVolume& GetFrustum() const { return frustum; }
    const Vector& GetForward() const { return forward; }
    const Vector& GetUp() const { return up; }
    const Vector& GetSide() const { return side; }
    SmartPtr<Object> GetListener() const { return listener; }
    // The zone of the world's spatial database just in front of the camera
    // (mNearPlane along its forward axis); null without one.
    void GetZone(WeakPtr<Object>& out) const override;

    // Moves the camera (through the world's transform path).
    using Entity::SetTransform;
    void SetTransform(const Matrix44& matrix);

    float mNearPlane = 0.1f;
    float mFarPlane = 1000.0f;
    float mFovAngle = 50.625f;

protected:
    // True while an animation drives the camera.
    virtual bool IsAnimationPlaying() const { return HasAnimationPlayer(); }

private:
    void RebuildProjection();
    void RebuildViewProjection();
    void RebuildView();
    void CreateListener();
    void MoveListener();

    Matrix44 view;
    Matrix44 projection;
    Matrix44 viewProjection;
    Matrix44 previousView;
    Matrix44 previousViewProjection;
    Vector forward{0, 0, 1, 0};
    Vector up{0, 1, 0, 0};
    Vector side{-1, 0, 0, 0};
    int32 tag = 0;
    float aspectRatio = 1.33f;
    float focalPlane = 0.0f;
    float focalDepth = 0.0f;
    bool viewFlag = true;
    float viewScale = 1.0f;
    ConvexVolume frustum;
    Vector focusPoint{0, 0, 0, 0};
    SmartPtr<Object> listener;
};

inline ObjectType* Camera::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<Camera, false>("/NE/Types/Engine/", "Camera", &Entity::GetTypeDesc);
}
