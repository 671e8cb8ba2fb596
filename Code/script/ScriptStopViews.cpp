#include "script/ScriptStopViews.h"

#include <cstdio>
#include <cstring>

#include "Base/Math/Euler.h"
#include "Base/Math/MathTypes.h"
#include "Base/Math/Vector.h"
#include "Base/Symbol.h"
#include "script/LuaDebugger.h"
#include "script/ScriptMgrImpl.h"
#include "script/bindings/Bindings.h"
#include "types/Archive.h"
#include "types/Object.h"
#include "types/PropertyDecl.h"

namespace {

// Declares the property: the name and the help text (the value's type).
void Declare(Archive& archive, const String& name, const char* help, int32 kind = PropertyInfo::kPlain) {
    PropertyDecl decl{PropertyDecl::kPlainName, name.CStr(), help};
    archive.SetPropertyName(&decl);
    PropertyInfo info(kind);
    archive.SetPropertyInfo(&info);
}

// Stores the value on top of the stack where the context's variable lives
// (pops it).
void WriteBack(const ScriptValueContext& c) {
    lua_State* L = c.mLua;
    switch (c.mOrigin) {
        case ScriptValueContext::kLocal:
            if (!lua_setlocal(L, c.mDebug, c.mIndex)) lua_pop(L, 1);
            break;
        case ScriptValueContext::kUpvalue:
            if (!c.mFunction || !lua_setupvalue(L, c.mFunction, c.mIndex)) lua_pop(L, 1);
            break;
        default:
            if (c.mTable && lua_istable(L, c.mTable)) {
                lua_pushlstring(L, c.mName.CStr(), c.mName.Length());
                lua_insert(L, -2);
                lua_settable(L, c.mTable);
            } else {
                lua_pop(L, 1);
            }
            break;
    }
}

void WriteString(Archive& archive, const ScriptValueContext& c, const char* help, const char* text) {
    Declare(archive, c.mName, help);
    String value(text);
    archive.SerializeString(value);
}

void WriteTable(const ScriptValueContext& c, bool skipFunctions) {
    Archive& archive = *c.mArchive;
    lua_State* L = c.mLua;
    Declare(archive, c.mName, "table", PropertyInfo::kBlock);
    if (archive.IsLoading() && !archive.HasValue()) return;
    archive.BeginBlock();
    if (lua_checkstack(L, 2)) {
        const int table = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, table)) {
            char key[64];
            const int keyType = lua_type(L, -2);
            if (keyType == LUA_TNUMBER) {
                std::snprintf(key, sizeof key, "%g", double(lua_tonumber(L, -2)));
            } else if (keyType != LUA_TSTRING) {
                lua_pop(L, 1);
                continue;
            }
            ScriptValueContext field = c;
            field.mName = keyType == LUA_TNUMBER ? String(key) : String(lua_tostring(L, -2));
            field.mOrigin = ScriptValueContext::kTableField;
            field.mTable = table;
            if (lua_istable(L, -1)) {
                // Nested tables show one level deep: the key in place of the value.
                WriteString(archive, field, "table", field.mName.CStr());
            } else {
                WriteScriptValue(field, skipFunctions);
            }
            lua_pop(L, 1);
        }
    }
    archive.EndBlock();
}

void WriteUserdata(const ScriptValueContext& c) {
    Archive& archive = *c.mArchive;
    lua_State* L = c.mLua;
    const char* label = GetBindingTypeName(L, -1);
    if (Object* object = ToBindingObject(L, -1, FindBindingClass("Object"))) {
        WriteString(archive, c, label, object->GetFullName().CStr());
    } else if (Symbol* s = ToSymbol(L, -1)) {
        Declare(archive, c.mName, label);
        archive.SerializeSymbol(*s);
    } else if (auto* color = static_cast<Color*>(ToBindingValue(L, -1, FindBindingClass("Color")))) {
        Declare(archive, c.mName, label, PropertyInfo::kColor);
        archive.SerializeColor(*color);
    } else if (Vector3* v = ToVector(L, -1)) {
        Declare(archive, c.mName, label, PropertyInfo::kVector);
        float w = 0;
        archive.SerializeVector4(v->x, v->y, v->z, w);
    } else if (Euler* r = ToRotation(L, -1)) {
        Declare(archive, c.mName, label, PropertyInfo::kEuler);
        float w = 0;
        archive.SerializeVector4(r->heading, r->pitch, r->bank, w);
    } else {
        WriteString(archive, c, label, "{?}");
    }
}

}  // namespace

String SanitizeVariableName(const char* name, int32 index) {
    String out;
    bool replaced = false;
    for (const char* p = name ? name : ""; *p; ++p) {
        const char ch = *p;
        const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
        out.AppendChar(plain ? ch : '_');
        replaced |= !plain;
    }
    if (replaced) {
        char number[16];
        std::snprintf(number, sizeof number, "_%d", index);
        out += number;
    }
    return out;
}

void WriteScriptValue(const ScriptValueContext& c, bool skipFunctions) {
    Archive& archive = *c.mArchive;
    lua_State* L = c.mLua;
    const int top = lua_gettop(L);
    switch (lua_type(L, -1)) {
        case LUA_TNIL: WriteString(archive, c, "nil", "nil"); break;
        case LUA_TBOOLEAN: {
            Declare(archive, c.mName, "boolean");
            bool value = lua_toboolean(L, -1) != 0;
            archive.SerializeBool(value);
            if (archive.IsLoading() && archive.HasValue()) {
                lua_pushboolean(L, value);
                WriteBack(c);
            }
            break;
        }
        case LUA_TLIGHTUSERDATA: {
            char text[40];
            std::snprintf(text, sizeof text, "{0x%0*llX}", 8,
                          static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(lua_touserdata(L, -1))));
            WriteString(archive, c, "userdata", text);
            break;
        }
        case LUA_TNUMBER: {
            Declare(archive, c.mName, "number");
            float value = lua_tonumber(L, -1);
            archive.SerializeFloat(value);
            if (archive.IsLoading() && archive.HasValue()) {
                lua_pushnumber(L, value);
                WriteBack(c);
            }
            break;
        }
        case LUA_TSTRING: {
            Declare(archive, c.mName, "string");
            String value(lua_tostring(L, -1));
            archive.SerializeString(value);
            if (archive.IsLoading() && archive.HasValue()) {
                lua_pushlstring(L, value.CStr(), value.Length());
                WriteBack(c);
            }
            break;
        }
        case LUA_TTABLE: WriteTable(c, skipFunctions); break;
        case LUA_TFUNCTION:
            if (!skipFunctions) WriteString(archive, c, "{function}", "{function}");
            break;
        case LUA_TUSERDATA: WriteUserdata(c); break;
        case LUA_TTHREAD: WriteString(archive, c, "{thread}", "{thread}"); break;
        default: WriteString(archive, c, "{unknown}", "{unknown}"); break;
    }
    lua_settop(L, top);
}

void ScriptStopInfo::Serialize(Archive& archive) {
    if (mFlags & kCompileFailure) {
        archive.BeginGroup("Compile Failure", 4);
        PropertyDecl decl{PropertyDecl::kPlainName, "No Stack", "{compile}"};
        archive.SetPropertyName(&decl);
        String value("{No Stack}");
        archive.SerializeString(value);
        archive.EndGroup();
        return;
    }
    lua_State* L = mLua;
    if (!L) return;
    const int top = lua_gettop(L);
    const char* slash = std::strrchr(mPath.CStr(), '/');
    const char* backslash = std::strrchr(mPath.CStr(), '\\');
    const char* file = slash > backslash ? slash + 1 : backslash ? backslash + 1 : mPath.CStr();
    archive.BeginGroup(file, 2);
    ScriptValueContext base;
    base.mArchive = &archive;
    base.mLua = L;
    base.mDebug = &mDebug;

    // Upvalues of the stopped frame's function.
    archive.BeginGroup("Upvalues", 8);
    lua_Debug fn = mDebug;
    if (lua_checkstack(L, 20) && lua_getinfo(L, "f", &fn)) {
        const int function = lua_gettop(L);
        for (int i = 1;; ++i) {
            const char* name = lua_getupvalue(L, function, i);
            if (!name) break;
            ScriptValueContext c = base;
            c.mName = SanitizeVariableName(name, i);
            c.mIndex = i;
            c.mOrigin = ScriptValueContext::kUpvalue;
            c.mFunction = function;
            WriteScriptValue(c, false);
            lua_pop(L, 1);
        }
    }
    lua_settop(L, top);
    archive.EndGroup();

    // Data-driven arguments and module variables: the thread's environment.
    archive.BeginGroup("DataDriven", 12);
    ScriptThread* thread = ScriptMgrImpl::GetThreadOfState(L);
    if (thread && thread->mEnvRef != -2)
        lua_rawgeti(L, LUA_REGISTRYINDEX, thread->mEnvRef);
    else if (top > 0)
        lua_getfenv(L, -1);
    else
        lua_pushnil(L);
    {
        ScriptValueContext c = base;
        c.mName = "Args";
        c.mOrigin = ScriptValueContext::kTableField;
        WriteScriptValue(c, true);
    }
    lua_settop(L, top);
    archive.EndGroup();

    // Locals of the stopped frame.
    archive.BeginGroup("Locals", 8);
    for (int i = 1;; ++i) {
        const char* name = lua_getlocal(L, &mDebug, i);
        if (!name) break;
        ScriptValueContext c = base;
        c.mName = SanitizeVariableName(name, i);
        c.mIndex = i;
        c.mOrigin = ScriptValueContext::kLocal;
        WriteScriptValue(c, false);
        lua_pop(L, 1);
    }
    archive.EndGroup();

    // The per-level table _T (nil when there is none).
    archive.BeginGroup("Globals (_T)", 8);
    lua_getglobal(L, "_T");
    {
        ScriptValueContext c = base;
        c.mName = "Variables";
        c.mOrigin = ScriptValueContext::kTableField;
        WriteScriptValue(c, true);
    }
    lua_settop(L, top);
    archive.EndGroup();
    archive.EndGroup();
}
