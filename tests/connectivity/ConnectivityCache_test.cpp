// Zoning trees and light-probe data through the content cache: the first
// load cooks the entry from the source, later loads (synchronous or not)
// read it back with the same content, and a damaged entry is refused and
// cooked again.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Log.h"
#include "connectivity/ConnectivityResources.h"
#include "connectivity/ZoningBsp.h"
#include "connectivity/ZoningLayout.h"
#include "support/CachedResourceTest.h"
#include "support/DevelopmentRoot.h"
#include "support/FileEnvironment.h"
#include "support/TempFolder.h"

namespace {

TempFolder* gRoot = nullptr;

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        gRoot = CreateDevelopmentRoot({Object::GetTypeDesc(), ResourceBase::GetTypeDesc(), ZoningBsp::GetTypeDesc(),
                                       LightProbeData::GetTypeDesc()});
    }
    void TearDown() override {
        delete gRoot;
        gRoot = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment* const gEnvironment = AddFileEnvironment(new Environment);

Box MakeCacheTestBox(float x0, float y0, float z0, float x1, float y1, float z1) {
    return Box(Vector(x0, y0, z0, 0), Vector(x1, y1, z1, 0));
}

const char* const kTreePath = "/Levels/Three.bsp";
const char* const kProbePath = "/Levels/Three.lpd";

void WriteSources() {
    Array<Box> rooms;
    for (int i = 0; i < 3; ++i) rooms.PushBack(MakeCacheTestBox(10.0f * i, 0, 0, 10.0f * i + 10, 4, 10));
    ZoningBsp tree;
    ASSERT_TRUE(BuildBoxRoomTree(tree, rooms));
    String text;
    tree.WriteSource(text);
    gRoot->Write("Levels/Three.bsp", text.CStr());
    LightProbeData probes;
    BuildProbeGrid(probes, MakeCacheTestBox(0, 0, 0, 30, 4, 10), 2.0f);
    // Distinct coefficients, so a misplaced sample shows.
    for (uint32 i = 0; i < probes.mTree.mElements.Size(); ++i)
        probes.mTree.mElements[i].shCoefficients[6] = Vector(float(i), 0.5f, -float(i), 1);
    text = String();
    probes.WriteSource(text);
    gRoot->Write("Levels/Three.lpd", text.CStr());
}

// What queries see of a loaded tree: its sizes and the clusters of a few boxes.
std::string DescribeTree(Object* object) {
    ZoningBsp* tree = ObjectCast<ZoningBsp>(object);
    if (!tree) return "no tree";
    std::string out = std::to_string(tree->mNodes.Size()) + " nodes " + std::to_string(tree->mLeaves.Size()) +
                      " leaves " + std::to_string(tree->GetNumClusters()) + " clusters";
    const Box boxes[] = {MakeCacheTestBox(1, 1, 1, 2, 2, 2), MakeCacheTestBox(9, 1, 1, 21, 2, 2), MakeCacheTestBox(25, 1, 1, 26, 2, 2),
                         MakeCacheTestBox(-5, -5, -5, 50, 50, 50), MakeCacheTestBox(100, 100, 100, 101, 101, 101)};
    Array<uint32> found;
    for (const Box& box : boxes) {
        tree->QueryBox(found, box);
        out += " |";
        for (uint32 cluster : found) out += " " + std::to_string(cluster);
    }
    return out;
}

// What lookups see of loaded probe data: the samples of a box, in order.
std::string DescribeProbes(Object* object) {
    LightProbeData* probes = ObjectCast<LightProbeData>(object);
    if (!probes) return "no probes";
    std::string out = std::to_string(probes->mTree.mElements.Size()) + " samples " +
                      std::to_string(probes->mTree.mNodes.Size()) + " nodes |";
    Array<const LightProbeSample*> samples;
    probes->CollectSamples(samples, MakeCacheTestBox(3, 0, 3, 9, 4, 7));
    for (const LightProbeSample* s : samples)
        out += " (" + std::to_string(int(s->position.x)) + "," + std::to_string(int(s->position.z)) + ":" +
               std::to_string(int(s->shCoefficients[6].x)) + ")";
    return out;
}

struct Subject {
    const char* path;
    std::string (*describe)(Object*);
};
const Subject kSubjects[] = {{kTreePath, &DescribeTree}, {kProbePath, &DescribeProbes}};

class ConnectivityCacheTest : public CachedResourceTest {
protected:
    void SetUp() override {
        CachedResourceTest::SetUp();
        WriteSources();
    }
    // Loads the resource at path; its description, or why it did not load.
    static std::string LoadAndDescribe(const Subject& subject, bool async = false) {
        ResourceEntry* entry = Resolve(subject.path);
        if (!entry) return "unresolved";
        Load(entry, async);
        ResourceBase* resource = ObjectCast<ResourceBase>(entry->mObject.Get());
        if (!resource || resource->GetState() != kResourceLoaded) return "not loaded";
        return subject.describe(resource);
    }
};

TEST_F(ConnectivityCacheTest, FirstLoadCooksAndLaterLoadsReadTheSameContent) {
    for (const Subject& subject : kSubjects) {
        SCOPED_TRACE(subject.path);
        Restart();
        const std::string cooked = LoadAndDescribe(subject);
        EXPECT_EQ(GetResourceLoadCounters().mCooks, 1u);
        ASSERT_NE(Stored(subject.path, kStreamHeader), nullptr);
        ASSERT_NE(Stored(subject.path, kStreamBody), nullptr);
        EXPECT_NE(cooked.find(" |"), std::string::npos) << cooked;

        for (bool async : {false, true}) {
            SCOPED_TRACE(async ? "asynchronous" : "synchronous");
            Restart();
            EXPECT_EQ(LoadAndDescribe(subject, async), cooked);
            EXPECT_EQ(GetResourceLoadCounters().mCooks, 0u);
            EXPECT_EQ(GetResourceLoadCounters().mRebuilds, 0u);
        }
    }
    // The content itself: one cluster per room, each found once, in the
    // order the descent meets them; the samples of a box, each with its own
    // coefficients.
    Restart();
    const std::string tree = LoadAndDescribe(kSubjects[0]);
    EXPECT_EQ(tree.substr(tree.find('|')), "| 0 | 1 2 0 | 2 | 2 1 0 |");
    const std::string probes = LoadAndDescribe(kSubjects[1]);
    // 16 x 3 x 6 samples every 2 units; the box holds x 4..8, z 4..6, y 0..4.
    EXPECT_EQ(probes.substr(0, probes.find('|')), "288 samples 575 nodes ");
    EXPECT_EQ(std::count(probes.begin(), probes.end(), '('), 18) << probes;
}

TEST_F(ConnectivityCacheTest, DamagedEntriesAreRefusedAndCookedAgain) {
    struct Case {
        const char* name;
        const Subject& subject;
        void (*damage)(std::vector<uint8>& header, std::vector<uint8>& body);
    } cases[] = {
        {"tree body cut", kSubjects[0], [](std::vector<uint8>&, std::vector<uint8>& b) { b.resize(b.size() - 40); }},
        // The root node's child index (after the 32 bytes of bounds).
        {"tree child index outside the nodes", kSubjects[0],
         [](std::vector<uint8>&, std::vector<uint8>& b) { b[32 + 18] = b[32 + 19] = 0xFF; }},
        {"tree header cut", kSubjects[0], [](std::vector<uint8>& h, std::vector<uint8>&) { h.resize(h.size() - 20); }},
        // The node count: the header ends with the node and cluster counts
        // and the empty dependency list.
        {"tree node count garbled", kSubjects[0],
         [](std::vector<uint8>& h, std::vector<uint8>&) { h[h.size() - 12 + 3] = 0x7F; }},
        {"probe body cut", kSubjects[1], [](std::vector<uint8>&, std::vector<uint8>& b) { b.resize(b.size() / 2); }},
        // The sample count, before the node count and the dependency list.
        {"probe sample count garbled", kSubjects[1],
         [](std::vector<uint8>& h, std::vector<uint8>&) { h[h.size() - 12 + 3] = 0x7F; }},
        // The last node's left child (48-byte nodes end the block).
        {"probe child index outside the nodes", kSubjects[1],
         [](std::vector<uint8>&, std::vector<uint8>& b) {
             const size_t child = b.size() - 48 + 32;
             b[child] = b[child + 1] = b[child + 2] = 0xFF;
             b[child + 3] = 0x7F;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        const std::string expected = LoadAndDescribe(c.subject);
        const std::vector<uint8> body = *Stored(c.subject.path, kStreamBody);
        const std::vector<uint8> header = *Stored(c.subject.path, kStreamHeader);

        Restart();
        c.damage(*Stored(c.subject.path, kStreamHeader), *Stored(c.subject.path, kStreamBody));
        LogCaptureList log;
        PushLogCapture(&log);
        const std::string loaded = LoadAndDescribe(c.subject);
        PopLogCapture();
        EXPECT_EQ(loaded, expected);
        EXPECT_EQ(GetResourceLoadCounters().mRebuilds, 1u);
        EXPECT_GE(log.Count(), 1u);
        EXPECT_EQ(*Stored(c.subject.path, kStreamBody), body);
        EXPECT_EQ(*Stored(c.subject.path, kStreamHeader), header);

        // The entry cooked again is read as it is from now on.
        Restart();
        EXPECT_EQ(LoadAndDescribe(c.subject), expected);
        EXPECT_EQ(GetResourceLoadCounters().mRebuilds, 0u);
        EXPECT_EQ(GetResourceLoadCounters().mCooks, 0u);
    }
}

TEST_F(ConnectivityCacheTest, ProbeDataWithoutSamplesHasNoBody) {
    gRoot->Write("Levels/Empty.lpd", "version=4\n");
    const Subject empty = {"/Levels/Empty.lpd", &DescribeProbes};
    EXPECT_EQ(LoadAndDescribe(empty), "0 samples 0 nodes |");
    EXPECT_EQ(Stored(empty.path, kStreamBody), nullptr);
    Restart();
    EXPECT_EQ(LoadAndDescribe(empty), "0 samples 0 nodes |");
    EXPECT_EQ(GetResourceLoadCounters().mCooks, 0u);
    EXPECT_EQ(GetResourceLoadCounters().mRebuilds, 0u);
}

}  // namespace
