// The table library: concat, insert, remove, maxn, sort and the older
// foreach, foreachi, getn and setn.
#include <cstring>

#include "script/machine/lauxlib.h"
#include "script/machine/lualib.h"

namespace tablib {

int CheckedLength(lua_State* L, int n) {
    luaL_checktype(L, n, LUA_TTABLE);
    return int(lua_objlen(L, n));
}

int Foreachi(lua_State* L) {
    int n = CheckedLength(L, 1);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    for (int i = 1; i <= n; i++) {
        lua_pushvalue(L, 2);
        lua_pushinteger(L, i);
        lua_rawgeti(L, 1, i);
        lua_call(L, 2, 1);
        if (!lua_isnil(L, -1)) return 1;
        lua_pop(L, 1);
    }
    return 0;
}

int Foreach(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_pushnil(L);
    while (lua_next(L, 1)) {
        lua_pushvalue(L, 2);
        lua_pushvalue(L, -3);
        lua_pushvalue(L, -3);
        lua_call(L, 2, 1);
        if (!lua_isnil(L, -1)) return 1;
        lua_pop(L, 2);
    }
    return 0;
}

int Maxn(lua_State* L) {
    lua_Number max = 0;
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushnil(L);
    while (lua_next(L, 1)) {
        lua_pop(L, 1);
        if (lua_type(L, -1) == LUA_TNUMBER) {
            lua_Number v = lua_tonumber(L, -1);
            if (v > max) max = v;
        }
    }
    lua_pushnumber(L, max);
    return 1;
}

int Getn(lua_State* L) {
    lua_pushinteger(L, CheckedLength(L, 1));
    return 1;
}

int Setn(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    return luaL_error(L, "'setn' is obsolete");
}

int Insert(lua_State* L) {
    int e = CheckedLength(L, 1) + 1;  // first empty slot
    int pos;
    switch (lua_gettop(L)) {
        case 2: pos = e; break;
        case 3: {
            pos = luaL_checkint(L, 2);
            if (pos > e) e = pos;  // grows the array up to pos
            for (int i = e; i > pos; i--) {
                lua_rawgeti(L, 1, i - 1);
                lua_rawseti(L, 1, i);
            }
            break;
        }
        default: return luaL_error(L, "wrong number of arguments to 'insert'");
    }
    lua_rawseti(L, 1, pos);
    return 0;
}

int Remove(lua_State* L) {
    int e = CheckedLength(L, 1);
    int pos = luaL_optint(L, 2, e);
    if (e == 0) return 0;  // an empty table: nothing to remove
    lua_rawgeti(L, 1, pos);
    for (; pos < e; pos++) {
        lua_rawgeti(L, 1, pos + 1);
        lua_rawseti(L, 1, pos);
    }
    lua_pushnil(L);
    lua_rawseti(L, 1, e);
    return 1;
}

void AddField(lua_State* L, luaL_Buffer* b, int i) {
    lua_rawgeti(L, 1, i);
    if (!lua_isstring(L, -1))
        luaL_error(L, "invalid value (%s) at index %d in table for 'concat'", luaL_typename(L, -1), i);
    luaL_addvalue(b);
}

// Joins by growing a buffer piece by piece (the general path).
int ConcatByBuffer(lua_State* L, int i, int last, const char* sep, size_t lsep) {
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (; i < last; i++) {
        AddField(L, &b, i);
        luaL_addlstring(&b, sep, lsep);
    }
    if (i == last) AddField(L, &b, i);
    luaL_pushresult(&b);
    return 1;
}

// Measures every piece first, then copies each once into a buffer of the
// final size. A number piece is converted in both passes, which may run the
// collector and so a finalizer that changes the table: when the second pass
// does not find the pieces it measured, the join starts over on the general
// path.
int Concat(lua_State* L) {
    size_t lsep;
    const char* sep = luaL_optlstring(L, 2, "", &lsep);
    luaL_checktype(L, 1, LUA_TTABLE);
    int first = luaL_optint(L, 3, 1);
    int last = luaL_opt(L, luaL_checkint, 4, int(lua_objlen(L, 1)));
    if (first > last) {
        lua_pushliteral(L, "");
        return 1;
    }
    const size_t limit = ~size_t(0) / 2;
    size_t total = 0;
    for (int i = first;; i++) {
        lua_rawgeti(L, 1, i);
        if (!lua_isstring(L, -1))
            luaL_error(L, "invalid value (%s) at index %d in table for 'concat'", luaL_typename(L, -1), i);
        size_t len;
        lua_tolstring(L, -1, &len);
        lua_pop(L, 1);
        if (len > limit - total) luaL_error(L, "string length overflow");
        total += len;
        if (i == last) break;
        if (lsep > limit - total) luaL_error(L, "string length overflow");
        total += lsep;
    }
    char* out = static_cast<char*>(lua_newuserdata(L, total));
    size_t used = 0;
    bool same = true;
    for (int i = first; same; i++) {
        lua_rawgeti(L, 1, i);
        size_t len = 0;
        const char* piece = lua_isstring(L, -1) ? lua_tolstring(L, -1, &len) : nullptr;
        if (piece == nullptr || len > total - used) {
            same = false;
        } else {
            memcpy(out + used, piece, len);
            used += len;
        }
        lua_pop(L, 1);
        if (i == last || !same) break;
        if (lsep > total - used) {
            same = false;
        } else {
            memcpy(out + used, sep, lsep);
            used += lsep;
        }
    }
    if (!same || used != total) {
        lua_pop(L, 1);
        return ConcatByBuffer(L, first, last, sep, lsep);
    }
    lua_pushlstring(L, out, total);
    return 1;
}

// ---- sort: quicksort over the array part, median of three ---------------

void Set2(lua_State* L, int i, int j) {
    lua_rawseti(L, 1, i);
    lua_rawseti(L, 1, j);
}

// Compares the values at stack slots a and b with the comparator (slot 2)
// or the language's "<".
bool SortLess(lua_State* L, int a, int b) {
    if (!lua_isnil(L, 2)) {
        lua_pushvalue(L, 2);
        lua_pushvalue(L, a - 1);
        lua_pushvalue(L, b - 2);
        lua_call(L, 2, 1);
        bool res = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        return res;
    }
    return lua_lessthan(L, a, b) != 0;
}

void QuickSort(lua_State* L, int lo, int up) {
    while (lo < up) {
        // order a[lo], a[(lo+up)/2] and a[up]
        lua_rawgeti(L, 1, lo);
        lua_rawgeti(L, 1, up);
        if (SortLess(L, -1, -2)) Set2(L, lo, up);
        else lua_pop(L, 2);
        if (up - lo == 1) break;
        int i = (lo + up) / 2;
        lua_rawgeti(L, 1, i);
        lua_rawgeti(L, 1, lo);
        if (SortLess(L, -2, -1)) {
            Set2(L, i, lo);
        } else {
            lua_pop(L, 1);
            lua_rawgeti(L, 1, up);
            if (SortLess(L, -1, -2)) Set2(L, i, up);
            else lua_pop(L, 2);
        }
        if (up - lo == 2) break;
        lua_rawgeti(L, 1, i);  // the pivot
        lua_pushvalue(L, -1);
        lua_rawgeti(L, 1, up - 1);
        Set2(L, i, up - 1);
        // invariant: a[lo..i] <= P <= a[j..up]; the pivot sits at up - 1
        i = lo;
        int j = up - 1;
        for (;;) {
            while (lua_rawgeti(L, 1, ++i), SortLess(L, -1, -2)) {
                if (i > up) luaL_error(L, "invalid order function for sorting");
                lua_pop(L, 1);
            }
            while (lua_rawgeti(L, 1, --j), SortLess(L, -3, -1)) {
                if (j < lo) luaL_error(L, "invalid order function for sorting");
                lua_pop(L, 1);
            }
            if (j < i) {
                lua_pop(L, 3);
                break;
            }
            Set2(L, i, j);
        }
        lua_rawgeti(L, 1, up - 1);
        lua_rawgeti(L, 1, i);
        Set2(L, up - 1, i);
        // recurse into the smaller half, loop on the larger
        if (i - lo < up - i) {
            j = lo;
            i = i - 1;
            lo = i + 2;
        } else {
            j = i + 1;
            i = up;
            up = j - 2;
        }
        QuickSort(L, j, i);
    }
}

int Sort(lua_State* L) {
    int n = CheckedLength(L, 1);
    luaL_checkstack(L, 40, "");
    if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_settop(L, 2);
    QuickSort(L, 1, n);
    return 0;
}

const luaL_Reg kTabFuncs[] = {{"concat", Concat}, {"foreach", Foreach}, {"foreachi", Foreachi},
                              {"getn", Getn},     {"maxn", Maxn},       {"insert", Insert},
                              {"remove", Remove}, {"setn", Setn},       {"sort", Sort},
                              {nullptr, nullptr}};

}  // namespace tablib

int luaopen_table(lua_State* L) {
    luaL_register(L, LUA_TABLIBNAME, tablib::kTabFuncs);
    return 1;
}
