#include "Base/Math/VelocitySelect.h"

#include <cmath>

#include "Base/InlineArray.h"

namespace {

// Speeds above this count as unlimited when the constraint line is cut by the
// speed sphere: the squared radius must stay finite.
constexpr float kUnlimitedSpeed = 1e18f;

inline Vector Point3(const Vector& v) { return Vector(v.x, v.y, v.z, 0.0f); }

}  // namespace

bool SolveVelocityOnLine(const Plane* constraints, int32 index, const Plane& velocityPlane, float maxSpeed,
                         const Vector& preferred, bool directionOpt, Vector& velocity) {
    const Plane& pb = constraints[index];
    if (-pb.v.w < -maxSpeed) return false;  // the whole speed sphere lies behind the constraint

    // The admissible velocities on this constraint form a segment of the line
    // where it meets the velocity plane, cut by the speed sphere. Without such
    // a segment no velocity on the constraint is reachable.
    Line line;
    if (!IntersectPlanes(pb, velocityPlane, line)) return false;
    const Vector o = line.point;
    const Vector u = line.direction;
    const float radius = maxSpeed < kUnlimitedSpeed ? maxSpeed : kUnlimitedSpeed;
    Vector lo, hi;
    if (!IntersectLineSphere(radius, o, u, lo, hi)) return false;
    float tlo = Dot3(lo - o, u);
    float thi = Dot3(hi - o, u);

    Vector q;
    Plane::ProjectPoint(pb, q, preferred);

    for (int32 i = 0; i < index; ++i) {
        const Plane& pi = constraints[i];
        Vector x;
        if (IntersectThreePlanes(velocityPlane, pb, pi, x)) {
            x = Point3(x);
            const float s = Dot3(x - o, u);
            bool loReplaced = false;
            if (PointBehindPlane(pi, lo)) {
                lo = x;
                tlo = s;
                loReplaced = true;
            }
            if (PointBehindPlane(pi, hi)) {
                hi = x;
                thi = s;
                if (loReplaced) return false;  // the segment is empty
            }
            if (PointBehindPlane(pi, q)) q = x;
        } else if (PointBehindPlane(pi, pb.GetNormal() * pb.v.w)) {
            return false;  // parallel to the line and the line lies behind it
        }
    }

    if (directionOpt) {
        velocity = Dot3(preferred, u) > 0.0f ? hi : lo;
    } else {
        const float tq = Dot3(q - o, u);
        if (tq < tlo) {
            velocity = lo;
        } else if (tq > thi) {
            velocity = hi;
        } else {
            velocity = q;
        }
    }
    return true;
}

bool SolveVelocity(Vector& velocity, const Plane* constraints, int32 count, const Plane& velocityPlane,
                   float maxSpeed, const Vector& preferred, bool directionOpt) {
    Vector v;
    if (directionOpt) {
        v = preferred * maxSpeed;
    } else {
        v = preferred;
        const float lengthSquared = v.LengthSquared();
        if (lengthSquared > maxSpeed * maxSpeed) v = v * (maxSpeed / std::sqrt(lengthSquared));
    }
    for (int32 i = 0; i < count; ++i) {
        if (PointBehindPlane(constraints[i], v) &&
            !SolveVelocityOnLine(constraints, i, velocityPlane, maxSpeed, preferred, directionOpt, v)) {
            velocity = v;
            return false;
        }
    }
    velocity = v;
    return true;
}

void SolveVelocityLeastViolation(const Plane* constraints, int32 count, int32 obstacleCount,
                                 const Plane& velocityPlane, float maxSpeed, Vector& velocity) {
    const Vector zero(0.0f, 0.0f, 0.0f, 0.0f);
    Vector v;
    if (!SolveVelocity(v, constraints, obstacleCount, velocityPlane, maxSpeed, zero, false)) {
        SolveVelocity(v, constraints, obstacleCount, velocityPlane, FLT_MAX, zero, false);
        velocity = v;
        return;
    }

    const Plane horizontal(0.0f, 1.0f, 0.0f, 0.0f);
    InlineArray<Plane, 32> projected;
    float distance = 0.0f;
    for (int32 i = obstacleCount; i < count; ++i) {
        const Plane& pi = constraints[i];
        if (!(pi.SignedDistance(v) < distance)) continue;

        // Constraints on v that keep every earlier agent constraint violated
        // no more than constraint i.
        const Vector ni = pi.GetNormal();
        projected.Resize(0);
        for (int32 k = 0; k < obstacleCount; ++k) projected.PushBack(constraints[k]);
        for (int32 j = obstacleCount; j < i; ++j) {
            const Plane& pj = constraints[j];
            const Vector nj = pj.GetNormal();
            const float c = Dot3(ni, nj);
            Vector point;
            if (NearlyEqual(1.0f, std::fabs(c), 1e-6f)) {
                // Parallel. Facing the same way there is nothing to balance;
                // facing apart only a gap between the two needs a plane.
                if (c > 0.0f || !PointBehindPlane(pj, ni * pi.v.w)) continue;
                point = (nj * pj.v.w + ni * pi.v.w) * 0.5f;
            } else if (!IntersectThreePlanes(horizontal, pi, pj, point)) {
                point = zero;
            }
            projected.PushBack(Plane::FromNormalAndPoint((nj - ni).GetNormalized(), point));
        }

        const Vector kept = v;
        v = ni * maxSpeed;
        const int32 projectedCount = int32(projected.Size());
        for (int32 k = 0; k < projectedCount; ++k) {
            if (PointBehindPlane(projected[size_t(k)], v) &&
                !SolveVelocityOnLine(projected.Data(), k, velocityPlane, maxSpeed, ni, true, v)) {
                v = kept;
                break;
            }
        }
        distance = pi.SignedDistance(v);
    }
    velocity = v;
}

bool SelectVelocity(Vector& velocity, const Plane* constraints, int32 count, const Plane& velocityPlane,
                    float maxSpeed, const Vector& preferred, bool directionOpt) {
    return SolveVelocity(velocity, constraints, count, velocityPlane, maxSpeed, preferred, directionOpt);
}
