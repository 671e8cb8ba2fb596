#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "App/System/CmdLine.h"
#include "Base/Platform/DirectoryWatch.h"
#include "Base/Platform/FileSystem.h"
#include "Base/Platform/ChildProcess.h"
#include "Base/Log.h"
#include "Base/Timer.h"
#include "resources/DependencyDb.h"
#include "resources/ResourceLoad.h"
#include "resources/ResourceMgr.h"
#include "resources/ResourceReload.h"
#include "resources/cache/CacheMgr.h"
#include "support/DevelopmentRoot.h"
#include "support/FakeCacheBackend.h"
#include "support/ResourceTestSupport.h"
#include "support/TempFolder.h"
#include "types/Config.h"
#include "types/ObjectTypeRegistry.h"
#include "types/ResourceBase.h"
#include "types/TextFile.h"
#include "support/FileEnvironment.h"

namespace rrtest {

std::map<std::string, int> gLoads;
FakeTimerClock* gClock = nullptr;

std::string PathOfType(const Object* object) { return object->GetType()->GetPath().CStr(); }

// A text resource: its source file's text.
class TextRes : public ResourceBase {
    NS_DECLARE_CLASS(TextRes, ResourceBase)
public:
    const char* const* GetSourceExtensions() const override {
        static const char* const kExt[] = {".rtxt", nullptr};
        return kExt;
    }
    bool LoadFromSource() override {
        ++gLoads[PathOfType(this)];
        if (gClock) gClock->AdvanceSeconds(0.25);
        String content;
        const String system = MakeSystemPath(GetType()->GetPath());
        if (system.IsEmpty() || !ReadTextFile(content, system)) return false;
        mText = content.CStr();
        return true;
    }
    void OnResourceChanged(ObjectType* type) override {
        if (type != GetType()) gChanged.push_back(PathOfType(this) + " <- " + type->GetPath().CStr());
    }
    std::string mText;
    static std::vector<std::string> gChanged;
};
std::vector<std::string> TextRes::gChanged;

// A text whose class has a record of its own.
class NoteRes : public TextRes {
    NS_DECLARE_CLASS(NoteRes, TextRes)
public:
    const char* const* GetSourceExtensions() const override {
        static const char* const kExt[] = {".note", nullptr};
        return kExt;
    }
};

// A binary blob. A blob that begins with "+" names a shared source file on its
// first line ("+/NE/Shared/pal.bin\n"); the bytes after that line are its data.
class BlobRes : public ResourceBase {
    NS_DECLARE_CLASS(BlobRes, ResourceBase)
public:
    const char* const* GetSourceExtensions() const override {
        static const char* const kExt[] = {".blob", ".png", nullptr};
        return kExt;
    }
    static std::string ReadAll(const std::string& enginePath) {
        const String system = MakeSystemPath(String(enginePath.c_str()));
        FileHandle file = system.IsEmpty() ? nullptr : OpenFile(system, 0);
        if (!file) return std::string();
        std::string bytes(size_t(GetFileSizeByHandle(file)), '\0');
        const bool read = ReadFileExact(file, bytes.data(), bytes.size());
        CloseHandleAndClear(file);
        return read ? bytes : std::string();
    }
    static std::string SharedOf(const std::string& bytes) {
        if (bytes.empty() || bytes[0] != '+') return std::string();
        return bytes.substr(1, bytes.find('\n') - 1);
    }
    bool GatherSourceFiles(Array<ScopedPath>& files) override {
        if (!ResourceBase::GatherSourceFiles(files)) return false;
        const std::string shared = SharedOf(ReadAll(PathOfType(this)));
        if (!shared.empty()) files.PushBack(ScopedPath(String(shared.c_str()), GetRootScope()));
        return true;
    }
    bool LoadFromSource() override {
        ++gLoads[PathOfType(this)];
        mBytes = ReadAll(PathOfType(this));
        const std::string shared = SharedOf(mBytes);
        mShared = shared.empty() ? std::string() : ReadAll(shared);
        return !mBytes.empty();
    }
    std::string mBytes;
    std::string mShared;
};

// A cached class (only its cache entries are used here).
class PackedRes : public ResourceBase {
    NS_DECLARE_CLASS(PackedRes, ResourceBase)
public:
    bool IsCached() const override { return true; }
    bool UsesSourceFiles() const override { return false; }
    int32 GetLoadPriority() const override { return 40; }
};

}  // namespace rrtest

NS_IMPLEMENT_CLASS(rrtest::TextRes, ResourceBase, "/NE/Types/RlTest/")
NS_IMPLEMENT_CLASS(rrtest::NoteRes, rrtest::TextRes, "/NE/Types/RlTest/")
NS_IMPLEMENT_CLASS(rrtest::BlobRes, ResourceBase, "/NE/Types/RlTest/")
NS_IMPLEMENT_CLASS(rrtest::PackedRes, ResourceBase, "/NE/Types/RlTest/")

namespace rrtest {

MemoryOnlyDependencyStore gStore;
DependencyDbHooks gHooks(&gStore);

TempFolder* gRoot = nullptr;
FakeCacheBackend* gBackend = nullptr;
CacheThread* MakeFake(const String&, Symbol) { return gBackend = new FakeCacheBackend(); }

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        ObjectTypeRegistry::Get().SetHooks(&gHooks);
        gRoot = CreateDevelopmentRoot({Object::GetTypeDesc(), Config::GetTypeDesc(), ResourceBase::GetTypeDesc(),
                                       TextRes::GetTypeDesc(), NoteRes::GetTypeDesc(), BlobRes::GetTypeDesc(),
                                       PackedRes::GetTypeDesc()});
    }
    void TearDown() override {
        delete gRoot;
        gRoot = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment* const gEnvironment = AddFileEnvironment(new Environment);

constexpr time_t kBaseTime = 1700000000;

// Sets a file's last-write time (seconds since 1970) so that tests never
// depend on the clock.
void SetWriteTime(const std::string& enginePath, time_t seconds) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = seconds;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(utimensat(AT_FDCWD, (*gRoot / enginePath.substr(1)).c_str(), times, 0), 0) << enginePath;
}

// Fresh manager per test over a set of source files written with one time.
class ResourceReloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        mPrevious = SetCacheBackendFactory(&MakeFake);
        mLimit = ResourceMgr::GetFlushQueueLimit();
        ResourceMgr::SetFlushQueueLimit(128);
        CacheMgr::Get();
        ResourceMgr::Get().Init();
        gLoads.clear();
        Write("/NE/Shared/pal.bin", "palette-1");
        Write("/NE/Text/a.rtxt", "alpha");
        Write("/NE/Text/b.rtxt", "beta");
        Write("/NE/Text/n.note", "note");
        Write("/NE/Blobs/a.blob", "+/NE/Shared/pal.bin\nAAAA");
        Write("/NE/Blobs/b.blob", "+/NE/Shared/pal.bin\nBBBB");
        Write("/NE/Blobs/c.blob", "CCCC");
    }
    void TearDown() override {
        mRefs.clear();
        SetSourceAccessWait(nullptr);
        ResourceMgr::Get().Shutdown();
        ShutdownCache();
        gBackend = nullptr;
        SetCacheBackendFactory(mPrevious);
        ResourceMgr::SetFlushQueueLimit(mLimit);
    }

    static ResourceMgr& Mgr() { return ResourceMgr::Get(); }
    static void Write(const std::string& enginePath, const std::string& text, time_t time = kBaseTime) {
        gRoot->Write(enginePath.substr(1), text);
        SetWriteTime(enginePath, time);
    }
    // A loaded, counted reference.
    Object* Acquire(const std::string& path) {
        auto reference = std::make_unique<TypeRes>();
        Mgr().ResolveByPath(*reference, String(path.c_str()), nullptr);
        ResourceEntry* entry = Mgr().FindEntry(reference->GetType());
        if (entry && entry->mStatus == kEntryNotLoaded && entry->mObject)
            Mgr().Load(entry->mObject, true, false, false, false);
        Object* object = reference->GetObject();
        mRefs.push_back(std::move(reference));
        return object;
    }
    void AcquireAll() {
        for (const char* path : kAll) {
            ASSERT_NE(Acquire(path), nullptr) << path;
            ASSERT_EQ(gLoads[path], 1) << path;
        }
        gLoads.clear();
    }
    static ResourceEntry* EntryOf(const std::string& path) {
        return Mgr().FindEntry(
            ObjectTypeRegistry::Get().FindTypeInScope(ScopedPath(String(path.c_str()), GetRootScope())));
    }
    static std::set<std::string> Reloaded() {
        std::set<std::string> out;
        for (const auto& [path, count] : gLoads) {
            EXPECT_EQ(count, 1) << path << " reloaded more than once";
            out.insert(path);
        }
        return out;
    }
    static Array<ScopedPath> Paths(std::initializer_list<const char*> paths) {
        Array<ScopedPath> out;
        for (const char* path : paths) out.PushBack(ScopedPath(path, GetRootScope()));
        return out;
    }

    static constexpr const char* kAll[] = {"/NE/Text/a.rtxt",  "/NE/Text/b.rtxt",  "/NE/Text/n.note",
                                           "/NE/Blobs/a.blob", "/NE/Blobs/b.blob", "/NE/Blobs/c.blob"};
    std::vector<std::unique_ptr<TypeRes>> mRefs;
    CacheBackendFactory mPrevious = nullptr;
    int32 mLimit = 0;
};

TEST_F(ResourceReloadTest, ChangedFileReloadsExactlyTheResourcesThatListIt) {
    AcquireAll();
    struct Case {
        const char* changed;
        std::set<std::string> reloaded;
    };
    const Case cases[] = {
        {"/NE/Shared/pal.bin", {"/NE/Blobs/a.blob", "/NE/Blobs/b.blob"}},  // shared by two blobs
        {"/NE/Text/a.rtxt", {"/NE/Text/a.rtxt"}},                          // a resource's own file
        {"/NE/Blobs/c.blob", {"/NE/Blobs/c.blob"}},
        {"/NE/Shared/unused.bin", {}},  // nobody lists it
        {"/NE/Text/Text.npkg", {}},     // packages are the registry's
    };
    for (const Case& c : cases) {
        gLoads.clear();
        Mgr().ReloadFiles(Paths({c.changed}));
        EXPECT_EQ(Reloaded(), c.reloaded) << c.changed;
    }
    // Every resource is loaded again afterwards.
    for (const char* path : kAll) EXPECT_EQ(EntryOf(path)->mStatus, kEntryLoaded) << path;
}

TEST_F(ResourceReloadTest, ReloadReadsTheNewContent) {
    TextRes* text = ObjectCast<TextRes>(Acquire("/NE/Text/a.rtxt"));
    BlobRes* blob = ObjectCast<BlobRes>(Acquire("/NE/Blobs/a.blob"));
    ASSERT_TRUE(text && blob);
    EXPECT_EQ(text->mText, "alpha");
    EXPECT_EQ(blob->mShared, "palette-1");
    Write("/NE/Text/a.rtxt", "alpha two");
    Write("/NE/Shared/pal.bin", std::string("palette\0two", 11));
    Mgr().ReloadFiles(Paths({"/NE/Text/a.rtxt", "/NE/Shared/pal.bin"}));
    // The objects are reset in place: the references still reach them.
    EXPECT_EQ(text->mText, "alpha two");
    EXPECT_EQ(blob->mShared, std::string("palette\0two", 11));
    EXPECT_EQ(text->GetState(), kResourceLoaded);
}

TEST_F(ResourceReloadTest, EmptyListReloadsOnlyWhatChangedOnDisk) {
    AcquireAll();
    Mgr().ReloadFiles(Array<ScopedPath>());
    EXPECT_EQ(Reloaded(), std::set<std::string>()) << "nothing changed";

    SetWriteTime("/NE/Text/b.rtxt", kBaseTime + 100);
    SetWriteTime("/NE/Shared/pal.bin", kBaseTime + 200);
    Mgr().ReloadFiles(Array<ScopedPath>());
    EXPECT_EQ(Reloaded(), (std::set<std::string>{"/NE/Text/b.rtxt", "/NE/Blobs/a.blob", "/NE/Blobs/b.blob"}));

    // The new times are remembered: a second pass finds nothing.
    gLoads.clear();
    Mgr().Reload(nullptr);
    EXPECT_EQ(Reloaded(), std::set<std::string>());
}

TEST_F(ResourceReloadTest, ClassFilterReloadsTheClassAndItsDerivedClasses) {
    AcquireAll();
    ASSERT_NE(EntryOf("/NE/Text/n.note")->mClass, EntryOf("/NE/Text/a.rtxt")->mClass) << "notes have their own record";
    Mgr().Reload(TextRes::GetTypeDesc());
    EXPECT_EQ(Reloaded(), (std::set<std::string>{"/NE/Text/a.rtxt", "/NE/Text/b.rtxt", "/NE/Text/n.note"}));
    gLoads.clear();
    Mgr().Reload(NoteRes::GetTypeDesc());
    EXPECT_EQ(Reloaded(), (std::set<std::string>{"/NE/Text/n.note"}));
}

TEST_F(ResourceReloadTest, ConfigurationFilterChecksEveryResource) {
    AcquireAll();
    ObjectType* section = ObjectTypeRegistry::Get().FindOrCreateTypeByName(
        ScopedPath(Symbol("/Configs/Test.cfg/"), Symbol("Section")), Config::GetTypeDesc(), 1, 0, true);
    ASSERT_NE(section, nullptr);
    SetWriteTime("/NE/Text/b.rtxt", kBaseTime + 300);
    Mgr().Reload(section);
    EXPECT_EQ(Reloaded(), std::set<std::string>{"/NE/Text/b.rtxt"}) << "as a reload of everything that changed";
}

TEST_F(ResourceReloadTest, ReloadClearsAFailureOnceTheSourceIsBack) {
    Write("/NE/Blobs/empty.blob", "");
    Acquire("/NE/Blobs/empty.blob");
    ASSERT_EQ(EntryOf("/NE/Blobs/empty.blob")->mStatus, kEntryFailed);
    Write("/NE/Blobs/empty.blob", "now with data");
    Mgr().ReloadFiles(Paths({"/NE/Blobs/empty.blob"}));
    EXPECT_EQ(EntryOf("/NE/Blobs/empty.blob")->mStatus, kEntryLoaded);
}

TEST_F(ResourceReloadTest, DependantsAreToldAndVolatileChangesRebuildThem) {
    AcquireAll();
    ResourceDependencyDb* db = GetRegistryDependencyDb(ObjectTypeRegistry::Get());
    ASSERT_NE(db, nullptr);
    const ScopedPath a("/NE/Text/a.rtxt", GetRootScope());
    const ScopedPath b("/NE/Text/b.rtxt", GetRootScope());
    const ScopedPath note("/NE/Text/n.note", GetRootScope());
    auto list = [](std::initializer_list<ScopedPath> names) {
        DependencyNameList out;
        for (const ScopedPath& name : names) out.PushBack(name);
        return out;
    };
    // b refers to a; the note refers to b.
    db->UpdateResourceEdges(b, list({a}), list({}), list({}));
    db->UpdateResourceEdges(note, list({}), list({b}), list({}));
    ObjectType* typeA = ObjectTypeRegistry::Get().FindTypeInScope(a);
    ObjectType* typeB = ObjectTypeRegistry::Get().FindTypeInScope(b);
    ASSERT_TRUE(typeA && typeB);

    Array<ObjectType*> dependants;
    Mgr().CollectDependants(typeA, dependants);
    ASSERT_EQ(dependants.Size(), 1u) << "the search goes on only through volatile types";
    EXPECT_EQ(dependants[0], typeB);

    // Only loaded dependants are told.
    TextRes::gChanged.clear();
    Mgr().NotifyDependants(typeA);
    EXPECT_EQ(TextRes::gChanged, std::vector<std::string>{"/NE/Text/b.rtxt <- /NE/Text/a.rtxt"});

    // A plain change: the dependant is told (and so is every live object),
    // nothing else reloads.
    TextRes::gChanged.clear();
    Mgr().ReloadFiles(Paths({"/NE/Text/a.rtxt"}));
    EXPECT_EQ(Reloaded(), std::set<std::string>{"/NE/Text/a.rtxt"});
    EXPECT_GE(std::count(TextRes::gChanged.begin(), TextRes::gChanged.end(), "/NE/Text/b.rtxt <- /NE/Text/a.rtxt"), 1);

    // A volatile type's change rebuilds and reloads its dependants, through
    // volatile dependants to theirs; a cycle of volatile types ends.
    typeA->mTypeFlags |= ObjectType::kFlagVolatile;
    typeB->mTypeFlags |= ObjectType::kFlagVolatile;
    db->UpdateResourceEdges(a, list({b}), list({}), list({}));
    dependants.Clear();
    Mgr().CollectDependants(typeA, dependants);
    EXPECT_EQ(dependants.Size(), 2u);
    gLoads.clear();
    Mgr().ReloadFiles(Paths({"/NE/Text/a.rtxt"}));
    EXPECT_GE(gLoads["/NE/Text/a.rtxt"], 1);
    EXPECT_GE(gLoads["/NE/Text/b.rtxt"], 1);
    EXPECT_GE(gLoads["/NE/Text/n.note"], 1);
    EXPECT_EQ(gLoads.count("/NE/Blobs/a.blob"), 0u);
    for (const char* path : kAll) EXPECT_EQ(EntryOf(path)->mStatus, kEntryLoaded) << path;

    typeA->mTypeFlags &= uint16(~ObjectType::kFlagVolatile);
    typeB->mTypeFlags &= uint16(~ObjectType::kFlagVolatile);
    db->ClearEdges(a);
    db->ClearEdges(b);
    db->ClearEdges(note);
}

bool gFileHeld = false;
int gWaits = 0;
bool FakeWait(const String&, uint32 timeoutMs) {
    ++gWaits;
    EXPECT_EQ(timeoutMs, kReloadWaitMilliseconds);
    return !gFileHeld;
}

TEST_F(ResourceReloadTest, SourceHeldByAnotherProgramWarnsOnceAndStillReloads) {
    TextRes* text = ObjectCast<TextRes>(Acquire("/NE/Text/a.rtxt"));
    Acquire("/NE/Text/b.rtxt");
    ASSERT_NE(text, nullptr);
    SetSourceAccessWait(&FakeWait);
    gFileHeld = true;
    gWaits = 0;
    gLoads.clear();
    Write("/NE/Text/a.rtxt", "changed", kBaseTime + 50);
    LogCaptureList captured;
    {
        ScopedLogCapture capture(&captured);
        Mgr().Reload(nullptr);
    }
    EXPECT_EQ(gWaits, 1) << "only the changed resource waits for its file";
    int warnings = 0;
    for (const String& line : captured)
        if (std::strstr(line.CStr(),
                        "/NE/Text/a.rtxt seems to be in-use by another program! Loading might be corrupt!"))
            ++warnings;
    EXPECT_GE(warnings, 1);
    EXPECT_EQ(Reloaded(), std::set<std::string>{"/NE/Text/a.rtxt"});
    EXPECT_EQ(text->mText, "changed");
}

TEST_F(ResourceReloadTest, DirectoryWatchDeliversChangesThatReloadTheirResources) {
    AcquireAll();
    StartDirectoryWatchIn(gRoot->Str());
    ASSERT_TRUE(IsDirectoryWatchRunning());
    gRoot->Write("NE/Shared/pal.bin", "palette-2");

    // As the frame does: wait alertably, take what the watch collected.
    Array<ScopedPath> changed;
    bool seen = false;
    for (int attempt = 0; attempt < 200 && !seen; ++attempt) {
        SleepAlertable(50);
        Array<ScopedPath> taken;
        if (!TakeChangedFiles(taken)) continue;
        for (const ScopedPath& path : taken) {
            changed.PushBack(path);
            seen = seen || path == ScopedPath("/NE/Shared/pal.bin", GetRootScope());
        }
    }
    while (IsDirectoryWatchRunning()) StopDirectoryWatch();
    ASSERT_TRUE(seen) << "the watch did not report the change";
    Mgr().ReloadFiles(changed);
    EXPECT_EQ(Reloaded(), (std::set<std::string>{"/NE/Blobs/a.blob", "/NE/Blobs/b.blob"}));
    EXPECT_EQ(ObjectCast<BlobRes>(EntryOf("/NE/Blobs/a.blob")->mObject.Get())->mShared, "palette-2");
}

TEST_F(ResourceReloadTest, LocalisedResourceListsItsLanguageVariants) {
    const Symbol codes[] = {Symbol("en"), Symbol("fr"), Symbol("de")};
    const uint8 platforms[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    CacheMgr::Configure(platforms, platforms, 64, 0, codes, 3);
    Write("/NE/Text/banner_fr.rtxt", "bonjour", kBaseTime + 10);
    Write("/NE/Text/banner_en.rtxt", "hello", kBaseTime + 20);
    Write("/NE/Text/banner_de.rtxt", "hallo", kBaseTime + 30);
    Acquire("/NE/Text/banner_fr.rtxt");
    ResourceEntry* entry = EntryOf("/NE/Text/banner_fr.rtxt");
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->mLanguagePos, ResourceEntry::kNotLocalized);
    entry->mSourceFiles.Clear();
    std::vector<std::string> listed;
    for (const ScopedPath& file : Mgr().GatherSourceFiles(*entry)) listed.push_back(file.ToString().CStr());
    EXPECT_EQ(listed, (std::vector<std::string>{"/NE/Text/banner_fr.rtxt", "/NE/Text/banner_en.rtxt",
                                                "/NE/Text/banner_de.rtxt"}));

    auto filetime = [](time_t seconds) { return uint64(seconds) * 10000000ull + 116444736000000000ull; };
    EXPECT_EQ(Mgr().GetSourceTime(*entry, Symbol()), filetime(kBaseTime + 30));
    EXPECT_EQ(Mgr().GetSourceTime(*entry, Symbol("_fr")), filetime(kBaseTime + 10)) << "other languages left out";
    // A missing variant of another language is skipped; a missing "_en" one
    // makes the sources incomplete.
    std::remove((*gRoot / "NE/Text/banner_de.rtxt").c_str());
    EXPECT_EQ(Mgr().GetSourceTime(*entry, Symbol()), filetime(kBaseTime + 20));
    std::remove((*gRoot / "NE/Text/banner_en.rtxt").c_str());
    EXPECT_EQ(Mgr().GetSourceTime(*entry, Symbol()), 0u);

    const Symbol english[] = {Symbol("en")};
    CacheMgr::Configure(platforms, platforms, 64, 0, english, 1);
}

TEST(ResourceReloadNames, SecondaryCubeFacesAreRecognised) {
    const struct {
        const char* name;
        bool skipped;
    } cases[] = {
        {"level_cube3.png", true},  {"/NE/Sky/level_cube9.png", true},
        {"level_cube0.png", false}, {"level_cube3.dds", false},
        {"level_cubeX.png", false}, {"cube3.png", false},
        {"_cube1.png", true},       {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsSecondaryCubeFace(c.name), c.skipped) << c.name;
}

TEST_F(ResourceReloadTest, ScanRegistersSourceFilesExceptSecondaryCubeFaces) {
    Write("/NE/Sky/level_cube0.png", "face0");
    Write("/NE/Sky/level_cube3.png", "face3");
    Write("/NE/Sky/Deep/far.rtxt", "far");
    gRoot->Write("Temp/skipped.rtxt", "temporary");
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    Mgr().ScanSourceFiles(true);
    EXPECT_TRUE(Mgr().IsSearchFinished());
    EXPECT_TRUE(Mgr().AreFoundFilesRegistered());
    EXPECT_NE(registry.FindType("/NE/Sky/level_cube0.png"), nullptr);
    EXPECT_EQ(registry.FindType("/NE/Sky/level_cube3.png"), nullptr);
    EXPECT_NE(registry.FindType("/NE/Sky/Deep/far.rtxt"), nullptr);
    EXPECT_EQ(registry.FindType("/Temp/skipped.rtxt"), nullptr);
}

TEST_F(ResourceReloadTest, ScanRequestsWaitForTheFrameUnlessSpotBuilding) {
    const uint32 before = Mgr().GetScanRequestCount();
    Mgr().RequestScan(true);
    EXPECT_EQ(Mgr().GetScanRequestCount(), before + 1);
    EXPECT_FALSE(Mgr().IsSearchFinished());
    EXPECT_FALSE(Mgr().AreFoundFilesRegistered());
    Mgr().RequestScan(false);
    EXPECT_EQ(Mgr().GetScanRequestCount(), before + 1) << "one request is enough";

    Write("/NE/Spot/now.rtxt", "now");
    SetSpotBuildAllTypes(true);
    Mgr().RequestScan(true);
    SetSpotBuildAllTypes(false);
    EXPECT_EQ(Mgr().GetScanRequestCount(), before + 1);
    EXPECT_TRUE(Mgr().IsSearchFinished());
    EXPECT_TRUE(Mgr().AreFoundFilesRegistered());
    EXPECT_NE(ObjectTypeRegistry::Get().FindType("/NE/Spot/now.rtxt"), nullptr);
}

TEST_F(ResourceReloadTest, DeleteCacheStreamsRemovesEveryStreamOnActivePlatforms) {
    const uint8 platforms[8] = {1, 0, 0, 0, 0, 1, 0, 0};
    const Symbol codes[] = {Symbol("en"), Symbol("fr")};
    CacheMgr::Configure(platforms, platforms, 64, 0, codes, 2);
    ASSERT_NE(gBackend, nullptr);
    ObjectType* packed = ObjectTypeRegistry::Get().FindOrCreateTypeByName(
        ScopedPath(Symbol("/NE/Packed/"), Symbol("crate")), PackedRes::GetTypeDesc(), 1, 0, true);
    ObjectType* other = ObjectTypeRegistry::Get().FindOrCreateTypeByName(
        ScopedPath(Symbol("/NE/Packed/"), Symbol("barrel")), PackedRes::GetTypeDesc(), 1, 0, true);
    ASSERT_TRUE(packed && other);
    TypeRes reference;
    Mgr().ResolveByType(reference, packed, nullptr);
    ResourceEntry* entry = Mgr().FindEntry(packed);
    ASSERT_TRUE(entry && entry->mClass && entry->mClass->mCached);
    const Symbol streams[3] = {entry->mClass->mHeaderStream, entry->mClass->mBodyStream, entry->mClass->mExtraStream};
    auto key = [](int32 platform, Symbol stream, const char* name) {
        CacheKey k;
        k.mPlatform = platform;
        k.mCacheName = stream;
        k.mScope = Symbol("/NE/Packed/");
        k.mName = Symbol(name);
        return k;
    };
    for (int32 platform : {0, 1, 5})
        for (const Symbol& stream : streams) {
            gBackend->Put(key(platform, stream, "crate"), {1, 2, 3});
            gBackend->Put(key(platform, stream, "barrel"), {1, 2, 3});
        }
    Mgr().DeleteCacheStreams(packed);
    CacheMgr::Get()->Flush();
    for (const Symbol& stream : streams) {
        EXPECT_EQ(gBackend->Find(key(0, stream, "crate")), nullptr) << stream.c_str();
        EXPECT_EQ(gBackend->Find(key(5, stream, "crate")), nullptr) << stream.c_str();
        EXPECT_NE(gBackend->Find(key(1, stream, "crate")), nullptr) << "platform 1 is not active";
        EXPECT_NE(gBackend->Find(key(0, stream, "barrel")), nullptr) << "another resource";
    }
    // Only resources have cache streams.
    Mgr().DeleteCacheStreams(Object::GetTypeDesc());
    Mgr().DeleteCacheStreams(nullptr);
    const Symbol english[] = {Symbol("en")};
    CacheMgr::Configure(platforms, platforms, 64, 0, english, 1);
}

TEST_F(ResourceReloadTest, LoadReportCountsLoadsPerClass) {
    ResetLoadReport();
    FakeTimerClock clock;
    gClock = &clock;
    Acquire("/NE/Text/a.rtxt");
    Acquire("/NE/Text/b.rtxt");
    Acquire("/NE/Blobs/c.blob");
    Write("/NE/Blobs/empty.blob", "");
    Acquire("/NE/Blobs/empty.blob");
    gClock = nullptr;
    RecordHeaderRewrite(0.5);
    RecordHeaderRewrite(0.25);
    String report;
    Mgr().BuildLoadReport(report);
    const std::string expected =
        "Resource load report\n"
        "Class                             Entries   Loaded   Failed    Loads   Errors    Seconds\n"
        "BlobRes                                 2        1        1        2        1      0.000\n"
        "TextRes                                 2        2        0        2        0      0.500\n"
        "Total                                   4        3        1        4        1      0.500\n"
        "Cache headers rewritten: 2 in 0.750 s\n";
    EXPECT_EQ(std::string(report.CStr()), expected);

    std::string logged;
    auto sink = [](void* context, const char* line) { *static_cast<std::string*>(context) += line; };
    ASSERT_TRUE(AddLogSink(sink, &logged));
    Mgr().WriteLoadReport();
    RemoveLogSink(sink, &logged);
    for (const char* part : {"Resource load report", "BlobRes", "TextRes", "Total", "Cache headers rewritten: 2"})
        EXPECT_NE(logged.find(part), std::string::npos) << part;
    ResetLoadReport();
}

}  // namespace rrtest
