#include "graphics/resources/mesh/Mesh.h"

#include <gtest/gtest.h>

#include <string>

#include "Base/ByteBuffer.h"
#include "Base/Log.h"
#include "graphics/resources/mesh/GeomFileFilter.h"
#include "types/ByteArrayArchive.h"

namespace {

// A mesh whose summary the test sets directly.
class ProbeMesh : public Mesh {
public:
    void SetLevelAreas(std::initializer_list<float> areas) {
        mSummary.mLods.Clear();
        for (float a : areas) {
            mSummary.mLodTriangleArea[mSummary.mLods.Size()] = a;
            mSummary.mLods.PushBack(LodEntry());
        }
    }
};

TEST(MeshLevels, SelectLodAnswersTheCoarsestLevelStillBelowTheThreshold) {
    ProbeMesh mesh;
    mesh.SetLevelAreas({1, 4, 9, 16, 25});
    const struct {
        float x;
        uint32 level;
    } cases[] = {{0.5f, 0}, {1.0f, 0}, {4.0f, 0}, {5.0f, 1}, {16.0f, 2}, {25.5f, 4}, {100.0f, 4}};
    for (const auto& c : cases) EXPECT_EQ(mesh.SelectLod(c.x), c.level) << c.x;
}

TEST(MeshLevels, TheLevelListFollowsTheAlgorithmNotTheExplicitList) {
    Mesh mesh;
    LodEntry explicitLevel;
    explicitLevel.mMeshPath = "/Far.obj";
    explicitLevel.mDistance = 7.0f;
    mesh.mExplicitLods.PushBack(explicitLevel);
    Array<LodEntry> lods;
    mesh.mAutoLOD = kAutoLodHoppe;
    mesh.ChooseLodList(lods);
    ASSERT_EQ(lods.Size(), 5u);
    for (uint32 i = 0; i < 5; ++i) {
        EXPECT_TRUE(lods[i].mMeshPath.IsEmpty());
        EXPECT_EQ(lods[i].mDistance, 10.0f * float(i));
    }
    mesh.mAutoLOD = kAutoLodDisabled;
    mesh.ChooseLodList(lods);
    ASSERT_EQ(lods.Size(), 1u);
    EXPECT_EQ(lods[0].mDistance, 7.0f);
    mesh.mExplicitLods.Clear();
    mesh.ChooseLodList(lods);
    ASSERT_EQ(lods.Size(), 1u);
    EXPECT_EQ(lods[0].mDistance, 0.0f);
}

TEST(MeshQueries, IndexArgumentsOutOfRangeAnswerNothing) {
    Mesh mesh;
    uint16 out[4] = {7, 7, 7, 7};
    EXPECT_EQ(mesh.GetSection(0), nullptr);
    EXPECT_FALSE(mesh.CopyIndexData(out, 0, 0));
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(mesh.GetLodTriangleCount(5), 0u);
    EXPECT_EQ(mesh.GetSurfaceStat(7), 0.0f);
    EXPECT_EQ(mesh.GetPolygonList(7).Size(), 0u);
    EXPECT_EQ(mesh.GetSectionMaterial(-1), nullptr);
    EXPECT_EQ(mesh.GetSectionMaterial(0), nullptr);
    // CPU data without force: empty, and the request is noted.
    EXPECT_FALSE(mesh.mCpuDataRequested);
    EXPECT_EQ(mesh.GetVertexArray(false).Size(), 0u);
    EXPECT_TRUE(mesh.mCpuDataRequested);
}

// The cooked header of a mesh without a source file, read back into a mesh
// whose settings may have changed since.
struct CookedEntry {
    ByteBuffer header;
    Array<uint8> body;
};

CookedEntry CookWithoutSource(Mesh& mesh) {
    CookedEntry entry;
    ByteArrayWriter writer;
    writer.Begin(entry.header);
    CacheHeaderWriters writers;
    writers.mArchives[0] = &writer;
    EXPECT_TRUE(mesh.WriteCacheHeaders(writers));
    writer.End();
    entry.body = mesh.GetCookedCacheBody(0);
    return entry;
}

TEST(MeshCache, AMeshWithoutSourceCooksWithoutBuildingAndHasBothUVSets) {
    Mesh mesh;
    const CookedEntry entry = CookWithoutSource(mesh);
    EXPECT_TRUE(mesh.HasUVSet(0));
    EXPECT_TRUE(mesh.HasUVSet(1));
    Mesh back;
    ByteArrayReader reader;
    reader.SetBuffer(entry.header);
    ASSERT_TRUE(back.SerializeCacheHeader(reader));
    EXPECT_TRUE(reader.IsAtEnd());
    ASSERT_TRUE(back.ReadCookedBody(entry.body.Data(), entry.body.Size()));
    EXPECT_TRUE(back.HasUVSet(0));
    EXPECT_TRUE(back.HasUVSet(1));
    EXPECT_EQ(back.GetLodCount(), 5u);
}

TEST(MeshCache, ChangedSettingsOutdateTheEntry) {
    struct Case {
        const char* name;
        void (*change)(Mesh&);
        bool current;
    } cases[] = {
        {"unchanged", [](Mesh&) {}, true},
        {"split strength within tolerance", [](Mesh& m) { m.mAutoUV1SplitStrength = 0.5000001f; }, true},
        {"split strength changed", [](Mesh& m) { m.mAutoUV1SplitStrength = 0.51f; }, false},
        {"gutter", [](Mesh& m) { m.mAutoUV1Gutter = 5; }, false},
        {"import scale", [](Mesh& m) { m.mImportScale.y = 2.0f; }, false},
        {"algorithm", [](Mesh& m) { m.mAutoLOD = kAutoLodGarlandHeckbert; }, false},
        {"simplifier setting", [](Mesh& m) { m.mLodSettings.mMinTriangles = 64; }, false},
        {"rigid animation", [](Mesh& m) { m.mSupportRigidAnimation = true; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh cooked;
        cooked.mAutoUV1SplitStrength = 0.5f;
        const CookedEntry entry = CookWithoutSource(cooked);
        Mesh reader;
        reader.mAutoUV1SplitStrength = 0.5f;
        c.change(reader);
        ByteArrayReader archive;
        archive.SetBuffer(entry.header);
        EXPECT_EQ(reader.SerializeCacheHeader(archive), c.current);
        EXPECT_EQ(archive.GetError(), c.current ? kArchiveOk : kArchiveOutdated);
    }
}

TEST(MeshCache, TruncatedHeadersAndBodiesAreRefused) {
    Mesh mesh;
    const CookedEntry entry = CookWithoutSource(mesh);
    for (size_t cut = 0; cut < entry.header.Size(); cut += 7) {
        Mesh back;
        ByteArrayReader reader;
        reader.SetBuffer(entry.header.Data(), cut);
        EXPECT_FALSE(back.SerializeCacheHeader(reader)) << cut;
        EXPECT_NE(reader.GetError(), kArchiveOk) << cut;
    }
    Mesh back;
    ByteArrayReader reader;
    reader.SetBuffer(entry.header);
    ASSERT_TRUE(back.SerializeCacheHeader(reader));
    LogCaptureList log;
    PushLogCapture(&log);
    EXPECT_FALSE(back.ReadCookedBody(entry.body.Data(), entry.body.Size() - 1));
    PopLogCapture();
    ASSERT_FALSE(log.IsEmpty());
    EXPECT_NE(std::string(log[0].CStr()).find("damaged"), std::string::npos);
}

class ToolMesh : public GeneratedMesh {};

TEST(MeshCache, AGeneratedMeshStoresItsVersionAndSectionMaterials) {
    ToolMesh mesh;
    EXPECT_EQ(mesh.GetVersion(), 301u);
    EXPECT_EQ(Mesh().GetVersion(), 298u);
    const CookedEntry entry = CookWithoutSource(mesh);
    ASSERT_GE(entry.header.Size(), 4u);
    EXPECT_EQ(entry.header[0] | (entry.header[1] << 8), 301);
    ToolMesh back;
    ByteArrayReader reader;
    reader.SetBuffer(entry.header);
    ASSERT_TRUE(back.SerializeCacheHeader(reader));
    EXPECT_TRUE(reader.IsAtEnd());
    // A plain mesh refuses the generated mesh's entry as out of date.
    Mesh plain;
    ByteArrayReader other;
    other.SetBuffer(entry.header);
    EXPECT_FALSE(plain.SerializeCacheHeader(other));
    EXPECT_EQ(other.GetError(), kArchiveOutdated);
}

}  // namespace
