#pragma once
// The input module's registered types.
struct TypeList;

// Appends the input module's type descriptors, parents first.
void AddInputTypes(TypeList& list);
