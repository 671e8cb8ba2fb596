#pragma once
// TypeList: the module-registration record. Each module has one registrar
// function that runs once per process (a static once flag), first calls the
// registrars of the modules it depends on, then appends its contributions:
//
//   Types                type descriptors of its classes, in a fixed order
//                        (each from the class's GetTypeDesc)
//   ScriptClassBindings  {descriptor, the module's ScriptClassFinder} per
//                        class that scripts see
//   Tests                unit-test objects for the engine's test registry
//   ScriptModuleOpeners  the module's script-module opener
//
// The frame's Init enters every entry of Types into the ObjectTypeRegistry in
// list order (RegisterTypes), stores each finder's answer in the type's
// editor information and hands the openers to the script manager. The
// record is a local of the process entry and is released once the frame has
// started. Storage comes from the "Temp" heap.
#include "Base/Array.h"
#include "Base/Types.h"

class ObjectType;
class Test;
struct lua_State;

// Finds the module's script-binding record of a class by its exact class
// name; null when the module binds no such class.
using ScriptClassFinder = void* (*)(const char* className);
// Opens one script module on the script machine's state.
using ScriptModuleOpener = int (*)(lua_State* state);

struct ScriptClassBinding {
    ObjectType* mType;
    ScriptClassFinder mFinder;
};

struct TypeList {
    Array<ObjectType*> Types;
    Array<ScriptClassBinding> ScriptClassBindings;
    Array<Test*> Tests;
    Array<ScriptModuleOpener> ScriptModuleOpeners;

    // Appends a descriptor; null is ignored.
    void AddType(ObjectType* type) {
        if (type) Types.PushBack(type);
    }
    void AddBinding(ObjectType* type, ScriptClassFinder finder) {
        if (type && finder) ScriptClassBindings.PushBack(ScriptClassBinding{type, finder});
    }
    void AddOpener(ScriptModuleOpener opener) {
        if (opener) ScriptModuleOpeners.PushBack(opener);
    }
    // Frees the storage of all four lists.
    void Release() {
        Types.Clear();
        ScriptClassBindings.Clear();
        Tests.Clear();
        ScriptModuleOpeners.Clear();
    }
};
