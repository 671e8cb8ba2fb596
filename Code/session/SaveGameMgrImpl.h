#pragma once
// SaveGameMgrImpl: the save-game manager of the process.
//
// A save is asked for by the game rules (RequestSave). Once play has begun
// and the world has a level, the manager takes a snapshot of the saveable
// objects at once, each object's properties captured as compact binary
// data, and then turns them into property text a little every frame
// (UpdateWriter: at most 0.003 seconds per call, unlimited when flushing).
// When all are done it writes the file's bytes (session/SaveGame.h), keeps
// them as the last save (checkpoint restarts and "continue" use them) and,
// when the player's profile storage can take a file, writes them under
// "CONTINUE.SAV" and, for a chapter save with a slot file, under the slot's
// name too. The storage replaces each file through a temporary file, so a
// failed write leaves the previous save as it was.
//
// Writer states: 0 idle, 1 start, 2 serialising (time-budgeted), 3 writing
// the bytes, 4 waiting for the storage. A save asked for while another runs
// is kept (the latest request wins) and started when the running one ends.
//
// In developer mode ("Engine", "DeveloperMode") the outcome of a written
// file is queued as a text for the client: "Menu/CheckPoint" when the
// storage reports the files written, "Menu/SaveFailed" when it reports a
// failure; a key without a translation queues nothing.
//
// Objects destroyed during the level that have an instance number and are
// saveable are remembered as deleted (once each) and written with the save.
//
// Main thread only.
#include "Base/Array.h"
#include "Base/ByteBuffer.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Types.h"
#include "session/SaveGame.h"
#include "world/Context.h"
#include "world/NullSaveGameMgr.h"

class SaveGameMgrProxy;
class Entity;

class SaveGameMgrImpl : public SaveGameMgr {
public:
    enum WriterState : int32 { kIdle = 0, kStart = 1, kSerialising = 2, kWriting = 3, kWaitingForStorage = 4 };
    enum Outcome : int32 { kOutcomeNone = 0, kOutcomeSaved = 1, kOutcomeFailed = 2 };
    // Storage state shown to the client: 0 none, 1 a file is being written,
    // 2 the save is kept in memory only.
    enum StorageState : int32 { kStorageNone = 0, kStorageWriting = 1, kStorageMemoryOnly = 2 };
    // Longest serialisation slice of one UpdateWriter call (seconds).
    static constexpr float kSliceSeconds = 0.003f;

    SaveGameMgrImpl();
    ~SaveGameMgrImpl() override;
    SaveGameMgrImpl(const SaveGameMgrImpl&) = delete;
    SaveGameMgrImpl& operator=(const SaveGameMgrImpl&) = delete;

    // Installs the process's instance (made on first use) as the save-game
    // manager, reached through SaveGameMgrSeam (false: the null one again);
    // InstallSaveGameMgr (world/NullSaveGameMgr.h) calls it.
    static void Install(bool install);

    // ---- SaveGameMgr ----
    bool IsBusy() const override { return mSaving || mQueued.pending; }
    SmartPtr<Object> GetCurrentSaveGame() const override;
    void OnRegionInitialised(RegionMgr& region) override;
    void OnObjectDestroyed(Object& object) override;
    void RequestSave(bool chapterSave, bool writeSlotFile, int32 argument) override;
    void UpdateWriter(float deltaSeconds, bool flush) override;
    void FinishSave() override;
    void CancelSave() override;
    void SetSaveData(const SmartPtr<Object>& save) override;
    void ResetWorldToSave() override;
    void OnLevelOpening(bool flushSave, bool restoreLevelStartInventory, int32 hostOrTest) override;
    void SetPlayBegun(bool begun) override { mPlayBegun = begun; }
    void Shutdown() override;
    void SetLevelChangeCallback(LevelChangeCallback callback, void* context) override {
        mLevelChange = callback;
        mLevelChangeContext = context;
    }
    void* GetLevelChangeContext() const override { return mLevelChangeContext; }
    // A level transition was saved: the registrant changes to the next
    // level with the state carried into it (false: nobody registered).
    bool AnnounceLevelChange(ObjectType* nextLevel, const LevelSaveState& carried);

    // ---- the rest of the manager ----
    // The last save made into a SaveGame; null when there is none.
    SmartPtr<SaveGame> GetLastSaveGame() const;
    // A SaveGame made from bytes with the manager's save extension.
    SmartPtr<SaveGame> MakeSaveGame(const ByteBuffer& bytes, const String& name) const;
    // Reads a file of the profile's storage into a SaveGame; null when the
    // file cannot be read. A damaged file gives a SaveGame holding its
    // error; the file itself is left as it is.
    SmartPtr<SaveGame> LoadSaveFile(const String& name) const;
    const ByteBuffer& GetLastSaveBytes() const { return mLastSave; }
    // Reopens the running level from the last save: queues a request for
    // the level with the running game rules that migrates the server,
    // restarts the level and loads the last save (the frame clears its
    // flush-save flag when there is none).
    void RestartCheckpoint(bool hostingMultiplayer);

    // The texts of the save outcomes are queued only while a sink is set.
    void SetMessageSink(const WeakPtr<Object>& sink) { mMessageSink = sink; }
    // Fetches and clears the queued outcome texts.
    void TakeMessages(Array<String>& out);
    int32 GetStorageState() const { return mStorageState; }
    // The game's data appended to saves (null handle: none).
    void SetSaveExtension(const SmartPtr<SaveExtension>& extension) { mExtension = extension; }
    const SmartPtr<SaveExtension>& GetSaveExtension() const { return mExtension; }

    int32 GetWriterState() const { return mState; }
    bool IsSaving() const { return mSaving; }
    bool HasQueuedRequest() const { return mQueued.pending; }
    float GetPlayTime() const { return mPlayTime; }
    bool HasPlayBegun() const { return mPlayBegun; }
    const String& GetSlotName() const { return mSlotName; }
    const Array<ScopedName>& GetDeletedObjects() const { return mDeleted; }
    uint32 GetSnapshotSize() const { return uint32(mSnapshot.Size()); }
    RegionMgr* GetRegion() const { return mRegion.Get(); }

    // Whether an object or an entity goes into a save (the rules are given
    // with their definitions).
    bool IsSaveable(const Object& object) const;
    bool IsSaveableEntity(const Entity& entity) const;

    // The clearing step after ResetWorldToSave (scheduled on the world's
    // event queue, owned by the proxy).
    void ClearWorldStep();

private:
    static SaveGameMgrImpl& Get();
    struct SnapshotEntry {
        bool secondKind = false;
        ObjectType* type = nullptr;
        Symbol scope;
        ByteBuffer data;  // properties, indexed byte-array form
        int32 instance = -1;
    };
    struct Request {
        bool pending = false;
        bool chapterSave = false;
        bool writeSlotFile = false;
        int32 argument = 0;
    };

    void StartRequest(const Request& request);
    void PrepareSave();
    void BeginSave(int32 argument);
    void FillHeader();
    void Capture(Object& object, bool secondKind);
    bool SerialiseEntry(const SnapshotEntry& entry);
    void WriteBytes();
    void WriteToStorage();
    void ResetWriter();
    void EndSave();
    void StartQueuedRequest();
    static void OnStorageWritten(void* context, bool written);
    void ShowSaveResult(int32 outcome);
    bool PortConnectionTest(const Object& object) const;
    bool RoleTest(const Object& object, bool withHostOrTest) const;
    // Destroys the saveable (or nameless, or ephemeral) objects of the
    // world; the number destroyed.
    uint32 DestroySaveableObjects(bool players);
    void EnsureProxy();

    SaveGameHeader mHeader;
    LevelChangeCallback mLevelChange = nullptr;
    void* mLevelChangeContext = nullptr;
    WeakPtr<RegionMgr> mRegion;
    WeakPtr<Context> mWorld;
    bool mSaving = false;
    ByteBuffer mLastSave;
    uint32 mSizeEstimate = 0;
    Array<ScopedName> mDeleted;
    Array<PlacedObjectRecord> mPlacements;
    Array<ScopedName> mInventoryNames;

    // Writer state.
    int32 mState = kIdle;
    Array<ObjectRecord> mSavedObjects;
    Array<ObjectRecord> mSecondKindObjects;
    uint32 mEntryIndex = 0;
    Array<SnapshotEntry> mSnapshot;
    ByteBuffer mCapture;  // scratch buffer of the snapshot
    ObjectType* mTemplateType = nullptr;
    SmartPtr<Object> mTemplate;
    String mTemplateText;

    String mSlotName;
    bool mWriteSlotFile = false;
    int32 mOutcome = kOutcomeNone;
    SmartPtr<SaveExtension> mExtension;
    WeakPtr<Object> mMessageSink;
    Array<String> mMessages;
    int32 mStorageState = kStorageNone;
    int32 mHostOrTest = 0;
    bool mPlayBegun = false;
    float mPlayTime = 0.0f;
    bool mWritePending = false;  // the storage's completion has not come yet
    bool mResetting = false;     // destructions are the world being emptied, not play
    Request mQueued;
    SmartPtr<SaveGameMgrProxy> mProxy;
};

// The object that owns the manager's scheduled callbacks
// ("/NE/Types/Engine/SaveGameMgrProxy").
class SaveGameMgrProxy : public Object {
    NS_DECLARE_CLASS(SaveGameMgrProxy, Object)
public:
    void ClearWorldStep() {
        if (mOwner) mOwner->ClearWorldStep();
    }
    SaveGameMgrImpl* mOwner = nullptr;
};
