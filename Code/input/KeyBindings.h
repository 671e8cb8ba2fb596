#pragma once
// KeyBindings ("/NE/Types/Input/KeyBindings"): the registered key-bindings
// class. The configuration keeps one named instance of it, "KeyBindings" in
// "/Configs/NE.cfg/", and lists its defaults in the configuration file's
// comment block. Its properties (one key sequence per input action) belong
// to the input code; this declaration carries only the base-object members.
// The descriptor is made in types/ConfigKeyBindings.cpp.
#include "types/Object.h"
#include "types/TypeDecl.h"

class KeyBindings : public Object {
    NS_DECLARE_CLASS(KeyBindings, Object)
public:
    void SerializeProperties(Archive& archive) override { Object::SerializeProperties(archive); }
};
