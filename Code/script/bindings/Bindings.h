#pragma once
// The script-binding layer of the module "Script": engine values and objects
// as script userdata. Each userdata is a box naming its binding class and
// holding either a strong handle to an engine object or a copy of a value
// (Symbol, Color, Vector, Rotation, Type, WeakResource...). The metatable of
// every class lives in the registry table "SWIG" under the class name and is
// made on first use; methods sit behind "__method", fields behind "__index".
#include "Base/SmartPtr.h"
#include "Base/Types.h"

struct lua_State;
class Object;
class String;
class Symbol;
struct Color;
struct Vector3;
struct Euler;
struct ScriptValueMethod;

struct BindingClass {
    const char* mName;
    const BindingClass* mBase;  // null for a root class
};

// The classes of the module and those other modules registered, by name;
// null when there is none.
const BindingClass* FindBindingClass(const char* name);

// A script method of a registered class: the object is argument 1.
struct BindingMethod {
    const char* mName;
    int (*mFunction)(lua_State* state);
};

// Registers a script class of another module at start-up, before scripts
// run: objects whose engine class (or nearest ancestor with a script class)
// is boundClass are pushed as this class and answer its methods (list ended
// by a null name; kept by reference) and those of its bases. base names a
// class of the layer or an earlier registered one (null: "Object"). A
// second registration of a name returns the first class unchanged; null
// when the base is unknown.
const BindingClass* RegisterBindingClass(const char* name, const char* base, const BindingMethod* methods,
                                         const char* boundClass);

// Pushes the object as its script class holding a strong handle (released
// when the script value is collected); nil for an empty handle.
void PushObjectHandle(lua_State* state, const SmartPtr<Object>& object);
void PushSymbolValue(lua_State* state, const Symbol& value);
void PushColorValue(lua_State* state, const Color& value);
void PushVectorValue(lua_State* state, const Vector3& value);
void PushRotationValue(lua_State* state, const Euler& value);
void PushStringValue(lua_State* state, const String& value);
// Pushes a value that is not an engine object as the class, with its
// read-only methods (list ended by a null name); the value is not owned and
// must outlive the script value.
void PushForeignValue(lua_State* state, const BindingClass* cls, const void* value, const ScriptValueMethod* methods);

// The object of the binding object at index when its class is expected or
// derives from it; null for another class, a value box or a dead object.
Object* ToBindingObject(lua_State* state, int index, const BindingClass* expected);
// The value held by a value box of the class (exact or derived), or null.
void* ToBindingValue(lua_State* state, int index, const BindingClass* expected);
Vector3* ToVector(lua_State* state, int index);
Euler* ToRotation(lua_State* state, int index);
Symbol* ToSymbol(lua_State* state, int index);
Color* ToColor(lua_State* state, int index);

const BindingClass* GetBindingClass(lua_State* state, int index);
// The binding class name of a userdata ("userdata (unknown type)" when it has
// none), else the machine's type name of the value.
const char* GetBindingTypeName(lua_State* state, int index);

// Sets __eq of the class's metatable (made when missing) to the layer's
// equality: two script values are equal when they refer to the same engine
// object. False when no class has that name.
bool InstallBindingEquals(lua_State* state, const char* className);

// The opener of the module "Script".
int OpenLuaScript(lua_State* state);
