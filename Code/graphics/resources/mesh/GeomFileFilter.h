#pragma once
// Geometry import: a source file exported by a modelling tool is read by a
// filter chosen by its extension into one ImportedGeometry record, which the
// mesh build, the lightmap UV generation and the skeletal import then read.
//
// GeomFileFilter ("/NE/Types/GraphicsRes/GeomFileFilter") is the abstract
// base. The concrete filters are registered by the content tools under
// "/NE/Types/GeomFileFilters/" and made by type path, so this module never
// names them. After a filter has read the file, ProcessGeometry puts the
// record into its canonical order: duplicate materials merged,
// collision-only materials dropped, materials ordered by name, triangles and
// polygons sorted by (material, part).
#include "Base/Array.h"
#include "Base/InlineArray.h"
#include "Base/Math/ConvexPolygon.h"
#include "Base/Math/Matrix.h"
#include "Base/Math/Vector.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "types/Object.h"
#include "types/TypeDecl.h"

class ProgressTask;

// Surface-flag bits the import and the mesh build read.
constexpr uint32 kSurfaceNoRender = 0x10;          // not render geometry
constexpr uint32 kSurfaceCollisionOnlyMask = 0x900;  // 0x100 | 0x800

// Three floats per texture-coordinate set: u, v and a third one nobody reads.
struct ImportedUV {
    float u = 0.0f;
    float v = 0.0f;
    float w = 0.0f;
};

struct ImportedTriangle {
    Vector mPositions[3];
    Vector mNormals[3];
    // Per corner: the colour (r, g, b, a in 0..1), then a second colour.
    Vector mColours[3][2];
    Vector mTangents[3];
    Vector mBinormals[3];
    Vector mFaceNormal;
    // Per corner: UV set 0, then UV set 1 (the light-map set).
    ImportedUV mUVs[3][2];
    int32 mSkinVertices[3] = {0, 0, 0};
    int32 mMaterial = 0;
    int32 mGroup = 0;
    uint32 mFlags = 0;
    int32 mReserved = 0;
    int32 mPart = 0;
};

struct ImportedCorner {
    Vector mDirections[3];
    Vector mColours[2];
    int32 mSkinVertex = 0;
    ImportedUV mUVs[2];
};

struct ImportedPolygon {
    ConvexPolygon mShape;
    InlineArray<ImportedCorner, 3> mCorners;
    uint32 mFlags = 0;
    int32 mReserved = 0;
    int32 mMaterial = 0;
    int32 mPart = 0;
};

struct ImportedNode {
    Matrix44 mTransform;  // row 3 is the translation
    String mName;
};

struct SkinInfluence {
    int32 mBone = 0;
    float mWeight = 0.0f;
};

struct MorphDelta {
    Vector mPosition;
    Vector mOther;
    int32 mTarget = 0;
};

struct SkinVertex {
    Vector mPosition;
    Vector mOther;
    Array<SkinInfluence> mInfluences;  // at most four
    Array<MorphDelta> mMorphs;
};

struct ImportedMaterial {
    String mName;
    String mTexts[2];
    uint32 mFlags = 0;

    // Flags not zero and holding no bit outside 0x100 | 0x800.
    bool IsCollisionOnly() const { return mFlags != 0 && (mFlags & ~kSurfaceCollisionOnlyMask) == 0; }
};

struct ImportedTrack {
    String mName;
    int32 mValue = 0;
    Vector mTransform[12];
    // One key array per clip (clip-name order), 16 floats a key.
    Array<Array<float>> mKeys;
};

struct ImportedAnimEvent {
    int32 mValues[3] = {0, 0, 0};
    float mTime = 0.0f;
};

struct ImportedGeometry {
    Array<ImportedTriangle> mTriangles;
    Array<ImportedPolygon> mPolygons;
    Array<ImportedNode> mNodes;
    Array<SkinVertex> mSkinVertices;
    Array<String> mMorphTargetNames;
    Array<String> mPartNames;
    Array<ImportedMaterial> mMaterials;
    Array<String> mGroupNames;
    uint8 mHasUVSet[2] = {0, 0};
    String mSourcePath;
    float mImportScale = 1.0f;
    Array<ImportedTrack> mTracks;
    float mClipLength = 0.0f;
    Array<ImportedAnimEvent> mEvents;
    Array<String> mClipNames;
};

class GeomFileFilter : public Object {
    NS_DECLARE_CLASS(GeomFileFilter, Object)
public:
    GeomFileFilter() = default;

    // Remembers the engine path of the source; called once, right after
    // creation.
    virtual void Open(const String& path) { mPath = path; }
    // The animation part of the record (tracks, clip length, events, names).
    virtual bool ImportAnimation(int32 clip, uintptr_t context, bool all) { return false; }
    // The node hierarchy only.
    virtual bool ImportSkeleton(int32 flags, ProgressTask* progress, bool nodesOnly) { return false; }
    // Spare slot; no caller uses it.
    virtual bool ImportExtra() { return false; }
    // Triangles, polygons, nodes, skin vertices, names and materials.
    virtual bool ImportGeometry(ProgressTask* progress) = 0;

    // ImportGeometry, then ProcessGeometry when it succeeded. False (and the
    // record as the filter left it) when the file could not be read or its
    // indices name no material or part.
    bool Import(ProgressTask* progress);
    // Puts the record into canonical order. A triangle or polygon whose
    // material or part index lies outside its table is refused: a message
    // is logged and false returned, the record left unchanged.
    bool ProcessGeometry();

    ImportedGeometry& GetGeometry() { return mGeometry; }
    const ImportedGeometry& GetGeometry() const { return mGeometry; }
    const String& GetPath() const { return mPath; }

protected:
    String mPath;
    ImportedGeometry mGeometry;
};

inline ObjectType* GeomFileFilter::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<GeomFileFilter, true>("/NE/Types/GraphicsRes/", "GeomFileFilter",
                                                                &Object::GetTypeDesc);
}

class GeomFileExporter : public Object {
    NS_DECLARE_CLASS(GeomFileExporter, Object)
};

inline ObjectType* GeomFileExporter::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<GeomFileExporter, true>("/NE/Types/GraphicsRes/", "GeomFileExporter",
                                                                  &Object::GetTypeDesc);
}

// The filter for a source file given by its engine path: the file must exist
// under the resource root, its extension (with its dot, compared exactly)
// must be one of ".lwo", ".obj", ".x", ".fbx" and the matching filter type
// must be registered; otherwise null. The filter is opened on the path; the
// handle's object is a GeomFileFilter (AsGeomFileFilter).
SmartPtr<Object> CreateGeomFileFilter(const String& path);
inline GeomFileFilter* AsGeomFileFilter(const SmartPtr<Object>& filter) {
    return ObjectCast<GeomFileFilter>(filter.Get());
}
// The filter type path for an extension ("" when none).
const char* FindGeomFilterTypePath(const String& extension);
