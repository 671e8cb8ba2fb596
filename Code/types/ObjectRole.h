#pragma once
// Replication-side tests on an object's role (Object::mRole): roles 1, 3 and 5
// are master side (server), 2, 4 and 6 replica side (client; 6 also marks the
// one world shared by client and server). A null object is on neither side.
#include "Base/Types.h"

class Object;

bool IsServerSide(const Object* object);
bool IsClientSide(const Object* object);
// Client side, or master side while the networking flag is set.
bool IsClientSideOrFlagged(const Object* object);

// The process-wide networking flag: set by the server while it runs with a
// network driver, cleared when it stops.
void SetServerNetworking(bool running);
bool IsServerNetworking();
