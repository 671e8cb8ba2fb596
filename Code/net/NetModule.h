#pragma once
// The networking module's registered classes.
struct TypeList;

// The drivers and the replication manager, then (after the module's entity
// classes, net/entities/NetEntitiesModule.h) the http poster and the content
// handler.
void AddNetTypes(TypeList& list);
void AddNetServiceTypes(TypeList& list);
