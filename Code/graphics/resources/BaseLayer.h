#pragma once
// BaseLayer ("/NE/Types/GraphicsRes/BaseLayer"): the abstract base of a layer
// of a level, the operations the level editor drives. A layer groups the
// objects that come from a level file of its own (its source) and keeps the
// per-object data tools baked for them in this level.
#include "Base/String.h"
#include "types/TypeDecl.h"

class BaseLayer : public Object {
    NS_DECLARE_CLASS(BaseLayer, Object)
public:
    ~BaseLayer() override = default;
    virtual String& GetLabel() = 0;
    virtual void SetLabel(const String& label) = 0;
    virtual ObjectType*& GetLayerSource() = 0;
    virtual void SetLayerSource(ObjectType* source) = 0;
    virtual String& GetOriginalReferenceLayer() = 0;
    virtual void SetPendingSource(const String& source) = 0;
    virtual int32& GetOrder() = 0;
    virtual void SetOrder(int32 order) = 0;
    virtual bool IsReference() const = 0;
    // Rebuilds the override list from the live objects of the layer.
    virtual void CaptureOverrides() = 0;
};

inline ObjectType* BaseLayer::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<BaseLayer, true>("/NE/Types/GraphicsRes/", "BaseLayer", &Object::GetTypeDesc);
}
