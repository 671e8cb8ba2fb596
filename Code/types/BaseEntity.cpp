#include "types/BaseEntity.h"

#include <cmath>
#include <new>

#include "Base/Math/Geometry.h"
#include "Base/Memory.h"
#include "types/Archive.h"
#include "types/PropertyDecl.h"
#include "types/Serializers.h"

NS_IMPLEMENT_CLASS(BaseEntity, Object, "/NE/Types/Base/")

namespace {

constexpr PropertyDecl kPositionDecl = {PropertyDecl::kPlainName, "Position", "Position of object"};
constexpr PropertyDecl kRotationDecl = {PropertyDecl::kPlainName, "Rotation", "Alignment/Rotation of object"};
constexpr PropertyDecl kPhysicsSleepDecl =
    PropertyDecl::Member("mPhysicsSleep", "Physics simulation is temporarily off");

// The local copy of a member holds a value to store: always outside loading;
// while loading only when the archive delivered every part of it.
bool Taken(const Archive& archive, uint32 mark) { return !archive.IsLoading() || archive.LoadDelivered(mark); }

bool Within(float a, float b, float tolerance) { return std::fabs(a - b) <= tolerance; }

bool CornerWithin(const Vector& a, const Vector& b, float tolerance) {
    return Within(a.x, b.x, tolerance) && Within(a.y, b.y, tolerance) && Within(a.z, b.z, tolerance);
}

}  // namespace

// ---- EntityComponent -----------------------------------------------------------------

EntityComponent::~EntityComponent() = default;

void* EntityComponent::operator new(size_t size) {
    void* block = MemAllocAligned(&gHeapBase, 16, size, true);
    if (!block) throw std::bad_alloc();
    return block;
}

void EntityComponent::operator delete(void* block) { MemFree(nullptr, block); }

// ---- BaseEntity --------------------------------------------------------------------------

BaseEntity::BaseEntity()
    : mPosition(Vector(0, 0, 0, 0)),
      mRotation(Quaternion(0, 0, 0, 1)),
      mLinearVelocity(0, 0, 0, 0),
      mAngularVelocity(0, 0, 0, 0),
      mBoundsMin(0, 0, 0, 0),
      mBoundsMax(0, 0, 0, 0),
      mTransformChanged(false),
      mBoundsChanged(false),
      mPhysicsSleep(false),
      mSkipNextTransform(false),
      mFlagA(false),
      mFlagB(true) {
    mWorldMatrix.SetIdentity();
    mBoundsMin = mPosition.mValue;
    mBoundsMax = mPosition.mValue;
}

BaseEntity::~BaseEntity() {
    for (uint32 i = kComponentCount; i-- > 0;) mComponents[i].Reset();
}

void BaseEntity::SerializeProperties(Archive& archive) {
    archive.BeginGroup("Object", 2);
    Object::SerializeProperties(archive);
    archive.EndGroup();

    archive.BeginGroup("Entity", 1);
    {
        PropertyDecl decl = kPositionDecl;
        archive.SetPropertyName(&decl);
        // A value is taken only when all of it was read: damaged data never
        // leaves a half-updated transform.
        Vector3 position(mPosition.mValue);
        uint32 mark = archive.RefusedMark();
        SerializeVector3Info(archive, position);
        if (Taken(archive, mark) && mPosition.Set(position.ToVector())) MarkTransformChanged();
    }
    {
        PropertyDecl decl = kRotationDecl;
        archive.SetPropertyName(&decl);
        Quaternion rotation = mRotation.mValue;
        uint32 mark = archive.RefusedMark();
        SerializeRotation(archive, rotation);
        if (Taken(archive, mark) && mRotation.Set(rotation)) MarkTransformChanged();
    }
    archive.EndGroup();

    archive.BeginGroup("Physics", 1);
    archive.PushLevel(5);
    {
        PropertyDecl decl = kPhysicsSleepDecl;
        archive.SetPropertyName(&decl);
        archive.SerializeBool(mPhysicsSleep);
    }
    archive.EndGroup();
    archive.PopLevel();

    if (archive.IsLoading()) {
        RebuildWorldMatrix();
        mTransformChanged = true;
    }
}

void BaseEntity::Replicate(Archive& archive) {
    Object::Replicate(archive);
    archive.SetReplicationLevel(4);
    ReplicateTransform(archive);
    if (mTransformChanged) RebuildWorldMatrix();
}

bool BaseEntity::GetOptionalId(int32&) const { return false; }

bool BaseEntity::ReplicateTransform(Archive& archive) {
    // A loaded value that differs from the held one counts as a change even
    // when the stream clears or does not touch the trackers, so the world
    // matrix never stays behind the transform.
    const Vector oldPosition = mPosition.mValue;
    const Quaternion oldRotation = mRotation.mValue;
    int32 id = -1;
    if (GetOptionalId(id)) {
        SerializeTrackedVector(archive, mPosition, 2, id);
        SerializeTrackedRotation(archive, mRotation, 2, id);
    } else {
        archive.SetChangeTracker(&mPosition.mTracker);
        Vector position = mPosition.mValue;
        uint32 mark = archive.RefusedMark();
        SerializeVector3(archive, position);
        if (archive.IsLoading() && archive.LoadDelivered(mark)) mPosition.Set(position);

        archive.SetChangeTracker(&mRotation.mTracker);
        Quaternion rotation = mRotation.mValue;
        mark = archive.RefusedMark();
        SerializeFourFloats(archive, rotation);
        if (archive.IsLoading() && archive.LoadDelivered(mark)) mRotation.Set(rotation);
    }
    if (archive.IsLoading()) {
        const Vector& p = mPosition.mValue;
        const Quaternion& r = mRotation.mValue;
        const bool moved = p.x != oldPosition.x || p.y != oldPosition.y || p.z != oldPosition.z ||
                           r.x != oldRotation.x || r.y != oldRotation.y || r.z != oldRotation.z || r.w != oldRotation.w;
        if (moved || mPosition.mTracker.IsChanged() || mRotation.mTracker.IsChanged()) MarkTransformChanged();
    }
    return true;
}

void BaseEntity::RegisterInScene() {}

void BaseEntity::GetBounds(Box& out) const {
    out.mMin = mPosition.mValue;
    out.mMax = mPosition.mValue;
}

bool BaseEntity::GfxIsVisible() const { return false; }
void BaseEntity::BuildRenderObject(RenderObjectDesc*, int32) {}
void BaseEntity::UpdateRenderObject(DrawDesc*, uint32) {}
const TypeRes* BaseEntity::GetMeshRef() const { return nullptr; }
void BaseEntity::GetMesh(TypeRes&) const {}

void BaseEntity::SetTransform(const Vector& position, const Quaternion& rotation, const Vector& linearVelocity,
                              const Vector& angularVelocity) {
    mFlagB = true;
    if (mSkipNextTransform) {
        mSkipNextTransform = false;
        return;
    }
    mPosition.Set(position);
    mRotation.Set(rotation);
    mLinearVelocity = linearVelocity;
    mAngularVelocity = angularVelocity;
    mTransformChanged = false;
    RebuildWorldMatrix();
    ResetBounds();
    OnTransformChanged();
}

void BaseEntity::NotifyChanged() {}
void BaseEntity::GetZone(WeakPtr<Object>& out) const { out.Reset(); }
void BaseEntity::GetAttachParent(WeakPtr<Object>& out) const { out.Reset(); }

bool BaseEntity::PreparePhysicsDesc(HitPartQuery& query) {
    query.mResolved = false;
    return true;
}

bool BaseEntity::IsAnimated() const { return false; }
bool BaseEntity::IsQueryA() const { return true; }
bool BaseEntity::IsQueryB() const { return false; }
bool BaseEntity::OnlyRegisterBounds() const { return false; }
void BaseEntity::GetOverrideMaterials(Array<TypeRes*>&) const {}
void BaseEntity::SetWorldTransform(const Vector&, const Quaternion&) {}
void BaseEntity::SetWorldMatrix(const Matrix44&) {}
bool BaseEntity::NeedsPersistentName() const { return false; }
bool BaseEntity::IsQueryC(int32) const { return true; }
bool BaseEntity::BakesShadowsOnLightMaps() const { return false; }
void BaseEntity::OnMeshStateChanged(int32) {}
void BaseEntity::OnTransformChanged() {}
bool BaseEntity::IsQueryD() const { return false; }

void BaseEntity::TransformChanged() {
    mBoundsChanged = true;
    OnTransformChanged();
}

void BaseEntity::MarkTransformChanged() {
    mTransformChanged = true;
    OnTransformChanged();
}

void BaseEntity::ResetBounds() {
    mBoundsMin = mPosition.mValue;
    mBoundsMax = mPosition.mValue;
    mBoundsChanged = false;
    Box box(mBoundsMin, mBoundsMax);
    GetBounds(box);
    mBoundsMin = box.mMin;
    mBoundsMax = box.mMax;
}

void BaseEntity::UpdateBounds(const Box& bounds) {
    if (!IsFlagged() && CornerWithin(bounds.mMin, mBoundsMin, kBoundsTolerance) &&
        CornerWithin(bounds.mMax, mBoundsMax, kBoundsTolerance))
        return;
    mBoundsMin = bounds.mMin;
    mBoundsMax = bounds.mMax;
    mBoundsChanged = true;
    OnTransformChanged();
}

void BaseEntity::RebuildWorldMatrix() { mWorldMatrix = Matrix44::FromQuaternion(mPosition.mValue, mRotation.mValue); }

// ---- vector helpers --------------------------------------------------------------------------

float LengthSquared4(const Vector& v) { return v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w; }

bool IsWithinDistance(const Vector& a, const Vector& b, float d) { return LengthSquared4(a - b) <= d * d; }

bool AllLessOrEqual3(const Vector& a, const Vector& b) { return a.x <= b.x && a.y <= b.y && a.z <= b.z; }
