#pragma once
// Zones divide a level: a Zone ("/NE/Types/Engine/Zone") hands its portal
// polygons to the world's spatial database and carries the zone attributes
// (lighting, fog, reflection, audio scale and reverb, physics type, backdrop,
// camera and flashlight hints, priority, aftertouch limits). ZoneAttribs
// ("/NE/Types/Engine/ZoneAttribs") is a placed record of the same attributes
// that the first zone it overlaps adopts (or every zone without one, when it
// is a default). CsgZone ("/NE/Types/Engine/CsgZone") is a zone whose extent
// is one cluster of a zoning tree.
//
// Attributes are chosen once after the zone registers and once after every
// relink (a ZoneAttribs changed or registered), not at every render build:
// values set through the zone's own setters stay until the next choice.
#include "Base/Array.h"
#include "Base/Math/ConvexPolygon.h"
#include "Base/Math/MathTypes.h"
#include "Base/Math/Matrix.h"
#include "Base/Symbol.h"
#include "resources/ResourceRef.h"
#include "world/Entity.h"

class Context;
class ProceduralDraw;

struct ZoneAttribData {
    ZoneAttribData();
    // Property text, editor lists and replication share this routine.
    void Serialize(Archive& archive);

    Matrix44 mZoneAttribTransform;
    bool mUseZoneattribTransform = false;
    float mActualScale = 1.0f;
    TypeRes mReverbSetting;
    TypeRes mZonePhysics;
    Color mAmbientLight{0, 0, 0, 0};
    Color mAmbientLightMid{0, 0, 0, 0};
    Color mAmbientLightLow{0, 0, 0, 0};
    Color mLightMappedAmbientLight{0, 0, 0, 0};
    Color mLightMappedAmbientLightMid{0, 0, 0, 0};
    Color mLightMappedAmbientLightLow{0, 0, 0, 0};
    Color mRimLight{12, 10, 10, 0};
    Color mFogColor{96, 96, 96, 255};
    Range mFogParams{0.0f, 150.0f};
    TypeRes mReflectionMap;
    bool mZoneUsesAmbient = true;
    bool mFlashlight = false;
    bool mTightCamera = false;
    bool mBackDrop = false;
    Symbol mZoneId;
    Symbol mBackDropId;
    uint32 mPriority = 10;
    float mAftertouchMaxY = 10000.0f;
    float mAftertouchMinY = -10000.0f;
    TypeRes mColorCorrection;
};

// What a zone's render build hands the renderer (the zone-parameter block).
struct ZoneRenderParams {
    Vector mColors[8];  // top, middle, bottom ambient; the same light-mapped; rim; fog (bytes / 255)
    float mFogStart = 0.0f;
    float mFogEnd = 0.0f;
    TypeRes mReflectionMap;
    float mActualScale = 1.0f;
    bool mUseTransform = false;
    Matrix44 mTransform;
    uint32 mFlags = 0;  // bit 0 light-mapped, bit 1 light probes, bit 2 uses ambient
    bool mHasAmbient = false;
    bool mHasLightMappedAmbient = false;
    bool mValid = false;
};

class ZoneAttribs;

class Zone : public Entity {
    NS_DECLARE_CLASS(Zone, Entity)
public:
    Zone();
    ~Zone() override;

    void SerializeProperties(Archive& archive) override;
    void Replicate(Archive& archive) override;
    void BuildRenderObject(RenderObjectDesc* desc, int32 full) override;
    void UpdateRenderObject(DrawDesc* desc, uint32 mask) override;
    // A zone shows no model in the editor: its gizmo's placeholder is cleared.
    void RegisterEditorGizmo() override;

    WeakPtr<Object> GetWeakSelf() const { return GetSelf(); }
    TypeRes GetReverbSetting() const { return za.mReverbSetting; }
    // The chosen ZoneAttribs: the first free one overlapping the zone in the
    // region's object list, else the last default, else null.
    virtual SmartPtr<ZoneAttribs> FindZoneAttribs();
    // Adopts the attributes (null: the defaults).
    virtual void SetZoneAttribs(const SmartPtr<ZoneAttribs>& attribs);
    // The zone's physics type.
    void GetZoneAttribs(TypeRes& out) const { out = za.mZonePhysics; }

    const Symbol* GetZoneId() const { return za.mZoneId.IsEmpty() ? &mZoneId : &za.mZoneId; }
    bool IsBackDrop() const { return za.mBackDrop; }
    Symbol GetBackDropId() const { return za.mBackDropId; }
    bool UsesFlashlight() const { return za.mFlashlight; }
    bool UsesTightCamera() const { return za.mTightCamera; }
    const TypeRes& GetColorCorrection() const { return za.mColorCorrection; }
    const SmartPtr<ZoneAttribs>& GetAdoptedAttribs() const { return mAdopted; }
    const ZoneRenderParams& GetRenderParams() const { return mRenderParams; }

    // Script operations of the zone.
    void SetAmbientColors(const Color& top, const Color& middle, const Color& bottom);
    void SetFogColor(const Color& color);
    void SetFogRange(float start, float end);
    Color GetFogColor() const { return za.mFogColor; }
    float GetFogRangeMin() const { return za.mFogParams.minValue; }
    float GetFogRangeMax() const { return za.mFogParams.maxValue; }
    Color GetAmbientColor(int32 index) const;

    // Stand-in for the zone mesh until meshes provide it: its local bounds
    // and its section polygons (local space).
    void SetMeshStandIn(const Box& localBounds, const Array<ConvexPolygon>& polygons) {
        mMeshBounds = localBounds;
        mHasMeshBounds = true;
        mMeshPolygons = polygons;
    }
    void GetBounds(Box& out) const override;
    // Forgets the choice of attributes: the next build chooses again.
    void ClearAttribChoice() { mAttribsChosen = false; }
    // Drops the adopted handle without touching the record (relinking).
    void SetZoneAttribsHandle(const SmartPtr<ZoneAttribs>& attribs) { mAdopted = attribs; }

    Symbol mZoneId;
    ZoneAttribData za;

protected:
    // Chooses and adopts attributes unless that was done since the last relink.
    void ChooseAttribsOnce();
    void RequestRebuild();

    SmartPtr<ZoneAttribs> mAdopted;
    ZoneRenderParams mRenderParams;
    Array<ConvexPolygon> mMeshPolygons;
    Box mMeshBounds = Box::Empty();
    bool mHasMeshBounds = false;
    bool mAttribsChosen = false;
};

class ZoneAttribs : public Entity {
    NS_DECLARE_CLASS(ZoneAttribs, Entity)
public:
    ZoneAttribs();
    ~ZoneAttribs() override;

    void SerializeProperties(Archive& archive) override;
    void OnPropertiesChanged(int32 reason) override;
    void RegisterInScene() override;

    WeakPtr<Object> GetOwnerZone() const { return mOwnerZone; }
    void SetOwnerZone(const WeakPtr<Object>& zone) { mOwnerZone = zone; }
    bool IsDefault() const { return mDefault; }
    // Stores the fog colour; the owner zone's next build reads it.
    void SetFogColor(const Color& color);
    // Draws the aftertouch limits of the zone the entity lies in (nothing
    // outside every zone).
    void DebugDraw(ProceduralDraw& draw, bool wide) const;
    void DebugDraw(ProceduralDraw& draw) override {
        Entity::DebugDraw(draw);
        DebugDraw(draw, false);
    }
    // The zone's aftertouch limits: a horizontal quadrilateral at each of
    // its two heights over the zone's world bounds grown by 4 in x and z, or
    // from -1000 to 1000 when wide.
    static void DrawAftertouchLimits(ProceduralDraw& draw, const Zone& zone, bool wide);

    ZoneAttribData za;
    WeakPtr<Object> mOwnerZone;
    bool mDefault = false;

private:
    // Relinks the world's zones and takes the light-map data of the zone the
    // entity lies in.
    void RelinkAndTakeZoneLightMaps();
};

class CsgZone : public Zone {
    NS_DECLARE_CLASS(CsgZone, Zone)
public:
    CsgZone();
    ~CsgZone() override;

    void SerializeProperties(Archive& archive) override;
    void AddToWorld(const EntityWorldArgs& args) override;
    SmartPtr<ZoneAttribs> FindZoneAttribs() override;

    TypeRes mBsp;
};

// Drops every zone-attribute link of the world and lets the zones choose
// again (each zone is rebuilt and re-zoned).
void RelinkZoneAttribs(Context& world);
