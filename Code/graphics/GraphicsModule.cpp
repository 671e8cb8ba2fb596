#include "graphics/GraphicsModule.h"

#include "graphics/GraphicsDriver.h"
#include "graphics/IlluminationMgr.h"
#include "graphics/MeshAggregate.h"
#include "graphics/NullGraphicsSys.h"
#include "graphics/resources/Level.h"
#include "graphics/resources/fonts/FontTypes.h"
#include "graphics/resources/materials/MaterialTypes.h"
#include "graphics/resources/MeshBase.h"
#include "graphics/resources/display/PlatformIcons.h"
#include "graphics/resources/materials/GfxDriverObj.h"
#include "graphics/resources/materials/PostProcess.h"
#include "graphics/resources/Texture.h"
#include "graphics/resources/mesh/GeomFileFilter.h"
#include "graphics/resources/mesh/Mesh.h"
#include "graphics/resources/mesh/build/MeshSimplifier.h"
#include "graphics/resources/images/BitmapPlugin.h"
#include "graphics/resources/shaders/ShaderPermutation.h"
#include "types/TypeList.h"

void AddGraphicsTypes(TypeList& list) {
    list.AddType(GraphicsSys::GetTypeDesc());
    list.AddType(NullGraphicsSys::GetTypeDesc());
    list.AddType(GraphicsDriver::GetTypeDesc());
    list.AddType(IlluminationMgr::GetTypeDesc());
    list.AddType(BaseLayer::GetTypeDesc());
    list.AddType(Level::GetTypeDesc());
    list.AddType(MeshBase::GetTypeDesc());
    list.AddType(SkeletalMesh::GetTypeDesc());
    AddMeshTypes(list);
    list.AddType(GeomFileFilter::GetTypeDesc());
    list.AddType(GeomFileExporter::GetTypeDesc());
    AddTextureTypes(list);
    AddBitmapPluginTypes(list);
    list.AddType(Material::GetTypeDesc());
    AddMaterialTypes(list);
    list.AddType(Shader::GetTypeDesc());
    list.AddType(ShaderPermutation::GetTypeDesc());
    list.AddType(MeshAggregate::GetTypeDesc());
    AddFontTypes(list);
    // The mesh simplifier builds its quadrics on the job workers.
    RegisterSimplifierJobTypes();
    list.AddType(PostEffect::GetTypeDesc());
    list.AddType(PostProcess::GetTypeDesc());
    list.AddType(SuperPostProcess::GetTypeDesc());
    list.AddType(GfxDriverObj::GetTypeDesc());
    list.AddType(PlatformIconCollection::GetTypeDesc());
}
