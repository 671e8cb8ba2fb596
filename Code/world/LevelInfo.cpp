#include "world/LevelInfo.h"

#include "types/ObjectTypeRegistry.h"

#include "world/ConnectivityMgr.h"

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
    NS_PROPERTY(ar, mLevelTitle, "Localization Token: The Title of this scene, shown to the user");
    NS_PROPERTY(ar, mChapterNumber, "Chapter this scene belongs to");
    NS_PROPERTY(ar, mStartOfChapter, nullptr);
    NS_PROPERTY(ar, mCameraFarPlane, "Far plane distance for the default camera in this scene", PropRange{0.1f, 10000.0f});
    NS_PROPERTY(ar, mEnableMeshLod, "Enable mesh LOD in this level");
    NS_PROPERTY(ar, mIdealPPT, "LOD strength (0: use old algorithm)", PropRange{0.0f, 128.0f});
    NS_PROPERTY(ar, mMinLodDistance, "Where to start the LOD falloff", PropRange{0.0f, 20.0f});
    ar.PopLevel();
    ar.PushLevel(1);
    {
        static constinit PropertyDecl decl = PropertyDecl::Member("mPortsDbFile", "Ports file");
        ar.SetPropertyName(&decl);
        SerializePortsDbPath(ar);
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

void LevelInfo::StartLevel() {
    RegionMgr* region = mContext ? mContext->GetRegionMgr() : nullptr;
    if ((region && region->IsLoadingVideoPlaying()) || !mStartPending) return;
    mStartPending = false;
    Fire(&sOutLevelStarted);
    if (mContext && mContext->IsInEditMode()) return;
    // A detached copy: listeners may change the list while they run.
    const Array<SmartCallback0<void>> listeners = std::move(mListeners);
    mListeners.Clear();
    for (const SmartCallback0<void>& listener : listeners) listener.Call();
}

void LevelInfo::SetContext(const SmartPtr<Context>& world) {
    mContext = world;
    if (!world || !mLightProbeData.GetType()) return;
    if (ConnectivityMgr* spatial = ObjectCast<ConnectivityMgr>(world->GetConnectivityMgr()))
        spatial->SetLightProbeData(mLightProbeData);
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
