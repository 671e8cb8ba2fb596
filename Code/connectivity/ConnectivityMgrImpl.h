#pragma once
// ConnectivityMgrImpl: the spatial database of one world (the front is
// world/ConnectivityMgr.h). It keeps one record per registered entity, places
// records into zones by their zone box, joins zones through matching portal
// polygons, keeps per-zone member lists (static members in bounds trees),
// per-zone visibility lists, and runs the portal-graph searches.
//
// Main thread only. Callbacks it calls may add or remove objects: every walk
// over its arrays that calls out works on a snapshot.
#include "Base/Array.h"
#include "Base/Math/ConvexPolygon.h"
#include "connectivity/BoundsTree.h"
#include "resources/ResourceRef.h"
#include "world/ConnectivityMgr.h"
#include "world/ConnectivityQueries.h"

class ZoningBsp;
class LightProbeData;
class Entity;

// A copy of a static member's box and flags in a zone's bounds tree.
struct alignas(16) TreeItem {
    Vector mMin;
    Vector mMax;
    uint32 mFlags = 0;
    float mNearDistance = 0.0f;
    float mFarDistance = 0.0f;
    Object* mEntity = nullptr;
};

struct ZoneCategoryBlock {
    Array<WeakPtr<Object>> mTreeList;
    BoundsTree<TreeItem> mTree;
    bool mDirty = false;
};

struct ZoneData {
    TypeRes mBsp;
    int32 mCluster = -1;
    Array<ConvexPolygon> mPolygons;
    Array<int32> mSlots;
    Array<ZoneVisibilityEntry> mVisibility;
    float mActualScale = 1.0f;
    TypeRes mReverb;
    uint32 mPriority = 1;
    ZoneCategoryBlock mBlocks[3];
    Array<WeakPtr<Object>> mPlain[3];
};

struct PortalBlocker {
    TypeRes mOcclusion;
    int32 mOpaque = 1;
    float mClosedness = 0.0f;
    float mOpaqueDistance = 0.0f;
    int32 mPortal = -1;
    Array<BlockerListener> mListeners;
};

class alignas(16) ConnectivityObject : public SceneObject {
public:
    ~ConnectivityObject() override = default;
    uint32 mDirty = 0;
    Box mZoneBox = Box::Empty();
    Array<WeakPtr<Object>> mZones;
    ZoneChooser mChooser;
    SpatialCallback mPlacement;
    SmartPtr<ZoneData> mZoneData;
    SmartPtr<PortalBlocker> mBlocker;
};

struct alignas(16) Portal {
    static constexpr int32 kMaxEdges = int32(ConvexPolygon::kMaxVertices);
    Box mBox = Box::Empty();
    Vector mCentre{0, 0, 0, 0};
    Plane mPlane;
    Plane mEdges[kMaxEdges];
    int32 mEdgeCount = 0;
    WeakPtr<Object> mZones[2];
    int32 mPolygons[2] = {-1, -1};
    WeakPtr<Object> mBlocker;
    WeakPtr<Object> mLimiter;
    float mLimitSq = 0.0f;
    Array<int32> mAdjacent;
    int32 mEnabled = 1;
    int32 mStamp = 0;
    int32 mBack = -1;

    bool IsFree() const { return mPolygons[0] == -1; }
    // The zone across the portal from zone (by object).
    const WeakPtr<Object>& Across(const Object* zone) const { return mZones[0].Get() == zone ? mZones[1] : mZones[0]; }
};

struct ZoningEntry {
    TypeRes mBsp;  // null type: the entry of zones without a tree
    Array<SmartPtr<ConnectivityObject>> mZones;
};

class ConnectivityMgrImpl : public ConnectivityMgr {
    NS_DECLARE_CLASS(ConnectivityMgrImpl, ConnectivityMgr)
public:
    static constexpr uint32 kMaxPooled = 32;

    ConnectivityMgrImpl();
    ~ConnectivityMgrImpl() override;

    void AddObject(const WeakPtr<Object>& entity, uint32 dirtyBits) override;
    void RemoveObject(const WeakPtr<Object>& entity) override;
    void Update(uint32 flags) override;
    bool IsZoningCurrent() const override { return !mZonesDirty; }
    void Touch() override {}
    void CollectDebugBoxes(Array<Box>& out, const WeakPtr<Object>& entity) override;
    void Validate() override;
    void SetZonePortals(const WeakPtr<Object>& zone, const Array<ConvexPolygon>& polygons, float actualScale,
                        const TypeRes& reverb, uint32 priority) override;
    void SetPortalBlocker(const WeakPtr<Object>& entity, const TypeRes& occlusion, float closedness, bool opaque,
                          float opaqueDistance) override;
    void SetPortalDistanceLimit(const WeakPtr<Object>& entity, float radius) override;
    void SetPortalEnabled(const WeakPtr<Object>& entity, bool enabled) override;
    void SetZoneChooser(const WeakPtr<Object>& entity, const ZoneChooser& callback) override;
    void SetPlacementCallback(const WeakPtr<Object>& entity, const SpatialCallback& callback) override;
    void AddRebuildListener(const SpatialCallback& callback) override;
    void SetZoneBsp(const WeakPtr<Object>& zone, const TypeRes& bsp, int32 cluster) override;
    void MakeStatic(const WeakPtr<Object>& entity) override;
    void MakeDynamic(const WeakPtr<Object>& entity) override;
    void FindZoneAtPoint(WeakPtr<Object>& out, const Vector& point) override;
    void GetZoneList(Array<WeakPtr<Object>>& out) override;
    void FindZonesInSphere(const Vector& centre, float radius, Array<WeakPtr<Object>>& out) override;
    void GetZone(WeakPtr<Object>& out, const WeakPtr<Object>& entity) override;
    const Array<WeakPtr<Object>>* GetZones(const WeakPtr<Object>& entity) override;
    uint32 GetObjects() const override { return uint32(mObjects.Size()); }
    void GetZoneMemberRanges(ZoneMemberRanges& out, const WeakPtr<Object>& zone, uint32 mask, uint32 bits) override;
    void CollectInVolume(Array<Object*>& out, const WeakPtr<Object>& zone, ConvexVolume& volume, uint32 mask,
                         uint32 bits, const Vector& viewpoint) override;
    const TreeBuildStats* GetTreeBuildStats() const override { return &mTreeStats; }
    float GetZoneActualScale(const WeakPtr<Object>& entity) override;
    const TypeRes* GetZoneReverbSetting(const WeakPtr<Object>& entity) override;
    bool FindNearestPortal(const WeakPtr<Object>& entity, WeakPtr<Object>* zone, ConvexPolygon* polygon,
                           Vector* point) override;
    void GetPortalPolygons(Array<PortalPolygonEntry>& out, const WeakPtr<Object>& zone) override;
    bool IsZoneVisible(const WeakPtr<Object>& a, const WeakPtr<Object>& b) override { return VisibilityLevel(a, b) < 1; }
    bool IsZoneVisibleWithin1(const WeakPtr<Object>& a, const WeakPtr<Object>& b) override {
        return VisibilityLevel(a, b) < 2;
    }
    bool IsZoneVisibleWithin2(const WeakPtr<Object>& a, const WeakPtr<Object>& b) override {
        return VisibilityLevel(a, b) < 3;
    }
    const Array<ZoneVisibilityEntry>* GetVisibilityList(const WeakPtr<Object>& zone) override;
    void FindVisibleZonesFromPoint(const Vector& point, ConvexVolume& volume, ZoneVisibilityResult& result,
                                   const BlockerListener* callback) override;
    void FindVisibleZonesFromZones(const Array<WeakPtr<Object>>& zones, const Vector& eye, const ConvexPolygon& polygon,
                                   ConvexVolume& volume, ZoneVisibilityResult& result,
                                   const BlockerListener* callback) override;
    void FindVisibleZonesFromZone(const WeakPtr<Object>& zone, const Vector& eye, const ConvexPolygon& polygon,
                                  ConvexVolume& volume, ZoneVisibilityResult& result,
                                  const BlockerListener* callback) override;
    void FindVisibleZonesFromZonePoint(const WeakPtr<Object>& zone, const Vector& eye, ConvexVolume& volume,
                                       ZoneVisibilityResult& result, const BlockerListener* callback) override;
    void FindVisibleZonesFromObject(const WeakPtr<Object>& entity, ConvexVolume& volume, ZoneVisibilityResult& result,
                                    const BlockerListener* callback) override;
    void FindPath(WeakPtr<PathQuery>& out, const WeakPtr<Object>& from, const WeakPtr<Object>& to,
                  float maxDistance) override;
    void FindNearest(WeakPtr<NearestQuery>& out, const WeakPtr<Object>& from,
                     const SmartPtr<ConnectivityPredicate>& predicate, float maxDistance) override;
    void FindAll(WeakPtr<FindAllQuery>& out, const WeakPtr<Object>& from,
                 const SmartPtr<ConnectivityPredicate>& predicate, int32 maxCount, float maxDistance) override;
    void EvaluateSound(WeakPtr<SoundQuery>& out, const WeakPtr<Object>& emitter, const WeakPtr<Object>& listener,
                       const SoundQueryInputs& inputs) override;
    void GetLightProbeSamples(Array<const void*>& out, const Box& box) override;
    void SetLightProbeData(const TypeRes& data) override;
    bool ZoningTreeTouches(const TypeRes& bsp, const Box& box, int32 cluster) override;

    // ---- used by the tests and benchmarks ----
    // The zones touching box, in zoning-list order (excluded record left out).
    bool FindZonesInBox(const Box& box, Array<WeakPtr<Object>>& out, const ConnectivityObject* excluded);
    // Reorders zones so the primary one for point comes first.
    void SelectPrimaryZone(Array<WeakPtr<Object>>& zones, const Vector& point) const;
    const Array<Portal>& GetPortals() const { return mPortals; }
    // The portal slot of a path step, or null once the zoning was rebuilt.
    const Portal* GetPortal(const PathStep& step) const;
    uint32 GetZoningGeneration() const { return mGeneration; }
    uint32 GetPooledCount(int32 kind) const;
    static ConnectivityObject* RecordOf(const Object* entity);

private:
    // Membership (objects, zones, re-zoning).
    void PlaceObject(ConnectivityObject& record);
    void UpdateObject(ConnectivityObject& record, Entity& owner);
    void ComputeZoneBox(ConnectivityObject& record) const;
    void ChooseOrder(ConnectivityObject& record, Array<WeakPtr<Object>>& zones);
    void AddToZoneLists(ConnectivityObject& record);
    void RemoveFromZoneLists(ConnectivityObject& record);
    void RebuildZoning();
    void CallFill(ConnectivityObject& record, uint32 mask);
    // Zones and portals.
    void PlaceZone(ConnectivityObject& record);
    void MatchPortals(ConnectivityObject& a, ConnectivityObject& b);
    void LinkPortal(ConnectivityObject& a, int32 i, ConnectivityObject& b, int32 j);
    void FreePortal(int32 slot);
    void FreeZonePortals(ConnectivityObject& zone);
    void RegisterZone(const SmartPtr<ConnectivityObject>& zone);
    void UnregisterZone(const ConnectivityObject& zone);
    void EvictMembers(ConnectivityObject& zone);
    void LinkBlocker(ConnectivityObject& record);
    void UnlinkBlocker(ConnectivityObject& record);
    void RebuildVisibilityLists();
    void WalkVisible(ConnectivityObject& z, Array<int32>& path, ConnectivityObject& o, const ConvexVolume& v,
                     const ConvexPolygon& entry);
    int32 VisibilityLevel(const WeakPtr<Object>& a, const WeakPtr<Object>& b);
    ConnectivityObject* ZoneOf(const WeakPtr<Object>& entity);
    Portal* FindPortalAtCentre(const WeakPtr<Object>& entity);
    // Trees.
    void RebuildTree(ConnectivityObject& zone, int32 category);
    // Searches.
    void RefreshQueries();
    void NextStamp();
    void RunPath(PathQuery& q);
    void RunNearest(NearestQuery& q);
    void RunFindAll(FindAllQuery& q);
    void RunSound(SoundQuery& q);
    void BuildPath(Array<PathStep>& out, int32 portal, const WeakPtr<Object>& finalZone);
    // Visible zones.
    void Traverse(ZoneVisibilityResult& j, int32 parent, const WeakPtr<Object>& zone, const Vector& eye,
                  const ConvexPolygon& polygon, const ConvexVolume& volume, const BlockerListener* callback);

    Array<SmartPtr<ConnectivityObject>> mObjects;
    Array<SmartPtr<ConnectivityObject>> mZoneRecords;
    Array<ZoningEntry> mZoning;
    // Records with dirty bits, each once (a record is queued exactly while its
    // mDirty is not 0). Plain pointers: a record removed while queued, or while
    // its fill runs, is kept in mRetired until the end of the next Update.
    Array<ConnectivityObject*> mPending;
    Array<ConnectivityObject*> mPendingSpare;  // the drained queue's storage, reused
    Array<SmartPtr<ConnectivityObject>> mRetired;
    ConnectivityObject* mFilling = nullptr;  // the record whose fill runs in Update
    uint32 mUpdateDepth = 0;
    bool mZonesDirty = false;
    bool mInUpdate = false;
    TreeBuildStats mTreeStats;
    Array<SpatialCallback> mRebuildListeners;
    Array<Portal> mPortals;
    Array<SmartPtr<PathQuery>> mLivePaths, mPoolPaths;
    Array<SmartPtr<NearestQuery>> mLiveNearest, mPoolNearest;
    Array<SmartPtr<FindAllQuery>> mLiveFindAll, mPoolFindAll;
    Array<SmartPtr<SoundQuery>> mLiveSounds, mPoolSounds;
    int32 mStamp = 0;
    uint32 mGeneration = 1;
    TypeRes mLightProbes;
    Array<WeakPtr<Object>> mScratch;
};
