#pragma once
// The null world: a Context and a RegionMgr with nothing in them. Never
// loading, no managers, no region manager; the region manager has no game
// rules, no state bits and no level, refuses Init, and starting it does
// nothing.
#include "world/Context.h"

class NullRegionMgr : public RegionMgr {
    NS_DECLARE_CLASS(NullRegionMgr, RegionMgr)
public:
    NullRegionMgr() = default;
    bool Init(const WeakPtr<Context>&, int32, int32) override { return false; }
    void Shutdown() override {}
    SmartPtr<Object> GetGameRules() const override { return SmartPtr<Object>(); }
    bool IsLoadingVideoPlaying() const override { return false; }
    uint32 GetStateFlags() const override { return 0; }
    void SetStateFlags(uint32, bool) override {}
    void Start() override {}
    const TypeRes& GetCurrentLevel() const override { return mNoLevel; }

private:
    TypeRes mNoLevel;
};

inline ObjectType* NullRegionMgr::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<NullRegionMgr, false>("/NE/Types/Engine/", "NullRegionMgr",
                                                                &RegionMgr::GetTypeDesc);
}

class NullContext : public Context {
    NS_DECLARE_CLASS(NullContext, Context)
public:
    NullContext() = default;
    void Clear() override {}
    Object* GetAnimationMgr() const override { return nullptr; }
    WeakPtr<EditorLink> GetEditorClient() const override { return {}; }
    WeakPtr<EditorLink> GetEditorServer() const override { return {}; }
    Object* GetConnectivityMgr() const override { return nullptr; }
    Object* GetEffectsMgr() const override { return nullptr; }
    EventScheduler* GetEventScheduler() const override { return nullptr; }
    StatsSink* GetStatsSink() const override { return nullptr; }
    GraphicsSys* GetGraphicsSys() const override { return nullptr; }
    Object* GetNpcMgr() const override { return nullptr; }
    Object* GetOverlayMgr() const override { return nullptr; }
    PhysicsMgr* GetPhysicsMgr() const override { return nullptr; }
    Object* GetRangeSearchingSrvc() const override { return nullptr; }
    Object* GetReplicationMgr() const override { return nullptr; }
    RegionMgr* GetRegionMgr() override { return nullptr; }
    const RegionMgr* GetRegionMgr() const override { return nullptr; }
    PortConnectionMgr* GetPortConnectionMgr() const override { return nullptr; }
    EngineVisualization* GetVisualization() const override { return nullptr; }
    WeakPtr<Object> GetInputMgr() const override { return {}; }
    WeakPtr<Object> GetSoundSys() const override { return {}; }
    bool IsInEditMode() const override { return false; }
    int32 GetConnectionIndex() const override { return -1; }
    void SetAnimationMgr(const SmartPtr<Object>&) override {}
    void SetEditorClient(const SmartPtr<EditorLink>&) override {}
    void SetEditorServer(const SmartPtr<EditorLink>&) override {}
    void SetConnectivityMgr(const SmartPtr<Object>&) override {}
    void SetEffectsMgr(const SmartPtr<Object>&) override {}
    void SetEventScheduler(const SmartPtr<EventScheduler>&) override {}
    void SetStatsSink(const SmartPtr<StatsSink>&) override {}
    void SetStatsTarget(const SmartPtr<Object>&) override {}
    void SetGraphicsSys(const SmartPtr<GraphicsSys>&) override {}
    void SetNpcMgr(const SmartPtr<Object>&) override {}
    void SetOverlayMgr(const WeakPtr<Object>&) override {}
    void SetPhysicsMgr(const SmartPtr<PhysicsMgr>&) override {}
    void SetRangeSearchingSrvc(const SmartPtr<Object>&) override {}
    void SetReplicationMgr(const WeakPtr<Object>&) override {}
    void SetRegionMgr(const SmartPtr<RegionMgr>&) override {}
    void SetConnectionIndex(int32) override {}
    void SetPortConnectionMgr(const SmartPtr<PortConnectionMgr>&) override {}
    void SetVisualization(const SmartPtr<EngineVisualization>&) override {}
    void SetInputMgr(const WeakPtr<Object>&) override {}
    void SetSoundSys(const WeakPtr<Object>&) override {}
    void Pause() override {}
    void Resume() override {}
    bool IsPaused() const override { return false; }
    void DestroyPhysicsMgr() override {}
    bool IsLoading() const override { return false; }
    void AdvanceLoading(int64, bool) override {}
    void BeginFrame() override {}
};

inline ObjectType* NullContext::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<NullContext, false>("/NE/Types/Engine/", "NullContext",
                                                              &Context::GetTypeDesc);
}
