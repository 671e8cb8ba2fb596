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
    const TypeRes& GetCurrentLevel() const override { return mNoLevel; }
    int32 GetSide() const override { return 0; }
    void BecomeClient() override {}
    void BecomeServer() override {}
    void UpdateServerFrame(float) override {}
    void UpdateClientFrame(float) override {}
    void CreateObject(SmartPtr<Object>& out, const ObjectCreateArgs&) override { out.Reset(); }
    void CreateEntity(SmartPtr<Object>& out, const EntityCreateArgs&) override { out.Reset(); }
    void DestroyObject(const SmartPtr<Object>&) override {}
    void FlushDestroyedObjects() override {}
    void QueueUpdateReschedule(const WeakPtr<Object>&, bool) override {}
    void QueueAttachmentUpdate(const WeakPtr<Object>&) override {}
    void QueueAttachmentUpdates(const Array<WeakPtr<Object>>&) override {}
    void AddAutoChild(const WeakPtr<Object>&, const WeakPtr<Object>&) override {}
    void RemoveAutoChild(const WeakPtr<Object>&, const WeakPtr<Object>&) override {}
    uint32 GetEntityCount() const override { return 0; }
    void GetEntity(WeakPtr<Object>& out, uint32) const override { out.Reset(); }
    void GetObject(WeakPtr<Object>& out, uint32) const override { out.Reset(); }
    uint32 GetObjectCount() const override { return 0; }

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
