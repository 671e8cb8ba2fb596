#pragma once
// Mesh simplification by half-edge collapses ordered by a quadric error.
//
// The caller fills a float vertex array (three position floats followed by
// the attribute floats it wants preserved, GetVertexStride floats per
// vertex), hands over a 16-bit index list with SetIndices, asks Simplify for
// a target triangle count and reads the surviving triangles back with
// GetIndices, section by section. Vertices are never moved or created: a
// collapse removes one (welded) vertex and re-points its triangles to a
// neighbour, so the output indices always refer to the caller's vertices.
//
// Three quadric kinds:
// - CreateHoppeSimplifier: position block plus attribute gradients;
// - CreateGarlandHeckbertSimplifier: position and attributes as one point;
// - CreatePlaneQuadricSimplifier: the plain plane quadric of the position;
//   attributes only choose which seam copy a vertex collapses to.
//
// Everything is deterministic: the same input gives the same output whatever
// the number of job workers that build the quadrics.
#include "Base/SmartPtr.h"
#include "Base/Types.h"

struct SimplifierOptions {
    uint32 mVertexCount = 0;     // vertices in the vertex array
    uint32 mAttributeCount = 0;  // attribute floats per vertex after the position
    // Rebuild quadrics from the current triangles after each collapse instead
    // of accumulating them; the collapse cost is then one-sided.
    bool mMemoryless = true;
    bool mUseSurfaceArea = true;   // weight each triangle's quadric by its area
    bool mNormalizeInputs = true;  // scale every float lane to [0, 1] first
    uint32 mMinTriangles = 1;      // stop at or below this many live triangles
    // Largest per-axis distance at which the ends of open edges weld into one
    // vertex (texture seams); also sizes the stand-in triangle used for
    // degenerate triangles by the Hoppe quadric.
    float mSeamDistance = 0.001f;
    // Weight of the planes that hold open edges in place; 1e-6 or less: none.
    float mBoundaryWeight = 10.0f;
    // 3 + mAttributeCount weights, position floats first, or null. Copied
    // by the constructor. A set summing to (almost) zero is ignored.
    const float* mWeights = nullptr;
};

struct SimplifyResult {
    uint32 mRemovedTriangles = 0;  // live triangles before the call minus after
    // Statistics of the costs of the collapses carried out in this call; all
    // zero when none was carried out.
    float mMinCost = 0.0f;
    float mMaxCost = 0.0f;
    float mMeanCost = 0.0f;
    float mCostDeviation = 0.0f;
};

class MeshSimplifier {
public:
    virtual ~MeshSimplifier();
    // The writable vertex array: GetVertexStride() floats per vertex, zeroed
    // at construction; floats past 3 + mAttributeCount must stay zero.
    virtual float* GetVertexData();
    // Floats per vertex: 3 + mAttributeCount rounded up to a multiple of 4.
    virtual uint32 GetVertexStride() const;
    // Takes indexCount / 3 triangles (trailing indices ignored) and builds
    // everything the collapses need. Called once, after the vertices are
    // written. Returns false, and simplifies nothing afterwards, when an
    // index is at or past mVertexCount.
    virtual bool SetIndices(const uint16* indices, uint32 indexCount);
    // Collapses until at most targetTriangles live triangles (or
    // mMinTriangles) remain or no valid collapse is left. A collapse removes
    // every triangle that uses both its vertices, so the count may end below
    // the target. May be called again with a lower target. result receives
    // what this call did (all zero when it removed nothing; may be null).
    virtual void Simplify(SimplifyResult* result, uint32 targetTriangles) = 0;
    // Writes the input vertex indices of the live triangles among the
    // indexCount / 3 triangles that start at triangle firstIndex / 3 of the
    // input order, packed; returns the number of indices written (out must
    // have room for indexCount).
    virtual uint32 GetIndices(uint16* out, uint32 firstIndex, uint32 indexCount) const;

    uint32 GetLiveTriangleCount() const;

protected:
    explicit MeshSimplifier(const SimplifierOptions& options);
    struct State;
    State* mState;
};

SmartPtr<MeshSimplifier> CreateHoppeSimplifier(const SimplifierOptions& options);
SmartPtr<MeshSimplifier> CreateGarlandHeckbertSimplifier(const SimplifierOptions& options);
SmartPtr<MeshSimplifier> CreatePlaneQuadricSimplifier(const SimplifierOptions& options);

// Registers the job kinds that build the quadrics in parallel
// ("CalculateTriangleQuadricJob", "CalculateVertexQuadricJob"). Without
// them the quadrics are built on the calling thread (same result).
void RegisterSimplifierJobTypes();
