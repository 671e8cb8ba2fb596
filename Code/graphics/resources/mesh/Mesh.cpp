#include "graphics/resources/mesh/Mesh.h"

#include <cmath>
#include <cstring>

#include "Base/Log.h"
#include "Base/Random.h"
#include "graphics/resources/materials/Material.h"
#include "graphics/resources/mesh/GeomFileFilter.h"
#include "resources/ResourceMgr.h"
#include "resources/cache/CacheMgr.h"
#include "types/Archive.h"
#include "types/PlatformArchive.h"
#include "types/Serializers.h"
#include "types/TypeList.h"

NS_IMPLEMENT_CLASS(Mesh, MeshBase, "/NE/Types/GraphicsRes/")
NS_IMPLEMENT_ABSTRACT_CLASS(GeneratedMesh, Mesh, "/NE/Types/GraphicsRes/")

namespace {

constexpr const char* kMeshExtensions[] = {".lwo", ".x", ".obj", ".fbx", nullptr};
constexpr const char* kShadowTypeNames = "SHADOW_MAP, SHADOW_NONE";
constexpr const char* kAutoUV1Names = "AUTOMATIC, DISABLED, BIN_PACK, QUADTREE_PACK";
constexpr const char* kAutoLodNames = "AL_DISABLED, AL_AMAD, AL_HOPPE, AL_GARLAND_AND_HECKBERT, AL_AMAD_REPRISE";
constexpr uint32 kMeshPolygonBytes = 288;
constexpr uint32 kMeshSocketBytes = 64;
constexpr uint32 kMeshEdgeBytes = 8;

// Lists 0 to 4 are kept on every platform, 5 and 6 on platform 0 only.
bool MeshKeepsPolygonList(uint32 list, uint32 platform) { return list < 5 || platform == 0; }

bool MeshNearlyEqual(float a, float b) {
    return std::fabs(a - b) <= 1e-6f * std::fmax(1.0f, std::fmax(std::fabs(a), std::fabs(b)));
}

// ---- raw blocks in a platform's byte order ----

struct MeshBlockWriter {
    Array<uint8>& out;
    bool bigEndian;
    void Word(const void* value, uint32 size) {
        const uint8* bytes = static_cast<const uint8*>(value);
        for (uint32 i = 0; i < size; ++i) out.PushBack(bytes[bigEndian ? size - 1 - i : i]);
    }
    void F32(float v) { Word(&v, 4); }
    void U32(uint32 v) { Word(&v, 4); }
    void U16(uint16 v) { Word(&v, 2); }
    void U8(uint8 v) { out.PushBack(v); }
};

// Reads little-endian words from a bounded buffer (the running platform).
struct MeshBlockReader {
    const uint8* cursor;
    const uint8* end;
    bool Has(size_t bytes) const { return size_t(end - cursor) >= bytes; }
    float F32() {
        float v;
        std::memcpy(&v, cursor, 4);
        cursor += 4;
        return v;
    }
    uint32 U32() {
        uint32 v;
        std::memcpy(&v, cursor, 4);
        cursor += 4;
        return v;
    }
    uint16 U16() {
        uint16 v;
        std::memcpy(&v, cursor, 2);
        cursor += 2;
        return v;
    }
    uint8 U8() { return *cursor++; }
};

void WriteMeshBox(Archive& archive, Box& box) {
    SerializeVector(archive, box.mMin);
    SerializeVector(archive, box.mMax);
}

void SerializeMeshSection(Archive& archive, MeshSection& s) {
    WriteMeshBox(archive, s.mBounds);
    archive.SerializeSymbol(s.mName);
    for (uint32& v : s.mIndexStart) archive.SerializeUInt32(v);
    for (uint32& v : s.mIndexCount) archive.SerializeUInt32(v);
    archive.SerializeUInt32(s.mBatchBase);
    for (uint32& v : s.mLodAux) archive.SerializeUInt32(v);
    archive.SerializeUInt32(s.mAux);
    archive.SerializeUInt32(s.mFlags);
    archive.SerializeSymbol(s.mNodeName);
    archive.SerializeUInt32(s.mMaterialIndex);
    archive.SerializeFloat(s.mSurfaceArea);
    archive.SerializeFloat(s.mUVDensity[0]);
    archive.SerializeFloat(s.mUVDensity[1]);
}

void SerializeMeshLodSettings(Archive& archive, LodSettings& l) {
    archive.SerializeBool(l.mMemoryless);
    archive.SerializeBool(l.mUseSurfaceArea);
    archive.SerializeBool(l.mNormalizeInputs);
    archive.SerializeUInt32(l.mMinTriangles);
    float* floats[] = {&l.mSeamDistance, &l.mBoundaryWeight, &l.mPositionWeight, &l.mNormalWeight,
                       &l.mTangentWeight, &l.mBinormalWeight, &l.mColorWeight,    &l.mUV0Weight,
                       &l.mUV1Weight};
    for (float* f : floats) archive.SerializeFloat(*f);
}

bool MeshLodSettingsMatch(const LodSettings& a, const LodSettings& b) {
    if (a.mMemoryless != b.mMemoryless || a.mUseSurfaceArea != b.mUseSurfaceArea ||
        a.mNormalizeInputs != b.mNormalizeInputs || a.mMinTriangles != b.mMinTriangles)
        return false;
    const float fa[] = {a.mSeamDistance,  a.mBoundaryWeight, a.mPositionWeight, a.mNormalWeight, a.mTangentWeight,
                        a.mBinormalWeight, a.mColorWeight,    a.mUV0Weight,      a.mUV1Weight};
    const float fb[] = {b.mSeamDistance,  b.mBoundaryWeight, b.mPositionWeight, b.mNormalWeight, b.mTangentWeight,
                        b.mBinormalWeight, b.mColorWeight,    b.mUV0Weight,      b.mUV1Weight};
    for (uint32 i = 0; i < 9; ++i)
        if (!MeshNearlyEqual(fa[i], fb[i])) return false;
    return true;
}

// Counts read from outside are only trusted up to what the bytes left can
// hold (each element takes at least minBytes).
bool MeshCountFits(Archive& archive, uint32 count, uint32 minBytes) {
    return uint64(count) * minBytes <= archive.GetElementRoom();
}

// The source path ends in "_c.fbx", in any letter case.
bool MeshIsCollisionSourcePath(const String& path) {
    static const char kSuffix[] = "_c.fbx";
    const uint32 n = sizeof(kSuffix) - 1;
    if (path.Length() < n) return false;
    const char* tail = path.CStr() + path.Length() - n;
    for (uint32 i = 0; i < n; ++i) {
        const char c = tail[i] >= 'A' && tail[i] <= 'Z' ? char(tail[i] - 'A' + 'a') : tail[i];
        if (c != kSuffix[i]) return false;
    }
    return true;
}

void SerializeMeshSummary(Archive& archive, MeshSummary& s, bool* countsFit) {
    for (float& v : s.mUVDensity) archive.SerializeFloat(v);
    for (float& v : s.mLodTriangleArea) archive.SerializeFloat(v);
    for (uint16& v : s.mLodTriangleCount) archive.SerializeUInt16(v);
    s.mCollisionSummary.Serialize(archive);
    SerializeEnumMember(archive, s.mShadowType, kShadowTypeNames);
    SerializeEnumMember(archive, s.mAutoUV1, kAutoUV1Names);
    archive.SerializeUInt32(s.mAutoUV1Gutter);
    archive.SerializeUInt32(s.mAutoUV1MinSize);
    archive.SerializeFloat(s.mAutoUV1SplitStrength);
    archive.SerializeBool(s.mSupportRigidAnimation);
    WriteMeshBox(archive, s.mBounds);
    archive.SerializeUInt32(s.mVertexCount);
    archive.SerializeUInt32(s.mIndexCount);
    archive.SerializeUInt32(s.mEdgeCount);
    archive.SerializeUInt32(s.mSocketCount);
    for (uint32& v : s.mPolygonCount) archive.SerializeUInt32(v);
    archive.SerializeInt32(s.mTextureStreamingBias);
    SerializeEnumMember(archive, s.mAutoLOD, kAutoLodNames);
    uint32 count = uint32(s.mLods.Size());
    archive.SerializeUInt32(count);
    if (archive.IsLoading()) {
        // At most five levels, each at least a length word and a float.
        if (archive.HasFailed() || count > uint32(kMeshLodCount) || !MeshCountFits(archive, count, 8)) {
            if (countsFit) *countsFit = false;
            return;
        }
        s.mLods.Resize(count);
    }
    for (LodEntry& lod : s.mLods) {
        archive.SerializeString(lod.mMeshPath);
        archive.SerializeFloat(lod.mDistance);
    }
    for (float& v : s.mImportScale) archive.SerializeFloat(v);
}

}  // namespace

// ---- collision record ----

void MeshCollisionSummary::Serialize(Archive& archive) {
    SerializeEnumMember(archive, mVolumeCollision,
                        "DEFAULT, NONE, BOUNDING_BOX, BOUNDING_SPHERE, COLLISION_SHAPES, GRAPHICS_MESH, "
                        "RAYCAST_SHAPES, BOUNDING_BOX_MESH");
    SerializeEnumMember(archive, mRayCollision,
                        "DEFAULT, NONE, BOUNDING_BOX, BOUNDING_SPHERE, COLLISION_SHAPES, GRAPHICS_MESH, "
                        "RAYCAST_SHAPES, BOUNDING_BOX_MESH");
    archive.SerializeString(mDefaultMaterial);
    archive.SerializeInt32(mDefaultMaterialIndex);
    archive.SerializeUInt32(mMemoryFigure);
}

void MeshCollisionRecord::Build(int32 defaultSection) {
    mBuilt = MeshCollisionSummary();
    mBuilt.mVolumeCollision = mVolumeCollision;
    mBuilt.mRayCollision = mRayCollision;
    mBuilt.mDefaultMaterialIndex = defaultSection;
    mVolumeCount = 0;
}

void MeshCollisionRecord::WriteHeader(Archive& archive) {
    mBuilt.Serialize(archive);
    archive.SerializeUInt32(mVolumeCount);
}

bool MeshCollisionRecord::ReadHeader(Archive& archive) {
    mBuilt.Serialize(archive);
    archive.SerializeUInt32(mVolumeCount);
    return !archive.HasFailed() && mVolumeCount == 0;
}

// ---- Mesh ----

Mesh::Mesh() = default;
Mesh::~Mesh() = default;

const char* const* Mesh::GetSourceExtensions() const { return kMeshExtensions; }
bool Mesh::IsCached() const { return true; }
bool Mesh::CooksAtLoad() const { return true; }
uint32 Mesh::GetVersion() const { return kVersion; }

uint32 Mesh::GetDataMemorySize(int32 category) const {
    if (category != 0 && category != kRunningPlatform) return 0;
    return mSummary.mVertexCount * kMeshVertexBytes + mSummary.mIndexCount * 2;
}

const Array<uint8>& Mesh::GetCookedCacheBody(uint32 platform) const {
    return platform < kPlatformCount ? mCookedBodies[platform] : ResourceBase::GetCookedCacheBody(platform);
}

void Mesh::SerializeProperties(Archive& archive) {
    archive.BeginGroup("RigBase", 1);
    ResourceBase::SerializeProperties(archive);
    archive.EndGroup();
    {
        ArchiveGroupScope group(archive, "Graphics", 4);
        static constinit PropertyDecl materials = PropertyDecl::Member("mMaterials", "Materials");
        archive.SetPropertyName(&materials);
        SerializeArray(archive, mMaterials, false,
                       [](Archive& a, TypeRes& r) { SerializeTypeRes(a, r, Material::GetTypeDesc()); });
        NS_PROPERTY(archive, mTextureStreamingBias, "Positive numbers for higher-resolution", PropRange(-10, 10));
    }
    NS_PROPERTY(archive, mImportScale, "Import scaling");
    NS_PROPERTY(archive, mShadowType, "Shadow type", PropEnum(kShadowTypeNames));
    NS_PROPERTY(archive, mSupportRigidAnimation, "Support rigid animation [preserve layering]");
    NS_PROPERTY(archive, mShadowCulling, "Would we use face culling on this mesh when rendering shadowmaps");
    NS_PROPERTY(archive, mMeshDataUsedExternally, "Is mesh used externally i.e. cloth, particle emitter");
    {
        ArchiveGroupScope group(archive, "Level of Detail", 1);
        NS_PROPERTY(archive, mAutoLOD, "Automatic LOD algorithm", PropEnum(kAutoLodNames));
        const bool settingsShown = mAutoLOD == kAutoLodDisabled || mAutoLOD == kAutoLodAmad;
        if (settingsShown) archive.PushLevel(1);
        LodSettings& l = mLodSettings;
        NS_PROPERTY_NAMED(archive, "l.mMemoryless", l.mMemoryless, "Slower but more agressive simplification");
        NS_PROPERTY_NAMED(archive, "l.mUseSurfaceArea", l.mUseSurfaceArea, "Prioritize smaller triangles");
        archive.PushLevel(1);
        NS_PROPERTY_NAMED(archive, "l.mNormalizeInputs", l.mNormalizeInputs,
                          "Scale & Bias all positions & attributes to [0, 1] first");
        archive.PopLevel();
        NS_PROPERTY_NAMED(archive, "l.mMinTriangles", l.mMinTriangles, "", PropRange(1, 10000));
        NS_PROPERTY_NAMED(archive, "l.mSeamDistance", l.mSeamDistance, "", PropRange(0.0001f, 0.1f));
        NS_PROPERTY_NAMED(archive, "l.mBoundaryWeight", l.mBoundaryWeight, "", PropRange(0, 1000));
        NS_PROPERTY_NAMED(archive, "l.mPositionWeight", l.mPositionWeight, "", PropRange(0.1f, 100));
        NS_PROPERTY_NAMED(archive, "l.mNormalWeight", l.mNormalWeight, "", PropRange(0, 100));
        NS_PROPERTY_NAMED(archive, "l.mTangentWeight", l.mTangentWeight, "", PropRange(0, 100));
        NS_PROPERTY_NAMED(archive, "l.mBinormalWeight", l.mBinormalWeight, "", PropRange(0, 100));
        NS_PROPERTY_NAMED(archive, "l.mColorWeight", l.mColorWeight, "", PropRange(0, 100));
        NS_PROPERTY_NAMED(archive, "l.mUV0Weight", l.mUV0Weight, "", PropRange(0, 100));
        NS_PROPERTY_NAMED(archive, "l.mUV1Weight", l.mUV1Weight, "", PropRange(0, 100));
        if (settingsShown) archive.PopLevel();
    }
    NS_PROPERTY(archive, mAutoUV1, "Auto-generate UV1 using UV0 as guide", PropEnum(kAutoUV1Names));
    const bool uvShown = mAutoUV1 == kUV1Automatic;
    if (uvShown) archive.PushLevel(1);
    NS_PROPERTY(archive, mAutoUV1Gutter, "Gutter between UV islands", PropRange(0, 32));
    NS_PROPERTY(archive, mAutoUV1MinSize, "Minimum UV island size", PropRange(0, 128));
    NS_PROPERTY(archive, mAutoUV1SplitStrength, "Aggressiveness to split wasteful UV islands", PropRange(0, 1));
    if (uvShown) archive.PopLevel();
}

void Mesh::ChooseLodList(Array<LodEntry>& out) const {
    out.Clear();
    if (mAutoLOD != kAutoLodDisabled) {
        for (uint32 i = 0; i < uint32(kMeshLodCount); ++i) {
            LodEntry entry;
            entry.mDistance = 10.0f * float(i);
            out.PushBack(entry);
        }
    } else if (!mExplicitLods.IsEmpty()) {
        for (const LodEntry& entry : mExplicitLods) out.PushBack(entry);
    } else {
        out.PushBack(LodEntry());
    }
}

const TypeRes* Mesh::GetMaterial(uint32 index) const {
    if (index >= mMaterials.Size() || !mMaterials[index].GetType()) return nullptr;
    return &mMaterials[index];
}

const TypeRes* Mesh::GetSectionMaterial(int32 section) const {
    if (section < 0 || size_t(section) >= mGeometry.mSections.Size()) return nullptr;
    return GetMaterial(mGeometry.mSections[size_t(section)].mMaterialIndex);
}

const MeshSection* Mesh::GetSection(uint32 index) const {
    return index < mGeometry.mSections.Size() ? &mGeometry.mSections[index] : nullptr;
}

uint16 Mesh::GetLodTriangleCount(uint32 level) const {
    return level < uint32(kMeshLodCount) ? mSummary.mLodTriangleCount[level] : 0;
}

float Mesh::GetSurfaceStat(uint32 index) const {
    if (index < 2) return mSummary.mUVDensity[index];
    if (index < 2 + uint32(kMeshLodCount)) return mSummary.mLodTriangleArea[index - 2];
    return 0.0f;
}

uint32 Mesh::SelectLod(float x) const {
    const uint32 n = GetLodCount() < uint32(kMeshLodCount) ? GetLodCount() : uint32(kMeshLodCount);
    for (uint32 i = 0; i < n; ++i)
        if (x <= mSummary.mLodTriangleArea[i]) return i == 0 ? 0 : i - 1;
    return n == 0 ? 0 : n - 1;
}

void Mesh::GetVertexFormat(VertexFormat& out) const {
    out = VertexFormat();
    out.mStreams[0][0] = 0x00100071;
    out.mStreams[0][1] = 0;
    out.mStreams[0][2] = 1;
    out.mStreamCount = 1;
    out.mVertexCount = mSummary.mVertexCount;
}

void Mesh::GetDrawBatches(DrawBatchTable& out) const {
    out.mCount = 0;
    for (const MeshSection& s : mGeometry.mSections) {
        if (out.mCount == DrawBatchTable::kMaxBatches) break;
        uint32* batch = out.mBatches[out.mCount++];
        batch[0] = s.mBatchBase;
        for (int32 i = 0; i < kMeshLodCount; ++i) batch[1 + i] = s.mIndexCount[i];
        batch[6] = s.mMaterialIndex;
    }
}

bool Mesh::CopyIndexData(uint16* out, uint32 section, uint32 level) const {
    if (section >= mGeometry.mSections.Size() || level >= uint32(kMeshLodCount)) return false;
    const MeshSection& s = mGeometry.mSections[section];
    if (uint64(s.mIndexStart[level]) + s.mIndexCount[level] > mGeometry.mIndices.Size()) return false;
    if (s.mIndexCount[level] != 0)
        std::memcpy(out, mGeometry.mIndices.Data() + s.mIndexStart[level], s.mIndexCount[level] * sizeof(uint16));
    return true;
}

const Array<MeshVertex>& Mesh::GetVertexArray(bool force) {
    static const Array<MeshVertex> sNoVertices;
    if (force || mMeshDataUsedExternally) return mGeometry.mVertices;
    mCpuDataRequested = true;
    return sNoVertices;
}

const Array<uint16>& Mesh::GetIndexArray(bool force) {
    static const Array<uint16> sNoIndices;
    if (force || mMeshDataUsedExternally) return mGeometry.mIndices;
    mCpuDataRequested = true;
    return sNoIndices;
}

const Array<MeshEdge>& Mesh::GetEdgeArray(bool force) {
    static const Array<MeshEdge> sNoEdges;
    if (force || mMeshDataUsedExternally) return mGeometry.mEdges;
    mCpuDataRequested = true;
    return sNoEdges;
}

void Mesh::CopyTriangles(Array<CopiedTriangle>& out, bool force) {
    out.Clear();
    if (!(force || mMeshDataUsedExternally) || mGeometry.mVertices.IsEmpty()) {
        if (!force && !mMeshDataUsedExternally) mCpuDataRequested = true;
        return;
    }
    const Array<uint16>& indices = mGeometry.mIndices;
    for (uint32 s = 0; s < mGeometry.mSections.Size(); ++s) {
        const MeshSection& section = mGeometry.mSections[s];
        const uint32 end = section.mIndexStart[0] + section.mIndexCount[0] / 3 * 3;
        if (uint64(end) > indices.Size()) continue;
        for (uint32 i = section.mIndexStart[0]; i + 2 < end; i += 3) {
            CopiedTriangle& t = out.EmplaceBack();
            for (int32 c = 0; c < 3; ++c) t.mCorners[c] = mGeometry.mVertices[indices[i + uint32(c)]];
            t.mSection = s;
        }
    }
}

void Mesh::GetRandomSurfacePoint(Vector& position, Vector& normal) const {
    const Array<uint16>& indices = mGeometry.mIndices;
    if (!indices.IsEmpty() && !mGeometry.mVertices.IsEmpty() && mMeshDataUsedExternally) {
        const uint32 triangle = RandomInt(uint32(indices.Size() / 3));
        const float r1 = RandomFloat(), r2 = RandomFloat();
        const float s = std::sqrt(r2);
        const float w[3] = {1.0f - s, s * (1.0f - r1), s * r1};
        position = Vector(0.0f, 0.0f, 0.0f, 0.0f);
        Vector n(0.0f, 0.0f, 0.0f, 0.0f);
        for (int32 c = 0; c < 3; ++c) {
            const MeshVertex& v = mGeometry.mVertices[indices[triangle * 3 + uint32(c)]];
            position = position + Vector(v.mPosition[0], v.mPosition[1], v.mPosition[2], 0.0f) * w[c];
            n = n + Vector(UnpackMeshDirection(v.mNormal[0]), UnpackMeshDirection(v.mNormal[1]),
                           UnpackMeshDirection(v.mNormal[2]), 0.0f) *
                        w[c];
        }
        const float length = n.Length();
        normal = length > 1e-12f ? n * (1.0f / length) : Vector(0.0f, 1.0f, 0.0f, 0.0f);
        return;
    }
    const Box& b = mBounds;
    if (b.mMin.x <= b.mMax.x && b.mMin.y <= b.mMax.y && b.mMin.z <= b.mMax.z) {
        const Vector c = b.GetCenter(), h = b.GetHalfExtents();
        const float a = RandomFloat() * 6.28318530718f;
        const float z = 2.0f * RandomFloat() - 1.0f;
        const float r = std::sqrt(std::fmax(0.0f, 1.0f - z * z));
        const Vector d(std::cos(a) * r * h.x, std::sin(a) * r * h.y, z * h.z, 0.0f);
        position = Vector(c.x + d.x, c.y + d.y, c.z + d.z, 0.0f);
        const float length = d.Length();
        normal = length > 1e-12f ? d * (1.0f / length) : Vector(0.0f, 1.0f, 0.0f, 0.0f);
        return;
    }
    position = Vector(0.0f, 0.0f, 0.0f, 0.0f);
    normal = Vector(0.0f, 1.0f, 0.0f, 0.0f);
}

bool Mesh::KeepsCpuData(int32 platform) const {
    return platform == 0 || platform == kRunningPlatform || mMeshDataUsedExternally;
}

void Mesh::LogDamaged(const char* what) const {
    gLogResources.Begin(kLogError) << "Mesh " << GetFullName() << ": cached data damaged (" << what << ").\n";
}

void Mesh::ClearMeshData() {
    mGeometry.Clear();
    mSummary = MeshSummary();
    mBounds = Box::Empty();
    for (Array<ConvexPolygon>& list : mPolygonLists) list.Clear();
    mSectionMaterials.Clear();
    mCollision.mBuilt = MeshCollisionSummary();
    mCollision.mVolumeCount = 0;
    mPendingBody.Free();
}

// ---- building ----

bool Mesh::Build(ImportedGeometry& geometry, ProgressTask*) {
    const String name = GetFullName();
    MeshBuildOptions options;
    options.mImportScale = mImportScale;
    options.mSupportRigidAnimation = mSupportRigidAnimation;
    options.mIsCollisionSource = mIsCollisionSource;
    options.mMeshDataUsedExternally = mMeshDataUsedExternally;
    options.mSourceId = name.CStr();
    options.mAutoUV1 = mAutoUV1;
    options.mAutoUV1Gutter = mAutoUV1Gutter;
    options.mAutoUV1MinSize = mAutoUV1MinSize;
    options.mAutoUV1SplitStrength = mAutoUV1SplitStrength;
    options.mTextureStreamingBias = mTextureStreamingBias;
    options.mAutoLod = mAutoLOD;
    // The caller (the cache write) chooses the level list; a direct build
    // uses the one the settings give.
    if (mSummary.mLods.IsEmpty()) ChooseLodList(mSummary.mLods);
    options.mLodCount = uint32(mSummary.mLods.Size());
    options.mLodSettings = mLodSettings;
    for (uint32 i = 0; i < options.mLodCount && i < uint32(kMeshLodCount); ++i)
        options.mLodDistances[i] = mSummary.mLods[i].mDistance;
    Array<LodEntry> lods = mSummary.mLods;
    ClearMeshData();
    mSummary.mLods = lods;
    String error;
    if (!BuildMeshGeometry(geometry, options, mGeometry, error)) {
        gLogResources.Begin(kLogError) << error << "\n";
        ClearMeshData();
        mSummary.mLods = lods;
        return false;
    }
    mBounds = mGeometry.mBounds;
    for (int32 i = 0; i < kMarkerPolygonListCount; ++i) mPolygonLists[i] = mGeometry.mPolygons.mLists[i];
    // The collision record falls back on the largest section with a material.
    int32 largest = -1;
    for (uint32 i = 0; i < mGeometry.mSections.Size(); ++i) {
        if (!GetSectionMaterial(int32(i))) continue;
        if (largest < 0 || mGeometry.mSections[i].mSurfaceArea > mGeometry.mSections[size_t(largest)].mSurfaceArea)
            largest = int32(i);
    }
    mCollision.Build(largest);
    return true;
}

void Mesh::FillSummary() {
    MeshSummary& s = mSummary;
    s.mCollisionSummary = mCollision.mBuilt;
    s.mShadowType = mShadowType;
    s.mAutoUV1 = mAutoUV1;
    s.mAutoUV1Gutter = mAutoUV1Gutter;
    s.mAutoUV1MinSize = mAutoUV1MinSize;
    s.mAutoUV1SplitStrength = mAutoUV1SplitStrength;
    s.mSupportRigidAnimation = mSupportRigidAnimation;
    s.mTextureStreamingBias = mTextureStreamingBias;
    s.mAutoLOD = mAutoLOD;
    s.mImportScale[0] = mImportScale.x;
    s.mImportScale[1] = mImportScale.y;
    s.mImportScale[2] = mImportScale.z;
    s.mBounds = mBounds;
    s.mVertexCount = uint32(mGeometry.mVertices.Size());
    s.mIndexCount = uint32(mGeometry.mIndices.Size());
    s.mEdgeCount = uint32(mGeometry.mEdges.Size());
    s.mSocketCount = uint32(mGeometry.mSockets.Size());
    s.mSourcePath = mGeometry.mSourcePath;
    s.mUVArea = mGeometry.mUVArea;
    s.mUVDensity[0] = s.mUVDensity[1] = -1.0f;
    for (const MeshSection& section : mGeometry.mSections)
        for (int32 set = 0; set < 2; ++set)
            if (section.mUVDensity[set] > s.mUVDensity[set]) s.mUVDensity[set] = section.mUVDensity[set];
    const uint32 levels = GetLodCount() < uint32(kMeshLodCount) ? GetLodCount() : uint32(kMeshLodCount);
    for (uint32 level = 0; level < uint32(kMeshLodCount); ++level) {
        if (level >= levels) {
            // Levels past the list repeat the last real one.
            s.mLodTriangleCount[level] = level > 0 ? s.mLodTriangleCount[level - 1] : 0;
            s.mLodTriangleArea[level] = level > 0 ? s.mLodTriangleArea[level - 1] : 0.0f;
            continue;
        }
        uint64 triangles = 0;
        double area = 0.0;
        for (const MeshSection& section : mGeometry.mSections) {
            triangles += section.mIndexCount[level] / 3;
            const uint32 start = section.mIndexStart[level];
            const uint32 end = start + section.mIndexCount[level] / 3 * 3;
            if (uint64(end) > mGeometry.mIndices.Size()) continue;
            for (uint32 i = start; i < end; i += 3) {
                const float* p0 = mGeometry.mVertices[mGeometry.mIndices[i]].mPosition;
                const float* p1 = mGeometry.mVertices[mGeometry.mIndices[i + 1]].mPosition;
                const float* p2 = mGeometry.mVertices[mGeometry.mIndices[i + 2]].mPosition;
                const double a[3] = {double(p1[0]) - p0[0], double(p1[1]) - p0[1], double(p1[2]) - p0[2]};
                const double b[3] = {double(p2[0]) - p0[0], double(p2[1]) - p0[1], double(p2[2]) - p0[2]};
                const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
                area += 0.5 * std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
            }
        }
        // The count saturates; a level without triangles has area 0.
        s.mLodTriangleCount[level] = uint16(triangles > 65535 ? 65535 : triangles);
        s.mLodTriangleArea[level] = triangles == 0 ? 0.0f : float(area / double(triangles));
    }
}

// ---- cooking ----

void Mesh::WriteHeaderFields(Archive& archive, uint32 platform, const Array<MeshSection>& sections) {
    SerializeMeshSummary(archive, mSummary, nullptr);
    if (platform == 0) {
        archive.SerializeString(mSummary.mSourcePath);
        archive.SerializeFloat(mSummary.mUVArea);
        SerializeMeshLodSettings(archive, mLodSettings);
    }
    uint32 count = uint32(sections.Size());
    archive.SerializeUInt32(count);
    for (const MeshSection& section : sections) {
        MeshSection copy = section;
        SerializeMeshSection(archive, copy);
    }
}

void Mesh::WriteBody(Array<uint8>& out, uint32 platform) const {
    out.Clear();
    MeshBlockWriter w{out, PlatformArchive::IsBigEndianPlatform(int32(platform))};
    for (const Matrix44& socket : mGeometry.mSockets)
        for (const Vector& row : socket.row) {
            w.F32(row.x);
            w.F32(row.y);
            w.F32(row.z);
            w.F32(row.w);
        }
    w.U8(mGeometry.mHasUVSet[0] ? 1 : 0);
    w.U8(mGeometry.mHasUVSet[1] ? 1 : 0);
    for (uint32 list = 0; list < uint32(kMarkerPolygonListCount); ++list) {
        if (!MeshKeepsPolygonList(list, platform)) continue;
        for (const ConvexPolygon& p : mPolygonLists[list]) {
            w.F32(p.mPlane.v.x);
            w.F32(p.mPlane.v.y);
            w.F32(p.mPlane.v.z);
            w.F32(p.mPlane.v.w);
            for (uint32 i = 0; i < ConvexPolygon::kMaxVertices; ++i) {
                const Vector v = i < p.mNumVertices ? p.mVertices[i] : Vector(0.0f, 0.0f, 0.0f, 0.0f);
                w.F32(v.x);
                w.F32(v.y);
                w.F32(v.z);
                w.F32(v.w);
            }
            w.U32(p.mNumVertices);
            for (int32 i = 0; i < 12; ++i) w.U8(0);
        }
    }
    for (const MeshVertex& v : mGeometry.mVertices) {
        for (float f : v.mPosition) w.F32(f);
        for (uint8 b : v.mNormal) w.U8(b);
        for (uint8 b : v.mTangent) w.U8(b);
        for (uint8 b : v.mBinormal) w.U8(b);
        for (uint16 h : v.mUV0) w.U16(h);
        for (uint16 h : v.mUV1) w.U16(h);
    }
    for (uint16 i : mGeometry.mIndices) w.U16(i);
    for (const MeshEdge& e : mGeometry.mEdges) {
        w.U16(e.mVertices[0]);
        w.U16(e.mVertices[1]);
        w.U16(e.mTriangles[0]);
        w.U16(e.mTriangles[1]);
    }
}

bool Mesh::BuildFromSource() {
    // Whatever fails below leaves the mesh empty.
    ClearMeshData();
    mSummary.mAutoLOD = mAutoLOD;
    ChooseLodList(mSummary.mLods);

    ScopedPath scoped = GetType() ? GetType()->GetScopedName() : ScopedPath();
    String path(scoped.mScope.c_str());
    path += scoped.mName.c_str();
    const char* text = path.CStr();
    const char* slash = std::strrchr(text, '/');
    const char* dot = std::strrchr(slash ? slash : text, '.');
    if (!dot) {
        // A mesh without a source file: nothing to build.
        mGeometry.mHasUVSet[0] = mGeometry.mHasUVSet[1] = true;
    } else {
        SmartPtr<Object> filterHandle = CreateGeomFileFilter(path);
        GeomFileFilter* filter = AsGeomFileFilter(filterHandle);
        if (!filter) {
            gLogResources.Begin(kLogError) << "Mesh " << GetFullName() << ": no geometry filter reads " << path
                                           << ".\n";
            return false;
        }
        if (!filter->Import(nullptr)) {
            gLogResources.Begin(kLogError) << "Mesh " << GetFullName() << ": " << path << " could not be imported.\n";
            return false;
        }
        mIsCollisionSource = MeshIsCollisionSourcePath(path);
        if (!Build(filter->GetGeometry(), nullptr)) return false;
    }
    FillSummary();
    for (uint32 list = 0; list < uint32(kMarkerPolygonListCount); ++list)
        mSummary.mPolygonCount[list] = uint32(mPolygonLists[list].Size());
    return true;
}

bool Mesh::LoadFromSource() { return BuildFromSource(); }

bool Mesh::WriteCacheHeaders(const CacheHeaderWriters& writers) {
    if (!ResourceBase::WriteCacheHeaders(writers) || !BuildFromSource()) return false;

    for (uint32 k = 0; k < kPlatformCount; ++k) {
        mCookedBodies[k].Clear();
        Archive* archive = writers.mArchives[k];
        if (!archive) continue;
        for (uint32 list = 0; list < uint32(kMarkerPolygonListCount); ++list)
            mSummary.mPolygonCount[list] = MeshKeepsPolygonList(list, k) ? uint32(mPolygonLists[list].Size()) : 0;
        // Section names are kept for platform 0 only.
        Array<MeshSection> sections = mGeometry.mSections;
        if (k != 0)
            for (MeshSection& section : sections) section.mName = Symbol();
        WriteHeaderFields(*archive, k, sections);
        mCollision.WriteHeader(*archive);
        WriteBody(mCookedBodies[k], k);
    }
    for (uint32 list = 0; list < uint32(kMarkerPolygonListCount); ++list)
        mSummary.mPolygonCount[list] = uint32(mPolygonLists[list].Size());
    return true;
}

// ---- loading ----

bool Mesh::ReadHeaderFields(Archive& archive) {
    bool countsFit = true;
    SerializeMeshSummary(archive, mSummary, &countsFit);
    if (!countsFit) {
        LogDamaged("level list");
        return false;
    }
    archive.SerializeString(mSummary.mSourcePath);
    archive.SerializeFloat(mSummary.mUVArea);
    LodSettings stored;
    SerializeMeshLodSettings(archive, stored);
    uint32 count = 0;
    archive.SerializeUInt32(count);
    if (archive.HasFailed()) return false;
    // A section takes at least 128 bytes (its two names empty).
    if (count > kMaxMeshSections || !MeshCountFits(archive, count, 128)) {
        LogDamaged("section count");
        return false;
    }
    mGeometry.mSections.Resize(count);
    for (MeshSection& section : mGeometry.mSections) SerializeMeshSection(archive, section);
    if (archive.HasFailed()) return false;
    // Settings the entry was built with must still hold.
    if (mAutoLOD != kAutoLodDisabled && !MeshLodSettingsMatch(stored, mLodSettings)) {
        archive.mError = kArchiveOutdated;
        return false;
    }
    return true;
}

bool Mesh::SerializeCacheHeader(Archive& archive) {
    if (!archive.IsLoading()) return ResourceBase::SerializeCacheHeader(archive);
    ClearMeshData();
    if (!ResourceBase::SerializeCacheHeader(archive)) return false;
    if (!ReadHeaderFields(archive)) {
        if (archive.mError == kArchiveOk) archive.mError = kArchiveFailed;
        return false;
    }
    if (!mCollision.ReadHeader(archive)) {
        if (!archive.HasFailed()) LogDamaged("collision record");
        if (archive.mError == kArchiveOk) archive.mError = kArchiveFailed;
        return false;
    }
    if (archive.mError != kArchiveOk) return false;

    // The up-to-date test: the entry was built with the current settings.
    const MeshSummary& s = mSummary;
    Array<LodEntry> lods;
    ChooseLodList(lods);
    bool current = mCollision.IsUpToDate(s.mCollisionSummary) && s.mShadowType == mShadowType &&
                   s.mAutoUV1 == mAutoUV1 && s.mAutoUV1Gutter == mAutoUV1Gutter &&
                   s.mAutoUV1MinSize == mAutoUV1MinSize &&
                   MeshNearlyEqual(s.mAutoUV1SplitStrength, mAutoUV1SplitStrength) &&
                   s.mSupportRigidAnimation == mSupportRigidAnimation &&
                   s.mTextureStreamingBias == mTextureStreamingBias && s.mAutoLOD == mAutoLOD &&
                   s.mImportScale[0] == mImportScale.x && s.mImportScale[1] == mImportScale.y &&
                   s.mImportScale[2] == mImportScale.z && s.mLods.Size() == lods.Size();
    for (size_t i = 0; current && i < lods.Size(); ++i)
        current = s.mLods[i].mMeshPath == lods[i].mMeshPath && MeshNearlyEqual(s.mLods[i].mDistance, lods[i].mDistance);
    if (!current) {
        archive.mError = kArchiveOutdated;
        ClearMeshData();
        return false;
    }
    return true;
}

bool Mesh::ReadCacheBody(CacheHandle* body) {
    mPendingBody.Clear();
    if (!body) return true;
    const uint32 size = body->GetSize();
    if (size == 0) return true;
    mPendingBody.Resize(size);
    // An asynchronous read delivers later; the bytes are parsed on finish.
    return body->Read(mPendingBody.Data(), size) != kCacheReadFailed;
}

bool Mesh::ParseBody(const uint8* bytes, size_t size) {
    const MeshSummary& s = mSummary;
    uint64 expected = uint64(s.mSocketCount) * kMeshSocketBytes + 2 + uint64(s.mVertexCount) * kMeshVertexBytes +
                      uint64(s.mIndexCount) * 2 + uint64(s.mEdgeCount) * kMeshEdgeBytes;
    for (uint32 count : s.mPolygonCount) expected += uint64(count) * kMeshPolygonBytes;
    if (expected != size) {
        LogDamaged("body size does not match the header");
        return false;
    }
    if (s.mVertexCount > 65535 || s.mIndexCount % 3 != 0) {
        LogDamaged("vertex or index count");
        return false;
    }
    MeshBlockReader r{bytes, bytes + size};
    mGeometry.mSockets.Resize(s.mSocketCount);
    for (Matrix44& socket : mGeometry.mSockets)
        for (Vector& row : socket.row) {
            row.x = r.F32();
            row.y = r.F32();
            row.z = r.F32();
            row.w = r.F32();
        }
    mGeometry.mHasUVSet[0] = r.U8() != 0;
    mGeometry.mHasUVSet[1] = r.U8() != 0;
    for (uint32 list = 0; list < uint32(kMarkerPolygonListCount); ++list) {
        mPolygonLists[list].Resize(s.mPolygonCount[list]);
        for (ConvexPolygon& p : mPolygonLists[list]) {
            p.mPlane.v.x = r.F32();
            p.mPlane.v.y = r.F32();
            p.mPlane.v.z = r.F32();
            p.mPlane.v.w = r.F32();
            for (Vector& v : p.mVertices) {
                v.x = r.F32();
                v.y = r.F32();
                v.z = r.F32();
                v.w = r.F32();
            }
            p.mNumVertices = r.U32();
            r.cursor += 12;
            if (p.mNumVertices > ConvexPolygon::kMaxVertices) {
                LogDamaged("polygon vertex count");
                return false;
            }
        }
    }
    mGeometry.mVertices.Resize(s.mVertexCount);
    for (MeshVertex& v : mGeometry.mVertices) {
        for (float& f : v.mPosition) f = r.F32();
        for (uint8& b : v.mNormal) b = r.U8();
        for (uint8& b : v.mTangent) b = r.U8();
        for (uint8& b : v.mBinormal) b = r.U8();
        for (uint16& h : v.mUV0) h = r.U16();
        for (uint16& h : v.mUV1) h = r.U16();
    }
    mGeometry.mIndices.Resize(s.mIndexCount);
    for (uint16& i : mGeometry.mIndices) {
        i = r.U16();
        if (i >= s.mVertexCount) {
            LogDamaged("index past the vertices");
            return false;
        }
    }
    mGeometry.mEdges.Resize(s.mEdgeCount);
    for (MeshEdge& e : mGeometry.mEdges) {
        e.mVertices[0] = r.U16();
        e.mVertices[1] = r.U16();
        e.mTriangles[0] = r.U16();
        e.mTriangles[1] = r.U16();
        if (e.mVertices[0] >= s.mVertexCount || e.mVertices[1] >= s.mVertexCount) {
            LogDamaged("edge past the vertices");
            return false;
        }
    }
    for (const MeshSection& section : mGeometry.mSections)
        for (int32 level = 0; level < kMeshLodCount; ++level)
            if (uint64(section.mIndexStart[level]) + section.mIndexCount[level] > s.mIndexCount ||
                section.mIndexCount[level] % 3 != 0) {
                LogDamaged("section range outside the indices");
                return false;
            }
    if (s.mSocketCount != 0 && s.mSocketCount != mGeometry.mSections.Size()) {
        LogDamaged("socket count");
        return false;
    }
    return true;
}

bool Mesh::FinishCacheLoad() {
    Array<uint8> body;
    body.Swap(mPendingBody);
    return ReadCookedBody(body.Data(), body.Size());
}

bool Mesh::ReadCookedBody(const uint8* bytes, size_t size) {
    if (!ParseBody(bytes, size)) {
        ClearMeshData();
        return false;
    }
    mBounds = mSummary.mBounds;
    mGeometry.mBounds = mSummary.mBounds;
    mGeometry.mSourcePath = mSummary.mSourcePath;
    mGeometry.mUVArea = mSummary.mUVArea;
    return true;
}

// ---- GeneratedMesh ----

uint32 GeneratedMesh::GetVersion() const { return kVersion; }

const TypeRes* GeneratedMesh::GetSectionMaterial(int32 section) const {
    if (section < 0 || size_t(section) >= mSectionMaterials.Size()) return nullptr;
    return mSectionMaterials[size_t(section)].GetType() ? &mSectionMaterials[size_t(section)] : nullptr;
}

void GeneratedMesh::ResolveSectionMaterials() {
    mSectionMaterials.Clear();
    mSectionMaterials.Resize(mGeometry.mSections.Size());
    for (size_t i = 0; i < mGeometry.mSections.Size(); ++i) {
        const char* name = mGeometry.mSections[i].mName.c_str();
        if (name && *name) ResourceMgr::Get().ResolveByPath(mSectionMaterials[i], String(name), nullptr);
    }
}

bool GeneratedMesh::Build(ImportedGeometry& geometry, ProgressTask* progress) {
    if (!Mesh::Build(geometry, progress)) return false;
    ResolveSectionMaterials();
    return true;
}

void GeneratedMesh::WriteHeaderFields(Archive& archive, uint32 platform, const Array<MeshSection>& sections) {
    Mesh::WriteHeaderFields(archive, platform, sections);
    // The section materials, by path.
    uint32 count = uint32(mSectionMaterials.Size());
    archive.SerializeUInt32(count);
    for (TypeRes& material : mSectionMaterials) {
        String path = material.GetType() ? material.GetType()->GetPath() : String();
        archive.SerializeString(path);
    }
}

bool GeneratedMesh::ReadHeaderFields(Archive& archive) {
    if (!Mesh::ReadHeaderFields(archive)) return false;
    uint32 count = 0;
    archive.SerializeUInt32(count);
    if (archive.HasFailed()) return false;
    if (count != mGeometry.mSections.Size()) {
        LogDamaged("section material count");
        return false;
    }
    mSectionMaterials.Resize(count);
    for (TypeRes& material : mSectionMaterials) {
        String path;
        archive.SerializeString(path);
        if (archive.HasFailed()) return false;
        if (!path.IsEmpty()) ResourceMgr::Get().ResolveByPath(material, path, nullptr);
    }
    return true;
}

void AddMeshTypes(TypeList& list) {
    list.AddType(Mesh::GetTypeDesc());
    list.AddType(GeneratedMesh::GetTypeDesc());
}
