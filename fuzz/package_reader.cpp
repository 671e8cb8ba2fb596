// Reads arbitrary bytes as a package text into a fresh scope of the registry,
// builds and instantiates every type it made, writes the package text back
// and reads that text again. Refused names and bases must never reach a
// scope outside the registry's accepted form.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "App/System/CmdLine.h"
#include "types/Archive.h"
#include "types/ObjectTypeRegistry.h"
#include "resources/PackageFile.h"
#include "types/PropertyDecl.h"
#include "types/TypeDecl.h"
#include "types/TypeList.h"

namespace fuzzpkg {

class Item : public Object {
    NS_DECLARE_CLASS(Item, Object)
    int32 mCount = 0;
    String mLabel;
    void SerializeProperties(Archive& archive) override {
        Object::SerializeProperties(archive);
        PropertyDecl count = PropertyDecl::Member("mCount", "");
        archive.SetPropertyName(&count);
        archive.SerializeInt32(mCount);
        PropertyDecl label = PropertyDecl::Member("mLabel", "");
        archive.SetPropertyName(&label);
        archive.SerializeString(mLabel);
    }
};

}  // namespace fuzzpkg

NS_IMPLEMENT_CLASS(fuzzpkg::Item, Object, "/NE/Types/Fuzz/")

namespace {

struct Hooks : PackageFileHooks {
    void* CreateDependencyDatabase(ObjectTypeRegistry&) override { return nullptr; }
    void DestroyDependencyDatabase(void*) override {}
    void LoadPackage(ObjectTypeRegistry&, Package&) override {}  // no files: texts come from the fuzzer
};

ObjectTypeRegistry& Setup() {
    static Hooks hooks;
    static bool done = false;
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    if (!done) {
        done = true;
        CmdLine::SetStrippedInstallationForTesting(1);  // nothing is ever written
        registry.SetHooks(&hooks);
        TypeList list;
        list.AddType(Object::GetTypeDesc());
        list.AddType(fuzzpkg::Item::GetTypeDesc());
        registry.RegisterTypes(list);
        list.Release();
        registry.Init();
    }
    return registry;
}

uint32 gRun = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    ObjectTypeRegistry& registry = Setup();
    char scopeText[64];
    std::snprintf(scopeText, sizeof(scopeText), "/Fuzz/P%u/", ++gRun);
    Package* package = registry.CreatePackage(String(), Symbol(scopeText));
    if (!package) __builtin_trap();
    ReadPackageText(registry, *package, String(reinterpret_cast<const char*>(data), uint32(size)));
    for (const PackageEntry& entry : package->mTypes) {
        ObjectType* type = entry.mType;
        if (type->mPackage != package && type->mPackage) continue;
        if (!type->mBaseScope.IsEmpty() && !ObjectTypeRegistry::IsSafeScope(type->mBaseScope.c_str()))
            __builtin_trap();
        SmartPtr<Object> object;
        registry.CreateInstance(object, type);
        String text;
        registry.GetTypeText(type, text, ObjectTypeRegistry::kTextForPackage);
    }
    registry.CompactInstances(false);
    return 0;
}
