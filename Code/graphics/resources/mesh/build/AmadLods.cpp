// AL_AMAD level-of-detail generation: repeated cheapest-edge collapses over
// welded positions, with a plane quadric per position and seam copies that
// move to the matching copy at the kept position. Linear scans throughout:
// meshes that ask for AMAD are expected to be small.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/Math/Numeric.h"
#include "graphics/resources/mesh/build/MeshGeometryBuild.h"
#include "graphics/resources/mesh/build/MeshLodBuild.h"

namespace {

struct AmadQuadric {
    double q[10] = {};  // xx xy xz xw yy yz yw zz zw ww
    void AddPlane(double a, double b, double c, double d, double w) {
        const double p[4] = {a, b, c, d};
        int k = 0;
        for (int i = 0; i < 4; ++i)
            for (int j = i; j < 4; ++j) q[k++] += w * p[i] * p[j];
    }
    void Add(const AmadQuadric& o) {
        for (int i = 0; i < 10; ++i) q[i] += o.q[i];
    }
    double Evaluate(const float* p) const {
        const double v[4] = {p[0], p[1], p[2], 1.0};
        double sum = 0.0;
        int k = 0;
        for (int i = 0; i < 4; ++i)
            for (int j = i; j < 4; ++j) sum += (i == j ? 1.0 : 2.0) * q[k++] * v[i] * v[j];
        return sum;
    }
};

struct AmadTriangle {
    uint32 copies[3];
    uint32 section;
    bool alive;
};

struct AmadEdge {
    uint32 positions[2];  // lower first
    std::vector<uint32> triangles;
    bool border = true;
    bool valid = true;
    double cost = 0.0;
    bool keepFirst = true;  // the first position stays, the second moves
};

struct AmadBuild {
    MeshGeometry& mesh;
    std::vector<float> positions;  // welded, three floats each
    std::vector<AmadQuadric> quadrics;
    std::vector<bool> positionValid;
    std::vector<uint32> copyPosition;  // per vertex copy
    std::vector<uint32> copyCurrent;
    std::vector<AmadTriangle> triangles;
    std::vector<AmadEdge> edges;
    std::vector<uint32> sectionFirst, sectionCount;

    explicit AmadBuild(MeshGeometry& m) : mesh(m) {}

    uint32 WeldPosition(const float* p) {
        const uint32 n = uint32(positions.size() / 3);
        for (uint32 i = 0; i < n; ++i) {
            const float* q = &positions[i * 3];
            if (std::fabs(p[0] - q[0]) < 0.001f && std::fabs(p[1] - q[1]) < 0.001f && std::fabs(p[2] - q[2]) < 0.001f)
                return i;
        }
        positions.insert(positions.end(), p, p + 3);
        return n;
    }

    uint32 FindOrAddEdge(uint32 a, uint32 b, uint32 triangle) {
        if (b < a) std::swap(a, b);
        for (uint32 i = 0; i < edges.size(); ++i)
            if (edges[i].valid && edges[i].positions[0] == a && edges[i].positions[1] == b) {
                AmadEdge& e = edges[i];
                // A shared edge stays a border only between sections.
                bool sameSection = true;
                for (uint32 t : e.triangles) sameSection &= triangles[t].section == triangles[triangle].section;
                e.border = !sameSection;
                e.triangles.push_back(triangle);
                return i;
            }
        AmadEdge e;
        e.positions[0] = a;
        e.positions[1] = b;
        e.triangles.push_back(triangle);
        edges.push_back(e);
        return uint32(edges.size() - 1);
    }

    uint32 Pos(uint32 triangle, int corner) const { return copyPosition[triangles[triangle].copies[corner]]; }

    void SetUp() {
        copyPosition.resize(mesh.mVertices.Size());
        copyCurrent.resize(mesh.mVertices.Size());
        for (uint32 v = 0; v < mesh.mVertices.Size(); ++v) {
            copyPosition[v] = WeldPosition(mesh.mVertices[v].mPosition);
            copyCurrent[v] = v;
        }
        const uint32 positionCount = uint32(positions.size() / 3);
        quadrics.assign(positionCount, AmadQuadric());
        positionValid.assign(positionCount, true);
        for (uint32 s = 0; s < mesh.mSections.Size(); ++s) {
            const MeshSection& section = mesh.mSections[s];
            sectionFirst.push_back(uint32(triangles.size()));
            for (uint32 i = 0; i + 2 < section.mIndexCount[0]; i += 3) {
                AmadTriangle t;
                for (int c = 0; c < 3; ++c) t.copies[c] = mesh.mIndices[section.mIndexStart[0] + i + uint32(c)];
                t.section = s;
                t.alive = true;
                triangles.push_back(t);
            }
            sectionCount.push_back(uint32(triangles.size()) - sectionFirst.back());
        }
        for (uint32 t = 0; t < triangles.size(); ++t)
            for (int c = 0; c < 3; ++c) FindOrAddEdge(Pos(t, c), Pos(t, (c + 1) % 3), t);
        for (uint32 t = 0; t < triangles.size(); ++t) {
            const float* p[3];
            for (int c = 0; c < 3; ++c) p[c] = &positions[Pos(t, c) * 3];
            const double e1[3] = {double(p[1][0]) - p[0][0], double(p[1][1]) - p[0][1], double(p[1][2]) - p[0][2]};
            const double e2[3] = {double(p[2][0]) - p[0][0], double(p[2][1]) - p[0][1], double(p[2][2]) - p[0][2]};
            double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (!(length > 1e-12)) {
                triangles[t].alive = false;
                continue;
            }
            for (double& v : n) v /= length;
            const double d = -(n[0] * p[0][0] + n[1] * p[0][1] + n[2] * p[0][2]);
            for (int c = 0; c < 3; ++c) quadrics[Pos(t, c)].AddPlane(n[0], n[1], n[2], d, 1.0);
            // Border edges are held by a plane through them, upright on the triangle.
            for (int c = 0; c < 3; ++c) {
                const uint32 a = Pos(t, c), b = Pos(t, (c + 1) % 3);
                const AmadEdge* edge = nullptr;
                for (const AmadEdge& e : edges)
                    if (e.positions[0] == std::min(a, b) && e.positions[1] == std::max(a, b)) edge = &e;
                if (!edge || !edge->border) continue;
                const float* pa = &positions[a * 3];
                const float* pb = &positions[b * 3];
                double dir[3] = {double(pb[0]) - pa[0], double(pb[1]) - pa[1], double(pb[2]) - pa[2]};
                const double dl = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
                if (!(dl > 1e-12)) continue;
                for (double& v : dir) v /= dl;
                double m[3] = {dir[1] * n[2] - dir[2] * n[1], dir[2] * n[0] - dir[0] * n[2], dir[0] * n[1] - dir[1] * n[0]};
                const double ml = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
                if (!(ml > 1e-12)) continue;
                for (double& v : m) v /= ml;
                const double md = -(m[0] * pa[0] + m[1] * pa[1] + m[2] * pa[2]);
                quadrics[a].AddPlane(m[0], m[1], m[2], md, 100.0);
                quadrics[b].AddPlane(m[0], m[1], m[2], md, 100.0);
            }
        }
        for (AmadEdge& e : edges) Evaluate(e);
    }

    // Copies still drawn by an alive triangle at a position.
    std::vector<uint32> CopiesAt(uint32 position) const {
        std::vector<uint32> out;
        for (const AmadTriangle& t : triangles) {
            if (!t.alive) continue;
            for (uint32 c : t.copies)
                if (copyPosition[c] == position) {
                    bool known = false;
                    for (uint32 o : out) known |= o == copyCurrent[c];
                    if (!known) out.push_back(copyCurrent[c]);
                }
        }
        return out;
    }

    double DirectionCost(uint32 keep, uint32 move) const {
        double cost = quadrics[move].Evaluate(&positions[keep * 3]);
        const std::vector<uint32> kept = CopiesAt(keep);
        for (uint32 c : CopiesAt(move)) {
            double best = 0.0;
            bool any = false;
            for (uint32 k : kept) {
                const double d = AttributeDistance(mesh.mVertices[c], mesh.mVertices[k]);
                if (!any || d < best) best = d;
                any = true;
            }
            cost += best;
        }
        return cost;
    }

    void Evaluate(AmadEdge& e) {
        bool alive = false;
        for (uint32 t : e.triangles) alive |= triangles[t].alive;
        e.valid = e.valid && alive;
        if (!e.valid) return;
        const double first = DirectionCost(e.positions[0], e.positions[1]);
        const double second = DirectionCost(e.positions[1], e.positions[0]);
        e.keepFirst = first <= second;
        e.cost = e.keepFirst ? first : second;
    }

    void Collapse(uint32 index) {
        const uint32 keep = edges[index].keepFirst ? edges[index].positions[0] : edges[index].positions[1];
        const uint32 move = edges[index].keepFirst ? edges[index].positions[1] : edges[index].positions[0];
        // Partners are chosen among the copies drawn at the kept position
        // before the edge's triangles go.
        const std::vector<uint32> kept = CopiesAt(keep);
        for (uint32 t : edges[index].triangles) triangles[t].alive = false;
        // Every copy at the moving position goes to its partner at the kept one.
        for (uint32 c = 0; c < copyPosition.size(); ++c) {
            if (copyPosition[c] != move) continue;
            uint32 partner = kept.empty() ? copyCurrent[c] : kept[0];
            double best = 0.0;
            for (size_t k = 0; k < kept.size(); ++k) {
                const double d = AttributeDistance(mesh.mVertices[copyCurrent[c]], mesh.mVertices[kept[k]]);
                if (k == 0 || d < best) {
                    best = d;
                    partner = kept[k];
                }
            }
            copyCurrent[c] = partner;
            copyPosition[c] = keep;
        }
        quadrics[keep].Add(quadrics[move]);
        positionValid[move] = false;
        edges[index].valid = false;
        // Triangles whose corners now share a position die.
        for (AmadTriangle& t : triangles)
            if (t.alive && (copyPosition[t.copies[0]] == copyPosition[t.copies[1]] ||
                            copyPosition[t.copies[1]] == copyPosition[t.copies[2]] ||
                            copyPosition[t.copies[0]] == copyPosition[t.copies[2]]))
                t.alive = false;
        // Edges at the moving position move to the kept one, merging with
        // an edge that already joins the same positions.
        for (uint32 i = 0; i < edges.size(); ++i) {
            AmadEdge& e = edges[i];
            if (!e.valid || (e.positions[0] != move && e.positions[1] != move)) continue;
            uint32 other = e.positions[0] == move ? e.positions[1] : e.positions[0];
            const uint32 a = std::min(keep, other), b = std::max(keep, other);
            int32 target = -1;
            for (uint32 j = 0; j < edges.size() && target < 0; ++j)
                if (j != i && edges[j].valid && edges[j].positions[0] == a && edges[j].positions[1] == b)
                    target = int32(j);
            if (target >= 0) {
                for (uint32 t : e.triangles) edges[size_t(target)].triangles.push_back(t);
                e.valid = false;
            } else {
                e.positions[0] = a;
                e.positions[1] = b;
            }
        }
        for (AmadEdge& e : edges)
            if (e.valid && (e.positions[0] == keep || e.positions[1] == keep)) Evaluate(e);
        for (AmadEdge& e : edges)
            if (e.valid) {
                bool alive = false;
                for (uint32 t : e.triangles) alive |= triangles[t].alive;
                e.valid = alive;
            }
    }

    void Run(double threshold) {
        for (;;) {
            int32 best = -1;
            for (uint32 i = 0; i < edges.size(); ++i)
                if (edges[i].valid && edges[i].cost < threshold && (best < 0 || edges[i].cost < edges[size_t(best)].cost))
                    best = int32(i);
            if (best < 0) return;
            Collapse(uint32(best));
        }
    }
};

float AmadHalf(uint16 h) { return HalfToFloat(h); }
float AmadDir(uint8 b) { return float(b) / 127.5f - 1.0f; }

}  // namespace

float AttributeDistance(const MeshVertex& a, const MeshVertex& b) {
    float sum = 0.0f;
    for (int i = 0; i < 2; ++i) sum += 2.0f * std::fabs(AmadHalf(a.mUV0[i]) - AmadHalf(b.mUV0[i]));
    for (int i = 0; i < 2; ++i) sum += 2.0f * std::fabs(AmadHalf(a.mUV1[i]) - AmadHalf(b.mUV1[i]));
    const uint8* da[3] = {a.mNormal, a.mTangent, a.mBinormal};
    const uint8* db[3] = {b.mNormal, b.mTangent, b.mBinormal};
    float colour = 0.0f;
    for (int k = 0; k < 3; ++k) {
        float dot = 0.0f;
        for (int i = 0; i < 3; ++i) dot += AmadDir(da[k][i]) * AmadDir(db[k][i]);
        sum += (1.0f - dot) / 2.0f;
        const float dc = (float(da[k][3]) - float(db[k][3])) / 255.0f;
        colour += dc * dc;
    }
    return 0.5f * (sum + 0.5f * colour);
}

uint32 GenerateAmadLods(MeshGeometry& mesh, const float* distances, uint32 levelCount) {
    if (levelCount > uint32(kMeshLodCount)) levelCount = kMeshLodCount;
    if (levelCount < 2 || mesh.mVertices.IsEmpty() || mesh.mIndices.IsEmpty()) return 0;
    AmadBuild state(mesh);
    state.SetUp();
    for (uint32 level = 1; level < levelCount; ++level) {
        for (MeshSection& section : mesh.mSections) section.mIndexStart[level] = section.mIndexCount[level] = 0;
        state.Run(double(distances[level]) / 64.0);
        for (uint32 s = 0; s < mesh.mSections.Size(); ++s) {
            MeshSection& section = mesh.mSections[s];
            section.mIndexStart[level] = uint32(mesh.mIndices.Size());
            for (uint32 t = state.sectionFirst[s]; t < state.sectionFirst[s] + state.sectionCount[s]; ++t) {
                const AmadTriangle& tri = state.triangles[t];
                if (!tri.alive) continue;
                for (uint32 c : tri.copies) mesh.mIndices.PushBack(uint16(state.copyCurrent[c]));
            }
            section.mIndexCount[level] = uint32(mesh.mIndices.Size()) - section.mIndexStart[level];
        }
    }
    return levelCount - 1;
}
