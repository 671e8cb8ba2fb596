#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "Base/Math/Numeric.h"
#include "Base/Random.h"

namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

uint32 Bits(float f) {
    uint32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

// ---- rounding ----------------------------------------------------------------------

TEST(Numeric, RoundToIntHalvesGoUp) {
    struct Case {
        float in;
        int32 want;
    } cases[] = {
        {2.5f, 3},          {-2.5f, -2},    {-0.5f, 0},   {0.5f, 1},       {-1.5f, -1},
        {1.4999999f, 1},    {0.49999997f, 0}, {-0.0f, 0}, {-7.7f, -8},     {123456.5f, 123457},
        {2147483520.0f, 2147483520}, {1e10f, INT32_MIN}, {-1e10f, INT32_MIN}, {kNaN, INT32_MIN}, {kInf, INT32_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(RoundToInt(c.in), c.want) << c.in;
}

// ---- half floats ---------------------------------------------------------------------

TEST(HalfFloat, HalfToFloatKnownValues) {
    struct Case {
        uint16 in;
        uint32 wantBits;
    } cases[] = {
        {0x0000, Bits(0.0f)},
        {0x8000, Bits(-0.0f)},
        {0x0001, Bits(std::ldexp(1.0f, -24))},
        {0x03FF, Bits(1023.0f * std::ldexp(1.0f, -24))},
        {0x0400, Bits(std::ldexp(1.0f, -14))},
        {0x3C00, Bits(1.0f)},
        {0xC000, Bits(-2.0f)},
        {0x3555, Bits(0.333251953125f)},
        {0x7BFF, Bits(65504.0f)},
        {0x7C00, Bits(kInf)},
        {0xFC00, Bits(-kInf)},
        // Every NaN becomes the NaN with mantissa field 1; the sign is kept.
        {0x7C01, 0x7F800001u},
        {0x7E00, 0x7F800001u},
        {0xFFFF, 0xFF800001u},
    };
    for (const Case& c : cases) EXPECT_EQ(Bits(HalfToFloat(c.in)), c.wantBits) << std::hex << c.in;
}

TEST(HalfFloat, FloatToHalfTruncates) {
    struct Case {
        float in;
        uint16 want;
    } cases[] = {
        {65519.0f, 0x7BFF},
        {65504.0f, 0x7BFF},
        {65535.99f, 0x7BFF},
        {65536.0f, 0x7C00},
        {1e20f, 0x7C00},
        {-1e20f, 0xFC00},
        {1.0009765f, 0x3C00},  // truncated, not rounded up
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {std::ldexp(1.0f, -14), 0x0400},
        {std::ldexp(1.0f, -15), 0x0200},
        {std::ldexp(1.0f, -24), 0x0001},
        {std::ldexp(1.0f, -25), 0x0000},
        {1.5f * std::ldexp(1.0f, -24), 0x0001},
        {-1.5f * std::ldexp(1.0f, -24), 0x8001},
        {1e-10f, 0x0000},
        {-0.0f, 0x8000},
        {kInf, 0x7C00},
        {-kInf, 0xFC00},
        {kNaN, 0x7C01},
        {-kNaN, 0xFC01},
    };
    for (const Case& c : cases) EXPECT_EQ(FloatToHalf(c.in), c.want) << c.in;
}

TEST(HalfFloat, EveryHalfRoundTrips) {
    for (uint32 h = 0; h <= 0xFFFF; ++h) {
        const float f = HalfToFloat(uint16(h));
        const bool nan = (h & 0x7C00) == 0x7C00 && (h & 0x3FF) != 0;
        if (nan) {
            ASSERT_TRUE(std::isnan(f)) << h;
            ASSERT_EQ(FloatToHalf(f), uint16((h & 0x8000) | 0x7C01)) << h;
        } else {
            ASSERT_EQ(FloatToHalf(f), uint16(h)) << std::hex << h;
        }
    }
}

TEST(HalfFloat, RandomFloatsTruncateTowardsZero) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> exponent(-26.0f, 16.0f);
    for (int i = 0; i < 100000; ++i) {
        const float f = std::exp2(exponent(rng)) * (rng() & 1 ? -1.0f : 1.0f);
        const uint16 h = FloatToHalf(f);
        const float back = HalfToFloat(h);
        ASSERT_LE(std::fabs(back), std::fabs(f)) << f;
        // The next half away from zero is beyond f.
        const float next = HalfToFloat(uint16((h & 0x7FFF) + 1));
        ASSERT_GT(next, std::fabs(f)) << f;
    }
}

// ---- smoothing ---------------------------------------------------------------------------

TEST(SmoothDamp, ZeroSmoothTimeReachesTargetInOneStep) {
    float velocity = 0;
    const float v = SmoothDamp(0.0f, 10.0f, velocity, 0.0f, 1.0f / 60.0f);
    EXPECT_NEAR(v, 10.0f, 1e-4f);
}

TEST(SmoothDamp, ZeroDeltaTimeKeepsValueAndVelocity) {
    float velocity = 3.0f;
    EXPECT_EQ(SmoothDamp(2.0f, 10.0f, velocity, 0.5f, 0.0f), 2.0f);
    EXPECT_EQ(velocity, 3.0f);
}

TEST(SmoothDamp, ApproachesTargetWithoutOvershootFromRest) {
    float value = 0, velocity = 0, previous = 0;
    for (int i = 0; i < 600; ++i) {
        value = SmoothDamp(value, 1.0f, velocity, 0.3f, 1.0f / 60.0f);
        ASSERT_GE(value, previous);
        ASSERT_LE(value, 1.0f);
        previous = value;
    }
    EXPECT_NEAR(value, 1.0f, 1e-4f);
    EXPECT_NEAR(velocity, 0.0f, 1e-3f);
}

TEST(SmoothDamp, VectorMatchesFloatPerLane) {
    const Vector current(0, 5, -3, 1), target(1, -2, 7, 1);
    Vector velocity(0.5f, 0, -1, 0), out;
    float v[4] = {0.5f, 0, -1, 0};
    for (int step = 0; step < 10; ++step) {
        Vector cur = step == 0 ? current : out;
        SmoothDamp(out, cur, target, velocity, 0.25f, 0.02f);
        for (int k = 0; k < 4; ++k) {
            const float f = SmoothDamp(cur[k], target[k], v[k], 0.25f, 0.02f);
            ASSERT_FLOAT_EQ(out[k], f) << step << " lane " << k;
            ASSERT_FLOAT_EQ(velocity[k], v[k]);
        }
    }
}

// ---- noise ------------------------------------------------------------------------------------

TEST(Noise, PermutationTableIsAPermutationStoredTwice) {
    const int32* p = GetNoisePermutation();
    bool seen[256] = {};
    for (int i = 0; i < 256; ++i) {
        ASSERT_GE(p[i], 0);
        ASSERT_LT(p[i], 256);
        EXPECT_FALSE(seen[p[i]]) << p[i];
        seen[p[i]] = true;
        EXPECT_EQ(p[i + 256], p[i]);
    }
    EXPECT_EQ(p[0], 151);
    EXPECT_EQ(p[255], 180);
}

TEST(Noise, ZeroAtIntegerCoordinates) {
    const int32* p = GetNoisePermutation();
    for (float x : {-300.0f, -1.0f, 0.0f, 3.0f, 255.0f, 256.0f, 1e6f})
        for (float y : {-7.0f, 0.0f, 12.0f})
            for (float z : {-2.0f, 0.0f, 99.0f}) EXPECT_EQ(PerlinNoise(p, x, y, z), 0.0f) << x << " " << y << " " << z;
}

TEST(Noise, BoundedContinuousAndPeriodic) {
    const int32* p = GetNoisePermutation();
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-100.0f, 100.0f);
    float lo = 0, hi = 0;
    for (int i = 0; i < 20000; ++i) {
        const float x = d(rng), y = d(rng), z = d(rng);
        const float n = PerlinNoise(p, x, y, z);
        lo = std::min(lo, n);
        hi = std::max(hi, n);
        // Gradients are at most sqrt(2) long: a step of 1e-3 moves little.
        ASSERT_LT(std::fabs(PerlinNoise(p, x + 1e-3f, y, z) - n), 1e-2f);
        // The lattice repeats every 256 cells (0.25 steps keep the sums exact).
        const float qx = std::round(x) + 0.25f, qy = std::round(y) + 0.5f, qz = std::round(z) + 0.75f;
        ASSERT_EQ(PerlinNoise(p, qx, qy, qz), PerlinNoise(p, qx + 256.0f, qy - 256.0f, qz + 512.0f));
    }
    EXPECT_GT(hi, 0.3f);  // not degenerate
    EXPECT_LT(lo, -0.3f);
    EXPECT_LE(hi, 1.5f);
    EXPECT_GE(lo, -1.5f);
}

TEST(Noise, NonFiniteAndHugeCoordinatesAreSafe) {
    const int32* p = GetNoisePermutation();
    EXPECT_EQ(PerlinNoise(p, kNaN, 0.5f, 0.5f), 0.0f);
    EXPECT_EQ(PerlinNoise(p, 0.5f, kInf, 0.5f), 0.0f);
    EXPECT_EQ(PerlinNoise(p, 0.5f, 0.5f, -kInf), 0.0f);
    EXPECT_TRUE(std::isfinite(PerlinNoise(p, 3e38f, -3e38f, 1e20f)));
}

TEST(Noise, FractalAndTurbulenceSums) {
    const int32* p = GetNoisePermutation();
    const float x = 1.3f, y = -4.7f, z = 0.21f;
    EXPECT_EQ(FractalNoise(p, 1, 0.5f, x, y, z), PerlinNoise(p, x, y, z));
    EXPECT_EQ(FractalNoise(p, 0, 0.5f, x, y, z), 0.0f);
    EXPECT_EQ(TurbulenceNoise(p, 0, 0.5f, x, y, z), 0.0f);
    const float n0 = PerlinNoise(p, x, y, z), n1 = PerlinNoise(p, 2 * x, 2 * y, 2 * z),
                n2 = PerlinNoise(p, 4 * x, 4 * y, 4 * z);
    EXPECT_FLOAT_EQ(FractalNoise(p, 3, 0.5f, x, y, z), n0 + 0.5f * n1 + 0.25f * n2);
    EXPECT_FLOAT_EQ(TurbulenceNoise(p, 3, 0.5f, x, y, z),
                    std::fabs(n0) + 0.5f * std::fabs(n1) + 0.25f * std::fabs(n2));
}

// ---- random picks -------------------------------------------------------------------------------

TEST(RandomPicks, ColorBetweenUsesOneFactorForAllBytes) {
    const Color a(10, 200, 0, 255), b(250, 100, 0, 0);
    for (uint32 seed = 1; seed < 50; ++seed) {
        SeedRandom(seed);
        const float r = RandomFloat();
        SeedRandom(seed);
        Color out;
        RandomColorBetween(out, a, b);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(out[i], uint8(int((float(b[i]) - float(a[i])) * r + float(a[i])))) << i;
            EXPECT_GE(out[i], std::min(a[i], b[i]));
            EXPECT_LE(out[i], std::max(a[i], b[i]));
        }
    }
    Color same;
    RandomColorBetween(same, a, a);
    EXPECT_EQ(same, a);
}

TEST(RandomPicks, RangeRandAndGaussianStayInRange) {
    SeedRandom(7);
    const Range range(2.0f, 4.0f);
    double sum = 0;
    for (int i = 0; i < 5000; ++i) {
        const float r = range.Rand();
        ASSERT_GE(r, 2.0f);
        ASSERT_LE(r, 4.0f);
        const float g = Range::RandGaussian(range, 0.5f);
        ASSERT_GE(g, 2.0f);
        ASSERT_LE(g, 4.0f);
        sum += g;
        const float edge = Range::RandGaussian(range, 1.0f);  // centred on the top: clamped
        ASSERT_LE(edge, 4.0f);
        ASSERT_GE(edge, 3.0f);  // deviation limited to half the span
    }
    EXPECT_NEAR(sum / 5000, 3.0, 0.05);
    EXPECT_EQ(Range::RandGaussian(Range(5, 5), 0.3f), 5.0f);
}

// ---- timed samples ------------------------------------------------------------------------------

TEST(TimedSampleRing, ResetAndAdd) {
    TimedSampleRing ring;
    for (int i = 0; i < TimedSampleRing::kCount; ++i) {
        EXPECT_EQ(ring.samples[i], Vector());
        EXPECT_EQ(ring.times[i], -4.0f);
    }
    EXPECT_EQ(ring.next, 0);

    for (int i = 0; i < 17; ++i) {
        ring.Add(0.5f, Vector(float(i), 0, 0));
        EXPECT_EQ(ring.times[ring.Newest()], 0.0f);
        EXPECT_EQ(ring.samples[ring.Newest()].x, float(i));
    }
    // The 17th sample overwrote the oldest (slot 0); slot 1 now holds the
    // oldest, 15 steps old.
    EXPECT_EQ(ring.next, 1);
    EXPECT_EQ(ring.samples[0].x, 16.0f);
    EXPECT_EQ(ring.samples[1].x, 1.0f);
    EXPECT_FLOAT_EQ(ring.times[1], -7.5f);
    EXPECT_FLOAT_EQ(ring.times[15], -0.5f);

    ring.Reset();
    EXPECT_EQ(ring.next, 0);
    EXPECT_EQ(ring.samples[0], Vector());
    EXPECT_EQ(ring.times[0], -4.0f);
}

// ---- spherical harmonics -------------------------------------------------------------------------

TEST(SphericalHarmonics, BasisValuesAlongAxes) {
    SHEvaluator ev;
    const float* y = EvaluateSH(ev, 0, 0, 1);
    const float wantZ[9] = {0.2820948f, 0, 0.48860252f, 0, 0, 0, 0.63078314f, 0, 0};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(y[i], wantZ[i], 1e-6f) << i;

    y = EvaluateSH(ev, 1, 0, 0);
    const float wantX[9] = {0.2820948f, 0, 0, -0.48860252f, 0, 0, -0.31539157f, 0, 0.54627423f};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(y[i], wantX[i], 1e-6f) << i;

    y = EvaluateSH(ev, 0, 1, 0);
    EXPECT_NEAR(y[1], -0.48860252f, 1e-6f);  // Condon-Shortley sign on m = -1
    EXPECT_NEAR(y[8], -0.54627423f, 1e-6f);
}

TEST(SphericalHarmonics, BasisIsOrthonormalOverTheSphere) {
    // Midpoint rule on a latitude-longitude grid.
    const int nt = 180, np = 360;
    double gram[9][9] = {};
    SHEvaluator ev;
    for (int i = 0; i < nt; ++i) {
        const double theta = (i + 0.5) * M_PI / nt;
        const double dA = std::sin(theta) * (M_PI / nt) * (2 * M_PI / np);
        for (int j = 0; j < np; ++j) {
            const double phi = (j + 0.5) * 2 * M_PI / np;
            const float* y = EvaluateSH(ev, float(std::sin(theta) * std::cos(phi)),
                                        float(std::sin(theta) * std::sin(phi)), float(std::cos(theta)));
            for (int a = 0; a < 9; ++a)
                for (int b = 0; b < 9; ++b) gram[a][b] += double(y[a]) * y[b] * dA;
        }
    }
    for (int a = 0; a < 9; ++a)
        for (int b = 0; b < 9; ++b) EXPECT_NEAR(gram[a][b], a == b ? 1.0 : 0.0, 2e-3) << a << "," << b;
}

TEST(SphericalHarmonics, DirectionalLightIrradiance) {
    // A unit white light gives 1 facing it, 1/17 facing away and 3/34 side on,
    // whatever its direction.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (int i = 0; i < 200; ++i) {
        Vector dir(d(rng), d(rng), d(rng));
        if (!dir.SafeNormalize()) continue;
        Vector side = Vector::Cross(dir, Vector(0.3f, 0.5f, 0.8f));
        if (!side.SafeNormalize()) continue;
        // The raw constants carry the x^2 - y^2 term in the red lane only;
        // scaling by a colour spreads it over the channels.
        SHLightingConstants raw, k = {};
        DirectionalLightToSH(raw, dir);
        AddDirectionalLightSH(dir, Vector(1, 1, 1, 1), k);
        struct Case {
            Vector n;
            float want;
        } cases[] = {{dir, 1.0f}, {-dir, 1.0f / 17.0f}, {side, 3.0f / 34.0f}};
        for (const Case& c : cases) {
            Vector out;
            EvaluatePackedSH(out, raw, c.n);
            EXPECT_NEAR(out.x, c.want, 2e-5f);
            EvaluatePackedSH(out, k, c.n);
            EXPECT_NEAR(out.x, c.want, 2e-5f);
            EXPECT_EQ(out.x, out.y);
            EXPECT_EQ(out.y, out.z);
            EXPECT_EQ(out.w, 0.0f);
        }
    }
}

TEST(SphericalHarmonics, ColouredLightsAddUp) {
    const Vector up(0, 1, 0), right(1, 0, 0);
    SHLightingConstants k = {};
    AddDirectionalLightSH(up, Vector(1, 0, 0, 1), k);       // red from above
    AddDirectionalLightSH(right, Vector(0, 0.5f, 0, 1), k);  // dim green from the side
    Vector top, bottom, side;
    EvaluatePackedSH(top, k, up);
    EvaluatePackedSH(bottom, k, -up);
    EvaluatePackedSH(side, k, right);
    EXPECT_GT(top.x, bottom.x);  // brighter facing the light
    EXPECT_NEAR(top.x, 1.0f, 2e-5f);
    EXPECT_NEAR(side.y, 0.5f, 2e-5f);
    EXPECT_NEAR(top.y, 0.5f * 3.0f / 34.0f, 2e-5f);
    EXPECT_NEAR(top.z, 0.0f, 1e-6f);  // no blue anywhere
    EXPECT_NEAR(side.z, 0.0f, 1e-6f);
    EXPECT_EQ(top.w, 0.0f);

    SHLightingConstants scaled;
    DirectionalLightToSH(scaled, right);
    ScaleSHByColor(Vector(2, 3, 4, 5), scaled);
    Vector out;
    EvaluatePackedSH(out, scaled, right);
    EXPECT_NEAR(out.x, 2.0f, 1e-4f);
    EXPECT_NEAR(out.y, 3.0f, 1e-4f);
    EXPECT_NEAR(out.z, 4.0f, 1e-4f);
}

}  // namespace
