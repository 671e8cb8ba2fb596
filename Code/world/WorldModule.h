#pragma once
// The world framework's registered classes.
struct TypeList;

void AddWorldTypes(TypeList& list);
