#include "resources/DescribedTypeReload.h"

#include "resources/ResourceMgr.h"
#include "types/ObjectDescriber.h"
#include "types/ObjectType.h"

namespace {

class DescribedTypeReloaderImpl final : public DescribedTypeReloader {
public:
    void OnDescribedTypeChanged(ObjectType* type) override {
        ResourceMgr& manager = ResourceMgr::Get();
        // A null filter would reload every resource; without a running
        // manager there is nothing loaded to refresh.
        if (!type || !manager.IsInitialised()) return;
        manager.Reload(type);
        if (type->mTypeFlags & ObjectType::kFlagVolatile) manager.RebuildDependants(type);
    }
};

}  // namespace

void InstallDescribedTypeReload() {
    static DescribedTypeReloaderImpl sReloader;
    DescribedTypeReloaderSeam::Install(&sReloader);
}
