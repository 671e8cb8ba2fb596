#include "resources/ResourcesModule.h"

#include "resources/CacheCfg.h"
#include "resources/DownloadableContent.h"
#include "resources/Manifest.h"
#include "resources/cache/Compression.h"
#include "types/TypeList.h"

void AddResourceTypes(TypeList& list) {
    list.AddType(CacheCfg::GetTypeDesc());
    InstallDecompressKernel();
}

void AddEngineResourceTypes(TypeList& list) {
    list.AddType(DownloadableContentMgr::GetTypeDesc());
    list.AddType(DownloadableContentMgrWindows::GetTypeDesc());
    list.AddType(DownloadableContentMgrSteam::GetTypeDesc());
    list.AddType(Manifest::GetTypeDesc());
    list.AddType(DlcManifest::GetTypeDesc());
}
