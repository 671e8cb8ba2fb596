// The script class "Entity": what scripts may do with any world object
// (visibility, dissolve, materials and their parameters, fog volumes, morphs,
// its zone, its tag, its out-ports, sounds played at it, scripts run for it).
// Zones and triggers derive their script classes from it.
#include <cfloat>

#include "Base/Math/MathTypes.h"
#include "script/bindings/Bindings.h"
#include "script/machine/lauxlib.h"
#include "script/machine/lua.h"
#include "script/Script.h"
#include "script/ScriptMgr.h"
#include "script/ScriptThread.h"
#include "types/PortConnectionMgr.h"
#include "types/Ports.h"
#include "types/ResourceBase.h"
#include "world/Context.h"
#include "world/RegionMgrImpl.h"
#include "world/Entity.h"
#include "world/HandleCast.h"
#include "world/SoundPlayOptions.h"
#include "world/WorldModule.h"

namespace {

const BindingClass* sEntityClass = nullptr;

Entity& CheckEntity(lua_State* L) {
    Object* object = ToBindingObject(L, 1, sEntityClass);
    if (!object) luaL_argerror(L, 1, "Entity expected (call it with ':')");
    return *static_cast<Entity*>(object);
}

Symbol CheckName(lua_State* L, int index) {
    if (const Symbol* symbol = ToSymbol(L, index)) return *symbol;
    return Symbol(luaL_checkstring(L, index));
}

int EntityGfxIsVisible(lua_State* L) { return lua_pushboolean(L, CheckEntity(L).GfxIsVisible()), 1; }
int EntitySetVisibility(lua_State* L) {
    Entity& entity = CheckEntity(L);
    entity.SetVisibility(lua_toboolean(L, 2) != 0, lua_toboolean(L, 3) != 0);
    return 0;
}
int EntitySetDissolve(lua_State* L) {
    CheckEntity(L).SetDissolve(float(luaL_checknumber(L, 2)));
    return 0;
}
int EntityGetDissolve(lua_State* L) { return lua_pushnumber(L, CheckEntity(L).GetDissolve()), 1; }

int EntitySetOverrideMaterial(lua_State* L) {
    Entity& entity = CheckEntity(L);
    const lua_Number index = luaL_checknumber(L, 2);
    // Script numbers never size the material list unchecked.
    if (!(index >= 0 && index < Entity::kMaxOverrideMaterials))
        return luaL_error(L, "SetOverrideMaterial: the material index is outside 0..%d",
                          Entity::kMaxOverrideMaterials - 1);
    entity.SetOverrideMaterialAt(int32(index), ScriptResourceArg(L, 3));
    return 0;
}
int EntityGetOverrideMaterial(lua_State* L) {
    Entity& entity = CheckEntity(L);
    const lua_Number index = luaL_checknumber(L, 2);
    const TypeRes ref = index >= 0 && index < Entity::kMaxOverrideMaterials ? entity.GetOverrideMaterial(int32(index))
                                                                            : TypeRes();
    Object* material = ref.GetObject();
    PushObjectHandle(L, material ? material->GetSelf().Lock() : SmartPtr<Object>());
    return 1;
}

int EntitySetMaterialParam(lua_State* L) {
    Entity& entity = CheckEntity(L);
    MaterialParamOverride entry;
    entry.mName = CheckName(L, 2);
    entry.mValue = Vector(float(luaL_checknumber(L, 3)), float(luaL_checknumber(L, 4)), float(luaL_checknumber(L, 5)),
                          float(luaL_checknumber(L, 6)));
    entity.SetMaterialParamValue(entry);
    return 0;
}
int EntityGetMaterialParam(lua_State* L) {
    Entity& entity = CheckEntity(L);
    return lua_pushnumber(L, entity.GetMaterialParam(CheckName(L, 2), int32(luaL_optinteger(L, 3, 1)))), 1;
}
int EntityRemoveMaterialParam(lua_State* L) {
    CheckEntity(L).RemoveMaterialParam(CheckName(L, 2));
    return 0;
}

int EntitySetFogVolume(lua_State* L) {
    CheckEntity(L).SetFogVolume(lua_toboolean(L, 2) != 0);
    return 0;
}
int EntitySetFogDensity(lua_State* L) {
    CheckEntity(L).SetFogDensity(float(luaL_checknumber(L, 2)));
    return 0;
}
int EntitySetFogColour(lua_State* L) {
    Entity& entity = CheckEntity(L);
    const Color* colour = ToColor(L, 2);
    if (!colour) luaL_argerror(L, 2, "Color expected");
    entity.SetFogColour(*colour);
    return 0;
}
int EntityIsFogVolume(lua_State* L) { return lua_pushboolean(L, CheckEntity(L).mFogVolume), 1; }
int EntityGetFogDensity(lua_State* L) { return lua_pushnumber(L, CheckEntity(L).mFogVolumeDensity), 1; }
int EntityGetFogColour(lua_State* L) { return PushColorValue(L, CheckEntity(L).mFogVolumeColor), 1; }

int EntitySetMorphValue(lua_State* L) {
    Entity& entity = CheckEntity(L);
    entity.SetMorphValue(CheckName(L, 2), float(luaL_checknumber(L, 3)));
    return 0;
}
int EntityGetMorphValue(lua_State* L) {
    Entity& entity = CheckEntity(L);
    return lua_pushnumber(L, entity.GetMorphValue(CheckName(L, 2))), 1;
}
int EntitySetAnimateMaster(lua_State* L) {
    CheckEntity(L).mAnimateMaster = lua_toboolean(L, 2) != 0;
    return 0;
}
int EntityGetTag(lua_State* L) { return PushSymbolValue(L, CheckEntity(L).mTag), 1; }
int EntityGetZone(lua_State* L) {
    WeakPtr<Object> zone;
    CheckEntity(L).GetZone(zone);
    PushObjectHandle(L, zone.Lock());
    return 1;
}

// FirePort(name): fires the out-port of that name declared for the entity's
// type, with the entity as source; an unknown name or an entity outside any
// world does nothing.
int EntityFirePort(lua_State* L) {
    Entity& entity = CheckEntity(L);
    const Symbol name = CheckName(L, 2);
    Context* world = entity.GetContextPtr();
    PortConnectionMgr* ports = world ? world->GetPortConnectionMgr() : nullptr;
    PortDecl* port = nullptr;
    if (ports && FindOutPort(entity.GetType(), name, port)) ports->Fire(entity.GetSelf(), port);
    return 0;
}

// PlaySound(sound [, wait [, priority [, everyone]]]): plays a sound resource
// at the entity, heard on this machine (by every player with everyone set),
// with the subtitle priority; with wait and a sound device the calling script
// waits for the sound's end.
int EntityPlaySound(lua_State* L) {
    Entity& entity = CheckEntity(L);
    const TypeRes sound = ScriptResourceArg(L, 2);
    SoundPlayOptions options;
    options.mWait = lua_toboolean(L, 3) != 0;
    options.mSubtitlePriority = int32(luaL_optinteger(L, 4, 0));
    options.mEveryone = lua_toboolean(L, 5) != 0;
    Context* world = entity.GetContextPtr();
    RegionMgrImpl* region = ObjectCast<RegionMgrImpl>(world ? world->GetRegionMgr() : nullptr);
    if (!region) return PushObjectHandle(L, SmartPtr<Object>()), 1;
    bool waitWanted = false;
    const SmartPtr<Object> instance = region->ScriptPlaySoundOn(sound, entity.GetSelf(), options, waitWanted);
    return ReturnSoundOrWait(L, instance, waitWanted);
}

// The seconds an animation call answers; with wait, a calling script sleeps
// them instead.
int ReturnAnimationSeconds(lua_State* L, float seconds, bool wait) {
    ScriptMgr& scripts = ScriptMgr::Get();
    if (wait && seconds > 0.0f && scripts.CanWaitIn(L)) return scripts.SleepCurrent(L, seconds);
    return lua_pushnumber(L, seconds), 1;
}

// PlayAnimation(animation, name [, loop [, layer [, mask [, wait]]]]): plays
// an animation of an animation resource (layer -1 or none: the default one)
// and answers its length in seconds (0 when nothing played).
int EntityPlayAnimation(lua_State* L) {
    Entity& entity = CheckEntity(L);
    Entity::AnimationRequest request;
    request.mResource = ScriptResourceArg(L, 2);
    request.mAnimation = CheckName(L, 3);
    request.mLoop = lua_toboolean(L, 4) != 0;
    const lua_Number layer = lua_isnoneornil(L, 5) ? -1 : luaL_checknumber(L, 5);
    // Layers come from scripts: anything but a small whole number plays nothing.
    if (!(layer >= -1 && layer < 1024)) return lua_pushnumber(L, 0), 1;
    request.mLayer = int32(layer);
    if (!lua_isnoneornil(L, 6)) request.mMaskName = CheckName(L, 6);
    request.mWait = lua_toboolean(L, 7) != 0;
    return ReturnAnimationSeconds(L, entity.PlayAnimation(request), request.mWait);
}

// LoopAnimation(animation, name): plays it looping on the default layer.
int EntityLoopAnimation(lua_State* L) {
    Entity& entity = CheckEntity(L);
    return lua_pushnumber(L, entity.LoopAnimation(ScriptResourceArg(L, 2), CheckName(L, 3))), 1;
}

// SetBoneDirector(bone, heading, pitch, bank): turns a bone the player knows.
int EntitySetBoneDirector(lua_State* L) {
    Entity& entity = CheckEntity(L);
    entity.SetBoneDirector(CheckName(L, 2), float(luaL_checknumber(L, 3)), float(luaL_checknumber(L, 4)),
                           float(luaL_checknumber(L, 5)));
    return 0;
}

// Starts the thread with the entity as its first argument (the thread keeps
// the entity alive while it runs).
void StartForEntity(ScriptMgr& scripts, Entity& entity, const SmartPtr<ScriptThread>& thread) {
    const SmartPtr<Object> self = entity.GetSelf().Lock();
    thread->KeepAlive(self);
    thread->PushArg(self);
    scripts.Resume(thread);
}

// With wait, the calling script waits while the thread is still waiting.
int WaitForEntityThread(lua_State* L, ScriptMgr& scripts, const SmartPtr<ScriptThread>& thread, bool wait) {
    if (wait && thread && thread->mState == 1) return scripts.WaitForThread(L, scripts.GetCurrentThread(), thread);
    return 0;
}

// RunScript(script, function [, wait]): the entity's script call takes a
// function of a script resource and runs it for the entity; anything but a
// script runs nothing.
int EntityRunScript(lua_State* L) {
    Entity& entity = CheckEntity(L);
    Object* object = lua_isuserdata(L, 2) ? ToBindingObject(L, 2, FindBindingClass("Object")) : nullptr;
    Script* script = ObjectCast<Script>(object);
    const Symbol function = CheckName(L, 3);
    ScriptMgr& scripts = ScriptMgr::Get();
    if (!script || !scripts.RunsScripts()) return 0;
    entity.mScriptInstance.SetScript(HandleCast<Script>(script->GetSelf().Lock()));
    entity.mScriptInstance.SetFunction(function);
    if (!entity.StartScript()) return 0;
    return WaitForEntityThread(L, scripts, entity.mScriptInstance.GetThreadHandle(), lua_toboolean(L, 4) != 0);
}

// ScriptRunChildScript(function [, wait]): runs a function of the calling
// script on a child thread for the entity, which keeps the thread.
int EntityRunChildScript(lua_State* L) {
    Entity& entity = CheckEntity(L);
    const Symbol function = CheckName(L, 2);
    ScriptMgr& scripts = ScriptMgr::Get();
    const SmartPtr<ScriptThread> parent =
        scripts.RunsScripts() ? scripts.GetCurrentThread() : SmartPtr<ScriptThread>();
    const SmartPtr<ScriptThread> child =
        parent ? scripts.CreateChildThread(parent, function, false) : SmartPtr<ScriptThread>();
    if (!child) return 0;
    entity.mChildScript = child;
    StartForEntity(scripts, entity, child);
    return WaitForEntityThread(L, scripts, child, lua_toboolean(L, 3) != 0);
}

const BindingMethod kEntityMethods[] = {
    {"GfxIsVisible", EntityGfxIsVisible},
    {"SetVisibility", EntitySetVisibility},
    {"SetDissolve", EntitySetDissolve},
    {"GetDissolve", EntityGetDissolve},
    {"SetOverrideMaterial", EntitySetOverrideMaterial},
    {"GetOverrideMaterial", EntityGetOverrideMaterial},
    {"SetMaterialParam", EntitySetMaterialParam},
    {"GetMaterialParam", EntityGetMaterialParam},
    {"RemoveMaterialParam", EntityRemoveMaterialParam},
    {"SetFogVolume", EntitySetFogVolume},
    {"SetFogDensity", EntitySetFogDensity},
    {"SetFogColour", EntitySetFogColour},
    {"IsFogVolume", EntityIsFogVolume},
    {"GetFogDensity", EntityGetFogDensity},
    {"GetFogColour", EntityGetFogColour},
    {"SetMorphValue", EntitySetMorphValue},
    {"GetMorphValue", EntityGetMorphValue},
    {"SetAnimateMaster", EntitySetAnimateMaster},
    {"GetTag", EntityGetTag},
    {"GetZone", EntityGetZone},
    {"FirePort", EntityFirePort},
    {"PlaySound", EntityPlaySound},
    {"PlayAnimation", EntityPlayAnimation},
    {"LoopAnimation", EntityLoopAnimation},
    {"SetBoneDirector", EntitySetBoneDirector},
    {"RunScript", EntityRunScript},
    {"ScriptRunChildScript", EntityRunChildScript},
    {nullptr, nullptr},
};

}  // namespace

bool Entity::StartScript() {
    ScriptMgr& scripts = ScriptMgr::Get();
    if (!scripts.RunsScripts() || !mScriptInstance.GetScript() || !scripts.Run(mScriptInstance)) return false;
    StartForEntity(scripts, *this, mScriptInstance.GetThreadHandle());
    return true;
}

bool Entity::SetScriptCall(const ScriptCall& call) {
    mScriptInstance.SetScript(call.GetScript());
    mScriptInstance.SetFunction(call.GetFunction());
    mScriptInstance.mArgs = call.mArgs;
    mScriptInstance.SetThread(call.GetThreadHandle());
    return StartScript();
}

TypeRes ScriptResourceArg(lua_State* L, int index) {
    TypeRes ref;
    Object* object = lua_isuserdata(L, index) ? ToBindingObject(L, index, FindBindingClass("Object")) : nullptr;
    if (ResourceBase* resource = ObjectCast<ResourceBase>(object))
        ref.Bind(resource->GetSelf().GetNode(), resource->GetType());
    return ref;
}

int ReturnSoundOrWait(lua_State* L, const SmartPtr<Object>& instance, bool waitWanted) {
    ScriptMgr& scripts = ScriptMgr::Get();
    if (waitWanted && scripts.CanWaitIn(L)) return scripts.WaitForObject(L, instance);
    PushObjectHandle(L, instance);
    return 1;
}

void AddEntityScriptClass() { sEntityClass = RegisterBindingClass("Entity", "Object", kEntityMethods, "Entity"); }
