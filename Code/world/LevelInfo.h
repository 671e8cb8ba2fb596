#pragma once
// The least of a level's information and port database that linking a
// level's connections needs (world/LevelConnection.h).
//
// LevelInfo ("/NE/Types/Engine/LevelInfo"): a level's information object; its
// scope is the level's scope, and "PortsDbFile" ("Ports file") refers to the
// PortsDb holding the level's connection list.
//
// PortsDb (world/PortsDb.h): the resource holding a level's connection list.
#include "Base/Array.h"
#include "Base/Callback.h"
#include "Base/SmartPtr.h"
#include "resources/ResourceRef.h"
#include "types/ResourceBase.h"
#include "world/LevelConnection.h"
#include "world/PortsDb.h"

class Context;
class PortDecl;

// LevelInfo: the one object per level that carries the level's own settings;
// the one at the root scope "/" is the region's. It fires the level-wide
// events through its out-ports and connects the level's port database while
// the level loads.
class LevelInfo : public Object {
    NS_DECLARE_CLASS(LevelInfo, Object)
public:
    LevelInfo();
    ~LevelInfo() override;
    void RegisterPorts() override;
    void SerializeProperties(Archive& archive) override;

    // Links the level's connections: the editor server's list when it keeps
    // one for the main level, else the ports database's.
    static void ConnectPorts(WeakPtr<LevelInfo> info, bool root, NameResolver resolver, WeakPtr<Object> editorServer,
                             WeakPtr<PortConnectionMgr> connections);
    void SetContext(const SmartPtr<Context>& world);
    void SetStartPending(bool pending) { mStartPending = pending; }
    bool IsStartPending() const { return mStartPending; }
    // Starts the level once it may: fires OnLevelStarted and runs the
    // level-started listeners (a detached copy: a listener may add or remove
    // listeners while they run).
    void StartLevel();
    void AddLevelStartedListener(const SmartCallback0<void>& listener);
    void RemoveLevelStartedListener(const SmartCallback0<void>& listener);
    void FireRoundStarted();
    void FireSceneLightning();
    void FireAllNPCsKilled();
    void FireNPCAlertStart();
    void FireNPCAlertEnd();
    void EnableNPCAlertPorts(bool enabled) { mNpcAlertPortsEnabled = enabled; }
    uint32 GetChapterNumber() const { return mChapterNumber; }
    // The in-port SpawnPlayers: the region's human players spawn through the
    // game rules (RegionMgrImpl::SpawnPlayers); nothing without a world.
    void SpawnPlayers();

    String mLevelTitle;
    uint32 mChapterNumber = 0;
    bool mStartOfChapter = false;
    // The ports database of the level ("PortsDbFile"), and a weak handle to
    // its resource object.
    TypeRes mPortsDbRes;
    WeakPtr<Object> mPortsDbFile;
    // The level's light-probe samples ("LightProbeData"), handed to the
    // world's spatial database when the level info joins the world.
    TypeRes mLightProbeData;
    float mCameraFarPlane = 1000.0f;
    bool mEnableMeshLod = true;
    uint32 mIdealPPT = 8;
    float mMinLodDistance = 4.0f;

private:
    void Fire(PortDecl* port);
    void SerializePortsDbPath(Archive& archive);

    SmartPtr<Context> mContext;
    bool mStartPending = false;
    bool mNpcAlertPortsEnabled = true;
    Array<SmartCallback0<void>> mListeners;
};
