#pragma once
// The graphics module's registered classes.
struct TypeList;

void AddGraphicsTypes(TypeList& list);
