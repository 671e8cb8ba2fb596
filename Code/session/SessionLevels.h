#pragma once
// Loading a level into a session's world, shared by the server and the
// client: the level resource is loaded, then the world is asked to create
// the level's objects over the next frames.
#include "Base/Callback.h"
#include "Base/Types.h"

class Context;
class ObjectType;
struct LevelStateData;

// Loads levelType's resource and queues the creation of its objects in the
// world (kind: the level-loading machines' request kind; content: read
// while the objects are made, kept alive by the caller). done runs once
// they are there, at once or on a later frame. False, with the reason
// logged under who ("Server", "Client"), when the type is not a level or
// its resource does not load.
bool QueueLevelCreation(Context& world, ObjectType* levelType, int32 kind, const LevelStateData* content,
                        const SmartCallback0<void>& done, const char* who);
