#include "graphics/resources/mesh/MarkerPolygons.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

namespace {

// Counter-clockwise about +z.
void MarkerTriangle(MarkerPolygonLists& lists, Vector a, Vector b, Vector c, uint32 flags, bool* plain = nullptr) {
    const Vector corners[3] = {a, b, c};
    bool ignored = false;
    AddFlaggedTriangle(lists, corners, Vector(0, 0, 1), plain ? plain : &ignored, flags, "MarkerTest");
}

size_t MarkerTotal(const MarkerPolygonLists& lists) {
    size_t n = 0;
    for (const Array<ConvexPolygon>& list : lists.mLists) n += list.Size();
    return n;
}

TEST(MarkerPolygonRouting, FlagsChooseTheLists) {
    struct Case {
        uint32 flags;
        bool plain;
        std::vector<int32> lists;
    } cases[] = {
        {0x0, true, {}},      {0x4, true, {}},       {0x10, false, {}},       {0x11, false, {}},
        {0x1 | 0x80, false, {0, 5}}, {0x900, false, {6}}, {0x100, false, {6}}, {0x20, false, {3}},
        {0x8, false, {2}},   {0x80, false, {5}},    {0x6, false, {}},
    };
    for (const Case& c : cases) {
        MarkerPolygonLists lists;
        bool plain = !c.plain;
        MarkerTriangle(lists, Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), c.flags, &plain);
        EXPECT_EQ(plain, c.plain) << std::hex << c.flags;
        EXPECT_EQ(MarkerTotal(lists), c.lists.size()) << std::hex << c.flags;
        for (int32 list : c.lists) EXPECT_EQ(lists.mLists[list].Size(), 1u) << std::hex << c.flags << " " << list;
    }
    // 0x1 | 0x80 uses the first rule set in both lists: 10-degree corners.
    EXPECT_EQ(FindPolygonRules(0x81)->mMinAngle, 10.0f);
    EXPECT_EQ(FindPolygonRules(0x80)->mMaxVertices, 32);
    EXPECT_EQ(FindPolygonRules(0x800)->mMaxVertices, 16);
    EXPECT_EQ(FindPolygonRules(0x4), nullptr);
}

TEST(MarkerPolygonRouting, CoplanarNeighboursMergeUpToTheVertexLimit) {
    MarkerPolygonLists lists;
    MarkerTriangle(lists, Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, 1, 0), 0x1);
    MarkerTriangle(lists, Vector(0, 0, 0), Vector(1, 1, 0), Vector(0, 1, 0), 0x1);
    ASSERT_EQ(lists.mLists[0].Size(), 1u);
    EXPECT_EQ(lists.mLists[0][0].GetNumVertices(), 4u);
    // A triangle on another plane stays apart.
    const Vector corners[3] = {Vector(0, 0, 1), Vector(1, 0, 1), Vector(0, 1, 1)};
    bool plain = true;
    AddFlaggedTriangle(lists, corners, Vector(0, 0, 1), &plain, 0x1, "MarkerTest");
    EXPECT_EQ(lists.mLists[0].Size(), 2u);
    // Not mergeable (0x80 alone): two polygons.
    MarkerPolygonLists fine;
    MarkerTriangle(fine, Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, 1, 0), 0x80);
    MarkerTriangle(fine, Vector(0, 0, 0), Vector(1, 1, 0), Vector(0, 1, 0), 0x80);
    EXPECT_EQ(fine.mLists[5].Size(), 2u);
    // A fan of a regular 12-gon merges only up to 8 vertices under 0x1.
    MarkerPolygonLists fan;
    const Vector centre(0, 0, 0);
    for (int i = 0; i < 12; ++i) {
        const float a0 = float(i) * 2.0f * float(M_PI) / 12.0f, a1 = float(i + 1) * 2.0f * float(M_PI) / 12.0f;
        MarkerTriangle(fan, centre, Vector(std::cos(a0), std::sin(a0), 0), Vector(std::cos(a1), std::sin(a1), 0), 0x1);
    }
    for (const ConvexPolygon& p : fan.mLists[0]) {
        EXPECT_LE(p.GetNumVertices(), 8u);
    }
    EXPECT_GT(fan.mLists[0].Size(), 1u);
    EXPECT_LT(fan.mLists[0].Size(), 12u);
}

TEST(MarkerPolygonValidation, FailuresGiveTheirCodeAndMessage) {
    PolygonRules rules = *FindPolygonRules(0x1);
    struct Case {
        std::vector<Vector> vertices;
        int32 code;
        const char* message;
    } cases[] = {
        {{Vector(0, 0, 0), Vector(1, 0, 0)}, kPolygonBadVertexCount, "Vertex count is 2 (min 3)."},
        {{Vector(0, 0, 0), Vector(0.005f, 0, 0), Vector(0.5f, 0.5f, 0)}, kPolygonBadEdge,
         "Edge length 0.0050 meters (min 0.0100)."},
        {{Vector(0, 0, 0), Vector(0.004f, 0, 0), Vector(0.004f, 0.004f, 0)}, kPolygonBadDiameter,
         "polygon diameter 0.0057 meters (min 0.0100)."},
        {{Vector(0, 0, 0), Vector(1, 0, 0), Vector(2, 0, 0)}, kPolygonBadPlane, "Polygon has degenerate normal."},
        {{Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, 1, 0.01f), Vector(0, 1, 0)}, kPolygonBadPlane,
         "Nonplanar extension 0.0050 meters (max 0.0010)"},
        {{Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 0.1f, 0)}, kPolygonBadCorner,
         "Vertex angle 5.7106 degrees (min 10.0000)."},
        {{Vector(0, 0, 0), Vector(2, 0, 0), Vector(1, 0.5f, 0), Vector(2, 2, 0), Vector(0, 2, 0)}, kPolygonBadCorner,
         "Polygon nonconvex."},
    };
    for (const Case& c : cases) {
        int32 code = -1;
        char message[128] = {};
        ConvexPolygon out;
        EXPECT_FALSE(ValidatePolygon(rules, c.vertices.data(), uint32(c.vertices.size()), &code, message,
                                     sizeof(message), &out))
            << c.message;
        EXPECT_EQ(code, c.code) << c.message;
        EXPECT_STREQ(message, c.message);
        EXPECT_EQ(out.GetNumVertices(), 0u);
    }
    // The message buffer is bounded.
    char small[8];
    int32 code = -1;
    const Vector two[2] = {Vector(0, 0, 0), Vector(1, 0, 0)};
    EXPECT_FALSE(ValidatePolygon(rules, two, 2, &code, small, sizeof(small), nullptr));
    EXPECT_STREQ(small, "Vertex ");
    // A good quad: plane fitted, vertices copied.
    const Vector quad[4] = {Vector(0, 0, 2), Vector(1, 0, 2), Vector(1, 1, 2), Vector(0, 1, 2)};
    ConvexPolygon out;
    ASSERT_TRUE(ValidatePolygon(rules, quad, 4, &code, small, sizeof(small), &out));
    EXPECT_EQ(out.GetNumVertices(), 4u);
    EXPECT_NEAR(out.mPlane.v.z, 1.0f, 1e-6f);
    EXPECT_NEAR(out.mPlane.GetD(), 2.0f, 1e-6f);
    // Rules with no vertex limit accept anything and leave out alone.
    PolygonRules off;
    ConvexPolygon untouched;
    EXPECT_TRUE(ValidatePolygon(off, two, 2, &code, small, sizeof(small), &untouched));
    EXPECT_EQ(untouched.GetNumVertices(), 0u);
}

TEST(MarkerPolygonRouting, AFailingPolygonIsStoredAndRecorded) {
    MarkerPolygonLists lists;
    MarkerTriangle(lists, Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 0.1f, 0), 0x8);
    EXPECT_EQ(lists.mLists[2].Size(), 1u);
    EXPECT_EQ(lists.mLastFailureList, 2);
    EXPECT_STREQ(lists.mLastFailureSource, "MarkerTest");
}

}  // namespace
