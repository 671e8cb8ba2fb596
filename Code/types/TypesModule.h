#pragma once
// The type layer's own registered classes.
struct TypeList;

// Applet, BaseEntity, Config, EditHistory, EditOps, Group, Object,
// RecentDatabase and ResourceBase.
void AddCoreTypes(TypeList& list);
