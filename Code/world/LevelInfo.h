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
#include "Base/Math/MathTypes.h"
#include "Base/NamedHandle.h"
#include "Base/SmartPtr.h"
#include "graphics/PostProcessInfo.h"
#include "resources/ResourceRef.h"
#include "script/ScriptThread.h"
#include "types/ResourceBase.h"
#include "world/Entity.h"
#include "world/LevelConnection.h"
#include "world/PortsDb.h"

class Context;
class GameRules;
class PortDecl;
struct RenderSettings;

// The parameters a level hands to the light-map baker ("lp.*" properties),
// with the baker's options object: any object type ("lp.bakingOptions":
// its type, then the owned object's own properties).
struct LightingParams {
    enum LightLeakReduction : int32 { LLR_OFF, LLR_FAST, LLR_SLOW };

    void Serialize(Archive& archive);

    uint32 mAoMaxRay = 256;
    uint32 mAoMinRay = 64;
    float mAoMaxDistance = 1.0f;
    float mAoConeAngle = 180.0f;
    float mAoSmooth = 1.0f;
    float mAoAccuracy = 1.0f;
    float mAoPower = 1.0f;
    float mAoBias = 0.0f;
    float mGiEnvironmentIntensity = 0.75f;
    bool mGiEnvironmentUseIBL = false;
    TypeRes mIblImageFile;
    float mIblTurnDome = 0.0f;
    Color mSkyLightColor{128, 128, 128, 255};
    Color mGlobalAmbientColor{0, 0, 0, 255};
    Color mAmbientOcclusionTint{0, 0, 0, 255};
    uint32 mFgInterpolationPoints = 15;
    float mFgGradientThreshold = 0.5f;
    LightLeakReduction mReduceLightLeak = LLR_OFF;
    uint32 mFgRays = 256;
    float mFgMaxRayLength = 0.0f;
    float mPrimaryIntensity = 1.0f;
    float mPrimarySaturation = 1.0f;
    float mSecondaryIntensity = 1.0f;
    float mSecondarySaturation = 1.0f;
    float mDiffuseBoost = 1.0f;
    float mEmissiveScale = 1.0f;
    TypeRes mOptionsFile;
    ObjectType* mBakingType = nullptr;
    SmartPtr<Object> mBakingOptions;
};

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
    bool AreNPCAlertPortsEnabled() const { return mNpcAlertPortsEnabled; }
    uint32 GetChapterNumber() const { return mChapterNumber; }
    // The in-port SpawnPlayers: the region's human players spawn through the
    // game rules (RegionMgrImpl::SpawnPlayers); nothing without a world.
    void SpawnPlayers();

    // The scope's post-processing restored from the copy taken when the
    // object was registered.
    void RestorePostProcess() { mPostProcessInfo = mSavedPostProcess; }
    const PostProcessInfo& GetSavedPostProcess() const { return mSavedPostProcess; }
    // A local player's avatar was made: post-processing restored, the
    // weather child attached to it, the avatar script run.
    void OnLocalAvatarCreated(const SmartPtr<Object>& avatar);
    void GetLodSettings(RenderSettings& out) const;
    // A random entry of the death videos (null when there is none).
    void GetRandomDeathVideo(TypeRes& out) const;
    // The scoped path of the generated tactical map's type, or two empty
    // symbols.
    void GetTacticalMapPath(ScopedPath& out) const;
    bool IsGameRulesScriptApplied() const { return mGameRulesScriptApplied; }

    // Joining a world: the world kept, navigation set up, and (outside a
    // prefab's scope) the light probes handed to the spatial database.
    void AttachToWorld(const SmartPtr<Context>& world) { SetContext(world); }
    // A new navigation mesh for the level, and the set-up over it: nothing in
    // a prefab's scope or without mesh and tactical map; else the zone made
    // once, registered with the NPC manager's navigation, given the mesh
    // (loaded now; null when it does not load) and the tactical map.
    void SetNavMesh(const TypeRes& mesh);
    void SetupNavigation();
    void GetNavZone(WeakPtr<Object>& out) const { out = mNavZone; }
    // Starts the zone once; ResetDefenseVolumes lets it start again and
    // clears every defense volume of the region (before a restore).
    void StartNavZone();
    void ResetDefenseVolumes();

    void OnRegistered() override;
    void StartMaster() override;
    void OnPropertiesLoaded() override;

    String mLevelTitle;
    uint32 mChapterNumber = 0;
    bool mStartOfChapter = false;
    // The ports database of the level ("PortsDbFile"), and a weak handle to
    // its resource object.
    TypeRes mPortsDbRes;
    WeakPtr<Object> mPortsDbFile;
    TypeRes mNavMesh;
    TypeRes mGeneratedTacticalMap;
    PostProcessInfo mPostProcessInfo;
    PostProcessInfo mPostProcessInfoAlt;
    float mHour = 0.0f;
    float mCameraFarPlane = 1000.0f;
    // The cinematic the attract mode plays.
    NamedHandle mAttractModeCinematic;
    LightingParams mLightingParams;
    // Played at random when no death-video trigger applies.
    Array<TypeRes> mDeathVideos;
    ScriptCall mGameRulesScriptOverride;
    TypeRes mGameRulesPreload;
    ScriptCall mOnLocalAvatarCreatedScript;
    AttachmentInfo mWeatherAutoChild;
    // The level's light-probe samples ("LightProbeData"), handed to the
    // world's spatial database when the level info joins the world.
    TypeRes mLightProbeData;
    bool mEnableMeshLod = true;
    uint32 mIdealPPT = 8;
    float mMinLodDistance = 4.0f;

private:
    void Fire(PortDecl* port);
    void SerializePortsDbPath(Archive& archive);
    void SerializeLegacyConnections(Archive& archive);
    // Hands the level's control script to the world's game rules, once.
    void ApplyGameRulesScript();
    GameRules* GetWorldGameRules() const;

    SmartPtr<Context> mContext;
    bool mStartPending = false;
    bool mNpcAlertPortsEnabled = true;
    bool mGameRulesScriptApplied = false;
    bool mNavigationStarted = false;
    WeakPtr<Object> mNavZone;
    SmartPtr<Object> mNavZoneHandle;  // the zone lives with the level
    PostProcessInfo mSavedPostProcess;
    Array<SmartCallback0<void>> mListeners;
};
