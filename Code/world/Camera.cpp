#include "world/Camera.h"

#include <cfloat>
#include <cmath>

#include "types/Archive.h"
#include "types/ObjectTypeRegistry.h"
#include "types/Serializers.h"
#include "types/Setting.h"
#include "world/CameraSettings.h"
#include "world/ConnectivityMgr.h"
#include "world/Context.h"
#include "world/ObjectCreateArgs.h"

FloatSetting gFocalPlaneOverride("Graphics", "FocalPlaneOverride", 0, 0.0f);
FloatSetting gFocalDepthOverride("Graphics", "FocalDepthOverride", 0, 0.0f);

Matrix44 MakePerspectiveFov(float fovDegrees, float aspect, float nearPlane, float farPlane) {
    const float yScale = 1.0f / std::tan(fovDegrees * 0.008726646f);
    const float xScale = yScale / aspect;
    const float depth = farPlane / (farPlane - nearPlane);
    return Matrix44(Vector(xScale, 0, 0, 0), Vector(0, yScale, 0, 0), Vector(0, 0, depth, 1),
                    Vector(0, 0, -nearPlane * depth, 0));
}

Matrix44 PerspectiveOffCenter(float l, float r, float b, float t, float n, float f) {
    return Matrix44(Vector(2 * n / (r - l), 0, 0, 0), Vector(0, 2 * n / (t - b), 0, 0),
                    Vector((l + r) / (l - r), (t + b) / (b - t), f / (f - n), 1), Vector(0, 0, n * f / (n - f), 0));
}

void MakeOrthoOffCenter(Matrix44& out, float l, float r, float b, float t, float n, float f) {
    out = Matrix44(Vector(2 / (r - l), 0, 0, 0), Vector(0, 2 / (t - b), 0, 0), Vector(0, 0, 1 / (f - n), 0),
                   Vector(-(l + r) / (r - l), -(t + b) / (t - b), n / (n - f), 1));
}

Camera::Camera() {
    RebuildProjection();
    RebuildViewProjection();
}

Camera::~Camera() = default;

void Camera::SerializeProperties(Archive& ar) {
    Entity::SerializeProperties(ar);
    NS_PROPERTY(ar, mNearPlane, "The near clipping plane [meters]", PropRange(0.0001f, 1.0f));
    NS_PROPERTY(ar, mFarPlane, "The far clipping plane [meters]", PropRange(0.0001f, 10000.0f));
    NS_PROPERTY(ar, mFovAngle, "The field of view angle [degrees]", PropRange(1.0f, 120.0f));
    if (ar.IsLoading()) {
        RebuildProjection();
        RebuildViewProjection();
    }
}

float Camera::GetFocalPlane() const {
    const float override = gFocalPlaneOverride.Get();
    return override > 0.0f ? override : focalPlane;
}

float Camera::GetFocalDepth() const {
    const float override = gFocalDepthOverride.Get();
    return (override > 0.0f && std::fabs(focalDepth) <= 0.000001f) ? override : focalDepth;
}

void Camera::SetFov(float degrees) {
    mFovAngle = degrees;
    RebuildProjection();
    RebuildViewProjection();
}

void Camera::SetAspectRatio(float ratio) {
    aspectRatio = ratio;
    RebuildProjection();
    RebuildViewProjection();
}

void Camera::SetProjection(float fovDegrees, float aspect, float nearPlane, float farPlane) {
    mFovAngle = fovDegrees;
    aspectRatio = aspect;
    mNearPlane = nearPlane;
    mFarPlane = farPlane;
    RebuildProjection();
    RebuildViewProjection();
}

void Camera::SetPerspective(float fovDegrees, float aspect, float nearPlane, float farPlane) {
    SetProjection(fovDegrees, aspect, nearPlane, farPlane);
    if (!listener) CreateListener();
}

void Camera::RebuildProjection() { projection = MakePerspectiveFov(mFovAngle, aspectRatio, mNearPlane, mFarPlane); }

void Camera::RebuildViewProjection() {
    Matrix44::Multiply(viewProjection, view, projection);
    frustum.SetFromMatrix(viewProjection);
    // Where the viewing ray first leaves the frustum through a side plane.
    frustum.GetNearestPlaneHit(focusPoint, view, GetPosition());
}

void Camera::RebuildView() {
    const Matrix44& world = GetWorldMatrix();
    Matrix44::InverseOrthonormal(world, view);
    const Vector& p = GetPosition();
    for (int c = 0; c < 3; ++c)
        view.row[3][c] = -(p.x * view.row[0][c] + p.y * view.row[1][c] + p.z * view.row[2][c]);
    forward = world.row[2];
    up = world.row[1];
    side = world.row[0];
    RebuildViewProjection();
}

void Camera::SetTransform(const Matrix44& matrix) {
    SetWorldMatrix(matrix);
    mPosition.Set(matrix.GetTranslation());
    mRotation.Set(matrix.GetQuaternion());
    RebuildWorldMatrix();
    MarkTransformChanged();
}

void Camera::OnTransformChanged() {
    Entity::OnTransformChanged();
    RebuildView();
    MoveListener();
}

void Camera::GetZone(WeakPtr<Object>& out) const {
    out.Reset();
    ConnectivityMgr* connectivity = GetConnectivityMgr();
    if (!connectivity) return;
    Vector direction = forward;
    direction.w = 0.0f;
    direction.SafeNormalize();
    connectivity->FindZoneAtPoint(out, GetPosition() + direction * mNearPlane);
}

void Camera::CreateListener() {
    Context* world = GetContextPtr();
    RegionMgr* region = world ? world->GetRegionMgr() : nullptr;
    ObjectType* type = ObjectTypeRegistry::Get().FindType(String("/NE/Types/Engine/Listener"));
    if (!region || !type) return;
    EntityCreateArgs args(type, GetPosition() + forward * mNearPlane, GetRotation(), GetSelf());
    SmartPtr<Object> made;
    region->CreateEntity(made, args);
    listener = made;
}

void Camera::MoveListener() {
    if (Entity* entity = ObjectCast<Entity>(listener.Get()))
        entity->SetWorldPositionRotation(GetPosition() + forward * mNearPlane, GetRotation());
}

void Camera::UpdateReplica(float dt) {
    Entity::UpdateReplica(dt);
    previousView = view;
    previousViewProjection = viewProjection;
    if (!IsAnimationPlaying()) return;
    Matrix44 bone;
    // A camera animation without a field-of-view track sees at 90 degrees.
    mFovAngle = GetBoneMatrix(Symbol("fov"), bone) ? bone.row[3].x : 90.0f;
    RebuildProjection();
    RebuildViewProjection();
    if (GetBoneMatrix(Symbol("Camera"), bone)) {
        // The bone's X and Z axes point the other way from the camera's.
        for (int c = 0; c < 3; ++c) {
            bone.row[0][c] = -bone.row[0][c];
            bone.row[2][c] = -bone.row[2][c];
        }
        SetTransform(bone);
    }
}
