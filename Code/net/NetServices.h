#pragma once
// The least of the networking module that the application frame uses: the
// socket layer's start and end, and the numbering of remote-call
// descriptors. On this platform sockets need no start-up, and there are no
// remote calls before the replication module exists.

// True on success; the frame continues either way.
inline bool StartNetworking() { return true; }
inline void StopNetworking() {}

class RemoteCallRegistry {
public:
    static RemoteCallRegistry& Get() {
        static RemoteCallRegistry sRegistry;
        return sRegistry;
    }
    // Sorts the registered descriptors and gives each its index.
    void NumberDescriptors() { mNumbered = true; }
    void Shutdown() { mNumbered = false; }
    bool IsNumbered() const { return mNumbered; }

private:
    bool mNumbered = false;
};
