#pragma once
// Test classes of the script bindings: objects scripts create, read and
// compare in the binding tests ("/NE/Types/Script/LuaTestObject" and its
// derived class).
#include "Base/Math/MathTypes.h"
#include "Base/Math/Vector.h"
#include "Base/String.h"
#include "types/Object.h"
#include "types/TypeDecl.h"

class LuaTestObject : public Object {
    NS_DECLARE_CLASS(LuaTestObject, Object)
public:
    // Stores value as the second test integer and returns what was stored.
    virtual int32 SetTestValue(int32 value);
    virtual int32 GetTestValue() const { return 600; }

    int32 mValue = 1972;
    int32 mTestValue = 0;
    String string;
    Vector3 position{0, 1, 2};
    Color color;
};

class DerivedLuaTestObject : public LuaTestObject {
    NS_DECLARE_CLASS(DerivedLuaTestObject, LuaTestObject)
public:
    // Stores and returns the negated value.
    int32 SetTestValue(int32 value) override;
};

// The abstract type of the editor's script debugger window.
class ScriptDebuggerInterface : public Object {
    NS_DECLARE_CLASS(ScriptDebuggerInterface, Object)
public:
    virtual bool Run(class ScriptStopInfo& info) = 0;
};
