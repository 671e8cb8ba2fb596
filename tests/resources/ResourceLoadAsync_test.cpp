// Asynchronous cached loads through the resource manager: the pending states,
// a synchronous request joining a pending load, failed and damaged reads,
// stale headers, header rewriting, batches loading asynchronously and
// shutdown with loads in flight.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "App/System/CmdLine.h"
#include "Base/Platform/FileSystem.h"
#include "Base/Log.h"
#include "resources/DependencyDb.h"
#include "resources/LoadBatch.h"
#include "resources/ResourceLoad.h"
#include "resources/ResourceMgr.h"
#include "resources/ResourceReload.h"
#include "resources/cache/CacheArchive.h"
#include "resources/cache/CacheMgr.h"
#include "resources/cache/CacheThread.h"
#include "support/DevelopmentRoot.h"
#include "support/FakeCacheBackend.h"
#include "support/ResourceTestSupport.h"
#include "support/TempFolder.h"
#include "types/ByteArrayArchive.h"
#include "types/ObjectType.h"
#include "types/PropertyDecl.h"
#include "types/ObjectTypeRegistry.h"
#include "types/RegistryLock.h"
#include "types/ResourceBase.h"
#include "types/TextFile.h"
#include "support/FileEnvironment.h"

namespace ratest {

// When set, the resource takes whatever its body read gave, so that only the
// loader stands between a failed read and a "loaded" resource.
bool gTrustEveryRead = false;
// When set, the resource's own cache header holds one texture reference
// after its version.
bool gHeaderHasReference = false;

// Cached; reads its body with whatever kind of request it is given (an
// asynchronous read completes later) and takes the bytes when the load ends.
class ABlob : public ResourceBase {
    NS_DECLARE_CLASS(ABlob, ResourceBase)
public:
    std::string mText;
    std::vector<char> mBuffer;
    bool mFromCache = false;
    int mLoadedCalls = 0;
    int32 mColour = 0;
    void SerializeProperties(Archive& archive) override {
        ResourceBase::SerializeProperties(archive);
        PropertyDecl colour = PropertyDecl::Member("mColour", "Tint index");
        archive.SetPropertyName(&colour);
        archive.SerializeInt32(mColour);
    }
    const char* const* GetSourceExtensions() const override {
        static const char* const kExt[] = {".ablob", nullptr};
        return kExt;
    }
    bool IsCached() const override { return true; }
    bool LoadFromSource() override {
        mFromCache = false;
        return ReadOkSource(*this, mText);
    }
    bool ReadCacheBody(CacheHandle* body) override {
        mFromCache = true;
        mText.clear();
        mBuffer.clear();
        if (!body) return true;
        mBuffer.resize(body->GetSize());
        if (mBuffer.empty()) return true;
        const uint8 result = body->Read(mBuffer.data(), uint32(mBuffer.size()));
        return gTrustEveryRead || result != kCacheReadFailed;
    }
    bool FinishCacheLoad() override {
        mText.assign(mBuffer.begin(), mBuffer.end());
        return true;
    }
    void OnLoaded() override { ++mLoadedCalls; }
    bool SerializeCacheHeader(Archive& archive) override {
        if (!ResourceBase::SerializeCacheHeader(archive)) return false;
        if (!gHeaderHasReference) return true;
        PropertyInfo info;
        info.kind = PropertyInfo::kTypeRes;
        archive.SetPropertyInfo(&info);
        ScopedPath texture;
        archive.SerializeScopedPath(texture);
        return true;
    }
};

// Not cached: read from its source file.
class ANote : public ResourceBase {
    NS_DECLARE_CLASS(ANote, ResourceBase)
public:
    std::string mText;
    const char* const* GetSourceExtensions() const override {
        static const char* const kExt[] = {".anote", nullptr};
        return kExt;
    }
    bool LoadFromSource() override { return ReadOkSource(*this, mText); }
};

}  // namespace ratest

NS_IMPLEMENT_CLASS(ratest::ABlob, ResourceBase, "/NE/Types/RaTest/")
NS_IMPLEMENT_CLASS(ratest::ANote, ResourceBase, "/NE/Types/RaTest/")

namespace ratest {

TempFolder* gRoot = nullptr;

MemoryOnlyDependencyStore gStore;
DependencyDbHooks gHooks(&gStore);

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        ObjectTypeRegistry::Get().SetHooks(&gHooks);
        gRoot = CreateDevelopmentRoot(
            {Object::GetTypeDesc(), ResourceBase::GetTypeDesc(), ABlob::GetTypeDesc(), ANote::GetTypeDesc()});
    }
    void TearDown() override {
        delete gRoot;
        gRoot = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment* const gEnvironment = AddFileEnvironment(new Environment);

// A fake cache whose reads of chosen cache names come back failed.
class FailingBackend : public FakeCacheBackend {
public:
    std::set<std::string> mFailingNames;  // cache names ("B.xxx") whose reads fail
    void Update(CacheRequestQueue* completed, const Deadline& deadline) override {
        if (holdUpdates == 0) {
            std::vector<CacheRequest*> keep;
            for (CacheRequest* r : mQueued) {
                if (r->mKind == kCacheRead && mFailingNames.count(r->mKey.mCacheName.GetText())) {
                    r->mFailed = 1;
                    completed[std::min<uint8>(r->mPriority, 2)].push_back(r);
                } else {
                    keep.push_back(r);
                }
            }
            mQueued.swap(keep);
        }
        FakeCacheBackend::Update(completed, deadline);
    }
};

FailingBackend* gFake = nullptr;
CacheThread* MakeFake(const String&, Symbol) {
    gFake = new FailingBackend();
    return gFake;
}

std::string Joined(const LogCaptureList& log) {
    std::string all;
    for (const String& line : log) all += std::string(line.CStr()) + "\n";
    return all;
}

uint64 SourceTime(const char* path) { return GetFileWriteTime(MakeSystemPath(String(path))); }

// The header bytes of a cached ABlob whose source is scope + name.
std::vector<uint8> HeaderBytes(const char* scope, const char* name, const char* text, int32 platform = 0,
                               const ScopedPath* reference = nullptr) {
    Array<ScopedPath> sources;
    sources.PushBack(ScopedPath{Symbol(scope), Symbol(name)});
    Array<uint8> own;
    for (int i = 0; i < 4; ++i) own.PushBack(uint8(ResourceBase::kBaseVersion >> (8 * i)));
    if (reference) {
        ByteBuffer bytes;
        ByteArrayWriter writer;
        writer.Begin(bytes);
        ScopedPath copy = *reference;
        writer.SerializeScopedPath(copy);
        writer.End();
        for (uint8 byte : bytes) own.PushBack(byte);
    }
    Array<String> deps;
    deps.PushBack(String("/Data/dep.ablob"));
    Array<uint8> header;
    BuildResourceHeader(header, platform, sources, String(text), own, deps);
    return std::vector<uint8>(header.begin(), header.end());
}

class AsyncLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        mPrevious = SetCacheBackendFactory(&MakeFake);
        CacheMgr::Get();
        ResourceMgr::Get().Init();
        GetResourceLoadCounters() = ResourceLoadCounters();
        gTrustEveryRead = false;
    }
    void TearDown() override {
        gTrustEveryRead = false;
        gHeaderHasReference = false;
        SetLoadingAsynchronously(true);
        ResourceMgr::Get().Shutdown();
        ShutdownCache();
        SetCacheBackendFactory(mPrevious);
    }

    // The entry of a path, its object created but not loaded.
    static ResourceEntry* Resolve(const char* path) {
        ResourceMgr& manager = ResourceMgr::Get();
        BeginNoLoading();
        TypeRes reference;
        manager.ResolveByPath(reference, String(path), nullptr);
        EndNoLoading();
        return manager.FindEntry(reference.GetType());
    }
    // A source file and a fresh cache entry (header stamped with the source's
    // time, body holding body) for an ABlob.
    static ResourceEntry* Prepare(const char* file, const char* body, uint64 stampOffset = 0) {
        gRoot->Write(file, "OK from source");
        const std::string path = std::string("/") + file;
        ResourceEntry* entry = Resolve(path.c_str());
        if (!entry) return nullptr;
        const std::string name = path.substr(path.rfind('/') + 1);
        const std::string scope = path.substr(0, path.rfind('/') + 1);
        const CacheKey key = MakeResourceCacheKey(*entry, kStreamHeader);
        gFake->Put(key, HeaderBytes(scope.c_str(), name.c_str(), ""));
        gFake->mEntries[FakeCacheBackend::MakeKey(key)].modified = SourceTime(path.c_str()) + stampOffset;
        const CacheKey bodyKey = MakeResourceCacheKey(*entry, kStreamBody);
        gFake->Put(bodyKey, std::vector<uint8>(body, body + std::strlen(body)));
        return entry;
    }
    static ABlob* Blob(ResourceEntry* entry) { return ObjectCast<ABlob>(entry->mObject.Get()); }
    static void LoadAsync(ResourceEntry* entry) { ResourceMgr::Get().Load(entry->mObject, false, true, false, false); }
    static void LoadNow(ResourceEntry* entry) { ResourceMgr::Get().Load(entry->mObject, true, false, false, false); }

    CacheBackendFactory mPrevious = nullptr;
};

TEST_F(AsyncLoadTest, LoadStaysPendingUntilTheCacheDeliversHeaderThenBody) {
    ResourceEntry* entry = Prepare("Data/a.ablob", "body bytes");
    ASSERT_NE(entry, nullptr);
    ABlob* blob = Blob(entry);
    ASSERT_EQ(blob->GetState(), kResourceUnloaded);

    LoadAsync(entry);
    EXPECT_EQ(blob->GetState(), kResourceLoading);
    EXPECT_EQ(entry->mStatus, kEntryOpeningHeader);
    EXPECT_NE(entry->mHeaderReader, nullptr);

    CacheUpdate(~uint64(0));  // the header arrives; the body read starts
    EXPECT_EQ(blob->GetState(), kResourceLoading);
    EXPECT_EQ(entry->mStatus, kEntryReadingBody);
    EXPECT_EQ(entry->mHeaderReader, nullptr);
    ASSERT_NE(entry->mBodyRequest, nullptr);
    ASSERT_EQ(entry->mDependencies.Size(), 1u);
    EXPECT_STREQ(entry->mDependencies[0].CStr(), "/Data/dep.ablob");

    CacheUpdate(~uint64(0));  // the body arrives
    EXPECT_EQ(blob->GetState(), kResourceLoaded);
    EXPECT_EQ(entry->mStatus, kEntryLoaded);
    EXPECT_EQ(entry->mBodyRequest, nullptr);
    EXPECT_TRUE(blob->mFromCache);
    EXPECT_EQ(blob->mText, "body bytes");
    // The resource hears of it when the queues run, not inside the cache's update.
    EXPECT_EQ(blob->mLoadedCalls, 0);
    ResourceMgr::Get().ProcessQueues();
    EXPECT_EQ(blob->mLoadedCalls, 1);
    EXPECT_EQ(GetResourceLoadCounters().mAsyncLoads, 1u);
    EXPECT_EQ(GetResourceLoadCounters().mSucceeded, 1u);
}

TEST_F(AsyncLoadTest, SynchronousRequestCompletesThePendingLoadOnce) {
    // Joining while the header is pending, and while the body is pending.
    for (int updatesFirst = 0; updatesFirst < 2; ++updatesFirst) {
        SCOPED_TRACE(updatesFirst);
        GetResourceLoadCounters() = ResourceLoadCounters();
        const std::string file = "Data/join" + std::to_string(updatesFirst) + ".ablob";
        ResourceEntry* entry = Prepare(file.c_str(), "joined");
        ASSERT_NE(entry, nullptr);
        LoadAsync(entry);
        for (int i = 0; i < updatesFirst; ++i) CacheUpdate(~uint64(0));
        ASSERT_EQ(Blob(entry)->GetState(), kResourceLoading);
        const uint32 readsBefore = gFake->queuedReads;

        LoadNow(entry);  // waits for the pending load instead of starting another
        EXPECT_EQ(Blob(entry)->GetState(), kResourceLoaded);
        EXPECT_EQ(Blob(entry)->mText, "joined");
        EXPECT_EQ(Blob(entry)->mLoadedCalls, 1);
        EXPECT_EQ(GetResourceLoadCounters().mCacheLoads, 1u);
        // Only the streams still missing were read: one per remaining stream.
        EXPECT_EQ(gFake->queuedReads - readsBefore, uint32(updatesFirst == 0 ? 1 : 0));

        // Late updates find nothing more to do.
        CacheUpdate(~uint64(0));
        EXPECT_EQ(Blob(entry)->mLoadedCalls, 1);
        EXPECT_EQ(GetResourceLoadCounters().mSucceeded, 1u);
    }
}

TEST_F(AsyncLoadTest, StaleHeaderFailsTheCachedLoadAndRebuildsFromSource) {
    struct Case {
        const char* file;
        bool async;
    } cases[] = {{"Data/stale_sync.ablob", false}, {"Data/stale_async.ablob", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        GetResourceLoadCounters() = ResourceLoadCounters();
        ResourceEntry* entry = Prepare(c.file, "old cached bytes", 10000000);
        ASSERT_NE(entry, nullptr);
        LogCaptureList log;
        PushLogCapture(&log);
        ResourceMgr::Get().Load(entry->mObject, true, c.async, false, false);
        for (int i = 0; i < 4; ++i) CacheUpdate(~uint64(0));
        PopLogCapture();
        EXPECT_EQ(Blob(entry)->GetState(), kResourceLoaded);
        EXPECT_FALSE(Blob(entry)->mFromCache);
        EXPECT_EQ(Blob(entry)->mText, "from source");
        EXPECT_EQ(GetResourceLoadCounters().mStaleHeaders, 1u);
        EXPECT_EQ(GetResourceLoadCounters().mSourceLoads, 1u);
        EXPECT_NE(Joined(log).find("out of date"), std::string::npos) << Joined(log);
    }
}

TEST_F(AsyncLoadTest, FailedCacheReadsFailTheResourceWithAMessage) {
    struct Case {
        const char* file;
        const char* failing;  // stream whose reads fail
        bool async;
        bool trust;           // the class takes whatever it read
        const char* message;
    } cases[] = {
        {"Data/f1.ablob", "H.", true, false, "could not read its header"},
        {"Data/f2.ablob", "B.", true, false, "could not read its body"},
        {"Data/f3.ablob", "B.", true, true, "could not read its body"},
        {"Data/f4.ablob", "H.", false, false, "could not read its header"},
        {"Data/f5.ablob", "B.", false, true, "could not read its body"},
    };
    ResetLoadReport();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ResourceEntry* entry = Prepare(c.file, "never good data");
        ASSERT_NE(entry, nullptr);
        gTrustEveryRead = c.trust;
        const CacheKey key = MakeResourceCacheKey(*entry, c.failing[0] == 'H' ? kStreamHeader : kStreamBody);
        gFake->mFailingNames = {key.mCacheName.GetText()};
        LogCaptureList log;
        PushLogCapture(&log);
        ResourceMgr::Get().Load(entry->mObject, true, c.async, false, false);
        for (int i = 0; i < 4; ++i) CacheUpdate(~uint64(0));
        PopLogCapture();
        gFake->mFailingNames.clear();
        EXPECT_EQ(Blob(entry)->GetState(), kResourceFailed);
        EXPECT_EQ(entry->mStatus, kEntryFailed);
        EXPECT_EQ(entry->mHeaderReader, nullptr);
        EXPECT_EQ(entry->mBodyRequest, nullptr);
        const std::string all = Joined(log);
        EXPECT_NE(all.find(std::string(entry->mType->GetPath().CStr()) + " failed to load"), std::string::npos) << all;
        EXPECT_NE(all.find(c.message), std::string::npos) << all;
        // A failed resource is left alone by later requests.
        ResourceMgr::Get().Load(entry->mObject, true, c.async, false, false);
        EXPECT_EQ(Blob(entry)->GetState(), kResourceFailed);
    }
    // The load report counts every load as it ends: the asynchronous ones
    // failed after they had started, and count as errors too.
    String report;
    ResourceMgr::Get().BuildLoadReport(report);
    const std::string text = report.CStr();
    const size_t line = text.find("\nABlob ");
    ASSERT_NE(line, std::string::npos) << text;
    const std::string row = text.substr(line + 1, text.find('\n', line + 1) - line - 1);
    std::istringstream fields(row.substr(5));
    int entries = 0, loaded = 0, failed = 0, loads = 0, errors = 0;
    fields >> entries >> loaded >> failed >> loads >> errors;
    EXPECT_EQ(loads, 5) << row;
    EXPECT_EQ(errors, 5) << row;
    ResetLoadReport();
}

TEST_F(AsyncLoadTest, HeaderWithAnOutdatedPropertyTextIsRewritten) {
    ResourceEntry* entry = Prepare("Data/rw.ablob", "rw body");
    ASSERT_NE(entry, nullptr);
    const CacheKey key = MakeResourceCacheKey(*entry, kStreamHeader);
    const uint64 stamp = gFake->Find(key)->modified;
    entry->mType->SetPropertyText(String("Colour = 3"));
    LoadAsync(entry);
    for (int i = 0; i < 3; ++i) CacheUpdate(~uint64(0));
    EXPECT_EQ(Blob(entry)->GetState(), kResourceLoaded);
    FlushCache();
    EXPECT_EQ(GetResourceLoadCounters().mHeaderRewrites, 1u);
    const FakeCacheBackend::Entry* stored = gFake->Find(key);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->modified, stamp);
    EXPECT_EQ(stored->bytes, HeaderBytes("/Data/", "rw.ablob", "Colour = 3"));

    // The rewritten header is current: loading again rewrites nothing.
    ResourceMgr::Get().Unload(*entry);
    LoadNow(entry);
    EXPECT_EQ(Blob(entry)->GetState(), kResourceLoaded);
    EXPECT_EQ(GetResourceLoadCounters().mHeaderRewrites, 1u);
}

TEST_F(AsyncLoadTest, HeaderReferencesEnterTheDependencyDatabase) {
    ResourceDependencyDb* database = GetRegistryDependencyDb(ObjectTypeRegistry::Get());
    ASSERT_NE(database, nullptr);
    const ScopedPath texture{Symbol("/Tex/"), Symbol("wall.png")};
    for (int asyncRun = 0; asyncRun < 2; ++asyncRun) {
        SCOPED_TRACE(asyncRun);
        const char* file = asyncRun ? "Refs/a.ablob" : "Refs/s.ablob";
        ResourceEntry* entry = Prepare(file, "with a reference");
        ASSERT_NE(entry, nullptr);
        const CacheKey key = MakeResourceCacheKey(*entry, kStreamHeader);
        const uint64 stamp = gFake->Find(key)->modified;
        gFake->Put(key, HeaderBytes("/Refs/", file + 5, "", 0, &texture));
        gFake->mEntries[FakeCacheBackend::MakeKey(key)].modified = stamp;
        gHeaderHasReference = true;
        ResourceMgr::Get().Load(entry->mObject, true, asyncRun != 0, false, false);
        for (int i = 0; i < 3; ++i) CacheUpdate(~uint64(0));
        gHeaderHasReference = false;
        ASSERT_EQ(Blob(entry)->GetState(), kResourceLoaded);
        DependencyNameSet direct;
        database->GetDirectDependencies(entry->mType->GetScopedName(), direct);
        EXPECT_EQ(direct.count(texture), 1u);
    }
}

TEST_F(AsyncLoadTest, StrippedInstallationTakesPropertiesFromTheHeaderText) {
    struct Case {
        const char* file;
        const char* text;
        bool loads;
        int32 colour;
    } cases[] = {
        {"Strip/a.ablob", "Colour = 5", true, 5},
        {"Strip/b.ablob", "Colour = {{{", false, 0},  // a text that does not parse fails the header
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ResourceEntry* entry = Prepare(c.file, "stripped body");
        ASSERT_NE(entry, nullptr);
        const CacheKey key = MakeResourceCacheKey(*entry, kStreamHeader);
        const std::string name = std::string(c.file).substr(6);
        gFake->Put(key, HeaderBytes("/Strip/", name.c_str(), c.text));
        CmdLine::SetStrippedInstallationForTesting(1);
        LoadAsync(entry);
        for (int i = 0; i < 3; ++i) CacheUpdate(~uint64(0));
        CmdLine::SetStrippedInstallationForTesting(0);
        EXPECT_EQ(Blob(entry)->GetState(), c.loads ? kResourceLoaded : kResourceFailed);
        EXPECT_EQ(Blob(entry)->mColour, c.colour);
        EXPECT_EQ(GetResourceLoadCounters().mHeaderRewrites, 0u);  // stripped runs never rewrite
    }
}

TEST(HeaderText, ReplacesOnlyTheTextInThePlatformsByteOrder) {
    struct Case {
        int32 platform;
        const char* before;
        const char* after;
    } cases[] = {{0, "", "A = 1"}, {0, "Old = 2", ""}, {1, "Old", "New = 7"}, {7, "Same", "Same"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platform);
        const std::vector<uint8> old = HeaderBytes("/S/", "n.ablob", c.before, c.platform);
        Array<uint8> out;
        ASSERT_TRUE(ReplaceHeaderText(out, old.data(), uint32(old.size()), c.platform, String(c.after)));
        EXPECT_EQ(std::vector<uint8>(out.begin(), out.end()), HeaderBytes("/S/", "n.ablob", c.after, c.platform));
    }
    // Bytes that are no header are refused.
    const std::vector<uint8> damaged = {0, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0x0F, 'x'};
    Array<uint8> out;
    EXPECT_FALSE(ReplaceHeaderText(out, damaged.data(), uint32(damaged.size()), 0, String("A")));
    EXPECT_FALSE(ReplaceHeaderText(out, damaged.data(), 2, 0, String("A")));
}

TEST_F(AsyncLoadTest, BatchLoadsAsynchronouslyWhileBrokenNamesFail) {
    SetLoadingAsynchronously(true);
    ASSERT_NE(Prepare("Lvl/good.ablob", "good bytes"), nullptr);
    gRoot->Write("Lvl/fine.anote", "OK fine");
    gRoot->Write("Lvl/bad.anote", "not valid");
    auto name = [](const char* n) { return ScopedPath{Symbol("/Lvl/"), Symbol(n)}; };
    LoadNameSet names = {name("good.ablob"), name("fine.anote"), name("bad.anote"), name("missing.anote")};
    LogCaptureList log;
    PushLogCapture(&log);
    SmartPtr<ResourceLoadBatch> batch;
    AcquireLoadBatch(batch, names, 0, 1);
    batch->Finish();
    PopLogCapture();
    EXPECT_TRUE(batch->IsComplete());
    // (Checked while the batch lives: its end flushes what nobody holds.)
    auto state = [](const char* path) {
        ResourceMgr& manager = ResourceMgr::Get();
        ResourceEntry* entry = manager.FindEntry(manager.FindTypeByPath(String(path), nullptr));
        ResourceBase* resource = entry ? ObjectCast<ResourceBase>(entry->mObject.Get()) : nullptr;
        return resource ? resource->GetState() : -1;
    };
    EXPECT_EQ(state("/Lvl/good.ablob"), kResourceLoaded);
    EXPECT_EQ(state("/Lvl/fine.anote"), kResourceLoaded);
    EXPECT_EQ(state("/Lvl/bad.anote"), kResourceFailed);
    EXPECT_EQ(state("/Lvl/missing.anote"), kResourceFailed);
    EXPECT_EQ(GetResourceLoadCounters().mAsyncLoads, 1u);
    const std::string all = Joined(log);
    EXPECT_NE(all.find("/Lvl/bad.anote failed to load: its source file could not be read"), std::string::npos) << all;
    EXPECT_NE(all.find("/Lvl/missing.anote failed to load: its source file is missing"), std::string::npos) << all;
    EXPECT_EQ(all.find("/Lvl/good.ablob failed"), std::string::npos) << all;
}

TEST_F(AsyncLoadTest, ResolvingAnUnloadedResourceQueuesItAndTheQueueLoadsIt) {
    gRoot->Write("Notes/q.anote", "OK queued");
    // Loading suspended: the object exists, unloaded and not queued.
    ResourceEntry* entry = Resolve("/Notes/q.anote");
    ASSERT_NE(entry, nullptr);
    auto* note = ObjectCast<ANote>(entry->mObject.Get());
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->GetState(), kResourceUnloaded);
    EXPECT_EQ(ResourceMgr::Get().GetPendingQueueSize(), 0u);
    // Loading allowed: the existing object is queued and the queue loads it.
    RegistryLock::Get().PushLoadingSuspended(false);
    TypeRes again;
    ResourceMgr::Get().ResolveByPath(again, String("/Notes/q.anote"), nullptr);
    RegistryLock::Get().PopLoadingSuspended();
    EXPECT_EQ(note->GetState(), kResourceLoaded);
    EXPECT_EQ(note->mText, "queued");
    EXPECT_EQ(ResourceMgr::Get().GetPendingQueueSize(), 0u);
    EXPECT_EQ(GetResourceLoadCounters().mSourceLoads, 1u);
}

TEST_F(AsyncLoadTest, UnloadAbandonsALoadInFlightAndItCanLoadAgain) {
    for (int updatesFirst = 0; updatesFirst < 2; ++updatesFirst) {
        SCOPED_TRACE(updatesFirst);
        GetResourceLoadCounters() = ResourceLoadCounters();
        const std::string file = "Data/unl" + std::to_string(updatesFirst) + ".ablob";
        ResourceEntry* entry = Prepare(file.c_str(), "second time");
        ASSERT_NE(entry, nullptr);
        TypeRes holder;  // keeps the object through the unload
        ResourceMgr::Get().ResolveByType(holder, entry->mType, nullptr);
        LoadAsync(entry);
        for (int i = 0; i < updatesFirst; ++i) CacheUpdate(~uint64(0));
        ASSERT_EQ(Blob(entry)->GetState(), kResourceLoading);
        ResourceMgr::Get().UnloadType(entry->mType);
        EXPECT_EQ(Blob(entry)->GetState(), kResourceUnloaded);
        EXPECT_EQ(entry->mHeaderReader, nullptr);
        EXPECT_EQ(entry->mBodyRequest, nullptr);
        CacheUpdate(~uint64(0));  // what was in flight comes back to nobody
        EXPECT_EQ(Blob(entry)->GetState(), kResourceUnloaded);
        EXPECT_EQ(GetResourceLoadCounters().mSucceeded + GetResourceLoadCounters().mFailures, 0u);
        LoadNow(entry);
        EXPECT_EQ(Blob(entry)->GetState(), kResourceLoaded);
        EXPECT_EQ(Blob(entry)->mText, "second time");
    }
}

TEST_F(AsyncLoadTest, ShutdownAbandonsLoadsInFlight) {
    ResourceEntry* entry = Prepare("Data/late.ablob", "late");
    ASSERT_NE(entry, nullptr);
    LoadAsync(entry);
    CacheUpdate(~uint64(0));
    ASSERT_EQ(Blob(entry)->GetState(), kResourceLoading);
    ResourceMgr::Get().Shutdown();
    // The cache delivers what was in flight: nobody is called back.
    CacheUpdate(~uint64(0));
    ResourceMgr::Get().Init();
    CacheUpdate(~uint64(0));
    EXPECT_EQ(GetResourceLoadCounters().mSucceeded, 0u);
    EXPECT_EQ(GetResourceLoadCounters().mFailures, 0u);
}

// ---- damaged entries in a real content cache ------------------------------------------

struct DamageRecord {
    int32 mCalls = 0;
    std::string mMessage;
};
DamageRecord gDamage;
void RecordDamage(int32, const String& message) {
    ++gDamage.mCalls;
    gDamage.mMessage = message.CStr();
}

class DamagedCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        gDamage = DamageRecord();
        mPreviousHook = SetCacheErrorExitHook(&RecordDamage);
        mPreviousFactory = SetCacheBackendFactory(nullptr);
        mPreviousFolder = GetCacheRootFolder();
        SetCacheRootFolder(String(mCache.Str()));
        Configure();
        ResourceMgr::Get().Init();
        GetResourceLoadCounters() = ResourceLoadCounters();
    }
    void TearDown() override {
        ResourceMgr::Get().Shutdown();
        ShutdownCache();
        SetCacheRootFolder(mPreviousFolder);
        SetCacheBackendFactory(mPreviousFactory);
        SetCacheErrorExitHook(mPreviousHook);
    }
    static void Configure() {
        uint8 active[8] = {1, 0, 0, 0, 0, 0, 0, 0};
        uint8 compress[8] = {1, 0, 0, 0, 0, 0, 0, 0};
        CacheMgr::Configure(active, compress, 64, 0, nullptr, 0);
    }
    static void Write(const CacheKey& key, uint64 stamp, const std::vector<uint8>& bytes, int32 compression) {
        CacheHandle* handle = CacheMgr::Get()->OpenWrite(key, stamp, compression);
        ASSERT_NE(handle, nullptr);
        handle->Write(bytes.data(), uint32(bytes.size()), 0);
        handle->Close();
    }

    TempFolder mCache;
    CacheErrorExitHook mPreviousHook = nullptr;
    CacheBackendFactory mPreviousFactory = nullptr;
    String mPreviousFolder;
};

TEST_F(DamagedCacheTest, DamagedBodyNeverLoadsAsGoodData) {
    for (int asyncRun = 0; asyncRun < 2; ++asyncRun) {
        SCOPED_TRACE(asyncRun ? "async" : "sync");
        gDamage = DamageRecord();
        gTrustEveryRead = true;  // only the loader may refuse the bytes
        const std::string file = asyncRun ? "Dmg/a.ablob" : "Dmg/s.ablob";
        const std::string path = "/" + file;
        gRoot->Write(file, "OK from source");
        ResourceMgr& manager = ResourceMgr::Get();
        BeginNoLoading();
        TypeRes reference;
        manager.ResolveByPath(reference, String(path.c_str()), nullptr);
        EndNoLoading();
        ResourceEntry* entry = manager.FindEntry(reference.GetType());
        ASSERT_NE(entry, nullptr);
        const CacheKey headerKey = MakeResourceCacheKey(*entry, kStreamHeader);
        const CacheKey bodyKey = MakeResourceCacheKey(*entry, kStreamBody);
        std::vector<uint8> body(20000);
        for (size_t i = 0; i < body.size(); ++i) body[i] = uint8('a' + i % 7);
        Write(headerKey, SourceTime(path.c_str()), HeaderBytes("/Dmg/", file.substr(4).c_str(), ""), 0);
        Write(bodyKey, 1, body, 1);
        FlushCache();
        // Spoil the stored body's first block header on disk, then start the
        // cache afresh so that it reads the file again.
        String cacheFile;
        uint64 offset = 0;
        ASSERT_TRUE(CacheMgr::Get()->GetLocation(cacheFile, offset, bodyKey));
        manager.Shutdown();
        ShutdownCache();
        {
            std::fstream stream(cacheFile.CStr(), std::ios::in | std::ios::out | std::ios::binary);
            ASSERT_TRUE(stream.is_open());
            stream.seekp(std::streamoff(offset + 2));
            const char zeros[2] = {0, 0};
            stream.write(zeros, 2);
        }
        Configure();
        manager.Init();
        BeginNoLoading();
        TypeRes again;
        manager.ResolveByPath(again, String(path.c_str()), nullptr);
        EndNoLoading();
        entry = manager.FindEntry(again.GetType());
        ASSERT_NE(entry, nullptr);
        ABlob* blob = ObjectCast<ABlob>(entry->mObject.Get());
        ASSERT_NE(blob, nullptr);

        LogCaptureList log;
        PushLogCapture(&log);
        manager.Load(entry->mObject, true, asyncRun != 0, false, false);
        // The cache thread reads meanwhile; generous bound, no timing involved.
        for (int i = 0; i < 20000 && blob->GetState() == kResourceLoading; ++i) {
            CacheUpdate(~uint64(0));
            if (blob->GetState() == kResourceLoading) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        PopLogCapture();
        gTrustEveryRead = false;
        EXPECT_EQ(gDamage.mCalls, 1);
        EXPECT_NE(gDamage.mMessage.find("has been damaged"), std::string::npos) << gDamage.mMessage;
        EXPECT_EQ(blob->GetState(), kResourceFailed);
        EXPECT_EQ(entry->mStatus, kEntryFailed);
        EXPECT_NE(Joined(log).find("could not read its body"), std::string::npos) << Joined(log);
        EXPECT_GE(GetResourceLoadCounters().mFailedReads, 1u);
        EXPECT_EQ(GetResourceLoadCounters().mAsyncLoads, uint32(asyncRun));
        GetResourceLoadCounters() = ResourceLoadCounters();
    }
}

}  // namespace ratest
