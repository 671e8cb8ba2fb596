#pragma once
// Level: the resource of one level (its regions, layers and geometry). Levels
// are found by name as named types of the class registered at
// "/NE/Types/Engine/Level".
//
// Level is the front (see Base/Seam.h); the world framework adds what a level
// holds. Until then NullLevel (world/NullLevel.h) is registered at that path:
// a level resource with nothing in it.
#include "types/ResourceBase.h"
#include "types/TypeDecl.h"

class Level : public ResourceBase {
    NS_DECLARE_CLASS(Level, ResourceBase)
public:
    // A level has no operations of its own yet; the pure destructor keeps
    // the front abstract.
    ~Level() override = 0;
};

inline Level::~Level() = default;

inline ObjectType* Level::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<Level, false>("/NE/Types/Engine/", "LevelInterface",
                                                        &ResourceBase::GetTypeDesc);
}
