#pragma once
// The null world: a Context and a RegionMgr with nothing in them. Never
// loading, no event queue, no region manager; the region manager has no game
// rules, no state bits and no level, and starting it does nothing.
#include "world/Context.h"

class NullRegionMgr : public RegionMgr {
public:
    SmartPtr<Object> GetGameRules() const override { return SmartPtr<Object>(); }
    bool IsLoadingVideoPlaying() const override { return false; }
    uint32 GetStateFlags() const override { return 0; }
    void Start() override {}
    const TypeRes& GetCurrentLevel() const override { return mNoLevel; }

private:
    TypeRes mNoLevel;
};

class NullContext : public Context {
public:
    bool IsLoading() const override { return false; }
    void AdvanceLoading(int64, bool) override {}
    EventScheduler* GetEventQueue() override { return nullptr; }
    RegionMgr* GetRegionMgr() override { return nullptr; }
    void BeginFrame() override {}
};
