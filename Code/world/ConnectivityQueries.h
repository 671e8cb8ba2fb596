#pragma once
// The records of the spatial database's queries and results: portal
// polygons, visibility lists, path steps and the live query objects (path,
// nearest, find-all, sound), and the visible-zone result.
//
// Live queries: the manager hands out a weak handle; while the caller keeps
// it, every Update with the query bit runs the search again. A query the
// caller let go is reset and pooled for the next request of its kind.
// States: 0 found, 1 freshly started, 2 searched without result (or out of
// range), 3 invalid input or reset.
#include "Base/Array.h"
#include "Base/InlineArray.h"
#include "Base/Math/ConvexPolygon.h"
#include "Base/Math/ConvexVolume.h"
#include "Base/SmartPtr.h"
#include "resources/ResourceRef.h"

class Object;

struct PortalPolygonEntry {
    ConvexPolygon mPolygon;
    bool mJoined = false;  // the polygon is joined to a portal
};

struct ZoneVisibilityEntry {
    WeakPtr<Object> mZone;
    int32 mLevel = 0;
};

// Accepts the entities a nearest or find-all search may return.
class ConnectivityPredicate {
public:
    virtual ~ConnectivityPredicate() = default;
    virtual bool Accept(const WeakPtr<Object>& entity) const = 0;
};

// One portal of a path. The portal is named by its index and the zoning
// generation it belongs to; after a zoning rebuild GetPortal reads null.
struct alignas(16) PathStep {
    ConvexPolygon mPolygon;  // the portal polygon as the entered zone lists it
    Vector mPoint{0, 0, 0, 0};
    WeakPtr<Object> mZone;   // the zone entered through the portal
    int32 mPortalIndex = -1;
    uint32 mGeneration = 0;
};

enum ConnectivityQueryState : int32 {
    kQueryFound = 0,
    kQueryStarted = 1,
    kQueryNotFound = 2,
    kQueryInvalid = 3,
};

struct PathResult {
    Array<PathStep> mPath;
    float mDistance = 0.0f;
    WeakPtr<Object> mEntity;
};

struct PathQuery {
    int32 mState = kQueryInvalid;
    PathResult mResult;  // mEntity is the target
    Array<WeakPtr<Object>> mTargetZones;
    WeakPtr<Object> mStart;
    float mMaxDistance = 0.0f;
};

struct NearestQuery {
    int32 mState = kQueryInvalid;
    PathResult mResult;
    WeakPtr<Object> mStart;
    SmartPtr<ConnectivityPredicate> mPredicate;
    float mMaxDistance = 0.0f;
};

struct FindAllQuery {
    int32 mState = kQueryInvalid;
    Array<PathResult> mResults;
    WeakPtr<Object> mStart;
    SmartPtr<ConnectivityPredicate> mPredicate;
    int32 mMaxCount = 0;
    float mMaxDistance = 0.0f;
};

// What the sound system passes for one sound.
struct SoundQueryInputs {
    float mBaseGain = 0.0f;  // dB at the inner radius
    float mInnerRadius = 0.0f;
    float mOuterRadius = 1.0f;
    float mConeInnerAngle = 0.0f;  // degrees
    float mConeOuterAngle = 1.0f;
    float mConeAttenuation = 0.0f;  // dB outside the cone
    float mConeOcclusion = 0.0f;
};

struct alignas(16) SoundQuery {
    Vector mApparentPosition{0, 0, 0, 0};
    int32 mState = kQueryInvalid;
    float mRouteLength = 0.0f;
    float mGain = 0.0f;
    float mOcclusion = 0.0f;
    TypeRes mOcclusionSetting;  // of the last blocker on the route that counted
    WeakPtr<Object> mListener;
    Array<WeakPtr<Object>> mListenerZones;
    WeakPtr<Object> mEmitter;
    SoundQueryInputs mInputs;
    Array<PathStep> mRoute;
};

// A portal record of the visible-zone traversal: {zone, polygon index,
// second handle, flag}. The traversal writes {zone, index, null, -1}.
struct PortalRecord {
    WeakPtr<Object> mZone;
    int32 mPolygon = -1;
    WeakPtr<Object> mOther;
    int32 mFlag = -1;
};

struct alignas(16) VisibleZone {
    WeakPtr<Object> mZone;
    int32 mParent = -1;
    ConvexVolume mVolume;
    ConvexPolygon mPolygon;
};

struct ZoneVisibilityResult {
    static constexpr uint32 kMaxEntries = 128;
    const Array<PortalRecord>* mExclusions = nullptr;
    Array<PortalRecord>* mPortalsSeen = nullptr;
    Array<VisibleZone> mEntries;
};
