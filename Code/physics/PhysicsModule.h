#pragma once
// The physics module's registered classes: the 25 physics types in
// ascending byte order of their names, then the world's query service.
struct TypeList;

void AddPhysicsTypes(TypeList& list);
