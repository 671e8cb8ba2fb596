#include "script/bindings/Bindings.h"

#include <cstring>
#include <deque>
#include <new>
#include <string>

#include "Base/Array.h"
#include "Base/Math/Euler.h"
#include "Base/Math/MathTypes.h"
#include "Base/Math/Vector.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "script/LuaTestObject.h"
#include "script/ScriptMath.h"
#include "script/ScriptMgrImpl.h"
#include "script/machine/lauxlib.h"
#include "script/machine/lua.h"
#include "types/Object.h"
#include "types/ObjectType.h"
#include "types/ObjectTypeRegistry.h"

namespace {

// The classes of the module "Script".
const BindingClass kObject{"Object", nullptr};
const BindingClass kString{"String", nullptr};
const BindingClass kSymbol{"Symbol", nullptr};
const BindingClass kColor{"Color", nullptr};
const BindingClass kRange{"Range", nullptr};
const BindingClass kVector{"Vector", nullptr};
const BindingClass kRotation{"Rotation", nullptr};
const BindingClass kWeakResource{"WeakResource", nullptr};
const BindingClass kResource{"Resource", nullptr};
const BindingClass kType{"Type", nullptr};
const BindingClass kInstance{"Instance", nullptr};
const BindingClass kCmdLine{"CmdLine", nullptr};
const BindingClass kLuaTestObject{"LuaTestObject", &kObject};
const BindingClass kDerivedLuaTestObject{"DerivedLuaTestObject", &kLuaTestObject};

const BindingClass* const kClasses[] = {&kObject,   &kString,       &kSymbol,   &kColor, &kRange,
                                        &kVector,   &kRotation,     &kWeakResource, &kResource, &kType,
                                        &kInstance, &kCmdLine,      &kLuaTestObject, &kDerivedLuaTestObject};

// A class registered by another module, with its methods and the engine
// class it binds. A deque keeps the addresses handed out stable.
struct RegisteredClass {
    BindingClass mClass{nullptr, nullptr};
    std::string mName;
    std::string mBoundClass;
    const BindingMethod* mMethods = nullptr;
};

std::deque<RegisteredClass>& Registered() {
    static std::deque<RegisteredClass> sClasses;
    return sClasses;
}

const RegisteredClass* FindRegistered(const BindingClass* cls) {
    for (const RegisteredClass& r : Registered())
        if (&r.mClass == cls) return &r;
    return nullptr;
}

float OptNumber(lua_State* L, int index, float fallback) {
    return lua_isnoneornil(L, index) ? fallback : luaL_checknumber(L, index);
}

// Marks the metatables of the layer.
char sBindingKey;

// Every script value of the layer is one box; __gc destroys it.
struct Box {
    const BindingClass* mClass = nullptr;
    bool mIsObject = false;
    SmartPtr<Object> mHandle;
    Symbol mSymbol;
    String mString;
    Color mColor;
    Vector3 mVector;
    Euler mRotation;
    const void* mForeign = nullptr;                  // a value that is not an engine object
    const ScriptValueMethod* mMethods = nullptr;     // its methods
};

bool Derives(const BindingClass* cls, const BindingClass* expected) {
    for (; cls; cls = cls->mBase)
        if (cls == expected) return true;
    return false;
}

Box* ToBox(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return nullptr;
    lua_pushlightuserdata(L, &sBindingKey);
    lua_rawget(L, -2);
    const bool ours = lua_toboolean(L, -1) != 0;
    lua_pop(L, 2);
    return ours ? static_cast<Box*>(lua_touserdata(L, index)) : nullptr;
}

int BoxGc(lua_State* L) {
    if (Box* box = ToBox(L, 1)) box->~Box();
    return 0;
}

int ObjectsEqual(lua_State* L) {
    Box* a = ToBox(L, 1);
    Box* b = ToBox(L, 2);
    lua_pushboolean(L, a && b && a->mIsObject && b->mIsObject && a->mHandle.Get() == b->mHandle.Get());
    return 1;
}

int VectorAdd(lua_State* L);
int VectorSub(lua_State* L);
int VectorMul(lua_State* L);
int VectorDiv(lua_State* L);
int VectorEq(lua_State* L);
int BoxIndex(lua_State* L);
int BoxNewIndex(lua_State* L);
int BoxToString(lua_State* L);

// Pushes the metatable of the class from the registry table "SWIG", made
// on first use.
void PushMetatable(lua_State* L, const BindingClass* cls) {
    lua_getfield(L, LUA_REGISTRYINDEX, "SWIG");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, "SWIG");
    }
    lua_getfield(L, -1, cls->mName);
    if (lua_istable(L, -1)) {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushlightuserdata(L, &sBindingKey);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pushstring(L, cls->mName);
    lua_setfield(L, -2, ".type");
    static const luaL_Reg kEvents[] = {{"__gc", BoxGc},         {"__index", BoxIndex},       {"__method", BoxIndex},
                                       {"__newindex", BoxNewIndex}, {"__tostring", BoxToString}, {nullptr, nullptr}};
    static const luaL_Reg kVectorEvents[] = {{"__add", VectorAdd}, {"__sub", VectorSub}, {"__mul", VectorMul},
                                             {"__div", VectorDiv}, {"__eq", VectorEq},   {nullptr, nullptr}};
    for (const luaL_Reg* e = kEvents; e->name; ++e) {
        lua_pushcfunction(L, e->func);
        lua_setfield(L, -2, e->name);
    }
    if (cls == &kVector) {
        for (const luaL_Reg* e = kVectorEvents; e->name; ++e) {
            lua_pushcfunction(L, e->func);
            lua_setfield(L, -2, e->name);
        }
    }
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, cls->mName);
    lua_remove(L, -2);
}

Box* NewBox(lua_State* L, const BindingClass* cls) {
    void* memory = lua_newuserdata(L, sizeof(Box));
    Box* box = new (memory) Box();
    box->mClass = cls;
    PushMetatable(L, cls);
    lua_setmetatable(L, -2);
    return box;
}

const BindingClass* ClassOfObject(const Object* object) {
    for (ObjectType* type = object ? object->GetType() : nullptr; type; type = type->GetParent()) {
        const char* className = type->GetClassName();
        if (!className) continue;
        for (const RegisteredClass& r : Registered())
            if (r.mBoundClass == className) return &r.mClass;
        for (const BindingClass* cls : kClasses)
            if (std::strcmp(cls->mName, className) == 0) return cls;
    }
    return &kObject;
}

// The method of a registered class (or of its registered bases), or null.
const BindingMethod* FindRegisteredMethod(const BindingClass* cls, const char* key) {
    for (; cls; cls = cls->mBase) {
        const RegisteredClass* r = FindRegistered(cls);
        for (const BindingMethod* m = r ? r->mMethods : nullptr; m && m->mName; ++m)
            if (std::strcmp(m->mName, key) == 0) return m;
    }
    return nullptr;
}

Vector3& CheckVector(lua_State* L, int index) {
    Vector3* v = ToVector(L, index);
    if (!v) luaL_argerror(L, index, "Vector expected");
    return *v;
}

Euler& CheckRotation(lua_State* L, int index) {
    Euler* r = ToRotation(L, index);
    if (!r) luaL_argerror(L, index, "Rotation expected");
    return *r;
}

int VectorAdd(lua_State* L) {
    const Vector3 &a = CheckVector(L, 1), &b = CheckVector(L, 2);
    PushVectorValue(L, Vector3(a.x + b.x, a.y + b.y, a.z + b.z));
    return 1;
}
int VectorSub(lua_State* L) {
    const Vector3 &a = CheckVector(L, 1), &b = CheckVector(L, 2);
    PushVectorValue(L, Vector3(a.x - b.x, a.y - b.y, a.z - b.z));
    return 1;
}
int VectorMul(lua_State* L) {
    const Vector3& v = CheckVector(L, 1);
    const float s = luaL_checknumber(L, 2);
    PushVectorValue(L, Vector3(v.x * s, v.y * s, v.z * s));
    return 1;
}
int VectorDiv(lua_State* L) {
    const Vector3& v = CheckVector(L, 1);
    const float inv = 1.0f / luaL_checknumber(L, 2);
    PushVectorValue(L, Vector3(v.x * inv, v.y * inv, v.z * inv));
    return 1;
}
int VectorEq(lua_State* L) {
    Vector3* a = ToVector(L, 1);
    Vector3* b = ToVector(L, 2);
    lua_pushboolean(L, a && b && ScriptMath::VectorsEqual(*a, *b));
    return 1;
}

int GetTestValue(lua_State* L) {
    auto* object = static_cast<LuaTestObject*>(ToBindingObject(L, 1, &kLuaTestObject));
    if (!object) return luaL_argerror(L, 1, "LuaTestObject expected");
    lua_pushinteger(L, object->GetTestValue());
    return 1;
}

int SetTestValue(lua_State* L) {
    auto* object = static_cast<LuaTestObject*>(ToBindingObject(L, 1, &kLuaTestObject));
    if (!object) return luaL_argerror(L, 1, "LuaTestObject expected");
    lua_pushinteger(L, object->SetTestValue(luaL_checkinteger(L, 2)));
    return 1;
}

// A method of a foreign value: upvalue 1 is the accessor; the value is the
// box at argument 1 (value:Method()).
int CallForeignMethod(lua_State* L) {
    Box* box = ToBox(L, 1);
    auto* method = static_cast<const ScriptValueMethod*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (!box || !box->mForeign || !method) return luaL_argerror(L, 1, "value expected (call it with ':')");
    lua_pushboolean(L, method->mRead(box->mForeign));
    return 1;
}

int BoxIndex(lua_State* L) {
    Box* box = ToBox(L, 1);
    const char* key = lua_tostring(L, 2);
    if (!box || !key) return 0;
    if (box->mMethods) {
        for (const ScriptValueMethod* m = box->mMethods; m->mName; ++m)
            if (std::strcmp(m->mName, key) == 0) {
                lua_pushlightuserdata(L, const_cast<ScriptValueMethod*>(m));
                lua_pushcclosure(L, CallForeignMethod, 1);
                return 1;
            }
        return 0;
    }
    if (box->mClass == &kVector || box->mClass == &kRotation) {
        const float* f = box->mClass == &kVector ? &box->mVector.x : &box->mRotation.heading;
        const char* names = box->mClass == &kVector ? "xyz" : nullptr;
        if (names && key[0] && !key[1] && std::strchr(names, key[0])) {
            lua_pushnumber(L, f[std::strchr(names, key[0]) - names]);
            return 1;
        }
        if (!names) {
            if (std::strcmp(key, "heading") == 0) return lua_pushnumber(L, box->mRotation.heading), 1;
            if (std::strcmp(key, "pitch") == 0) return lua_pushnumber(L, box->mRotation.pitch), 1;
            if (std::strcmp(key, "bank") == 0) return lua_pushnumber(L, box->mRotation.bank), 1;
        }
        return 0;
    }
    if (box->mIsObject) {
        if (const BindingMethod* m = FindRegisteredMethod(box->mClass, key)) {
            lua_pushcfunction(L, m->mFunction);
            return 1;
        }
    }
    if (box->mIsObject && Derives(box->mClass, &kLuaTestObject)) {
        auto* o = static_cast<LuaTestObject*>(box->mHandle.Get());
        if (!o) return 0;
        if (std::strcmp(key, "mValue") == 0) return lua_pushinteger(L, o->mValue), 1;
        if (std::strcmp(key, "string") == 0) return lua_pushstring(L, o->string.CStr()), 1;
        if (std::strcmp(key, "position") == 0) return PushVectorValue(L, o->position), 1;
        if (std::strcmp(key, "color") == 0) return PushColorValue(L, o->color), 1;
        if (std::strcmp(key, "GetTestValue") == 0) return lua_pushcfunction(L, GetTestValue), 1;
        if (std::strcmp(key, "SetTestValue") == 0) return lua_pushcfunction(L, SetTestValue), 1;
    }
    return 0;
}

int BoxNewIndex(lua_State* L) {
    Box* box = ToBox(L, 1);
    const char* key = lua_tostring(L, 2);
    if (!box || !key) return 0;
    if (box->mClass == &kVector && key[0] && !key[1] && std::strchr("xyz", key[0])) {
        (&box->mVector.x)[key[0] - 'x'] = luaL_checknumber(L, 3);
        return 0;
    }
    if (box->mIsObject && Derives(box->mClass, &kLuaTestObject)) {
        auto* o = static_cast<LuaTestObject*>(box->mHandle.Get());
        if (o && std::strcmp(key, "mValue") == 0) {
            o->mValue = luaL_checkinteger(L, 3);
            return 0;
        }
        if (o && std::strcmp(key, "string") == 0) {
            o->string = String(luaL_checklstring(L, 3, nullptr));
            return 0;
        }
    }
    return luaL_error(L, "%s has no writable field '%s'", box->mClass->mName, key);
}

int BoxToString(lua_State* L) {
    Box* box = ToBox(L, 1);
    if (box && box->mClass == &kVector)
        lua_pushfstring(L, "Vector(%f, %f, %f)", double(box->mVector.x), double(box->mVector.y), double(box->mVector.z));
    else if (box && box->mClass == &kSymbol)
        lua_pushstring(L, box->mSymbol.GetText());
    else if (box)
        lua_pushfstring(L, "%s: %p", box->mClass->mName, static_cast<void*>(box));
    else
        lua_pushstring(L, "?");
    return 1;
}

// ---- module functions ----

int NewVector(lua_State* L) {
    PushVectorValue(L, Vector3(OptNumber(L, 1, 0), OptNumber(L, 2, 0), OptNumber(L, 3, 0)));
    return 1;
}
int NewRotation(lua_State* L) {
    PushRotationValue(L, Euler(OptNumber(L, 1, 0), OptNumber(L, 2, 0), OptNumber(L, 3, 0)));
    return 1;
}
int NewColor(lua_State* L) {
    PushColorValue(L, Color(uint8(luaL_optinteger(L, 1, 0)), uint8(luaL_optinteger(L, 2, 0)),
                            uint8(luaL_optinteger(L, 3, 0)), uint8(luaL_optinteger(L, 4, 255))));
    return 1;
}
int NewSymbol(lua_State* L) {
    PushSymbolValue(L, Symbol(luaL_optlstring(L, 1, "", nullptr)));
    return 1;
}

int FnLength(lua_State* L) { return lua_pushnumber(L, ScriptMath::Length(CheckVector(L, 1))), 1; }
int FnDot(lua_State* L) { return lua_pushnumber(L, ScriptMath::Dot(CheckVector(L, 1), CheckVector(L, 2))), 1; }
int FnNormalize(lua_State* L) { return ScriptMath::Normalize(CheckVector(L, 1)), 0; }
int FnLerp(lua_State* L) {
    return lua_pushnumber(L, ScriptMath::Lerp(luaL_checknumber(L, 1), luaL_checknumber(L, 2), luaL_checknumber(L, 3))), 1;
}
int FnLerpVector(lua_State* L) {
    return PushVectorValue(L, ScriptMath::LerpVector(CheckVector(L, 1), CheckVector(L, 2), luaL_checknumber(L, 3))), 1;
}
int FnLerpRotation(lua_State* L) {
    return PushRotationValue(L, ScriptMath::LerpRotation(CheckRotation(L, 1), CheckRotation(L, 2),
                                                         luaL_checknumber(L, 3))),
           1;
}
int FnRandomize(lua_State* L) { return ScriptMath::Randomize(CheckVector(L, 1)), 0; }
int FnDistance(lua_State* L) {
    return lua_pushnumber(L, ScriptMath::Distance(CheckVector(L, 1), CheckVector(L, 2))), 1;
}
int FnAngleTo(lua_State* L) {
    return lua_pushnumber(L, ScriptMath::AngleTo(CheckVector(L, 1), CheckRotation(L, 2), CheckVector(L, 3))), 1;
}
int FnLookTo(lua_State* L) { return PushRotationValue(L, ScriptMath::LookTo(CheckVector(L, 1), CheckVector(L, 2))), 1; }
int FnNoise(lua_State* L) { return lua_pushnumber(L, ScriptMath::Noise(luaL_checknumber(L, 1))), 1; }
int FnAbsNoise(lua_State* L) { return lua_pushnumber(L, ScriptMath::AbsNoise(luaL_checknumber(L, 1))), 1; }
int FnRandom(lua_State* L) {
    return lua_pushnumber(L, ScriptMath::Random(luaL_checknumber(L, 1), luaL_checknumber(L, 2))), 1;
}
int FnRandomInt(lua_State* L) {
    return lua_pushnumber(L, float(ScriptMath::RandomInt(luaL_checkinteger(L, 1), luaL_checkinteger(L, 2)))), 1;
}
int FnSin(lua_State* L) { return lua_pushnumber(L, ScriptMath::Sin(luaL_checknumber(L, 1))), 1; }
int FnCos(lua_State* L) { return lua_pushnumber(L, ScriptMath::Cos(luaL_checknumber(L, 1))), 1; }
int FnClamp(lua_State* L) {
    return lua_pushnumber(L, ScriptMath::Clamp(luaL_checknumber(L, 1), luaL_checknumber(L, 2), luaL_checknumber(L, 3))),
           1;
}
int FnFrac(lua_State* L) { return lua_pushnumber(L, ScriptMath::Frac(luaL_checknumber(L, 1))), 1; }
int FnAbs(lua_State* L) { return lua_pushnumber(L, ScriptMath::Abs(luaL_checknumber(L, 1))), 1; }
int FnMod(lua_State* L) { return lua_pushnumber(L, ScriptMath::Mod(luaL_checknumber(L, 1), luaL_checknumber(L, 2))), 1; }
int FnPow(lua_State* L) { return lua_pushnumber(L, ScriptMath::Pow(luaL_checknumber(L, 1), luaL_checknumber(L, 2))), 1; }
int FnSmoothStep(lua_State* L) { return lua_pushnumber(L, ScriptMath::SmoothStep(luaL_checknumber(L, 1))), 1; }
int FnBarycentric(lua_State* L) {
    return lua_pushboolean(L, ScriptMath::Barycentric(CheckVector(L, 1), CheckVector(L, 2), CheckVector(L, 3),
                                                      CheckVector(L, 4), CheckVector(L, 5))),
           1;
}
int FnAngleToDirection(lua_State* L) {
    return PushVectorValue(L, ScriptMath::AngleToDirection(CheckRotation(L, 1))), 1;
}
int FnSqrt(lua_State* L) { return lua_pushnumber(L, ScriptMath::Sqrt(luaL_checknumber(L, 1))), 1; }
int FnPulse(lua_State* L) {
    return lua_pushnumber(L, ScriptMath::Pulse(luaL_checknumber(L, 1), luaL_checknumber(L, 2))), 1;
}
int FnStringTokens(lua_State* L) {
    Array<String> tokens;
    ScriptMath::StringTokens(String(luaL_checklstring(L, 1, nullptr)), String(luaL_checklstring(L, 2, nullptr)),
                             tokens);
    lua_createtable(L, int(tokens.Size()), 0);
    for (size_t i = 0; i < tokens.Size(); ++i) {
        lua_pushlstring(L, tokens[i].CStr(), tokens[i].Length());
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}

ObjectType* TypeArg(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TSTRING) return ObjectTypeRegistry::Get().FindType(String(lua_tostring(L, index)));
    return nullptr;
}

int FnGlobalPortHandler(lua_State* L) {
    ObjectType* type = TypeArg(L, 1);
    const char* port = luaL_checklstring(L, 2, nullptr);
    if (ScriptMgrImpl* m = ScriptMgrImpl::GetImpl(); m && type) m->AddPortHandler(type, SmartPtr<Object>(), Symbol(port));
    return 0;
}
int FnObjectPortHandler(lua_State* L) {
    Box* box = ToBox(L, 1);
    const char* port = luaL_checklstring(L, 2, nullptr);
    if (ScriptMgrImpl* m = ScriptMgrImpl::GetImpl(); m && box && box->mIsObject && box->mHandle)
        m->AddPortHandler(nullptr, box->mHandle, Symbol(port));
    return 0;
}
int FnBroadcast(lua_State* L) {
    if (ScriptMgrImpl* m = ScriptMgrImpl::GetImpl()) m->Broadcast(String(luaL_checklstring(L, 1, nullptr)));
    return 0;
}
int FnCreateTestObject(lua_State* L) {
    ScriptMgrImpl* m = ScriptMgrImpl::GetImpl();
    ObjectType* type = TypeArg(L, 1);
    PushObjectHandle(L, m && type ? m->CreateTestObject(type) : SmartPtr<Object>());
    return 1;
}
int FnDestroyTestObject(lua_State* L) {
    Box* box = ToBox(L, 1);
    if (ScriptMgrImpl* m = ScriptMgrImpl::GetImpl(); m && box && box->mIsObject) m->DestroyTestObject(box->mHandle.Get());
    return 0;
}
int FnTestScriptCallback(lua_State* L) {
    const char* function = luaL_checklstring(L, 1, nullptr);
    ScriptMgrImpl* m = ScriptMgrImpl::GetImpl();
    SmartPtr<ScriptCallback> callback = m ? m->MakeCallback(Symbol(function)) : SmartPtr<ScriptCallback>();
    lua_pushboolean(L, callback.IsValid());
    return 1;
}

const luaL_Reg kFunctions[] = {
    {"Vector", NewVector},
    {"Rotation", NewRotation},
    {"Color", NewColor},
    {"Symbol", NewSymbol},
    {"Length", FnLength},
    {"Dot", FnDot},
    {"Normalize", FnNormalize},
    {"Lerp", FnLerp},
    {"LerpVector", FnLerpVector},
    {"LerpRotation", FnLerpRotation},
    {"Randomize", FnRandomize},
    {"Distance", FnDistance},
    {"AngleTo", FnAngleTo},
    {"LookTo", FnLookTo},
    {"Noise", FnNoise},
    {"AbsNoise", FnAbsNoise},
    {"Random", FnRandom},
    {"RandomInt", FnRandomInt},
    {"Sin", FnSin},
    {"Cos", FnCos},
    {"Clamp", FnClamp},
    {"Frac", FnFrac},
    {"Abs", FnAbs},
    {"Mod", FnMod},
    {"Pow", FnPow},
    {"SmoothStep", FnSmoothStep},
    {"Barycentric", FnBarycentric},
    {"AngleToDirection", FnAngleToDirection},
    {"Sqrt", FnSqrt},
    {"Pulse", FnPulse},
    {"StringTokens", FnStringTokens},
    {"GlobalPortHandler", FnGlobalPortHandler},
    {"ObjectPortHandler", FnObjectPortHandler},
    {"Broadcast", FnBroadcast},
    {"CreateTestObject", FnCreateTestObject},
    {"DestroyTestObject", FnDestroyTestObject},
    {"TestScriptCallback", FnTestScriptCallback},
    {nullptr, nullptr},
};

}  // namespace

const BindingClass* FindBindingClass(const char* name) {
    if (!name) return nullptr;
    for (const BindingClass* cls : kClasses)
        if (std::strcmp(cls->mName, name) == 0) return cls;
    for (const RegisteredClass& r : Registered())
        if (r.mName == name) return &r.mClass;
    return nullptr;
}

const BindingClass* RegisterBindingClass(const char* name, const char* base, const BindingMethod* methods,
                                         const char* boundClass) {
    if (!name || !*name) return nullptr;
    if (const BindingClass* existing = FindBindingClass(name)) return existing;
    const BindingClass* baseClass = base ? FindBindingClass(base) : &kObject;
    if (!baseClass) return nullptr;
    RegisteredClass& r = Registered().emplace_back();
    r.mName = name;
    r.mBoundClass = boundClass ? boundClass : name;
    r.mMethods = methods;
    r.mClass.mName = r.mName.c_str();
    r.mClass.mBase = baseClass;
    return &r.mClass;
}

void PushObjectHandle(lua_State* L, const SmartPtr<Object>& object) {
    if (!object) {
        lua_pushnil(L);
        return;
    }
    Box* box = NewBox(L, ClassOfObject(object.Get()));
    box->mIsObject = true;
    box->mHandle = object;
}

void PushForeignValue(lua_State* L, const BindingClass* cls, const void* value, const ScriptValueMethod* methods) {
    if (!cls || !value) {
        lua_pushnil(L);
        return;
    }
    Box* box = NewBox(L, cls);
    box->mForeign = value;
    box->mMethods = methods;
}

void PushSymbolValue(lua_State* L, const Symbol& value) { NewBox(L, &kSymbol)->mSymbol = value; }
void PushColorValue(lua_State* L, const Color& value) { NewBox(L, &kColor)->mColor = value; }
void PushVectorValue(lua_State* L, const Vector3& value) { NewBox(L, &kVector)->mVector = value; }
void PushRotationValue(lua_State* L, const Euler& value) { NewBox(L, &kRotation)->mRotation = value; }
void PushStringValue(lua_State* L, const String& value) { NewBox(L, &kString)->mString = value; }

Object* ToBindingObject(lua_State* L, int index, const BindingClass* expected) {
    Box* box = ToBox(L, index);
    if (!box || !box->mIsObject || !Derives(box->mClass, expected ? expected : &kObject)) return nullptr;
    return box->mHandle.Get();
}

void* ToBindingValue(lua_State* L, int index, const BindingClass* expected) {
    Box* box = ToBox(L, index);
    if (!box || box->mIsObject || !Derives(box->mClass, expected)) return nullptr;
    if (expected == &kVector) return &box->mVector;
    if (expected == &kRotation) return &box->mRotation;
    if (expected == &kSymbol) return &box->mSymbol;
    if (expected == &kColor) return &box->mColor;
    if (expected == &kString) return &box->mString;
    return nullptr;
}

Vector3* ToVector(lua_State* L, int index) { return static_cast<Vector3*>(ToBindingValue(L, index, &kVector)); }
Euler* ToRotation(lua_State* L, int index) { return static_cast<Euler*>(ToBindingValue(L, index, &kRotation)); }
Symbol* ToSymbol(lua_State* L, int index) { return static_cast<Symbol*>(ToBindingValue(L, index, &kSymbol)); }
Color* ToColor(lua_State* L, int index) { return static_cast<Color*>(ToBindingValue(L, index, &kColor)); }

const BindingClass* GetBindingClass(lua_State* L, int index) {
    Box* box = ToBox(L, index);
    return box ? box->mClass : nullptr;
}

const char* GetBindingTypeName(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TUSERDATA) {
        const BindingClass* cls = GetBindingClass(L, index);
        return cls ? cls->mName : "userdata (unknown type)";
    }
    return lua_typename(L, lua_type(L, index));
}

bool InstallBindingEquals(lua_State* L, const char* className) {
    const BindingClass* cls = FindBindingClass(className);
    if (!cls) return false;
    PushMetatable(L, cls);
    lua_pushcfunction(L, ObjectsEqual);
    lua_setfield(L, -2, "__eq");
    lua_pop(L, 1);
    return true;
}

int OpenLuaScript(lua_State* L) {
    luaL_register(L, "Script", kFunctions);
    // The module's functions are globals too, as scripts name them directly.
    for (const luaL_Reg* f = kFunctions; f->name; ++f) {
        lua_getfield(L, -1, f->name);
        lua_setglobal(L, f->name);
    }
    lua_pop(L, 1);
    for (const BindingClass* cls : kClasses) {
        PushMetatable(L, cls);
        lua_pop(L, 1);
    }
    for (const RegisteredClass& r : Registered()) {
        PushMetatable(L, &r.mClass);
        lua_pop(L, 1);
    }
    return 0;
}
