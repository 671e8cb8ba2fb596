#pragma once
// The networking module's entity classes (the net region), registered
// between its drivers and its services (net/NetModule.h).
struct TypeList;

void AddNetEntityTypes(TypeList& list);
