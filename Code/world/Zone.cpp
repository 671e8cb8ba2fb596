#include "world/Zone.h"

#include <cmath>

#include "graphics/GraphicsSys.h"
#include "graphics/ProceduralDraw.h"
#include "graphics/resources/Texture.h"
#include "physics/ZonePhysics.h"
#include "sound/ReverbSetting.h"
#include "types/Archive.h"
#include "types/ObjectTypeRegistry.h"
#include "types/ResourceBase.h"
#include "types/Serializers.h"
#include "world/ConnectivityMgr.h"
#include "world/Context.h"
#include "world/EditorGizmo.h"
#include "world/RegionMgrImpl.h"

NS_IMPLEMENT_CLASS(Zone, Entity, "/NE/Types/Engine/")
NS_IMPLEMENT_CLASS(ZoneAttribs, Entity, "/NE/Types/Engine/")
NS_IMPLEMENT_CLASS(CsgZone, Zone, "/NE/Types/Engine/")

namespace {

void SerializeMatrixRows(Archive& ar, Matrix44& m) {
    for (Vector& row : m.row) {
        PropertyInfo info(PropertyInfo::kVector);
        info.flags |= PropertyInfo::kFlagType;
        ar.SetPropertyInfo(&info);
        ar.SerializeVector4(row.x, row.y, row.z, row.w);
    }
}

Vector ToFloats(const Color& c) { return Vector(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }

bool AnyLight(const Vector* colors) {
    for (int i = 0; i < 3; ++i)
        if (colors[i].x > 0.000001f || colors[i].y > 0.000001f || colors[i].z > 0.000001f) return true;
    return false;
}

// The zoning-tree class belongs to the spatial database's module, which the
// world does not link: found by name once registered (null, any type, in a
// program without that module).
const ObjectType* ZoningTreeClass() { return ObjectTypeRegistry::Get().FindClass(Symbol("ZoningBsp")); }

const Array<SmartPtr<Object>>* ObjectsOf(const Entity& e) {
    RegionMgrImpl* region = e.GetRegionMgrImpl();
    return region ? &region->GetEntityRange() : nullptr;
}

}  // namespace

ZoneAttribData::ZoneAttribData() = default;

void ZoneAttribData::Serialize(Archive& ar) {
    NS_PROPERTY(ar, mActualScale, "Actual scale of zone for audio");
    static constinit PropertyDecl sReverb = PropertyDecl::Member("za.mReverbSetting", "Reverb type");
    ar.SetPropertyName(&sReverb);
    SerializeTypeRes(ar, mReverbSetting, ReverbSetting::GetTypeDesc());
    static constinit PropertyDecl sPhysics = PropertyDecl::Member("za.mZonePhysics", "Physics type");
    ar.SetPropertyName(&sPhysics);
    SerializeTypeRes(ar, mZonePhysics, ZonePhysics::GetTypeDesc());
    NS_PROPERTY(ar, mAmbientLight, "Ambient light color [Top down]");
    NS_PROPERTY(ar, mAmbientLightMid, "Ambient light color [Middle ring]");
    NS_PROPERTY(ar, mAmbientLightLow, "Ambient light color [Bottom up]");
    NS_PROPERTY(ar, mLightMappedAmbientLight, "Lightmapped Ambient light color [Top down]");
    NS_PROPERTY(ar, mLightMappedAmbientLightMid, "Lightmapped Ambient light color [Middle ring]");
    NS_PROPERTY(ar, mLightMappedAmbientLightLow, "Lightmapped Ambient light color [Bottom up]");
    NS_PROPERTY(ar, mZoneUsesAmbient, "Zone uses ambient light [may want to disable when using radiosity]");
    NS_PROPERTY(ar, mRimLight, "Color for rim light effect");
    NS_PROPERTY(ar, mFogColor, "Color of distance fog [Alpha controls fog opacity]");
    static constinit PropertyDecl sFog = PropertyDecl::Member("za.mFogParams", "Start/End distance for fog");
    ar.SetPropertyName(&sFog);
    SerializeRange(ar, mFogParams);
    static constinit PropertyDecl sReflection = PropertyDecl::Member("za.mReflectionMap", "Reflection cubemap for this zone");
    ar.SetPropertyName(&sReflection);
    SerializeTypeRes(ar, mReflectionMap, CubeMap::GetTypeDesc());
    NS_PROPERTY(ar, mFlashlight, "Activate flashlights");
    NS_PROPERTY(ar, mTightCamera, "Use tight camera");
    NS_PROPERTY(ar, mZoneId, "Unique name for this zone");
    NS_PROPERTY(ar, mBackDrop, "Zone is for backdrop rendering");
    NS_PROPERTY(ar, mUseZoneattribTransform, "Use the ZoneAttrib transform the skybox");
    static constinit PropertyDecl sTransform = PropertyDecl::Member("za.mZoneAttribTransform", "Zone attribs transform");
    ar.SetPropertyName(&sTransform);
    {
        PropertyInfo info(PropertyInfo::kBlock);
        ar.SetPropertyInfo(&info);
        ar.BeginBlock();
        SerializeMatrixRows(ar, mZoneAttribTransform);
        ar.EndBlock();
    }
    NS_PROPERTY(ar, mBackDropId, "Zone id to use for backdrop rendering");
    NS_PROPERTY(ar, mPriority,
                "Priority of this zone when deciding between multiple zones to determine which is primary (1: highest)",
                PropRange(1.0f, 100.0f));
    NS_PROPERTY(ar, mAftertouchMaxY, "Maximum Y value in zone before aftertouch cancelled");
    NS_PROPERTY(ar, mAftertouchMinY, "Minimum Y value in zone before aftertouch cancelled");
    static constinit PropertyDecl sCorrection = PropertyDecl::Member("za.mColorCorrection", "Color correction");
    ar.SetPropertyName(&sCorrection);
    SerializeTypeRes(ar, mColorCorrection, VolumeTexture::GetTypeDesc());
}

// ---- Zone ------------------------------------------------------------------

Zone::Zone() = default;
Zone::~Zone() = default;

void Zone::SerializeProperties(Archive& archive) {
    Entity::SerializeProperties(archive);
    NS_PROPERTY(archive, mZoneId, "Unique name for this zone");
    za.Serialize(archive);
}

void Zone::Replicate(Archive& archive) {
    Entity::Replicate(archive);
    za.Serialize(archive);
}

void Zone::GetBounds(Box& out) const {
    if (!mHasMeshBounds) {
        Entity::GetBounds(out);
        return;
    }
    TransformBoxBounds(GetWorldMatrix(), out, mMeshBounds);
}

void Zone::RequestRebuild() {
    if (GraphicsSys* graphics = GetGraphicsSys()) graphics->RebuildRenderObject(GetSelf());
}

void Zone::ChooseAttribsOnce() {
    if (mAttribsChosen) return;
    mAttribsChosen = true;
    SetZoneAttribs(FindZoneAttribs());
}

SmartPtr<ZoneAttribs> Zone::FindZoneAttribs() {
    const Array<SmartPtr<Object>>* objects = ObjectsOf(*this);
    if (!objects) return SmartPtr<ZoneAttribs>();
    const Box mine(GetBoundsMin(), GetBoundsMax());
    SmartPtr<ZoneAttribs> fallback;
    for (const SmartPtr<Object>& o : *objects) {
        ZoneAttribs* attribs = ObjectCast<ZoneAttribs>(o.Get());
        if (!attribs || RegionMgr::IsPendingDestruction(attribs)) continue;
        const Box theirs(attribs->GetBoundsMin(), attribs->GetBoundsMax());
        if (!attribs->mOwnerZone.IsValid() && Box::Overlap(mine, theirs)) return WeakPtr<ZoneAttribs>(o.GetNode()).Lock();
        if (attribs->mDefault) fallback = WeakPtr<ZoneAttribs>(o.GetNode()).Lock();
    }
    return fallback;
}

void Zone::SetZoneAttribs(const SmartPtr<ZoneAttribs>& attribs) {
    mAdopted = attribs;
    if (ZoneAttribs* a = attribs.Get()) {
        a->mOwnerZone = GetSelf();
        za = a->za;
        mLightMapSize = a->mLightMapSize;
        mUseLightMap = a->mUseLightMap;
        mBakeVertexLighting = a->mBakeVertexLighting;
        mBakeShadowsOnLightMaps = a->mBakeShadowsOnLightMaps;
        mReceivesShadows = a->mReceivesShadows;
        mShadowLightmaps = a->mShadowLightmaps;
        mShadowDynamics = a->mShadowDynamics;
        mCameraDependantHybridShadows = a->mCameraDependantHybridShadows;
    } else {
        za = ZoneAttribData();
    }
}

void Zone::RegisterEditorGizmo() {
    Entity::RegisterEditorGizmo();
    if (EditorGizmo* gizmo = GetEditorGizmo()) {
        gizmo->mPlaceholder.Reset();
        gizmo->mPlaceholderId = 0;
    }
}

void Zone::BuildRenderObject(RenderObjectDesc* desc, int32 full) {
    if (full) ChooseAttribsOnce();
    Entity::BuildRenderObject(desc, full);
    if (!full) return;
    const ZoneAttribData& source = mAdopted ? mAdopted->za : za;
    ZoneRenderParams& p = mRenderParams;
    const Color colors[8] = {source.mAmbientLight, source.mAmbientLightMid, source.mAmbientLightLow,
                             source.mLightMappedAmbientLight, source.mLightMappedAmbientLightMid,
                             source.mLightMappedAmbientLightLow, source.mRimLight, source.mFogColor};
    for (int i = 0; i < 8; ++i) p.mColors[i] = ToFloats(colors[i]);
    p.mFogStart = source.mFogParams.minValue;
    p.mFogEnd = source.mFogParams.maxValue;
    p.mReflectionMap = source.mReflectionMap;
    p.mActualScale = source.mActualScale;
    p.mUseTransform = source.mUseZoneattribTransform;
    p.mTransform = source.mZoneAttribTransform;
    p.mFlags = source.mZoneUsesAmbient ? 4u : 0u;
    if (mUseLightMap && mLightMap[0].GetType()) p.mFlags |= 1u;
    p.mHasAmbient = AnyLight(&p.mColors[0]);
    p.mHasLightMappedAmbient = AnyLight(&p.mColors[3]);
    p.mValid = true;
}

void Zone::UpdateRenderObject(DrawDesc* desc, uint32 mask) {
    if (mask & ConnectivityMgr::kForceRezoning) ChooseAttribsOnce();
    Entity::UpdateRenderObject(desc, mask);
    if (!(mask & ConnectivityMgr::kForceRezoning)) return;
    ConnectivityMgr* spatial = GetConnectivityMgr();
    if (!spatial) return;
    Array<ConvexPolygon> polygons = mMeshPolygons;
    for (ConvexPolygon& polygon : polygons) polygon.Transform(GetWorldMatrix());
    spatial->SetZonePortals(GetSelf(), polygons, za.mActualScale, za.mReverbSetting, za.mPriority);
}

void Zone::SetAmbientColors(const Color& top, const Color& middle, const Color& bottom) {
    za.mAmbientLight = top;
    za.mAmbientLightMid = middle;
    za.mAmbientLightLow = bottom;
    RequestRebuild();
}

void Zone::SetFogColor(const Color& color) {
    za.mFogColor = color;
    RequestRebuild();
}

void Zone::SetFogRange(float start, float end) {
    za.mFogParams = Range(start, end);
    RequestRebuild();
}

Color Zone::GetAmbientColor(int32 index) const {
    if (index == 0) return za.mAmbientLight;
    if (index == 1) return za.mAmbientLightMid;
    return za.mAmbientLightLow;
}

// ---- ZoneAttribs -------------------------------------------------------------

ZoneAttribs::ZoneAttribs() = default;
ZoneAttribs::~ZoneAttribs() = default;

void ZoneAttribs::SerializeProperties(Archive& archive) {
    Entity::SerializeProperties(archive);
    NS_PROPERTY(archive, mDefault, "Check and place in the void. All zones with no attribs will use this one.");
    za.Serialize(archive);
}

void ZoneAttribs::RelinkAndTakeZoneLightMaps() {
    Context* world = GetContextPtr();
    if (!world) return;
    RelinkZoneAttribs(*world);
    ConnectivityMgr* spatial = GetConnectivityMgr();
    if (!spatial) return;
    WeakPtr<Object> zoneHandle;
    spatial->GetZone(zoneHandle, GetSelf());
    const Entity* zone = ObjectCast<Entity>(zoneHandle.Get());
    if (!zone || zone == this) return;
    mLightMapNormalize = zone->mLightMapNormalize;
    mLightMapCoords = zone->mLightMapCoords;
    mLightMap[0] = zone->mLightMap[0];
    mLightMap[1] = zone->mLightMap[1];
    mPointCloud = zone->mPointCloud;
    mIndexedLightMaps = zone->mIndexedLightMaps;
}

void ZoneAttribs::OnPropertiesChanged(int32 reason) {
    Entity::OnPropertiesChanged(reason);
    RelinkAndTakeZoneLightMaps();
}

void ZoneAttribs::RegisterInScene() {
    Entity::RegisterInScene();
    za.mZoneAttribTransform = GetWorldMatrix();
    RelinkAndTakeZoneLightMaps();
}

void ZoneAttribs::SetFogColor(const Color& color) {
    za.mFogColor = color;
    if (mOwnerZone.IsValid())
        if (GraphicsSys* graphics = GetGraphicsSys()) graphics->RebuildRenderObject(mOwnerZone);
}

void ZoneAttribs::DebugDraw(ProceduralDraw& draw, bool wide) const {
    ConnectivityMgr* spatial = GetConnectivityMgr();
    if (!spatial) return;
    WeakPtr<Object> zoneHandle;
    spatial->GetZone(zoneHandle, GetSelf());
    if (const Zone* zone = ObjectCast<Zone>(zoneHandle.Get())) DrawAftertouchLimits(draw, *zone, wide);
}

void ZoneAttribs::DrawAftertouchLimits(ProceduralDraw& draw, const Zone& zone, bool wide) {
    const Color color(255, 255, 0, 255);
    const float x0 = wide ? -1000.0f : zone.GetBoundsMin().x - 4.0f;
    const float x1 = wide ? 1000.0f : zone.GetBoundsMax().x + 4.0f;
    const float z0 = wide ? -1000.0f : zone.GetBoundsMin().z - 4.0f;
    const float z1 = wide ? 1000.0f : zone.GetBoundsMax().z + 4.0f;
    for (const float y : {zone.za.mAftertouchMinY, zone.za.mAftertouchMaxY}) {
        const Vector corners[4] = {Vector(x0, y, z0, 0), Vector(x1, y, z0, 0), Vector(x1, y, z1, 0),
                                   Vector(x0, y, z1, 0)};
        for (int i = 0; i < 4; ++i) draw.DrawLine(corners[i], corners[(i + 1) % 4], color);
    }
}

// ---- CsgZone -----------------------------------------------------------------

CsgZone::CsgZone() = default;
CsgZone::~CsgZone() = default;

void CsgZone::SerializeProperties(Archive& archive) {
    Zone::SerializeProperties(archive);
    static constinit PropertyDecl sBsp =
        PropertyDecl::Member("mBsp", "BSP resource used for connectivity, auto-generated by rebuild process.");
    archive.SetPropertyName(&sBsp);
    SerializeTypeRes(archive, mBsp, ZoningTreeClass());
}

namespace {

bool LoadedTree(TypeRes& bsp) {
    ResourceBase* tree = ObjectCast<ResourceBase>(bsp.GetObject());
    if (!tree) return false;
    if (tree->GetState() == kResourceUnloaded || tree->GetState() == kResourceLoading) tree->Load();
    return tree->GetState() == kResourceLoaded;
}

}  // namespace

void CsgZone::AddToWorld(const EntityWorldArgs& args) {
    Zone::AddToWorld(args);
    if (RegionMgr::IsPendingDestruction(this)) return;
    ConnectivityMgr* spatial = GetConnectivityMgr();
    if (!spatial) return;
    if (LoadedTree(mBsp)) spatial->SetZoneBsp(GetSelf(), mBsp, GetInstanceId());
    else spatial->SetZoneBsp(GetSelf(), TypeRes(), -1);
}

SmartPtr<ZoneAttribs> CsgZone::FindZoneAttribs() {
    ConnectivityMgr* spatial = GetConnectivityMgr();
    const Array<SmartPtr<Object>>* objects = ObjectsOf(*this);
    if (!spatial || !objects || !LoadedTree(mBsp)) return Zone::FindZoneAttribs();
    SmartPtr<ZoneAttribs> fallback;
    for (const SmartPtr<Object>& o : *objects) {
        ZoneAttribs* attribs = ObjectCast<ZoneAttribs>(o.Get());
        if (!attribs || RegionMgr::IsPendingDestruction(attribs)) continue;
        if (!attribs->mOwnerZone.IsValid() &&
            spatial->ZoningTreeTouches(mBsp, Box(attribs->GetBoundsMin(), attribs->GetBoundsMax()), GetInstanceId()))
            return WeakPtr<ZoneAttribs>(o.GetNode()).Lock();
        if (attribs->mDefault) fallback = WeakPtr<ZoneAttribs>(o.GetNode()).Lock();
    }
    return fallback;
}

// ---- relinking ---------------------------------------------------------------

void RelinkZoneAttribs(Context& world) {
    RegionMgrImpl* region = ObjectCast<RegionMgrImpl>(world.GetRegionMgr());
    if (!region) return;
    // A snapshot: rebuilds and re-zoning may change the list.
    const Array<SmartPtr<Object>> objects = region->GetEntityRange();
    for (const SmartPtr<Object>& o : objects)
        if (Zone* zone = ObjectCast<Zone>(o.Get())) {
            zone->SetZoneAttribsHandle(SmartPtr<ZoneAttribs>());
            zone->ClearAttribChoice();
        }
    for (const SmartPtr<Object>& o : objects)
        if (ZoneAttribs* attribs = ObjectCast<ZoneAttribs>(o.Get())) attribs->mOwnerZone.Reset();
    GraphicsSys* graphics = world.GetGraphicsSys();
    ConnectivityMgr* spatial = world.GetConnectivityMgr();
    for (const SmartPtr<Object>& o : objects) {
        Zone* zone = ObjectCast<Zone>(o.Get());
        if (!zone) continue;
        if (graphics) graphics->RebuildRenderObject(zone->GetSelf());
        if (spatial) spatial->AddObject(zone->GetSelf(), ConnectivityMgr::kBoundsChanged | ConnectivityMgr::kForceRezoning);
    }
}
