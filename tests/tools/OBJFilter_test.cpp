#include "tools/geomfilters/OBJFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include "Base/Log.h"
#include "support/DevelopmentRoot.h"
#include "support/FileEnvironment.h"
#include "support/TempFolder.h"

namespace objtest {

TempFolder* gObjRoot = nullptr;

class ObjEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        gObjRoot = CreateDevelopmentRoot(
            {Object::GetTypeDesc(), GeomFileFilter::GetTypeDesc(), OBJFilter::GetTypeDesc()});
    }
    void TearDown() override {
        delete gObjRoot;
        gObjRoot = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment* const gObjEnvironment = AddFileEnvironment(new ObjEnvironment);

void WriteObjSource(const std::string& relative, const std::string& text) {
    std::ofstream out(gObjRoot->Path() + relative, std::ios::binary);
    out << text;
}

std::string ObjStr(const String& s) { return std::string(s.CStr(), s.Length()); }

// A filter that reports whatever record the test gives it.
class RecordFilter : public GeomFileFilter {
public:
    bool ImportGeometry(ProgressTask*) override { return true; }
};

TEST(OBJFilterChoice, ExtensionIsComparedExactlyAndTheFileMustExist) {
    WriteObjSource("Box.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    WriteObjSource("Box.OBJ", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    WriteObjSource("Box.x", "xof 0303txt\n");
    struct Case {
        const char* path;
        bool found;
    } cases[] = {
        {"/Box.obj", true},
        {"/Box.OBJ", false},    // case-sensitive
        {"/Box.x", false},      // known extension, no filter registered
        {"/Missing.obj", false},
        {"/Box", false},
    };
    for (const Case& c : cases) {
        SmartPtr<Object> filter = CreateGeomFileFilter(String(c.path));
        EXPECT_EQ(filter.Get() != nullptr, c.found) << c.path;
        if (c.found) {
            ASSERT_NE(ObjectCast<OBJFilter>(filter.Get()), nullptr) << c.path;
            EXPECT_EQ(ObjStr(AsGeomFileFilter(filter)->GetPath()), c.path);
        }
    }
    EXPECT_STREQ(FindGeomFilterTypePath(".obj"), "/NE/Types/GeomFileFilters/OBJFilter");
    EXPECT_STREQ(FindGeomFilterTypePath(".fbx"), "/NE/Types/GeomFileFilters/FBXFilter");
}

TEST(OBJFilterImport, MaterialsMergeDropAndSortAndTrianglesFollow) {
    // Materials in file order: b, a@100, b (merges), c@110 (stays), b@4
    // (different flags: stays), z@900, y@800 (dropped), then part "two".
    WriteObjSource("Mats.obj",
                   "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                   "o one\n"
                   "usemtl b\nf 1 2 3\n"
                   "usemtl a@100\nf 1 2 3\n"
                   "usemtl b\nf 1 3 4\n"
                   "usemtl c@110\nf 1 2 3\n"
                   "usemtl b@4\nf 1 2 3\n"
                   "usemtl z@900\nf 1 2 3\n"
                   "o two\nusemtl b\nf 2 3 4\n"
                   "o one\nusemtl y@800\nf 1 2 4\n");
    SmartPtr<Object> handle = CreateGeomFileFilter(String("/Mats.obj"));
    GeomFileFilter* filter = AsGeomFileFilter(handle);
    ASSERT_NE(filter, nullptr);
    ASSERT_TRUE(filter->Import(nullptr));
    const ImportedGeometry& g = filter->GetGeometry();
    ASSERT_EQ(g.mMaterials.Size(), 3u);
    EXPECT_EQ(ObjStr(g.mMaterials[0].mName), "b");
    EXPECT_EQ(ObjStr(g.mMaterials[1].mName), "b");
    EXPECT_EQ(ObjStr(g.mMaterials[2].mName), "c");
    EXPECT_EQ(g.mMaterials[0].mFlags | g.mMaterials[1].mFlags, 4u);  // b and b@4, adjacent
    EXPECT_EQ(g.mMaterials[2].mFlags, 0x110u);
    ASSERT_EQ(g.mTriangles.Size(), 8u);
    // Sorted by (material, part); every index names a table entry.
    for (size_t i = 1; i < g.mTriangles.Size(); ++i) {
        const ImportedTriangle& a = g.mTriangles[i - 1];
        const ImportedTriangle& b = g.mTriangles[i];
        EXPECT_TRUE(a.mMaterial < b.mMaterial || (a.mMaterial == b.mMaterial && a.mPart <= b.mPart)) << i;
    }
    const int32 plainB = g.mMaterials[0].mFlags == 0 ? 0 : 1;
    int32 onPlainB = 0, onC = 0;
    for (const ImportedTriangle& t : g.mTriangles) {
        onPlainB += t.mMaterial == plainB;
        onC += t.mMaterial == 2;
    }
    // Three "b" faces, plus the three collision-only ones moved to material 0.
    EXPECT_EQ(onPlainB, plainB == 0 ? 6 : 3);
    EXPECT_EQ(onC, 1);
    EXPECT_EQ(g.mPolygons.Size(), 8u);
    EXPECT_EQ(ObjStr(g.mSourcePath), "/Mats.obj");
}

TEST(OBJFilterImport, EveryMaterialCollisionOnlyLeavesAnEmptyTableAndMaterialZero) {
    ImportedGeometry g;
    String error;
    const char* text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl a@100\nf 1 2 3\nusemtl b@900\nf 3 2 1\n";
    RecordFilter filter;
    ASSERT_TRUE(ReadOBJText(text, std::strlen(text), filter.GetGeometry(), error)) << ObjStr(error);
    ASSERT_TRUE(filter.ProcessGeometry());
    EXPECT_EQ(filter.GetGeometry().mMaterials.Size(), 0u);
    for (const ImportedTriangle& t : filter.GetGeometry().mTriangles) EXPECT_EQ(t.mMaterial, 0);
}

TEST(OBJFilterImport, IndicesOutsideTheTablesAreRefused) {
    RecordFilter filter;
    ImportedGeometry& g = filter.GetGeometry();
    g.mMaterials.PushBack(ImportedMaterial());
    g.mPartNames.PushBack(String("p"));
    g.mTriangles.PushBack(ImportedTriangle());
    g.mTriangles[0].mMaterial = 1;
    {
        LogCaptureList log;
        PushLogCapture(&log);
        EXPECT_FALSE(filter.ProcessGeometry());
        PopLogCapture();
        EXPECT_EQ(log.Count(), 1u);
    }
    g.mTriangles[0].mMaterial = 0;
    g.mTriangles[0].mPart = -1;
    EXPECT_FALSE(filter.ProcessGeometry());
    g.mTriangles[0].mPart = 0;
    EXPECT_TRUE(filter.ProcessGeometry());
}

TEST(OBJFilterReader, FacesGiveFanTrianglesAPolygonAndAFrameFromTheUVs) {
    // A unit quad in z = 0 with negative indices, and a pentagon.
    const char* text =
        "# quad\n"
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
        "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
        "vn 0 0 1\n"
        "g side\n"
        "f -4/-4/1 -3/-3/1 -2/-2/1 -1/-1/1\n"
        "v 0 0 1\nv 1 0 1\nv 2 1 1\nv 1 2 1\nv 0 1 1\n"
        "f 5 6 7 8 9\n";
    ImportedGeometry g;
    String error;
    ASSERT_TRUE(ReadOBJText(text, std::strlen(text), g, error)) << ObjStr(error);
    ASSERT_EQ(g.mTriangles.Size(), 2u + 3u);
    ASSERT_EQ(g.mPolygons.Size(), 2u);
    EXPECT_EQ(g.mPolygons[0].mShape.GetNumVertices(), 4u);
    EXPECT_EQ(g.mPolygons[1].mShape.GetNumVertices(), 5u);
    EXPECT_EQ(g.mPolygons[0].mCorners.Size(), 4u);
    EXPECT_EQ(g.mHasUVSet[0], 1);
    EXPECT_EQ(g.mHasUVSet[1], 0);
    ASSERT_EQ(g.mGroupNames.Size(), 1u);
    EXPECT_EQ(ObjStr(g.mGroupNames[0]), "side");
    // Fan: (0, 1, 2), (0, 2, 3).
    EXPECT_EQ(g.mTriangles[1].mPositions[1].x, 1.0f);
    EXPECT_EQ(g.mTriangles[1].mPositions[1].y, 1.0f);
    EXPECT_EQ(g.mTriangles[1].mUVs[2][0].v, 1.0f);
    const ImportedTriangle& t = g.mTriangles[0];
    EXPECT_NEAR(t.mFaceNormal.z, 1.0f, 1e-6f);
    for (int k = 0; k < 3; ++k) {
        // U runs along +x, V along +y.
        EXPECT_NEAR(t.mTangents[k].x, 1.0f, 1e-5f);
        EXPECT_NEAR(t.mBinormals[k].y, 1.0f, 1e-5f);
        EXPECT_NEAR(Vector::Dot(t.mTangents[k], t.mNormals[k]), 0.0f, 1e-5f);
    }
    // Without vt: any frame at right angles to the face normal.
    const ImportedTriangle& p = g.mTriangles[2];
    EXPECT_NEAR(p.mNormals[0].z, 1.0f, 1e-6f);
    EXPECT_NEAR(Vector::Dot(p.mTangents[0], p.mNormals[0]), 0.0f, 1e-5f);
    EXPECT_NEAR(p.mTangents[0].Length(), 1.0f, 1e-5f);
}

TEST(OBJFilterReader, MaterialSuffixesGiveFlags) {
    struct Case {
        const char* full;
        const char* name;
        uint32 flags;
    } cases[] = {
        {"glass@900", "glass", 0x900},  {"stone", "stone", 0},         {"a@b@10", "a@b", 0x10},
        {"odd@xyz", "odd@xyz", 0},      {"long@123456789", "long@123456789", 0}, {"@1", "", 1},
    };
    for (const Case& c : cases) {
        String name;
        uint32 flags = 99;
        SplitOBJMaterialName(String(c.full), name, flags);
        EXPECT_EQ(ObjStr(name), c.name) << c.full;
        EXPECT_EQ(flags, c.flags) << c.full;
    }
}

TEST(OBJFilterReader, MalformedTextIsRefusedWithItsLine) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"v 0 0 0\nv 1 0 0\nf 1 2 3\n", "line 3: a face corner names no vertex"},
        {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 0\n", "line 4: a face corner names no vertex"},
        {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf -4 2 3\n", "line 4: a face corner names no vertex"},
        {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1/1 2 3\n", "line 4: a face corner names no texture coordinate"},
        {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1//2 2 3\n", "line 4: a face corner names no normal"},
        {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2\n", "line 4: a face needs at least three corners"},
        {"v 0 0 nan\n", "line 1: malformed number"},
        {"v 0 0\n", "line 1: a vertex needs three coordinates"},
        {"v 0 0 0\nf 1 1 x\n", "line 2: malformed face corner"},
        {"v 0 0 0\nf 1 1 99999999999999999999999\n", "line 2: a face corner names no vertex"},
        {"v 0 0 0\nf 1 1 -9223372036854775808\n", "line 2: a face corner names no vertex"},
    };
    for (const Case& c : cases) {
        ImportedGeometry g;
        String error;
        EXPECT_FALSE(ReadOBJText(c.text, std::strlen(c.text), g, error)) << c.text;
        EXPECT_EQ(ObjStr(error), c.message) << c.text;
        EXPECT_EQ(g.mTriangles.Size(), 0u);
    }
    // A face of more than 16 corners still gives triangles but no polygon.
    std::string big;
    std::string face = "f";
    for (int i = 0; i < 20; ++i) {
        const double a = i * 2.0 * 3.14159265358979 / 20;
        big += "v " + std::to_string(std::cos(a)) + " " + std::to_string(std::sin(a)) + " 0\n";
        face += " " + std::to_string(i + 1);
    }
    big += face + "\n";
    ImportedGeometry g;
    String error;
    ASSERT_TRUE(ReadOBJText(big.data(), big.size(), g, error));
    EXPECT_EQ(g.mTriangles.Size(), 18u);
    EXPECT_EQ(g.mPolygons.Size(), 0u);
}

TEST(OBJFilterImport, AFileThatIsRefusedFailsTheImport) {
    WriteObjSource("Bad.obj", "v 0 0 0\nf 1 2 3\n");
    SmartPtr<Object> handle = CreateGeomFileFilter(String("/Bad.obj"));
    ASSERT_NE(AsGeomFileFilter(handle), nullptr);
    LogCaptureList log;
    PushLogCapture(&log);
    EXPECT_FALSE(AsGeomFileFilter(handle)->Import(nullptr));
    PopLogCapture();
    ASSERT_EQ(log.Count(), 1u);
    EXPECT_NE(ObjStr(log[0]).find("/Bad.obj"), std::string::npos);
}

}  // namespace objtest
