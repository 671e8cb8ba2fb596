// The cache manager over the cache thread and real cache files: what a
// write puts into a cache file comes back unchanged through synchronous and
// asynchronous reads, stored raw and block-compressed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "App/System/CmdLine.h"
#include "Base/Platform/Clock.h"
#include "resources/cache/CacheMgr.h"
#include "support/TempFolder.h"

namespace {

struct ListenerCall {
    uint32 size;
    int32 compressed;
    int32 outcome;
};
std::vector<ListenerCall> gCalls;

void RecordWrite(const CacheKey&, uint32 size, const ByteBuffer&, int32 compressed, int32 outcome) {
    gCalls.push_back({size, compressed, outcome});
}

struct CallbackLog {
    std::vector<bool> calls;
};
void OnRead(bool success, void* user) { static_cast<CallbackLog*>(user)->calls.push_back(success); }

}  // namespace

namespace {

class CacheMgrFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        CmdLine::SetStrippedInstallationForTesting(0);
        mPrevious = SetCacheBackendFactory(nullptr);  // the cache thread
        SetCacheRootFolder(mFolder.Str());
        gCalls.clear();
    }
    void TearDown() override {
        ShutdownCache();
        SetCacheBackendFactory(mPrevious);
        SetCacheRootFolder(String());
        CmdLine::SetStrippedInstallationForTesting(-1);
    }
    TempFolder mFolder;
    CacheBackendFactory mPrevious = nullptr;
};

// Compressible but not trivial: text-like runs with a changing counter.
std::vector<uint8> Compressible(size_t n, uint32 seed) {
    std::vector<uint8> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = uint8("resource bytes "[i % 15] + ((i / 4096 + seed) & 7));
    return out;
}

std::vector<uint8> ReadSync(CacheMgr* mgr, const CacheKey& key, uint32 chunk) {
    CacheHandle* h = mgr->OpenRead(key);
    EXPECT_FALSE(h->IsMissing());
    std::vector<uint8> out(h->GetSize());
    for (uint32 at = 0; at < out.size(); at += chunk) {
        const uint32 n = std::min<uint32>(chunk, uint32(out.size()) - at);
        EXPECT_EQ(h->Read(out.data() + at, n), kCacheReadDone);
    }
    h->Close();
    return out;
}

std::vector<uint8> ReadAsync(CacheMgr* mgr, const CacheKey& key) {
    CallbackLog log;
    CacheHandle* h = mgr->OpenReadAsync(key, &OnRead, &log, 1);
    std::vector<uint8> out(h->GetSize());
    EXPECT_EQ(h->Read(out.data(), uint32(out.size())), kCacheReadPending);
    // Deliveries only happen on this thread, through the update.
    while (log.calls.empty()) {
        mgr->Update(~uint64(0));
        Platform::SleepMs(1);
    }
    EXPECT_TRUE(log.calls[0]);
    h->Close();
    return out;
}

// Write, update, read back synchronously and asynchronously; then write the
// entry again and read the new bytes.
void RoundTrip(uint8 compress) {
    {
        uint8 active[8] = {1, 0, 0, 0, 0, 0, 0, 0};
        uint8 comp[8] = {compress, 0, 0, 0, 0, 0, 0, 0};
        CacheMgr::Configure(active, comp, 64, 0, nullptr, 0);
        CacheMgr* mgr = CacheMgr::Get();
        mgr->AddWriteListener(&RecordWrite);
        gCalls.clear();
        const CacheKey key{0, Symbol("H.Misc"), Symbol("/Levels/"), Symbol(compress ? "Door" : "Gate")};

        const std::vector<uint8> first = Compressible(300000, 1);
        CacheHandle* w = mgr->OpenWrite(key, 0, 1);
        w->Write(first.data(), uint32(first.size()), 0);
        w->Close();
        mgr->Update(~uint64(0));
        mgr->Flush();
        ASSERT_EQ(gCalls.size(), 1u);
        EXPECT_EQ(gCalls[0].outcome, kCacheWriteApplied);
        EXPECT_EQ(gCalls[0].compressed, compress);
        ASSERT_TRUE(mgr->Exists(key));
        ASSERT_EQ(mgr->GetSize(key), int32(first.size()));
        CacheHandle* probe = mgr->OpenRead(key);
        EXPECT_EQ(probe->IsCompressed(), compress != 0);
        probe->Close();
        EXPECT_EQ(ReadSync(mgr, key, 70000), first);
        EXPECT_EQ(ReadAsync(mgr, key), first);

        // Writing the entry again replaces it.
        const std::vector<uint8> second = Compressible(123457, 5);
        w = mgr->OpenWrite(key, 0, 1);
        w->Write(second.data(), uint32(second.size()), 0);
        w->Close();
        mgr->Flush();
        ASSERT_EQ(mgr->GetSize(key), int32(second.size()));
        EXPECT_EQ(ReadSync(mgr, key, uint32(second.size())), second);
        EXPECT_EQ(ReadAsync(mgr, key), second);
        ShutdownCache();
    }
}

TEST_F(CacheMgrFilesTest, StoredRawRoundTrip) {
    RoundTrip(0);
    EXPECT_TRUE(mFolder.Has("Cache.Windows/H.Misc.cache"));
    EXPECT_TRUE(mFolder.Has("Cache.Windows/H.Misc.toc"));
}

TEST_F(CacheMgrFilesTest, CompressedRoundTrip) { RoundTrip(1); }

}  // namespace

namespace {

// A name the table of contents cannot hold (more than 63 characters) is
// refused by the cache file: the listeners hear of a failure, and the entry
// does not appear.
TEST_F(CacheMgrFilesTest, WritesTheFileRefusesReachTheListenersAsFailures) {
    uint8 active[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    uint8 comp[8] = {};
    CacheMgr::Configure(active, comp, 64, 0, nullptr, 0);
    CacheMgr* mgr = CacheMgr::Get();
    mgr->AddWriteListener(&RecordWrite);
    const std::string longName(70, 'n');
    const CacheKey key{0, Symbol("H.Misc"), Symbol("/Levels/"), Symbol(longName.c_str())};
    const uint8 bytes[4] = {1, 2, 3, 4};
    CacheHandle* w = mgr->OpenWrite(key, 0, 0);
    w->Write(bytes, 4, 0);
    w->Close();
    mgr->Flush();
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].outcome, kCacheWriteFailed);
    EXPECT_FALSE(mgr->Exists(key));
}

}  // namespace
