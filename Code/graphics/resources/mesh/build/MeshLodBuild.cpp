#include "graphics/resources/mesh/build/MeshLodBuild.h"

#include <cmath>

#include "Base/Math/Numeric.h"
#include "graphics/resources/mesh/build/MeshGeometryBuild.h"
#include "graphics/resources/mesh/build/MeshSimplifier.h"

namespace {

float LodDirection(uint8 byte) { return float(byte) / 127.5f - 1.0f; }

bool LodWeightUsed(float weight) { return std::fabs(weight) > 1e-6f; }

// Per-section level starts and counts copied from one level to another.
void CopyLodLevel(MeshGeometry& mesh, uint32 from, uint32 to) {
    for (MeshSection& section : mesh.mSections) {
        section.mIndexStart[to] = section.mIndexStart[from];
        section.mIndexCount[to] = section.mIndexCount[from];
    }
}

}  // namespace

uint32 GenerateQuadricLods(MeshGeometry& mesh, uint32 algorithm, uint32 levelCount, const LodSettings& settings,
                           uint32* targets) {
    if (targets)
        for (uint32 i = 0; i < 4; ++i) targets[i] = 0;
    if (levelCount > uint32(kMeshLodCount)) levelCount = kMeshLodCount;
    if (levelCount < 2) return 0;

    // Which vertex attributes the simplifier weighs, after the position.
    const bool useNormal = LodWeightUsed(settings.mNormalWeight);
    const bool useTangent = LodWeightUsed(settings.mTangentWeight);
    const bool useBinormal = LodWeightUsed(settings.mBinormalWeight);
    const bool useColour = LodWeightUsed(settings.mColorWeight);
    const bool useUV0 = LodWeightUsed(settings.mUV0Weight);
    const bool useUV1 = LodWeightUsed(settings.mUV1Weight);
    float weights[3 + 17];
    uint32 count = 0;
    for (int32 i = 0; i < 3; ++i) weights[count++] = settings.mPositionWeight;
    auto addWeights = [&](bool used, uint32 n, float w) {
        if (used)
            for (uint32 i = 0; i < n; ++i) weights[count++] = w;
    };
    addWeights(useNormal, 3, settings.mNormalWeight);
    addWeights(useTangent, 3, settings.mTangentWeight);
    addWeights(useBinormal, 3, settings.mBinormalWeight);
    addWeights(useColour, 3, settings.mColorWeight);
    addWeights(useUV0, 2, settings.mUV0Weight);
    addWeights(useUV1, 2, settings.mUV1Weight);

    SimplifierOptions options;
    options.mVertexCount = uint32(mesh.mVertices.Size());
    options.mAttributeCount = count - 3;
    options.mMemoryless = settings.mMemoryless;
    options.mUseSurfaceArea = settings.mUseSurfaceArea;
    options.mNormalizeInputs = settings.mNormalizeInputs;
    options.mMinTriangles = settings.mMinTriangles;
    options.mSeamDistance = settings.mSeamDistance;
    options.mBoundaryWeight = settings.mBoundaryWeight;
    options.mWeights = weights;

    SmartPtr<MeshSimplifier> simplifier;
    switch (algorithm) {
        case kAutoLodHoppe: simplifier = CreateHoppeSimplifier(options); break;
        case kAutoLodGarlandHeckbert: simplifier = CreateGarlandHeckbertSimplifier(options); break;
        case kAutoLodAmadReprise: simplifier = CreatePlaneQuadricSimplifier(options); break;
        default: break;
    }
    uint32 generated = 0;
    if (simplifier && !mesh.mVertices.IsEmpty() && !mesh.mIndices.IsEmpty()) {
        float* data = simplifier->GetVertexData();
        const uint32 stride = simplifier->GetVertexStride();
        for (size_t v = 0; v < mesh.mVertices.Size(); ++v) {
            const MeshVertex& vertex = mesh.mVertices[v];
            float* out = data + v * stride;
            uint32 k = 0;
            for (float p : vertex.mPosition) out[k++] = p;
            if (useNormal)
                for (int32 i = 0; i < 3; ++i) out[k++] = LodDirection(vertex.mNormal[i]);
            if (useTangent)
                for (int32 i = 0; i < 3; ++i) out[k++] = LodDirection(vertex.mTangent[i]);
            if (useBinormal)
                for (int32 i = 0; i < 3; ++i) out[k++] = LodDirection(vertex.mBinormal[i]);
            if (useColour) {
                out[k++] = float(vertex.mNormal[3]) / 255.0f;
                out[k++] = float(vertex.mTangent[3]) / 255.0f;
                out[k++] = float(vertex.mBinormal[3]) / 255.0f;
            }
            if (useUV0)
                for (uint16 h : vertex.mUV0) out[k++] = HalfToFloat(h);
            if (useUV1)
                for (uint16 h : vertex.mUV1) out[k++] = HalfToFloat(h);
        }
        // Level 0 is the index list as built: every section's level-0 run.
        const uint32 levelZeroIndices = uint32(mesh.mIndices.Size());
        if (simplifier->SetIndices(mesh.mIndices.Data(), levelZeroIndices)) {
            uint32 levelZeroTriangles = 0;
            for (const MeshSection& section : mesh.mSections) levelZeroTriangles += section.mIndexCount[0] / 3;
            Array<uint16> scratch;
            for (uint32 level = 1; level < levelCount; ++level) {
                uint32 target = uint32(uint64(levelZeroTriangles) * kLodTargetPercent[level - 1] / 100);
                if (target < 1) target = 1;
                if (targets) targets[level - 1] = target;
                SimplifyResult result;
                simplifier->Simplify(&result, target);
                if (result.mRemovedTriangles == 0) break;
                for (MeshSection& section : mesh.mSections) {
                    const uint32 start = uint32(mesh.mIndices.Size());
                    section.mIndexStart[level] = start;
                    section.mIndexCount[level] = 0;
                    const uint32 levelZeroCount = section.mIndexCount[0];
                    if (levelZeroCount == 0 || uint64(section.mIndexStart[0]) + levelZeroCount > levelZeroIndices)
                        continue;
                    scratch.Resize(levelZeroCount);
                    const uint32 written = simplifier->GetIndices(scratch.Data(), section.mIndexStart[0], levelZeroCount);
                    for (uint32 i = 0; i < written; ++i) mesh.mIndices.PushBack(scratch[i]);
                    section.mIndexCount[level] = written;
                }
                ++generated;
            }
        }
    }
    for (uint32 level = generated + 1; level < levelCount; ++level) CopyLodLevel(mesh, generated, level);
    return generated;
}
