#pragma once
// OBJFilter ("/NE/Types/GeomFileFilters/OBJFilter"): reads Wavefront OBJ
// text into an ImportedGeometry record.
//
// Understood statements: "v x y z", "vt u v", "vn x y z", "f" with any
// number of corners ("p", "p/t", "p//n", "p/t/n"; negative indices count
// back from the last element read so far), "usemtl name" (the material of
// the faces that follow), "o name" (the part), "g name" (the group). Other
// statements and "#" comments are skipped.
//
// A material name may end in "@<hex>": the hexadecimal number (one to eight
// digits) becomes the material's surface flags and is not part of its name,
// so "glass@900" is the collision-only material "glass" with flags 0x900.
//
// Each face gives its fan triangles (corner 0, i, i + 1) and, when it has at
// most 16 corners, one ImportedPolygon. Normals come from "vn" or, without
// one, from the face; tangents and binormals follow UV set 0. OBJ has no
// second UV set, so mHasUVSet[1] stays 0 and the mesh build generates it.
//
// The text is outside input: a face corner that names no element read so
// far, a malformed number, a face with fewer than 3 or more than
// kMaxOBJFaceCorners corners, or more than kMaxOBJTriangles triangles fails
// the import with a message naming the line.
#include "graphics/resources/mesh/GeomFileFilter.h"

constexpr uint32 kMaxOBJFaceCorners = 256;
constexpr uint32 kMaxOBJTriangles = 4u * 1024u * 1024u;
constexpr uint64 kMaxOBJFileBytes = 512ull * 1024ull * 1024ull;

// Reads OBJ text into geometry (appending to an empty record). False with
// the reason in error when the text is refused; geometry is then cleared.
bool ReadOBJText(const char* text, size_t size, ImportedGeometry& geometry, String& error);

// Splits "name@<hex>" into name and flags; a name without a valid suffix is
// kept whole with flags 0.
void SplitOBJMaterialName(const String& full, String& name, uint32& flags);

class alignas(16) OBJFilter : public GeomFileFilter {
    NS_DECLARE_CLASS(OBJFilter, GeomFileFilter)
public:
    OBJFilter() = default;
    // Reads the file opened by Open (an engine path under the root folder).
    bool ImportGeometry(ProgressTask* progress) override;
};
