#pragma once
// Process-wide switches of worlds shared between a server and a client in one
// process. The server sets the shared-world flag while it shares its world;
// the shared-replica pass is set while the server runs the replica side of
// that world (the client's part of the frame, or a replica start).
// Main thread only.

class Context;

void SetSharedWorld(bool shared);
bool IsSharedWorld();
// The world the server of this process shares with its client (null: none);
// the server sets it with the flag and clears it before its world goes.
void SetSharedWorldContext(Context* world);
Context* GetSharedWorldContext();
void SetSharedReplicaPass(bool on);
bool IsSharedReplicaPass();

// Sets the shared-replica pass for the lifetime of the scope, then puts the
// previous value back.
class SharedReplicaPassScope {
public:
    SharedReplicaPassScope() : mPrevious(IsSharedReplicaPass()) { SetSharedReplicaPass(true); }
    ~SharedReplicaPassScope() { SetSharedReplicaPass(mPrevious); }
    SharedReplicaPassScope(const SharedReplicaPassScope&) = delete;
    SharedReplicaPassScope& operator=(const SharedReplicaPassScope&) = delete;

private:
    bool mPrevious;
};

// The collision-wires debug view: while it is on, every entity with a
// physics body is drawn (its collision shape shows through the render
// system's wire view). A developer toggle, off at start.
void SetCollisionWiresView(bool on);
bool IsCollisionWiresView();
