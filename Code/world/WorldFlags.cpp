#include "world/WorldFlags.h"

namespace {
bool gSharedWorld = false;
bool gSharedReplicaPass = false;
}  // namespace

void SetSharedWorld(bool shared) { gSharedWorld = shared; }
bool IsSharedWorld() { return gSharedWorld; }
void SetSharedReplicaPass(bool on) { gSharedReplicaPass = on; }
bool IsSharedReplicaPass() { return gSharedReplicaPass; }
