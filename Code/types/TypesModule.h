#pragma once
// The type layer's own registered classes.
struct TypeList;

// Applet, BaseEntity, Config, Object and ResourceBase.
void AddCoreTypes(TypeList& list);
