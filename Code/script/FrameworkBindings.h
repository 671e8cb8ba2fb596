#pragma once
// The script module "Framework": the application frame's script bindings.
// None are built yet; the opener opens an empty module.
struct lua_State;

inline int OpenLuaFramework(lua_State*) { return 0; }
