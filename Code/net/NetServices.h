#pragma once
// The least of the networking module that the application frame uses: the
// socket layer's start and end, and the numbering of remote-call
// descriptors.

// Starts the socket layer and installs the remote-call registry; true on
// success (the frame continues either way).
bool StartNetworking();
// Stops the socket layer; the null registry is installed again.
void StopNetworking();

// The registry of remote-call descriptors. A service front (see
// Base/Seam.h): Get() is the installed one, RemoteCallRegistrySeam installs
// another (net/NullRemoteCallRegistry.h).
class RemoteCallRegistry {
public:
    virtual ~RemoteCallRegistry() = default;
    static RemoteCallRegistry& Get();
    // Sorts the registered descriptors and gives each its index.
    virtual void NumberDescriptors() = 0;
    virtual void Shutdown() = 0;
    virtual bool IsNumbered() const = 0;
};

#include "net/NullRemoteCallRegistry.h"
