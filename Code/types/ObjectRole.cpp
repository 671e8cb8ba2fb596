#include "types/ObjectRole.h"

#include "types/Object.h"

namespace {

bool gServerNetworking = false;

}  // namespace

bool IsServerSide(const Object* object) { return object && IsMasterRole(object->mRole); }

bool IsClientSide(const Object* object) { return object && IsReplicaRole(object->mRole); }

bool IsClientSideOrFlagged(const Object* object) {
    if (!object) return false;
    return IsReplicaRole(object->mRole) || (IsMasterRole(object->mRole) && IsServerNetworking());
}

void SetServerNetworking(bool running) { __atomic_store_n(&gServerNetworking, running, __ATOMIC_RELEASE); }

bool IsServerNetworking() { return __atomic_load_n(&gServerNetworking, __ATOMIC_ACQUIRE); }
