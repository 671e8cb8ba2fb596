#pragma once
// The physics module's registered classes.
struct TypeList;

void AddPhysicsTypes(TypeList& list);
