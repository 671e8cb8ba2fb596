#pragma once
// The least of a world that the application frame uses: the Context of a
// session (its event queue, its loading and its region manager) and the
// region manager's game rules, state word and start. Both are fronts (see
// Base/Seam.h); until the world framework exists NullContext and
// NullRegionMgr (world/NullContext.h) answer as a world with nothing in it:
// never loading, no game rules, no level.
#include "Base/SmartPtr.h"
#include "Base/Types.h"
#include "resources/ResourceRef.h"

class EventScheduler;
class Object;
class ObjectType;
class String;

class RegionMgr {
public:
    virtual ~RegionMgr() = default;
    // The world's game rules (null handle when none).
    virtual SmartPtr<Object> GetGameRules() const = 0;
    virtual bool IsLoadingVideoPlaying() const = 0;
    // The region manager's state word.
    virtual uint32 GetStateFlags() const = 0;
    // Runs the world after a level was opened as host.
    virtual void Start() = 0;
    // The level the world shows (the null reference when none).
    virtual const TypeRes& GetCurrentLevel() const = 0;

    // True when every bit of mask is set in the state word.
    bool HasStateFlags(uint32 mask) const { return (GetStateFlags() & mask) == mask; }
};

class Context {
public:
    virtual ~Context() = default;
    virtual bool IsLoading() const = 0;
    // Advances time-budgeted loading up to the deadline (ticks).
    virtual void AdvanceLoading(int64 deadlineTicks, bool lowPriority) = 0;
    // The world's queue of named events; null while it has none.
    virtual EventScheduler* GetEventQueue() = 0;
    virtual RegionMgr* GetRegionMgr() = 0;
    // The per-frame start of the world object, called around the server update.
    virtual void BeginFrame() = 0;

    EventScheduler* GetEventScheduler() { return GetEventQueue(); }
};
