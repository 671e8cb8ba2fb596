#include "world/LevelConnection.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Base/ByteBuffer.h"
#include "types/ByteArrayArchive.h"
#include "types/Object.h"
#include "types/ObjectType.h"
#include "types/PortConnectionMgr.h"
#include "types/Ports.h"
#include "types/PropertyTextReader.h"
#include "types/PropertyTextWriter.h"
#include "world/LevelInfo.h"

namespace {

ObjectType gSwitchType("/NE/Types/Test/", "LinkSwitch", Object::GetTypeDesc());

struct Switch : Object {
    int32 mOpened = 0;
    void Open() { ++mOpened; }
    void RegisterPorts() override;
};

PortDecl sInOpen("Open", String("Counts"), &Switch::Open);
PortDecl sOutUsed("OnUsed", String("Raised when used"));

void Switch::RegisterPorts() {
    Object::RegisterPorts();
    PortDecl* in[] = {&sInOpen};
    PortDecl* out[] = {&sOutUsed};
    RegisterClassPorts(this, &gSwitchType, in, 1, out, 1);
}

// The world's objects by full name; records every name it is asked for.
struct Names : Object {
    std::map<std::string, WeakPtr<Object>> objects;
    std::vector<std::string> asked;
    void Resolve(NameResolveRequest& request) {
        const std::string name = ScopedName(request.mScope, request.mName, request.mIndex).ToString().CStr();
        asked.push_back(name);
        auto it = objects.find(name);
        if (it != objects.end()) *request.mHandle = it->second;
    }
};

// An owner that can keep the main level's list.
struct Owner : Object, LevelConnectionOwner {
    LevelConnectionArray mList;
    bool mHas = false;
    int32 mReads = 0;
    bool HasLevelConnections() const override { return mHas; }
    LevelConnectionArray& GetLevelConnections() override {
        ++mReads;
        return mList;
    }
    void SetLevelConnections(const LevelConnectionArray& list) override {
        mList = list;
        mHas = true;
    }
};

int32 gLoadCalls = 0;
bool gLoadCompletes = true;
void LoadAtOnce(ResourceBase& resource, bool) {
    ++gLoadCalls;
    resource.SetState(gLoadCompletes ? kResourceLoaded : kResourceLoading);
}

LevelConnection Record(const char* out, const char* outPort, const char* in, const char* inPort) {
    LevelConnection record;
    record.mOutObject.mHandle.Reset();
    record.mOutObject.mName = Symbol(out);
    record.mOutName = Symbol(outPort);
    record.mInObject.mName = Symbol(in);
    record.mInName = Symbol(inPort);
    return record;
}

class LevelConnectionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { NewObject<Switch>(&gSwitchType)->RegisterPorts(); }

    void SetUp() override {
        mPrevLoader = ResourceLoaderSeam::IsInstalled() ? &ResourceLoaderSeam::Get() : nullptr;
        ResourceLoaderSeam::Install(&mLoader);
        gLoadCalls = 0;
        gLoadCompletes = true;
        CreatePortConnectionMgr(mTable);
        mNames = NewObject<Names>(Object::GetTypeDesc());
        mInfo = NewObject<LevelInfo>(LevelInfo::GetTypeDesc());
        mInfo->SetScope(Symbol("/Levels/A/"));
        mDb = NewObject<PortsDb>(PortsDb::GetTypeDesc());
        mDb->SetState(kResourceUnloaded);
        mInfo->mPortsDbFile = WeakPtr<Object>(mDb);
        mOwner = NewObject<Owner>(Object::GetTypeDesc());
        mLever = AddSwitch("/Levels/A/Lever");
        mDoor = AddSwitch("/Levels/A/Door");
    }
    void TearDown() override { ResourceLoaderSeam::Install(mPrevLoader); }

    SmartPtr<Switch> AddSwitch(const char* name) {
        SmartPtr<Switch> node = NewObject<Switch>(&gSwitchType);
        mNames->objects[name] = WeakPtr<Object>(node);
        return node;
    }
    NameResolver Resolver() { return NameResolver(WeakPtr<Names>(mNames), &Names::Resolve); }
    WeakPtr<PortConnectionMgr> Table() {
        WeakPtr<PortConnectionMgr> self;
        mTable->GetSelf(self);
        return self;
    }
    void Link(bool useOwnerList, WeakPtr<PortConnectionMgr> table) {
        LinkLevelConnections(WeakPtr<LevelInfo>(mInfo), useOwnerList, Resolver(), WeakPtr<Object>(mOwner), table);
    }
    void Link(bool useOwnerList) { Link(useOwnerList, Table()); }
    size_t Connections() {
        Array<SmartPtr<PortConnection>> all;
        mTable->GetAllConnections(all);
        return all.Size();
    }
    void FireLever() { mTable->Fire(WeakPtr<Object>(mLever), &sOutUsed); }

    struct LevelConnectionLoader final : ResourceLoader {
        void Load(ResourceBase& resource, bool loadNow) override { LoadAtOnce(resource, loadNow); }
    } mLoader;
    ResourceLoader* mPrevLoader = nullptr;
    SmartPtr<PortConnectionMgr> mTable;
    SmartPtr<Names> mNames;
    SmartPtr<LevelInfo> mInfo;
    SmartPtr<PortsDb> mDb;
    SmartPtr<Owner> mOwner;
    SmartPtr<Switch> mLever;
    SmartPtr<Switch> mDoor;
};

TEST_F(LevelConnectionTest, UnloadedDatabaseIsLoadedAndLinkedInTheSameCall) {
    mDb->mConnections.PushBack(Record("Lever", "OnUsed", "Door", "Open"));
    Link(false);
    EXPECT_EQ(gLoadCalls, 1);
    EXPECT_TRUE(mDb->mConnections[0].mLinked);
    FireLever();
    EXPECT_EQ(mDoor->mOpened, 1);

    // A database still loading at the end of the call: the call stops, the
    // list is left as it was and the new table gets nothing.
    CreatePortConnectionMgr(mTable);
    mDb->SetState(kResourceUnloaded);
    gLoadCompletes = false;
    Link(false);
    EXPECT_EQ(gLoadCalls, 2);
    EXPECT_TRUE(mDb->mConnections[0].mLinked);
    EXPECT_EQ(Connections(), 0u);
}

TEST_F(LevelConnectionTest, OwnerTakesACopyOnceAndItsListIsUsedAfterwards) {
    mDb->mConnections.PushBack(Record("Lever", "OnUsed", "Door", "Open"));
    Link(true);
    ASSERT_TRUE(mOwner->mHas);
    ASSERT_EQ(mOwner->mList.Size(), 1u);
    EXPECT_TRUE(mOwner->mList[0].mLinked);

    // The database goes away; the owner's copy is linked anew into a new
    // table, and the database is still asked to load.
    mDb->mConnections.Clear();
    mDb->SetState(kResourceUnloaded);
    gLoadCompletes = false;
    CreatePortConnectionMgr(mTable);
    Link(true);
    EXPECT_EQ(gLoadCalls, 2);
    EXPECT_TRUE(mOwner->mList[0].mLinked);
    EXPECT_EQ(Connections(), 1u);
}

TEST_F(LevelConnectionTest, WithoutTheOwnerListTheOwnerIsNeitherReadNorWritten) {
    mOwner->mHas = true;
    mOwner->mList.PushBack(Record("Door", "OnUsed", "Lever", "Open"));
    mDb->mConnections.PushBack(Record("Lever", "OnUsed", "Door", "Open"));
    Link(false);
    EXPECT_EQ(mOwner->mReads, 0);
    EXPECT_FALSE(mOwner->mList[0].mLinked);
    EXPECT_TRUE(mDb->mConnections[0].mLinked);

    // An owner with no list and no database: nothing to link, nothing given.
    mOwner->mHas = false;
    mOwner->mList.Clear();
    mInfo->mPortsDbFile.Reset();
    Link(true);
    EXPECT_FALSE(mOwner->mHas);
}

TEST_F(LevelConnectionTest, RecordsWhosePortsOrObjectsAreMissingStayUnlinked) {
    mDb->mConnections.PushBack(Record("Lever", "NoSuchPort", "Door", "Open"));
    mDb->mConnections.PushBack(Record("Lever", "OnUsed", "Door", "NoSuchPort"));
    mDb->mConnections.PushBack(Record("Lever", "OnUsed", "Nobody", "Open"));
    mDb->mConnections.PushBack(Record("Lever", "", "Door", "Open"));
    mDb->mConnections.PushBack(Record("Lever", "OnUsed", "Door", "Open"));
    Link(false);
    for (size_t i = 0; i < 4; ++i) EXPECT_FALSE(mDb->mConnections[i].mLinked) << i;
    EXPECT_TRUE(mDb->mConnections[4].mLinked);
    EXPECT_EQ(Connections(), 1u);

    // The door goes: its record loses the mark at the next call and is not
    // linked again.
    mDoor.Reset();
    ConnectLevelConnections(mDb->mConnections, Table());
    EXPECT_FALSE(mDb->mConnections[4].mLinked);
}

TEST_F(LevelConnectionTest, TableWithoutManagerResolvesButLinksNothing) {
    mDb->mConnections.PushBack(Record("Lever", "OnUsed", "Door", "Open"));
    Link(false, WeakPtr<PortConnectionMgr>());
    EXPECT_EQ(mDb->mConnections[0].mOutObject.Get(), mLever.Get());
    EXPECT_EQ(mDb->mConnections[0].mInObject.Get(), mDoor.Get());
    EXPECT_FALSE(mDb->mConnections[0].mLinked);
    EXPECT_EQ(Connections(), 0u);
}

TEST_F(LevelConnectionTest, NamesAreCompletedWithTheLevelScope) {
    struct Case {
        Symbol infoScope;
        const char* scope;
        const char* asked;
    };
    const Case cases[] = {
        {Symbol("/Levels/A/"), "", "/Levels/A/Lever"},
        {Symbol("/Levels/A/"), "Sub/", "/Levels/A/Sub/Lever"},
        {Symbol("/Levels/A/"), "/Other/", "/Other/Lever"},
        {Symbol(), "", "/Lever"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        LevelConnectionArray list;
        list.PushBack(Record("Lever", "OnUsed", "", ""));
        list[0].mOutObject.mScope = Symbol(c.scope);
        mNames->asked.clear();
        ResolveConnectionReferences(list, c.infoScope, Resolver());
        ASSERT_EQ(mNames->asked.size(), 1u);  // an empty name is never asked
        EXPECT_EQ(mNames->asked[0], c.asked);
    }
}

TEST_F(LevelConnectionTest, ListsRoundTripThroughBinaryAndText) {
    LevelConnectionArray list;
    list.PushBack(Record("Lever", "OnUsed", "Door", "Open"));
    list.PushBack(Record("Door", "OnUsed", "Lever2", "Open"));
    list[1].mLinked = true;

    ByteBuffer bytes;
    ByteArrayWriter writer;
    writer.Begin(bytes);
    SerializeLevelConnectionArray(writer, list, true);
    ByteArrayReader reader;
    reader.SetBuffer(bytes);
    LevelConnectionArray loaded;
    SerializeLevelConnectionArray(reader, loaded, true);
    EXPECT_EQ(reader.GetError(), kArchiveOk);
    ASSERT_EQ(loaded.Size(), 2u);
    EXPECT_STREQ(loaded[1].mInObject.mName.c_str(), "Lever");
    EXPECT_EQ(loaded[1].mInObject.mIndex, 2);
    EXPECT_STREQ(loaded[1].mOutName.c_str(), "OnUsed");
    EXPECT_TRUE(loaded[1].mLinked);

    PropertyTextWriter text(PTF_WRITE_ALL);
    text.Begin();
    static PropertyDecl name = {PropertyDecl::kPlainName, "Connections", ""};
    text.SetPropertyName(&name);
    SerializeLevelConnectionArray(text, list, true);
    text.Finish();
    const std::string written = text.GetText().CStr();
    EXPECT_NE(written.find("OutObject="), std::string::npos) << written;
    EXPECT_NE(written.find("InName=Open"), std::string::npos) << written;

    PropertyTextReader textReader;
    textReader.Begin(text.GetText(), 0);
    LevelConnectionArray fromText;
    textReader.SetPropertyName(&name);
    SerializeLevelConnectionArray(textReader, fromText, true);
    textReader.Finish();
    EXPECT_EQ(textReader.GetError(), kArchiveOk) << written;
    ASSERT_EQ(fromText.Size(), 2u);
    EXPECT_STREQ(fromText[0].mOutObject.mName.c_str(), "Lever");
    EXPECT_STREQ(fromText[1].mInObject.mName.c_str(), "Lever");
    EXPECT_TRUE(fromText[1].mLinked);
}

TEST_F(LevelConnectionTest, DamagedBinaryListKeepsOnlyTheRecordsThatArrived) {
    LevelConnectionArray list;
    list.PushBack(Record("Lever", "OnUsed", "Door", "Open"));
    list.PushBack(Record("Door", "OnUsed", "Lever", "Open"));
    ByteBuffer bytes;
    ByteArrayWriter writer;
    writer.Begin(bytes);
    SerializeLevelConnectionArray(writer, list, true);
    // The count claims 40 records (no more than the bytes left, so the
    // reader takes it); the second record is cut short.
    bytes.Data()[0] = 40;
    ByteArrayReader reader;
    reader.SetBuffer(bytes.Data(), bytes.Size() - 3);
    LevelConnectionArray loaded;
    SerializeLevelConnectionArray(reader, loaded, true);
    EXPECT_EQ(reader.GetError(), kArchiveTruncated);
    ASSERT_EQ(loaded.Size(), 1u);
    EXPECT_STREQ(loaded[0].mOutObject.mName.c_str(), "Lever");
    EXPECT_LE(loaded.Capacity(), 4u);
}

}  // namespace
