#pragma once
// ConnectivityMgr: a world's spatial database (zones joined by portals). It
// keeps the sound settings it was made with (the silence gain in dB and the
// occlusion in dB per radian); every other operation does nothing yet and
// answers "nothing found" until the zoning is built.
#include "Base/Array.h"
#include "Base/Math/Vector.h"
#include "types/TypeDecl.h"

struct Box;

class ConnectivityMgr : public Object {
    NS_DECLARE_CLASS(ConnectivityMgr, Object)
public:
    // Bits of Update: pending zoning work, refresh of live queries.
    static constexpr uint32 kUpdateZoning = 1;
    static constexpr uint32 kUpdateQueries = 2;
    // Dirty bits of AddObject.
    static constexpr uint32 kBoundsChanged = 1;
    static constexpr uint32 kFlagsChanged = 2;
    static constexpr uint32 kForceRezoning = 4;

    ConnectivityMgr() = default;
    ~ConnectivityMgr() override = default;
    void SetSoundSettings(float minGain, float occlusionCoefficient) {
        mMinGain = minGain;
        mOcclusionCoefficient = occlusionCoefficient;
    }

    virtual WeakPtr<Object> GetSelfHandle() const { return GetSelf(); }
    // Registers the entity or marks it dirty.
    virtual void AddObject(const WeakPtr<Object>& entity, uint32 dirtyBits) {}
    virtual void RemoveObject(const WeakPtr<Object>& entity) {}
    virtual void Update(uint32 flags) {}
    virtual bool IsZoningCurrent() const { return true; }
    virtual void Touch() {}
    virtual void CollectDebugBoxes(Array<Box>& out, const WeakPtr<Object>& entity) {}
    virtual void Validate() {}
    virtual void SetZonePortals(const WeakPtr<Object>& zone, const void* polygons, float actualScale, const void* reverb,
                                int32 priority) {}
    virtual void SetPortalBlocker(const WeakPtr<Object>& entity, const void* occlusion, float closedness, bool opaque,
                                  float opaqueDistance) {}
    virtual void SetPortalDistanceLimit(const WeakPtr<Object>& entity, float radius) {}
    virtual void SetPortalEnabled(const WeakPtr<Object>& entity, bool enabled) {}
    virtual void SetZoneChooser(const WeakPtr<Object>& entity, const void* callback) {}
    virtual void SetPlacementCallback(const WeakPtr<Object>& entity, const void* callback) {}
    virtual void AddRebuildListener(const void* callback) {}
    virtual void SetZoneBsp(const WeakPtr<Object>& zone, const void* bsp, int32 cluster) {}
    virtual void MakeStatic(const WeakPtr<Object>& entity) {}
    virtual void MakeDynamic(const WeakPtr<Object>& entity) {}
    virtual void FindZoneAtPoint(WeakPtr<Object>& out, const Vector& point) { out.Reset(); }
    virtual void GetZoneList(Array<WeakPtr<Object>>& out) { out.Clear(); }
    virtual void FindZonesInSphere(const Vector& centre, float radius, Array<WeakPtr<Object>>& out) { out.Clear(); }
    virtual void GetZone(WeakPtr<Object>& out, const WeakPtr<Object>& entity) { out.Reset(); }
    virtual const Array<WeakPtr<Object>>* GetZones(const WeakPtr<Object>& entity) { return nullptr; }
    virtual uint32 GetObjects() const { return 0; }
    virtual void GetZoneMemberRanges(void* out, const WeakPtr<Object>& zone, uint32 mask, uint32 bits) {}
    virtual void CollectInVolume(Array<Object*>& out, const WeakPtr<Object>& zone, const void* volume, uint32 mask,
                                 uint32 bits, const Vector& viewpoint) {}
    virtual const void* GetTreeBuildStats() const { return nullptr; }
    virtual float GetZoneActualScale(const WeakPtr<Object>& entity) { return 1.0f; }
    virtual const void* GetZoneReverbSetting(const WeakPtr<Object>& entity) { return nullptr; }
    virtual bool FindNearestPortal(const WeakPtr<Object>& entity, WeakPtr<Object>& zone, int32& polygon, Vector& point) {
        return false;
    }
    virtual void GetPortalPolygons(Array<Vector>& out, const WeakPtr<Object>& zone) {}
    virtual bool IsZoneVisible(const WeakPtr<Object>& a, const WeakPtr<Object>& b) { return false; }
    virtual bool IsZoneVisibleWithin1(const WeakPtr<Object>& a, const WeakPtr<Object>& b) { return false; }
    virtual bool IsZoneVisibleWithin2(const WeakPtr<Object>& a, const WeakPtr<Object>& b) { return false; }
    virtual void GetVisibilityList(void* out, const WeakPtr<Object>& entity, int32 value) {}
    virtual void FindVisibleZonesFromPoint(Array<WeakPtr<Object>>& out, const Vector& point) {}
    virtual void FindVisibleZonesFromZones(Array<WeakPtr<Object>>& out, const Array<WeakPtr<Object>>& zones) {}
    virtual void FindVisibleZonesFromZone(Array<WeakPtr<Object>>& out, const WeakPtr<Object>& zone) {}
    virtual void FindVisibleZonesFromZonePoint(Array<WeakPtr<Object>>& out, const WeakPtr<Object>& zone,
                                               const Vector& point) {}
    virtual void FindVisibleZonesFromObject(Array<WeakPtr<Object>>& out, const WeakPtr<Object>& entity) {}
    virtual bool FindPath(const WeakPtr<Object>& from, const WeakPtr<Object>& to, void* query) { return false; }
    virtual bool FindNearest(const WeakPtr<Object>& from, const ObjectType* type, void* query) { return false; }
    virtual bool FindAll(const WeakPtr<Object>& from, const ObjectType* type, void* query) { return false; }
    virtual bool EvaluateSound(const Vector& emitter, const Vector& listener, void* result) { return false; }
    virtual void GetLightProbeSamples(Array<const void*>& out, const Box& box) {}
    virtual void SetLightProbeData(const void* data) {}

    float mMinGain = -48.0f;
    float mOcclusionCoefficient = 1.5f;
};

inline ObjectType* ConnectivityMgr::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<ConnectivityMgr, false>("/NE/Types/Connectivity/", "ConnectivityMgr",
                                                                  &Object::GetTypeDesc);
}
