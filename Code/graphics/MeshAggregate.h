#pragma once
// MeshAggregate ("/NE/Types/GraphicsRes/MeshAggregate"): one group of level
// entities merged by the content tools into one generated mesh. What the
// world framework reads of it until the aggregates' own module is built:
// the merged mesh, its cull distances and dissolve ratio and the
// coordinates of its light map. Its properties are the group's; the merged
// data is not loaded yet, so an aggregate has no mesh and its members draw
// their own meshes.
#include "Base/Math/Vector.h"
#include "resources/ResourceRef.h"
#include "types/Group.h"

class MeshAggregate : public Group {
    NS_DECLARE_CLASS(MeshAggregate, Group)
public:
    MeshAggregate() = default;

    TypeRes mAggregateMesh;
    float mNearCullDistance = 0.0f;
    float mCullDistance = 0.0f;
    float mCullDissolveRatio = 0.25f;
    Vector mLightMapCoords{0, 0, 0, 0};
};

inline ObjectType* MeshAggregate::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<MeshAggregate, false>("/NE/Types/GraphicsRes/", "MeshAggregate",
                                                                &Group::GetTypeDesc);
}
