#pragma once
// GraphicsSys: the world's render system as the world framework sees it.
// The render system itself lives elsewhere; a world holds one from its
// creation on, NullGraphicsSys (graphics/NullGraphicsSys.h) until a session
// sets a real one.
#include "types/TypeDecl.h"

class GraphicsSys : public Object {
    NS_DECLARE_CLASS(GraphicsSys, Object)
public:
    ~GraphicsSys() override = default;
    // The size of a render target in pixels (null target: the default one).
    virtual void GetTargetSize(uint32& width, uint32& height, Object* target) const = 0;
    // An entity's render record: refreshed, rebuilt, or removed; the scene
    // cleared when a world is emptied. A system that draws nothing keeps none.
    virtual void UpdateRenderObject(const WeakPtr<Object>& entity) {}
    virtual void RebuildRenderObject(const WeakPtr<Object>& entity) {}
    virtual void RemoveRenderObject(const WeakPtr<Object>& entity) {}
    virtual void ClearScene() {}
};

inline ObjectType* GraphicsSys::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<GraphicsSys, true>("/NE/Types/GraphicsRes/", "GraphicsSys",
                                                             &Object::GetTypeDesc);
}
