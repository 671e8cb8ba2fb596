#pragma once
// The graphics system that draws nothing: what a world holds while no render
// system was set (a dedicated server keeps it for good). Its render target
// has no pixels.
#include "graphics/GraphicsSys.h"

class NullGraphicsSys : public GraphicsSys {
    NS_DECLARE_CLASS(NullGraphicsSys, GraphicsSys)
public:
    NullGraphicsSys() = default;
    ~NullGraphicsSys() override = default;
    void GetTargetSize(uint32& width, uint32& height, Object*) const override { width = height = 0; }
};

inline ObjectType* NullGraphicsSys::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<NullGraphicsSys, false>("/NE/Types/GraphicsRes/", "NullGraphicsSys",
                                                                  &GraphicsSys::GetTypeDesc);
}
