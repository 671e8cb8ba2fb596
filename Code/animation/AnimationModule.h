#pragma once
// The animation module's registered classes.
struct TypeList;

void AddAnimationTypes(TypeList& list);
