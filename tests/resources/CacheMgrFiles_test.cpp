// The cache manager over the cache thread and real cache files: what a
// write puts into a cache file comes back unchanged through synchronous and
// asynchronous reads, stored raw and block-compressed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "App/System/CmdLine.h"
#include "Base/Platform/Clock.h"
#include "resources/cache/CacheMgr.h"
#include "resources/cache/CacheThread.h"
#include "support/TempFolder.h"

namespace {

struct ListenerCall {
    uint32 size;
    int32 compressed;
    int32 outcome;
};
std::vector<ListenerCall> gCalls;

void CacheMgrFilesRecordWrite(const CacheKey&, uint32 size, const ByteBuffer&, int32 compressed, int32 outcome) {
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
        // The cross-process cache lock is named after the root folder: one
        // of the test's own keeps parallel test processes apart. (Setting the
        // root forgets the installation kind, so that comes after.)
        mSavedRoot = GetRootDir();
        SetRootDirForTesting(mFolder.Str());
        CmdLine::SetStrippedInstallationForTesting(0);
        mPrevious = SetCacheBackendFactory(nullptr);  // the cache thread
        SetCacheRootFolder(mFolder.Str());
        gCalls.clear();
    }
    void TearDown() override {
        ShutdownCache();
        SetRootDirForTesting(mSavedRoot);
        SetCacheBackendFactory(mPrevious);
        SetCacheRootFolder(String());
        CmdLine::SetStrippedInstallationForTesting(-1);
    }
    TempFolder mFolder;
    CacheBackendFactory mPrevious = nullptr;
    String mSavedRoot;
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
        mgr->AddWriteListener(&CacheMgrFilesRecordWrite);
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
    mgr->AddWriteListener(&CacheMgrFilesRecordWrite);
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

namespace {

struct ReadSlot {
    std::atomic<int32> calls{0};
    std::atomic<bool> success{true};
};
void CountRead(bool success, void* user) {
    ReadSlot* slot = static_cast<ReadSlot*>(user);
    slot->calls.fetch_add(1);
    if (!success) slot->success = false;
}

// Several managers, each on a thread of its own over its own cache thread and
// the same cache files, read at once: asynchronous reads in flight while
// synchronous reads come and go, compressed entries read in two parts, some
// asynchronous handles closed before their bytes came. Every callback comes
// exactly once, never for a handle closed early, and every byte is right.
TEST_F(CacheMgrFilesTest, ConcurrentReadersGetEveryCompletionExactlyOnce) {
    constexpr uint32 kEntries = 240;
    constexpr uint32 kThreads = 4;
    constexpr uint32 kRounds = 3;
    uint8 active[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    uint8 comp[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    CacheMgr::Configure(active, comp, 64, 0, nullptr, 0);
    std::vector<CacheKey> keys;
    std::vector<std::vector<uint8>> contents;
    {
        CacheMgr* mgr = CacheMgr::Get();
        for (uint32 i = 0; i < kEntries; ++i) {
            // Mostly small entries sharing pages, some spanning several.
            const size_t size = i % 16 == 5 ? 90000 + i * 300 : 64 + (i * 131) % 449;
            contents.push_back(i % 3 == 0 ? std::vector<uint8>(size) : Compressible(size, i));
            if (i % 3 == 0)
                for (size_t j = 0; j < size; ++j) contents.back()[j] = uint8((j * 2654435761u + i) >> 13);
            const std::string name = "E" + std::to_string(i);
            keys.push_back(CacheKey{0, Symbol(i % 2 ? "H.Misc" : "B.Misc"), Symbol("/Stress/"), Symbol(name.c_str())});
            CacheHandle* w = mgr->OpenWrite(keys.back(), 0, i % 2);
            w->Write(contents.back().data(), uint32(size), 0);
            w->Close();
        }
        mgr->Flush();
        ShutdownCache();
    }

    std::atomic<int32> failures{0};
    // Symbols are made on one thread only: the backends are started and their
    // tables parsed (which names every entry) here, before the readers run.
    std::vector<CacheThreadImpl*> backends;
    for (uint32 t = 0; t < kThreads; ++t) {
        backends.push_back(CreateCacheThread(mFolder.Str(), Symbol("_en")));
        backends.back()->Start(true);
        ASSERT_TRUE(backends.back()->Exists(keys[0], true));
        ASSERT_TRUE(backends.back()->Exists(keys[1], true));
    }
    auto reader = [&](uint32 seed) {
        CacheMgr mgr(backends[seed - 1]);  // owns the backend from here
        auto fail = [&](const char* what, uint32 i) {
            if (failures.fetch_add(1) < 20) ADD_FAILURE() << what << " (entry " << i << ", reader " << seed << ")";
        };
        std::vector<uint32> order(kEntries);
        for (uint32 i = 0; i < kEntries; ++i) order[i] = i;
        uint32 x = seed * 2654435761u + 7;
        for (uint32 round = 0; round < kRounds; ++round) {
            for (uint32 i = kEntries; i-- > 1;) {
                x = x * 1664525u + 1013904223u;
                std::swap(order[i], order[(x >> 8) % (i + 1)]);
            }
            std::vector<std::vector<uint8>> buffers(kEntries);
            std::vector<std::unique_ptr<ReadSlot>> slots(kEntries);
            std::vector<CacheHandle*> handles(kEntries, nullptr);
            std::vector<bool> closedEarly(kEntries, false);
            for (uint32 n = 0; n < kEntries; ++n) {
                const uint32 i = order[n];
                const uint32 size = uint32(contents[i].size());
                buffers[i].assign(size, 0xEE);
                slots[i] = std::make_unique<ReadSlot>();
                CacheHandle* h = mgr.OpenReadAsync(keys[i], &CountRead, slots[i].get(), int32((n + round) % 3));
                const uint32 first = i % 4 == 1 ? size / 3 : size;
                bool refused = h->Read(buffers[i].data(), first) != kCacheReadPending;
                if (first < size && h->Read(buffers[i].data() + first, size - first) != kCacheReadPending)
                    refused = true;
                handles[i] = h;
                if (refused) fail("async read refused", i);
                if (refused || n % 7 == 3) {
                    h->Close();  // before its bytes came: no callback
                    handles[i] = nullptr;
                    closedEarly[i] = true;
                }
                if (n % 5 == 2) {
                    const uint32 j = order[(n * 7 + 3) % kEntries];
                    std::vector<uint8> bytes(contents[j].size(), 0xEE);
                    CacheHandle* s = mgr.OpenRead(keys[j]);
                    if (s->Read(bytes.data(), uint32(bytes.size())) != kCacheReadDone) fail("sync read failed", j);
                    s->Close();
                    if (bytes != contents[j]) fail("sync read bytes differ", j);
                }
                if (n % 50 == 49) mgr.Update(~uint64(0));
            }
            // Every callback must come; the bound only turns a hang into a failure.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            for (;;) {
                mgr.Update(~uint64(0));
                uint32 waiting = 0;
                for (uint32 i = 0; i < kEntries; ++i) waiting += !closedEarly[i] && slots[i]->calls.load() == 0;
                if (waiting == 0) break;
                if (std::chrono::steady_clock::now() > giveUp) {
                    fail("callbacks never came (a lost completion)", waiting);
                    return;
                }
                std::this_thread::yield();
            }
            for (int extra = 0; extra < 5; ++extra) mgr.Update(~uint64(0));
            for (uint32 i = 0; i < kEntries; ++i) {
                if (closedEarly[i]) {
                    if (slots[i]->calls.load() != 0) fail("callback of a closed handle", i);
                    continue;
                }
                if (slots[i]->calls.load() != 1) fail("callback not called exactly once", i);
                if (!slots[i]->success.load()) fail("read reported failure", i);
                if (buffers[i] != contents[i]) fail("async read bytes differ", i);
                handles[i]->Close();
            }
        }
        mgr.Flush();
    };
    std::vector<std::thread> threads;
    for (uint32 t = 0; t < kThreads; ++t) threads.emplace_back(reader, t + 1);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
