#pragma once
// IlluminationMgr: a region's lighting bookkeeping (illumination volumes and
// the per-frame lighting update). Until the render system builds it, the
// manager only remembers that an update was asked for.
#include "types/TypeDecl.h"

class IlluminationMgr : public Object {
    NS_DECLARE_CLASS(IlluminationMgr, Object)
public:
    IlluminationMgr() = default;
    virtual void Update(float) { mUpdateRequested = false; }
    void RequestUpdate() { mUpdateRequested = true; }
    bool IsUpdateRequested() const { return mUpdateRequested; }

private:
    bool mUpdateRequested = false;
};

inline ObjectType* IlluminationMgr::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<IlluminationMgr, false>("/NE/Types/Engine/", "IlluminationMgr",
                                                                  &Object::GetTypeDesc);
}
