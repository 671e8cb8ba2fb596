#pragma once
// The null world: a Context and a RegionMgr with nothing in them. Never
// loading, no managers, no region manager; the region manager has no game
// rules, no state bits, no level, no players and no camera, refuses Init,
// takes no objects, and starting it does nothing.
#include "Base/Array.h"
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
    const Array<SmartPtr<Object>>& GetHumanPlayers() const override { return mNoPlayers; }
    Camera* GetDefaultCamera() const override { return nullptr; }
    const WeakPtr<Object>& GetPlayingCinematic() const override { return mNoCinematic; }
    void RegisterObject(const SmartPtr<Object>&) override {}
    void RelinkObject(const WeakPtr<Object>&, bool) override {}
    void GetContext(WeakPtr<Context>& out) const override { out.Reset(); }
    void SetNetManagers(const WeakPtr<Object>&, const WeakPtr<Object>&) override {}

private:
    TypeRes mNoLevel;
    Array<SmartPtr<Object>> mNoPlayers;
    WeakPtr<Object> mNoCinematic;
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
    AnimationMgr* GetAnimationMgr() const override { return nullptr; }
    WeakPtr<EditorLink> GetEditorClient() const override { return {}; }
    WeakPtr<EditorLink> GetEditorServer() const override { return {}; }
    ConnectivityMgr* GetConnectivityMgr() const override { return nullptr; }
    EffectsMgr* GetEffectsMgr() const override { return nullptr; }
    EventScheduler* GetEventScheduler() const override { return nullptr; }
    GameStatsSink* GetStatsSink() const override { return nullptr; }
    GraphicsSys* GetGraphicsSys() const override { return nullptr; }
    EngineNpcMgr* GetNpcMgr() const override { return nullptr; }
    OverlayMgr* GetOverlayMgr() const override { return nullptr; }
    PhysicsMgr* GetPhysicsMgr() const override { return nullptr; }
    RangeSearchingSrvc* GetRangeSearchingSrvc() const override { return nullptr; }
    ReplicationMgr* GetReplicationMgr() const override { return nullptr; }
    RegionMgr* GetRegionMgr() override { return nullptr; }
    const RegionMgr* GetRegionMgr() const override { return nullptr; }
    PortConnectionMgr* GetPortConnectionMgr() const override { return nullptr; }
    EngineVisualization* GetVisualization() const override { return nullptr; }
    InputMgr* GetInputMgr() const override { return nullptr; }
    SoundSys* GetSoundSys() const override { return nullptr; }
    bool IsInEditMode() const override { return false; }
    int32 GetConnectionIndex() const override { return -1; }
    void SetAnimationMgr(const SmartPtr<AnimationMgr>&) override {}
    void SetEditorClient(const SmartPtr<EditorLink>&) override {}
    void SetEditorServer(const SmartPtr<EditorLink>&) override {}
    void SetConnectivityMgr(const SmartPtr<ConnectivityMgr>&) override {}
    void SetEffectsMgr(const SmartPtr<EffectsMgr>&) override {}
    void SetEventScheduler(const SmartPtr<EventScheduler>&) override {}
    void SetStatsSink(const SmartPtr<GameStatsSink>&) override {}
    void SetStatsTarget(const SmartPtr<Object>&) override {}
    void SetGraphicsSys(const SmartPtr<GraphicsSys>&) override {}
    void SetNpcMgr(const SmartPtr<EngineNpcMgr>&) override {}
    void SetOverlayMgr(OverlayMgr*) override {}
    void SetPhysicsMgr(const SmartPtr<PhysicsMgr>&) override {}
    void SetRangeSearchingSrvc(const SmartPtr<RangeSearchingSrvc>&) override {}
    void SetReplicationMgr(const WeakPtr<ReplicationMgr>&) override {}
    void SetRegionMgr(const SmartPtr<RegionMgr>&) override {}
    void SetConnectionIndex(int32) override {}
    void SetPortConnectionMgr(const SmartPtr<PortConnectionMgr>&) override {}
    void SetVisualization(const SmartPtr<EngineVisualization>&) override {}
    void SetInputMgr(const WeakPtr<InputMgr>&) override {}
    void SetSoundSys(const WeakPtr<SoundSys>&) override {}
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
