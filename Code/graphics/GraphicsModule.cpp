#include "graphics/GraphicsModule.h"

#include "graphics/NullGraphicsSys.h"
#include "types/TypeList.h"

void AddGraphicsTypes(TypeList& list) {
    list.AddType(GraphicsSys::GetTypeDesc());
    list.AddType(NullGraphicsSys::GetTypeDesc());
}
