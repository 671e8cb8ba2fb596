// Portal-graph searches of the spatial database: paths, nearest and
// find-all, and the live-query cycle that reruns them every update.
#include <cmath>
#include <utility>

#include "connectivity/ConnectivityMgrImpl.h"
#include "world/Context.h"
#include "world/Entity.h"

namespace {

struct Visit {
    int32 portal = -1;
    WeakPtr<Object> zone;
    float g = 0.0f;
    float f = 0.0f;
};

// A binary heap whose pop and push follow the rules the searches rely on:
// the hole sinks to a leaf along the better child (the right one on ties),
// the last entry fills it and rises while strictly better than its parent.
template <class Better>
class OpenList {
public:
    explicit OpenList(Better better) : mBetter(better) {}
    bool IsEmpty() const { return mItems.IsEmpty(); }
    void Push(const Visit& v) {
        mItems.PushBack(v);
        Rise(mItems.Size() - 1);
    }
    Visit Pop() {
        Visit top = mItems[0];
        size_t hole = 0;
        const size_t n = mItems.Size();
        for (;;) {
            const size_t l = 2 * hole + 1, r = l + 1;
            if (l >= n) break;
            const size_t child = (r < n && !mBetter(mItems[l], mItems[r])) ? r : l;
            mItems[hole] = mItems[child];
            hole = child;
        }
        if (hole != n - 1) {
            mItems[hole] = mItems[n - 1];
            mItems.PopBack();
            Rise(hole);
        } else {
            mItems.PopBack();
        }
        return top;
    }

private:
    void Rise(size_t i) {
        while (i > 0) {
            const size_t parent = (i - 1) / 2;
            if (!mBetter(mItems[i], mItems[parent])) break;
            std::swap(mItems[i], mItems[parent]);
            i = parent;
        }
    }
    Array<Visit> mItems;
    Better mBetter;
};

bool Alive(const Object* o) { return o && !RegionMgr::IsPendingDestruction(o); }

Vector PositionOf(const Object* o) {
    const BaseEntity* e = ObjectCast<BaseEntity>(const_cast<Object*>(o));
    return e ? e->GetPosition() : Vector(0, 0, 0, 0);
}

// The start of a search: the start entity's record, position and the zones
// the search begins in (the start itself when it is a zone).
struct SearchStart {
    Object* entity = nullptr;
    ConnectivityObject* record = nullptr;
    Vector position{0, 0, 0, 0};
    Array<WeakPtr<Object>> zones;
    bool isZone = false;
};

bool PrepareStart(const WeakPtr<Object>& handle, SearchStart& out) {
    out.entity = handle.Get();
    out.record = ConnectivityMgrImpl::RecordOf(out.entity);
    if (!Alive(out.entity) || !out.record) return false;
    out.position = PositionOf(out.entity);
    out.isZone = out.record->mZoneData.IsValid();
    if (out.isZone) out.zones.PushBack(out.record->mOwner);
    else out.zones = out.record->mZones;
    return true;
}

// The cost of crossing p from the entry from; false when it exceeds limit.
bool CostWithin(const Visit& from, const Portal& p, Visit& next, const Vector& fromPoint, float limit) {
    next.g = from.g + Vector::Distance(p.mCentre, fromPoint);
    return !(next.g > limit);
}

// A copy of every member of the zone's six lists in member-range order: the
// predicates may add or remove objects while the search looks at them.
void SnapshotMembers(ConnectivityMgrImpl& mgr, const WeakPtr<Object>& zone, Array<WeakPtr<Object>>& out) {
    ZoneMemberRanges ranges;
    mgr.GetZoneMemberRanges(ranges, zone, 0, 0);
    for (; !ranges.IsDone(); ranges.Next()) out.PushBack(ranges.Get());
}

template <class Q>
void TakeQuery(Array<SmartPtr<Q>>& pool, Array<SmartPtr<Q>>& live, SmartPtr<Q>& out) {
    if (!pool.IsEmpty()) {
        out = pool.Back();
        pool.PopBack();
    } else {
        out = MakeSmart<Q>();
    }
    if (out) live.PushBack(out);
}

}  // namespace

void ConnectivityMgrImpl::NextStamp() {
    // Portal stamps start over before the counter could overflow.
    if (mStamp >= 0x7FFFFFF0) {
        for (Portal& p : mPortals) p.mStamp = 0;
        mStamp = 0;
    }
    ++mStamp;
}

uint32 ConnectivityMgrImpl::GetPooledCount(int32 kind) const {
    switch (kind) {
        case 0: return uint32(mPoolPaths.Size());
        case 1: return uint32(mPoolNearest.Size());
        case 2: return uint32(mPoolFindAll.Size());
        default: return uint32(mPoolSounds.Size());
    }
}

void ConnectivityMgrImpl::BuildPath(Array<PathStep>& out, int32 portal, const WeakPtr<Object>& finalZone) {
    out.Clear();
    uint32 count = 0;
    for (int32 p = portal; p != -1 && count <= mPortals.Size(); p = mPortals[p].mBack) ++count;
    out.Resize(count);
    WeakPtr<Object> entered = finalZone;
    int32 p = portal;
    for (uint32 i = count; i-- > 0 && p != -1;) {
        Portal& slot = mPortals[p];
        PathStep& step = out[i];
        step.mPoint = slot.mCentre;
        step.mPortalIndex = p;
        step.mGeneration = mGeneration;
        step.mZone = entered;
        const int side = slot.mZones[0].Get() == entered.Get() ? 0 : 1;
        if (ConnectivityObject* z = RecordOf(entered.Get()))
            if (z->mZoneData && slot.mPolygons[side] >= 0 && size_t(slot.mPolygons[side]) < z->mZoneData->mPolygons.Size())
                step.mPolygon = z->mZoneData->mPolygons[slot.mPolygons[side]];
        entered = slot.mZones[1 - side];
        p = slot.mBack;
    }
}

// The common search: start entries, then best-first over adjacent portals.
// evaluate(entry) returns true to end the search; visit(entry, portal,
// newEntry) fills the new entry's costs and returns false to reject it.
template <class Eval, class VisitFn, class Better>
static void RunSearch(ConnectivityMgrImpl& mgr, Array<Portal>& portals, int32 stamp, const Object* start,
                      const Array<WeakPtr<Object>>& startZones, bool startIsZone, Eval evaluate, VisitFn visit,
                      Better better) {
    OpenList<Better> open(better);
    auto expandZone = [&](const Visit& from, ConnectivityObject* zone) {
        if (!zone || !zone->mZoneData) return;
        for (int32 slot : zone->mZoneData->mSlots) {
            if (slot == -1 || portals[slot].mStamp == stamp) continue;
            Portal& p = portals[slot];
            p.mStamp = stamp;
            p.mBack = from.portal;
            Visit next;
            next.portal = slot;
            next.zone = p.mZones[0].Get() == from.zone.Get() ? p.mZones[1] : p.mZones[0];
            if (visit(from, p, next)) open.Push(next);
        }
    };
    Array<Visit> starts;
    for (const WeakPtr<Object>& z : startZones) {
        Visit v;
        v.zone = z;
        starts.PushBack(v);
        if (evaluate(v)) return;
        if (startIsZone) break;
    }
    for (const Visit& v : starts) expandZone(v, ConnectivityMgrImpl::RecordOf(v.zone.Get()));
    (void)start;
    (void)mgr;
    while (!open.IsEmpty()) {
        Visit e = open.Pop();
        if (evaluate(e)) return;
        if (e.portal < 0) continue;
        const Array<int32> adjacent = portals[e.portal].mAdjacent;
        for (int32 slot : adjacent) {
            if (portals[slot].mStamp == stamp) continue;
            Portal& p = portals[slot];
            p.mStamp = stamp;
            p.mBack = e.portal;
            Visit next;
            next.portal = slot;
            next.zone = p.mZones[0].Get() == e.zone.Get() ? p.mZones[1] : p.mZones[0];
            if (visit(e, p, next)) open.Push(next);
        }
    }
}

void ConnectivityMgrImpl::RunPath(PathQuery& q) {
    q.mResult.mDistance = 0.0f;
    q.mResult.mPath.Clear();
    Object* target = q.mResult.mEntity.Get();
    q.mTargetZones.Clear();
    if (ConnectivityObject* tr = RecordOf(target)) {
        if (tr->mZoneData) q.mTargetZones.PushBack(tr->mOwner);
        else q.mTargetZones = tr->mZones;
    }
    SearchStart st;
    if (!PrepareStart(q.mStart, st) || !Alive(target) || q.mTargetZones.IsEmpty()) {
        q.mState = kQueryInvalid;
        return;
    }
    Object* start = st.entity;
    const Vector targetPos = PositionOf(target);
    if (q.mMaxDistance < FLT_MAX && Vector::Distance(st.position, targetPos) > q.mMaxDistance) {
        q.mState = kQueryNotFound;
        return;
    }
    q.mState = kQueryNotFound;
    auto pointOf = [&](const Visit& e) { return e.portal < 0 ? st.position : mPortals[e.portal].mCentre; };
    RunSearch(
        *this, mPortals, mStamp, start, st.zones, st.isZone,
        [&](const Visit& e) {
            for (const WeakPtr<Object>& z : q.mTargetZones) {
                if (z.Get() != e.zone.Get()) continue;
                q.mResult.mDistance = e.g + Vector::Distance(pointOf(e), targetPos);
                if (e.portal < 0) q.mResult.mPath.Clear();
                else BuildPath(q.mResult.mPath, e.portal, e.zone);
                q.mState = kQueryFound;
                return true;
            }
            return false;
        },
        [&](const Visit& from, Portal& p, Visit& next) {
            next.g = from.g + Vector::Distance(p.mCentre, pointOf(from));
            if (next.g > q.mMaxDistance) return false;
            next.f = next.g + Vector::Distance(p.mCentre, targetPos);
            return true;
        },
        [](const Visit& a, const Visit& b) { return a.f < b.f; });
}

// The nearest and find-all searches: a valid start and predicate, then zones
// in order of distance travelled, no farther than the query's limit. The
// state is invalid without them, else not found until evaluate(entry, point,
// start) finds something (it returns true to end the search); point is where
// the search entered the entry's zone.
template <class Q, class Eval>
static void RunNearestFirst(ConnectivityMgrImpl& mgr, Array<Portal>& portals, int32 stamp, Q& q, Eval evaluate) {
    SearchStart st;
    if (!PrepareStart(q.mStart, st) || !q.mPredicate) {
        q.mState = kQueryInvalid;
        return;
    }
    q.mState = kQueryNotFound;
    auto pointOf = [&](const Visit& e) { return e.portal < 0 ? st.position : portals[e.portal].mCentre; };
    RunSearch(
        mgr, portals, stamp, st.entity, st.zones, st.isZone,
        [&](const Visit& e) { return evaluate(e, pointOf(e), st.entity); },
        [&](const Visit& from, Portal& p, Visit& next) { return CostWithin(from, p, next, pointOf(from), q.mMaxDistance); },
        [](const Visit& a, const Visit& b) { return a.g < b.g; });
}

void ConnectivityMgrImpl::RunNearest(NearestQuery& q) {
    q.mResult.mPath.Clear();
    q.mResult.mEntity.Reset();
    RunNearestFirst(*this, mPortals, mStamp, q, [&](const Visit& e, const Vector& point, const Object* start) {
        WeakPtr<Object> best;
        float bestDistance = FLT_MAX;
        if (e.zone.Get() != start && q.mPredicate->Accept(e.zone)) {
            best = e.zone;
            bestDistance = Vector::Distance(point, PositionOf(e.zone.Get()));
        }
        Array<WeakPtr<Object>> members;
        SnapshotMembers(*this, e.zone, members);
        for (const WeakPtr<Object>& m : members) {
            if (m.Get() == start || !m.IsValid() || !q.mPredicate->Accept(m)) continue;
            const float d = Vector::Distance(point, PositionOf(m.Get()));
            if (d < bestDistance) {
                best = m;
                bestDistance = d;
            }
        }
        if (!best.IsValid()) return false;
        q.mResult.mEntity = best;
        q.mResult.mDistance = e.g + bestDistance;
        if (e.portal < 0) q.mResult.mPath.Clear();
        else BuildPath(q.mResult.mPath, e.portal, e.zone);
        q.mState = kQueryFound;
        return true;
    });
}

void ConnectivityMgrImpl::RunFindAll(FindAllQuery& q) {
    q.mResults.Clear();
    RunNearestFirst(*this, mPortals, mStamp, q, [&](const Visit& e, const Vector& point, const Object*) {
        auto add = [&](const WeakPtr<Object>& c) {
            if (!q.mPredicate->Accept(c)) return false;
            for (const PathResult& r : q.mResults)
                if (r.mEntity.Get() == c.Get()) return false;
            PathResult& r = q.mResults.EmplaceBack();
            r.mEntity = c;
            r.mDistance = e.g + Vector::Distance(point, PositionOf(c.Get()));
            if (e.portal >= 0) BuildPath(r.mPath, e.portal, e.zone);
            q.mState = kQueryFound;
            return int32(q.mResults.Size()) >= q.mMaxCount;
        };
        if (add(e.zone)) return true;
        Array<WeakPtr<Object>> members;
        SnapshotMembers(*this, e.zone, members);
        for (const WeakPtr<Object>& m : members)
            if (m.IsValid() && add(m)) return true;
        return false;
    });
}

namespace {

// Hands out a query of a kind (pooled or new, entered in the live list),
// lets init set its inputs and returns it for its first run; null when none
// could be made.
template <class Q, class Init>
Q* StartQuery(Array<SmartPtr<Q>>& pool, Array<SmartPtr<Q>>& live, WeakPtr<Q>& out, Init init) {
    SmartPtr<Q> q;
    TakeQuery(pool, live, q);
    out = q;
    if (!q) return nullptr;
    q->mState = kQueryStarted;
    init(*q);
    return q.Get();
}

}  // namespace

void ConnectivityMgrImpl::FindPath(WeakPtr<PathQuery>& out, const WeakPtr<Object>& from, const WeakPtr<Object>& to,
                                   float maxDistance) {
    PathQuery* q = StartQuery(mPoolPaths, mLivePaths, out, [&](PathQuery& n) {
        n.mResult.mEntity = to;
        n.mStart = from;
        n.mMaxDistance = maxDistance;
    });
    if (!q) return;
    NextStamp();
    RunPath(*q);
}

void ConnectivityMgrImpl::FindNearest(WeakPtr<NearestQuery>& out, const WeakPtr<Object>& from,
                                      const SmartPtr<ConnectivityPredicate>& predicate, float maxDistance) {
    NearestQuery* q = StartQuery(mPoolNearest, mLiveNearest, out, [&](NearestQuery& n) {
        n.mStart = from;
        n.mPredicate = predicate;
        n.mMaxDistance = maxDistance;
    });
    if (!q) return;
    NextStamp();
    RunNearest(*q);
}

void ConnectivityMgrImpl::FindAll(WeakPtr<FindAllQuery>& out, const WeakPtr<Object>& from,
                                  const SmartPtr<ConnectivityPredicate>& predicate, int32 maxCount, float maxDistance) {
    FindAllQuery* q = StartQuery(mPoolFindAll, mLiveFindAll, out, [&](FindAllQuery& n) {
        n.mStart = from;
        n.mPredicate = predicate;
        n.mMaxCount = maxCount;
        n.mMaxDistance = maxDistance;
    });
    if (!q) return;
    NextStamp();
    RunFindAll(*q);
}

void ConnectivityMgrImpl::EvaluateSound(WeakPtr<SoundQuery>& out, const WeakPtr<Object>& emitter,
                                        const WeakPtr<Object>& listener, const SoundQueryInputs& inputs) {
    SoundQuery* q = StartQuery(mPoolSounds, mLiveSounds, out, [&](SoundQuery& n) {
        n.mEmitter = emitter;
        n.mListener = listener;
        n.mInputs = inputs;
    });
    if (!q) return;
    NextStamp();
    RunSound(*q);
}

namespace {

// A query the caller still holds a weak handle to runs again; one it let go
// is reset and pooled. Entries leave by swapping in the last one.
template <class Q, class Run, class Reset>
void Refresh(Array<SmartPtr<Q>>& live, Array<SmartPtr<Q>>& pool, Run run, Reset reset) {
    for (size_t i = 0; i < live.Size();) {
        SmartPtr<Q>& q = live[i];
        if (!q) {
            live[i] = live.Back();
            live.PopBack();
            continue;
        }
        if (q.GetNode()->GetWeakCount() > 0) {
            run(*q);
            ++i;
            continue;
        }
        reset(*q);
        if (pool.Size() < ConnectivityMgrImpl::kMaxPooled) pool.PushBack(q);
        live[i] = live.Back();
        live.PopBack();
    }
}

}  // namespace

void ConnectivityMgrImpl::RefreshQueries() {
    Refresh(mLivePaths, mPoolPaths, [this](PathQuery& q) { NextStamp(); RunPath(q); },
            [](PathQuery& q) { q = PathQuery(); });
    Refresh(mLiveNearest, mPoolNearest, [this](NearestQuery& q) { NextStamp(); RunNearest(q); },
            [](NearestQuery& q) { q = NearestQuery(); });
    Refresh(mLiveFindAll, mPoolFindAll, [this](FindAllQuery& q) { NextStamp(); RunFindAll(q); },
            [](FindAllQuery& q) { q = FindAllQuery(); });
    Refresh(mLiveSounds, mPoolSounds, [this](SoundQuery& q) { NextStamp(); RunSound(q); },
            [](SoundQuery& q) { q = SoundQuery(); });
}
