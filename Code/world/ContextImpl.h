#pragma once
// ContextImpl: the world's service locator. Holds one reference to each of
// the world's managers: strongly the ones the world makes for itself (and the
// visualisation, graphics system and stats sink), weakly the session's own
// services. A new context has a NullGraphicsSys, a do-nothing stats sink,
// connection index -1 and is not paused.
#include "animation/AnimationMgr.h"
#include "effects/EffectsMgr.h"
#include "graphics/GraphicsSys.h"
#include "input/InputMgr.h"
#include "net/ReplicationMgr.h"
#include "net/GameStatsSink.h"
#include "physics/PhysicsMgr.h"
#include "physics/RangeSearchingSrvc.h"
#include "sound/SoundSys.h"
#include "types/PortConnectionMgr.h"
#include "world/ConnectivityMgr.h"
#include "world/Context.h"
#include "world/EditorLink.h"
#include "world/EngineNpcMgr.h"
#include "world/EngineVisualization.h"
#include "world/EventScheduler.h"

class Deadline;
class LevelLoadFSM;
class LevelUpdateFSM;

class ContextImpl : public Context {
    NS_DECLARE_CLASS(ContextImpl, Context)
public:
    // The Object flag byte that Clear sets: the world has ended.
    static constexpr int kDestroyedFlag = 0;

    ContextImpl();
    ~ContextImpl() override;

    void Clear() override;

    AnimationMgr* GetAnimationMgr() const override { return mAnimationMgr.Get(); }
    WeakPtr<EditorLink> GetEditorClient() const override { return WeakPtr<EditorLink>(mEditorClient); }
    WeakPtr<EditorLink> GetEditorServer() const override { return WeakPtr<EditorLink>(mEditorServer); }
    ConnectivityMgr* GetConnectivityMgr() const override { return mConnectivityMgr.Get(); }
    EffectsMgr* GetEffectsMgr() const override { return mEffectsMgr.Get(); }
    EventScheduler* GetEventScheduler() const override { return mEventScheduler.Get(); }
    GameStatsSink* GetStatsSink() const override { return mStatsSink.Get(); }
    GraphicsSys* GetGraphicsSys() const override { return mGraphicsSys.Get(); }
    EngineNpcMgr* GetNpcMgr() const override { return mNpcMgr.Get(); }
    OverlayMgr* GetOverlayMgr() const override { return mOverlayMgr; }
    PhysicsMgr* GetPhysicsMgr() const override { return mPhysicsMgr.Get(); }
    RangeSearchingSrvc* GetRangeSearchingSrvc() const override { return mRangeSearching.Get(); }
    ReplicationMgr* GetReplicationMgr() const override { return mReplicationMgr.Get(); }
    RegionMgr* GetRegionMgr() override { return mRegionMgr.Get(); }
    const RegionMgr* GetRegionMgr() const override { return mRegionMgr.Get(); }
    PortConnectionMgr* GetPortConnectionMgr() const override { return mPortConnections.Get(); }
    EngineVisualization* GetVisualization() const override { return mVisualization.Get(); }
    InputMgr* GetInputMgr() const override { return mInputMgr.Get(); }
    SoundSys* GetSoundSys() const override { return mSoundSys.Get(); }
    bool IsInEditMode() const override;
    int32 GetConnectionIndex() const override { return mConnectionIndex; }

    void SetAnimationMgr(const SmartPtr<AnimationMgr>& manager) override { mAnimationMgr = manager; }
    void SetEditorClient(const SmartPtr<EditorLink>& editor) override { mEditorClient = editor; }
    void SetEditorServer(const SmartPtr<EditorLink>& editor) override { mEditorServer = editor; }
    void SetConnectivityMgr(const SmartPtr<ConnectivityMgr>& manager) override { mConnectivityMgr = manager; }
    void SetEffectsMgr(const SmartPtr<EffectsMgr>& manager) override { mEffectsMgr = manager; }
    void SetEventScheduler(const SmartPtr<EventScheduler>& scheduler) override { mEventScheduler = scheduler; }
    void SetStatsSink(const SmartPtr<GameStatsSink>& sink) override;
    void SetStatsTarget(const SmartPtr<Object>& target) override;
    void SetGraphicsSys(const SmartPtr<GraphicsSys>& graphics) override;
    void SetNpcMgr(const SmartPtr<EngineNpcMgr>& manager) override { mNpcMgr = manager; }
    void SetOverlayMgr(OverlayMgr* manager) override { mOverlayMgr = manager; }
    void SetPhysicsMgr(const SmartPtr<PhysicsMgr>& manager) override { mPhysicsMgr = manager; }
    void SetRangeSearchingSrvc(const SmartPtr<RangeSearchingSrvc>& service) override { mRangeSearching = service; }
    void SetReplicationMgr(const WeakPtr<ReplicationMgr>& manager) override { mReplicationMgr = manager; }
    void SetRegionMgr(const SmartPtr<RegionMgr>& region) override { mRegionMgr = region; }
    void SetConnectionIndex(int32 index) override { mConnectionIndex = index; }
    void SetPortConnectionMgr(const SmartPtr<PortConnectionMgr>& manager) override { mPortConnections = manager; }
    void SetVisualization(const SmartPtr<EngineVisualization>& visualisation) override {
        mVisualization = visualisation;
    }
    void SetInputMgr(const WeakPtr<InputMgr>& manager) override { mInputMgr = manager; }
    void SetSoundSys(const WeakPtr<SoundSys>& sound) override { mSoundSys = sound; }

    void Pause() override { SetPaused(true); }
    void Resume() override { SetPaused(false); }
    bool IsPaused() const override { return mPaused; }
    void DestroyPhysicsMgr() override { mPhysicsMgr.Reset(); }

    // Level loading runs through the level-loading machines; while none is
    // held the world is not loading and advancing does nothing. With the
    // setting ("Engine", "SpotCreateLevels") on, a create message is loaded
    // completely before HandleCreateMessage returns.
    bool IsLoading() const override { return mLevelLoad || mLevelUpdate; }
    void AdvanceLoading(int64 deadlineTicks, bool lowPriority) override;
    void HandleCreateMessage(const LevelCreateMessage& message) override;
    float GetLoadingProgress() const override;
    void BeginFrame() override {}

private:
    void SetPaused(bool paused);
    // A load finished here installs a fresh do-nothing visualisation unless
    // told otherwise (a level created inside HandleCreateMessage).
    void AdvanceLoadingUntil(const Deadline& deadline, bool freshVisualization = true);
    void InstallNullVisualization();

    SmartPtr<AnimationMgr> mAnimationMgr;
    SmartPtr<EditorLink> mEditorClient;
    SmartPtr<EditorLink> mEditorServer;
    SmartPtr<ConnectivityMgr> mConnectivityMgr;
    SmartPtr<EffectsMgr> mEffectsMgr;
    SmartPtr<EventScheduler> mEventScheduler;
    SmartPtr<GameStatsSink> mStatsSink;
    SmartPtr<Object> mStatsTarget;
    SmartPtr<GraphicsSys> mGraphicsSys;
    SmartPtr<EngineNpcMgr> mNpcMgr;
    OverlayMgr* mOverlayMgr = nullptr;
    SmartPtr<PhysicsMgr> mPhysicsMgr;
    SmartPtr<RangeSearchingSrvc> mRangeSearching;
    SmartPtr<RegionMgr> mRegionMgr;
    SmartPtr<PortConnectionMgr> mPortConnections;
    SmartPtr<EngineVisualization> mVisualization;
    WeakPtr<InputMgr> mInputMgr;
    WeakPtr<SoundSys> mSoundSys;
    WeakPtr<ReplicationMgr> mReplicationMgr;
    int32 mConnectionIndex = -1;
    bool mPaused = false;
    SmartPtr<LevelLoadFSM> mLevelLoad;
    SmartPtr<LevelUpdateFSM> mLevelUpdate;
};
