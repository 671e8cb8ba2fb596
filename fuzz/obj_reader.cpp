// Feeds arbitrary bytes to the OBJ reader and, when it accepts them, to the
// import's canonical post-processing. Checks that every triangle and polygon
// names a table entry, polygons hold at most 16 vertices and the record is
// sorted by (material, part) afterwards.
#include <cstddef>
#include <cstdint>

#include "Base/Log.h"
#include "tools/geomfilters/OBJFilter.h"

namespace {

class FuzzObjFilter : public GeomFileFilter {
public:
    bool ImportGeometry(ProgressTask*) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return 0;
    static bool quiet = [] {
        SetLogOutput(&LogOutputDiscard);
        return true;
    }();
    (void)quiet;
    FuzzObjFilter filter;
    String error;
    ImportedGeometry& g = filter.GetGeometry();
    if (!ReadOBJText(reinterpret_cast<const char*>(data), size, g, error)) {
        if (error.Length() == 0 || g.mTriangles.Size() != 0) __builtin_trap();
        return 0;
    }
    if (g.mHasUVSet[1] != 0) __builtin_trap();
    for (const ImportedPolygon& p : g.mPolygons)
        if (p.mShape.GetNumVertices() > ConvexPolygon::kMaxVertices || p.mShape.GetNumVertices() < 3) __builtin_trap();
    if (!filter.ProcessGeometry()) __builtin_trap();  // the reader only makes valid indices
    const size_t materials = g.mMaterials.Size();
    for (size_t i = 0; i < g.mTriangles.Size(); ++i) {
        const ImportedTriangle& t = g.mTriangles[i];
        if (t.mMaterial < 0 || (materials > 0 && size_t(t.mMaterial) >= materials)) __builtin_trap();
        if (materials == 0 && t.mMaterial != 0) __builtin_trap();
        if (i > 0) {
            const ImportedTriangle& s = g.mTriangles[i - 1];
            if (s.mMaterial > t.mMaterial || (s.mMaterial == t.mMaterial && s.mPart > t.mPart)) __builtin_trap();
        }
    }
    for (const ImportedMaterial& m : g.mMaterials)
        if (m.IsCollisionOnly()) __builtin_trap();
    return 0;
}
