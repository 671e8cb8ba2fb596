#pragma once
// The services of the type registry, the registry lock and the resource
// manager that the archives and the reference operators use. Those
// subsystems install their functions here at start-up (SetArchiveServices);
// until then, and for every entry left null, the fallbacks listed below
// apply, so the archives work on their own (tests, tools).
#include "Base/Symbol.h"
#include "Base/Types.h"

class Archive;
class Object;
class ObjectType;
class TypeRes;
template <class T>
class SmartPtr;

struct ArchiveServices {
    // Scope of the package being worked on (the registry lock's innermost
    // context); the default scope of relative paths read by archives.
    // Fallback: the empty Symbol.
    Symbol (*defaultScope)() = nullptr;

    // The type at a registry index (ObjectType::mIndex), or null. Fallback: null.
    ObjectType* (*typeAtIndex)(int32 index) = nullptr;
    // The type named by a path, or null. Fallback: null.
    ObjectType* (*findType)(const ScopedPath& path) = nullptr;

    // Creates an instance of the type in the "Base" heap into out (left
    // null on failure). Fallback: nothing is created.
    void (*createInstance)(SmartPtr<Object>& out, ObjectType* type) = nullptr;
    // Transfer of a TypeRes member after its property info (the resource
    // manager's). Fallback: nothing is transferred.
    void (*serializeTypeRes)(Archive& archive, TypeRes& reference, const ObjectType* required) = nullptr;
    // The type of the resource file a path names, made when first named
    // (the resource manager's; the resource is not loaded). Fallback: null.
    ObjectType* (*findResourceType)(const ScopedPath& path) = nullptr;
};

// Replaces the whole table (main thread, at start-up or in tests).
void SetArchiveServices(const ArchiveServices& services);
const ArchiveServices& GetArchiveServices();
