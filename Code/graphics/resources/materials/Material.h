#pragma once
// Material ("/NE/Types/GraphicsRes/Material") as the world framework uses it
// until the graphics resources bring their own: its tag list (an entity
// whose mesh draws with a material tagged "ANIMATE" counts as animated).
// The material here carries no tags.
#include "Base/Array.h"
#include "Base/Symbol.h"
#include "types/ResourceBase.h"

class Material : public ResourceBase {
    NS_DECLARE_CLASS(Material, ResourceBase)
public:
    Material() = default;
    bool HasTag(Symbol tag) const {
        for (const Symbol& t : mTags)
            if (t == tag) return true;
        return false;
    }

    Array<Symbol> mTags;
};

inline ObjectType* Material::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<Material, false>("/NE/Types/GraphicsRes/", "Material",
                                                           &ResourceBase::GetTypeDesc);
}
