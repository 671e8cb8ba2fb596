#pragma once
// The effects module's registered classes.
struct TypeList;

void AddEffectsTypes(TypeList& list);
