#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "Base/Math/VelocitySelect.h"

namespace {

const Plane kGround(0.0f, 1.0f, 0.0f, 0.0f);  // the velocity plane callers pass

// A vertical constraint plane: normal at angle a in the ground plane.
Plane Vertical(float angle, float d) { return Plane(std::cos(angle), 0.0f, std::sin(angle), d); }

::testing::AssertionResult VelocitySelectNear3(const Vector& a, const Vector& b, float tol) {
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

// ---- Reference in the ground plane (x, z), double precision.

struct V2 {
    double x, z;
};
struct Line2 {
    double nx, nz, d;  // n . v >= d
};

// The float normals are unit length only to float precision; the reference
// works with exactly unit ones.
Line2 ToLine(const Plane& p) {
    double len = std::hypot(double(p.v.x), double(p.v.z));
    return Line2{p.v.x / len, p.v.z / len, p.v.w / len};
}

bool Admissible(const std::vector<Line2>& lines, double radius, const V2& v, double slack) {
    if (std::hypot(v.x, v.z) > radius + slack) return false;
    for (const Line2& l : lines) {
        if (l.nx * v.x + l.nz * v.z - l.d < -slack) return false;
    }
    return true;
}

// The admissible velocity nearest to preferred, found among the points where
// such an optimum can lie: preferred itself (clamped to the disc), its
// projections on each line, line-line crossings and line-circle crossings.
bool ReferenceOptimum(const std::vector<Line2>& lines, double radius, const V2& preferred, double slack, V2& best) {
    std::vector<V2> candidates;
    double len = std::hypot(preferred.x, preferred.z);
    candidates.push_back(len > radius ? V2{preferred.x * radius / len, preferred.z * radius / len} : preferred);
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line2& a = lines[i];
        double s = a.nx * preferred.x + a.nz * preferred.z - a.d;
        candidates.push_back(V2{preferred.x - s * a.nx, preferred.z - s * a.nz});
        // Line-circle: foot of the origin plus/minus along the line.
        V2 foot{a.d * a.nx, a.d * a.nz};
        double h2 = radius * radius - a.d * a.d;
        if (h2 >= 0) {
            double h = std::sqrt(h2);
            candidates.push_back(V2{foot.x - h * a.nz, foot.z + h * a.nx});
            candidates.push_back(V2{foot.x + h * a.nz, foot.z - h * a.nx});
        }
        for (size_t j = i + 1; j < lines.size(); ++j) {
            const Line2& b = lines[j];
            double det = a.nx * b.nz - a.nz * b.nx;
            if (std::fabs(det) < 1e-12) continue;
            candidates.push_back(V2{(a.d * b.nz - a.nz * b.d) / det, (a.nx * b.d - a.d * b.nx) / det});
        }
    }
    bool found = false;
    double bestDistance = 0;
    for (const V2& c : candidates) {
        if (!Admissible(lines, radius, c, slack)) continue;
        double dist = std::hypot(c.x - preferred.x, c.z - preferred.z);
        if (!found || dist < bestDistance) {
            found = true;
            bestDistance = dist;
            best = c;
        }
    }
    return found;
}

std::vector<Line2> Shifted(const std::vector<Line2>& lines, double by) {
    std::vector<Line2> out = lines;
    for (Line2& l : out) l.d += by;
    return out;
}

}  // namespace

TEST(VelocitySelect, UnconstrainedReturnsClampedPreference) {
    struct Case {
        Vector preferred;
        float maxSpeed;
        Vector expected;
    };
    const Case cases[] = {
        {Vector(1, 0, 0), 2.0f, Vector(1, 0, 0)},
        {Vector(0, 0, -4), 2.0f, Vector(0, 0, -2)},  // twice the maximum: same direction, maximum length
        {Vector(3, 0, 4), 5.0f, Vector(3, 0, 4)},
        {Vector(0, 0, 0), 1.0f, Vector(0, 0, 0)},
    };
    for (const Case& c : cases) {
        Vector v;
        EXPECT_TRUE(SolveVelocity(v, nullptr, 0, kGround, c.maxSpeed, c.preferred, false));
        EXPECT_TRUE(VelocitySelectNear3(v, c.expected, 1e-6f));
    }
}

TEST(VelocitySelect, SingleConstraintProjectsOrClampsToTheChord) {
    // Keep x >= 1 with maximum speed 2: the admissible chord on x = 1 runs
    // from z = -sqrt(3) to z = +sqrt(3).
    const Plane c = Vertical(0.0f, 1.0f);
    const float chord = std::sqrt(3.0f);
    struct Case {
        Vector preferred;
        Vector expected;
    };
    const Case cases[] = {
        {Vector(0, 0, 0.5f), Vector(1, 0, 0.5f)},      // projection inside the chord
        {Vector(-3, 0, -1), Vector(1, 0, -1)},
        {Vector(0, 0, 3), Vector(1, 0, chord)},        // beyond the chord: nearer end
        {Vector(0.5f, 0, -5), Vector(1, 0, -chord)},
        {Vector(1.5f, 0, 0), Vector(1.5f, 0, 0)},      // already admissible
    };
    for (const Case& k : cases) {
        Vector v;
        EXPECT_TRUE(SolveVelocity(v, &c, 1, kGround, 2.0f, k.preferred, false));
        EXPECT_TRUE(VelocitySelectNear3(v, k.expected, 1e-5f)) << k.preferred.x << " " << k.preferred.z;
    }
}

TEST(VelocitySelect, DirectionOptimisationEndsOnTheSpeedCircle) {
    // Keep x <= 1; want to go as fast as possible along +X.
    const Plane limit(-1.0f, 0.0f, 0.0f, -1.0f);
    Vector v;
    ASSERT_TRUE(SolveVelocity(v, &limit, 1, kGround, 2.0f, Vector(1, 0, 0), true));
    EXPECT_NEAR(v.x, 1.0f, 1e-5f);
    EXPECT_NEAR(std::hypot(v.x, v.z), 2.0f, 1e-5f);
    // Along a direction with a component on the line, the matching end wins.
    ASSERT_TRUE(SolveVelocity(v, &limit, 1, kGround, 2.0f, Vector(0.6f, 0, 0.8f), true));
    EXPECT_TRUE(VelocitySelectNear3(v, Vector(1, 0, std::sqrt(3.0f)), 1e-5f));
}

TEST(VelocitySelect, ImpossibleConstraints) {
    Vector v;
    // Two parallel constraints facing away from each other with no gap.
    const Plane apart[] = {Vertical(0.0f, 1.0f), Vertical(3.1415927f, 1.0f)};
    EXPECT_FALSE(SolveVelocity(v, apart, 2, kGround, 5.0f, Vector(0, 0, 0), false));
    // A constraint beyond the maximum speed fails the line step at once.
    const Plane beyond = Vertical(0.5f, 3.0f);
    v = Vector(0, 0, 0);
    EXPECT_FALSE(SolveVelocityOnLine(&beyond, 0, kGround, 2.0f, Vector(0, 0, 0), false, v));
    EXPECT_EQ(v, Vector(0, 0, 0));
    EXPECT_FALSE(SolveVelocity(v, &beyond, 1, kGround, 2.0f, Vector(0, 0, 0), false));
    // A tilted constraint whose line in the ground plane passes outside the
    // speed circle although its plane cuts the sphere: nothing admissible.
    const Plane tilted(0.70710678f, 0.70710678f, 0.0f, 1.8f);
    EXPECT_FALSE(SolveVelocity(v, &tilted, 1, kGround, 2.0f, Vector(0, 0, 0), false));
    // A constraint parallel to the ground plane that the ground cannot meet.
    const Plane above(0.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_FALSE(SolveVelocity(v, &above, 1, kGround, 2.0f, Vector(0, 0, 0), false));
    EXPECT_TRUE(SelectVelocity(v, &above, 0, kGround, 2.0f, Vector(1, 0, 0), false));
}

TEST(VelocitySelect, RandomConstraintsMatchTheReference) {
    std::mt19937 gen(2468);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    int feasible = 0, infeasible = 0;
    for (int iter = 0; iter < 3000; ++iter) {
        const float maxSpeed = 0.5f + 4.0f * u(gen);
        const int count = int(u(gen) * 7.0f);
        std::vector<Plane> planes;
        for (int i = 0; i < count; ++i) {
            planes.push_back(Vertical(6.2831853f * u(gen), maxSpeed * (-1.2f + 2.0f * u(gen))));
        }
        float pa = 6.2831853f * u(gen), pr = 1.5f * maxSpeed * u(gen);
        Vector preferred(pr * std::cos(pa), 0, pr * std::sin(pa));

        std::vector<Line2> lines;
        for (const Plane& p : planes) lines.push_back(ToLine(p));
        V2 pref{preferred.x, preferred.z};
        V2 optimum, unused;
        const double margin = 1e-3 * std::fmax(1.0, maxSpeed);
        bool surelyFeasible = ReferenceOptimum(Shifted(lines, margin), maxSpeed - margin, pref, 1e-9, unused);
        bool surelyInfeasible = !ReferenceOptimum(Shifted(lines, -margin), maxSpeed + margin, pref, 1e-9, unused);
        if (!surelyFeasible && !surelyInfeasible) continue;

        Vector v;
        bool ok = SolveVelocity(v, planes.data(), count, kGround, maxSpeed, preferred, false);
        if (surelyInfeasible) {
            EXPECT_FALSE(ok) << iter;

            ++infeasible;
            continue;
        }
        ASSERT_TRUE(ok) << iter;
        ++feasible;
        ASSERT_TRUE(ReferenceOptimum(lines, maxSpeed, pref, 1e-9, optimum));
        // Every constraint is met, the speed limit holds, and the result is as
        // close to the preference as the best admissible velocity.
        for (const Plane& p : planes) EXPECT_FALSE(PointBehindPlane(p, v)) << iter;
        EXPECT_NEAR(v.y, 0.0f, 1e-5f);
        EXPECT_LE(v.Length(), maxSpeed * (1.0f + 1e-4f)) << iter;
        double got = std::hypot(v.x - pref.x, v.z - pref.z);
        double best = std::hypot(optimum.x - pref.x, optimum.z - pref.z);
        EXPECT_LE(got, best + 2e-3 * std::fmax(1.0, maxSpeed)) << iter;
    }
    EXPECT_GT(feasible, 1000);
    EXPECT_GT(infeasible, 300);
}

TEST(VelocitySelect, LeastViolationBalancesOpposedConstraints) {
    // Keep x >= 1 and x <= -1 at once: the best compromise violates both by 1.
    const Plane planes[] = {Vertical(0.0f, 1.0f), Vertical(3.1415927f, 1.0f)};
    Vector v;
    SolveVelocityLeastViolation(planes, 2, 0, kGround, 2.0f, v);
    EXPECT_NEAR(v.x, 0.0f, 1e-5f);
    EXPECT_LE(v.Length(), 2.0f + 1e-5f);
    // Made hard, the first becomes an obstacle that must hold.
    SolveVelocityLeastViolation(planes, 2, 1, kGround, 2.0f, v);
    EXPECT_GE(v.x, 1.0f - 1e-4f);
}

TEST(VelocitySelect, LeastViolationIgnoresTheSpeedLimitWhenObstaclesNeedIt) {
    // The obstacles can only be met beyond the maximum speed: the speed limit
    // is dropped and the nearest admissible velocity to rest is taken.
    const Plane planes[] = {Vertical(0.0f, 5.0f), Vertical(1.5707964f, 5.0f), Vertical(3.0f, 0.5f)};
    Vector v;
    SolveVelocityLeastViolation(planes, 3, 2, kGround, 2.0f, v);
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    EXPECT_TRUE(VelocitySelectNear3(v, Vector(5, 0, 5), 1e-4f));
}

TEST(VelocitySelect, RandomLeastViolationMatchesGridSearch) {
    std::mt19937 gen(1357);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    int checked = 0;
    for (int iter = 0; iter < 300 && checked < 120; ++iter) {
        const float maxSpeed = 1.0f + 2.0f * u(gen);
        const int obstacles = int(u(gen) * 3.0f);
        const int agents = 3 + int(u(gen) * 6.0f);
        std::vector<Plane> planes;
        for (int i = 0; i < obstacles; ++i) planes.push_back(Vertical(6.2831853f * u(gen), -maxSpeed * (0.2f + 0.6f * u(gen))));
        for (int i = 0; i < agents; ++i) planes.push_back(Vertical(6.2831853f * u(gen), maxSpeed * (0.1f + 0.8f * u(gen))));
        const int count = obstacles + agents;

        Vector v;
        if (SolveVelocity(v, planes.data(), count, kGround, maxSpeed, Vector(0, 0, 0), false)) continue;
        SolveVelocityLeastViolation(planes.data(), count, obstacles, kGround, maxSpeed, v);
        ++checked;

        for (int i = 0; i < obstacles; ++i) EXPECT_FALSE(PointBehindPlane(planes[size_t(i)], v)) << iter;
        EXPECT_LE(v.Length(), maxSpeed * (1.0f + 1e-4f)) << iter;
        auto worst = [&](double x, double z) {
            double w = -1e30;
            for (int i = obstacles; i < count; ++i) {
                const Plane& p = planes[size_t(i)];
                w = std::fmax(w, p.v.w - (p.v.x * x + p.v.z * z));
            }
            return w;
        };
        // Grid search over the admissible disc for the smallest worst violation.
        const int steps = 240;
        double gridBest = 1e30;
        for (int a = 0; a <= steps; ++a) {
            for (int b = 0; b <= steps; ++b) {
                double x = maxSpeed * (2.0 * a / steps - 1.0), z = maxSpeed * (2.0 * b / steps - 1.0);
                if (x * x + z * z > double(maxSpeed) * maxSpeed) continue;
                bool ok = true;
                for (int i = 0; i < obstacles && ok; ++i) {
                    const Plane& p = planes[size_t(i)];
                    ok = p.v.x * x + p.v.z * z - p.v.w >= 0;
                }
                if (ok) gridBest = std::fmin(gridBest, worst(x, z));
            }
        }
        EXPECT_LE(worst(v.x, v.z), gridBest + 1e-4) << iter;
        EXPECT_GE(worst(v.x, v.z), gridBest - 2.0 * maxSpeed / steps * 1.5) << iter;
    }
    EXPECT_GE(checked, 100);
}
