#pragma once
// Mesh ("/NE/Types/GraphicsRes/Mesh"): static triangle geometry as a
// loadable resource. One array of 32-byte vertices, one 16-bit index list,
// sections that each draw a run of indices with one material at up to five
// levels of detail, rest transforms for rigid sections, seven marker-polygon
// lists and a summary (bounds, counts, per-level triangle counts and mean
// areas, surface statistics).
//
// The mesh cooks at load: when its cache entry is missing, out of date or
// damaged, the loader imports the source file (".obj" and the other
// geometry filters), builds the mesh and writes the entry, then reads it
// back. The entry's header carries the version, the summary, the build
// settings (platform 0), the sections and the collision record; its body
// the raw blocks (sockets, UV-set flags, polygon lists, vertices, indices,
// edges) in the platform's byte order. A header or body that does not add
// up is refused with a log line and the entry rebuilt from the source.
//
// GeneratedMesh ("/NE/Types/GraphicsRes/GeneratedMesh") is the abstract base
// of meshes made by tools; it draws each section with the material its name
// gives and stores those references in its header (data version 301).
#include "Base/Array.h"
#include "Base/Math/Geometry.h"
#include "Base/Math/Matrix.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "graphics/resources/MeshBase.h"
#include "graphics/resources/mesh/MeshCollisionRecord.h"
#include "graphics/resources/mesh/build/MeshGeometryBuild.h"
#include "resources/ResourceRef.h"

struct ImportedGeometry;
class ProgressTask;

// One level of detail: the mesh that draws it (empty for a generated level)
// and the distance from which it is used.
struct LodEntry {
    String mMeshPath;  // path of the mesh resource, empty: generated
    float mDistance = 0.0f;
};

// The cooked summary of a built mesh.
struct MeshSummary {
    float mUVDensity[2] = {-1.0f, -1.0f};
    float mLodTriangleArea[kMeshLodCount] = {};
    uint16 mLodTriangleCount[kMeshLodCount] = {};
    MeshCollisionSummary mCollisionSummary;
    uint32 mShadowType = 0;
    uint32 mAutoUV1 = 0;
    uint32 mAutoUV1Gutter = 4;
    uint32 mAutoUV1MinSize = 8;
    float mAutoUV1SplitStrength = 0.0f;
    bool mSupportRigidAnimation = false;
    Box mBounds = Box::Empty();
    uint32 mVertexCount = 0;
    uint32 mIndexCount = 0;
    uint32 mEdgeCount = 0;
    uint32 mSocketCount = 0;
    uint32 mPolygonCount[kMarkerPolygonListCount] = {};
    int32 mTextureStreamingBias = 0;
    uint32 mAutoLOD = kAutoLodHoppe;
    Array<LodEntry> mLods;
    float mImportScale[3] = {1.0f, 1.0f, 1.0f};
    // Platform 0 only.
    String mSourcePath;
    float mUVArea = 0.0f;
};

// What the drivers upload: one stream of 32-byte vertices.
struct VertexFormat {
    static constexpr uint32 kMaxStreams = 8;
    uint32 mStreams[kMaxStreams][3] = {};
    uint32 mStreamCount = 0;
    uint32 mVertexCount = 0;
};

// One draw batch per section (at most 128).
struct DrawBatchTable {
    static constexpr uint32 kMaxBatches = 128;
    uint32 mBatches[kMaxBatches][7] = {};
    uint32 mCount = 0;
};

class Mesh : public MeshBase {
    NS_DECLARE_CLASS(Mesh, MeshBase)
public:
    static constexpr uint32 kVersion = ResourceBase::kBaseVersion + kMeshCollisionVersion + 238;  // 298
    static constexpr uint32 kPlatformCount = CacheHeaderWriters::kPlatformCount;
    // The running platform in memory-size questions.
    static constexpr int32 kRunningPlatform = 8;

    enum ShadowType : uint32 { kShadowMap = 0, kShadowNone = 1 };
    enum AutoUV1 : uint32 { kUV1Automatic = 0, kUV1Disabled = 1, kUV1BinPack = 2, kUV1QuadtreePack = 3 };

    Mesh();
    ~Mesh() override;

    // ---- resource ----
    void SerializeProperties(Archive& archive) override;
    const char* const* GetSourceExtensions() const override;  // ".lwo", ".x", ".obj", ".fbx"
    uint32 GetDataMemorySize(int32 category) const override;
    bool IsCached() const override;  // true
    uint32 GetVersion() const override;
    // Imports and builds the source without the cache; false when it cannot.
    bool LoadFromSource() override;
    bool WriteCacheHeaders(const CacheHeaderWriters& writers) override;
    bool SerializeCacheHeader(Archive& archive) override;
    bool ReadCacheBody(CacheHandle* body) override;
    bool FinishCacheLoad() override;
    bool CooksAtLoad() const override;  // true
    const Array<uint8>& GetCookedCacheBody(uint32 platform) const override;
    // Reads a cooked body from memory after its header was read (what
    // FinishCacheLoad does with the delivered stream). False, with the
    // reason logged and the mesh emptied, when the body does not fit the
    // header: sizes, index ranges of the sections, indices and edges past
    // the vertices, polygons of more than 16 vertices.
    bool ReadCookedBody(const uint8* bytes, size_t size);

    // ---- what the world asks ----
    int32 GetSectionCount() const override { return int32(mGeometry.mSections.Size()); }
    // The material of the section's material index, null when none.
    const TypeRes* GetSectionMaterial(int32 section) const override;

    // ---- building ----
    // Builds the mesh from an imported record (the record is changed: scaled,
    // given UV set 1). False, with the mesh left empty and the reason logged,
    // when the build fails.
    virtual bool Build(ImportedGeometry& geometry, ProgressTask* progress);
    // The level list the mesh uses: the five automatic levels unless the
    // algorithm is disabled, else the explicit list, else one level.
    void ChooseLodList(Array<LodEntry>& out) const;

    // ---- queries (an index out of range answers nothing or zero) ----
    const MeshSection* GetSection(uint32 index) const;
    const Array<MeshSection>& GetSections() const { return mGeometry.mSections; }
    uint32 GetLodCount() const { return uint32(mSummary.mLods.Size()); }
    const Array<LodEntry>& GetLodList() const { return mSummary.mLods; }
    uint16 GetLodTriangleCount(uint32 level) const;
    // {UV density 0, 1, mean triangle area of levels 0..4}.
    float GetSurfaceStat(uint32 index) const;
    // Level whose mean triangle area is still below the threshold.
    uint32 SelectLod(float areaThreshold) const;
    bool HasUVSet(uint32 set) const { return set < 2 && mGeometry.mHasUVSet[set]; }
    bool HasAutoLod() const { return mAutoLOD != kAutoLodDisabled; }
    bool GetShadowCulling() const { return mShadowCulling; }
    const MeshSummary& GetSummary() const { return mSummary; }
    // The bounds of the whole mesh (empty box while not loaded).
    const Box& GetBounds() const { return mBounds; }
    void GetVertexFormat(VertexFormat& out) const;
    void GetDrawBatches(DrawBatchTable& out) const;
    uint32 GetVertexCount() const { return mSummary.mVertexCount; }
    // Copies a section's indices of one level (count * 2 bytes); false and
    // nothing copied for an index out of range.
    bool CopyIndexData(uint16* out, uint32 section, uint32 level) const;
    // The CPU arrays: without force and without mMeshDataUsedExternally
    // they answer empty and note that they were asked for.
    const Array<MeshVertex>& GetVertexArray(bool force);
    const Array<uint16>& GetIndexArray(bool force);
    const Array<MeshEdge>& GetEdgeArray(bool force);
    const Array<Matrix44>& GetSockets() const { return mGeometry.mSockets; }
    bool KeepsCpuData(int32 platform) const;
    // A level-0 triangle as the particle and cloth code copy it: the three
    // corners, then the section index.
    struct CopiedTriangle {
        MeshVertex mCorners[3];
        uint32 mSection = 0;
    };
    // Every level-0 triangle, section by section, when forced or
    // mMeshDataUsedExternally; otherwise empty, and the request is noted.
    void CopyTriangles(Array<CopiedTriangle>& out, bool force);
    // A random point on the surface (uniform over a random triangle) when the
    // mesh keeps its data for outside use, else on the sphere that the
    // bounds box squashes; the origin and up without bounds.
    void GetRandomSurfacePoint(Vector& position, Vector& normal) const;
    // The entry of mMaterials, null when out of range or empty.
    const TypeRes* GetMaterial(uint32 index) const;

    // ---- properties ----
    Vector mImportScale = Vector(1.0f, 1.0f, 1.0f, 1.0f);
    uint32 mShadowType = kShadowMap;
    bool mSupportRigidAnimation = false;
    bool mShadowCulling = true;
    bool mMeshDataUsedExternally = false;
    bool mCpuDataRequested = false;
    int32 mTextureStreamingBias = 0;
    uint32 mAutoLOD = kAutoLodHoppe;
    LodSettings mLodSettings;
    Array<LodEntry> mExplicitLods;  // supplied by subclasses
    uint32 mAutoUV1 = kUV1Automatic;
    uint32 mAutoUV1Gutter = 4;
    uint32 mAutoUV1MinSize = 8;
    float mAutoUV1SplitStrength = 0.0f;
    Array<TypeRes> mMaterials;
    MeshCollisionRecord mCollision;
    bool mIsCollisionSource = false;

protected:
    // The header fields after the version; platform 0 carries the build
    // settings and the section names. GeneratedMesh adds its materials.
    virtual void WriteHeaderFields(Archive& archive, uint32 platform, const Array<MeshSection>& sections);
    virtual bool ReadHeaderFields(Archive& archive);
    void WriteBody(Array<uint8>& out, uint32 platform) const;
    bool ParseBody(const uint8* bytes, size_t size);
    void ClearMeshData();
    // Chooses the level list, imports the source and builds (a mesh
    // without a source extension builds nothing), then fills the summary.
    bool BuildFromSource();
    void FillSummary();
    void LogDamaged(const char* what) const;

    MeshGeometry mGeometry;
    MeshSummary mSummary;
    Array<uint8> mCookedBodies[kPlatformCount];
    Array<uint8> mPendingBody;
};

class GeneratedMesh : public Mesh {
    NS_DECLARE_CLASS(GeneratedMesh, Mesh)
public:
    static constexpr uint32 kVersion = Mesh::kVersion + 3;  // 301
    uint32 GetVersion() const override;
    const TypeRes* GetSectionMaterial(int32 section) const override;
    bool Build(ImportedGeometry& geometry, ProgressTask* progress) override;
    // One material per section, named by the section's name.
    void ResolveSectionMaterials();

protected:
    void WriteHeaderFields(Archive& archive, uint32 platform, const Array<MeshSection>& sections) override;
    bool ReadHeaderFields(Archive& archive) override;
};

// Registers the mesh types and installs the mesh link.
class TypeList;
void AddMeshTypes(TypeList& list);
