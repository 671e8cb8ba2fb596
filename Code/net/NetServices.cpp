#include "net/NetServices.h"

#include "net/RpcRegistry.h"
#include "net/Sockets.h"

bool StartNetworking() {
    RemoteCallRegistrySeam::Install(&RpcRegistry::Get());
    return InitSockets();
}

void StopNetworking() {
    ShutdownSockets();
    RemoteCallRegistrySeam::Install(nullptr);
}
