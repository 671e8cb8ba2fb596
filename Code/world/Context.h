#pragma once
// The least of a world that the application frame uses: the Context of a
// session (its event queue, its loading and its region manager) and the
// region manager's game rules, state word and start. Until the world
// framework exists these answer as a world with nothing in it: never
// loading, no game rules, no level.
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
    virtual SmartPtr<Object> GetGameRules() const { return SmartPtr<Object>(); }
    virtual bool IsLoadingVideoPlaying() const { return false; }
    // True when every bit of mask is set in the state word.
    bool HasStateFlags(uint32 mask) const { return (mStateFlags & mask) == mask; }
    // Runs the world after a level was opened as host.
    virtual void Start() { ++mStartCount; }
    // The level the world shows (the null reference when none).
    virtual const TypeRes& GetCurrentLevel() const { return mLevel; }

    uint32 mStateFlags = 0;
    uint32 mStartCount = 0;
    TypeRes mLevel;
};

class Context {
public:
    virtual ~Context() = default;
    virtual bool IsLoading() const { return false; }
    // Advances time-budgeted loading up to the deadline (ticks).
    virtual void AdvanceLoading(int64 /*deadlineTicks*/, bool /*lowPriority*/) {}
    // The world's queue of named events; null while it has none.
    virtual EventScheduler* GetEventQueue() { return nullptr; }
    EventScheduler* GetEventScheduler() { return GetEventQueue(); }
    virtual RegionMgr* GetRegionMgr() { return nullptr; }
    // The per-frame start of the world object, called around the server update.
    virtual void BeginFrame() {}
};
