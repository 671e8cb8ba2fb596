#pragma once
// ScriptArg: a data-driven argument of a script, a named, typed value that
// a script declares in its preamble and that a user sets per use. As a
// script value it becomes a variable of the script's module environment.
#include "Base/Array.h"
#include "Base/Math/Euler.h"
#include "Base/Math/MathTypes.h"
#include "Base/Math/Vector.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Types.h"

class Archive;
class Object;
struct lua_State;

enum ScriptArgType : int32 {
    AT_INVALID,
    AT_NUMBER,
    AT_BOOLEAN,
    AT_SYMBOL,
    AT_STRING,
    AT_COLOR,
    AT_VECTOR,
    AT_EULER,
    AT_RESOURCE,
    AT_TEXTURE_RESOURCE,
    AT_MATERIAL_RESOURCE,
    AT_SOUND_RESOURCE,
    AT_VOICEBOX_RESOURCE,
    AT_ANIMATION_RESOURCE,
    AT_MESH_RESOURCE,
    AT_SCRIPT_RESOURCE,
    AT_FLASH_RESOURCE,
    AT_INSTANCE,
    AT_TYPE,
    AT_WEAK_RESOURCE,
    AT_COUNT
};

const char* GetScriptArgTypeName(int32 kind);  // "AT_NUMBER"...; null out of range
bool IsResourceArgType(int32 kind);            // AT_RESOURCE .. AT_WEAK_RESOURCE

// One value of every kind side by side.
struct ScriptArgValue {
    float mNumber = 0;
    bool mBoolean = false;
    Symbol mSymbol;
    String mString;
    Color mColor;
    Vector3 mVector;
    Euler mRotation;
    String mReference;          // resources, instances, types: the full name
    SmartPtr<Object> mObject;   // the referenced object when it is known
};

class ScriptArg {
public:
    ScriptArg();

    // Properties "Name", "Comment", "ArgType" (the kind by name; not in
    // passes that neither save nor load), "Table", then the value. In binary
    // records: name, comment, kind, table flag, then the value or the element
    // count and the elements. Loading refuses a kind out of range and
    // element counts beyond what the archive can hold.
    void Serialize(Archive& archive);
    // The property "_" + name (help: the comment): the value, or for a table
    // the element count and the elements.
    void SerializeValue(Archive& archive);

    // Reads "text" (the value text of a preamble line, already reduced) into
    // the value by kind; a table reads the comma-separated elements.
    void ReadValueText(const String& text);

    // Pushes the argument's script value (a table of the elements for a table).
    void Push(lua_State* state) const;

    uint32 GetElementCount() const { return mTable ? uint32(mElements.Size()) : 0; }
    const ScriptArgValue& GetValue(int32 index) const { return index < 0 ? mValue : mElements[size_t(index)]; }

    Symbol mName;
    Symbol mComment;
    int32 mArgType = AT_INVALID;
    bool mTable = false;
    ScriptArgValue mValue;
    Array<ScriptArgValue> mElements;
};

// Array form: count, then each argument; with blocks (the editor form) each
// argument inside its own block. False when the archive failed.
bool SerializeScriptArgArray(Archive& archive, Array<ScriptArg>& args, bool blocks = false);
