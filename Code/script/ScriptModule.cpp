#include "script/ScriptModule.h"

#include "script/LuaTestObject.h"
#include "script/Script.h"
#include "script/ScriptMgrImpl.h"
#include "types/TypeList.h"

void AddScriptTypes(TypeList& list) {
    list.AddType(ScriptDriver::GetTypeDesc());
    list.AddType(ScriptDebuggerInterface::GetTypeDesc());
    list.AddType(Script::GetTypeDesc());
    list.AddType(LuaTestObject::GetTypeDesc());
    list.AddType(DerivedLuaTestObject::GetTypeDesc());
}
