#pragma once
// MaterialLibrary ("/NE/Types/Physics/MaterialLibrary"): the one process-wide
// map from PhysicsMaterial resources to the materials of the physics scenes.
// A scene addresses its materials by a 16-bit index; the library makes a
// scene material the first time the scene asks for a resource, binds every
// scene's index 0 to the default material, and applies a material's values
// to its scene materials again when the resource manager reports it loaded.
//
// The library reaches a scene through MaterialScene, which the simulating
// manager implements over its scene.
#include "Base/Array.h"
#include "Base/Math/Vector.h"
#include "resources/ResourceDriver.h"
#include "resources/ResourceRef.h"

class PhysicsMaterial;

// The values a scene material takes from a PhysicsMaterial.
struct SceneMaterialValues {
    float mDynamicFriction = 0.0f;
    float mStaticFriction = 0.0f;
    float mRestitution = 0.0f;
    float mDynamicFrictionV = 0.0f;
    float mStaticFrictionV = 0.0f;
    Vector mDirectionOfAnisotropy{0, 0, 0, 0};
    uint32 mFlags = 0;  // kAnisotropic
    // 0 average, 1 minimum, 2 multiply, 3 maximum.
    int32 mFrictionCombineMode = 0;
    int32 mRestitutionCombineMode = 0;
    // The material the values came from, for queries that find the material of
    // a hit shape.
    const PhysicsMaterial* mMaterial = nullptr;

    static constexpr uint32 kAnisotropic = 1;
    static SceneMaterialValues From(const PhysicsMaterial& material);
};

class MaterialScene {
public:
    virtual ~MaterialScene() = default;
    // A new scene material with the values: its index, or -1 when refused.
    virtual int32 CreateMaterial(const SceneMaterialValues& values) = 0;
    // Gives the scene material of that index (0: the scene's default) the values.
    virtual void SetMaterial(int32 index, const SceneMaterialValues& values) = 0;
};

class MaterialLibrary : public ResourceDriver {
    NS_DECLARE_CLASS(MaterialLibrary, ResourceDriver)
public:
    // One binding of a material resource to a material of one scene; the
    // same resource has one entry per scene that uses it.
    struct Entry {
        TypeRes mMaterial;
        MaterialScene* mScene = nullptr;  // null: no scene material yet
        int32 mIndex = -1;
    };

    MaterialLibrary();
    ~MaterialLibrary() override;

    // The process's library: made by the first call and shared while any
    // holder keeps it (each simulating manager does, so the library lives
    // while a scene needs it); after ShutdownLibrary none is made again.
    static SmartPtr<MaterialLibrary> Create();
    static SmartPtr<MaterialLibrary> Get();
    // Forgets the process's library and forbids a new one.
    static void ShutdownLibrary();

    void RegisterResourceHandlers(ResourceHandlerMap& map) override;

    // Called when a scene is made: its index 0 takes the default material.
    void BindDefaultMaterial(MaterialScene& scene);
    // The scene's index of the material, made on first use; a null
    // material is index 0 (the scene's default) and makes nothing.
    uint16 GetMaterialIndex(MaterialScene& scene, const TypeRes& material);
    // Called before a scene goes: its entries forget their scene material.
    void ForgetScene(const MaterialScene& scene);
    uint32 GetEntryCount() const { return uint32(mEntries.Size()); }
    const Entry& GetEntry(uint32 index) const { return mEntries[index]; }

    // Applies a loaded material's values to its scene materials; always true.
    bool OnMaterialEvent(ResourceEvent event, const WeakPtr<ResourceBase>& resource);

private:
    Array<Entry> mEntries;
};
