#include "input/InputModule.h"

#include "input/KeyBindings.h"
#include "types/TypeList.h"

void AddInputTypes(TypeList& list) { list.AddType(KeyBindings::GetTypeDesc()); }
