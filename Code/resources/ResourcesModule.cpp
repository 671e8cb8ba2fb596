#include "resources/ResourcesModule.h"

#include "resources/CacheCfg.h"
#include "resources/DescribedTypeReload.h"
#include "resources/cache/Compression.h"
#include "types/TypeList.h"

void AddResourceTypes(TypeList& list) {
    list.AddType(CacheCfg::GetTypeDesc());
    InstallDecompressKernel();
    InstallDescribedTypeReload();
}
