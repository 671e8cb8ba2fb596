#include "graphics/resources/mesh/GeomFileFilter.h"

#include <cstring>

#include "Base/Format.h"
#include "Base/Log.h"
#include "Base/Platform/FileSystem.h"
#include "Base/RunEnv.h"
#include "graphics/resources/mesh/build/StableMergeSort.h"
#include "resources/ResourceMgr.h"
#include "types/ObjectTypeRegistry.h"

namespace {

struct GeomFilterEntry {
    const char* extension;
    const char* typePath;
};

constexpr GeomFilterEntry kGeomFilters[] = {
    {".lwo", "/NE/Types/GeomFileFilters/LWOFilter"},
    {".obj", "/NE/Types/GeomFileFilters/OBJFilter"},
    {".x", "/NE/Types/GeomFileFilters/DotXFilter"},
    {".fbx", "/NE/Types/GeomFileFilters/FBXFilter"},
};

bool SameMaterialName(const String& a, const String& b) {
    return a.Length() == b.Length() && std::memcmp(a.CStr(), b.CStr(), a.Length()) == 0;
}

// Byte-wise ascending; a shorter name that is a prefix of a longer one first.
bool MaterialNameBefore(const String& a, const String& b) {
    const uint32 n = a.Length() < b.Length() ? a.Length() : b.Length();
    const int c = std::memcmp(a.CStr(), b.CStr(), n);
    return c != 0 ? c < 0 : a.Length() < b.Length();
}

template <class T>
bool ImportKeyBefore(const T& a, const T& b) {
    return a.mMaterial != b.mMaterial ? a.mMaterial < b.mMaterial : a.mPart < b.mPart;
}

}  // namespace

const char* FindGeomFilterTypePath(const String& extension) {
    for (const GeomFilterEntry& entry : kGeomFilters)
        if (extension == entry.extension) return entry.typePath;
    return "";
}

SmartPtr<Object> CreateGeomFileFilter(const String& path) {
    String systemPath;
    BuildSystemPath(systemPath, path, String());
    if (systemPath.Length() == 0 || !Exists(systemPath)) return SmartPtr<Object>();
    const char* typePath = FindGeomFilterTypePath(GetExtension(path));
    if (!typePath[0]) return SmartPtr<Object>();
    ObjectType* type = ObjectTypeRegistry::Get().FindType(String(typePath));
    if (!type) return SmartPtr<Object>();
    SmartPtr<Object> object;
    ObjectTypeRegistry::Get().CreateInstance(object, type);
    GeomFileFilter* filter = AsGeomFileFilter(object);
    if (!filter) return SmartPtr<Object>();
    filter->Open(path);
    return object;
}

bool GeomFileFilter::Import(ProgressTask* progress) {
    if (!ImportGeometry(progress)) return false;
    return ProcessGeometry();
}

bool GeomFileFilter::ProcessGeometry() {
    ImportedGeometry& g = mGeometry;
    const int32 materialCount = int32(g.mMaterials.Size());
    const int32 partCount = int32(g.mPartNames.Size());
    // Outside input: every index must name an entry of its table (a part
    // index of 0 is accepted without part names).
    auto badIndex = [&](int32 material, int32 part) {
        return material < 0 || material >= (materialCount > 0 ? materialCount : 1) || part < 0 ||
               part >= (partCount > 0 ? partCount : 1);
    };
    for (const ImportedTriangle& t : g.mTriangles) {
        if (badIndex(t.mMaterial, t.mPart)) {
            gLogResources.Begin(kLogError) << "Geometry " << mPath << ": a triangle names material " << t.mMaterial
                                           << " and part " << t.mPart << " outside the tables ("
                                           << materialCount << " materials, " << partCount
                                           << " parts); the import failed.\n";
            return false;
        }
    }
    for (const ImportedPolygon& p : g.mPolygons) {
        if (badIndex(p.mMaterial, p.mPart)) {
            gLogResources.Begin(kLogError) << "Geometry " << mPath << ": a polygon names material " << p.mMaterial
                                           << " and part " << p.mPart << " outside the tables ("
                                           << materialCount << " materials, " << partCount
                                           << " parts); the import failed.\n";
            return false;
        }
    }

    auto remap = [&](const Array<int32>& newIndex) {
        for (ImportedTriangle& t : g.mTriangles)
            t.mMaterial = t.mMaterial >= 0 && size_t(t.mMaterial) < newIndex.Size() ? newIndex[size_t(t.mMaterial)] : 0;
        for (ImportedPolygon& p : g.mPolygons)
            p.mMaterial = p.mMaterial >= 0 && size_t(p.mMaterial) < newIndex.Size() ? newIndex[size_t(p.mMaterial)] : 0;
    };

    // 1. Duplicates: equal name and equal flags share the first one's entry.
    {
        Array<ImportedMaterial> unique;
        Array<int32> newIndex;
        newIndex.Resize(g.mMaterials.Size());
        bool anyDuplicate = false;
        for (size_t i = 0; i < g.mMaterials.Size(); ++i) {
            const ImportedMaterial& m = g.mMaterials[i];
            int32 found = -1;
            for (size_t u = 0; u < unique.Size() && found < 0; ++u)
                if (unique[u].mFlags == m.mFlags && SameMaterialName(unique[u].mName, m.mName)) found = int32(u);
            if (found >= 0) {
                newIndex[i] = found;
                anyDuplicate = true;
            } else {
                newIndex[i] = int32(unique.Size());
                unique.PushBack(m);
            }
        }
        if (anyDuplicate) {
            g.mMaterials = unique;
            remap(newIndex);
        }
    }

    // 2. Collision-only materials go (their geometry lands on material 0);
    // the rest are ordered by name.
    {
        Array<int32> kept;  // old indices, then sorted by name
        for (size_t i = 0; i < g.mMaterials.Size(); ++i)
            if (!g.mMaterials[i].IsCollisionOnly()) kept.PushBack(int32(i));
        // Insertion sort keeps equal names in their table order.
        for (size_t i = 1; i < kept.Size(); ++i) {
            const int32 v = kept[i];
            size_t j = i;
            while (j > 0 && MaterialNameBefore(g.mMaterials[size_t(v)].mName, g.mMaterials[size_t(kept[j - 1])].mName)) {
                kept[j] = kept[j - 1];
                --j;
            }
            kept[j] = v;
        }
        Array<int32> newIndex;
        newIndex.Resize(g.mMaterials.Size());
        for (size_t i = 0; i < newIndex.Size(); ++i) newIndex[i] = 0;
        Array<ImportedMaterial> ordered;
        ordered.Reserve(kept.Size());
        for (size_t i = 0; i < kept.Size(); ++i) {
            newIndex[size_t(kept[i])] = int32(i);
            ordered.PushBack(g.mMaterials[size_t(kept[i])]);
        }
        g.mMaterials = ordered;
        remap(newIndex);
    }

    // 3. Triangles and polygons by (material, part).
    StableMergeSort(g.mTriangles, ImportKeyBefore<ImportedTriangle>);
    StableMergeSort(g.mPolygons, ImportKeyBefore<ImportedPolygon>);
    return true;
}

