// Sound propagation: a best-first search over portals for an audible route,
// then the route's length, corners, blockers, rolloff and apparent position.
#include <cmath>

#include "connectivity/ConnectivityMgrImpl.h"
#include "connectivity/ConnectivityResources.h"
#include "world/Context.h"
#include "world/Entity.h"

namespace {

constexpr float kPiF = 3.14159265358979f;

bool Same(float a, float b) { return std::fabs(a - b) <= std::fmax(std::fmax(std::fabs(a), std::fabs(b)), 1.0f) * 1e-6f; }

struct SoundVisit {
    int32 portal = -1;
    WeakPtr<Object> zone;
    float priority = 0.0f;
    float budget = 0.0f;
    float length = 0.0f;
    float blocker = 0.0f;
    float coneGain = 0.0f;
    float coneOcclusion = 0.0f;
};

Vector ClampIntoPortal(const Portal& p, Vector x) {
    for (int32 k = 0; k < p.mEdgeCount; ++k) {
        const float s = p.mEdges[k].SignedDistance(x);
        if (s <= -0.001f) x = x - p.mEdges[k].GetNormal() * s;
    }
    return x;
}

Vector CandidatePoint(const Portal& p, const Vector& a, const Vector& c) {
    const float fa = p.mPlane.SignedDistance(a), fc = p.mPlane.SignedDistance(c);
    if ((fa > 1e-6f && fc < -1e-6f) || (fa < -1e-6f && fc > 1e-6f))
        return ClampIntoPortal(p, a + (c - a) * (fa / (fa - fc)));
    Vector x = ClampIntoPortal(p, c);
    return x - p.mPlane.GetNormal() * p.mPlane.SignedDistance(x);
}

float BlockerValue(const Portal& p) {
    ConnectivityObject* r = ConnectivityMgrImpl::RecordOf(p.mBlocker.Get());
    if (!r || !r->mBlocker) return 0.0f;
    OcclusionSetting* s = r->mBlocker->mOcclusion.GetAs<OcclusionSetting>();
    if (!s) return 0.0f;
    return r->mBlocker->mClosedness * s->mOcclusion;
}

bool Differs(const Vector& a, const Vector& b) {
    return std::fabs(a.x - b.x) > 1e-6f || std::fabs(a.y - b.y) > 1e-6f || std::fabs(a.z - b.z) > 1e-6f;
}

}  // namespace

void ConnectivityMgrImpl::RunSound(SoundQuery& q) {
    q.mRouteLength = 0.0f;
    q.mGain = 0.0f;
    q.mOcclusion = 0.0f;
    q.mOcclusionSetting.Reset();
    Object* emitter = q.mEmitter.Get();
    Object* listener = q.mListener.Get();
    ConnectivityObject* lr = RecordOf(listener);
    ConnectivityObject* er = RecordOf(emitter);
    q.mListenerZones.Clear();
    if (lr) {
        if (lr->mZoneData) q.mListenerZones.PushBack(lr->mOwner);
        else q.mListenerZones = lr->mZones;
    }
    if (!emitter || !listener || RegionMgr::IsPendingDestruction(emitter) || RegionMgr::IsPendingDestruction(listener) ||
        q.mListenerZones.IsEmpty() || !er) {
        q.mState = kQueryInvalid;
        return;
    }
    const SoundQueryInputs& in = q.mInputs;
    BaseEntity* emitterEntity = ObjectCast<BaseEntity>(emitter);
    const Vector ep = emitterEntity->GetPosition();
    const Vector lp = ObjectCast<BaseEntity>(listener)->GetPosition();
    if (Vector::Distance(ep, lp) > in.mOuterRadius) {
        q.mState = kQueryNotFound;
        return;
    }
    q.mState = kQueryNotFound;
    const float silence = mMinGain;
    const bool coneApplies = (!Same(in.mConeAttenuation, silence) || !Same(in.mConeOcclusion, silence)) &&
                             (!Same(in.mConeInnerAngle, 360.0f) || !Same(in.mConeOuterAngle, 360.0f));
    Vector facing = emitterEntity->GetWorldMatrix().row[2];
    facing.w = 0.0f;
    facing.SafeNormalize();
    auto cone = [&](const Vector& dir, float& gain, float& occlusion) {
        const float dot = std::fmax(-1.0f, std::fmin(1.0f, Vector::Dot(facing, dir)));
        const float angle = 2.0f * std::acos(dot) * 180.0f / kPiF;
        if (angle > in.mConeOuterAngle) {
            gain += in.mConeAttenuation;
            occlusion += in.mConeOcclusion;
            return true;
        }
        if (angle > in.mConeInnerAngle) {
            const float range = in.mConeOuterAngle - in.mConeInnerAngle;
            float u = range > 0.0f ? (angle - in.mConeInnerAngle) / range : 1.0f;
            u = std::fmax(0.0f, std::fmin(1.0f, u));
            gain += in.mConeAttenuation * u * u;
            occlusion += in.mConeOcclusion * u * u;
            return true;
        }
        return false;
    };
    auto pointOf = [&](const SoundVisit& e) { return e.portal < 0 ? ep : mPortals[e.portal].mCentre; };

    // Evaluates the zone of an entry; true ends the search.
    auto evaluate = [&](SoundVisit e) {
        bool isListenerZone = false;
        for (const WeakPtr<Object>& z : q.mListenerZones) isListenerZone = isListenerZone || z.Get() == e.zone.Get();
        if (!isListenerZone) return false;
        if (e.portal < 0 && coneApplies && Vector::Distance(ep, lp) >= 1e-6f) {
            Vector dir = lp - ep;
            dir.w = 0.0f;
            dir.SafeNormalize();
            cone(dir, e.coneGain, e.coneOcclusion);
        }
        if (silence >= e.coneGain) return false;
        q.mState = kQueryFound;
        q.mRouteLength = 0.0f;
        q.mOcclusion = 0.0f;
        q.mOcclusionSetting.Reset();
        // The cone-occlusion input is kept: later refreshes of this query
        // still see it.
        if (e.portal < 0) q.mRoute.Clear();
        else BuildPath(q.mRoute, e.portal, e.zone);
        for (size_t i = 0; i < q.mRoute.Size(); ++i) {
            const Vector prev = i == 0 ? ep : q.mRoute[i - 1].mPoint;
            const Vector next = i + 1 == q.mRoute.Size() ? lp : q.mRoute[i + 1].mPoint;
            const Portal& p = mPortals[q.mRoute[i].mPortalIndex];
            const Vector x = CandidatePoint(p, prev, next);
            const Vector& cur = q.mRoute[i].mPoint;
            if (Vector::Distance(next, cur) + Vector::Distance(cur, prev) > Vector::Distance(next, x) + Vector::Distance(x, prev))
                q.mRoute[i].mPoint = x;
        }
        Vector current = ep;
        for (size_t i = 0; i < q.mRoute.Size(); ++i) {
            const Vector point = q.mRoute[i].mPoint;
            q.mRouteLength += Vector::Distance(current, point);
            if (i + 1 < q.mRoute.Size()) {
                const Vector next = q.mRoute[i + 1].mPoint;
                const bool inLong = Differs(current, point) && !(Same(current.x, point.x) && Same(current.y, point.y) && Same(current.z, point.z));
                if (inLong && Differs(point, next)) {
                    Vector a = current - point, b = point - next;
                    a.w = b.w = 0.0f;
                    a.SafeNormalize();
                    b.SafeNormalize();
                    const float angle = std::acos(std::fmax(-1.0f, std::fmin(1.0f, Vector::Dot(a, b))));
                    // The bend between the incoming and outgoing directions.
                    const float bend = angle;
                    q.mOcclusion -= std::fabs(bend) * mOcclusionCoefficient;
                }
            }
            const Portal& p = mPortals[q.mRoute[i].mPortalIndex];
            const float v = BlockerValue(p);
            if (std::fabs(v) > 1e-6f) {
                q.mOcclusionSetting = RecordOf(p.mBlocker.Get())->mBlocker->mOcclusion;
                q.mOcclusion += v;
            }
            current = point;
        }
        q.mRouteLength += Vector::Distance(current, lp);
        Vector toward = current - lp;
        toward.w = 0.0f;
        if (Vector::Distance(current, lp) >= 1e-6f) toward.SafeNormalize();
        q.mApparentPosition = lp + toward * q.mRouteLength;
        const float range = in.mOuterRadius - in.mInnerRadius;
        // A step rolloff when the outer radius is not beyond the inner one.
        const float g = range > 0.0f ? (q.mRouteLength - in.mInnerRadius) / range
                                     : (q.mRouteLength > in.mInnerRadius ? 1.0f : 0.0f);
        if (g <= 0.0f) q.mGain = in.mBaseGain;
        else if (g >= 1.0f) q.mGain = silence;
        else q.mGain = in.mBaseGain + (silence - in.mBaseGain) * g * g;
        q.mGain += e.coneGain;
        q.mOcclusion += e.coneOcclusion;
        q.mGain += q.mOcclusion;
        if (silence >= q.mGain) {
            q.mState = kQueryNotFound;
            return false;
        }
        return true;
    };

    auto visit = [&](const SoundVisit& from, int32 slot, SoundVisit& next) {
        Portal& p = mPortals[slot];
        p.mStamp = mStamp;
        p.mBack = from.portal;
        next = SoundVisit();
        next.portal = slot;
        next.zone = p.mZones[0].Get() == from.zone.Get() ? p.mZones[1] : p.mZones[0];
        const float step = Vector::Distance(p.mCentre, pointOf(from));
        next.length = from.length + step;
        next.budget = from.budget - step;
        next.blocker = from.blocker;
        next.coneGain = from.coneGain;
        next.coneOcclusion = from.coneOcclusion;
        const float v = BlockerValue(p);
        if (v < 0.0f) next.blocker += v;
        if (p.mBack == -1 && coneApplies) {
            Vector dir = p.mCentre - ep;
            dir.w = 0.0f;
            dir.SafeNormalize();
            const float before = next.coneGain;
            if (cone(dir, next.coneGain, next.coneOcclusion) || next.coneGain != before) {
                const float value = in.mBaseGain + next.coneGain;
                if (silence > value) return false;
                const float denominator = silence - in.mBaseGain;
                // No route is audible when the base gain is at or below silence.
                if (!(denominator < 0.0f)) return false;
                const float u = std::sqrt((silence - value) / denominator);
                if (!(u > 0.0f)) return false;
                next.budget = (in.mOuterRadius - in.mInnerRadius) * u + in.mInnerRadius - from.length;
            }
        }
        if (next.budget < 0.0f) return false;
        next.priority = next.budget - (next.length + Vector::Distance(p.mCentre, lp));
        return true;
    };

    Array<SoundVisit> open;
    auto push = [&](const SoundVisit& v) {
        open.PushBack(v);
        size_t i = open.Size() - 1;
        while (i > 0) {
            const size_t parent = (i - 1) / 2;
            if (!(open[i].priority > open[parent].priority)) break;
            std::swap(open[i], open[parent]);
            i = parent;
        }
    };
    auto pop = [&]() {
        SoundVisit top = open[0];
        open[0] = open.Back();
        open.PopBack();
        size_t i = 0;
        for (;;) {
            const size_t l = 2 * i + 1, r = l + 1;
            size_t best = i;
            if (l < open.Size() && open[l].priority > open[best].priority) best = l;
            if (r < open.Size() && open[r].priority > open[best].priority) best = r;
            if (best == i) break;
            std::swap(open[i], open[best]);
            i = best;
        }
        return top;
    };
    Array<SoundVisit> starts;
    if (er->mZoneData) {
        SoundVisit s;
        s.zone = er->mOwner;
        s.priority = s.budget = in.mOuterRadius;
        starts.PushBack(s);
    } else {
        for (const WeakPtr<Object>& z : er->mZones) {
            SoundVisit s;
            s.zone = z;
            s.priority = s.budget = in.mOuterRadius;
            starts.PushBack(s);
        }
    }
    for (const SoundVisit& s : starts)
        if (evaluate(s)) return;
    for (const SoundVisit& s : starts) {
        ConnectivityObject* z = RecordOf(s.zone.Get());
        if (!z || !z->mZoneData) continue;
        for (int32 slot : z->mZoneData->mSlots) {
            if (slot == -1 || mPortals[slot].mStamp == mStamp) continue;
            SoundVisit next;
            if (visit(s, slot, next)) push(next);
        }
    }
    while (!open.IsEmpty()) {
        const SoundVisit e = pop();
        if (evaluate(e)) return;
        const Array<int32> adjacent = mPortals[e.portal].mAdjacent;
        for (int32 slot : adjacent) {
            if (mPortals[slot].mStamp == mStamp) continue;
            SoundVisit next;
            if (visit(e, slot, next)) push(next);
        }
    }
}
