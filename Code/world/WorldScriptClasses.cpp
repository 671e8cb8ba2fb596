// The script classes of the world framework: "Zone" (zones and CSG zones),
// "Trigger" (volume entities), "LevelInfo" and "RegionMgrImpl" (the region
// scripts reach as "gRegion"), registered with the script-binding layer when the module
// registers its types.
#include "Base/Math/MathTypes.h"
#include "script/bindings/Bindings.h"
#include "script/machine/lauxlib.h"
#include "script/machine/lua.h"
#include "types/ResourceBase.h"
#include "world/LevelInfo.h"
#include "world/RegionMgrImpl.h"
#include "world/Volumes.h"
#include "world/WorldModule.h"
#include "world/Zone.h"

namespace {

const BindingClass* sZoneClass = nullptr;
const BindingClass* sTriggerClass = nullptr;

Zone& CheckZone(lua_State* L) {
    Object* object = ToBindingObject(L, 1, sZoneClass);
    if (!object) luaL_argerror(L, 1, "Zone expected (call it with ':')");
    return *static_cast<Zone*>(object);
}

VolumeEntity& CheckTrigger(lua_State* L) {
    Object* object = ToBindingObject(L, 1, sTriggerClass);
    if (!object) luaL_argerror(L, 1, "Trigger expected (call it with ':')");
    return *static_cast<VolumeEntity*>(object);
}

const Color& CheckColor(lua_State* L, int index) {
    const Color* color = ToColor(L, index);
    if (!color) luaL_argerror(L, index, "Color expected");
    return *color;
}

int ZoneSetAmbientColors(lua_State* L) {
    CheckZone(L).SetAmbientColors(CheckColor(L, 2), CheckColor(L, 3), CheckColor(L, 4));
    return 0;
}
int ZoneSetFogColor(lua_State* L) {
    CheckZone(L).SetFogColor(CheckColor(L, 2));
    return 0;
}
int ZoneSetFogRange(lua_State* L) {
    CheckZone(L).SetFogRange(float(luaL_checknumber(L, 2)), float(luaL_checknumber(L, 3)));
    return 0;
}
int ZoneGetFogColor(lua_State* L) { return PushColorValue(L, CheckZone(L).GetFogColor()), 1; }
int ZoneGetFogRangeMin(lua_State* L) { return lua_pushnumber(L, CheckZone(L).GetFogRangeMin()), 1; }
int ZoneGetFogRangeMax(lua_State* L) { return lua_pushnumber(L, CheckZone(L).GetFogRangeMax()), 1; }
int ZoneGetAmbientColor(lua_State* L) {
    return PushColorValue(L, CheckZone(L).GetAmbientColor(int32(luaL_checkinteger(L, 2)))), 1;
}

int TriggerEnable(lua_State* L) { return CheckTrigger(L).Enable(), 0; }
int TriggerDisable(lua_State* L) { return CheckTrigger(L).Disable(), 0; }
int TriggerToggle(lua_State* L) { return CheckTrigger(L).Toggle(), 0; }
int TriggerIsEnabled(lua_State* L) { return lua_pushboolean(L, CheckTrigger(L).IsEnabled()), 1; }

const BindingClass* sRegionClass = nullptr;

// gRegion:PlaySound(sound, position [, wait [, priority]]): a sound resource
// played at the position on this machine; with wait and a sound device the
// calling script waits for the sound's end.
int RegionPlaySound(lua_State* L) {
    RegionMgrImpl* region = static_cast<RegionMgrImpl*>(ToBindingObject(L, 1, sRegionClass));
    if (!region) luaL_argerror(L, 1, "RegionMgrImpl expected (call it with ':')");
    const TypeRes sound = ScriptResourceArg(L, 2);
    const Vector3* at = ToVector(L, 3);
    if (!at) luaL_argerror(L, 3, "Vector expected");
    bool waitWanted = false;
    const SmartPtr<Object> instance = region->ScriptPlaySound(sound, Vector(at->x, at->y, at->z, 0.0f),
                                                              lua_toboolean(L, 4) != 0,
                                                              int32(luaL_optinteger(L, 5, 0)), waitWanted);
    return ReturnSoundOrWait(L, instance, waitWanted);
}

// gRegion:GetAvatars(): the region's avatars, a list in the order they
// entered it (those already destroyed left out).
int RegionGetAvatars(lua_State* L) {
    RegionMgrImpl* region = static_cast<RegionMgrImpl*>(ToBindingObject(L, 1, sRegionClass));
    if (!region) luaL_argerror(L, 1, "RegionMgrImpl expected (call it with ':')");
    lua_newtable(L);
    int index = 0;
    for (const WeakPtr<Object>& avatar : region->GetAvatars()) {
        const SmartPtr<Object> alive = avatar.Lock();
        if (!alive) continue;
        PushObjectHandle(L, alive);
        lua_rawseti(L, -2, ++index);
    }
    return 1;
}

const BindingClass* sLevelInfoClass = nullptr;

LevelInfo& CheckLevelInfo(lua_State* L) {
    Object* object = ToBindingObject(L, 1, sLevelInfoClass);
    if (!object) luaL_argerror(L, 1, "LevelInfo expected (call it with ':')");
    return *static_cast<LevelInfo*>(object);
}

int LevelInfoGetChapterNumber(lua_State* L) { return lua_pushnumber(L, CheckLevelInfo(L).GetChapterNumber()), 1; }
int LevelInfoEnableNPCAlertPorts(lua_State* L) {
    CheckLevelInfo(L).EnableNPCAlertPorts(lua_toboolean(L, 2) != 0);
    return 0;
}

const BindingMethod kLevelInfoMethods[] = {
    {"GetChapterNumber", LevelInfoGetChapterNumber},
    {"EnableNPCAlertPorts", LevelInfoEnableNPCAlertPorts},
    {nullptr, nullptr},
};

const BindingMethod kRegionMethods[] = {
    {"PlaySound", RegionPlaySound},
    {"GetAvatars", RegionGetAvatars},
    {nullptr, nullptr},
};

const BindingMethod kZoneMethods[] = {
    {"SetAmbientColors", ZoneSetAmbientColors},
    {"SetFogColor", ZoneSetFogColor},
    {"SetFogRange", ZoneSetFogRange},
    {"GetFogColor", ZoneGetFogColor},
    {"GetFogRangeMin", ZoneGetFogRangeMin},
    {"GetFogRangeMax", ZoneGetFogRangeMax},
    {"GetAmbientColor", ZoneGetAmbientColor},
    {nullptr, nullptr},
};

const BindingMethod kTriggerMethods[] = {
    {"Enable", TriggerEnable},
    {"Disable", TriggerDisable},
    {"Toggle", TriggerToggle},
    {"IsEnabled", TriggerIsEnabled},
    {nullptr, nullptr},
};

}  // namespace

void AddWorldScriptClasses() {
    AddEntityScriptClass();
    sZoneClass = RegisterBindingClass("Zone", "Entity", kZoneMethods, "Zone");
    sTriggerClass = RegisterBindingClass("Trigger", "Entity", kTriggerMethods, "VolumeEntity");
    sRegionClass = RegisterBindingClass("RegionMgrImpl", "Object", kRegionMethods, "RegionMgrImpl");
    sLevelInfoClass = RegisterBindingClass("LevelInfo", "Object", kLevelInfoMethods, "LevelInfo");
}
