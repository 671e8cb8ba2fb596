#pragma once
// Meshes as the world framework uses them, until the geometry module brings
// its own: MeshBase ("/NE/Types/GraphicsRes/MeshBase") answers its bounds
// for a pose and the materials of its sections; SkeletalMesh
// ("/NE/Types/GraphicsRes/SkeletalMesh") adds the viseme mapping that lip
// sync plays.
#include "Base/Array.h"
#include "Base/Math/ConvexPolygon.h"
#include "Base/Math/Geometry.h"
#include "Base/Symbol.h"
#include "resources/ResourceRef.h"
#include "types/ResourceBase.h"

class EntityComponent;

// How visemes play: per viseme, the animation and the bone mask it plays
// with; the gain scales every viseme weight.
struct VisemeMapping {
    struct Entry {
        Symbol mAnimation;
        Symbol mBoneMask;
    };
    Array<Entry> mVisemes;
    float mGain = 1.0f;
};

class MeshBase : public ResourceBase {
    NS_DECLARE_CLASS(MeshBase, ResourceBase)
public:
    MeshBase() = default;
    // The bounds in the mesh's own frame for the pose the animation player
    // holds (null: the bind pose). The box may be invalid (minimum above
    // maximum) when the mesh has no geometry.
    virtual void GetPoseBounds(const EntityComponent* player, Box& out) const { out = mBounds; }
    virtual bool HasSkeleton() const { return false; }
    // The mesh's sections and the material each is drawn with.
    virtual int32 GetSectionCount() const { return int32(mSectionMaterials.Size()); }
    virtual const TypeRes* GetSectionMaterial(int32 section) const {
        return section >= 0 && size_t(section) < mSectionMaterials.Size() ? &mSectionMaterials[size_t(section)]
                                                                         : nullptr;
    }
    // Deforms the mesh by the pose the animation player holds.
    virtual void Skin(const EntityComponent* player) const {}
    // Null: the mesh has no viseme mapping.
    virtual const VisemeMapping* GetVisemeMapping() const { return nullptr; }
    // The marker polygons the mesh build collected for one kind of special
    // surface (lists 0 to 6; list 2 holds the reflecting surfaces).
    static constexpr int32 kPolygonListCount = 7;
    static constexpr int32 kReflectionPolygons = 2;
    // A list index out of range answers an empty list.
    const Array<ConvexPolygon>& GetPolygonList(int32 list) const {
        static const Array<ConvexPolygon> sNone;
        return list >= 0 && list < kPolygonListCount ? mPolygonLists[list] : sNone;
    }

    Box mBounds = Box::Empty();
    Array<TypeRes> mSectionMaterials;
    Array<ConvexPolygon> mPolygonLists[kPolygonListCount];
};

inline ObjectType* MeshBase::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<MeshBase, false>("/NE/Types/GraphicsRes/", "MeshBase",
                                                           &ResourceBase::GetTypeDesc);
}

class SkeletalMesh : public MeshBase {
    NS_DECLARE_CLASS(SkeletalMesh, MeshBase)
public:
    SkeletalMesh() = default;
    bool HasSkeleton() const override { return true; }
    const VisemeMapping* GetVisemeMapping() const override { return mHasVisemes ? &mVisemes : nullptr; }

    VisemeMapping mVisemes;
    bool mHasVisemes = false;
};

inline ObjectType* SkeletalMesh::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<SkeletalMesh, false>("/NE/Types/GraphicsRes/", "SkeletalMesh",
                                                               &MeshBase::GetTypeDesc);
}
