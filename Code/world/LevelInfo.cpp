#include "world/LevelInfo.h"

#include "types/ObjectTypeRegistry.h"

#include "world/ConnectivityMgr.h"
#include "world/EngineNavigation.h"
#include "world/EngineNpcMgr.h"
#include "world/LevelLoading.h"

#include "Base/Random.h"
#include "graphics/RenderSettings.h"
#include "script/Script.h"
#include "script/ScriptMgr.h"
#include "world/GameRules.h"

#include "types/Archive.h"
#include "types/PropertyDecl.h"
#include "types/TypeDecl.h"
#include "types/PortConnectionMgr.h"
#include "types/Ports.h"
#include "types/RegistryLock.h"
#include "resources/ResourceMgr.h"
#include "types/Serializers.h"
#include "world/Context.h"
#include "world/EditorLink.h"
#include "world/RegionMgrImpl.h"

NS_IMPLEMENT_CLASS(LevelInfo, Object, "/NE/Types/Engine/")

namespace {
PortDecl sOutLevelStarted("OnLevelStarted", String("Activated when the level starts."));
PortDecl sOutSceneLightning("SceneLightning", String("Activated when lightning happens."));
PortDecl sOutAllNpcsKilled("AllNPCsKilled",
                           String("Activated when all NPCs in the level have been killed (more may spawn)."));
PortDecl sOutNpcAlertStart("OnNPCAlertStart", String("Activated when enemies are alerted to player's presence."));
PortDecl sOutNpcAlertEnd("OnNPCAlertEnd", String("Activated when enemies have stopped attacking."));
PortDecl sOutRoundStarted("OnRoundStarted", String("Activated when a multiplayer round starts."));
PortDecl sOutRoundEnded("OnRoundEnded", String("Activated when a multiplayer round ends."));
PortDecl sInSpawnPlayers("SpawnPlayers", String("Spawn player"), &LevelInfo::SpawnPlayers);
}  // namespace

LevelInfo::LevelInfo() = default;
LevelInfo::~LevelInfo() = default;

void LevelInfo::RegisterPorts() {
    Object::RegisterPorts();
    PortDecl* in[] = {&sInSpawnPlayers};
    PortDecl* out[] = {&sOutLevelStarted,  &sOutSceneLightning, &sOutAllNpcsKilled, &sOutNpcAlertStart,
                       &sOutNpcAlertEnd,   &sOutRoundStarted,   &sOutRoundEnded};
    RegisterClassPorts(this, GetTypeDesc(), in, 1, out, 7);
}

void LevelInfo::SerializeProperties(Archive& ar) {
    Object::SerializeProperties(ar);
    ar.PushLevel(5);
    NS_PROPERTY(ar, mPostProcessInfo, "Post process settings", PropBlocks());
    NS_PROPERTY(ar, mPostProcessInfoAlt, "Alternate post process setting", PropBlocks());
    NS_PROPERTY(ar, mLightingParams, "Lighting parameters for baking lightmaps", PropBlocks());
    NS_PROPERTY(ar, mLevelTitle, "Localization Token: The Title of this scene, shown to the user");
    NS_PROPERTY(ar, mChapterNumber, "Chapter this scene belongs to");
    NS_PROPERTY(ar, mStartOfChapter, nullptr);
    NS_PROPERTY(ar, mCameraFarPlane, "Far plane distance for the default camera in this scene", PropRange{0.1f, 10000.0f});
    NS_PROPERTY(ar, mAttractModeCinematic, "If set, in the attract mode, that cinematic will play",
                PropRequired(ObjectTypeRegistry::Get().FindType(String("/NE/Types/Game/Cinematic"))));
    {
        static constinit PropertyDecl decl = PropertyDecl::Member(
            "mDeathVideos", "Random death videos [fall-back if no deathvideotriggers are found/enabled]");
        ar.SetPropertyName(&decl);
        ObjectType* video = ObjectTypeRegistry::Get().FindType(String("/NE/Types/GraphicsRes/VideoTexture"));
        SerializeArray(ar, mDeathVideos, false, [video](Archive& a, TypeRes& r) { SerializeTypeRes(a, r, video); });
    }
    {
        static constinit PropertyDecl decl = {PropertyDecl::kPlainName, "GameRulesScriptOverride",
                                              "Optional, level specific game rules control script, overriding global one"};
        ar.SetPropertyName(&decl);
        mGameRulesScriptOverride.Serialize(ar);
    }
    {
        static constinit PropertyDecl decl = PropertyDecl::Member("mGameRulesPreload", nullptr);
        ar.SetPropertyName(&decl);
        SerializeTypeRes(ar, mGameRulesPreload, ObjectTypeRegistry::Get().FindType(String(kDefaultGameRulesTypePath)));
    }
    {
        static constinit PropertyDecl decl =
            PropertyDecl::Member("mOnLocalAvatarCreatedScript", "Script executed when a local avatars spawns");
        ar.SetPropertyName(&decl);
        mOnLocalAvatarCreatedScript.Serialize(ar);
    }
    NS_PROPERTY(ar, mWeatherAutoChild, "Optional, weather attachment added to local player avatar on spawn",
                PropBlocks());
    const bool lodBefore = mEnableMeshLod;
    NS_PROPERTY(ar, mEnableMeshLod, "Enable mesh LOD in this level");
    // The two tuning values are shown only while LOD is on; turning it on
    // or off asks the editor for a new layout.
    if (ar.IsLoading() && lodBefore != mEnableMeshLod) ar.mStructureChanged = true;
    const int32 lodLevel = mEnableMeshLod ? 5 : 1;
    NS_PROPERTY(ar, mIdealPPT, "LOD strength (0: use old algorithm)", PropRange{0.0f, 128.0f}, PropLevel(lodLevel));
    NS_PROPERTY(ar, mMinLodDistance, "Where to start the LOD falloff", PropRange{0.0f, 20.0f}, PropLevel(lodLevel));
    ar.PopLevel();
    ar.PushLevel(1);
    {
        static constinit PropertyDecl decl = PropertyDecl::Member("mPortsDbFile", "Ports file");
        ar.SetPropertyName(&decl);
        SerializePortsDbPath(ar);
    }
    SerializeLegacyConnections(ar);
    {
        static constinit PropertyDecl decl = PropertyDecl::Member("mNavMesh", "Precalculated navigation mesh");
        ar.SetPropertyName(&decl);
        SerializeTypeRes(ar, mNavMesh, ObjectTypeRegistry::Get().FindType(String("/NE/Types/Navigation/NavMesh")));
    }
    {
        static constinit PropertyDecl decl = PropertyDecl::Member("mGeneratedTacticalMap", "Generated tactical map");
        ar.SetPropertyName(&decl);
        SerializeTypeRes(ar, mGeneratedTacticalMap, ResourceBase::GetTypeDesc());
    }
    {
        static constinit PropertyDecl decl = PropertyDecl::Member("mLightProbeData", "Light probe sample data");
        ar.SetPropertyName(&decl);
        SerializeTypeRes(ar, mLightProbeData,
                         ObjectTypeRegistry::Get().FindType(String("/NE/Types/Engine/LightProbeData")));
    }
    ar.PopLevel();
    if (ar.IsLoading() && mPortsDbRes.GetObject()) mPortsDbFile = mPortsDbRes.GetObject()->GetSelf();
}

// "Connections": the list levels kept before the ports database took it
// over. Read and dropped; written empty.
void LevelInfo::SerializeLegacyConnections(Archive& ar) {
    static constinit PropertyDecl decl = {PropertyDecl::kPlainName, "Connections", nullptr};
    ar.SetPropertyName(&decl);
    LevelConnectionArray legacy;
    SerializeLevelConnectionArray(ar, legacy, true);
}

// The ports database by its path: the file's resource is found (and its
// named type made) through the resource manager, so a level names a database
// the registry has not met yet.
void LevelInfo::SerializePortsDbPath(Archive& ar) {
    if (ar.IsSaving()) {
        ScopedPath path;
        if (mPortsDbRes.GetType()) path = mPortsDbRes.GetType()->GetScopedName();
        ar.SerializeScopedPath(path);
        return;
    }
    if (!ar.IsLoading() || !ar.HasValue()) return;
    ScopedPath path;
    const uint32 mark = ar.RefusedMark();
    ar.SerializeScopedPath(path);
    if (!ar.LoadDelivered(mark)) return;
    if (path.mName.IsEmpty()) {
        mPortsDbRes.Reset();
        return;
    }
    // Loaded when the level's ports are connected, not when it is named.
    LoadingSuspendedScope suspended;
    gResourceMgr->ResolveByName(mPortsDbRes, path, PortsDb::GetTypeDesc());
}

void LevelInfo::ConnectPorts(WeakPtr<LevelInfo> info, bool root, NameResolver resolver, WeakPtr<Object> editorServer,
                             WeakPtr<PortConnectionMgr> connections) {
    // The editor server keeps the main level's list while a level is edited.
    const bool useEditorList = root && dynamic_cast<LevelConnectionOwner*>(editorServer.Get()) != nullptr;
    // The database is loaded now even inside a creation pass, which holds
    // resource loads back while objects are made.
    RegistryLock::Get().PushLoadingSuspended(false);
    LinkLevelConnections(info, useEditorList, resolver, editorServer, connections);
    RegistryLock::Get().PopLoadingSuspended();
}

void LevelInfo::Fire(PortDecl* port) {
    if (!mContext) return;
    if (PortConnectionMgr* ports = mContext->GetPortConnectionMgr()) ports->Fire(GetSelf(), port);
}

GameRules* LevelInfo::GetWorldGameRules() const {
    RegionMgr* region = mContext ? mContext->GetRegionMgr() : nullptr;
    return region ? ObjectCast<GameRules>(region->GetGameRules().Get()) : nullptr;
}

void LevelInfo::StartLevel() {
    RegionMgr* region = mContext ? mContext->GetRegionMgr() : nullptr;
    if ((region && region->IsLoadingVideoPlaying()) || !mStartPending) return;
    mStartPending = false;
    if (GameRules* rules = GetWorldGameRules())
        if (rules->TakesOverLevelStart()) return;
    RestorePostProcess();
    Fire(&sOutLevelStarted);
    if (mContext && mContext->IsInEditMode()) return;
    // A detached copy: listeners may change the list while they run.
    const Array<SmartCallback0<void>> listeners = std::move(mListeners);
    mListeners.Clear();
    for (const SmartCallback0<void>& listener : listeners) listener.Call();
}

void LevelInfo::OnRegistered() {
    Object::OnRegistered();
    mSavedPostProcess = mPostProcessInfo;
}

void LevelInfo::StartMaster() {
    Object::StartMaster();
    if (mNamedRefCount == 0) ApplyGameRulesScript();
}

void LevelInfo::OnPropertiesLoaded() {
    Object::OnPropertiesLoaded();
    if (!mGameRulesScriptApplied && (mRole == 1 || mRole == 3 || mRole == 5)) ApplyGameRulesScript();
}

void LevelInfo::ApplyGameRulesScript() {
    if (mGameRulesScriptApplied) return;
    // Without rules yet the script waits for the next chance.
    GameRules* rules = GetWorldGameRules();
    if (!rules) return;
    if (mGameRulesScriptOverride.GetScript()) rules->RunControlScript(mGameRulesScriptOverride);
    mGameRulesScriptApplied = true;
}

void LevelInfo::OnLocalAvatarCreated(const SmartPtr<Object>& avatar) {
    RestorePostProcess();
    Entity* entity = ObjectCast<Entity>(avatar.Get());
    if (entity && mWeatherAutoChild.mType.GetType()) {
        Array<AttachmentInfo> weather;
        weather.PushBack(mWeatherAutoChild);
        entity->SpawnChildren(weather, 0);
    }
    if (!mOnLocalAvatarCreatedScript.GetScript()) return;
    ScriptMgr& scripts = ScriptMgr::Get();
    if (scripts.Run(mOnLocalAvatarCreatedScript)) scripts.Resume(mOnLocalAvatarCreatedScript.GetThreadHandle());
}

void LevelInfo::GetLodSettings(RenderSettings& out) const {
    out.mEnableMeshLod = mEnableMeshLod;
    out.mIdealPPT = mIdealPPT;
    out.mMinLodDistance = mMinLodDistance;
}

void LevelInfo::GetRandomDeathVideo(TypeRes& out) const {
    out.Reset();
    if (mDeathVideos.IsEmpty()) return;
    out = mDeathVideos[RandomInt(uint32(mDeathVideos.Size()))];
}

void LevelInfo::GetTacticalMapPath(ScopedPath& out) const {
    out = ScopedPath();
    if (ObjectType* map = mGeneratedTacticalMap.GetType()) out = map->GetScopedName();
}

void LevelInfo::SetContext(const SmartPtr<Context>& world) {
    mContext = world;
    SetupNavigation();
    if (!world || !mLightProbeData.GetType() || IsPrefabScope(GetScope().c_str())) return;
    if (ConnectivityMgr* spatial = world->GetConnectivityMgr())
        spatial->SetLightProbeData(mLightProbeData);
}

void LevelInfo::SetNavMesh(const TypeRes& mesh) {
    mNavMesh = mesh;
    SetupNavigation();
}

void LevelInfo::SetupNavigation() {
    if (IsPrefabScope(GetScope().c_str())) return;
    if (!mNavMesh.GetType() && !mGeneratedTacticalMap.GetType()) return;
    EngineNavZone* zone = ObjectCast<EngineNavZone>(mNavZone.Get());
    if (!zone) {
        SmartPtr<Object> made;
        ObjectTypeRegistry::Get().CreateInstance(made, ObjectTypeRegistry::Get().FindType(String(kNavZoneTypePath)));
        zone = ObjectCast<EngineNavZone>(made.Get());
        if (!zone) return;  // no navigation zone class: no zone
        mNavZone = made;
        mNavZoneHandle = made;
        zone->SetContext(WeakPtr<Context>(mContext));
    }
    EngineNpcMgr* npcs = mContext ? mContext->GetNpcMgr() : nullptr;
    if (npcs && npcs->HasNavigation()) npcs->RegisterNavZone(mNavZone);
    TypeRes mesh;
    if (ResourceBase* resource = ObjectCast<ResourceBase>(mNavMesh.GetObject())) {
        if (resource->GetState() != kResourceLoaded) resource->Load();
        if (resource->GetState() == kResourceLoaded) mesh = mNavMesh;
    }
    zone->SetNavMesh(mesh);
    if (mGeneratedTacticalMap.GetType()) {
        zone->SetTacticalMap(mGeneratedTacticalMap);
        if (npcs) npcs->SetTacticalMap(mGeneratedTacticalMap);
    }
}

void LevelInfo::StartNavZone() {
    EngineNavZone* zone = ObjectCast<EngineNavZone>(mNavZone.Get());
    if (!zone || mNavigationStarted) return;
    mNavigationStarted = true;
    zone->Start();
}

void LevelInfo::ResetDefenseVolumes() {
    mNavigationStarted = false;
    RegionMgr* region = mContext ? mContext->GetRegionMgr() : nullptr;
    if (!region) return;
    for (uint32 i = 0; i < region->GetEntityCount(); ++i) {
        WeakPtr<Object> entity;
        region->GetEntity(entity, i);
        if (EngineDefenseVolume* volume = dynamic_cast<EngineDefenseVolume*>(entity.Get())) volume->ClearDefenders();
    }
}

void LevelInfo::AddLevelStartedListener(const SmartCallback0<void>& listener) { mListeners.PushBack(listener); }

void LevelInfo::RemoveLevelStartedListener(const SmartCallback0<void>& listener) {
    for (size_t i = 0; i < mListeners.Size(); ++i) {
        if (!CallbacksEqual(mListeners[i], listener)) continue;
        mListeners.Erase(&mListeners[i], &mListeners[i] + 1);
        return;
    }
}

void LevelInfo::SpawnPlayers() {
    if (RegionMgrImpl* region = ObjectCast<RegionMgrImpl>(mContext ? mContext->GetRegionMgr() : nullptr))
        region->SpawnPlayers();
}

void LevelInfo::FireRoundStarted() { Fire(&sOutRoundStarted); }
void LevelInfo::FireSceneLightning() { Fire(&sOutSceneLightning); }
void LevelInfo::FireAllNPCsKilled() { Fire(&sOutAllNpcsKilled); }
void LevelInfo::FireNPCAlertStart() {
    if (mNpcAlertPortsEnabled) Fire(&sOutNpcAlertStart);
}
void LevelInfo::FireNPCAlertEnd() {
    if (mNpcAlertPortsEnabled) Fire(&sOutNpcAlertEnd);
}
