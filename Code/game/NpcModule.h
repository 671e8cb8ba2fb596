#pragma once
// The NPC framework's registered classes.
struct TypeList;

void AddNpcTypes(TypeList& list);
