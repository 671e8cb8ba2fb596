// The save-game manager on a server world: snapshots, the time-budgeted
// writer, files written through the profile storage, queued requests,
// failed writes, outcome texts and deleted objects.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "Base/Log.h"
#include "Base/Platform/ReplaceFile.h"
#include "Base/Timer.h"
#include "net/ProfileStorageImpl.h"
#include "session/SaveGameMgrImpl.h"
#include "support/FileEnvironment.h"
#include "support/ScriptedOnlineServices.h"
#include "support/TempFolder.h"
#include "support/WorldRegistry.h"
#include "types/ObjectTypeRegistry.h"
#include "types/PropertyTextWriter.h"
#include "types/Serializers.h"
#include "types/Setting.h"
#include "ui/Localization.h"
#include "world/ContextImpl.h"
#include "world/Entity.h"
#include "world/GameRules.h"
#include "world/HandleCast.h"
#include "world/LevelInfo.h"
#include "world/ObjectCreateArgs.h"
#include "world/RegionMgrImpl.h"

namespace {

// While set, every property text written of a crate costs this clock a
// millisecond (the writer's expensive step).
FakeTimerClock* gTextCost = nullptr;

// A saved class ("+save") on the master side of a server.
class Crate : public Object {
    NS_DECLARE_CLASS(Crate, Object)
public:
    void SerializeProperties(Archive& ar) override {
        Object::SerializeProperties(ar);
        NS_PROPERTY(ar, mHits, "Hits taken");
        NS_PROPERTY(ar, mNote, "A note");
        if (gTextCost && dynamic_cast<PropertyTextWriter*>(&ar)) gTextCost->AdvanceSeconds(0.001);
    }
    int32 GetReplicationRole() const override { return 1; }
    int32 mHits = 0;
    String mNote;
};

// A class that is not saved.
class Lamp : public Object {
    NS_DECLARE_CLASS(Lamp, Object)
public:
    int32 GetReplicationRole() const override { return 1; }
};

// Entities on the master side of a server; Barrel is not "+save" itself,
// SavedBarrel is.
class Barrel : public Entity {
    NS_DECLARE_CLASS(Barrel, Entity)
public:
    int32 GetReplicationRole() const override { return 1; }
};
class SavedBarrel : public Barrel {
    NS_DECLARE_CLASS(SavedBarrel, Barrel)
};

// The level's information with its chapter and title.
class ChapterInfo : public LevelInfo {
    NS_DECLARE_CLASS(ChapterInfo, LevelInfo)
public:
    void SerializeProperties(Archive& ar) override {
        LevelInfo::SerializeProperties(ar);
        NS_PROPERTY(ar, mLevelTitle, "Title");
        NS_PROPERTY(ar, mChapterNumber, "Chapter");
    }
    int32 GetReplicationRole() const override { return 1; }
    String mLevelTitle;
    uint32 mChapterNumber = 0;
};

// A region whose current level the test chooses.
class LevelRegion : public RegionMgrImpl {
    NS_DECLARE_CLASS(LevelRegion, RegionMgrImpl)
public:
    const TypeRes& GetCurrentLevel() const override { return mLevel; }
    TypeRes mLevel;
};

// A storage that writes through the real one and records each write.
class RecordingStorage : public ProfileStorageImpl {
public:
    explicit RecordingStorage(const String& folder) : ProfileStorageImpl(folder) {}
    void WriteFiles(const Array<String>& names, const ByteBuffer& bytes, ProfileStorageCallback done,
                    void* context) override {
        std::vector<std::string> list;
        for (const String& name : names) list.push_back(name.CStr());
        mWrites.push_back(list);
        mContents.push_back(std::string(bytes.begin(), bytes.end()));
        ProfileStorageImpl::WriteFiles(names, bytes, done, context);
    }
    std::vector<std::vector<std::string>> mWrites;
    std::vector<std::string> mContents;
};

// Every key has a text: "[key]".
class BracketLocalization : public NullLocalization {
public:
    bool Translate(const String& key, String& out) const override {
        out = "[";
        out += key;
        out += "]";
        return true;
    }
};

// Writes half of what it is given, then reports a full disk.
ssize_t HalfThenFull(int fd, const void* data, size_t size) {
    static int calls = 0;
    if (++calls % 2 == 0) {
        errno = ENOSPC;
        return -1;
    }
    return ::write(fd, data, size > 1 ? size / 2 : size);
}

}  // namespace

NS_IMPLEMENT_CLASS(Crate, Object, "/Test/SaveMgr/")
NS_IMPLEMENT_CLASS(Lamp, Object, "/Test/SaveMgr/")
NS_IMPLEMENT_CLASS(ChapterInfo, LevelInfo, "/Test/SaveMgr/")
NS_IMPLEMENT_CLASS(Barrel, Entity, "/Test/SaveMgr/")
NS_IMPLEMENT_CLASS(SavedBarrel, Barrel, "/Test/SaveMgr/")
NS_IMPLEMENT_CLASS(LevelRegion, RegionMgrImpl, "/Test/SaveMgr/")

namespace {

class SaveMgrEnvironment : public WorldRegistryEnvironment {
    void AddMoreTypes(TypeList& list) override {
        list.AddType(Crate::GetTypeDesc());
        list.AddType(Lamp::GetTypeDesc());
        list.AddType(ChapterInfo::GetTypeDesc());
        list.AddType(LevelRegion::GetTypeDesc());
        list.AddType(Barrel::GetTypeDesc());
        list.AddType(SavedBarrel::GetTypeDesc());
    }

public:
    void SetUp() override {
        WorldRegistryEnvironment::SetUp();
        Crate::GetTypeDesc()->mTypeFlags |= ObjectType::kFlagSaveInSaveGame;
        SavedBarrel::GetTypeDesc()->mTypeFlags |= ObjectType::kFlagSaveInSaveGame;
    }
};

[[maybe_unused]] ::testing::Environment* const gSaveGameMgrImplEnvironment = AddFileEnvironment(new SaveMgrEnvironment);

class SaveMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mFolder.IsValid());
        mProfiles.mSignedIn = true;
        mWorld = NewObject<ContextImpl>(ContextImpl::GetTypeDesc());
        mRegion = HandleCast<LevelRegion>(Registry::Create(String("/Test/SaveMgr/LevelRegion")));
        ASSERT_TRUE(mRegion);
        mWorld->SetRegionMgr(mRegion);
        ASSERT_TRUE(mRegion->Init(WeakPtr<Context>(mWorld), 2,
                                  RegionMgrImpl::kInitEventQueue | RegionMgrImpl::kInitPortConnections));
        ASSERT_EQ(mManager.GetRegion(), mRegion.Get());
        // Any named type stands for the level.
        mRegion->mLevel.SetUnresolved(Crate::GetTypeDesc());
        mInfo = HandleCast<ChapterInfo>(Make(ChapterInfo::GetTypeDesc()));
        ASSERT_TRUE(mInfo);
        mInfo->mChapterNumber = 7;
        mInfo->mLevelTitle = "Docks";
        mManager.SetPlayBegun(true);
    }
    void TearDown() override {
        mManager.Shutdown();
        mRegion->Shutdown();
        mWorld->Clear();
    }

    SmartPtr<Object> Make(ObjectType* type, const char* scope = "/") {
        ObjectCreateArgs args(type, Symbol(scope));
        return mRegion->CreateObjectHandle(args);
    }
    SmartPtr<Crate> MakeCrate(int32 hits) {
        SmartPtr<Crate> crate = HandleCast<Crate>(Make(Crate::GetTypeDesc()));
        crate->mHits = hits;
        return crate;
    }
    std::string File(const char* name) const { return mFolder.Read(name); }
    // The saved objects of the file written last, as "<text>" lines.
    SmartPtr<SaveGame> LastFile(const char* name = "CONTINUE.SAV") {
        return mManager.LoadSaveFile(String(name));
    }
    // Runs the writer frame by frame until the save and any queued one ended.
    int RunWriter() {
        int frames = 0;
        while (mManager.IsBusy() && frames < 1000) {
            mManager.UpdateWriter(0.016f, false);
            ++frames;
        }
        return frames;
    }

    TempFolder mFolder;
    RecordingStorage mStorage{mFolder.Str("saves")};
    SeamScope<ProfileStorageSeam> mStorageScope{&mStorage};
    ScriptedProfiles mProfiles;
    SeamScope<PlayerProfileMgrSeam> mProfilesScope{&mProfiles};
    SaveGameMgrImpl mManager;
    SeamScope<SaveGameMgrSeam> mManagerScope{&mManager};
    SmartPtr<ContextImpl> mWorld;
    SmartPtr<LevelRegion> mRegion;
    SmartPtr<ChapterInfo> mInfo;
};

bool HasCrateWithHits(const SaveGame& save, int32 hits) {
    const std::string wanted = "Hits=" + std::to_string(hits) + "\n";
    for (const ObjectRecord& record : save.mFirstState.savedObjects)
        if (record.type == Crate::GetTypeDesc() && std::string(record.text.CStr()).find(wanted) != std::string::npos)
            return true;
    return false;
}

}  // namespace

TEST_F(SaveMgrTest, AChapterSaveWritesTheContinueAndTheChapterFile) {
    SmartPtr<Crate> crate = MakeCrate(5);
    MakeCrate(0);
    Make(Lamp::GetTypeDesc());
    mManager.RequestSave(true, true, 0);
    EXPECT_TRUE(mManager.IsBusy());
    mManager.FinishSave();
    EXPECT_FALSE(mManager.IsBusy());

    ASSERT_EQ(mStorage.mWrites.size(), 1u);
    EXPECT_EQ(mStorage.mWrites[0], (std::vector<std::string>{"CONTINUE.SAV", "07.SAV"}));
    const std::string continued = File("saves/CONTINUE.SAV");
    ASSERT_GE(continued.size(), 4u);
    EXPECT_EQ(continued.substr(0, 4), std::string("\x13\0\0\0", 4));
    EXPECT_EQ(File("saves/07.SAV"), continued);
    EXPECT_FALSE(mFolder.Has("saves/CONTINUE.SAV.tmp"));

    SmartPtr<SaveGame> save = LastFile("07.SAV");
    ASSERT_TRUE(save);
    ASSERT_EQ(save->GetError(), 0) << save->GetDamage().CStr();
    EXPECT_EQ(save->mHeader.chapterNumber, 7);
    EXPECT_EQ(save->mHeader.title, String("Docks"));
    // Only the crates are saved; each text holds what differs from a new one.
    ASSERT_EQ(save->mFirstState.savedObjects.Size(), 2u);
    EXPECT_TRUE(HasCrateWithHits(*save, 5));
    EXPECT_EQ(save->mFirstState.savedObjects[0].instanceNumber, crate->GetInstanceId());
    EXPECT_EQ(std::string(save->mFirstState.savedObjects[1].text.CStr()).find("Hits="), std::string::npos);
    // The same bytes are the last save in memory.
    EXPECT_EQ(std::string(mManager.GetLastSaveBytes().begin(), mManager.GetLastSaveBytes().end()), continued);
}

TEST_F(SaveMgrTest, WhereTheSaveGoes) {
    struct Case {
        const char* name;
        bool chapterSave;
        bool slotFile;
        uint32 chapter;
        std::vector<std::string> files;  // empty: kept in memory only
    };
    const Case cases[] = {
        {"checkpoint", false, true, 7, {"CONTINUE.SAV"}},
        {"chapter end", true, true, 7, {"CONTINUE.SAV", "07.SAV"}},
        {"chapter end of a level without chapter", true, true, 0, {"CONTINUE.SAV", "TEST-SAVEMGR-CRATE.SAV"}},
        {"no slot file", true, false, 7, {}},
    };
    for (const Case& c : cases) {
        mStorage.mWrites.clear();
        mInfo->mChapterNumber = c.chapter;
        mManager.RequestSave(c.chapterSave, c.slotFile, 0);
        mManager.FinishSave();
        if (c.files.empty()) {
            EXPECT_TRUE(mStorage.mWrites.empty()) << c.name;
        } else {
            ASSERT_EQ(mStorage.mWrites.size(), 1u) << c.name;
            EXPECT_EQ(mStorage.mWrites[0], c.files) << c.name;
        }
        EXPECT_TRUE(mManager.GetLastSaveGame()) << c.name;
    }
}

TEST_F(SaveMgrTest, NothingIsSavedBeforePlayOrWithoutAProfile) {
    MakeCrate(1);
    mManager.SetPlayBegun(false);
    mManager.RequestSave(true, true, 0);
    EXPECT_FALSE(mManager.IsBusy());
    EXPECT_FALSE(mManager.GetLastSaveGame());

    // Without a signed-in profile the save is kept in memory only.
    mManager.SetPlayBegun(true);
    mProfiles.mSignedIn = false;
    mManager.RequestSave(true, true, 0);
    mManager.FinishSave();
    EXPECT_TRUE(mStorage.mWrites.empty());
    SmartPtr<SaveGame> kept = mManager.GetLastSaveGame();
    ASSERT_TRUE(kept);
    EXPECT_TRUE(HasCrateWithHits(*kept, 1));
}

TEST_F(SaveMgrTest, ARequestDuringASaveIsWrittenAfterIt) {
    SmartPtr<Crate> crate = MakeCrate(1);
    for (int i = 0; i < 20; ++i) MakeCrate(100 + i);
    FakeTimerClock clock;
    gTextCost = &clock;
    mManager.RequestSave(false, true, 0);
    mManager.UpdateWriter(0.016f, false);
    ASSERT_EQ(mManager.GetWriterState(), SaveGameMgrImpl::kSerialising);
    // Two more requests while the first is being written: the latest wins.
    crate->mHits = 2;
    mManager.RequestSave(true, true, 0);
    crate->mHits = 3;
    mManager.RequestSave(false, true, 0);
    EXPECT_TRUE(mManager.HasQueuedRequest());
    RunWriter();
    gTextCost = nullptr;

    ASSERT_EQ(mStorage.mWrites.size(), 2u);
    EXPECT_EQ(mStorage.mWrites[1], (std::vector<std::string>{"CONTINUE.SAV"}));
    EXPECT_NE(mStorage.mContents[0].find("Hits=1\n"), std::string::npos);
    EXPECT_NE(mStorage.mContents[1].find("Hits=3\n"), std::string::npos);
    SmartPtr<SaveGame> save = LastFile();
    ASSERT_TRUE(save);
    EXPECT_TRUE(HasCrateWithHits(*save, 3));
    EXPECT_FALSE(HasCrateWithHits(*save, 1));
}

TEST_F(SaveMgrTest, FinishSaveAlsoWritesAQueuedRequest) {
    SmartPtr<Crate> crate = MakeCrate(1);
    mManager.RequestSave(false, true, 0);
    crate->mHits = 4;
    mManager.RequestSave(false, true, 0);
    mManager.FinishSave();
    EXPECT_FALSE(mManager.IsBusy());
    ASSERT_EQ(mStorage.mWrites.size(), 2u);
    EXPECT_TRUE(HasCrateWithHits(*LastFile(), 4));
}

TEST_F(SaveMgrTest, WriterSlicesKeepToTheirBudget) {
    for (int i = 0; i < 40; ++i) MakeCrate(i);
    FakeTimerClock clock;
    gTextCost = &clock;
    mManager.RequestSave(false, true, 0);
    int slices = 0;
    while (mManager.IsBusy() && slices < 100) {
        const int64 before = clock.Counter();
        mManager.UpdateWriter(0.016f, false);
        const double spent = TicksToSeconds(clock.Counter() - before);
        // A slice stops at 0.003 s; the object being written when the time
        // ran out may end past it.
        EXPECT_LE(spent, 0.003 + 0.001 + 1e-9) << "slice " << slices;
        ++slices;
    }
    gTextCost = nullptr;
    EXPECT_GE(slices, 10);  // 41 texts of 1 ms at 3 ms a slice
    SmartPtr<SaveGame> save = LastFile();
    ASSERT_TRUE(save);
    EXPECT_EQ(save->mFirstState.savedObjects.Size(), 40u);
}

TEST_F(SaveMgrTest, AFailedWriteLeavesThePreviousFileAsItWas) {
    static_cast<BoolSetting*>(FindSetting("Engine", "DeveloperMode"))->Set(true);
    BracketLocalization localization;
    SeamScope<LocalizationSeam> localizationScope(&localization);
    SmartPtr<Object> sink = NewObject<Object>(nullptr);
    mManager.SetMessageSink(WeakPtr<Object>(sink));

    SmartPtr<Crate> crate = MakeCrate(1);
    mManager.RequestSave(true, true, 0);
    mManager.FinishSave();
    const std::string before = File("saves/CONTINUE.SAV");
    const std::string chapterBefore = File("saves/07.SAV");
    ASSERT_FALSE(before.empty());
    Array<String> messages;
    mManager.TakeMessages(messages);
    ASSERT_EQ(messages.Size(), 1u);
    EXPECT_EQ(messages[0], String("[Menu/CheckPoint]"));

    ReplaceFileCalls failing = GetSystemReplaceFileCalls();
    failing.write = &HalfThenFull;
    mStorage.SetCallsForTesting(&failing);
    crate->mHits = 2;
    for (int i = 0; i < 50; ++i) MakeCrate(i)->mNote = "a longer save than the one before";
    LogCaptureList errors;
    {
        ScopedLogCapture capture(&errors);
        mManager.RequestSave(true, true, 0);
        mManager.FinishSave();
    }
    mStorage.SetCallsForTesting(nullptr);
    EXPECT_EQ(File("saves/CONTINUE.SAV"), before);
    EXPECT_EQ(File("saves/07.SAV"), chapterBefore);
    EXPECT_FALSE(mFolder.Has("saves/CONTINUE.SAV.tmp"));
    EXPECT_FALSE(errors.IsEmpty());
    mManager.TakeMessages(messages);
    ASSERT_EQ(messages.Size(), 1u);
    EXPECT_EQ(messages[0], String("[Menu/SaveFailed]"));
    EXPECT_FALSE(mManager.IsBusy());
    static_cast<BoolSetting*>(FindSetting("Engine", "DeveloperMode"))->Set(false);
}

TEST_F(SaveMgrTest, OutcomeTextsNeedDeveloperModeATranslationAndASink) {
    BracketLocalization localization;
    SmartPtr<Object> sink = NewObject<Object>(nullptr);
    BoolSetting& developer = *static_cast<BoolSetting*>(FindSetting("Engine", "DeveloperMode"));
    struct Case {
        const char* name;
        bool developer;
        bool translated;
        bool sink;
        bool slotFile;
        uint32 texts;
    };
    const Case cases[] = {
        {"all there", true, true, true, true, 1},
        {"not in developer mode", false, true, true, true, 0},
        {"no translation", true, false, true, true, 0},
        {"no sink", true, true, false, true, 0},
        {"memory only", true, true, true, false, 0},
    };
    for (const Case& c : cases) {
        developer.Set(c.developer);
        SeamScope<LocalizationSeam> scope(c.translated ? &localization : nullptr);
        mManager.SetMessageSink(c.sink ? WeakPtr<Object>(sink) : WeakPtr<Object>());
        mManager.RequestSave(false, c.slotFile, 0);
        mManager.FinishSave();
        Array<String> messages;
        mManager.TakeMessages(messages);
        EXPECT_EQ(messages.Size(), c.texts) << c.name;
    }
    developer.Set(false);
}

TEST_F(SaveMgrTest, CaptureGrowsPastItsScratchRoom) {
    SmartPtr<Crate> crate = MakeCrate(1);
    std::string note(40000, 'n');
    note[0] = 'A';
    note.back() = 'Z';
    crate->mNote = note.c_str();
    mManager.RequestSave(false, true, 0);
    mManager.FinishSave();
    SmartPtr<SaveGame> save = LastFile();
    ASSERT_TRUE(save);
    ASSERT_EQ(save->mFirstState.savedObjects.Size(), 1u);
    EXPECT_NE(std::string(save->mFirstState.savedObjects[0].text.CStr()).find(note), std::string::npos);
}

TEST_F(SaveMgrTest, DestroyedObjectsAreRememberedOnce) {
    SmartPtr<Crate> crate = MakeCrate(1);
    SmartPtr<Crate> nameless = HandleCast<Crate>(Make(Crate::GetTypeDesc(), ""));
    SmartPtr<Object> lamp = Make(Lamp::GetTypeDesc());
    ASSERT_TRUE(nameless);
    mManager.OnObjectDestroyed(*crate);
    mRegion->DestroyObject(crate);
    mRegion->DestroyObject(crate);
    mRegion->DestroyObject(nameless);
    mRegion->DestroyObject(lamp);
    mRegion->FlushDestroyedObjects();
    ASSERT_EQ(mManager.GetDeletedObjects().Size(), 1u);
    EXPECT_EQ(mManager.GetDeletedObjects()[0].mName, Symbol("Crate"));

    mManager.RequestSave(false, true, 0);
    mManager.FinishSave();
    SmartPtr<SaveGame> save = LastFile();
    ASSERT_TRUE(save);
    ASSERT_EQ(save->mFirstState.deletedObjects.Size(), 1u);
    EXPECT_TRUE(save->mFirstState.savedObjects.IsEmpty());
}

TEST_F(SaveMgrTest, ADamagedFileIsReportedAndLeftAsItWas) {
    MakeCrate(3);
    mManager.RequestSave(false, true, 0);
    mManager.FinishSave();
    std::string whole = File("saves/CONTINUE.SAV");
    const std::string cut = whole.substr(0, whole.size() - 3);
    mFolder.Write("saves/CONTINUE.SAV", cut);

    LogCaptureList errors;
    SmartPtr<SaveGame> save;
    {
        ScopedLogCapture capture(&errors);
        save = LastFile();
    }
    ASSERT_TRUE(save);
    EXPECT_NE(save->GetError(), 0);
    EXPECT_TRUE(save->mFirstState.isEmpty());
    ASSERT_EQ(errors.Count(), 1u);
    EXPECT_NE(std::string(errors[0].CStr()).find("Save file CONTINUE.SAV is damaged: "), std::string::npos) << errors[0].CStr();
    EXPECT_EQ(File("saves/CONTINUE.SAV"), cut);

    // A damaged save given to the manager counts as none.
    mManager.SetSaveData(save);
    EXPECT_FALSE(mManager.GetLastSaveGame());
}

TEST_F(SaveMgrTest, SaveDataBecomesTheLastSave) {
    MakeCrate(6);
    // Play time runs with the writer's calls, saving or not.
    mManager.UpdateWriter(12.5f, false);
    mManager.RequestSave(false, true, 0);
    mManager.FinishSave();
    SmartPtr<SaveGame> save = LastFile();
    ASSERT_TRUE(save);
    EXPECT_EQ(save->mHeader.playTime, 12);

    mManager.SetSaveData(SmartPtr<Object>());
    EXPECT_FALSE(mManager.GetLastSaveGame());
    EXPECT_EQ(mManager.GetPlayTime(), 0.0f);
    mManager.SetSaveData(save);
    SmartPtr<SaveGame> again = mManager.GetLastSaveGame();
    ASSERT_TRUE(again);
    EXPECT_TRUE(HasCrateWithHits(*again, 6));
    EXPECT_EQ(mManager.GetPlayTime(), 12.0f);
}

TEST_F(SaveMgrTest, ResetEmptiesTheWorldOfSaveableObjects) {
    SmartPtr<Crate> crate = MakeCrate(1);
    SmartPtr<Object> lamp = Make(Lamp::GetTypeDesc());
    mManager.ResetWorldToSave();
    EXPECT_TRUE(RegionMgr::IsPendingDestruction(crate.Get()));
    EXPECT_FALSE(RegionMgr::IsPendingDestruction(lamp.Get()));
    EXPECT_FALSE(mRegion->HasStateFlags(RegionMgr::kStateInitialised));
    mRegion->FlushDestroyedObjects();
    // Emptying the world for a save does not count as play.
    EXPECT_TRUE(mManager.GetDeletedObjects().IsEmpty());
    // The clearing step runs on the world's queue and ends with the region
    // ready again.
    mWorld->GetEventScheduler()->Update(0.02f);
    mWorld->GetEventScheduler()->Update(0.02f);
    EXPECT_TRUE(mRegion->HasStateFlags(RegionMgr::kStateInitialised));
}

TEST_F(SaveMgrTest, EntitiesAreSavedByTheirSaveMode) {
    struct Case {
        const char* name;
        ObjectType* type;
        Entity::SaveFlags mode;
        bool saved;
    };
    const Case cases[] = {
        {"type not saved", Barrel::GetTypeDesc(), Entity::SF_NONE, false},
        {"type saved", SavedBarrel::GetTypeDesc(), Entity::SF_NONE, true},
        {"never", SavedBarrel::GetTypeDesc(), Entity::SF_NEVER_SAVE, false},
        {"always", Barrel::GetTypeDesc(), Entity::SF_ALWAYS_SAVE, true},
        {"minimal", Barrel::GetTypeDesc(), Entity::SF_MINIMAL_SAVE, true},
    };
    for (const Case& c : cases) {
        EntityCreateArgs args(c.type);
        args.mScope = Symbol("/");
        SmartPtr<Entity> entity = HandleCast<Entity>(mRegion->CreateEntityHandle(args));
        ASSERT_TRUE(entity) << c.name;
        entity->mSaveFlags = c.mode;
        EXPECT_EQ(mManager.IsSaveableEntity(*entity), c.saved) << c.name;
        mManager.RequestSave(false, true, 0);
        mManager.FinishSave();
        SmartPtr<SaveGame> save = LastFile();
        ASSERT_TRUE(save) << c.name;
        // A saved entity's class reads back even when the class itself is
        // not "+save": its instances choose.
        ASSERT_EQ(save->GetError(), 0) << c.name << ": " << save->GetDamage().CStr();
        bool found = false;
        for (const ObjectRecord& record : save->mFirstState.savedObjects)
            found |= record.type == c.type && record.instanceNumber == entity->GetInstanceId();
        EXPECT_EQ(found, c.saved) << c.name;
        mRegion->DestroyObject(entity);
        mRegion->FlushDestroyedObjects();
    }
}

TEST_F(SaveMgrTest, RestartingACheckpointReopensTheLevelFromTheLastSave) {
    OpenLevelArgs dropped;
    TakeQueuedOpenLevel(dropped);
    mManager.RestartCheckpoint(true);
    OpenLevelArgs args;
    ASSERT_TRUE(TakeQueuedOpenLevel(args));
    EXPECT_EQ(args.level.GetType(), Crate::GetTypeDesc());
    EXPECT_EQ(args.levelName, String("/Test/SaveMgr/Crate"));
    EXPECT_TRUE(args.migrateServer);
    EXPECT_TRUE(args.restartLevel);
    EXPECT_TRUE(args.useCurrentSaveGame);
    EXPECT_TRUE(args.hostingMultiplayer);
}
