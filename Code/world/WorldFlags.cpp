#include "world/WorldFlags.h"

namespace {
bool gSharedWorld = false;
bool gSharedReplicaPass = false;
Context* gSharedWorldContext = nullptr;
bool gCollisionWiresView = false;
}  // namespace

void SetSharedWorld(bool shared) { gSharedWorld = shared; }
bool IsSharedWorld() { return gSharedWorld; }
void SetSharedReplicaPass(bool on) { gSharedReplicaPass = on; }
bool IsSharedReplicaPass() { return gSharedReplicaPass; }
void SetSharedWorldContext(Context* world) { gSharedWorldContext = world; }
Context* GetSharedWorldContext() { return gSharedWorldContext; }

void SetCollisionWiresView(bool on) { gCollisionWiresView = on; }
bool IsCollisionWiresView() { return gCollisionWiresView; }
