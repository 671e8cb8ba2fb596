#pragma once
// ConnectivityMgr: a world's spatial database. Entities register their
// bounds and render flags; the manager places them into zones (volumes of
// the level joined by portals) and answers zone, member, visibility, path,
// nearest, find-all, sound-route and visible-zone queries. This class is the
// front the world calls, with "nothing found" bodies; the connectivity
// module's ConnectivityMgrImpl is the real database. The query and result
// records are in world/ConnectivityQueries.h.
#include <functional>

#include "Base/Array.h"
#include "Base/Math/Geometry.h"
#include "Base/Math/Vector.h"
#include "types/DrawDesc.h"
#include "types/TypeDecl.h"

class ConvexVolume;
struct ConvexPolygon;
class TypeRes;
struct PortalPolygonEntry;
struct ZoneVisibilityEntry;
struct ZoneVisibilityResult;
struct PathQuery;
struct NearestQuery;
struct FindAllQuery;
struct SoundQuery;
struct SoundQueryInputs;
class ConnectivityPredicate;

// The part of a spatial record that an entity fills (UpdateRenderObject with
// mask bit 1: bounds, bit 2: flags). Flags: bit 0 static (only the manager's
// MakeStatic/MakeDynamic and re-zoning change it), bits 1-2 the category (0
// not drawn, 1 drawn, 2 light); the other bits are the entity's.
class alignas(16) SceneObject : public DrawDesc {
public:
    static constexpr uint32 kStatic = 1;
    static uint32 Category(uint32 flags) { return (flags >> 1) & 3; }

    Vector mMin{FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX};
    Vector mMax{-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
    uint32 mFlags = 0;
    float mNearDistance = 0.0f;
    float mFarDistance = 0.0f;
};

// A callback the manager calls while its owner lives (no owner: always live).
// Two callbacks are the same when they have the same owner and key.
template <class Signature>
struct SpatialCallbackOf {
    WeakPtr<Object> mOwner;
    bool mHasOwner = false;
    uint64 mKey = 0;
    std::function<Signature> mCall;

    bool IsLive() const { return mCall && (!mHasOwner || mOwner.IsValid()); }
    bool IsSame(const SpatialCallbackOf& o) const {
        return mKey == o.mKey && mHasOwner == o.mHasOwner && mOwner.GetNode() == o.mOwner.GetNode() &&
               bool(mCall) == bool(o.mCall);
    }
};
using SpatialCallback = SpatialCallbackOf<void()>;
// Reorders the candidate zones (primary first) for the zone box.
using ZoneChooser = SpatialCallbackOf<void(Array<WeakPtr<Object>>& zones, const Box& zoneBox)>;
// Told when a blocker that hid a portal changes.
using BlockerListener = SpatialCallbackOf<void(const WeakPtr<Object>& blocker)>;

// Six member lists of a zone (static categories 0-2, dynamic 0-2); the
// cursor starts at the first non-empty one.
struct ZoneMemberRanges {
    const WeakPtr<Object>* mFirst[6] = {};
    const WeakPtr<Object>* mLast[6] = {};
    uint32 mCurrent = 6;
    bool IsDone() const { return mCurrent >= 6; }
    const WeakPtr<Object>& Get() const { return *mFirst[mCurrent]; }
    void Next() {
        if (mCurrent >= 6) return;
        if (++mFirst[mCurrent] != mLast[mCurrent]) return;
        while (++mCurrent < 6 && mFirst[mCurrent] == mLast[mCurrent]) {}
    }
    void Start() {
        mCurrent = 0;
        while (mCurrent < 6 && mFirst[mCurrent] == mLast[mCurrent]) ++mCurrent;
    }
};

struct TreeBuildStats {
    int32 mBuilds = 0;
    int64 mTotalTicks = 0;
    bool mRunning = false;
    int64 mLongestTicks = 0;
    bool mHasLongest = false;
};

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
    // The silence gain (dB) and occlusion coefficient (dB per radian) of the
    // sound configuration, read when the world is made.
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
    virtual void CollectDebugBoxes(Array<Box>& out, const WeakPtr<Object>& entity) { out.Clear(); }
    virtual void Validate() {}
    virtual void SetZonePortals(const WeakPtr<Object>& zone, const Array<ConvexPolygon>& polygons, float actualScale,
                                const TypeRes& reverb, uint32 priority) {}
    virtual void SetPortalBlocker(const WeakPtr<Object>& entity, const TypeRes& occlusion, float closedness,
                                  bool opaque, float opaqueDistance) {}
    virtual void SetPortalDistanceLimit(const WeakPtr<Object>& entity, float radius) {}
    virtual void SetPortalEnabled(const WeakPtr<Object>& entity, bool enabled) {}
    virtual void SetZoneChooser(const WeakPtr<Object>& entity, const ZoneChooser& callback) {}
    virtual void SetPlacementCallback(const WeakPtr<Object>& entity, const SpatialCallback& callback) {}
    virtual void AddRebuildListener(const SpatialCallback& callback) {}
    virtual void SetZoneBsp(const WeakPtr<Object>& zone, const TypeRes& bsp, int32 cluster) {}
    virtual void MakeStatic(const WeakPtr<Object>& entity) {}
    virtual void MakeDynamic(const WeakPtr<Object>& entity) {}
    virtual void FindZoneAtPoint(WeakPtr<Object>& out, const Vector& point) { out.Reset(); }
    virtual void GetZoneList(Array<WeakPtr<Object>>& out) { out.Clear(); }
    virtual void FindZonesInSphere(const Vector& centre, float radius, Array<WeakPtr<Object>>& out) {}
    virtual void GetZone(WeakPtr<Object>& out, const WeakPtr<Object>& entity) { out.Reset(); }
    virtual const Array<WeakPtr<Object>>* GetZones(const WeakPtr<Object>& entity) { return nullptr; }
    virtual uint32 GetObjects() const { return 0; }
    virtual void GetZoneMemberRanges(ZoneMemberRanges& out, const WeakPtr<Object>& zone, uint32 mask, uint32 bits) {
        out = ZoneMemberRanges();
    }
    virtual void CollectInVolume(Array<Object*>& out, const WeakPtr<Object>& zone, ConvexVolume& volume, uint32 mask,
                                 uint32 bits, const Vector& viewpoint) {
        out.Clear();
    }
    virtual const TreeBuildStats* GetTreeBuildStats() const { return nullptr; }
    virtual float GetZoneActualScale(const WeakPtr<Object>& entity) { return 1.0f; }
    virtual const TypeRes* GetZoneReverbSetting(const WeakPtr<Object>& entity) { return nullptr; }
    virtual bool FindNearestPortal(const WeakPtr<Object>& entity, WeakPtr<Object>* zone, ConvexPolygon* polygon,
                                   Vector* point) {
        return false;
    }
    virtual void GetPortalPolygons(Array<PortalPolygonEntry>& out, const WeakPtr<Object>& zone) {}
    virtual bool IsZoneVisible(const WeakPtr<Object>& a, const WeakPtr<Object>& b) { return false; }
    virtual bool IsZoneVisibleWithin1(const WeakPtr<Object>& a, const WeakPtr<Object>& b) { return false; }
    virtual bool IsZoneVisibleWithin2(const WeakPtr<Object>& a, const WeakPtr<Object>& b) { return false; }
    virtual const Array<ZoneVisibilityEntry>* GetVisibilityList(const WeakPtr<Object>& zone) { return nullptr; }
    virtual void FindVisibleZonesFromPoint(const Vector& point, ConvexVolume& volume, ZoneVisibilityResult& result,
                                           const BlockerListener* callback) {}
    virtual void FindVisibleZonesFromZones(const Array<WeakPtr<Object>>& zones, const Vector& eye,
                                           const ConvexPolygon& polygon, ConvexVolume& volume,
                                           ZoneVisibilityResult& result, const BlockerListener* callback) {}
    virtual void FindVisibleZonesFromZone(const WeakPtr<Object>& zone, const Vector& eye, const ConvexPolygon& polygon,
                                          ConvexVolume& volume, ZoneVisibilityResult& result,
                                          const BlockerListener* callback) {}
    virtual void FindVisibleZonesFromZonePoint(const WeakPtr<Object>& zone, const Vector& eye, ConvexVolume& volume,
                                               ZoneVisibilityResult& result, const BlockerListener* callback) {}
    virtual void FindVisibleZonesFromObject(const WeakPtr<Object>& entity, ConvexVolume& volume,
                                            ZoneVisibilityResult& result, const BlockerListener* callback) {}
    virtual void FindPath(WeakPtr<PathQuery>& out, const WeakPtr<Object>& from, const WeakPtr<Object>& to,
                          float maxDistance) {}
    virtual void FindNearest(WeakPtr<NearestQuery>& out, const WeakPtr<Object>& from,
                             const SmartPtr<ConnectivityPredicate>& predicate, float maxDistance) {}
    virtual void FindAll(WeakPtr<FindAllQuery>& out, const WeakPtr<Object>& from,
                         const SmartPtr<ConnectivityPredicate>& predicate, int32 maxCount, float maxDistance) {}
    virtual void EvaluateSound(WeakPtr<SoundQuery>& out, const WeakPtr<Object>& emitter,
                               const WeakPtr<Object>& listener, const SoundQueryInputs& inputs) {}
    // Light-probe samples (each begins with its position Vector) inside box.
    virtual void GetLightProbeSamples(Array<const void*>& out, const Box& box) { out.Clear(); }
    virtual void SetLightProbeData(const TypeRes& data) {}
    // Whether the zoning tree's clusters touched by box include cluster
    // (false without a loaded tree); what a CsgZone asks when it chooses its
    // attributes.
    virtual bool ZoningTreeTouches(const TypeRes& bsp, const Box& box, int32 cluster) { return false; }

    float mMinGain = -48.0f;
    float mOcclusionCoefficient = 1.5f;
};

inline ObjectType* ConnectivityMgr::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<ConnectivityMgr, false>("/NE/Types/Connectivity/", "ConnectivityMgr",
                                                                  &Object::GetTypeDesc);
}
