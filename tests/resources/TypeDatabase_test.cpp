// The type database in the content cache: full and partial entries written
// through the cache manager (in-memory backend) in a development root, read
// back into a stripped registry, and damaged entries refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/System/CmdLine.h"
#include "Base/Log.h"
#include "resources/cache/CacheMgr.h"
#include "support/FakeCacheBackend.h"
#include "support/TempFolder.h"
#include "types/Archive.h"
#include "types/ByteArrayArchive.h"
#include "types/ObjectTypeRegistry.h"
#include "types/PropertyDecl.h"
#include "resources/TypeDatabase.h"
#include "types/TypeDecl.h"
#include "types/TypeList.h"
#include "support/FileEnvironment.h"

namespace typedbtest {

class Widget : public Object {
    NS_DECLARE_CLASS(Widget, Object)
    int32 mHealth = 100;
    void SerializeProperties(Archive& archive) override {
        Object::SerializeProperties(archive);
        PropertyDecl health = PropertyDecl::Member("mHealth", "Hit points");
        archive.SetPropertyName(&health);
        archive.SerializeInt32(mHealth);
    }
};

}  // namespace typedbtest

NS_IMPLEMENT_CLASS(typedbtest::Widget, Object, "/NE/Types/TypeDbTest/")

namespace typedbtest {

// No dependency database (it has its own tests).
struct TestHooks : TypeDatabaseHooks {
    TestHooks() : TypeDatabaseHooks(ObjectTypeRegistry::Get()) {}
    void* CreateDependencyDatabase(ObjectTypeRegistry&) override { return nullptr; }
    void DestroyDependencyDatabase(void*) override {}
};

FakeCacheBackend* gFake = nullptr;
CacheThread* MakeFake(const String&, Symbol) {
    gFake = new FakeCacheBackend();
    return gFake;
}

TestHooks* gHooks = nullptr;
TempFolder* gRoot = nullptr;

void SetPlatforms(std::initializer_list<int32> platforms) {
    uint8 active[8] = {};
    for (int32 p : platforms) active[p] = 1;
    CacheMgr::Configure(active, nullptr, 64, 0, nullptr, 0);
}

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        gRoot = new TempFolder();
        ASSERT_TRUE(gRoot->IsValid());
        gRoot->MakeFolder("NE");  // a development installation
        SetRootDirForTesting(gRoot->Str());
        CmdLine::SetStrippedInstallationForTesting(-1);
        ASSERT_FALSE(gCmdLine.Stripped());
        SetCacheRootFolder(gRoot->Str());
        SetCacheBackendFactory(&MakeFake);
        CacheMgr::Get();
        ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
        gHooks = new TestHooks();
        registry.SetHooks(gHooks);
        TypeList list;
        list.AddType(Object::GetTypeDesc());
        list.AddType(Widget::GetTypeDesc());
        registry.RegisterTypes(list);
        list.Release();
        registry.Init();
    }
    void TearDown() override {
        ObjectTypeRegistry::Get().SetHooks(nullptr);
        ShutdownCache();
        delete gRoot;
        gRoot = nullptr;
    }
};

[[maybe_unused]] ::testing::Environment* const gEnvironment = AddFileEnvironment(new Environment);

ObjectTypeRegistry& Reg() { return ObjectTypeRegistry::Get(); }
TypeDatabase& Db() { return gHooks->mDatabase; }

// Fixes the stripped answer for the life of the scope.
struct StrippedScope {
    explicit StrippedScope(bool stripped) { CmdLine::SetStrippedInstallationForTesting(stripped ? 1 : 0); }
    ~StrippedScope() { CmdLine::SetStrippedInstallationForTesting(-1); }
};

const FakeCacheBackend::Entry* Stored(int32 platform, const char* prefix = "") {
    return gFake->Find(TypeDatabase::GetKey(platform, String(prefix)));
}

void Put(int32 platform, const std::vector<uint8>& bytes, const char* prefix = "") {
    gFake->Put(TypeDatabase::GetKey(platform, String(prefix)), bytes);
}

void ClearEntries() {
    CacheMgr::Get()->Update(~uint64(0));
    gFake->mEntries.clear();
}

ObjectType* MakeType(const char* path, const char* text) {
    ObjectType* type = Reg().FindOrCreateType(String(path), Widget::GetTypeDesc(), 0, 0, false);
    if (type) type->SetPropertyText(String(text));
    return type;
}

ObjectType* Find(ObjectTypeRegistry& registry, const char* scope, const char* name) {
    Package* package = registry.GetPackageByScope(Symbol(scope));
    return package ? package->FindType(Symbol(name)) : nullptr;
}

// The full entry of platform 0 as a reader sees it.
struct Parsed {
    uint32 version = 0, second = 0;
    uint8 platforms[5] = {};
    std::vector<PackageRecord> packages;
    std::vector<std::string> texts;
    std::vector<TypeRecord> records;
    bool ok = false;
};

Parsed Parse(const std::vector<uint8>& bytes, bool full, bool platformTable) {
    Parsed out;
    ByteArrayReader reader;
    reader.SetBuffer(bytes.data(), bytes.size());
    reader.SerializeUInt32(out.version).SerializeUInt32(out.second);
    if (platformTable)
        for (uint8& p : out.platforms) reader.SerializeUInt8(p);
    uint32 count = 0;
    reader.SerializeUInt32(count);
    for (uint32 i = 0; i < count && !reader.HasFailed(); ++i) {
        PackageRecord p;
        reader.SerializeSymbol(p.mScope).SerializeUInt32(p.mFlags);
        out.packages.push_back(p);
    }
    if (full) {
        uint32 size = 0;
        reader.SerializeUInt32(size);
        std::string block(size, '\0');
        if (size) reader.SerializeBytes(block.data(), size);
        for (size_t start = 0; start < block.size();) {
            size_t end = block.find('\0', start);
            out.texts.push_back(block.substr(start, end - start));
            start = end + 1;
        }
    }
    reader.SerializeUInt32(count);
    for (uint32 i = 0; i < count && !reader.HasFailed(); ++i) {
        TypeRecord r;
        r.Serialize(reader);
        out.records.push_back(r);
    }
    out.ok = !reader.HasFailed() && reader.IsAtEnd();
    return out;
}

const TypeRecord* FindRecord(const Parsed& parsed, const char* name) {
    for (const TypeRecord& r : parsed.records)
        if (r.mName == Symbol(name)) return &r;
    return nullptr;
}

int32 IndexOfRecord(const Parsed& parsed, const char* name) {
    for (size_t i = 0; i < parsed.records.size(); ++i)
        if (parsed.records[i].mName == Symbol(name)) return int32(i);
    return -1;
}

// ---- text cutting ------------------------------------------------------------------------

TEST(TypeDatabaseText, LeadingWhiteSpaceOfEveryLineIsCut) {
    const struct {
        const char* text;
        std::string stored;
    } cases[] = {
        {"  A=1\n\n   B=2\n", std::string("A=1\nB=2\n\0", 9)},
        {"", std::string("\0", 1)},
        {" \t\r\n  \n", std::string("\0", 1)},
        {"A = 1 \nB=2", std::string("A = 1 \nB=2\0", 11)},
        {"\tX {\n\t\tY=1\n\t}\n", std::string("X {\nY=1\n}\n\0", 11)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ByteBuffer out;
        TypeDatabase::CutText(c.text, uint32(std::strlen(c.text)), out);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Data()), out.Size()), c.stored);
    }
    // An embedded 0 ends the text: the block stays one text per type.
    ByteBuffer out;
    TypeDatabase::CutText("A\0B", 3, out);
    EXPECT_EQ(out.Size(), 2u);
}

// ---- the full database ---------------------------------------------------------------------

class TypeDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearEntries();
        SetPlatforms({0, 2, 5, 6, 7});
        Reg().mSaveTypeDatabase = 1;
    }
    void TearDown() override { ClearEntries(); }
};

TEST_F(TypeDatabaseTest, SaveWritesEnabledPlatformsOnlyAndSkipsRuntimeAndConfigTypes) {
    ObjectType* door = MakeType("/Levels/Alpha/Door", "  Health=5\n\n   Flag=1\n");
    ASSERT_NE(door, nullptr);
    door->mClearedFlags = ObjectType::kFlagEditor;
    ObjectType* runtime = Reg().CreateRuntimeType(ScopedPath(Symbol("/Levels/Alpha/"), Symbol("Spawned")),
                                                  Widget::GetTypeDesc());
    ASSERT_NE(runtime, nullptr);
    ObjectType* config = Reg().FindOrCreateType(String("/Configs/TypeDb.cfg/Section"), Widget::GetTypeDesc(), 0, 0, false);
    ASSERT_NE(config, nullptr);
    Reg().SetTypeDatabaseDirty(true);

    Db().Save();
    CacheMgr::Get()->Update(~uint64(0));
    EXPECT_FALSE(Reg().IsTypeDatabaseDirty());

    for (int32 p = 0; p < 8; ++p) EXPECT_EQ(Stored(p) != nullptr, p == 0 || p == 2) << p;
    ASSERT_NE(Stored(0), nullptr);
    const Parsed parsed = Parse(Stored(0)->bytes, true, true);
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.version, 17u);
    EXPECT_EQ(parsed.second, 19u);
    const uint8 expected[5] = {1, 0, 1, 0, 0};
    EXPECT_EQ(std::memcmp(parsed.platforms, expected, 5), 0);
    // Only platform 0 carries the five flag bytes.
    EXPECT_EQ(Stored(2)->bytes.size() + 5, Stored(0)->bytes.size());

    ASSERT_EQ(parsed.texts.size(), parsed.records.size());
    EXPECT_EQ(FindRecord(parsed, "Spawned"), nullptr);
    EXPECT_EQ(FindRecord(parsed, "Section"), nullptr);
    const int32 at = IndexOfRecord(parsed, "Door");
    ASSERT_GE(at, 0);
    const TypeRecord& record = parsed.records[at];
    EXPECT_EQ(record.mScope, Symbol("/Levels/Alpha/"));
    EXPECT_EQ(record.mFlagsCleared, ObjectType::kFlagEditor);
    EXPECT_EQ(record.mBase, ScopedPath(Symbol("/NE/Types/TypeDbTest/"), Symbol("Widget")));
    EXPECT_TRUE(record.mText.IsEmpty());  // texts travel in the block
    EXPECT_EQ(parsed.texts[at], "Health=5\nFlag=1\n");
    bool listed = false;
    for (const PackageRecord& p : parsed.packages) listed = listed || p.mScope == Symbol("/Levels/Alpha/");
    EXPECT_TRUE(listed);
}

TEST_F(TypeDatabaseTest, CleanDatabaseIsWrittenAgainOnlyWhenAPlatformIsEnabled) {
    ASSERT_NE(MakeType("/Levels/Beta/Crate", "Health=2\n"), nullptr);
    Reg().SetTypeDatabaseDirty(true);
    Db().Save();
    ClearEntries();

    Db().Save();  // clean, same platforms: nothing
    CacheMgr::Get()->Update(~uint64(0));
    EXPECT_EQ(Stored(0), nullptr);

    SetPlatforms({0, 2, 3});
    Db().Save();
    CacheMgr::Get()->Update(~uint64(0));
    EXPECT_NE(Stored(0), nullptr);
    EXPECT_NE(Stored(3), nullptr);

    // Turning saving off or running stripped writes nothing.
    ClearEntries();
    Reg().SetTypeDatabaseDirty(true);
    Reg().mSaveTypeDatabase = 0;
    Db().Save();
    Reg().mSaveTypeDatabase = 1;
    {
        StrippedScope stripped(true);
        Db().Save();
    }
    CacheMgr::Get()->Update(~uint64(0));
    EXPECT_EQ(Stored(0), nullptr);
}

TEST_F(TypeDatabaseTest, FullDatabaseRoundTripsIntoAStrippedRegistry) {
    ObjectType* lamp = MakeType("/Levels/Gamma/Lamp", "  Health=7\n");
    ASSERT_NE(lamp, nullptr);
    lamp->mReplication = ObjectType::kReplicationServerOnly;
    Reg().mPackageList.Size();
    Package* package = Reg().GetPackageByScope(Symbol("/Levels/Gamma/"));
    ASSERT_NE(package, nullptr);
    package->mFlags = Package::kShowWarnings;
    Reg().SetTypeDatabaseDirty(true);
    Db().Save();
    CacheMgr::Get()->Update(~uint64(0));
    ASSERT_NE(Stored(0), nullptr);

    StrippedScope stripped(true);
    ObjectTypeRegistry shipped;
    TypeDatabase database(shipped);
    ASSERT_TRUE(database.Load());
    EXPECT_EQ(shipped.mTypeDatabaseTime, Stored(0)->modified);
    const uint8 expected[5] = {1, 0, 1, 0, 0};
    EXPECT_EQ(std::memcmp(shipped.mPlatformMask, expected, 5), 0);
    Package* loaded = shipped.GetPackageByScope(Symbol("/Levels/Gamma/"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->mFlags, uint32(Package::kShowWarnings));
    ObjectType* type = Find(shipped, "/Levels/Gamma/", "Lamp");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->GetPropertyText(), String("Health=7\n"));
    EXPECT_EQ(type->mReplication, ObjectType::kReplicationServerOnly);
    EXPECT_EQ(type->mBaseName, Symbol("Widget"));
    EXPECT_EQ(type->mBaseScope, Symbol("/NE/Types/TypeDbTest/"));
    EXPECT_GE(type->mIndex, 0);
    EXPECT_FALSE(type->mOptions & ObjectType::kOptionUnused);
    EXPECT_FALSE(type->IsBuilt());
    EXPECT_TRUE(type->mState & ObjectType::kStateFromPackage);
}

TEST_F(TypeDatabaseTest, DevelopmentLoadMarksExistingTypesUsedAndCreatesNothing) {
    ObjectType* tree = MakeType("/Levels/Delta/Tree", "Health=3\n");
    ASSERT_NE(tree, nullptr);
    Reg().SetTypeDatabaseDirty(true);
    Db().Save();
    CacheMgr::Get()->Update(~uint64(0));

    tree->mOptions |= ObjectType::kOptionUnused;
    const uint32 before = Reg().GetTypeCount();
    ASSERT_TRUE(Db().Load());
    EXPECT_FALSE(tree->mOptions & ObjectType::kOptionUnused);
    EXPECT_EQ(Reg().GetTypeCount(), before);
    EXPECT_EQ(tree->GetPropertyText(), String("Health=3\n"));  // texts come from the package files
}

TEST_F(TypeDatabaseTest, MissingEntryIsNotAnError) {
    LogCaptureList log;
    {
        ScopedLogCapture capture(&log);
        EXPECT_FALSE(Db().Load());
    }
    EXPECT_TRUE(log.IsEmpty());
}

// ---- damaged entries -------------------------------------------------------------------------

std::vector<uint8> ValidEntry() {
    ByteBuffer bytes;
    ByteArrayWriter writer;
    writer.Begin(bytes);
    uint32 v = 17, s = 19;
    writer.SerializeUInt32(v).SerializeUInt32(s);
    uint8 flags[5] = {1, 0, 0, 0, 0};
    for (uint8& f : flags) writer.SerializeUInt8(f);
    uint32 count = 1;
    writer.SerializeUInt32(count);
    Symbol scope("/Levels/Broken/");
    uint32 packageFlags = 3;
    writer.SerializeSymbol(scope).SerializeUInt32(packageFlags);
    std::string block("Health=1\n\0", 10);
    uint32 size = uint32(block.size());
    writer.SerializeUInt32(size).SerializeBytes(block.data(), size);
    writer.SerializeUInt32(count);
    TypeRecord record;
    record.mScope = scope;
    record.mName = Symbol("Rock");
    record.mBase = ScopedPath(Symbol("/NE/Types/TypeDbTest/"), Symbol("Widget"));
    record.Serialize(writer);
    writer.End();
    return std::vector<uint8>(bytes.begin(), bytes.end());
}

void Poke32(std::vector<uint8>& bytes, size_t at, uint32 value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8(value >> (8 * i));
}

TEST_F(TypeDatabaseTest, DamagedEntriesAreRefusedWithALogLine) {
    const std::vector<uint8> valid = ValidEntry();
    // Offsets in the valid entry: 0 versions, 8 flags, 13 package count,
    // 17 scope, 36 package flags, 40 text size, 44 text, 54 record count.
    struct Case {
        const char* what;
        std::vector<uint8> bytes;
    };
    std::vector<Case> cases;
    auto with = [&](const char* what, size_t at, uint32 value) {
        std::vector<uint8> b = valid;
        Poke32(b, at, value);
        cases.push_back({what, b});
    };
    with("outdated", 4, 20);
    with("huge package count", 13, 0xFFFFFFFFu);
    with("huge text size", 40, 0x7FFFFFFFu);
    with("huge record count", 54, 0x10000000u);
    with("more records than texts", 54, 2);
    {
        std::vector<uint8> b = valid;
        b[53] = 'x';  // the text block no longer ends in 0
        cases.push_back({"unterminated text", b});
    }
    {
        std::vector<uint8> b = valid;
        std::memcpy(&b[21], "/../x/", 6);  // same length as "/Levels"
        b[27] = '/';
        cases.push_back({"unsafe scope", b});
    }
    for (size_t n = 0; n < valid.size(); ++n) cases.push_back({"truncated", std::vector<uint8>(valid.begin(), valid.begin() + n)});

    StrippedScope stripped(true);
    const LogOutputFn output = GetLogOutput();
    SetLogOutput(&LogOutputDiscard);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " size " + std::to_string(c.bytes.size()));
        ClearEntries();
        Put(0, c.bytes);
        ObjectTypeRegistry shipped;
        TypeDatabase database(shipped);
        LogCaptureList log;
        {
            ScopedLogCapture capture(&log);
            EXPECT_FALSE(database.Load());
        }
        EXPECT_FALSE(log.IsEmpty());
        EXPECT_EQ(shipped.GetPackageCount(), 0u);
        EXPECT_EQ(shipped.GetTypeCount(), 0u);
    }
    SetLogOutput(output);

    // The untouched entry loads.
    ClearEntries();
    Put(0, valid);
    ObjectTypeRegistry shipped;
    TypeDatabase database(shipped);
    EXPECT_TRUE(database.Load());
    ObjectType* rock = Find(shipped, "/Levels/Broken/", "Rock");
    ASSERT_NE(rock, nullptr);
    EXPECT_EQ(rock->GetPropertyText(), String("Health=1\n"));
}

// ---- partial databases -----------------------------------------------------------------------

TEST_F(TypeDatabaseTest, DeltaHoldsChangedTypesAndNewPackagesAndMountsOnce) {
    ObjectType* gate = MakeType("/Levels/Epsilon/Gate", "Health=10\n");
    ObjectType* wall = MakeType("/Levels/Epsilon/Wall", "Health=11\n");
    ASSERT_TRUE(gate && wall);
    TypeRecordList typesBefore;
    PackageRecordList packagesBefore;
    Db().SnapshotTypes(typesBefore, packagesBefore, false, false);
    EXPECT_GT(typesBefore.Size(), 1u);

    gate->SetPropertyText(String("Health=12\n"));
    ObjectType* gem = MakeType("/DLC/Pack/Gem", "Health=13\n");
    ASSERT_NE(gem, nullptr);
    TypeNameSet forced;
    forced.insert(ScopedPath(Symbol("/Levels/Epsilon/"), Symbol("Wall")));
    Reg().SetTypeDatabaseDirty(true);
    EXPECT_EQ(Db().WriteTypeDelta(String("Dlc1"), packagesBefore, typesBefore, forced, true), 3u);
    EXPECT_FALSE(Reg().IsTypeDatabaseDirty());
    CacheMgr::Get()->Update(~uint64(0));

    ASSERT_NE(Stored(0, "Dlc1"), nullptr);
    EXPECT_NE(Stored(2, "Dlc1"), nullptr);
    EXPECT_EQ(Stored(5, "Dlc1"), nullptr);
    const Parsed parsed = Parse(Stored(0, "Dlc1")->bytes, false, false);
    ASSERT_TRUE(parsed.ok);
    ASSERT_EQ(parsed.records.size(), 3u);
    ASSERT_NE(FindRecord(parsed, "Gate"), nullptr);
    EXPECT_EQ(FindRecord(parsed, "Gate")->mText, String("Health=12\n"));
    EXPECT_NE(FindRecord(parsed, "Wall"), nullptr);
    EXPECT_NE(FindRecord(parsed, "Gem"), nullptr);
    ASSERT_EQ(parsed.packages.size(), 1u);
    EXPECT_EQ(parsed.packages[0].mScope, Symbol("/DLC/Pack/"));

    // Mounted twice into a stripped registry: counts 2, records applied once.
    StrippedScope stripped(true);
    ObjectTypeRegistry shipped;
    TypeDatabase database(shipped);
    Package* pack = shipped.CreatePackage(String(), Symbol("/DLC/Pack/"));
    ASSERT_NE(pack, nullptr);
    pack->mFlags = 0;
    const uint32 storedFlags = parsed.packages[0].mFlags;
    Array<Package*> packages1, packages2;
    Array<ObjectType*> types1, types2;
    ASSERT_TRUE(database.MountTypeDelta(String("Dlc1"), packages1, types1));
    ObjectType* mountedGate = Find(shipped, "/Levels/Epsilon/", "Gate");
    ASSERT_NE(mountedGate, nullptr);
    EXPECT_EQ(mountedGate->GetPropertyText(), String("Health=12\n"));
    EXPECT_EQ(pack->mFlags, storedFlags);
    mountedGate->SetPropertyText(String("Health=99\n"));
    ASSERT_TRUE(database.MountTypeDelta(String("Dlc1"), packages2, types2));
    EXPECT_EQ(mountedGate->GetPropertyText(), String("Health=99\n"));
    EXPECT_EQ(database.GetTypeMountCount(mountedGate), 2u);
    EXPECT_EQ(database.GetPackageMountCount(pack), 2u);
    EXPECT_EQ(types2.Size(), 3u);

    // Unmounting both gives the package its flags back and detaches the types.
    database.UnmountTypeDelta(packages2, types2);
    EXPECT_EQ(pack->mFlags, storedFlags);
    database.UnmountTypeDelta(packages1, types1);
    EXPECT_EQ(pack->mFlags, 0u);
    EXPECT_EQ(database.GetTypeMountCount(mountedGate), 0u);
    EXPECT_TRUE(mountedGate->mOptions & ObjectType::kOptionDetached);
    ASSERT_TRUE(database.MountTypeDelta(String("Dlc1"), packages1, types1));
    EXPECT_FALSE(mountedGate->mOptions & ObjectType::kOptionDetached);
    EXPECT_EQ(database.GetTypeMountCount(mountedGate), 1u);

    // A missing delta mounts nothing; a damaged one is refused.
    Array<Package*> none;
    Array<ObjectType*> noTypes;
    EXPECT_TRUE(database.MountTypeDelta(String("Nothing"), none, noTypes));
    EXPECT_EQ(noTypes.Size(), 0u);
    std::vector<uint8> cut = Stored(0, "Dlc1")->bytes;
    cut.resize(cut.size() - 3);
    Put(0, cut, "Bad");
    LogCaptureList log;
    {
        ScopedLogCapture capture(&log);
        EXPECT_FALSE(database.MountTypeDelta(String("Bad"), none, noTypes));
    }
    EXPECT_FALSE(log.IsEmpty());
    EXPECT_EQ(noTypes.Size(), 0u);
}

}  // namespace typedbtest
