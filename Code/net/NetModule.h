#pragma once
// The networking module's registered classes.
struct TypeList;

void AddNetTypes(TypeList& list);
