#pragma once
// The null remote-call registry: there are no remote calls before the
// replication module exists, so numbering only marks the registry numbered.
#include "Base/Seam.h"
#include "net/NetServices.h"

class NullRemoteCallRegistry : public RemoteCallRegistry {
public:
    void NumberDescriptors() override { mNumbered = true; }
    void Shutdown() override { mNumbered = false; }
    bool IsNumbered() const override { return mNumbered; }

private:
    bool mNumbered = false;
};

using RemoteCallRegistrySeam = Seam<RemoteCallRegistry, NullRemoteCallRegistry>;

inline RemoteCallRegistry& RemoteCallRegistry::Get() { return RemoteCallRegistrySeam::Get(); }
