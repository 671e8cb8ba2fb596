#include <cstring>

#include "connectivity/ZoningBsp.h"
#include "types/MemoryArchive.h"

namespace {

// A one-plane tree: x >= 0 is leaf 0 (cluster 0), x < 0 leaf 1 (cluster 1).
// Node 0 splits at x = 0 with a front child (node 1, leaf 0) and a back
// child (node 2, leaf 1).
void MakeSplitTree(ZoningBsp& tree) {
    tree.mNodes.Resize(3);
    tree.mNodes[0].plane = Plane(1, 0, 0, 0);
    tree.mNodes[0].flags = ZoningBspNode::kFront | ZoningBspNode::kBack;
    tree.mNodes[0].index = 2;
    tree.mNodes[1].flags = ZoningBspNode::kLeaf;
    tree.mNodes[1].index = 0;
    tree.mNodes[2].flags = ZoningBspNode::kLeaf;
    tree.mNodes[2].index = 1;
    tree.mLeaves.Resize(2);
    tree.mLeaves[0].pv = ConvexVolume(Box(Vector(0, -10, -10, 0), Vector(10, 10, 10, 0)));
    tree.mLeaves[0].clusterIndex = 0;
    tree.mLeaves[1].pv = ConvexVolume(Box(Vector(-10, -10, -10, 0), Vector(0, 10, 10, 0)));
    tree.mLeaves[1].clusterIndex = 1;
    tree.mClusterBounds.Resize(2);
}

Box At(float x0, float x1) { return Box(Vector(x0, -1, -1, 0), Vector(x1, 1, 1, 0)); }

TEST(ZoningBspTest, SourcesNotBeginningWithBoundsAreRefused) {
    const char* refused[] = {"bounds={}", "  Bounds={}", "Nodes={}", ""};
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        ZoningBsp tree;
        String message;
        EXPECT_FALSE(tree.ParseSource(text, &message));
        EXPECT_NE(std::strstr(message.CStr(), "Bounds="), nullptr);
    }
}

TEST(ZoningBspTest, SourceRoundTripKeepsTheTree) {
    ZoningBsp tree;
    MakeSplitTree(tree);
    String text;
    tree.WriteSource(text);
    ASSERT_EQ(std::strncmp(text.CStr(), "Bounds=", 7), 0) << text.CStr();
    ZoningBsp read;
    String message;
    ASSERT_TRUE(read.ParseSource(text.CStr(), &message)) << message.CStr();
    ASSERT_EQ(read.mNodes.Size(), 3u);
    ASSERT_EQ(read.mLeaves.Size(), 2u);
    EXPECT_EQ(read.mLeaves[0].pv.GetNumPlanes(), 6u) << text.CStr();
    EXPECT_EQ(read.mNodes[0].flags, 6) << text.CStr();
    EXPECT_EQ(read.mNodes[0].index, 2);
    EXPECT_EQ(read.mLeaves[1].clusterIndex, 1);
    Array<uint32> clusters;
    EXPECT_TRUE(read.QueryBox(clusters, At(2, 3))) << text.CStr();
    ASSERT_EQ(clusters.Size(), 1u);
    EXPECT_EQ(clusters[0], 0u);
}

TEST(ZoningBspTest, QueriesFollowTheSides) {
    ZoningBsp tree;
    MakeSplitTree(tree);
    struct Case {
        Box box;
        std::vector<uint32> clusters;
    } cases[] = {
        {At(1, 2), {0}},
        {At(-2, -1), {1}},
        {At(-1, 2), {0, 1}},   // centre in front: front first
        {At(-1, 1), {1, 0}},   // centre exactly on the plane: back child first
        {At(20, 21), {}},
    };
    for (const Case& c : cases) {
        Array<uint32> out;
        EXPECT_EQ(tree.QueryBox(out, c.box), !c.clusters.empty());
        ASSERT_EQ(out.Size(), c.clusters.size());
        for (size_t i = 0; i < out.Size(); ++i) EXPECT_EQ(out[i], c.clusters[i]) << i;
    }
}

TEST(ZoningBspTest, TreeWithoutClusterBoundsAnswersNothing) {
    ZoningBsp tree;
    MakeSplitTree(tree);
    tree.mClusterBounds.Clear();
    Array<uint32> out;
    out.PushBack(7);
    EXPECT_FALSE(tree.QueryBox(out, At(-1, 1)));
    EXPECT_TRUE(out.IsEmpty());
}

TEST(ZoningBspTest, BackOnlyNodeToleranceScalesWithDistance) {
    // A back-only node with d = 1000: a box whose nearest corner lies 0.05
    // behind the plane still counts as in front (tolerance 0.1): the back
    // child (the leaf) is not visited.
    ZoningBsp tree;
    tree.mNodes.Resize(2);
    tree.mNodes[0].plane = Plane(1, 0, 0, 1000);
    tree.mNodes[0].flags = ZoningBspNode::kBack;
    tree.mNodes[0].index = 1;
    tree.mNodes[1].flags = ZoningBspNode::kLeaf;
    tree.mNodes[1].index = 0;
    tree.mLeaves.Resize(1);
    tree.mLeaves[0].pv = ConvexVolume(Box(Vector(-2000, -10, -10, 0), Vector(2000, 10, 10, 0)));
    tree.mLeaves[0].clusterIndex = 0;
    tree.mClusterBounds.Resize(1);
    Array<uint32> out;
    EXPECT_FALSE(tree.QueryBox(out, At(999.95f, 1001.0f)));
    EXPECT_TRUE(tree.QueryBox(out, At(999.8f, 1001.0f)));
}

TEST(ZoningBspTest, DataBlockRoundTripAndDamagedBlocks) {
    ZoningBsp tree;
    MakeSplitTree(tree);
    MemoryArchive writer;
    writer.BeginWrite(0);
    tree.WriteData(writer);
    const ByteBuffer& bytes = *writer.GetData();
    ASSERT_EQ(writer.GetSize(), tree.GetDataSize());
    ZoningBsp loaded;
    loaded.mLeaves = tree.mLeaves;
    ASSERT_TRUE(loaded.LoadData(bytes.Data(), writer.GetSize(), 3, 2));
    Array<uint32> out;
    EXPECT_TRUE(loaded.QueryBox(out, At(-2, -1)));
    // Counts larger than the bytes, and a back link that points backwards.
    ZoningBsp short_;
    short_.mLeaves = tree.mLeaves;
    EXPECT_FALSE(short_.LoadData(bytes.Data(), writer.GetSize(), 3, 4000000));
    EXPECT_TRUE(short_.mNodes.IsEmpty());
    ZoningBsp bad;
    bad.mLeaves = tree.mLeaves;
    Array<uint8> copy;
    copy.Resize(writer.GetSize());
    std::memcpy(copy.Data(), bytes.Data(), copy.Size());
    copy[32 + 18] = 0;  // node 0's back child becomes node 0
    EXPECT_FALSE(bad.LoadData(copy.Data(), uint32(copy.Size()), 3, 2));
}

}  // namespace
