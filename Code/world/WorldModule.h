#pragma once
// The world framework's registered classes.
struct TypeList;

void AddWorldTypes(TypeList& list);
// The module's script classes ("Zone", "Trigger"); AddWorldTypes calls it.
void AddWorldScriptClasses();
// The script class "Entity" (the base of the world's other script classes).
void AddEntityScriptClass();
