#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "App/System/CmdLine.h"
#include "Base/Platform/FileSystem.h"
#include "Base/Log.h"
#include "resources/ResourceLoad.h"
#include "resources/ResourceMgr.h"
#include "resources/cache/CacheArchive.h"
#include "resources/cache/CacheMgr.h"
#include "support/CachedResourceTest.h"
#include "support/DevelopmentRoot.h"
#include "support/ResourceTestSupport.h"
#include "support/FakeCacheBackend.h"
#include "support/TempFolder.h"
#include "types/ObjectTypeRegistry.h"
#include "types/ResourceBase.h"
#include "types/TextFile.h"
#include "types/TypeList.h"
#include "support/FileEnvironment.h"

namespace rltest {

class NoteRes : public ResourceBase {
    NS_DECLARE_CLASS(NoteRes, ResourceBase)
    std::string mText;
    const char* const* GetSourceExtensions() const override {
        static const char* const kExt[] = {".note", nullptr};
        return kExt;
    }
    bool LoadFromSource() override { return ReadOkSource(*this, mText); }
};

// Cached; rebuilt from its ".blob" source when the cache is stale.
class BlobRes : public ResourceBase {
    NS_DECLARE_CLASS(BlobRes, ResourceBase)
    std::string mText;
    bool mFromCache = false;
    const char* const* GetSourceExtensions() const override {
        static const char* const kExt[] = {".blob", nullptr};
        return kExt;
    }
    bool IsCached() const override { return true; }
    bool LoadFromSource() override {
        mFromCache = false;
        return ReadOkSource(*this, mText);
    }
    bool ReadCacheBody(CacheHandle* body) override {
        mFromCache = true;
        if (!body) return true;
        std::string bytes(body->GetSize(), '\0');
        if (!bytes.empty() && body->Read(bytes.data(), uint32(bytes.size())) != kCacheReadDone) return false;
        mText = bytes;
        return true;
    }
};

}  // namespace rltest

NS_IMPLEMENT_CLASS(rltest::NoteRes, ResourceBase, "/NE/Types/RlTest/")
NS_IMPLEMENT_CLASS(rltest::BlobRes, ResourceBase, "/NE/Types/RlTest/")

namespace rltest {

TempFolder* gRoot = nullptr;

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        gRoot = CreateDevelopmentRoot({Object::GetTypeDesc(), ResourceBase::GetTypeDesc(), NoteRes::GetTypeDesc(), BlobRes::GetTypeDesc()});
    }
    void TearDown() override {
        delete gRoot;
        gRoot = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment* const gEnvironment = AddFileEnvironment(new Environment);

class ResourceLoadTest : public CachedResourceTest {
protected:
    // Resolves and loads a resource now; returns its entry.
    static ResourceEntry* Load(const char* path) {
        TypeRes reference;
        ResourceMgr& manager = ResourceMgr::Get();
        manager.ResolveByPath(reference, String(path), nullptr);
        ResourceEntry* entry = manager.FindEntry(reference.GetType());
        if (!entry) entry = manager.FindEntry(manager.FindTypeByPath(String(path), nullptr));
        if (entry && entry->mObject) manager.Load(entry->mObject, true, false, false, false);
        return entry;
    }
    static ResourceBase* Res(ResourceEntry* entry) { return ObjectCast<ResourceBase>(entry->mObject.Get()); }

    // Stores a cache header (and body) for a BlobRes whose source is path,
    // stamped with the given time.
    static void PutCache(ResourceEntry& entry, const char* scope, const char* name, uint64 stamp, const char* body) {
        Array<ScopedPath> sources;
        sources.PushBack(ScopedPath{Symbol(scope), Symbol(name)});
        Array<uint8> own;
        const uint32 version = ResourceBase::kBaseVersion;
        for (int i = 0; i < 4; ++i) own.PushBack(uint8(version >> (8 * i)));
        Array<String> deps;
        deps.PushBack(String("/Data/other.blob"));
        Array<uint8> header;
        BuildResourceHeader(header, 0, sources, String(), own, deps);
        CacheKey key = MakeResourceCacheKey(entry, kStreamHeader);
        gFake->Put(key, std::vector<uint8>(header.begin(), header.end()));
        gFake->mEntries[FakeCacheBackend::MakeKey(key)].modified = stamp;
        CacheKey bodyKey = MakeResourceCacheKey(entry, kStreamBody);
        gFake->Put(bodyKey, std::vector<uint8>(body, body + std::strlen(body)));
    }
};

TEST_F(ResourceLoadTest, SourceLoadsSucceedOrFailWithAMessage) {
    gRoot->Write("Notes/good.note", "OK hello");
    gRoot->Write("Notes/bad.note", "garbage");
    struct Case {
        const char* path;
        int32 state;
        int8 status;
        const char* message;  // part of the logged failure, or null
    } cases[] = {
        {"/Notes/good.note", kResourceLoaded, kEntryLoaded, nullptr},
        {"/Notes/bad.note", kResourceFailed, kEntryFailed, "/Notes/bad.note failed to load"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        LogCaptureList log;
        PushLogCapture(&log);
        ResourceEntry* entry = Load(c.path);
        PopLogCapture();
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(Res(entry), nullptr);
        EXPECT_EQ(Res(entry)->GetState(), c.state);
        EXPECT_EQ(entry->mStatus, c.status);
        std::string all;
        for (const String& line : log) all += std::string(line.CStr()) + "\n";
        if (c.message) EXPECT_NE(all.find(c.message), std::string::npos) << all;
        else EXPECT_EQ(all.find("failed to load"), std::string::npos) << all;
    }
    EXPECT_EQ(static_cast<NoteRes*>(Res(Load("/Notes/good.note")))->mText, "hello");
}

TEST_F(ResourceLoadTest, FailedResourceIsLeftAloneUntilForced) {
    gRoot->Write("Notes/later.note", "broken");
    ResourceEntry* entry = Load("/Notes/later.note");
    ASSERT_EQ(Res(entry)->GetState(), kResourceFailed);
    gRoot->Write("Notes/later.note", "OK fixed");
    ResourceMgr::Get().Load(entry->mObject, true, false, false, false);
    EXPECT_EQ(Res(entry)->GetState(), kResourceFailed);
    ForceLoad(String("/Notes/later.note"), nullptr);
    EXPECT_EQ(Res(entry)->GetState(), kResourceLoaded);
}

TEST_F(ResourceLoadTest, CachedLoadUsesAFreshHeaderAndRebuildsAStaleOne) {
    gRoot->Write("Data/a.blob", "OK from source");
    const uint64 sourceTime = GetFileWriteTime(MakeSystemPath(String("/Data/a.blob")));
    ASSERT_NE(sourceTime, 0u);
    struct Case {
        const char* name;
        uint64 stamp;
        bool fromCache;
        const char* text;
        uint32 stale;
    } cases[] = {
        {"fresh", sourceTime, true, "from cache", 0},
        {"stale", sourceTime + 10000000, false, "from source", 1},
        {"unstamped", 0, false, "from source", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GetResourceLoadCounters() = ResourceLoadCounters();
        ResourceMgr& manager = ResourceMgr::Get();
        TypeRes reference;
        manager.ResolveByPath(reference, String("/Data/a.blob"), nullptr);
        ResourceEntry* entry = manager.FindEntry(reference.GetType());
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(entry->mClass && entry->mClass->mCached);
        PutCache(*entry, "/Data/", "a.blob", c.stamp, "from cache");
        if (Res(entry)->GetState() == kResourceLoaded) manager.Unload(*entry);
        entry->mStatus = kEntryNotLoaded;
        manager.Load(entry->mObject, true, false, false, false);
        auto* blob = static_cast<BlobRes*>(Res(entry));
        EXPECT_EQ(blob->GetState(), kResourceLoaded);
        EXPECT_EQ(blob->mFromCache, c.fromCache);
        EXPECT_EQ(blob->mText, c.text);
        EXPECT_EQ(GetResourceLoadCounters().mStaleHeaders, c.stale);
        if (c.fromCache) {
            ASSERT_EQ(entry->mDependencies.Size(), 1u);
            EXPECT_STREQ(entry->mDependencies[0].CStr(), "/Data/other.blob");
        }
    }
}

TEST_F(ResourceLoadTest, StaleHeaderWithoutSourceFails) {
    gRoot->Write("Data/gone.blob", "OK soon gone");
    ResourceMgr& manager = ResourceMgr::Get();
    TypeRes reference;
    manager.ResolveByPath(reference, String("/Data/gone.blob"), nullptr);
    ResourceEntry* entry = manager.FindEntry(reference.GetType());
    ASSERT_NE(entry, nullptr);
    PutCache(*entry, "/Data/", "gone.blob", 0, "cached");
    std::remove((*gRoot / "Data/gone.blob").c_str());
    manager.Load(entry->mObject, true, false, false, false);
    EXPECT_EQ(Res(entry)->GetState(), kResourceFailed);
    EXPECT_EQ(entry->mStatus, kEntryFailed);
}

TEST_F(ResourceLoadTest, DamagedHeadersAreRefused) {
    gRoot->Write("Data/d.blob", "OK d");
    ResourceMgr& manager = ResourceMgr::Get();
    TypeRes reference;
    manager.ResolveByPath(reference, String("/Data/d.blob"), nullptr);
    ResourceEntry* entry = manager.FindEntry(reference.GetType());
    ASSERT_NE(entry, nullptr);
    const std::vector<std::vector<uint8>> headers = {
        {},                                    // nothing at all
        {0xFF, 0xFF, 0xFF, 0x7F},              // a huge source-file count
        {0, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF},  // no files, a text longer than the entry
    };
    for (const auto& bytes : headers) {
        entry->mStatus = kEntryNotLoaded;
        Res(entry)->SetState(kResourceUnloaded);
        CacheKey key = MakeResourceCacheKey(*entry, kStreamHeader);
        gFake->Put(key, bytes);
        manager.Load(entry->mObject, true, false, false, false);
        EXPECT_NE(Res(entry)->GetState(), kResourceLoaded);
    }
}

TEST_F(ResourceLoadTest, HeaderRoundTripsThroughTheBuilder) {
    gRoot->Write("Data/r.blob", "OK r");
    ResourceMgr& manager = ResourceMgr::Get();
    TypeRes reference;
    manager.ResolveByPath(reference, String("/Data/r.blob"), nullptr);
    ResourceEntry* entry = manager.FindEntry(reference.GetType());
    ASSERT_NE(entry, nullptr);
    const uint64 time = GetFileWriteTime(MakeSystemPath(String("/Data/r.blob")));
    Array<ScopedPath> sources;
    sources.PushBack(ScopedPath{Symbol("/Data/"), Symbol("r.blob")});
    Array<uint8> own;
    for (int i = 0; i < 4; ++i) own.PushBack(uint8(ResourceBase::kBaseVersion >> (8 * i)));
    Array<String> deps;
    deps.PushBack(String("/A/b.blob"));
    deps.PushBack(String("/A/c.blob"));
    Array<uint8> header;
    BuildResourceHeader(header, 0, sources, String("Value = 1"), own, deps);
    CacheReader reader;
    gFake->Put(MakeResourceCacheKey(*entry, kStreamHeader), std::vector<uint8>(header.begin(), header.end()));
    ASSERT_NE(reader.Open(MakeResourceCacheKey(*entry, kStreamHeader), false), nullptr);
    bool stale = true;
    String reason;
    EXPECT_TRUE(ReadResourceHeader(*entry, reader, time, stale, reason)) << reason.CStr();
    EXPECT_FALSE(stale);
    ASSERT_EQ(entry->mSourceFiles.Size(), 1u);
    EXPECT_EQ(entry->mSourceFiles[0].mName, Symbol("r.blob"));
    ASSERT_EQ(entry->mDependencies.Size(), 2u);
    EXPECT_STREQ(entry->mDependencies[1].CStr(), "/A/c.blob");
}

}  // namespace rltest
