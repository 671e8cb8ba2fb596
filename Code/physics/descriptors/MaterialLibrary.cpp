#include "physics/descriptors/MaterialLibrary.h"

#include "physics/PhysicsHeaps.h"
#include "resources/ResourceMgr.h"
#include "physics/descriptors/PhysicsMaterial.h"
#include "types/ObjectTypeRegistry.h"
#include "types/ToolMenu.h"

NS_IMPLEMENT_CLASS(MaterialLibrary, ResourceDriver, "/NE/Types/Physics/")

namespace {

// Weak: the simulating managers hold the library, so it lives while a scene
// needs it and its memory goes back with the last world.
WeakPtr<MaterialLibrary>& LibraryHandle() {
    static WeakPtr<MaterialLibrary> sLibrary;
    return sLibrary;
}
bool sLibraryShutDown = false;

bool SameResource(const TypeRes& a, const TypeRes& b) { return a.GetType() == b.GetType(); }

}  // namespace

SceneMaterialValues SceneMaterialValues::From(const PhysicsMaterial& material) {
    SceneMaterialValues values;
    values.mDynamicFriction = material.mDynamicFriction;
    values.mStaticFriction = material.mStaticFriction;
    values.mRestitution = material.mRestitution;
    values.mDynamicFrictionV = material.mDynamicFrictionV;
    values.mStaticFrictionV = material.mStaticFrictionV;
    values.mDirectionOfAnisotropy = Vector(material.mDirectionOfAnisotropy.x, material.mDirectionOfAnisotropy.y,
                                           material.mDirectionOfAnisotropy.z, 0.0f);
    values.mFlags = material.mAnisotropic ? kAnisotropic : 0u;
    // Modes outside the list combine by average.
    auto mode = [](int32 m) { return m >= 1 && m <= 3 ? m : 0; };
    values.mFrictionCombineMode = mode(material.mFrictionCombineMode);
    values.mRestitutionCombineMode = mode(material.mRestitutionCombineMode);
    values.mMaterial = &material;
    return values;
}

MaterialLibrary::MaterialLibrary() = default;

MaterialLibrary::~MaterialLibrary() {
    ResourceMgr::Get().UnregisterDriver(this);
}

SmartPtr<MaterialLibrary> MaterialLibrary::Create() {
    SmartPtr<MaterialLibrary> library = LibraryHandle().Lock();
    if (library || sLibraryShutDown) return library;
    SmartPtr<Object> made;
    Registry::Create(made, GetTypeDesc(), &gHeapPhysics);
    library = ObjectHandleCast<MaterialLibrary>(made);
    if (!library) return library;
    LibraryHandle() = WeakPtr<MaterialLibrary>(library);
    LoadAllNow(SmartPtr<ResourceDriver>(library));
    return library;
}

SmartPtr<MaterialLibrary> MaterialLibrary::Get() { return LibraryHandle().Lock(); }

void MaterialLibrary::ShutdownLibrary() {
    LibraryHandle() = WeakPtr<MaterialLibrary>();
    sLibraryShutDown = true;
}

void MaterialLibrary::RegisterResourceHandlers(ResourceHandlerMap& map) {
    RegisterDriverCallback(map, GetSelf(), &MaterialLibrary::OnMaterialEvent, PhysicsMaterial::GetTypeDesc(), -1);
}

void MaterialLibrary::BindDefaultMaterial(MaterialScene& scene) {
    const TypeRes material(ObjectTypeRegistry::Get().FindType(String(PhysicsMaterial::kDefaultPath)));
    Entry* entry = nullptr;
    for (Entry& e : mEntries)
        if (SameResource(e.mMaterial, material) && !e.mScene) {
            entry = &e;
            break;
        }
    if (!entry) {
        mEntries.PushBack(Entry{material, nullptr, -1});
        entry = &mEntries.Back();
    }
    entry->mScene = &scene;
    entry->mIndex = 0;
    if (const PhysicsMaterial* values = material.GetAs<PhysicsMaterial>())
        scene.SetMaterial(0, SceneMaterialValues::From(*values));
}

uint16 MaterialLibrary::GetMaterialIndex(MaterialScene& scene, const TypeRes& material) {
    Entry* entry = nullptr;
    for (Entry& e : mEntries)
        if (SameResource(e.mMaterial, material) && (!e.mScene || e.mScene == &scene)) {
            entry = &e;
            break;
        }
    if (!entry) {
        mEntries.PushBack(Entry{material, nullptr, -1});
        entry = &mEntries.Back();
    }
    if (entry->mScene) return uint16(entry->mIndex);
    const PhysicsMaterial* values = material.GetAs<PhysicsMaterial>();
    if (!values) return 0;  // no material: the scene's default
    const int32 index = scene.CreateMaterial(SceneMaterialValues::From(*values));
    if (index < 0) return 0;  // refused by the scene: its default stands in
    entry->mScene = &scene;
    entry->mIndex = index;
    return uint16(index);
}

void MaterialLibrary::ForgetScene(const MaterialScene& scene) {
    for (Entry& e : mEntries)
        if (e.mScene == &scene) {
            e.mScene = nullptr;
            e.mIndex = -1;
        }
}

bool MaterialLibrary::OnMaterialEvent(ResourceEvent event, const WeakPtr<ResourceBase>& resource) {
    const PhysicsMaterial* material = ObjectCast<PhysicsMaterial>(resource.Get());
    if (!material || event != kResourceLoadedEvent) return true;
    const SceneMaterialValues values = SceneMaterialValues::From(*material);
    for (Entry& e : mEntries)
        if (e.mScene && e.mMaterial.GetObject() == material) e.mScene->SetMaterial(e.mIndex, values);
    return true;
}
