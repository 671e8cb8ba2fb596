#include "session/SaveGameMgrImpl.h"

#include <algorithm>

#include "Base/Log.h"
#include "Base/Timer.h"
#include "net/OnlineServices.h"
#include "net/ProfileStorage.h"
#include "session/HumanPlayer.h"
#include "types/ByteArrayArchive.h"
#include "types/ObjectTypeRegistry.h"
#include "types/PortConnectionMgr.h"
#include "types/PropertyTextUtil.h"
#include "types/PropertyTextWriter.h"
#include "types/RegistryLock.h"
#include "types/Setting.h"
#include "ui/Localization.h"
#include "world/Entity.h"
#include "world/EventScheduler.h"
#include "world/GameRules.h"
#include "world/LevelInfo.h"
#include "world/Context.h"

NS_IMPLEMENT_CLASS(SaveGameMgrProxy, Object, "/NE/Types/Engine/")

// ("Engine", "DeveloperMode"): the session's developer switches (save outcome
// texts, debug requests from the host's own client).
BoolSetting gDeveloperMode("Engine", "DeveloperMode", 0, false);

namespace {

// Seconds between two clearing steps of a world being emptied for a save.
constexpr float kClearStepDelay = 0.01f;
// Room reserved for the capture of one object (grows when more is needed).
constexpr uint32 kCaptureReserve = 16 * 1024;

// Picks the level's title and chapter out of its information object's
// properties as they are written (the last value of each name wins).
class LevelFactsArchive : public Archive {
public:
    LevelFactsArchive() { mMode = kArchiveSave; }
    Archive& SetPropertyName(PropertyDecl* decl) override {
        mCurrent = decl ? decl->Resolve() : nullptr;
        return *this;
    }
    Archive& SerializeUInt32(uint32& value) override {
        if (Is("ChapterNumber")) chapter = int32(value);
        return *this;
    }
    Archive& SerializeInt32(int32& value) override {
        if (Is("ChapterNumber")) chapter = value;
        return *this;
    }
    Archive& SerializeString(String& value) override {
        if (Is("LevelTitle")) title = value;
        return *this;
    }
    // Everything else is skipped without reading it.
    Archive& SerializeBytes(void*, uint32) override { return *this; }

    int32 chapter = 0;
    String title;

private:
    bool Is(const char* name) const { return mCurrent && String::Borrow(mCurrent) == String::Borrow(name); }
    const char* mCurrent = nullptr;
};

// The level's information object: the LevelInfo of the root scope, named
// "/LevelInfo0" when there are several.
Object* FindLevelInfo(const RegionMgr& region) {
    Object* found = nullptr;
    for (uint32 i = 0; i < region.GetObjectCount(); ++i) {
        WeakPtr<Object> handle;
        region.GetObject(handle, i);
        Object* object = handle.Get();
        if (!object || RegionMgr::IsPendingDestruction(object) || !object->IsA(LevelInfo::GetTypeDesc())) continue;
        const Symbol scope = object->GetScope();
        if (!scope.IsEmpty() && scope != Symbol("/")) continue;
        if (object->GetFullName() == String::Borrow("/LevelInfo0")) return object;
        if (!found) found = object;
    }
    return found;
}

void ReadLevelFacts(const RegionMgr& region, int32& chapter, String& title) {
    chapter = 0;
    title.Clear();
    Object* info = FindLevelInfo(region);
    if (!info) return;
    LevelFactsArchive facts;
    SerializeObject(info, facts, false);
    chapter = facts.chapter;
    title = facts.title;
}

String GetLevelPath(const RegionMgr& region) {
    ObjectType* level = region.GetCurrentLevel().GetType();
    return level ? level->GetPath() : String();
}

bool IsLive(const Object* object) { return object && !RegionMgr::IsPendingDestruction(object); }

}  // namespace

// ---------------------------------------------------------------------------
// The instance

SaveGameMgrImpl::SaveGameMgrImpl() = default;
SaveGameMgrImpl::~SaveGameMgrImpl() {
    if (mProxy.IsValid()) mProxy->mOwner = nullptr;
}

SaveGameMgrImpl& SaveGameMgrImpl::Get() {
    static SaveGameMgrImpl sManager;
    return sManager;
}

void SaveGameMgrImpl::Install(bool install) { SaveGameMgrSeam::Install(install ? &Get() : nullptr); }

void InstallSaveGameMgr(bool install) { SaveGameMgrImpl::Install(install); }

void SaveGameMgrImpl::Shutdown() {
    CancelSave();
    mRegion = WeakPtr<RegionMgr>();
    mWorld = WeakPtr<Context>();
    mTemplate = SmartPtr<Object>();
    mTemplateType = nullptr;
    mProxy = SmartPtr<SaveGameMgrProxy>();
    mExtension = SmartPtr<SaveExtension>();
    mMessageSink = WeakPtr<Object>();
    mMessages.Clear();
    // Everything the manager holds goes back to its heaps: the process's
    // instance outlives the heap checks of the shutdown.
    mSnapshot = Array<SnapshotEntry>();
    mCapture = ByteBuffer();
    mLastSave = ByteBuffer();
    mDeleted = Array<ScopedName>();
    mPlacements = Array<PlacedObjectRecord>();
    mInventoryNames = Array<ScopedName>();
    mSavedObjects = Array<ObjectRecord>();
    mSecondKindObjects = Array<ObjectRecord>();
    mMessages = Array<String>();
    mHeader = SaveGameHeader();
    mSlotName = String();
    mTemplateText = String();
    mPlayBegun = false;
    mPlayTime = 0.0f;
}

void SaveGameMgrImpl::OnRegionInitialised(RegionMgr& region) {
    if (region.GetSide() != 2) return;
    mRegion = WeakPtr<RegionMgr>(region.GetSelfNode());
    WeakPtr<Context> world;
    region.GetContext(world);
    mWorld = world;
}

// ---------------------------------------------------------------------------
// Saveable tests
//
// An object is saved when it is alive, its type is "+save" and it is of
// roles 1, 2 or 5, or it took part in a port connection. An entity's save
// mode decides first: never; always (with the host-or-test byte set, only
// when the role test passes too); by default as an object, except that the
// role test takes 1 and 2 only (5 too with the host-or-test byte).

bool SaveGameMgrImpl::PortConnectionTest(const Object& object) const {
    Context* world = mWorld.Get();
    PortConnectionMgr* ports = world ? world->GetPortConnectionMgr() : nullptr;
    return ports && ports->HasConnectionFlag(object.GetSelf(), kPortFlagSource | kPortFlagTarget);
}

bool SaveGameMgrImpl::RoleTest(const Object& object, bool withHostOrTest) const {
    const int32 role = object.mRole;
    return role == 1 || role == 2 || (withHostOrTest && role == 5);
}

bool SaveGameMgrImpl::IsSaveable(const Object& object) const {
    if (!IsLive(&object)) return false;
    const ObjectType* type = object.GetType();
    if (!type || !(type->mTypeFlags & ObjectType::kFlagSaveInSaveGame)) return false;
    const int32 role = object.mRole;
    if (role == 1 || role == 2 || role == 5) return true;
    return PortConnectionTest(object);
}

bool SaveGameMgrImpl::IsSaveableEntity(const Entity& entity) const {
    if (!IsLive(&entity)) return false;
    const bool hostOrTest = mHostOrTest == 1;
    switch (entity.mSaveFlags) {
        case Entity::SF_NEVER_SAVE:
            return false;
        case Entity::SF_NONE: {
            const ObjectType* type = entity.GetType();
            if (!type || !(type->mTypeFlags & ObjectType::kFlagSaveInSaveGame)) return false;
            break;
        }
        default:
            if (!hostOrTest) return true;
            break;
    }
    return RoleTest(entity, hostOrTest) || PortConnectionTest(entity);
}

// ---------------------------------------------------------------------------
// Requests

void SaveGameMgrImpl::RequestSave(bool chapterSave, bool writeSlotFile, int32 argument) {
    if (!mPlayBegun) return;
    Request request;
    request.pending = true;
    request.chapterSave = chapterSave;
    request.writeSlotFile = writeSlotFile;
    request.argument = argument;
    if (mSaving) {
        // Written once the running save ends; a later request replaces it.
        mQueued = request;
        return;
    }
    StartRequest(request);
}

void SaveGameMgrImpl::StartRequest(const Request& request) {
    ProfileStorage& storage = GetProfileStorage();
    mOutcome = kOutcomeNone;
    if (request.writeSlotFile && GetPlayerProfileMgr().IsLoggedIn() && storage.IsUsable())
        mOutcome = storage.HasRoom(mLastSave.Size(), request.chapterSave ? 2 : 1) ? kOutcomeSaved : kOutcomeFailed;

    RegionMgr* region = mRegion.Get();
    if (!region || !region->GetCurrentLevel().GetType()) return;

    mStorageState = mOutcome == kOutcomeSaved ? kStorageWriting : kStorageMemoryOnly;
    mWriteSlotFile = request.chapterSave && request.writeSlotFile;
    PrepareSave();

    mSlotName = kContinueSaveName;
    if (request.chapterSave) {
        int32 chapter = 0;
        String title;
        ReadLevelFacts(*region, chapter, title);
        mSlotName = chapter != 0 ? MakeChapterSaveName(uint32(chapter))
                                 : MakeLevelSaveName(GetLevelPath(*region), storage.GetMaxNameLength());
    }
    BeginSave(request.argument);
}

void SaveGameMgrImpl::PrepareSave() {
    // The inventory names are those the players' inventories contribute;
    // without an inventory module there are none.
    if (mInventoryNames.Capacity() > 64) mInventoryNames = Array<ScopedName>();
    mInventoryNames.Clear();
}

void SaveGameMgrImpl::FillHeader() {
    mHeader = SaveGameHeader();
    RegionMgr* region = mRegion.Get();
    if (!region) return;
    mHeader.originalLevel = GetLevelPath(*region);
    ReadLevelFacts(*region, mHeader.chapterNumber, mHeader.title);
    mHeader.playTime = int32(mPlayTime);
}

void SaveGameMgrImpl::BeginSave(int32 argument) {
    (void)argument;
    EnsureProxy();
    mSaving = true;
    mSnapshot.Clear();
    mPlacements.Clear();
    FillHeader();

    RegionMgr* region = mRegion.Get();
    if (region) {
        TypeTextWritingScope serialising;
        for (uint32 i = 0; i < region->GetObjectCount(); ++i) {
            WeakPtr<Object> handle;
            region->GetObject(handle, i);
            Object* object = handle.Get();
            if (!object || !IsSaveable(*object)) continue;
            const bool secondKind = object->mRole == 3 || object->mRole == 4;
            if (secondKind && object->GetInstanceId() == -1) continue;
            Capture(*object, secondKind);
        }
        for (uint32 i = 0; i < region->GetEntityCount(); ++i) {
            WeakPtr<Object> handle;
            region->GetEntity(handle, i);
            Entity* entity = ObjectCast<Entity>(handle.Get());
            if (!entity || !IsSaveableEntity(*entity)) continue;
            const bool secondKind = entity->mRole == 3 || entity->mRole == 4;
            if (secondKind && entity->GetInstanceId() == -1) continue;
            Capture(*entity, secondKind);
        }
    }
    // Entries of one type together, so each type's template is made once.
    std::stable_sort(mSnapshot.begin(), mSnapshot.end(), [](const SnapshotEntry& a, const SnapshotEntry& b) {
        return (a.type ? a.type->GetIndex() : -1) < (b.type ? b.type->GetIndex() : -1);
    });
    mState = kStart;
}

void SaveGameMgrImpl::Capture(Object& object, bool secondKind) {
    SnapshotEntry& entry = mSnapshot.EmplaceBack();
    entry.secondKind = secondKind;
    entry.type = object.GetType();
    entry.scope = object.GetScope();
    entry.instance = object.GetInstanceId();
    // Captured into the scratch buffer (which keeps its room for the next
    // object and grows for a large one), then copied at its size.
    if (mCapture.Capacity() < kCaptureReserve) mCapture.Reserve(kCaptureReserve);
    ByteArrayWriter writer;
    writer.mIndexedTypes = 1;
    writer.Begin(mCapture);
    SerializeObject(&object, writer, true);
    writer.End();
    entry.data.Append(mCapture.Data(), mCapture.Size());
}

// ---------------------------------------------------------------------------
// The writer

bool SaveGameMgrImpl::SerialiseEntry(const SnapshotEntry& entry) {
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    if (entry.type != mTemplateType || !mTemplate.IsValid()) {
        mTemplateType = entry.type;
        mTemplate = SmartPtr<Object>();
        mTemplateText.Clear();
        if (entry.type) {
            registry.CreateInstance(mTemplate, entry.type);
            if (mTemplate.IsValid()) {
                PropertyTextWriter writer(PTF_WRITE_ALL);
                writer.Begin();
                SerializeObject(mTemplate.Get(), writer, true);
                writer.Finish();
                mTemplateText = writer.GetText();
            }
        }
    }
    ObjectRecord record;
    record.type = entry.type;
    record.scope = entry.scope;
    record.instanceNumber = entry.instance;
    if (mTemplate.IsValid()) {
        ByteArrayReader reader;
        reader.mIndexedTypes = 1;
        reader.SetBuffer(entry.data);
        SerializeObject(mTemplate.Get(), reader, true);
        PropertyTextWriter writer(PTF_WRITE_ALL);
        writer.Begin();
        SerializeObject(mTemplate.Get(), writer, true);
        writer.Finish();
        DiffPropertyText(writer.GetText(), mTemplateText, record.text);
    }
    mSizeEstimate += record.text.Length() + 128;
    (entry.secondKind ? mSecondKindObjects : mSavedObjects).PushBack(record);
    return true;
}

void SaveGameMgrImpl::UpdateWriter(float deltaSeconds, bool flush) {
    mPlayTime += deltaSeconds;
    if (!mSaving) StartQueuedRequest();
    if (!mSaving) return;

    RegistryLockScope lock(nullptr, Symbol());
    TypeTextWritingScope serialising;
    const Deadline deadline = flush ? Deadline::Never() : Deadline(kSliceSeconds);
    while (mSaving) {
        switch (mState) {
            case kStart:
                mSavedObjects.Clear();
                mSecondKindObjects.Clear();
                mSizeEstimate = 0;
                mEntryIndex = 0;
                mState = mSnapshot.IsEmpty() ? kWriting : kSerialising;
                break;
            case kSerialising:
                while (mEntryIndex < mSnapshot.Size()) {
                    if (deadline.HasPassed()) return;
                    SerialiseEntry(mSnapshot[mEntryIndex]);
                    ++mEntryIndex;
                }
                mState = kWriting;
                break;
            case kWriting:
                WriteBytes();
                break;
            case kWaitingForStorage:
                if (GetProfileStorage().IsBusy()) return;
                WriteToStorage();
                return;
            default:
                return;
        }
    }
}

void SaveGameMgrImpl::WriteBytes() {
    SaveGameContent content;
    content.header = mHeader;
    content.savedObjects = std::move(mSavedObjects);
    content.secondKindObjects = std::move(mSecondKindObjects);
    content.deletedObjects = mDeleted;
    content.placements = mPlacements;
    content.inventoryNames = mInventoryNames;

    ByteBuffer bytes;
    bytes.Reserve(mSizeEstimate + 256);
    ByteArrayWriter writer;
    writer.Begin(bytes);
    WriteSaveGameFile(writer, content, mExtension.Get());
    writer.End();
    mLastSave = std::move(bytes);

    if (mOutcome == kOutcomeSaved && GetPlayerProfileMgr().IsLoggedIn() && GetProfileStorage().IsUsable()) {
        mState = kWaitingForStorage;
        mStorageState = kStorageWriting;
        return;
    }
    // Kept in memory only: usable for checkpoint restarts.
    if (mOutcome == kOutcomeFailed) ShowSaveResult(kOutcomeFailed);
    mStorageState = kStorageNone;
    EndSave();
}

void SaveGameMgrImpl::WriteToStorage() {
    Array<String> names;
    names.PushBack(String(kContinueSaveName));
    if (mWriteSlotFile && mSlotName != String::Borrow(kContinueSaveName)) names.PushBack(mSlotName);
    ResetWriter();
    mWritePending = true;
    ProfileStorage& storage = GetProfileStorage();
    storage.SetLastSavedChapter(mHeader.chapterNumber);
    storage.WriteFiles(names, mLastSave, &SaveGameMgrImpl::OnStorageWritten, this);
}

void SaveGameMgrImpl::OnStorageWritten(void* context, bool written) {
    SaveGameMgrImpl& self = *static_cast<SaveGameMgrImpl*>(context);
    if (!self.mWritePending) return;
    self.mWritePending = false;
    self.mStorageState = kStorageNone;
    if (!written) gLogSys.Print(kLogError, "The game could not be saved to the profile's storage");
    self.ShowSaveResult(written ? kOutcomeSaved : kOutcomeFailed);
    self.mSaving = false;
}

void SaveGameMgrImpl::ResetWriter() {
    mState = kIdle;
    mEntryIndex = 0;
    mSnapshot.Clear();
    mSavedObjects.Clear();
    mSecondKindObjects.Clear();
    mTemplate = SmartPtr<Object>();
    mTemplateType = nullptr;
    mTemplateText.Clear();
}

void SaveGameMgrImpl::EndSave() {
    ResetWriter();
    mSaving = false;
}

void SaveGameMgrImpl::StartQueuedRequest() {
    if (mSaving || !mQueued.pending) return;
    const Request request = mQueued;
    mQueued = Request();
    if (mPlayBegun) StartRequest(request);
}

void SaveGameMgrImpl::FinishSave() {
    ProfileStorage& storage = GetProfileStorage();
    // Each turn either advances the writer to its end or waits for the
    // storage; the bound only guards against a storage that never answers.
    for (int turn = 0; turn < 64 && (mSaving || mQueued.pending); ++turn) {
        if (!mSaving) {
            StartQueuedRequest();
            if (!mSaving) break;
        }
        if (mWritePending || storage.IsBusy()) {
            storage.WaitIdle();
            if (mWritePending) break;
        }
        UpdateWriter(0.0f, true);
    }
}

void SaveGameMgrImpl::CancelSave() {
    if (mWritePending) GetProfileStorage().Abandon();
    mWritePending = false;
    mQueued = Request();
    mStorageState = kStorageNone;
    EndSave();
}

void SaveGameMgrImpl::ShowSaveResult(int32 outcome) {
    if (!gDeveloperMode || !mMessageSink.IsValid()) return;
    const char* key = outcome == kOutcomeSaved ? "Menu/CheckPoint" : outcome == kOutcomeFailed ? "Menu/SaveFailed" : nullptr;
    if (!key) return;
    String text;
    if (Localization::Get().Translate(String::Borrow(key), text)) mMessages.PushBack(text);
}

void SaveGameMgrImpl::TakeMessages(Array<String>& out) {
    out = std::move(mMessages);
    mMessages.Clear();
}

// ---------------------------------------------------------------------------
// Saves going in and out

SmartPtr<Object> SaveGameMgrImpl::GetCurrentSaveGame() const { return GetLastSaveGame(); }

SmartPtr<SaveGame> SaveGameMgrImpl::GetLastSaveGame() const {
    if (mLastSave.IsEmpty()) return SmartPtr<SaveGame>();
    return MakeSaveGame(mLastSave, String::Borrow("(last save)"));
}

SmartPtr<SaveGame> SaveGameMgrImpl::MakeSaveGame(const ByteBuffer& bytes, const String& name) const {
    return SaveGame::Make(bytes, mExtension, name);
}

SmartPtr<SaveGame> SaveGameMgrImpl::LoadSaveFile(const String& name) const {
    ByteBuffer bytes;
    if (!GetProfileStorage().ReadFile(name, bytes)) return SmartPtr<SaveGame>();
    return MakeSaveGame(bytes, name);
}

void SaveGameMgrImpl::RestartCheckpoint(bool hostingMultiplayer) {
    RegionMgr* region = mRegion.Get();
    if (!region || !region->GetCurrentLevel().GetType()) return;
    OpenLevelArgs args;
    args.level = region->GetCurrentLevel();
    args.levelName = GetLevelPath(*region);
    args.migrateServer = true;
    args.restartLevel = true;
    args.useCurrentSaveGame = true;
    args.hostingMultiplayer = hostingMultiplayer;
    SmartPtr<Object> rules = region->GetGameRules();
    if (rules) args.gameRules = rules->GetType();
    QueueOpenLevel(args);
}

void SaveGameMgrImpl::SetSaveData(const SmartPtr<Object>& handle) {
    if (mSaving && mWritePending && GetPlayerProfileMgr().IsLoggedIn()) {
        // The pending write's completion will not come: the save ends here.
        GetProfileStorage().Abandon();
        mWritePending = false;
        mStorageState = kStorageNone;
        EndSave();
    }
    SaveGame* save = ObjectCast<SaveGame>(handle.Get());
    if (save && save->IsUsable()) {
        mLastSave = save->mBytes;
        mDeleted = save->mFirstState.deletedObjects;
        mPlayTime = float(save->mHeader.playTime);
        mExtension = save->mExtension;
        return;
    }
    mLastSave.Clear();
    mDeleted.Clear();
    mPlayTime = 0.0f;
}

void SaveGameMgrImpl::OnObjectDestroyed(Object& object) {
    if (mResetting || object.GetInstanceId() == -1) return;
    const Entity* entity = ObjectCast<Entity>(&object);
    if (entity ? !IsSaveableEntity(*entity) : !IsSaveable(object)) return;
    const ScopedName name = object.GetScopedName();
    for (const ScopedName& known : mDeleted)
        if (known == name) return;
    mDeleted.PushBack(name);
}

bool SaveGameMgrImpl::AnnounceLevelChange(ObjectType* nextLevel, const LevelSaveState& carried) {
    if (!mLevelChange) return false;
    mLevelChange(mLevelChangeContext, nextLevel, carried);
    return true;
}

void SaveGameMgrImpl::OnLevelOpening(bool flushSave, bool restoreLevelStartInventory, int32 hostOrTest) {
    (void)flushSave;
    (void)restoreLevelStartInventory;
    mPlayBegun = false;
    mHostOrTest = hostOrTest;
}

// ---------------------------------------------------------------------------
// Emptying a world for a save

void SaveGameMgrImpl::EnsureProxy() {
    if (mProxy.IsValid()) return;
    mProxy = NewObject<SaveGameMgrProxy>(SaveGameMgrProxy::GetTypeDesc());
    mProxy->mOwner = this;
}

uint32 SaveGameMgrImpl::DestroySaveableObjects(bool players) {
    RegionMgr* region = mRegion.Get();
    if (!region) return 0;
    Array<SmartPtr<Object>> doomed;
    auto consider = [&](const WeakPtr<Object>& handle) {
        Object* object = handle.Get();
        if (!IsLive(object)) return;
        const ObjectType* type = object->GetType();
        const bool ephemeral = type && (type->mTypeFlags & ObjectType::kFlagEphemeral);
        const Entity* entity = ObjectCast<Entity>(object);
        const bool saveable = entity ? IsSaveableEntity(*entity) : IsSaveable(*object);
        const bool player = players && ObjectCast<HumanPlayer>(object);
        if (player || saveable || ephemeral || object->GetInstanceId() == -1) doomed.PushBack(handle.Lock());
    };
    for (uint32 i = 0; i < region->GetObjectCount(); ++i) {
        WeakPtr<Object> handle;
        region->GetObject(handle, i);
        consider(handle);
    }
    for (uint32 i = 0; i < region->GetEntityCount(); ++i) {
        WeakPtr<Object> handle;
        region->GetEntity(handle, i);
        consider(handle);
    }
    mResetting = true;
    for (const SmartPtr<Object>& handle : doomed) region->DestroyObject(handle);
    mResetting = false;
    return uint32(doomed.Size());
}

void SaveGameMgrImpl::ResetWorldToSave() {
    RegionMgr* region = mRegion.Get();
    if (!region) return;
    region->SetStateFlags(RegionMgr::kStateEntityPasses | RegionMgr::kStateInitialised, false);
    DestroySaveableObjects(true);
    EnsureProxy();
    Context* world = mWorld.Get();
    if (EventScheduler* events = world ? world->GetEventScheduler() : nullptr) {
        events->ScheduleCallback(ScheduledCallback(mProxy, &SaveGameMgrProxy::ClearWorldStep), kClearStepDelay,
                                 WeakPtr<Object>(mProxy));
        return;
    }
    ClearWorldStep();
}

void SaveGameMgrImpl::ClearWorldStep() {
    RegionMgr* region = mRegion.Get();
    if (!region) return;
    if (DestroySaveableObjects(false) != 0) {
        Context* world = mWorld.Get();
        if (EventScheduler* events = world ? world->GetEventScheduler() : nullptr) {
            events->ScheduleCallback(ScheduledCallback(mProxy, &SaveGameMgrProxy::ClearWorldStep), kClearStepDelay,
                                     WeakPtr<Object>(mProxy));
            return;
        }
    }
    region->SetStateFlags(RegionMgr::kStateInitialised, true);
}
