#include "world/Volumes.h"

#include <cmath>

#include "Base/Math/Matrix.h"
#include "graphics/ProceduralDraw.h"
#include "physics/PhysicsEntityDesc.h"
#include "physics/PhysicsMgr.h"
#include "types/Archive.h"
#include "types/ResourceBase.h"
#include "types/Ports.h"
#include "types/Serializers.h"
#include "world/Context.h"
#include "world/EditorGizmo.h"
#include "world/EngineVisualization.h"
#include "world/RegionMgrImpl.h"

NS_IMPLEMENT_CLASS(VolumeEntity, Entity, "/NE/Types/Engine/")
NS_IMPLEMENT_CLASS(ControlZone, Entity, "/NE/Types/Engine/")
NS_IMPLEMENT_CLASS(Trigger, VolumeEntity, "/NE/Types/Engine/")

namespace {

Vector Abs4(const Vector& v) { return Vector(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z), std::fabs(v.w)); }

constexpr float kMinSemiAxis = 1e-6f;

// Each calls the operation through the object's virtual table, so
// subclasses that override it are reached.
PortDecl sInDestroy("Destroy", String("Will destroy the trigger"), &VolumeEntity::DestroyIfMaster);
PortDecl sInEnable("Enable", String("Enable trigger"), &VolumeEntity::Enable);
PortDecl sInDisable("Disable", String("Disable trigger"), &VolumeEntity::Disable);
PortDecl sInToggle("Toggle", String("Enable/Disable trigger"), &VolumeEntity::Toggle);

}  // namespace

void VolumeEntity::RegisterPorts() {
    Entity::RegisterPorts();
    PortDecl* in[] = {&sInDestroy, &sInEnable, &sInDisable, &sInToggle};
    RegisterClassPorts(this, GetTypeDesc(), in, 4, nullptr, 0);
}

// ---- VolumeEntity -------------------------------------------------------------

VolumeEntity::VolumeEntity() = default;
VolumeEntity::~VolumeEntity() = default;

void VolumeEntity::SerializeProperties(Archive& archive) {
    Entity::SerializeProperties(archive);
    static constinit PropertyDecl sEnabled = PropertyDecl::Member("mEnabled", "Start enabled");
    archive.SetPropertyName(&sEnabled);
    SerializeReplicatedBoolNotify(archive, mEnabled);
    NS_PROPERTY(archive, mIsCenterBaseOriented,
                "Will make the volume relative to the center of it's base. If false, volume will be relative to it's "
                "center position");
    NS_PROPERTY(archive, mDimensions, "Width (x), Height (y) and Depth (z) [m]");
    if (archive.IsLoading()) mDimensions = Abs4(mDimensions);
    NS_PROPERTY(archive, mUseMeshCollision, "Use mesh for collision");
    NS_PROPERTY(archive, mDebugColor, "Color to draw bounds for debugging");
    NS_PROPERTY(archive, mDebugDraw, "Enable debug drawing on this volume");
    // Debug drawing happens in the replica update.
    if (archive.IsLoading() && mDebugDraw) RequestUpdateReschedule(false);
}

void VolumeEntity::Replicate(Archive& archive) {
    Entity::Replicate(archive);
    SerializeReplicatedBoolNotify(archive, mEnabled);
}

void VolumeEntity::OnAddedToRegion() {
    Entity::OnAddedToRegion();
    mEnabled.SetChangeCallback(WeakPtr<VolumeEntity>(GetSelf().GetNode()), &VolumeEntity::OnEnabledChanged, true);
}

void VolumeEntity::OnEnabledChanged(const bool& value, const bool&) { SetEnabled(value); }

void VolumeEntity::OnRegistered() {
    Entity::OnRegistered();
    Box box;
    GetBounds(box);
    UpdateBounds(box);
}

void VolumeEntity::OnPropertiesChanged(int32 reason) {
    Entity::OnPropertiesChanged(reason);
    Box box;
    GetBounds(box);
    UpdateBounds(box);
}

void VolumeEntity::GetBounds(Box& out) const {
    const Vector half = mDimensions * 0.5f;
    out = Box::Empty();
    for (int k = 0; k < 8; ++k) {
        const Vector local((k & 1) ? half.x : -half.x, (k & 2) ? half.y : -half.y, (k & 4) ? half.z : -half.z, 0.0f);
        out.ExtendByPoint(Matrix44::TransformCoord(GetWorldMatrix(), local));
    }
}

void VolumeEntity::Enable() {
    if (mRole == 2 || mRole == 4) return;
    SetEnabled(true);
}

void VolumeEntity::Disable() {
    if (mRole == 2) return;
    SetEnabled(false);
}

void VolumeEntity::Toggle() {
    if (mEnabled.mValue) Disable();
    else Enable();
}

void VolumeEntity::SetDimensions(const Vector& dimensions) { mDimensions = Abs4(dimensions); }

bool VolumeEntity::IsEnabled() const { return mEnabled.mValue && !RegionMgr::IsPendingDestruction(this); }

bool VolumeEntity::ContainsPoint(const Vector& point) const {
    if (!Box(GetBoundsMin(), GetBoundsMax()).Contains(point)) return false;
    Matrix44 inverse;
    if (!Matrix44::Inverse(GetWorldMatrix(), inverse)) return false;
    const Vector local = Matrix44::TransformCoord(inverse, point);
    const Vector half = mDimensions * 0.5f;
    return std::fabs(local.x) <= half.x && std::fabs(local.y) <= half.y && std::fabs(local.z) <= half.z;
}

void VolumeEntity::DrawVolume(ProceduralDraw& draw) const {
    const Vector half = mDimensions * 0.5f;
    const Vector raise(0.0f, mIsCenterBaseOriented ? half.y : 0.0f, 0.0f, 0.0f);
    const Vector min = raise - half;
    const Vector max = raise + half;
    draw.DrawBoxOutline(min, max, mDebugColor, GetWorldMatrix());
    // The solid box: eight corners, two triangles a face.
    Array<ProceduralVertex> vertices;
    for (int k = 0; k < 8; ++k) {
        ProceduralVertex v;
        v.mPosition = Vector((k & 1) ? max.x : min.x, (k & 2) ? max.y : min.y, (k & 4) ? max.z : min.z, 1.0f);
        v.mColor = Color(255, 255, 255, 255);
        vertices.PushBack(v);
    }
    static const uint16 kFaces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    Array<uint16> indices;
    for (const auto& f : kFaces)
        for (uint16 i : {f[0], f[1], f[2], f[0], f[2], f[3]}) indices.PushBack(i);
    if (!vertices.IsEmpty())
        draw.DrawMesh("/NE/Editor/Gloomwright/Materials/SelectionHighlight", vertices, indices, GetWorldMatrix());
}

void VolumeEntity::UpdateReplica(float dt) {
    Entity::UpdateReplica(dt);
    if (!mDebugDraw) return;
    Context* world = GetContextPtr();
    EngineVisualization* visualisation = world ? world->GetVisualization() : nullptr;
    if (!visualisation) return;
    const Vector half = mDimensions * 0.5f;
    Matrix44 placed = GetWorldMatrix();
    if (mIsCenterBaseOriented)
        placed.row[3] = placed.row[3] + Matrix44::TransformNormal(placed, Vector(0, half.y, 0, 0));
    visualisation->DrawBox(half, placed, mDebugColor, 0.5f);
}

bool VolumeEntity::WantsReplicaUpdate() const { return mDebugDraw || Entity::WantsReplicaUpdate(); }

void VolumeEntity::DebugDraw(ProceduralDraw& draw) {
    Entity::DebugDraw(draw);
    DrawVolume(draw);
}

bool VolumeEntity::GetPrimitiveShape(PhysicsEntityDesc& desc) const {
    Vector half, centre;
    if (!GetPrimitiveShape(half, centre)) return false;
    desc.mHasPrimitive = true;
    desc.mBoxHalfExtents = half;
    desc.mBoxCentre = centre;
    desc.mBoxRotation = Quaternion(0, 0, 0, 1);
    return true;
}

void VolumeEntity::DestroyIfMaster() {
    if (mRole != 1 && mRole != 3 && mRole != 5 && mRole != 6) return;
    if (RegionMgr* region = GetRegionMgr()) region->DestroyObject(WeakPtr<Object>(GetSelf()).Lock());
}

void VolumeEntity::SetEnabled(bool value) {
    const bool notify = mEnabled.mNotify;
    // The change callback would come back here: assign without it.
    mEnabled.SetNotify(false);
    mEnabled.AssignBool(value);
    mEnabled.SetNotify(notify);
    const ResourceBase* mesh = ObjectCast<ResourceBase>(mMesh.GetObject());
    if (mesh && mesh->GetState() == kResourceLoaded)
        if (PhysicsMgr* physics = GetPhysicsMgr()) physics->SetCollisionEnabled(GetSelf(), value);
}

void VolumeEntity::RegisterPhysicsCallbacks() {
    if (mEnabled.mValue) return;
    if (PhysicsMgr* physics = GetPhysicsMgr()) physics->SetCollisionEnabled(GetSelf(), false);
}

bool VolumeEntity::GetPrimitiveShape(Vector& halfExtents, Vector& centre) const {
    if (mUseMeshCollision) return false;
    halfExtents = mDimensions * 0.5f;
    centre = Vector(0, mIsCenterBaseOriented ? halfExtents.y : 0.0f, 0, 0);
    return true;
}

// ---- ControlZone ----------------------------------------------------------------

ControlZone::ControlZone() = default;
ControlZone::~ControlZone() = default;

void ControlZone::SerializeProperties(Archive& archive) {
    Entity::SerializeProperties(archive);
    NS_PROPERTY(archive, mDimensions, "Dimensions of this control zone");
    static constinit PropertyDecl sNoFly =
        PropertyDecl::Member("mNoFlyZoneType", "Type for zones where helicopter can't fly in for like buildings and such");
    archive.SetPropertyName(&sNoFly);
    SerializeTypeRes(archive, mNoFlyZoneType, Trigger::GetTypeDesc());
    static constinit PropertyDecl sPushUp = PropertyDecl::Member(
        "mPushUpZoneType", "Type for zones to push the heli up so we can 'slide' it up over buildings and such");
    archive.SetPropertyName(&sPushUp);
    SerializeTypeRes(archive, mPushUpZoneType, Trigger::GetTypeDesc());
    NS_PROPERTY(archive, mUsePushUpLerp, "");
    NS_PROPERTY(archive, mPushUpLerp, "", PropRange(0.0f, 1.0f));
    NS_PROPERTY(archive, mPushUpSpeed, "", PropRange(0.0f, 50.0f));
}

void ControlZone::GetBounds(Box& out) const {
    const Vector p = GetPosition();
    const Vector d = mDimensions;
    const Vector margin(15, 15, 15, 0);
    out.mMin = Vector::Min(Vector::Min(p - d, p + d), p) - margin;
    out.mMax = Vector::Max(Vector::Max(p - d, p + d), p) + margin;
}

bool ControlZone::ContainsPoint(const Vector& point) const {
    const float a = mDimensions.x, b = mDimensions.y, c = mDimensions.z;
    if (!(a > kMinSemiAxis && b > kMinSemiAxis && c > kMinSemiAxis)) return false;
    Box bounds;
    GetBounds(bounds);
    if (!bounds.Contains(point)) return false;
    Vector q = point - GetPosition();
    q.y *= a / b;
    q.z *= a / c;
    return a * a >= std::floor(q.x * q.x + q.y * q.y + q.z * q.z);
}

void ControlZone::ClampToZone(Vector& out, const Vector& point, float scale) const {
    const float a = mDimensions.x, b = mDimensions.y, c = mDimensions.z;
    out = point;
    if (!(a > kMinSemiAxis && b > kMinSemiAxis && c > kMinSemiAxis)) return;
    const Vector p = GetPosition();
    Vector f = point - p;
    f.y *= a / b;
    f.z *= a / c;
    const float h = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
    if (!(h > scale * a)) return;
    Vector moved = f * (scale * a / h);
    moved.y *= b / a;
    moved.z *= c / a;
    out = p + moved;
    out.w = point.w;
}

void ControlZone::LiftOverNoFlyTriggers(Vector& point) const {
    ObjectType* type = mNoFlyZoneType.GetType();
    RegionMgrImpl* region = GetRegionMgrImpl();
    if (!type || !region) return;
    const Array<SmartPtr<Object>> objects = region->GetEntityRange();
    for (const SmartPtr<Object>& o : objects) {
        Trigger* trigger = ObjectCast<Trigger>(o.Get());
        if (!trigger || !o->GetType()->IsA(type)) continue;
        const Box bounds(trigger->GetBoundsMin(), trigger->GetBoundsMax());
        if (bounds.Contains(point)) point.y = bounds.mMax.y;
    }
}

void ControlZone::DrawEllipses(ProceduralDraw& draw, const Color& color, bool suppress) const {
    if (suppress) return;
    const Vector& d = mDimensions;
    const Vector centre = GetPosition();
    draw.DrawEllipse(centre, d.x, d.y, color, Vector(0, 0, 0, 0));
    draw.DrawEllipse(centre, d.x, d.z, color, Vector(0, 90, 0, 0));
    draw.DrawEllipse(centre, d.z, d.y, color, Vector(90, 0, 0, 0));
}

void ControlZone::RegisterEditorGizmo() {
    Entity::RegisterEditorGizmo();
    EditorGizmo* gizmo = GetEditorGizmo();
    if (!gizmo) return;
    const WeakPtr<Object> self = GetSelf();
    gizmo->mDraw = [self](ProceduralDraw& draw) {
        ControlZone* zone = ObjectCast<ControlZone>(self.Get());
        if (!zone) return;
        zone->DrawEllipses(draw, Color(0, 128, 255, 255), false);
        zone->DebugDraw(draw);
    };
}

// ---- Trigger ------------------------------------------------------------------------------

Trigger::Trigger() = default;
Trigger::~Trigger() = default;

void Trigger::SerializeProperties(Archive& archive) {
    archive.BeginGroup("VolumeEntity", 2);
    VolumeEntity::SerializeProperties(archive);
    archive.EndGroup();
}
