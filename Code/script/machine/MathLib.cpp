// The math library: every function computes in single precision; random
// numbers come from the engine's process-wide generator.
#include <cmath>

#include "Base/Random.h"
#include "script/machine/lauxlib.h"
#include "script/machine/lualib.h"

namespace mathlib {

float Arg(lua_State* L, int n) { return luaL_checknumber(L, n); }
int Push(lua_State* L, float v) {
    lua_pushnumber(L, v);
    return 1;
}

int Abs(lua_State* L) { return Push(L, std::fabs(Arg(L, 1))); }
int Sin(lua_State* L) { return Push(L, std::sin(Arg(L, 1))); }
int Sinh(lua_State* L) { return Push(L, std::sinh(Arg(L, 1))); }
int Cos(lua_State* L) { return Push(L, std::cos(Arg(L, 1))); }
int Cosh(lua_State* L) { return Push(L, std::cosh(Arg(L, 1))); }
int Tan(lua_State* L) { return Push(L, std::tan(Arg(L, 1))); }
int Tanh(lua_State* L) { return Push(L, std::tanh(Arg(L, 1))); }
int Asin(lua_State* L) { return Push(L, std::asin(Arg(L, 1))); }
int Acos(lua_State* L) { return Push(L, std::acos(Arg(L, 1))); }
int Atan(lua_State* L) { return Push(L, std::atan(Arg(L, 1))); }
int Atan2(lua_State* L) { return Push(L, std::atan2(Arg(L, 1), Arg(L, 2))); }
int Ceil(lua_State* L) { return Push(L, std::ceil(Arg(L, 1))); }
int Floor(lua_State* L) { return Push(L, std::floor(Arg(L, 1))); }
int Fmod(lua_State* L) { return Push(L, std::fmod(Arg(L, 1), Arg(L, 2))); }
int Sqrt(lua_State* L) { return Push(L, std::sqrt(Arg(L, 1))); }
int Pow(lua_State* L) { return Push(L, std::pow(Arg(L, 1), Arg(L, 2))); }
int Log(lua_State* L) { return Push(L, std::log(Arg(L, 1))); }
int Log10(lua_State* L) { return Push(L, std::log10(Arg(L, 1))); }
int Exp(lua_State* L) { return Push(L, std::exp(Arg(L, 1))); }
int Deg(lua_State* L) { return Push(L, Arg(L, 1) * 57.29578f); }
int Rad(lua_State* L) { return Push(L, Arg(L, 1) * 0.017453292f); }

int Modf(lua_State* L) {
    float ip;
    float fp = std::modf(Arg(L, 1), &ip);
    lua_pushnumber(L, ip);
    lua_pushnumber(L, fp);
    return 2;
}

int Frexp(lua_State* L) {
    int e;
    lua_pushnumber(L, std::frexp(Arg(L, 1), &e));
    lua_pushinteger(L, e);
    return 2;
}

int Ldexp(lua_State* L) { return Push(L, std::ldexp(Arg(L, 1), luaL_checkint(L, 2))); }

int Min(lua_State* L) {
    int n = lua_gettop(L);
    float m = Arg(L, 1);
    for (int i = 2; i <= n; i++) {
        float d = Arg(L, i);
        if (d < m) m = d;
    }
    return Push(L, m);
}

int Max(lua_State* L) {
    int n = lua_gettop(L);
    float m = Arg(L, 1);
    for (int i = 2; i <= n; i++) {
        float d = Arg(L, i);
        if (d > m) m = d;
    }
    return Push(L, m);
}

int Random(lua_State* L) {
    volatile float scale = 1.0f / float(kRandomMax);  // stay in single precision
    float r = float(RandomRaw() % kRandomMax) * scale;
    switch (lua_gettop(L)) {
        case 0: return Push(L, r);
        case 1: {
            int u = luaL_checkint(L, 1);
            luaL_argcheck(L, 1 <= u, 1, "interval is empty");
            return Push(L, std::floor(r * float(u)) + 1.0f);
        }
        case 2: {
            int l = luaL_checkint(L, 1);
            int u = luaL_checkint(L, 2);
            luaL_argcheck(L, l <= u, 2, "interval is empty");
            return Push(L, std::floor(r * float(u - l + 1)) + float(l));
        }
        default: return luaL_error(L, "wrong number of arguments");
    }
}

int Randomseed(lua_State* L) {
    SeedRandom(static_cast<uint32>(luaL_checkint(L, 1)));
    return 0;
}

const luaL_Reg kMathFuncs[] = {
    {"abs", Abs},     {"acos", Acos},   {"asin", Asin},     {"atan2", Atan2}, {"atan", Atan},
    {"ceil", Ceil},   {"cosh", Cosh},   {"cos", Cos},       {"deg", Deg},     {"exp", Exp},
    {"floor", Floor}, {"fmod", Fmod},   {"frexp", Frexp},   {"ldexp", Ldexp}, {"log10", Log10},
    {"log", Log},     {"max", Max},     {"min", Min},       {"modf", Modf},   {"pow", Pow},
    {"rad", Rad},     {"random", Random}, {"randomseed", Randomseed}, {"sinh", Sinh}, {"sin", Sin},
    {"sqrt", Sqrt},   {"tanh", Tanh},   {"tan", Tan},       {nullptr, nullptr}};

}  // namespace mathlib

int luaopen_math(lua_State* L) {
    luaL_register(L, LUA_MATHLIBNAME, mathlib::kMathFuncs);
    lua_pushnumber(L, 3.14159265358979323846f);
    lua_setfield(L, -2, "pi");
    lua_pushnumber(L, HUGE_VALF);
    lua_setfield(L, -2, "huge");
    lua_getfield(L, -1, "fmod");
    lua_setfield(L, -2, "mod");
    return 1;
}
