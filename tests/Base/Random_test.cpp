#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Base/Random.h"

TEST(Random, SeedIsReturnedAndRepeatsTheSequence) {
    EXPECT_EQ(SeedRandom(5), 5u);
    std::vector<uint32> first;
    for (int i = 0; i < 100; ++i) first.push_back(RandomRaw());
    EXPECT_EQ(SeedRandom(5), 5u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(RandomRaw(), first[i]) << i;

    SeedRandom(6);
    int same = 0;
    for (int i = 0; i < 100; ++i) same += RandomRaw() == first[i];
    EXPECT_LT(same, 10);
}

// The sequence is pinned, so a seed gives the same run on every C library.
TEST(Random, SequenceIsFixedAcrossPlatforms) {
    SeedRandom(1);
    const uint32 expected[] = {16838, 5758, 10113, 17515, 31051};
    for (uint32 value : expected) EXPECT_EQ(RandomRaw(), value);
}

TEST(Random, RawValuesCoverTheRange) {
    SeedRandom(123);
    uint32 lo = kRandomMax, hi = 0;
    for (int i = 0; i < 200000; ++i) {
        const uint32 r = RandomRaw();
        ASSERT_LE(r, kRandomMax);
        lo = r < lo ? r : lo;
        hi = r > hi ? r : hi;
    }
    EXPECT_EQ(lo, 0u);
    EXPECT_EQ(hi, kRandomMax);
}

TEST(Random, IntStaysBelowN) {
    SeedRandom(7);
    for (uint32 n : {1u, 2u, 3u, 10u, 1000u, 32768u}) {
        for (int i = 0; i < 2000; ++i) ASSERT_LT(RandomInt(n), n) << n;
    }
}

TEST(Random, IntOfZeroIsZeroNotACrash) {
    SeedRandom(7);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(RandomInt(0), 0u);
}

TEST(Random, RangeStaysInsideItsBounds) {
    SeedRandom(11);
    const struct {
        float a, b;
    } cases[] = {{2.0f, 4.0f}, {-1.0f, 1.0f}, {4.0f, 2.0f}, {5.0f, 5.0f}, {0.0f, 1e6f}};
    for (const auto& c : cases) {
        const float lo = std::fmin(c.a, c.b), hi = std::fmax(c.a, c.b);
        for (int i = 0; i < 20000; ++i) {
            const float v = RandomRange(c.a, c.b);
            ASSERT_GE(v, lo) << c.a << ".." << c.b;
            ASSERT_LE(v, hi) << c.a << ".." << c.b;
        }
    }
}

TEST(Random, FloatReachesOneOnTheLargestRawValue) {
    SeedRandom(99);
    int step = 0;
    while (RandomRaw() != kRandomMax) ++step;
    SeedRandom(99);
    float v = 0.0f;
    for (int i = 0; i <= step; ++i) v = RandomFloat();
    EXPECT_EQ(v, 1.0f);
}

TEST(Random, FloatStaysInUnitRange) {
    SeedRandom(3);
    for (int i = 0; i < 50000; ++i) {
        const float v = RandomFloat();
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
    }
}

TEST(Random, GaussianWithZeroLimitIsTheMean) {
    SeedRandom(2);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(RandomGaussian(3.5f, 2.0f, 0.0f), 3.5f);
}

TEST(Random, GaussianIsClampedAndRoughlyNormal) {
    SeedRandom(17);
    const int n = 40000;
    double sum = 0, sumSq = 0;
    for (int i = 0; i < n; ++i) {
        const float v = RandomGaussian(10.0f, 2.0f, 1000.0f);
        ASSERT_TRUE(std::isfinite(v));
        sum += v;
        sumSq += double(v) * v;
    }
    const double mean = sum / n;
    const double deviation = std::sqrt(sumSq / n - mean * mean);
    EXPECT_NEAR(mean, 10.0, 0.1);
    EXPECT_NEAR(deviation, 2.0, 0.1);

    for (int i = 0; i < 5000; ++i) {
        const float v = RandomGaussian(0.0f, 5.0f, 1.0f);
        ASSERT_GE(v, -1.0f);
        ASSERT_LE(v, 1.0f);
    }
}

TEST(Random, GaussianRepeatsAfterReseeding) {
    // Seeding also drops a pending spare value, so the pairs restart.
    SeedRandom(8);
    RandomGaussian(0, 1, 10);  // leaves a spare behind
    SeedRandom(8);
    const float a = RandomGaussian(0, 1, 10), b = RandomGaussian(0, 1, 10);
    SeedRandom(8);
    EXPECT_EQ(RandomGaussian(0, 1, 10), a);
    EXPECT_EQ(RandomGaussian(0, 1, 10), b);
}

TEST(Random, TimeSeed) {
    // MD5 of four zero bytes begins f1 d3 ff 84.
    EXPECT_EQ(SeedFromTime(0), 0xF1D3FF84u);
    const uint32 seed = SeedRandom(kRandomTimeSeed);
    EXPECT_NE(seed, kRandomTimeSeed);
    // The generator runs from the seed that was returned.
    const uint32 r = RandomRaw();
    SeedRandom(seed);
    EXPECT_EQ(RandomRaw(), r);
}
