#pragma once
// The input module's registered classes.
struct TypeList;

void AddInputTypes(TypeList& list);
