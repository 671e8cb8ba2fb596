// Meshes cooked from ".obj" sources by the loader, read back from the cache,
// refused and rebuilt when their entry is damaged; the exact bytes of a
// small mesh's cooked header.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Base/ByteBuffer.h"
#include "Base/Log.h"
#include "Base/Math/Numeric.h"
#include "Base/Random.h"
#include "graphics/resources/mesh/GeomFileFilter.h"
#include "graphics/resources/mesh/Mesh.h"
#include "support/CachedResourceTest.h"
#include "support/DevelopmentRoot.h"
#include "support/FileEnvironment.h"
#include "support/TempFolder.h"
#include "tools/geomfilters/OBJFilter.h"
#include "types/ByteArrayArchive.h"

namespace meshcook {

TempFolder* gMeshRoot = nullptr;

class MeshEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        gMeshRoot = CreateDevelopmentRoot({Object::GetTypeDesc(), ResourceBase::GetTypeDesc(),
                                           MeshBase::GetTypeDesc(), Mesh::GetTypeDesc(),
                                           GeomFileFilter::GetTypeDesc(), OBJFilter::GetTypeDesc()});
    }
    void TearDown() override {
        delete gMeshRoot;
        gMeshRoot = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment* const gMeshEnvironment = AddFileEnvironment(new MeshEnvironment);

void WriteMeshSource(const std::string& relative, const std::string& text) {
    std::ofstream out(gMeshRoot->Path() + relative, std::ios::binary);
    out << text;
}

std::string MeshLogText(const LogCaptureList& log) {
    std::string all;
    for (const String& line : log) all += std::string(line.CStr(), line.Length()) + "\n";
    return all;
}

// A unit cube: eight corners, six quads, each face mapped on the whole UV
// square, so no corner is shared between faces (24 vertices).
const char* const kCubeObj =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
    "usemtl stone\n"
    "f 1/1 4/2 3/3 2/4\nf 5/1 6/2 7/3 8/4\nf 1/1 2/2 6/3 5/4\n"
    "f 2/1 3/2 7/3 6/4\nf 3/1 4/2 8/3 7/4\nf 4/1 1/2 5/3 8/4\n";

// The mesh's data as the tests compare it.
std::string DescribeMesh(Mesh& mesh) {
    std::string out;
    const Array<MeshVertex>& vertices = mesh.GetVertexArray(true);
    const Array<uint16>& indices = mesh.GetIndexArray(true);
    out += std::to_string(vertices.Size()) + "v " + std::to_string(indices.Size()) + "i ";
    for (uint16 i : indices) out += std::to_string(i) + ",";
    for (const MeshVertex& v : vertices) {
        uint8 bytes[32];
        WriteMeshVertex(v, bytes);
        for (uint8 b : bytes) out += std::to_string(b) + ".";
    }
    for (const MeshSection& s : mesh.GetSections())
        out += std::string(" ") + s.mName.c_str() + ":" + std::to_string(s.mIndexCount[0]);
    return out;
}

class MeshCookTest : public CachedResourceTest {
protected:
    void SetUp() override {
        CachedResourceTest::SetUp();
        WriteMeshSource("Cube.obj", kCubeObj);
    }
    static Mesh* LoadMesh(const char* path, bool async = false) {
        ResourceEntry* entry = Resolve(path);
        Mesh* mesh = entry ? ObjectCast<Mesh>(entry->mObject.Get()) : nullptr;
        Load(entry, async);
        return mesh;
    }
    static constexpr const char* kCube = "/Cube.obj";
};

TEST_F(MeshCookTest, CubeCooksOnFirstLoadAndComesBackFromTheCache) {
    Mesh* mesh = LoadMesh(kCube);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetState(), kResourceLoaded);
    EXPECT_EQ(GetResourceLoadCounters().mCooks, 1u);
    EXPECT_EQ(mesh->GetVertexCount(), 24u);
    EXPECT_EQ(mesh->GetIndexArray(true).Size(), 36u);
    ASSERT_EQ(mesh->GetSectionCount(), 1);
    EXPECT_STREQ(mesh->GetSection(0)->mName.c_str(), "stone");
    // The default algorithm lists five levels; twelve triangles are below
    // the simplifier's minimum, so every level draws level 0's run.
    ASSERT_EQ(mesh->GetLodCount(), 5u);
    for (uint32 level = 0; level < 5; ++level) {
        EXPECT_EQ(mesh->GetLodTriangleCount(level), 12u) << level;
        EXPECT_FLOAT_EQ(mesh->GetSurfaceStat(2 + level), 0.5f) << level;
        EXPECT_EQ(mesh->GetSection(0)->mIndexStart[level], 0u);
        EXPECT_EQ(mesh->GetSection(0)->mIndexCount[level], 36u);
    }
    EXPECT_FLOAT_EQ(mesh->GetSection(0)->mSurfaceArea, 6.0f);
    // UV set 0 from the file, UV set 1 generated into [0, 1].
    EXPECT_TRUE(mesh->HasUVSet(0));
    EXPECT_TRUE(mesh->HasUVSet(1));
    EXPECT_FALSE(mesh->HasUVSet(2));
    for (const MeshVertex& v : mesh->GetVertexArray(true))
        for (uint16 h : v.mUV1) {
            EXPECT_GE(HalfToFloat(h), 0.0f);
            EXPECT_LE(HalfToFloat(h), 1.0f);
        }
    EXPECT_EQ(mesh->GetBounds().mMin.x, 0.0f);
    EXPECT_EQ(mesh->GetBounds().mMax.z, 1.0f);
    Box pose;
    mesh->GetPoseBounds(nullptr, pose);
    EXPECT_EQ(pose.mMax.y, 1.0f);
    const std::string first = DescribeMesh(*mesh);
    const std::vector<uint8> header = *Stored(kCube, kStreamHeader);

    for (bool async : {false, true}) {
        SCOPED_TRACE(async ? "asynchronous" : "synchronous");
        Restart();
        Mesh* again = LoadMesh(kCube, async);
        ASSERT_NE(again, nullptr);
        ASSERT_EQ(again->GetState(), kResourceLoaded);
        EXPECT_EQ(GetResourceLoadCounters().mCooks, 0u);
        EXPECT_EQ(GetResourceLoadCounters().mSourceLoads, 0u);
        EXPECT_EQ(DescribeMesh(*again), first);
        EXPECT_EQ(*Stored(kCube, kStreamHeader), header);
    }
}

TEST_F(MeshCookTest, DamagedEntriesAreRefusedLoggedAndRebuiltFromTheSource) {
    Mesh* cooked = LoadMesh(kCube);
    ASSERT_EQ(cooked->GetState(), kResourceLoaded);
    const std::string first = DescribeMesh(*cooked);
    const std::vector<uint8> header = *Stored(kCube, kStreamHeader);
    const std::vector<uint8> body = *Stored(kCube, kStreamBody);
    // Body layout of the cube: the two UV-set bytes, 24 vertices, 36 indices.
    ASSERT_EQ(body.size(), 2u + 24 * 32 + 36 * 2);
    const size_t firstIndex = 2 + 24 * 32;

    struct Case {
        const char* name;
        void (*damage)(size_t firstIndex);
        bool loggedByMesh = false;  // the mesh names the damage itself
    } cases[] = {
        {"header cut", [](size_t) { Stored(kCube, kStreamHeader)->resize(Stored(kCube, kStreamHeader)->size() / 2); }},
        {"header garbled", [](size_t) {
             std::vector<uint8>& h = *Stored(kCube, kStreamHeader);
             std::fill(h.begin() + h.size() / 2, h.end(), 0xEE);
         }},
        {"body one byte short", [](size_t) { Stored(kCube, kStreamBody)->pop_back(); }, true},
        {"body one byte long", [](size_t) { Stored(kCube, kStreamBody)->push_back(0); }, true},
        {"body emptied", [](size_t) { Drop(kCube, kStreamBody); }, true},
        {"index past the vertices", [](size_t at) {
             (*Stored(kCube, kStreamBody))[at] = 24;
             (*Stored(kCube, kStreamBody))[at + 1] = 0;
         }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        c.damage(firstIndex);
        LogCaptureList log;
        PushLogCapture(&log);
        Mesh* mesh = LoadMesh(kCube);
        PopLogCapture();
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetState(), kResourceLoaded) << MeshLogText(log);
        EXPECT_EQ(GetResourceLoadCounters().mRebuilds, 1u);
        EXPECT_NE(MeshLogText(log).find("refused"), std::string::npos) << MeshLogText(log);
        if (c.loggedByMesh)
            EXPECT_NE(MeshLogText(log).find("Mesh /Cube.obj: cached data damaged"), std::string::npos)
                << MeshLogText(log);
        EXPECT_EQ(DescribeMesh(*mesh), first);
        EXPECT_EQ(*Stored(kCube, kStreamHeader), header);
        EXPECT_EQ(*Stored(kCube, kStreamBody), body);
    }
}

TEST_F(MeshCookTest, ASourceThatCannotBuildFailsTheLoad) {
    // 21,846 separate triangles need 65,538 vertices.
    std::string text = "usemtl big\n";
    for (int i = 0; i < 21846; ++i) {
        const float x = float(i);
        text += "v " + std::to_string(x) + " 0 0\nv " + std::to_string(x) + " 1 0\nv " + std::to_string(x) +
                " 0 1\nf -3 -2 -1\n";
    }
    WriteMeshSource("Huge.obj", text);
    LogCaptureList log;
    PushLogCapture(&log);
    Mesh* mesh = LoadMesh("/Huge.obj");
    PopLogCapture();
    ASSERT_NE(mesh, nullptr);
    EXPECT_NE(mesh->GetState(), kResourceLoaded);
    EXPECT_NE(MeshLogText(log).find("/Huge.obj"), std::string::npos) << MeshLogText(log);
    EXPECT_EQ(mesh->GetVertexCount(), 0u);
    EXPECT_EQ(mesh->GetSectionCount(), 0);
}

// ---- the exact cooked header of one triangle ----

struct HeaderBytes {
    std::vector<uint8> bytes;
    void U32(uint32 v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8(v >> (8 * i)));
    }
    void I32(int32 v) { U32(uint32(v)); }
    void U16(uint16 v) {
        bytes.push_back(uint8(v));
        bytes.push_back(uint8(v >> 8));
    }
    void F32(float f) {
        uint32 v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    void B(bool b) { bytes.push_back(b ? 1 : 0); }
    void Str(const char* s) {
        U32(uint32(std::strlen(s)));
        for (const char* p = s; *p; ++p) bytes.push_back(uint8(*p));
    }
};

TEST_F(MeshCookTest, TriangleHeaderHasTheExactBytes) {
    WriteMeshSource("Tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nusemtl tri\nf 1/1 2/2 3/3\n");
    ResourceEntry* entry = Resolve("/Tri.obj");
    ASSERT_NE(entry, nullptr);
    Mesh* mesh = ObjectCast<Mesh>(entry->mObject.Get());
    ASSERT_NE(mesh, nullptr);
    mesh->mAutoLOD = kAutoLodDisabled;
    mesh->mAutoUV1 = Mesh::kUV1Disabled;

    ByteBuffer pc, console;
    ByteArrayWriter pcWriter, consoleWriter;
    pcWriter.Begin(pc);
    consoleWriter.Begin(console);
    CacheHeaderWriters writers;
    writers.mArchives[0] = &pcWriter;
    writers.mArchives[1] = &consoleWriter;
    ASSERT_TRUE(mesh->WriteCacheHeaders(writers));
    pcWriter.End();
    consoleWriter.End();

    for (uint32 platform : {0u, 1u}) {
        SCOPED_TRACE(platform);
        HeaderBytes e;
        e.U32(298);
        // Summary: densities (UV0 ratio 1, squared; no UV1), level areas and
        // triangle counts (one level, repeated), collision summary.
        e.F32(1.0f);
        e.F32(-1.0f);
        for (int i = 0; i < 5; ++i) e.F32(0.5f);
        for (int i = 0; i < 5; ++i) e.U16(1);
        e.U32(0);
        e.U32(0);
        e.Str("");
        e.I32(-1);
        e.U32(0);
        // Shadow type, UV1 mode (DISABLED), gutter, minimum size, split
        // strength, rigid animation.
        e.U32(0);
        e.U32(1);
        e.U32(4);
        e.U32(8);
        e.F32(0.0f);
        e.B(false);
        // Bounds (w lanes 0), then vertex, index, edge and socket counts.
        for (float f : {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f}) e.F32(f);
        e.U32(3);
        e.U32(3);
        e.U32(0);
        e.U32(0);
        for (int i = 0; i < 7; ++i) e.U32(0);
        // Streaming bias, AL_DISABLED, one level {generated, 0}, import scale.
        e.I32(0);
        e.U32(0);
        e.U32(1);
        e.Str("");
        e.F32(0.0f);
        for (int i = 0; i < 3; ++i) e.F32(1.0f);
        if (platform == 0) {
            e.Str("/Tri.obj");
            e.F32(0.0f);
            for (bool b : {true, true, true}) e.B(b);
            e.U32(128);
            for (float f : {0.015f, 8.0f, 10.0f, 0.1f, 0.1f, 0.1f, 1.0f, 2.0f, 1.0f}) e.F32(f);
        }
        // One section: bounds, name (platform 0 only), level starts (unused
        // levels start after the last run) and counts, seven zero words,
        // flags, node name, material index, area, densities.
        e.U32(1);
        for (float f : {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f}) e.F32(f);
        e.Str(platform == 0 ? "tri" : "");
        for (uint32 v : {0u, 3u, 3u, 3u, 3u}) e.U32(v);
        for (uint32 v : {3u, 0u, 0u, 0u, 0u}) e.U32(v);
        for (int i = 0; i < 7; ++i) e.U32(0);
        e.U32(0);
        e.Str("");
        e.U32(0);
        e.F32(0.5f);
        e.F32(1.0f);
        e.F32(-1.0f);
        // Collision record: kinds, no default material, no fallback section,
        // memory figure, no volumes.
        e.U32(0);
        e.U32(0);
        e.Str("");
        e.I32(-1);
        e.U32(0);
        e.U32(0);
        const ByteBuffer& got = platform == 0 ? pc : console;
        const std::vector<uint8> actual(got.begin(), got.end());
        EXPECT_EQ(actual.size(), e.bytes.size());
        for (size_t i = 0; i < actual.size() && i < e.bytes.size(); ++i)
            if (actual[i] != e.bytes[i]) {
                ADD_FAILURE() << "first difference at byte " << i;
                break;
            }
    }

    // Bodies: UV-set bytes, three vertices, three indices; the big-endian
    // platform swaps each word.
    const Array<uint8>& pcBody = mesh->GetCookedCacheBody(0);
    const Array<uint8>& consoleBody = mesh->GetCookedCacheBody(1);
    ASSERT_EQ(pcBody.Size(), 2u + 3 * 32 + 3 * 2);
    ASSERT_EQ(consoleBody.Size(), pcBody.Size());
    EXPECT_EQ(pcBody[0], 1);
    EXPECT_EQ(pcBody[1], 0);
    const size_t indices = 2 + 3 * 32;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pcBody[indices + 2 * i], i);
        EXPECT_EQ(pcBody[indices + 2 * i + 1], 0);
        EXPECT_EQ(consoleBody[indices + 2 * i], 0);
        EXPECT_EQ(consoleBody[indices + 2 * i + 1], i);
    }
    // Second vertex's x (1.0f) in both orders.
    const uint8 one[4] = {0x00, 0x00, 0x80, 0x3F};
    for (size_t b = 0; b < 4; ++b) {
        EXPECT_EQ(pcBody[2 + 32 + b], one[b]);
        EXPECT_EQ(consoleBody[2 + 32 + b], one[3 - b]);
    }
}

// Random damage to a cooked cube's header and body: whatever is accepted
// holds together, whatever is refused leaves the mesh empty.
TEST_F(MeshCookTest, RandomlyDamagedEntriesAreRefusedOrConsistent) {
    ResourceEntry* entry = Resolve(kCube);
    ASSERT_NE(entry, nullptr);
    Mesh* source = ObjectCast<Mesh>(entry->mObject.Get());
    ByteBuffer header;
    ByteArrayWriter writer;
    writer.Begin(header);
    CacheHeaderWriters writers;
    writers.mArchives[0] = &writer;
    ASSERT_TRUE(source->WriteCacheHeaders(writers));
    writer.End();
    const Array<uint8> body = source->GetCookedCacheBody(0);
    uint32 seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    SetLogOutput(LogOutputDiscard);
    uint32 accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8> h(header.begin(), header.end());
        std::vector<uint8> b(body.begin(), body.end());
        const int flips = 1 + int(next() % 3);
        for (int f = 0; f < flips; ++f) {
            std::vector<uint8>& target = (next() & 1) ? h : b;
            target[next() % target.size()] = uint8(next());
        }
        if (next() % 8 == 0) b.resize(next() % (b.size() + 1));
        Mesh mesh;
        ByteArrayReader reader;
        reader.SetBuffer(h.data(), h.size());
        if (!mesh.SerializeCacheHeader(reader)) {
            EXPECT_NE(reader.GetError(), kArchiveOk);
            continue;
        }
        if (!mesh.ReadCookedBody(b.data(), b.size())) {
            EXPECT_EQ(mesh.GetVertexCount(), 0u);
            EXPECT_EQ(mesh.GetSectionCount(), 0);
            continue;
        }
        ++accepted;
        const size_t vertexCount = mesh.GetVertexArray(true).Size();
        const size_t indexCount = mesh.GetIndexArray(true).Size();
        for (uint16 i : mesh.GetIndexArray(true)) ASSERT_LT(i, vertexCount) << round;
        for (const MeshSection& s : mesh.GetSections())
            for (int level = 0; level < 5; ++level)
                ASSERT_LE(size_t(s.mIndexStart[level]) + s.mIndexCount[level], indexCount) << round;
    }
    SetLogOutput(nullptr);
    EXPECT_GT(accepted, 0u);
}

// Marker polygons and rigid sections survive the cooked form; lists 5 and 6
// are kept for platform 0 only.
TEST_F(MeshCookTest, MarkerPolygonsAndSocketsComeBackFromTheCookedForm) {
    WriteMeshSource("Parts.obj",
                    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
                    "o lid\nusemtl wood\nf 5 6 7 8\n"
                    "o base\nusemtl wood\nf 1 4 3 2\n"
                    "usemtl glass@81\nf 1 2 6 5\n");
    ResourceEntry* entry = Resolve("/Parts.obj");
    ASSERT_NE(entry, nullptr);
    Mesh* mesh = ObjectCast<Mesh>(entry->mObject.Get());
    mesh->mSupportRigidAnimation = true;
    ByteBuffer pc, console;
    ByteArrayWriter pcWriter, consoleWriter;
    pcWriter.Begin(pc);
    consoleWriter.Begin(console);
    CacheHeaderWriters writers;
    writers.mArchives[0] = &pcWriter;
    writers.mArchives[1] = &consoleWriter;
    ASSERT_TRUE(mesh->WriteCacheHeaders(writers));
    pcWriter.End();
    consoleWriter.End();
    // One section per (material, part) that draws: wood/lid and wood/base.
    ASSERT_EQ(mesh->GetSectionCount(), 2);
    EXPECT_EQ(mesh->GetSockets().Size(), 2u);
    const size_t list0 = mesh->GetPolygonList(0).Size();
    const size_t list5 = mesh->GetPolygonList(5).Size();
    EXPECT_GE(list0, 1u);
    EXPECT_EQ(list5, list0);
    EXPECT_EQ(mesh->GetCookedCacheBody(0).Size() - mesh->GetCookedCacheBody(1).Size(), 288u * list5);

    Mesh back;
    back.mSupportRigidAnimation = true;
    ByteArrayReader reader;
    reader.SetBuffer(pc);
    ASSERT_TRUE(back.SerializeCacheHeader(reader));
    const Array<uint8>& body = mesh->GetCookedCacheBody(0);
    ASSERT_TRUE(back.ReadCookedBody(body.Data(), body.Size()));
    ASSERT_EQ(back.GetSectionCount(), 2);
    EXPECT_EQ(back.GetSockets().Size(), 2u);
    std::string nodes;
    for (const MeshSection& s : back.GetSections()) nodes += std::string(s.mNodeName.c_str()) + " ";
    EXPECT_EQ(nodes, "lid base ");
    for (int32 list = 0; list < 7; ++list) {
        SCOPED_TRACE(list);
        ASSERT_EQ(back.GetPolygonList(list).Size(), mesh->GetPolygonList(list).Size());
        for (size_t i = 0; i < back.GetPolygonList(list).Size(); ++i) {
            const ConvexPolygon& a = back.GetPolygonList(list)[i];
            const ConvexPolygon& b = mesh->GetPolygonList(list)[i];
            ASSERT_EQ(a.mNumVertices, b.mNumVertices);
            for (uint32 v = 0; v < a.mNumVertices; ++v) EXPECT_EQ(a.mVertices[v].y, b.mVertices[v].y);
            EXPECT_EQ(a.mPlane.v.w, b.mPlane.v.w);
        }
    }
    // The flagged quad is no render geometry: the mesh bounds skip it (0x1).
    EXPECT_EQ(back.GetBounds().mMax.z, 1.0f);
}

TEST_F(MeshCookTest, TrianglesAndSurfacePointsForOutsideUse) {
    Mesh* mesh = LoadMesh(kCube);
    ASSERT_EQ(mesh->GetState(), kResourceLoaded);
    Array<Mesh::CopiedTriangle> triangles;
    mesh->CopyTriangles(triangles, false);
    EXPECT_TRUE(triangles.IsEmpty());
    EXPECT_TRUE(mesh->mCpuDataRequested);
    mesh->CopyTriangles(triangles, true);
    ASSERT_EQ(triangles.Size(), 12u);
    EXPECT_EQ(triangles[11].mSection, 0u);

    SeedRandom(7);
    for (bool external : {true, false}) {
        SCOPED_TRACE(external);
        mesh->mMeshDataUsedExternally = external;
        for (int i = 0; i < 200; ++i) {
            Vector p, n;
            mesh->GetRandomSurfacePoint(p, n);
            EXPECT_NEAR(n.Length(), 1.0f, 1e-3f);
            if (external) {
                // On a face of the unit cube.
                float edge = 1.0f;
                for (float c : {p.x, p.y, p.z}) {
                    EXPECT_GE(c, -1e-5f);
                    EXPECT_LE(c, 1.0f + 1e-5f);
                    edge = std::min(edge, std::min(std::fabs(c), std::fabs(c - 1.0f)));
                }
                EXPECT_LT(edge, 1e-4f);
            } else {
                // On the sphere the bounds box holds.
                const float r = (p.x - 0.5f) * (p.x - 0.5f) + (p.y - 0.5f) * (p.y - 0.5f) + (p.z - 0.5f) * (p.z - 0.5f);
                EXPECT_NEAR(r, 0.25f, 1e-4f);
            }
        }
    }
}

}  // namespace meshcook
