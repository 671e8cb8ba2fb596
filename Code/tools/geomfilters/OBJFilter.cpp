#include "tools/geomfilters/OBJFilter.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Base/Log.h"
#include "Base/Platform/ChildProcess.h"
#include "Base/Platform/FileSystem.h"
#include "Base/RunEnv.h"
#include "resources/ResourceMgr.h"

namespace {

struct ObjLineTokens {
    // Token i is [begin[i], end[i]).
    const char* begin[kMaxOBJFaceCorners + 2];
    const char* end[kMaxOBJFaceCorners + 2];
    uint32 count = 0;
    bool overflow = false;
};

bool IsObjBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

void SplitObjLine(const char* p, const char* lineEnd, ObjLineTokens& out) {
    out.count = 0;
    out.overflow = false;
    while (p < lineEnd) {
        while (p < lineEnd && IsObjBlank(*p)) ++p;
        if (p >= lineEnd || *p == '#') break;
        const char* start = p;
        while (p < lineEnd && !IsObjBlank(*p) && *p != '#') ++p;
        if (out.count == kMaxOBJFaceCorners + 2) {
            out.overflow = true;
            return;
        }
        out.begin[out.count] = start;
        out.end[out.count] = p;
        ++out.count;
    }
}

// A whole token as a finite float.
bool ParseObjFloat(const char* b, const char* e, float& out) {
    char buffer[64];
    const size_t n = size_t(e - b);
    if (n == 0 || n >= sizeof(buffer)) return false;
    std::memcpy(buffer, b, n);
    buffer[n] = 0;
    char* stop = nullptr;
    const float v = std::strtof(buffer, &stop);
    if (stop != buffer + n || !std::isfinite(v)) return false;
    out = v;
    return true;
}

bool ParseObjInt(const char* b, const char* e, int64_t& out) {
    char buffer[24];
    const size_t n = size_t(e - b);
    if (n == 0 || n >= sizeof(buffer)) return false;
    std::memcpy(buffer, b, n);
    buffer[n] = 0;
    char* stop = nullptr;
    const long long v = std::strtoll(buffer, &stop, 10);
    if (stop != buffer + n) return false;
    out = v;
    return true;
}

// A 1-based or negative (relative) index into count elements; -1 when it
// names none.
int64_t ResolveObjIndex(int64_t index, size_t count) {
    if (index > 0 && uint64_t(index) <= count) return index - 1;
    if (index < 0 && 0 - uint64_t(index) <= count) return int64_t(count) + index;
    return -1;
}

struct ObjCorner {
    int64_t position = -1;
    int64_t uv = -1;
    int64_t normal = -1;
};

int32 FindOrAddObjName(Array<String>& names, const String& name) {
    for (size_t i = 0; i < names.Size(); ++i)
        if (names[i] == name) return int32(i);
    names.PushBack(name);
    return int32(names.Size() - 1);
}

// Any unit vector at right angles to n.
Vector ObjPerpendicular(const Vector& n) {
    const Vector axis = std::fabs(n.x) < 0.9f ? Vector(1, 0, 0) : Vector(0, 1, 0);
    Vector t = Vector::Cross(axis, n);
    const float len = t.Length();
    return len > 1e-12f ? t * (1.0f / len) : Vector(1, 0, 0);
}

// Tangent and binormal of one corner: the triangle's UV directions made
// perpendicular to the corner's normal; any frame when the UVs are degenerate.
void ObjCornerFrame(const Vector& normal, const Vector& uDir, const Vector& vDir, bool haveUV, Vector& tangent,
                    Vector& binormal) {
    Vector t = haveUV ? uDir - normal * Vector::Dot(normal, uDir) : Vector();
    const float len = t.Length();
    if (!haveUV || len < 1e-12f) {
        tangent = ObjPerpendicular(normal);
    } else {
        tangent = t * (1.0f / len);
    }
    binormal = Vector::Cross(normal, tangent);
    // Keep the binormal on the side the V direction points to (mirrored UVs).
    if (haveUV && Vector::Dot(binormal, vDir) < 0.0f) binormal = binormal * -1.0f;
}

Vector ObjSafeNormal(const Vector& v) {
    const float len = v.Length();
    return len > 1e-20f ? v * (1.0f / len) : Vector();
}

}  // namespace

void SplitOBJMaterialName(const String& full, String& name, uint32& flags) {
    const char* text = full.CStr();
    const char* at = std::strrchr(text, '@');
    flags = 0;
    if (at) {
        const char* digits = at + 1;
        const size_t n = std::strlen(digits);
        bool hex = n >= 1 && n <= 8;
        for (size_t i = 0; hex && i < n; ++i) hex = std::isxdigit(uint8(digits[i])) != 0;
        if (hex) {
            flags = uint32(std::strtoul(digits, nullptr, 16));
            name = String(text, uint32(at - text));
            return;
        }
    }
    name = full;
}

bool ReadOBJText(const char* text, size_t size, ImportedGeometry& g, String& error) {
    Array<Vector> positions;
    Array<ImportedUV> uvs;
    Array<Vector> normals;
    int32 material = -1, part = -1, group = -1;
    ObjLineTokens tokens;
    ObjCorner corners[kMaxOBJFaceCorners];
    const char* p = text;
    const char* const end = text + size;
    uint32 lineNumber = 0;

    auto fail = [&](const char* what) {
        char line[160];
        std::snprintf(line, sizeof(line), "line %u: %s", lineNumber, what);
        error = String(line);
        g = ImportedGeometry();
        return false;
    };

    while (p < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!lineEnd) lineEnd = end;
        ++lineNumber;
        SplitObjLine(p, lineEnd, tokens);
        p = lineEnd < end ? lineEnd + 1 : end;
        if (tokens.overflow) return fail("too many items on the line");
        if (tokens.count == 0) continue;
        const std::string keyword(tokens.begin[0], tokens.end[0]);
        const uint32 args = tokens.count - 1;

        if (keyword == "v" || keyword == "vn") {
            if (args < 3) return fail("a vertex needs three coordinates");
            float xyz[3];
            for (int i = 0; i < 3; ++i)
                if (!ParseObjFloat(tokens.begin[1 + i], tokens.end[1 + i], xyz[i])) return fail("malformed number");
            (keyword == "v" ? positions : normals).PushBack(Vector(xyz[0], xyz[1], xyz[2]));
        } else if (keyword == "vt") {
            if (args < 1) return fail("a texture coordinate needs a value");
            ImportedUV uv;
            if (!ParseObjFloat(tokens.begin[1], tokens.end[1], uv.u)) return fail("malformed number");
            if (args >= 2 && !ParseObjFloat(tokens.begin[2], tokens.end[2], uv.v)) return fail("malformed number");
            uvs.PushBack(uv);
        } else if (keyword == "usemtl" || keyword == "o" || keyword == "g") {
            const String name = args >= 1 ? String(tokens.begin[1], tokens.end[tokens.count - 1]) : String("");
            if (keyword == "o") {
                part = FindOrAddObjName(g.mPartNames, name);
            } else if (keyword == "g") {
                group = FindOrAddObjName(g.mGroupNames, name);
            } else {
                ImportedMaterial m;
                SplitOBJMaterialName(name, m.mName, m.mFlags);
                material = int32(g.mMaterials.Size());
                g.mMaterials.PushBack(m);
            }
        } else if (keyword == "f") {
            if (args < 3) return fail("a face needs at least three corners");
            if (args > kMaxOBJFaceCorners) return fail("a face has too many corners");
            if (g.mTriangles.Size() + (args - 2) > kMaxOBJTriangles) return fail("too many triangles");
            bool hasAllUV = true;
            for (uint32 c = 0; c < args; ++c) {
                const char* b = tokens.begin[1 + c];
                const char* e = tokens.end[1 + c];
                const char* s1 = static_cast<const char*>(std::memchr(b, '/', size_t(e - b)));
                const char* s2 = s1 ? static_cast<const char*>(std::memchr(s1 + 1, '/', size_t(e - s1 - 1))) : nullptr;
                int64_t index = 0;
                ObjCorner& corner = corners[c];
                corner = ObjCorner();
                if (!ParseObjInt(b, s1 ? s1 : e, index)) return fail("malformed face corner");
                corner.position = ResolveObjIndex(index, positions.Size());
                if (corner.position < 0) return fail("a face corner names no vertex");
                if (s1) {
                    const char* uvEnd = s2 ? s2 : e;
                    if (uvEnd > s1 + 1) {
                        if (!ParseObjInt(s1 + 1, uvEnd, index)) return fail("malformed face corner");
                        corner.uv = ResolveObjIndex(index, uvs.Size());
                        if (corner.uv < 0) return fail("a face corner names no texture coordinate");
                    }
                    if (s2) {
                        if (!ParseObjInt(s2 + 1, e, index)) return fail("malformed face corner");
                        corner.normal = ResolveObjIndex(index, normals.Size());
                        if (corner.normal < 0) return fail("a face corner names no normal");
                    }
                }
                hasAllUV = hasAllUV && corner.uv >= 0;
            }
            // Faces before any "usemtl", "o" or "g" use an unnamed entry.
            if (material < 0) {
                material = int32(g.mMaterials.Size());
                g.mMaterials.PushBack(ImportedMaterial());
            }
            if (part < 0) part = FindOrAddObjName(g.mPartNames, String(""));
            if (group < 0) group = FindOrAddObjName(g.mGroupNames, String(""));
            const uint32 flags = g.mMaterials[size_t(material)].mFlags;

            Vector faceNormalSum;
            for (uint32 c = 1; c + 1 < args; ++c) {
                const Vector& a = positions[size_t(corners[0].position)];
                faceNormalSum += Vector::Cross(positions[size_t(corners[c].position)] - a,
                                               positions[size_t(corners[c + 1].position)] - a);
            }
            const Vector faceNormal = ObjSafeNormal(faceNormalSum);

            for (uint32 c = 1; c + 1 < args; ++c) {
                const ObjCorner* tri[3] = {&corners[0], &corners[c], &corners[c + 1]};
                ImportedTriangle t;
                for (int k = 0; k < 3; ++k) {
                    t.mPositions[k] = positions[size_t(tri[k]->position)];
                    t.mNormals[k] = tri[k]->normal >= 0 ? ObjSafeNormal(normals[size_t(tri[k]->normal)]) : faceNormal;
                    t.mColours[k][0] = Vector(1, 1, 1, 1);
                    t.mColours[k][1] = Vector(1, 1, 1, 1);
                    if (tri[k]->uv >= 0) t.mUVs[k][0] = uvs[size_t(tri[k]->uv)];
                }
                const Vector e1 = t.mPositions[1] - t.mPositions[0];
                const Vector e2 = t.mPositions[2] - t.mPositions[0];
                t.mFaceNormal = ObjSafeNormal(Vector::Cross(e1, e2));
                const float du1 = t.mUVs[1][0].u - t.mUVs[0][0].u, dv1 = t.mUVs[1][0].v - t.mUVs[0][0].v;
                const float du2 = t.mUVs[2][0].u - t.mUVs[0][0].u, dv2 = t.mUVs[2][0].v - t.mUVs[0][0].v;
                const float det = du1 * dv2 - du2 * dv1;
                const bool haveUV = hasAllUV && std::fabs(det) > 1e-12f;
                Vector uDir, vDir;
                if (haveUV) {
                    uDir = (e1 * dv2 - e2 * dv1) * (1.0f / det);
                    vDir = (e2 * du1 - e1 * du2) * (1.0f / det);
                }
                for (int k = 0; k < 3; ++k) ObjCornerFrame(t.mNormals[k], uDir, vDir, haveUV, t.mTangents[k], t.mBinormals[k]);
                t.mMaterial = material;
                t.mGroup = group;
                t.mPart = part;
                t.mFlags = flags;
                g.mTriangles.PushBack(t);
            }

            if (args <= ConvexPolygon::kMaxVertices) {
                ImportedPolygon poly;
                for (uint32 c = 0; c < args; ++c) {
                    const Vector& v = positions[size_t(corners[c].position)];
                    poly.mShape.AddVertex(Vector(v.x, v.y, v.z, 0.0f));
                    ImportedCorner corner;
                    corner.mDirections[0] = corners[c].normal >= 0 ? normals[size_t(corners[c].normal)] : faceNormal;
                    corner.mColours[0] = Vector(1, 1, 1, 1);
                    corner.mColours[1] = Vector(1, 1, 1, 1);
                    if (corners[c].uv >= 0) corner.mUVs[0] = uvs[size_t(corners[c].uv)];
                    poly.mCorners.PushBack(corner);
                }
                poly.mShape.mPlane = Plane(faceNormal, Vector::Dot(faceNormal, positions[size_t(corners[0].position)]));
                poly.mFlags = flags;
                poly.mMaterial = material;
                poly.mPart = part;
                g.mPolygons.PushBack(poly);
            }
        }
    }
    g.mHasUVSet[0] = uvs.Size() > 0 ? 1 : 0;
    g.mHasUVSet[1] = 0;
    return true;
}

bool OBJFilter::ImportGeometry(ProgressTask*) {
    String systemPath;
    BuildSystemPath(systemPath, mPath, String());
    FileHandle file = systemPath.Length() ? OpenFile(systemPath, 0) : nullptr;
    if (!file) {
        gLogResources.Begin(kLogError) << "OBJ file " << mPath << " cannot be opened.\n";
        return false;
    }
    const uint64 size = GetFileSizeByHandle(file);
    if (size > kMaxOBJFileBytes) {
        CloseHandleAndClear(file);
        gLogResources.Begin(kLogError) << "OBJ file " << mPath << " is too large (" << double(size)
                                       << " bytes); it is not read.\n";
        return false;
    }
    std::string bytes(size_t(size), '\0');
    const bool read = ReadFileExact(file, bytes.data(), size);
    CloseHandleAndClear(file);
    if (!read) {
        gLogResources.Begin(kLogError) << "OBJ file " << mPath << " cannot be read.\n";
        return false;
    }
    mGeometry = ImportedGeometry();
    String error;
    if (!ReadOBJText(bytes.data(), bytes.size(), mGeometry, error)) {
        gLogResources.Begin(kLogError) << "OBJ file " << mPath << " is refused: " << error << "\n";
        return false;
    }
    mGeometry.mSourcePath = mPath;
    return true;
}

NS_IMPLEMENT_CLASS(OBJFilter, GeomFileFilter, "/NE/Types/GeomFileFilters/")
