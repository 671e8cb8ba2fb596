#pragma once
// The level-0 part of a mesh build: an imported record (already in its
// canonical order) becomes welded 32-byte vertices, a 16-bit index list,
// sections by material (or by material and part with rigid animation), one
// socket per rigid section, the seven marker-polygon lists, the bounds,
// the section statistics and the edge list; optionally a generated UV set 1
// and the quadric levels of detail. The vertex-cache ordering runs last.
//
// Failures leave out empty and name the mesh in the message: a vertex count
// that reaches the 16-bit limit, more than kMaxMeshSections sections, or,
// with edges wanted, 65,535 triangles or more (edges hold 16-bit triangle
// numbers and 0xFFFF marks a missing second triangle).
#include "Base/Array.h"
#include "Base/Math/Geometry.h"
#include "Base/Math/Matrix.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "graphics/resources/mesh/MarkerPolygons.h"
#include "graphics/resources/mesh/build/MeshLodBuild.h"
#include "graphics/resources/mesh/build/MeshVertex.h"

struct ImportedGeometry;

constexpr int32 kMeshLodCount = 5;
constexpr uint32 kMaxMeshSections = 128;
constexpr uint32 kMaxMeshVertices = 65532;  // a render triangle arriving at this count fails the build

struct MeshSection {
    Box mBounds = Box::Empty();
    Symbol mName;
    uint32 mIndexStart[kMeshLodCount] = {};
    uint32 mIndexCount[kMeshLodCount] = {};
    uint32 mBatchBase = 0;
    uint32 mLodAux[kMeshLodCount] = {};
    uint32 mAux = 0;
    uint32 mFlags = 0;
    Symbol mNodeName;
    uint32 mMaterialIndex = 0;
    float mSurfaceArea = 0.0f;
    float mUVDensity[2] = {-1.0f, -1.0f};
};

struct MeshEdge {
    uint16 mVertices[2] = {0, 0};                // lower first
    uint16 mTriangles[2] = {0xFFFF, 0xFFFF};  // 0xFFFF: no second triangle
};

struct MeshBuildOptions {
    Vector mImportScale = Vector(1, 1, 1, 1);
    bool mSupportRigidAnimation = false;
    bool mIsCollisionSource = false;       // drop render triangles flagged 0x100 or 0x800
    bool mMeshDataUsedExternally = false;  // build the edge list
    const char* mSourceId = "";            // names the mesh in messages and diagnostics
    // UV set 1 generation (LightmapPackMode values; 1 = disabled): the
    // automatic mode generates only for a source without UV set 1.
    uint32 mAutoUV1 = 1;
    uint32 mAutoUV1Gutter = 4;
    uint32 mAutoUV1MinSize = 8;
    float mAutoUV1SplitStrength = 0.0f;
    // Scales the section UV densities by 2 to this power.
    int32 mTextureStreamingBias = 0;
    // Level-of-detail generation: the algorithm (MeshAutoLod) and the
    // number of levels in use (levels 1 .. count - 1 are generated).
    uint32 mAutoLod = kAutoLodDisabled;
    uint32 mLodCount = 1;
    LodSettings mLodSettings;
    // The level list's distances (AL_AMAD: a level's cost threshold is its
    // distance / 64).
    float mLodDistances[kMeshLodCount] = {};
};

struct MeshGeometry {
    Array<MeshSection> mSections;
    Array<MeshVertex> mVertices;
    Array<uint16> mIndices;
    Array<MeshEdge> mEdges;
    Array<Matrix44> mSockets;  // one per section with rigid animation
    MarkerPolygonLists mPolygons;
    Box mBounds = Box::Empty();
    float mUVArea = 0.0f;
    bool mHasUVSet[2] = {false, false};
    String mSourcePath;
    // The triangle targets the simplifier was asked for, levels 1 to 4.
    uint32 mLodTargets[4] = {0, 0, 0, 0};

    void Clear();
};

// Orders every section's run at every level for the vertex cache (runs
// stay contiguous, degenerate triangles are dropped, a level that repeats an
// earlier level of its section shares that run), then renumbers the
// vertices by first use and rebuilds the vertex array in that order.
void OptimiseMeshVertexOrder(MeshGeometry& mesh);

// The robust per-section UV density of one UV set from its squared
// world-per-UV length ratios (sorted in place): -1 without values, the
// largest of fewer than 11, else a winsorised mean plus deviation, scaled
// by 2 to the power bias.
float FinishSectionDensity(Array<float>& values, int32 bias);

// Builds the mesh from the record; the record's positions are scaled in place
// (the record belongs to the build). False, with the reason in error and out
// emptied, on failure.
bool BuildMeshGeometry(ImportedGeometry& geometry, const MeshBuildOptions& options, MeshGeometry& out,
                       String& error);
