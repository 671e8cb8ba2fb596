#pragma once
// The SDK's two libraries and their entry points, as the physics system
// loads them: "PhysXLoader.dll" exports "NxCreatePhysicsSDK" and
// "NxGetPhysicsSDKAllocator", "NxCharacter.dll" exports
// "NxCreateControllerManager" and "NxReleaseControllerManager". A loader
// finds a library by path and an entry point by name; the built-in loader
// answers for the backend linked into the program (physics/sdk/bullet).
#include "Base/String.h"
#include "physics/sdk/PhysicsSdk.h"

// The character controllers' manager of one scene.
class SdkControllerManager {
public:
    virtual ~SdkControllerManager() = default;
    // Moves the controllers' actors after a collected simulation.
    virtual void UpdateControllers() = 0;
    // Releases every controller.
    virtual void PurgeControllers() = 0;
    virtual uint32 GetControllerCount() const = 0;
};

using SdkCreatePhysicsFn = SdkPhysics* (*)(uint32 version, SdkAllocator* allocator, SdkOutputStream* stream,
                                           const SdkPhysicsDesc& desc, int32* errorCode);
using SdkGetAllocatorFn = SdkAllocator* (*)();
using SdkCreateControllerManagerFn = SdkControllerManager* (*)(SdkAllocator* allocator);
using SdkReleaseControllerManagerFn = void (*)(SdkControllerManager* manager);

constexpr const char* kSdkLoaderLibrary = "PhysXLoader.dll";
constexpr const char* kSdkCharacterLibrary = "NxCharacter.dll";

class SdkLibraryLoader {
public:
    virtual ~SdkLibraryLoader() = default;
    // The library at the path (a bare name: through the system's search), or null.
    virtual void* Load(const String& path) = 0;
    // The entry point of that name, or null.
    virtual void* FindExport(void* library, const char* name) = 0;
    virtual void Free(void* library) = 0;
};

// The backend linked into the program: a path whose file name is one of the
// two libraries' names loads it.
SdkLibraryLoader& GetBuiltinSdkLoader();
