#pragma once
// RegionMgrImpl: the region manager of a world. Init binds it to its world's
// Context, takes the side (1 client region, 2 server region) and creates the
// world's managers into the context, in the order physics, range searching,
// spatial database, event queue, port connections, animation, NPCs, effects
// (each only when its bit of the flags is set), then the region's
// illumination manager and default camera.
#include <cfloat>

#include "Base/Array.h"
#include "Base/Callback.h"
#include "Base/Math/MathTypes.h"
#include "Base/Math/Vector.h"
#include "graphics/IlluminationMgr.h"
#include "world/Camera.h"
#include "world/Context.h"
#include "world/ObjectCreateArgs.h"
#include "world/Subtitles.h"
#include "world/UpdateLists.h"

class Entity;
class LevelLoadResult;
struct LevelStateData;
struct Matrix44;
struct ObjectRecord;
struct NameResolveRequest;
class RegionConfig;
class PhysicsMgrDesc;
using PlayerListener = SmartCallback2<void, const SmartPtr<Object>&, int32>;
class LocalizedMessage;
struct CameraShakeEvent;
struct ForceFeedbackEvent;
struct RadialDamageParams;
struct SoundPlayOptions;

class RegionMgrImpl : public RegionMgr {
    NS_DECLARE_CLASS(RegionMgrImpl, RegionMgr)
public:
    static constexpr float kDefaultFieldOfView = 37.8f;
    static constexpr float kDefaultNearPlane = 0.1f;
    static constexpr float kDefaultFarPlane = 2000.0f;

    RegionMgrImpl();
    ~RegionMgrImpl() override;

    // After Object's: "DefaultPhysics", "PhysicsMgrDesc", "SubtitlesFont".
    void SerializeProperties(Archive& archive) override;
    bool Init(const WeakPtr<Context>& world, int32 side, int32 flags) override;
    void Shutdown() override;
    SmartPtr<Object> GetGameRules() const override { return mGameRules.Lock(); }
    bool IsLoadingVideoPlaying() const override { return mLoadingVideoPlaying; }
    void SetLoadingVideoPlaying(bool playing) { mLoadingVideoPlaying = playing; }
    uint32 GetStateFlags() const override { return mState; }
    void SetStateFlags(uint32 mask, bool on) override { mState = on ? (mState | mask) : (mState & ~mask); }
    const TypeRes& GetCurrentLevel() const override { return mCurrentLevel; }
    int32 GetSide() const override { return mSide; }

    // ---- creation ----
    // Creates an object that is not an entity: the null handle when the
    // region is not initialised, the type is missing, abstract or an entity
    // type, the creator is being destroyed or the kind is refused (the
    // instance made is destroyed at once and the region is left unchanged).
    // Property text, package, kind and owner of the record are not used: the
    // object gets its type's kind and default properties.
    void CreateObject(SmartPtr<Object>& out, const ObjectCreateArgs& args) override;
    // Creates an entity: refused as CreateObject is, and for a type that is
    // not an entity. Property text is read into it (its transform then
    // stands); otherwise it is placed at the record's position and rotation.
    void CreateEntity(SmartPtr<Object>& out, const EntityCreateArgs& args) override;
    // Registers a created or existing object in the region's lists and
    // starts it (master and/or replica side).
    void AddToRegion(const SmartPtr<Object>& handle, const EntityCreateArgs* args);
    // The session's replication manager and net driver (weak).
    void SetNetManagers(const WeakPtr<Object>& replication, const WeakPtr<Object>& netDriver) override {
        mReplicationMgr = replication;
        mNetDriver = netDriver;
    }
    // The live objects that creator made through this region (created and
    // not yet gone).
    Array<WeakPtr<Object>> GetCreatedObjects(const Object* creator) const;
    // Gives the object its role for the kind asked (requested-kind byte too)
    // and tells it it was added. A server region refuses kinds other than
    // 1 to 3 (kinds 1 and 4 become role 5 during the shared-replica pass of
    // a shared world): the role stays 0 and the object is not told.
    void AddObject(Object& object, int32 kind, bool local);
    // The role an object asking for kind gets here; 0 when refused.
    int32 RoleForKind(int32 kind, bool local) const;

    // ---- destruction and sides ----
    // Marks the object (and, first, everything it created) for destruction
    // and queues it; it stays counted but every pass, lookup and creation
    // treats it as gone until the end-of-frame flush.
    void DestroyObject(const SmartPtr<Object>& handle) override;
    // Runs the removal hooks of the queued objects and destroys them even
    // where other strong handles remain (those read null afterwards), then
    // compacts the region's lists. Objects queued by the hooks go in the
    // same call.
    void FlushDestroyedObjects() override;
    uint32 GetPendingDestroyCount() const { return mPendingDestroy.Size(); }
    void DestroyCreatedBy(const Object& creator);
    // Moves the live non-entities and inheriting entities that from created
    // over to to.
    void TransferCreatedObjects(const WeakPtr<Object>& from, const WeakPtr<Object>& to);
    void ReassignCreatedObject(const WeakPtr<Object>& object, const WeakPtr<Object>& creator);
    void PurgeDeadLinks();
    void AddAutoChild(const WeakPtr<Object>& owner, const WeakPtr<Object>& child) override;
    void RemoveAutoChild(const WeakPtr<Object>& owner, const WeakPtr<Object>& child) override;
    void CheckAutoChildren();
    uint32 GetAutoChildCount() const { return mAutoChildren.Size(); }
    // Turn a region of a shared world into its client or server side.
    void BecomeClient() override;
    void BecomeServer() override;

    // ---- update lists and frames ----
    enum : int { kListReplica = 0, kListMaster = 1, kListAnimation = 2, kListMovers = 3 };
    void ScheduleUpdate(int list, Entity& entity) { mLists.Schedule(list, entity); }
    void UnscheduleUpdate(int list, Entity& entity) { mLists.Unschedule(list, entity); }
    bool IsScheduled(int list, const Entity& entity) const;
    uint32 GetScheduledCount(int list) const { return mLists.Count(list); }
    uint32 GetNodeBlockCount() const { return mLists.GetBlockCount(); }
    void QueueUpdateReschedule(const WeakPtr<Object>& entity, bool force) override;
    uint32 GetRescheduleQueueSize() const { return mRescheduleQueue.Size(); }
    void RescheduleUpdates(bool full);
    void UpdateMasterEntities(float dt);
    void UpdateReplicaEntities(float dt);
    void UpdateAnimations(float dt, const Entity* skip);
    void PostPhysicsUpdate(float dt);
    void QueueAttachmentUpdate(const WeakPtr<Object>& entity) override;
    void QueueAttachmentUpdates(const Array<WeakPtr<Object>>& entities) override;
    void FlushAttachmentUpdates();
    void QueueDeferredRegistration(const SmartPtr<Object>& object);
    void ProcessDeferredRegistrations();
    // While debug drawing is on (setting "Graphics"/"DebugDraw"), each frame
    // every live entity draws its debug shapes through the graphics
    // system's procedural layer (the edit layer while the world is edited).
    void DrawEntityDebug();
    static bool IsDebugDrawingOn();
    static void SetDebugDrawing(bool on);
    // An object added to a running region: an entity registers itself in
    // the scene again.
    void AddLiveObject(const WeakPtr<Object>& object);
    void UpdateServerFrame(float dt) override;
    void UpdateClientFrame(float dt) override;
    float GetFrameDt() const { return mFrameDt; }
    float GetTime() const { return mTime; }

    // ---- level content (world/RegionMgrImplLevel.cpp) ----
    // Appends every object, then every entity.
    void CollectObjects(Array<SmartPtr<Object>>& out) const;
    // Enters an existing object into the region (nothing when it is there
    // already); a second root LevelInfo is refused.
    void RegisterObject(const SmartPtr<Object>& handle) override;
    // Reads the object's references again against the region's objects.
    void RelinkObject(const WeakPtr<Object>& handle, bool force) override;
    // Retries the objects left with unresolved references once a named
    // object entered the region.
    void ResolvePendingReferences();
    uint32 GetPendingReferenceCount() const { return mPendingReferences.Size(); }
    // A finished load request: the level record, the level info, renders.
    void OnLevelCreated(const WeakPtr<LevelLoadResult>& result);
    // Connects the ports of every LevelInfo of the region.
    void LinkLevelInfos();
    // Loads a level's objects in one call (kind 3 on a server region, 4 on a
    // client region) under the scope prefix at the transform. False when the
    // level is not loaded.
    bool LoadResourceObjects(const TypeRes& level, Array<SmartPtr<Object>>& out, const String& prefix,
                             const Matrix44& transform);
    // Finds the level of that name and brings its content at the prefab's
    // world matrix, the prefab as its creator: the level's prepared list
    // through InstantiatePrefab when it has one, else its records under the
    // prefab's prefix (LoadResourceObjects).
    bool SpawnPrefabContent(const String& levelName, const SmartPtr<Object>& prefab);
    // Creates the objects of a level's prepared list ({type, instance data})
    // with the side's own role (3 on a server, 4 on a client), entities moved
    // by the transform, hit proxies given the scale; unless noCreator, each
    // dies with the owner. Objects that name others of the list by index are
    // linked to them (PrefabIndexLinks). False when the level is not loaded.
    bool InstantiatePrefab(const SmartPtr<Object>& owner, const TypeRes& level, Array<SmartPtr<Object>>& out,
                           const Matrix44& transform, bool noCreator, float scale);
    // A level's records, then a saved content's objects, in one call each:
    // the records keep only server-replicated objects when the content
    // holds anything (which marks the region as restored); the content's
    // removed names are never created. Without content and prefix the level
    // becomes the region's current level.
    void LoadLayerObjects(const TypeRes& level, const Array<ObjectRecord>* list, ObjectType* packageType,
                          const LevelStateData& content, const String& prefix, const Matrix44& transform);
    // The whole level (with a saved content when given) in one call; false
    // when the level is not loaded.
    bool LoadLevel(const TypeRes& level, const LevelStateData* content = nullptr);
    bool WasContentRestored() const { return mContentRestored; }
    // Prefab content whose level was still loading when asked for: loaded
    // once the level is (end of frame); a level that failed is reported.
    void SpawnWaitingContent();
    uint32 GetWaitingContentCount() const { return mWaitingContent.Size(); }
    Object* GetLevelInfo() const { return mLevelInfo.Get(); }
    bool WasLastLoadMerged() const { return mLastLoadMerged; }
    // The region's link resolver: the live object of that name, or nothing.
    void ResolveRegionName(NameResolveRequest& request);

    // ---- queries ----
    uint32 GetEntityCount() const override { return mEntities.Size(); }
    void GetEntity(WeakPtr<Object>& out, uint32 index) const override;
    uint32 GetObjectCount() const override { return mObjects.Size(); }
    void GetObject(WeakPtr<Object>& out, uint32 index) const override;
    const Array<SmartPtr<Object>>& GetEntityRange() const { return mEntities; }
    const Array<SmartPtr<Object>>& GetObjectRange() const { return mObjects; }
    const Array<SmartPtr<Object>>& GetHumanPlayers() const override { return mHumanPlayers; }
    const Array<WeakPtr<Object>>& GetCameras() const { return mCameras; }
    // Every avatar and every ragdoll of the region, in the order they came.
    const Array<WeakPtr<Object>>& GetAvatars() const { return mAvatars; }
    const Array<WeakPtr<Object>>& GetRagdolls() const { return mRagdolls; }
    // The backdrop zones (zones that were backdrops when they came).
    const Array<WeakPtr<Object>>& GetBackDropZones() const { return mZones; }
    // The backdrop of the current zone: none when there is no current zone
    // or it is a backdrop itself; the only backdrop zone when there is one;
    // else the first whose zone id is the current zone's backdrop id.
    void GetBackDropZone(WeakPtr<Object>& out) const;
    // The object whose full name (relative to "/") is name: the other
    // objects are searched unless filter is an entity type, the entities
    // when filter is one or a base of Entity (null: both).
    void FindObject(WeakPtr<Object>& out, const String& name, const ObjectType* filter) const;
    // Of the live entities of type (null: any entity) closer than
    // maxDistance to point, the nearest; ties go to the earlier one.
    Entity* FindNearest(const Vector& point, const ObjectType* type, float maxDistance = FLT_MAX) const;
    // Takes the game rules from the object list when none is set.
    void FindGameRules();
    void GetContext(WeakPtr<Context>& out) const override { out = mContext; }
    const WeakPtr<Object>& GetGameRulesHandle() const { return mGameRules; }
    const WeakPtr<Object>& GetGameStateHandle() const { return mGameState; }
    void DestroyAllCensoredEntities();
    bool IsInEditMode() const;

    Context* GetContext() const { return mContext.Get(); }
    Camera* GetDefaultCamera() const override { return mDefaultCamera.Get(); }
    IlluminationMgr* GetIlluminationMgr() const { return mIlluminationMgr.Get(); }
    const Vector& GetWorldMin() const { return mWorldMin; }
    const Vector& GetWorldMax() const { return mWorldMax; }

    // ---- debug output (RegionMgrImplDebug.cpp) ----
    // The region's entities and other objects, one line each with full name
    // and role, between "===" lines.
    String DebugDump() const;
    // Gives a new zone its zone-view colour (a dead zone's colour first).
    void AssignZoneColor(const WeakPtr<Object>& zone);
    // The colour the zone view shows the entity in; fallback while it is off.
    void GetZoneViewColor(Color& out, const WeakPtr<Object>& entity, const Color& fallback) const;
    // Appends a line per live port connection of object ("Port -> target",
    // "Port <- source"), then the full name of every live entity and object
    // whose properties refer to it.
    void DescribeConnections(const WeakPtr<Object>& object, Array<String>& out) const;
    // The RegionConfig a level placed (weak; null when none).
    RegionConfig* GetRegionConfig() const;
    void SetRegionConfig(const WeakPtr<Object>& config);

    // ---- players, messages and feedback (RegionMgrImplPlayers.cpp) ----
    // The avatar of the player at position index of the human players, only
    // when that player is local.
    SmartPtr<Object> GetPlayerAvatar(int32 index) const;
    // The avatar of the first local player (null: none).
    void FindLocalPlayerAvatar(SmartPtr<Object>& out) const;
    void GetLocalPlayer(SmartPtr<Object>& out) const { FindLocalPlayerAvatar(out); }
    void FindPlayerByID(WeakPtr<Object>& out, int32 id) const;
    void SetPlayerCamerasEnabled(bool enabled);
    // On a server region: sends the message to every connected player.
    void BroadcastTextMessage(LocalizedMessage& message, int32 kind);
    void SendTextMessage(const WeakPtr<Object>& player, LocalizedMessage& message, int32 kind);
    void BroadcastForceFeedback(const ForceFeedbackEvent& event);
    void BroadcastCameraShake(const CameraShakeEvent& event);
    // Keeps the controller rumble of the listed playing sounds going.
    void AddRumbleSound(const WeakPtr<Object>& instance) { mRumbleSounds.PushBack(instance); }
    uint32 GetRumbleSoundCount() const { return mRumbleSounds.Size(); }
    void UpdateSoundRumble(float dt);
    // Hands a save request to the game rules, or saves the player profile.
    void SaveProgress(int32 value, bool saveProfile);
    void SetLoadedWithContent(bool loaded) { mLoadedWithContent = loaded; }
    // The region's player spawns (each adds itself when it enters the region
    // and leaves when it is removed); the first initial one is the default.
    void AddPlayerSpawn(const WeakPtr<Object>& spawn);
    void RemovePlayerSpawn(const Object* spawn);
    // Makes spawn the only initial one and enables it.
    void SetDefaultPlayerSpawn(const WeakPtr<Object>& spawn);
    Object* GetDefaultPlayerSpawn() const { return mDefaultPlayerSpawn.Get(); }
    const Array<WeakPtr<Object>>& GetPlayerSpawns() const { return mPlayerSpawns; }
    // Callbacks told (player, 0) when a human player enters the region and
    // (player, 1) when one leaves; an equal callback is kept once.
    void AddPlayerListener(const PlayerListener& listener);
    void RemovePlayerListener(const PlayerListener& listener);
    void NotifyPlayerListeners(const SmartPtr<Object>& player, int32 change);
    uint32 GetPlayerListenerCount() const { return mPlayerListeners.Size(); }
    // Publishes the region to scripts as "gRegion".
    void RegisterScriptGlobal();
    // ---- radial damage (RegionMgrImplRadialDamage.cpp) ----
    void RadialDamage(const RadialDamageParams& params);
    // The script form: an explosion from source (null: none).
    void ScriptRadialDamage(const WeakPtr<Object>& source, const Vector& center, double amount, float radius);

    // ---- searches, ray casts and object lists (RegionMgrImplSearch.cpp) ----
    // Every search leaves out objects that are gone or being destroyed.
    // Entities of type (null: Entity) whose distance from point lies in
    // [minimum, maximum]; for avatar types dead avatars are left out.
    Array<SmartPtr<Object>> FindAll(const ObjectType* type, const Vector& point, float minimum, float maximum) const;
    // Objects that are not entities, of type (null type: none).
    Array<SmartPtr<Object>> FindAllObjects(const ObjectType* type) const;
    Array<SmartPtr<Object>> FindTagged(Symbol tag) const;
    Array<SmartPtr<Object>> FindInScope(Symbol scope, const ObjectType* type) const;
    // The first entity the ray from start to end meets, ignoring ignore
    // (and what is attached below it). hitEntity is cleared first.
    bool Raycast(const Vector& start, const Vector& end, const WeakPtr<Object>& ignore, SmartPtr<Object>& hitEntity,
                 Vector& hitPosition) const;
    SmartPtr<Object> RaycastEntity(const Vector& start, const Vector& end, const WeakPtr<Object>& ignore) const;
    // Objects, then entities, whose scope text contains text.
    void FindObjectsByName(const String& text, Array<SmartPtr<Object>>& out) const;
    // Appends the entities of type or a subclass; the array's new size.
    uint32 FindAllOfType(Array<SmartPtr<Object>>& out, const ObjectType* type) const;
    // The zone the entity is in; else the last zone found, else the zone
    // nearest to it (null without zones).
    Object* GetEntityZone(const WeakPtr<Object>& entity);
    void CollectHumanPlayers(Array<SmartPtr<Object>>& out) const;
    void CollectLocalPlayers(Array<SmartPtr<Object>>& out) const;
    Array<SmartPtr<Object>> ScriptGetHumanPlayers() const;
    Array<SmartPtr<Object>> ScriptGetLocalPlayers() const;
    // The spawns of mode (0 enabled, 1 disabled, 2 all) that accept
    // required (null: any), without those a player stands near when
    // checkOccupied is set.
    void GetPlayerSpawns(Array<SmartPtr<Object>>& out, const ObjectType* required, int32 mode,
                         bool checkOccupied) const;
    // The running cinematics (weak; Cinematic entities keep the list).
    void AddActiveCinematic(const WeakPtr<Object>& cinematic) { mActiveCinematics.PushBack(cinematic); }
    void RemoveActiveCinematic(const WeakPtr<Object>& cinematic);
    void GetActiveCinematics(Array<WeakPtr<Object>>& out) const { out = mActiveCinematics; }
    // Makes cinematic the playing one (null clears it) and tells the
    // avatars; a cinematic that leaves the camera alone changes nothing.
    void SetPlayingCinematic(const WeakPtr<Object>& cinematic);
    const WeakPtr<Object>& GetPlayingCinematic() const override { return mPlayingCinematic; }
    // Spawns every human player that has an avatar through the game rules,
    // keeping the avatar's post-process settings.
    void SpawnPlayers();

    // ---- sound and subtitles (RegionMgrImplSound.cpp) ----
    // Play modes: 0 heard by every player, 1 and 2 played on this machine,
    // 3 every player but the one whose avatar is the sound's entity, 4 only
    // reported to the NPCs. The instance played here (null: none).
    void PlaySoundOn(SmartPtr<Object>& out, const TypeRes& sound, const WeakPtr<Object>& entity, int32 mode,
                     float firstValue, float secondValue, int32 subtitlePriority);
    void PlaySoundAt(SmartPtr<Object>& out, const TypeRes& sound, const Vector& position, int32 mode,
                     float firstValue, float secondValue, int32 subtitlePriority);
    // The script form: mode 1 at position; null when sound is not a Sound.
    // waitWanted: the calling script is to wait until the sound ends.
    SmartPtr<Object> ScriptPlaySound(const TypeRes& sound, const Vector& position, bool wait, int32 priority,
                                     bool& waitWanted);
    // The entity's script form: played with the entity as emitter, mode 1
    // (mode 0 when everyone is set); null when sound is not a Sound.
    SmartPtr<Object> ScriptPlaySoundOn(const TypeRes& sound, const WeakPtr<Object>& entity,
                                       const SoundPlayOptions& options, bool& waitWanted);
    void SuppressSounds() { mSoundsSuppressed = true; }
    bool AreSoundsSuppressed() const { return mSoundsSuppressed; }
    // The sound system's per-frame update and the subtitle clock.
    void UpdateSound(float dt);
    bool IsPlayingBackgroundMusic() const;
    void ClearSubtitles();
    void QueueSubtitles(const String& text, const WeakPtr<Object>& instance, float duration, int32 priority);
    // Shows the current subtitle line through the game rules, once a frame;
    // a line the rules want but cannot show is drawn as screen text.
    void PresentSubtitles(float dt);
    void DrawSubtitle(const String& text);
    const Array<SubtitleLine>& GetSubtitles() const { return mSubtitles; }
    float GetSubtitleClock() const { return mSubtitleClock; }

    // The zone physics attributes regions start from.
    TypeRes mDefaultPhysics;
    // The type of the physics description the physics manager is built from
    // (none: a world without physics simulation).
    TypeRes mPhysicsMgrDesc;
    // The font subtitles are shown in.
    TypeRes mSubtitlesFont;

    // A physics description a level placed: a world that was made without
    // one takes a simulating manager built from it (and its bounds); false,
    // the world left as it was, when it already simulates or the manager
    // cannot be built.
    bool AdoptPhysicsDescription(const SmartPtr<PhysicsMgrDesc>& desc);

private:
    bool CreatePhysics(Context& world);
    void TakeWorldBounds(const PhysicsMgrDesc& desc);
    void CreateFromArgs(SmartPtr<Object>& out, const EntityCreateArgs& args, bool entityWanted);
    void DestroyStep(const SmartPtr<Object>& handle, bool sweep);
    void RemoveObject(Object& object);
    void EndPending(Array<SmartPtr<Object>>& batch);
    void CompactLists();
    void CreateDefaultCamera();
    void PhysicsStep(float dt);
    void UpdatePlayers(float dt, bool master);
    float EntityDt(const Entity& entity, float dt) const;
    void RecordCreated(const WeakPtr<Object>& creator, const SmartPtr<Object>& made);

    uint32 mState = 0;
    WeakPtr<Context> mContext;
    int32 mSide = 0;
    WeakPtr<Object> mReplicationMgr;
    WeakPtr<Object> mNetDriver;
    WeakPtr<Camera> mDefaultCamera;
    SmartPtr<Camera> mDefaultCameraHeld;
    WeakPtr<Object> mLevelInfo;
    SmartPtr<IlluminationMgr> mIlluminationMgr;
    WeakPtr<IlluminationMgr> mIlluminationMgrWeak;
    Vector mWorldMin{FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX};
    Vector mWorldMax{-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
    TypeRes mCurrentLevel;
    bool mLoadingVideoPlaying = false;
    Array<SmartPtr<Object>> mEntities;
    Array<SmartPtr<Object>> mObjects;
    Array<SmartPtr<Object>> mHumanPlayers;
    Array<WeakPtr<Object>> mCameras;
    Array<WeakPtr<Object>> mAvatars;
    Array<WeakPtr<Object>> mRagdolls;
    Array<WeakPtr<Object>> mZones;
    WeakPtr<Object> mGameRules;
    WeakPtr<Object> mGameState;
    bool mNamedObjectAdded = false;
    bool mLastLoadMerged = false;
    Array<WeakPtr<Object>> mPendingReferences;
    bool mContentRestored = false;
    struct WaitingContent {
        TypeRes mLevel;
        WeakPtr<Object> mOwner;
    };
    Array<WaitingContent> mWaitingContent;
    struct CreatedBy {
        WeakPtr<Object> mCreator;
        Array<WeakPtr<Object>> mCreated;
    };
    Array<CreatedBy> mCreatedObjects;
    Array<SmartPtr<Object>> mPendingDestroy;
    struct AutoChild {
        SmartPtr<Object> mOwner;
        SmartPtr<Object> mChild;
    };
    Array<AutoChild> mAutoChildren;
    UpdateLists mLists;
    Array<WeakPtr<Object>> mRescheduleQueue;
    Array<WeakPtr<Object>> mDeferredReschedules;
    Array<SmartPtr<Object>> mAttachmentQueue;
    Array<SmartPtr<Object>> mDeferredRegistrations;
    WeakPtr<Object> mPlayingCinematic;
    float mFrameDt = 0.0f;
    float mTime = 0.0f;
    int32 mEaseInFrames = 0;
    bool mWasLoading = false;
    float mRebalanceCountdown = 0.0f;
    // Zone-view colours (RegionMgrImplDebug.cpp).
    struct ZoneColor {
        WeakPtr<Object> mZone;
        Color mColor;
    };
    bool FindZoneColor(const Object* zone, Color& out) const;
    Array<ZoneColor> mZoneColors;
    uint8 mZoneColorCounter = 1;
    WeakPtr<Object> mRegionConfig;
    Array<WeakPtr<Object>> mRumbleSounds;
    bool mLoadedWithContent = false;
    Array<WeakPtr<Object>> mPlayerSpawns;
    WeakPtr<Object> mDefaultPlayerSpawn;
    Array<PlayerListener> mPlayerListeners;
    // Searches, sound and subtitles.
    WeakPtr<Object> mCachedZone;
    Array<WeakPtr<Object>> mActiveCinematics;
    bool mSoundsSuppressed = false;
    Array<SubtitleLine> mSubtitles;
    float mSubtitleClock = 0.0f;
    SmartPtr<Object> PlaySoundImpl(const TypeRes& sound, const WeakPtr<Object>& emitter, const Vector& position,
                                   int32 mode, float firstValue, float secondValue, int32 priority);
    bool IsFirstSubtitleHalfOver() const;
};
