// The scripts' math library: its edge cases as one table, then the vector
// operators and a few functions as scripts reach them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Base/Random.h"
#include "script/ScriptMath.h"
#include "support/ScriptMgrFixture.h"

using namespace ScriptMath;

TEST(ScriptMath, EdgeCases) {
    struct Case {
        const char* mName;
        std::function<float()> mValue;
        float mExpected;
        float mTolerance;
    };
    const float F1 = std::exp(-1.0f);
    auto pulseRef = [](float t) {
        const double x = t;
        const double f = x < 1 ? x - 1 + std::exp(-x) : (1 - std::exp(-(x - 1))) * (1 - std::exp(-1.0)) + std::exp(-1.0);
        return float(f / std::exp(-1.0));
    };
    const Case kCases[] = {
        {"Clamp(5, 0, 1)", [] { return Clamp(5, 0, 1); }, 1, 0},
        {"Clamp(-1, 0, 1)", [] { return Clamp(-1, 0, 1); }, 0, 0},
        {"Clamp(0.5, 1, 0) is hi", [] { return Clamp(0.5f, 1, 0); }, 0, 0},
        {"Frac(-1.25)", [] { return Frac(-1.25f); }, -0.25f, 0},
        {"Frac(2.75)", [] { return Frac(2.75f); }, 0.75f, 0},
        {"Sin(0.5)", [] { return Sin(0.5f); }, 1, 1e-6f},
        {"Cos(1)", [] { return Cos(1); }, -1, 1e-6f},
        {"RandomInt(5, 5)", [] { return float(RandomInt(5, 5)); }, 5, 0},
        {"Pulse(1, k) for a large k", [] { return Pulse(1, 37); }, 1, 0},
        {"Pulse(0, k)", [] { return Pulse(0, 2); }, 0, 0},
        {"Pulse(0.5, 0.1) keeps k = 0.1", [] { return Pulse(0.5f, 0.1f); }, Pulse(0.5f, 0.01f), 0},
        {"Pulse(t, 1) is F(t) / F(1)", [] { return Pulse(0.5f, 1); }, pulseRef(0.5f), 1e-6f},
        {"F(1) is exp(-1)", [&] { return Pulse(0.999999f, 1) * F1; }, F1, 1e-5f},
        {"SmoothStep is not clamped", [] { return SmoothStep(2); }, -4, 0},
        {"Mod is fmod", [] { return Mod(-7, 3); }, -1, 0},
        {"Lerp", [] { return Lerp(2, 4, 0.25f); }, 2.5f, 0},
        {"Length", [] { return Length(Vector3(3, 4, 0)); }, 5, 0},
        {"Distance", [] { return Distance(Vector3(1, 1, 1), Vector3(1, 4, 5)); }, 5, 0},
        {"AngleTo straight behind", [] { return AngleTo(Vector3(0, 0, 0), Euler(), Vector3(0, 0, -5)); }, 180, 1e-3f},
        {"AngleTo to the side", [] { return AngleTo(Vector3(0, 0, 0), Euler(), Vector3(5, 0, 5)); }, 45, 1e-3f},
        {"AngleTo the other side", [] { return AngleTo(Vector3(0, 0, 0), Euler(), Vector3(-5, 0, 5)); }, -45, 1e-3f},
    };
    for (const Case& c : kCases) EXPECT_NEAR(c.mValue(), c.mExpected, c.mTolerance) << c.mName;
}

TEST(ScriptMath, VectorsAndWeights) {
    Vector3 tiny(0, 0, 1e-7f);
    Normalize(tiny);
    EXPECT_EQ(tiny, Vector3(0, 0, 0));
    Vector3 v(0, 3, 4);
    Normalize(v);
    EXPECT_NEAR(v.y, 0.6f, 1e-6f);
    EXPECT_TRUE(VectorsEqual(Vector3(1, 2, 3), Vector3(1, 2, 3.0000005f)));
    EXPECT_TRUE(VectorsEqual(Vector3(1e6f, 0, 0), Vector3(1e6f + 0.5f, 0, 0)));
    EXPECT_FALSE(VectorsEqual(Vector3(1, 2, 3), Vector3(1, 2, 3.01f)));

    const Vector3 a(0, 0, 0), b(1, 0, 0), c(0, 0, 1);
    Vector3 w(9, 9, 9);
    EXPECT_TRUE(Barycentric(a, a, b, c, w));
    EXPECT_NEAR(w.x, 1, 1e-6f);
    EXPECT_NEAR(w.y, 0, 1e-6f);
    EXPECT_NEAR(w.z, 0, 1e-6f);
    EXPECT_FALSE(Barycentric(Vector3(2, 0, 2), a, b, c, w));
    EXPECT_TRUE(Barycentric(Vector3(0.25f, 0, 0.25f), a, b, c, w));
    EXPECT_NEAR(w.x + w.y + w.z, 1, 1e-6f);
}

TEST(ScriptMath, RandomNumbersStayInRange) {
    SeedRandom(1234);
    for (int i = 0; i < 1000; ++i) {
        const int64 r = RandomInt(3, 1);
        ASSERT_GE(r, 1);
        ASSERT_LE(r, 3);
        const float f = Random(2, -2);
        ASSERT_GE(f, -2);
        ASSERT_LE(f, 2);
    }
    // Wide ranges are drawn in 64 bits.
    bool high = false;
    for (int i = 0; i < 200; ++i) high |= RandomInt(0, int64(1) << 40) > (int64(1) << 32);
    EXPECT_TRUE(high);
    Vector3 v;
    Randomize(v);
    EXPECT_TRUE(std::fabs(v.x) <= 1 && std::fabs(v.y) <= 1 && std::fabs(v.z) <= 1);
    Array<String> tokens;
    StringTokens(String("a, \"b c\",,d"), String(", "), tokens);
    ASSERT_EQ(tokens.Size(), 3u);
    EXPECT_STREQ(tokens[1].CStr(), "\"b c\"");
}

using ScriptMathBindings = ScriptMgrFixture;

TEST_F(ScriptMathBindings, ScriptsReachTheLibrary) {
    EXPECT_EQ(Exec("local v = Vector(1, 2, 3) + Vector(1, 1, 1) assert(v == Vector(2, 3, 4))"), "");
    EXPECT_EQ(Exec("assert((Vector(2, 4, 6) / 2) == Vector(1, 2, 3) and (Vector(1, 2, 3) * 2).z == 6)"), "");
    EXPECT_EQ(Exec("assert(Vector(1, 2, 3) - Vector(1, 2, 3) == Vector(0, 0, 0))"), "");
    EXPECT_EQ(Exec("local v = Vector(0, 0, 1e-7) Normalize(v) assert(v == Vector(0, 0, 0))"), "");
    EXPECT_EQ(Exec("assert(Clamp(0.5, 1, 0) == 0 and Frac(-1.25) == -0.25 and Length(Vector(3, 4, 0)) == 5)"), "");
    EXPECT_EQ(Exec("local t = StringTokens('a b', ' ') assert(#t == 2 and t[2] == 'b')"), "");
    EXPECT_EQ(Exec("local r = LerpRotation(Rotation(0, 0, 0), Rotation(90, 0, 0), 0.5) "
                   "assert(math.abs(r.heading - 45) < 0.01)"),
              "");
    EXPECT_NE(Exec("Length(5)"), "") << "a number is no Vector";
}
