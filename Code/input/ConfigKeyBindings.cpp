// The descriptor of the key-bindings class, which the configuration files
// need before the input code is linked in.
#include "input/KeyBindings.h"

NS_IMPLEMENT_CLASS(KeyBindings, Object, "/NE/Types/Input/")
