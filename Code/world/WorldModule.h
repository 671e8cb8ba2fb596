#pragma once
// The world framework's registered classes.
struct TypeList;
struct lua_State;
class Object;
class TypeRes;
template <class T>
class SmartPtr;

void AddWorldTypes(TypeList& list);
// The module's script classes ("Zone", "Trigger", "RegionMgrImpl"); AddWorldTypes calls it.
void AddWorldScriptClasses();
// The script class "Entity" (the base of the world's other script classes).
void AddEntityScriptClass();
// A script argument naming a resource, as a reference; anything else (or
// nothing) gives the null reference.
TypeRes ScriptResourceArg(lua_State* state, int index);
// The end of a script sound call: with waitWanted and a calling script
// thread, the thread waits until the instance is gone (the sound system lets
// go of it when it stops playing) and the call answers nothing; otherwise the
// call answers the instance.
int ReturnSoundOrWait(lua_State* state, const SmartPtr<Object>& instance, bool waitWanted);
