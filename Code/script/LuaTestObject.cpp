#include "script/LuaTestObject.h"

#include "types/ObjectType.h"

NS_IMPLEMENT_CLASS(LuaTestObject, Object, "/NE/Types/Script/")
NS_IMPLEMENT_CLASS(DerivedLuaTestObject, LuaTestObject, "/NE/Types/Script/")
NS_IMPLEMENT_ABSTRACT_CLASS(ScriptDebuggerInterface, Object, "/NE/Types/Script/")

int32 LuaTestObject::SetTestValue(int32 value) { return mTestValue = value; }

int32 DerivedLuaTestObject::SetTestValue(int32 value) { return mTestValue = -value; }
