#pragma once
// The world framework's registered classes.
struct TypeList;

void AddWorldTypes(TypeList& list);
// The module's script classes ("Zone", "Trigger"); AddWorldTypes calls it.
void AddWorldScriptClasses();
