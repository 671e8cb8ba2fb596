#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "connectivity/ConnectivityResources.h"
#include "connectivity/ZoningLayout.h"
#include "types/MemoryArchive.h"

namespace {

std::string ReadSeed(const char* name) {
    std::ifstream in(std::string(NS_SOURCE_DIR) + "/fuzz/corpus/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A seed is a header length, the header and the data block.
template <class R>
bool LoadSeed(R& resource, const std::string& seed) {
    uint32 headerSize = 0;
    if (seed.size() < 4) return false;
    std::memcpy(&headerSize, seed.data(), 4);
    ByteBuffer header(reinterpret_cast<const uint8*>(seed.data()) + 4, headerSize);
    MemoryArchive reader;
    reader.BeginRead(0, &header);
    if (!resource.SerializeCacheHeader(reader)) return false;
    return resource.LoadBody(reinterpret_cast<const uint8*>(seed.data()) + 4 + headerSize,
                             uint32(seed.size() - 4 - headerSize));
}

struct Element {
    Vector mMin, mMax;
};

TEST(BoundsTreeTest, SmallTreesHaveTheirShapes) {
    BoundsTree<Element> tree;
    tree.mElements.PushBack(Element{Vector(0, 0, 0, 0), Vector(1, 1, 1, 0)});
    tree.Rebuild();
    ASSERT_EQ(tree.mNodes.Size(), 1u);
    EXPECT_EQ(tree.mNodes[0].leftChild, -1);
    EXPECT_EQ(tree.mDepth, 1u);
    // Two equal boxes still split: the second element is the median.
    tree.mElements.PushBack(Element{Vector(0, 0, 0, 0), Vector(1, 1, 1, 0)});
    tree.mElements[0] = Element{Vector(5, 0, 0, 0), Vector(6, 1, 1, 0)};
    tree.Rebuild();
    ASSERT_EQ(tree.mNodes.Size(), 3u);
    EXPECT_EQ(tree.mNodes[0].leftChild, 1);
    EXPECT_EQ(tree.mNodes[0].rightChild, 2);
    EXPECT_EQ(tree.mNodes[0].leftEnd, 1);
    EXPECT_EQ(tree.mNodes[0].rightEnd, 2);
    EXPECT_EQ(tree.mDepth, 2u);
}

TEST(BoundsTreeTest, LargeElementsStayWithTheirNode) {
    BoundsTree<Element> tree;
    tree.mElements.PushBack(Element{Vector(-100, -100, -100, 0), Vector(100, 100, 100, 0)});
    for (int i = 0; i < 4; ++i)
        tree.mElements.PushBack(Element{Vector(float(i), 0, 0, 0), Vector(float(i) + 0.5f, 0.5f, 0.5f, 0)});
    tree.Rebuild();
    // The big element sits after both children's ranges.
    EXPECT_EQ(tree.mNodes[0].rightEnd, 4);
    EXPECT_EQ(tree.mElements[4].mMax.x, 100.0f);
}

TEST(OcclusionSettingTest, NewSettingHasTheDefaults) {
    OcclusionSetting s;
    EXPECT_EQ(s.mOcclusion, 0.0f);
    EXPECT_EQ(s.mCutoffFrequency, 20.0f);
    EXPECT_FLOAT_EQ(s.mResonance, 0.707f);
    EXPECT_FLOAT_EQ(s.mCrossFadePower, 1.2f);
}

TEST(LightProbeDataTest, OtherFileVersionsGiveNoData) {
    LightProbeData data;
    EXPECT_TRUE(data.ParseSource("version=4\nelementsSize=3\nElements={{position={1,2,3}}}\n"));
    EXPECT_TRUE(data.mTree.mElements.IsEmpty());
    EXPECT_TRUE(data.mTree.mNodes.IsEmpty());
}

TEST(LightProbeDataTest, GridSurvivesTextAndLooksUpByBox) {
    LightProbeData grid;
    BuildProbeGrid(grid, Box(Vector(0, 0, 0, 0), Vector(9, 9, 9, 0)), 1.0f);
    ASSERT_EQ(grid.mTree.mElements.Size(), 1000u);
    String text;
    grid.WriteSource(text);
    LightProbeData read;
    ASSERT_TRUE(read.ParseSource(text.CStr()));
    ASSERT_EQ(read.mTree.mElements.Size(), 1000u);
    EXPECT_EQ(read.mTree.mElements[5].shCoefficients[0].x, grid.mTree.mElements[5].shCoefficients[0].x);
    Array<const LightProbeSample*> samples;
    read.CollectSamples(samples, Box(Vector(2, 2, 2, 0), Vector(4, 3, 2, 0)));
    EXPECT_EQ(samples.Size(), 6u);  // 3 x 2 x 1 grid points, boundaries included
    for (const LightProbeSample* s : samples) EXPECT_LE(s->position.x, 4.0f);
}

TEST(LightProbeDataTest, FuzzSeedLoadsAndDamagedIndicesAreRefused) {
    const std::string seed = ReadSeed("light_probe_cache/two_samples");
    LightProbeData data;
    ASSERT_TRUE(LoadSeed(data, seed));
    Array<const LightProbeSample*> samples;
    data.CollectSamples(samples, Box(Vector(0, -1, -1, 0), Vector(1.5f, 1, 1, 0)));
    EXPECT_EQ(samples.Size(), 1u);
    std::string damaged = seed;
    // The node's left child becomes node 0 (not forward).
    const size_t node = damaged.size() - 48;
    std::memset(&damaged[node + 32], 0, 4);
    LightProbeData refused;
    EXPECT_FALSE(LoadSeed(refused, damaged));
    EXPECT_TRUE(refused.mTree.mNodes.IsEmpty());
}

TEST(ZoningLayoutTest, BoxRoomTreeFindsEachRoomAndSurvivesText) {
    Array<Box> rooms;
    for (int x = 0; x < 4; ++x)
        for (int z = 0; z < 4; ++z)
            rooms.PushBack(Box(Vector(10.0f * x, 0, 10.0f * z, 0), Vector(10.0f * x + 10, 4, 10.0f * z + 10, 0)));
    ZoningBsp tree;
    ASSERT_TRUE(BuildBoxRoomTree(tree, rooms));
    String message;
    ASSERT_TRUE(tree.Validate(&message)) << message.CStr();
    String text;
    tree.WriteSource(text);
    ZoningBsp read;
    ASSERT_TRUE(read.ParseSource(text.CStr(), &message)) << message.CStr();
    Array<uint32> clusters;
    for (uint32 i = 0; i < rooms.Size(); ++i) {
        const Vector c = rooms[i].GetCenter();
        ASSERT_TRUE(read.QueryBox(clusters, Box(c, c)));
        ASSERT_EQ(clusters.Size(), 1u);
        EXPECT_EQ(clusters[0], i);
    }
    // A box over a corner touches four rooms, each once.
    EXPECT_TRUE(read.QueryBox(clusters, Box(Vector(9, 1, 9, 0), Vector(11, 2, 11, 0))));
    EXPECT_EQ(clusters.Size(), 4u);
}

TEST(ZoningLayoutTest, FuzzSeedLoads) {
    ZoningBsp tree;
    ASSERT_TRUE(LoadSeed(tree, ReadSeed("zoning_bsp_cache/two_rooms")));
    Array<uint32> clusters;
    EXPECT_TRUE(tree.QueryBox(clusters, Box(Vector(-5, 0, 0, 0), Vector(-4, 1, 1, 0))));
    ASSERT_EQ(clusters.Size(), 1u);
    EXPECT_EQ(clusters[0], 1u);
}

}  // namespace
