#pragma once
// Replication-side tests on an object's role (Object::mRole): roles 1, 3 and 5
// are master side (server), 2, 4 and 6 replica side (client; 6 also marks the
// one world shared by client and server). A null object is on neither side.
#include "Base/Types.h"

class Object;

// Master side (1, 3, 5) and replica side (2, 4, 6) of a role value.
inline bool IsMasterRole(int32 role) { return role == 1 || role == 3 || role == 5; }
inline bool IsReplicaRole(int32 role) { return role == 2 || role == 4 || role == 6; }

bool IsServerSide(const Object* object);
bool IsClientSide(const Object* object);
// Client side, or master side while the networking flag is set.
bool IsClientSideOrFlagged(const Object* object);

// The process-wide networking flag: set by the server while it runs with a
// network driver, cleared when it stops.
void SetServerNetworking(bool running);
bool IsServerNetworking();
