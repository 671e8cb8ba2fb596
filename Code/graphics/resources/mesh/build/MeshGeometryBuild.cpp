#include "graphics/resources/mesh/build/MeshGeometryBuild.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "graphics/resources/mesh/GeomFileFilter.h"
#include "graphics/resources/mesh/build/LightmapUV.h"
#include "graphics/resources/mesh/build/VertexCache.h"

namespace {

bool MeshBuildFail(MeshGeometry& out, String& error, const MeshBuildOptions& options, const char* what) {
    char text[256];
    std::snprintf(text, sizeof(text), "Mesh %s: %s; the build failed.", options.mSourceId ? options.mSourceId : "",
                  what);
    error = String(text);
    out.Clear();
    return false;
}

bool ScaleDiffersFromOne(float s) { return std::fabs(s - 1.0f) > 1e-6f * std::fmax(1.0f, std::fabs(s)); }

float TriangleUV1Area(const ImportedTriangle& t) {
    const float du1 = t.mUVs[1][1].u - t.mUVs[0][1].u, dv1 = t.mUVs[1][1].v - t.mUVs[0][1].v;
    const float du2 = t.mUVs[2][1].u - t.mUVs[0][1].u, dv2 = t.mUVs[2][1].v - t.mUVs[0][1].v;
    return 0.5f * std::fabs(du1 * dv2 - du2 * dv1);
}

void AddMeshEdge(Array<MeshEdge>& edges, uint16 a, uint16 b, uint16 triangle) {
    if (b < a) {
        const uint16 t = a;
        a = b;
        b = t;
    }
    for (MeshEdge& e : edges) {
        if (e.mVertices[0] == a && e.mVertices[1] == b) {
            e.mTriangles[1] = triangle;
            return;
        }
    }
    MeshEdge e;
    e.mVertices[0] = a;
    e.mVertices[1] = b;
    e.mTriangles[0] = triangle;
    edges.PushBack(e);
}

// UV set 1 for every triangle from UV set 0.
void GenerateMeshUV1(ImportedGeometry& g, const MeshBuildOptions& options) {
    Array<LightmapTriangle> triangles;
    triangles.Resize(g.mTriangles.Size());
    for (size_t i = 0; i < g.mTriangles.Size(); ++i) {
        const ImportedTriangle& t = g.mTriangles[i];
        LightmapTriangle& l = triangles[i];
        for (int32 c = 0; c < 3; ++c) {
            l.mPositions[c] = Vector3(t.mPositions[c]);
            l.mUv0[c][0] = t.mUVs[c][0].u;
            l.mUv0[c][1] = t.mUVs[c][0].v;
        }
        l.mNormal = Vector3(t.mFaceNormal);
    }
    GenerateLightmapUVs(triangles, options.mAutoUV1, options.mAutoUV1Gutter, options.mAutoUV1MinSize,
                        options.mAutoUV1SplitStrength);
    for (size_t i = 0; i < g.mTriangles.Size(); ++i)
        for (int32 c = 0; c < 3; ++c) {
            g.mTriangles[i].mUVs[c][1].u = triangles[i].mUv1[c][0];
            g.mTriangles[i].mUVs[c][1].v = triangles[i].mUv1[c][1];
        }
    g.mHasUVSet[1] = 1;
}

// The squared world-per-UV length ratio of one triangle in one UV set, or
// nothing when no edge has a usable UV length.
void AddTriangleDensity(const ImportedTriangle& t, int32 set, Array<float>& out) {
    float r = -1.0f;
    bool first = true;
    for (int32 e = 0; e < 3; ++e) {
        const int32 a = e, b = (e + 1) % 3;
        const float du = t.mUVs[b][set].u - t.mUVs[a][set].u, dv = t.mUVs[b][set].v - t.mUVs[a][set].v;
        const float uvLength = std::sqrt(du * du + dv * dv);
        const float worldLength = (t.mPositions[b] - t.mPositions[a]).Length();
        if (uvLength > 1e-6f) {
            const float ratio = worldLength / uvLength;
            r = first ? ratio : std::min(r, ratio);
        } else if (first) {
            r = -1.0f;
        }
        first = false;
        // After the first edge, an edge with a too short UV length leaves r.
    }
    if (r > 0.0f && r > 1e-6f * std::max(1.0f, r)) out.PushBack(r * r);
}

}  // namespace

float FinishSectionDensity(Array<float>& values, int32 bias) {
    const size_t count = values.Size();
    if (count == 0) return -1.0f;
    std::sort(values.begin(), values.end());
    if (count < 11) return values[count - 1];
    const size_t m = count - 1;
    const size_t lo = size_t(std::floor(0.4 * double(m) + 0.5));
    const size_t hi = size_t(std::floor(0.8 * double(m) + 0.5));
    double sum = 0.0, sumSq = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double v = i < lo ? values[lo] : (i >= hi ? values[hi] : values[i]);
        sum += v;
        sumSq += v * v;
    }
    const double w = sum / double(count);
    const double variance = std::fabs(sumSq / double(count) - w * w);
    const double d = variance < 1e-6 ? 0.0 : std::sqrt(variance);
    const double density = std::min(double(values[hi - 1]), w + d);
    const double scale = bias >= 0 ? double(1u << (bias > 30 ? 30 : bias)) : 1.0 / double(1u << (-bias > 30 ? 30 : -bias));
    return float(density * scale);
}

void OptimiseMeshVertexOrder(MeshGeometry& mesh) {
    Array<uint16> ordered;
    ordered.Reserve(mesh.mIndices.Size());
    for (MeshSection& section : mesh.mSections) {
        const MeshSection before = section;
        for (int32 level = 0; level < kMeshLodCount; ++level) {
            const uint32 start = section.mIndexStart[level], count = section.mIndexCount[level];
            // A level that repeats an earlier one (nothing left to simplify)
            // shares its run instead of storing it again.
            int32 same = -1;
            for (int32 earlier = 0; earlier < level && same < 0 && count != 0; ++earlier)
                if (before.mIndexStart[earlier] == start && before.mIndexCount[earlier] == count) same = earlier;
            if (same >= 0) {
                section.mIndexStart[level] = section.mIndexStart[same];
                section.mIndexCount[level] = section.mIndexCount[same];
                continue;
            }
            section.mIndexStart[level] = uint32(ordered.Size());
            if (count != 0 && size_t(start) + count <= mesh.mIndices.Size())
                OptimiseTriangleOrder(mesh.mIndices.begin() + start, count, ordered);
            section.mIndexCount[level] = uint32(ordered.Size()) - section.mIndexStart[level];
        }
        section.mBatchBase = 0;
    }
    if (ordered.Size() == 0) {
        mesh.mIndices.Clear();
        mesh.mVertices.Clear();
        return;
    }
    Array<uint16> renumbered;
    uint16 last = 0;
    RenumberByFirstUse(ordered.begin(), uint32(ordered.Size()), renumbered, last);
    uint16 smallest = renumbered[0];
    for (uint16 i : renumbered) smallest = i < smallest ? i : smallest;
    // Vertices in order of first use; unreferenced ones are dropped.
    Array<MeshVertex> vertices;
    vertices.Resize(size_t(last - smallest) + 1);
    for (size_t i = 0; i < renumbered.Size(); ++i) {
        renumbered[i] = uint16(renumbered[i] - smallest);
        vertices[renumbered[i]] = mesh.mVertices[ordered[i]];
    }
    mesh.mVertices = vertices;
    mesh.mIndices = renumbered;
}

void MeshGeometry::Clear() {
    mSections.Clear();
    mVertices.Clear();
    mIndices.Clear();
    mEdges.Clear();
    mSockets.Clear();
    for (Array<ConvexPolygon>& list : mPolygons.mLists) list.Clear();
    mBounds = Box::Empty();
    mUVArea = 0.0f;
    mHasUVSet[0] = mHasUVSet[1] = false;
    mSourcePath = String();
    for (uint32& target : mLodTargets) target = 0;
}

bool BuildMeshGeometry(ImportedGeometry& g, const MeshBuildOptions& options, MeshGeometry& out, String& error) {
    out.Clear();
    out.mSourcePath = g.mSourcePath;

    // DISABLED never generates; AUTOMATIC only when the source has no UV set 1.
    const uint32 uvMode = options.mAutoUV1;
    if (uvMode == uint32(LightmapPackMode::BinPack) || uvMode == uint32(LightmapPackMode::QuadtreePack) ||
        (uvMode == uint32(LightmapPackMode::Automatic) && g.mHasUVSet[1] == 0))
        GenerateMeshUV1(g, options);

    double uvArea = 0.0;
    for (const ImportedTriangle& t : g.mTriangles) uvArea += TriangleUV1Area(t);
    out.mUVArea = float(100.0 * uvArea);

    const Vector s(g.mImportScale * options.mImportScale.x, g.mImportScale * options.mImportScale.y,
                   g.mImportScale * options.mImportScale.z);
    if (ScaleDiffersFromOne(s.x) || ScaleDiffersFromOne(s.y) || ScaleDiffersFromOne(s.z)) {
        for (ImportedTriangle& t : g.mTriangles)
            for (Vector& p : t.mPositions) p = Vector(p.x * s.x, p.y * s.y, p.z * s.z, p.w);
        for (ImportedPolygon& poly : g.mPolygons)
            for (uint32 i = 0; i < poly.mShape.mNumVertices; ++i) {
                Vector& p = poly.mShape.mVertices[i];
                p = Vector(p.x * s.x, p.y * s.y, p.z * s.z, p.w);
            }
    }

    // Parts with triangles get compact indices in part order.
    const size_t partCount = g.mPartNames.Size();
    Array<int32> partCompact;
    partCompact.Resize(partCount > 0 ? partCount : 1);
    for (int32& c : partCompact) c = 0;
    for (const ImportedTriangle& t : g.mTriangles)
        if (t.mPart >= 0 && size_t(t.mPart) < partCompact.Size()) partCompact[size_t(t.mPart)] = 1;
    for (size_t i = 0, next = 0; i < partCompact.Size(); ++i) partCompact[i] = partCompact[i] ? int32(next++) : -1;

    // Sections, and the section of every triangle.
    const size_t materialCount = g.mMaterials.Size();
    Array<int32> materialToSection;
    materialToSection.Resize(materialCount);
    Array<int32> triangleSection;
    triangleSection.Resize(g.mTriangles.Size());
    for (int32& v : triangleSection) v = -1;
    for (size_t m = 0; m < materialCount; ++m) {
        const ImportedMaterial& material = g.mMaterials[m];
        materialToSection[m] = -1;
        if (!options.mSupportRigidAnimation) {
            MeshSection section;
            section.mName = Symbol(material.mName);
            section.mFlags = material.mFlags;
            section.mMaterialIndex = uint32(m);
            materialToSection[m] = int32(out.mSections.Size());
            out.mSections.PushBack(section);
            continue;
        }
        // One section per part present with this material; the triangles
        // are sorted by (material, part).
        int32 currentPart = -1;
        for (size_t i = 0; i < g.mTriangles.Size(); ++i) {
            const ImportedTriangle& t = g.mTriangles[i];
            if (t.mMaterial != int32(m)) continue;
            if (t.mPart != currentPart || materialToSection[m] < 0) {
                currentPart = t.mPart;
                MeshSection section;
                section.mName = Symbol(material.mName);
                const bool namedPart = currentPart >= 0 && size_t(currentPart) < partCount;
                if (namedPart) section.mNodeName = Symbol(g.mPartNames[size_t(currentPart)]);
                section.mFlags = t.mFlags | material.mFlags;
                const int32 compact = namedPart ? partCompact[size_t(currentPart)] : 0;
                section.mMaterialIndex = uint32(compact > 0 ? compact : 0);
                materialToSection[m] = int32(out.mSections.Size());
                out.mSections.PushBack(section);
                Matrix44 socket;
                if (namedPart)
                    for (const ImportedNode& node : g.mNodes)
                        if (node.mName == g.mPartNames[size_t(currentPart)]) {
                            socket = node.mTransform;
                            break;
                        }
                out.mSockets.PushBack(socket);
            }
            triangleSection[i] = materialToSection[m];
        }
    }
    if (!options.mSupportRigidAnimation)
        for (size_t i = 0; i < g.mTriangles.Size(); ++i) {
            const int32 m = g.mTriangles[i].mMaterial;
            if (m >= 0 && size_t(m) < materialCount) triangleSection[i] = materialToSection[size_t(m)];
        }
    if (out.mSections.Size() > kMaxMeshSections) {
        char what[96];
        std::snprintf(what, sizeof(what), "%u sections (at most %u)", uint32(out.mSections.Size()), kMaxMeshSections);
        return MeshBuildFail(out, error, options, what);
    }

    // Imported polygons name sections from here on.
    auto polygonSection = [&](const ImportedPolygon& p) {
        return p.mMaterial >= 0 && size_t(p.mMaterial) < materialCount ? materialToSection[size_t(p.mMaterial)] : -1;
    };
    out.mVertices.Reserve(g.mTriangles.Size() * 2);
    for (const ImportedPolygon& p : g.mPolygons) {
        bool plain = false;
        AddFlaggedPolygon(out.mPolygons, p.mShape, &plain, p.mFlags, options.mSourceId);
    }

    // Two lists per section (one per UV set) of squared world-per-UV ratios.
    Array<Array<float>> densities;
    densities.Resize(out.mSections.Size() * 2);
    VertexWeldMap weld;
    for (size_t i = 0; i < g.mTriangles.Size(); ++i) {
        const ImportedTriangle& t = g.mTriangles[i];
        if (t.mFlags & kSurfaceNoRender) continue;
        if (options.mIsCollisionSource && (t.mFlags & kSurfaceCollisionOnlyMask)) continue;
        const int32 sectionIndex = triangleSection[i];
        const uint32 sectionFlags = sectionIndex >= 0 ? out.mSections[size_t(sectionIndex)].mFlags : 0;
        bool plain = false;
        AddFlaggedTriangle(out.mPolygons, t.mPositions, t.mFaceNormal, &plain, sectionFlags, options.mSourceId);
        if (!plain) continue;
        if (out.mVertices.Size() + 3 >= 65535)
            return MeshBuildFail(out, error, options, "the vertex count reaches the 16-bit limit (65,534)");
        // A triangle without a section has no material to be drawn with.
        if (sectionIndex < 0) continue;
        MeshSection& section = out.mSections[size_t(sectionIndex)];
        if (section.mIndexCount[0] == 0) section.mIndexStart[0] = uint32(out.mIndices.Size());
        for (const Vector& p : t.mPositions) section.mBounds.ExtendByPoint(Vector(p.x, p.y, p.z, 0.0f));
        section.mSurfaceArea +=
            0.5f * Vector::Cross(t.mPositions[0] - t.mPositions[1], t.mPositions[1] - t.mPositions[2]).Length();
        AddTriangleDensity(t, 0, densities[size_t(sectionIndex) * 2]);
        AddTriangleDensity(t, 1, densities[size_t(sectionIndex) * 2 + 1]);
        uint32 corners[3];
        for (int32 c = 0; c < 3; ++c) corners[c] = weld.Weld(out.mVertices, PackMeshVertex(t, c));
        if (corners[0] == corners[1] || corners[1] == corners[2] || corners[0] == corners[2]) continue;
        for (uint32 c : corners) out.mIndices.PushBack(uint16(c));
        section.mIndexCount[0] += 3;
    }

    for (size_t i = 0; i < out.mSections.Size(); ++i)
        for (int32 set = 0; set < 2; ++set)
            out.mSections[i].mUVDensity[set] = FinishSectionDensity(densities[i * 2 + size_t(set)],
                                                                    options.mTextureStreamingBias);
    densities.Clear();

    if (options.mLodCount >= 2 && options.mAutoLod != kAutoLodDisabled && !out.mVertices.IsEmpty() &&
        !out.mIndices.IsEmpty())
    {
        if (options.mAutoLod == kAutoLodAmad)
            GenerateAmadLods(out, options.mLodDistances, options.mLodCount);
        else
            GenerateQuadricLods(out, options.mAutoLod, options.mLodCount, options.mLodSettings, out.mLodTargets);
    }

    OptimiseMeshVertexOrder(out);

    for (const ImportedPolygon& p : g.mPolygons) {
        if (p.mFlags & 0x1) continue;
        const int32 section = polygonSection(p);
        if (section >= 0 && size_t(section) < out.mSections.Size() && (out.mSections[size_t(section)].mFlags & 0x1))
            continue;
        for (uint32 v = 0; v < p.mShape.mNumVertices; ++v) {
            const Vector& q = p.mShape.mVertices[v];
            out.mBounds.ExtendByPoint(Vector(q.x, q.y, q.z, 0.0f));
        }
    }
    out.mHasUVSet[0] = g.mHasUVSet[0] != 0;
    out.mHasUVSet[1] = g.mHasUVSet[1] != 0;

    // Sections that drew nothing go, with their sockets.
    for (size_t i = out.mSections.Size(); i-- > 0;) {
        if (out.mSections[i].mIndexCount[0] != 0) continue;
        out.mSections.Erase(out.mSections.begin() + i, out.mSections.begin() + i + 1);
        if (i < out.mSockets.Size()) out.mSockets.Erase(out.mSockets.begin() + i, out.mSockets.begin() + i + 1);
    }

    if (options.mMeshDataUsedExternally) {
        const size_t triangles = out.mIndices.Size() / 3;
        if (triangles >= 0xFFFF)
            return MeshBuildFail(out, error, options, "65,535 triangles or more cannot be numbered in its edges");
        for (size_t t = 0; t < triangles; ++t) {
            const uint16* c = &out.mIndices[t * 3];
            AddMeshEdge(out.mEdges, c[0], c[1], uint16(t));
            AddMeshEdge(out.mEdges, c[1], c[2], uint16(t));
            AddMeshEdge(out.mEdges, c[2], c[0], uint16(t));
        }
    }
    return true;
}
