#include "App/Frame/ContentSelfTests.h"

#include "App/System/TestRunner.h"
#include "Base/Log.h"
#include "graphics/resources/materials/Material.h"
#include "resources/ResourceMgr.h"
#include "types/ObjectTypeRegistry.h"
#include "types/Package.h"
#include "types/TypeList.h"

namespace {

// Every material entry of the test package loads; an installation without
// the package has nothing to check.
class MaterialContentTest final : public Test {
public:
    MaterialContentTest() : Test("Materials") {}
    void Run() override {
        Package* package = ObjectTypeRegistry::Get().FindPackage(Symbol("/Materials/"));
        if (!package) return;
        uint32 loaded = 0;
        for (const PackageEntry& entry : package->mTypes) {
            if (!entry.mType) continue;
            // A package's types know their parents once resolved.
            ObjectTypeRegistry::Get().ResolveType(entry.mType);
            if (!entry.mType->IsA(Material::GetTypeDesc())) continue;
            TypeRes reference;
            gResourceMgr->ResolveByType(reference, entry.mType, Material::GetTypeDesc());
            Material* material = reference.GetAs<Material>();
            if (material && material->GetState() != kResourceLoaded) material->Load();
            const bool ok = material && material->GetState() == kResourceLoaded;
            if (!ok) gLogSys.Print(kLogError, "Material %s did not load", entry.mType->GetPath().CStr());
            NS_TEST_CHECK(ok);
            loaded += ok ? 1 : 0;
        }
        gLogSys.Print(kLogInfo, "Materials loaded: %u", loaded);
    }
};

MaterialContentTest sMaterialContentTest;

}  // namespace

void AddContentSelfTests(TypeList& list) { list.Tests.PushBack(&sMaterialContentTest); }
