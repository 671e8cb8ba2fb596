#pragma once
// The session module's registered classes.
struct TypeList;

void AddSessionTypes(TypeList& list);
