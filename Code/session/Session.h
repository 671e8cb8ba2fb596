#pragma once
// The least of the client and server sessions that the application frame
// uses. Until the session module exists these are do-nothing stand-ins: no
// world, never busy, never ready.
#include "Base/Types.h"

class EventScheduler;

// A world as the frame sees it: the event queue of its named events.
class SessionWorld {
public:
    virtual ~SessionWorld() = default;
    // Null while the world has no queue.
    virtual EventScheduler* GetEventScheduler() { return nullptr; }
};

// The server session ("/NE/Types/Engine/Server").
class Server {
public:
    virtual ~Server() = default;
    // One server frame.
    virtual void Update(float /*deltaSeconds*/) {}
    // True while a load batch or a level or connection operation is pending.
    virtual bool HasPendingWork() const { return false; }
    virtual bool IsReady() const { return false; }
    // The server's world; null when no level is open.
    virtual SessionWorld* GetWorld() { return nullptr; }
    // Advances the world's time-budgeted loading up to the deadline (ticks).
    virtual void AdvanceLoading(int64 /*deadlineTicks*/) {}
    // Ends the session (flags: save pending data, silent).
    virtual void Close(bool /*save*/, bool /*silent*/) {}
};

// The save-game manager singleton's busy flag (a save or load in progress).
inline bool IsSaveGameBusy() { return false; }
