// The cache thread: page reads shared between requests, delivery with and
// without decompression, the read throttle, damaged reads, writes, deletes,
// filters and cancelling. Most tests step the thread loop by hand
// (Start(false)), so nothing depends on timing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "App/System/CmdLine.h"
#include "Base/Platform/FileSystem.h"
#include "Base/Platform/Clock.h"
#include "Base/Platform/Threads.h"
#include "Base/Thread.h"
#include "Base/Timer.h"
#include "resources/cache/CacheFile.h"
#include "resources/cache/CacheThread.h"
#include "resources/cache/Compression.h"
#include "support/TempFolder.h"

namespace {

std::vector<uint8> CacheThreadPattern(size_t size, uint32 seed) {
    std::vector<uint8> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8((i / 7 + seed * 31 + (i % 13 == 0 ? i >> 9 : 0)) & 0xFF);
    return bytes;
}

std::vector<uint8> Noise(size_t size, uint32 seed) {
    std::vector<uint8> bytes(size);
    uint32 x = seed * 2654435761u + 1;
    for (uint8& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8(x);
    }
    return bytes;
}

std::vector<uint8> CacheThreadCompress(const std::vector<uint8>& raw) {
    std::vector<uint8> out(size_t(CompressBound(uint32(raw.size()))));
    uint32 size = uint32(out.size());
    EXPECT_TRUE(CompressBlocks(nullptr, out.data(), size, raw.data(), uint32(raw.size())));
    out.resize(size);
    return out;
}

// Writes resources into one cache file and its table.
struct CacheThreadCacheBuilder {
    String mPath;
    CacheTocEntries mEntries, mFree;
    CacheTocScopes mScopes;

    explicit CacheThreadCacheBuilder(const std::string& path) : mPath(path.c_str()) { CreateDirectoryPath(mPath); }
    CacheTocEntry Add(const char* scope, const char* name, const std::vector<uint8>& stored, uint32 unpacked) {
        CacheTocEntry entry;
        entry.mScope = Symbol(scope);
        entry.mName = Symbol(name);
        entry.mStoredSize = uint32(stored.size());
        entry.mUnpackedSize = unpacked;
        entry.mModified = 42;
        EXPECT_TRUE(AllocateCacheEntry(mPath, entry, stored.data(), mFree, mScopes, 0));
        InsertCacheTocEntry(mEntries, entry);
        return entry;
    }
    CacheTocEntry AddRaw(const char* scope, const char* name, const std::vector<uint8>& bytes) {
        return Add(scope, name, bytes, uint32(bytes.size()));
    }
};

CacheKey Key(const char* name, const char* cacheName = "B.Misc", int32 platform = 0) {
    CacheKey key;
    key.mPlatform = platform;
    key.mCacheName = Symbol(cacheName);
    key.mScope = Symbol("/Levels/");
    key.mName = Symbol(name);
    return key;
}

// A read request with its own buffer.
struct Read {
    CacheRequest mRequest;
    std::vector<uint8> mBuffer;

    Read(const CacheKey& key, uint64 offset, uint32 size, uint8 priority = 0) : mBuffer(size ? size : 1, 0xEE) {
        mRequest.mKey = key;
        mRequest.mKind = kCacheRead;
        mRequest.mPriority = priority;
        mRequest.mData = mBuffer.data();
        mRequest.mOffset = offset;
        mRequest.mSize = size;
        mRequest.mGroup = reinterpret_cast<uintptr>(this);
    }
    std::vector<uint8> Bytes() const { return std::vector<uint8>(mBuffer.begin(), mBuffer.begin() + mRequest.mSize); }
};

struct DamageRecord {
    int32 mCalls = 0;
    int32 mExitCode = 0;
    std::string mMessage;
};
DamageRecord gDamage;

void RecordDamage(int32 exitCode, const String& message) {
    ++gDamage.mCalls;
    gDamage.mExitCode = exitCode;
    gDamage.mMessage = message.CStr();
}

class CacheThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The cross-process cache lock is named after the root folder: a
        // folder of the test's own keeps tests run in parallel processes from
        // waiting on each other's lock. (Setting the root forgets the
        // installation kind, so that comes after.)
        mSavedRoot = GetRootDir();
        SetRootDirForTesting(mRoot.Str());
        CmdLine::SetStrippedInstallationForTesting(0);
        gDamage = DamageRecord();
        mPreviousHook = SetCacheErrorExitHook(&RecordDamage);
    }
    void TearDown() override {
        if (mThread) {
            mThread->Stop();
            DestroyCacheThread(mThread);
        }
        SetRootDirForTesting(mSavedRoot);
        SetCacheErrorExitHook(mPreviousHook);
        CmdLine::SetStrippedInstallationForTesting(-1);
    }
    String mSavedRoot;

    std::string CachePath(const char* file = "B.Misc") const {
        return mRoot / (std::string("Cache.Windows/") + file + ".cache");
    }

    void Start(bool threaded = false) {
        mThread = CreateCacheThread(mRoot.Str(), Symbol("_en"));
        mThread->SetDumpStateSleep(0);
        mThread->SetMissingStreamSleep(0);
        mThread->Start(threaded);
        if (!threaded) Settle();
    }

    // Steps the thread and the per-frame update until nothing moves.
    void Settle() {
        for (int i = 0; i < 64; ++i) {
            mThread->RunUntilIdle();
            mThread->Update(mCompleted, Deadline::Never());
            mThread->RunUntilIdle();
            if (mThread->IsIdle() && !mThread->GetCatalogue().HasQueuedTocLoads() &&
                mThread->GetCatalogue().GetTocParseQueueSize() == 0)
                break;
        }
    }

    void Queue(Read& read) { mThread->Queue(&read.mRequest); }

    bool IsCompleted(const CacheRequest& request) const {
        for (const CacheRequestQueue& queue : mCompleted)
            for (const CacheRequest* r : queue)
                if (r == &request) return true;
        return false;
    }

    TempFolder mRoot;
    CacheThreadImpl* mThread = nullptr;
    CacheRequestQueue mCompleted[3];
    CacheErrorExitHook mPreviousHook = nullptr;
};

}  // namespace

TEST_F(CacheThreadTest, TwoReadsOfOnePageCauseOneFileRead) {
    CacheThreadCacheBuilder builder(CachePath());
    const std::vector<uint8> a = CacheThreadPattern(100, 1), b = CacheThreadPattern(200, 2);
    builder.AddRaw("/Levels/", "A", a);
    builder.AddRaw("/Levels/", "B", b);
    Start();

    Read readA(Key("A"), 0, 100), readB(Key("B"), 0, 200);
    Queue(readA);
    Queue(readB);
    Settle();
    EXPECT_TRUE(IsCompleted(readA.mRequest));
    EXPECT_TRUE(IsCompleted(readB.mRequest));
    EXPECT_EQ(readA.Bytes(), a);
    EXPECT_EQ(readB.Bytes(), b);
    EXPECT_EQ(readA.mRequest.mFailed, 0);
    EXPECT_EQ(mThread->GetFileReadCount(), 1u);
    EXPECT_EQ(mThread->GetStatistics().mBytesRead, 65536u);
    EXPECT_EQ(mThread->GetStatistics().mBytesDelivered, 300u);

    // Everything in cached pages: served without another read.
    Read again(Key("B"), 50, 100);
    Queue(again);
    Settle();
    EXPECT_TRUE(IsCompleted(again.mRequest));
    EXPECT_EQ(again.Bytes(), std::vector<uint8>(b.begin() + 50, b.begin() + 150));
    EXPECT_EQ(mThread->GetFileReadCount(), 1u);
    EXPECT_TRUE(gDamage.mCalls == 0);
}

TEST_F(CacheThreadTest, ReadSpanningPagesPinsAndReleasesThemInOrder) {
    CacheThreadCacheBuilder builder(CachePath());
    builder.AddRaw("/Levels/", "Pad", CacheThreadPattern(1000, 9));  // starts the resource inside page 0
    const std::vector<uint8> big = CacheThreadPattern(2 * 65536 + 500, 3);
    builder.AddRaw("/Levels/", "Big", big);
    Start();

    Read read(Key("Big"), 0, uint32(big.size()));
    Queue(read);
    Settle();
    ASSERT_TRUE(IsCompleted(read.mRequest));
    EXPECT_EQ(read.Bytes(), big);
    EXPECT_EQ(mThread->GetFileReadCount(), 3u);
    for (uint32 i = 0; i < kCachePageCount; ++i) EXPECT_EQ(mThread->GetPage(i).mPins, 0) << i;

    // A part of it in the middle, from the cached pages.
    Read part(Key("Big"), 65000, 2000);
    Queue(part);
    Settle();
    EXPECT_EQ(part.Bytes(), std::vector<uint8>(big.begin() + 65000, big.begin() + 67000));
    EXPECT_EQ(mThread->GetFileReadCount(), 3u);
}

// Consecutive pages a read needs go to the file together, up to
// kCacheMergedPages at a time; pages already cached split the run and are not
// read again, and readers of the same pages share the reads.
TEST_F(CacheThreadTest, ConsecutivePagesAreReadTogether) {
    struct Case {
        const char* name;
        uint32 warmFirstPage, warmPages;  // pages of the entry read beforehand (0 pages: none)
        uint32 readers;                   // requests for the whole entry, queued together
        uint64 expectCalls;               // reads of the file for the whole entry
    };
    // The entry fills pages 0 to 40: 41 pages.
    const Case cases[] = {
        {"one reader", 0, 0, 1, 3},        // 16 + 16 + 9
        {"three readers", 0, 0, 3, 3},     // the same reads, shared
        {"middle cached", 10, 3, 1, 3},    // 10, then 16 + 12
        {"start cached", 0, 16, 1, 2},     // 16 + 9
    };
    uint32 index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A cache file and a cache thread of its own for each case.
        const std::string cacheName = "B.Merge" + std::to_string(index++);
        CacheThreadCacheBuilder builder(CachePath(cacheName.c_str()));
        const std::vector<uint8> big = Noise(41 * 65536 - 123, 5);
        const CacheTocEntry entry = builder.AddRaw("/Levels/", "Big", big);
        ASSERT_EQ(entry.mOffset, 0u);
        Start();

        uint64 warmCalls = 0;
        if (c.warmPages) {
            Read warm(Key("Big", cacheName.c_str()), uint64(c.warmFirstPage) * 65536, c.warmPages * 65536);
            Queue(warm);
            Settle();
            ASSERT_TRUE(IsCompleted(warm.mRequest));
            warmCalls = mThread->GetFileReadCallCount();
            ASSERT_EQ(mThread->GetFileReadCount(), c.warmPages);
        }
        std::vector<std::unique_ptr<Read>> reads;
        for (uint32 i = 0; i < c.readers; ++i) {
            reads.push_back(std::make_unique<Read>(Key("Big", cacheName.c_str()), 0, uint32(big.size())));
            Queue(*reads.back());
        }
        Settle();
        for (auto& r : reads) {
            ASSERT_TRUE(IsCompleted(r->mRequest));
            EXPECT_EQ(r->mRequest.mFailed, 0);
            EXPECT_TRUE(r->Bytes() == big);
        }
        EXPECT_EQ(mThread->GetFileReadCount(), 41u);  // every page once
        EXPECT_EQ(mThread->GetFileReadCallCount() - warmCalls, c.expectCalls);
        EXPECT_EQ(mThread->GetStatistics().mBytesRead, 41u * 65536u);
        for (uint32 i = 0; i < kCachePageCount; ++i) EXPECT_EQ(mThread->GetPage(i).mPins, 0) << i;

        mThread->Stop();
        DestroyCacheThread(mThread);
        mThread = nullptr;
        for (CacheRequestQueue& queue : mCompleted) queue.clear();
    }
    EXPECT_EQ(gDamage.mCalls, 0);
}

TEST_F(CacheThreadTest, CompressedReadsDecodeAndContinueTheirStream) {
    CacheThreadCacheBuilder builder(CachePath());
    const std::vector<uint8> raw = CacheThreadPattern(100000, 4);
    const std::vector<uint8> stored = CacheThreadCompress(raw);
    ASSERT_LT(stored.size(), raw.size());
    builder.Add("/Levels/", "Crate", stored, uint32(raw.size()));
    Start();
    EXPECT_TRUE(mThread->IsCompressed(Key("Crate")));
    EXPECT_EQ(mThread->GetSize(Key("Crate")), 100000);

    Read whole(Key("Crate"), 0, 100000);
    Queue(whole);
    Settle();
    ASSERT_TRUE(IsCompleted(whole.mRequest));
    EXPECT_EQ(whole.Bytes(), raw);

    // The second half, queued right behind the first: it continues the same
    // stream (parked as the first read's follower meanwhile).
    Read first(Key("Crate"), 0, 40000), second(Key("Crate"), 40000, 60000);
    Queue(first);
    Queue(second);
    mThread->Update(mCompleted, Deadline::Never());
    mThread->RunOnce();  // intake
    EXPECT_EQ(mThread->GetListCount(kListDeferred), 1u);
    Settle();
    ASSERT_TRUE(IsCompleted(first.mRequest));
    ASSERT_TRUE(IsCompleted(second.mRequest));
    EXPECT_EQ(first.Bytes(), std::vector<uint8>(raw.begin(), raw.begin() + 40000));
    EXPECT_EQ(second.Bytes(), std::vector<uint8>(raw.begin() + 40000, raw.end()));

    // A continuation queued later picks up the idle stream that stopped there.
    Read head(Key("Crate"), 0, 30000);
    Queue(head);
    Settle();
    Read tail(Key("Crate"), 30000, 70000);
    Queue(tail);
    Settle();
    ASSERT_TRUE(IsCompleted(tail.mRequest));
    EXPECT_EQ(tail.mRequest.mFailed, 0);
    EXPECT_EQ(tail.Bytes(), std::vector<uint8>(raw.begin() + 30000, raw.end()));

    // A private read context reads on its own stream, part after part.
    DecompStream* context = mThread->AcquireReadContext();
    ASSERT_NE(context, nullptr);
    std::vector<uint8> joined;
    for (uint32 offset = 0; offset < 100000; offset += 25000) {
        Read piece(Key("Crate"), offset, 25000);
        piece.mRequest.mStream = context;
        Queue(piece);
        Settle();
        ASSERT_TRUE(IsCompleted(piece.mRequest));
        EXPECT_EQ(piece.mRequest.mFailed, 0);
        joined.insert(joined.end(), piece.mBuffer.begin(), piece.mBuffer.end());
    }
    EXPECT_EQ(joined, raw);
    mThread->ReleaseReadContext(context);
    EXPECT_EQ(gDamage.mCalls, 0);
}

TEST_F(CacheThreadTest, ContinuationWithoutAStreamFailsCleanly) {
    CacheThreadCacheBuilder builder(CachePath());
    const std::vector<uint8> raw = CacheThreadPattern(50000, 5);
    builder.Add("/Levels/", "Crate", CacheThreadCompress(raw), uint32(raw.size()));
    Start();
    // Nothing has decoded up to 20000: there is no stream to continue.
    Read orphan(Key("Crate"), 20000, 1000);
    Queue(orphan);
    Settle();
    ASSERT_TRUE(IsCompleted(orphan.mRequest));
    EXPECT_EQ(orphan.mRequest.mFailed, 1);
    EXPECT_EQ(gDamage.mCalls, 0);
}

TEST_F(CacheThreadTest, ReadThrottleLimitsPagesPerSecond) {
    FakeTimerClock clock;
    CacheThreadCacheBuilder builder(CachePath());
    const std::vector<uint8> big = CacheThreadPattern(40 * 65536, 6);
    builder.AddRaw("/Levels/", "Movie", big);
    Start();
    mThread->SetReadThrottle(1);
    const int64 interval = mThread->GetThrottleInterval();
    EXPECT_EQ(interval, SecondsToTicks(0.0625));  // one 64 KB page at 1 MB/s

    Read read(Key("Movie"), 0, uint32(big.size()));
    Queue(read);
    Settle();
    EXPECT_EQ(mThread->GetFileReadCount(), 1u);
    clock.AdvanceTicks(interval - 1);
    Settle();
    EXPECT_EQ(mThread->GetFileReadCount(), 1u);
    clock.AdvanceTicks(1);
    Settle();
    EXPECT_EQ(mThread->GetFileReadCount(), 2u);
    // A long pause does not turn into a burst.
    clock.AdvanceSeconds(10.0);
    Settle();
    EXPECT_EQ(mThread->GetFileReadCount(), 3u);
    // One second in small steps: 16 pages.
    for (int i = 0; i < 64; ++i) {
        clock.AdvanceTicks(interval / 4);
        Settle();
    }
    EXPECT_EQ(mThread->GetFileReadCount(), 3u + 16u);
    EXPECT_EQ(mThread->GetFileReadCallCount(), 3u + 16u);  // paced page by page, never merged

    // No throttle: the rest comes at once, in merged reads.
    mThread->SetReadThrottle(0);
    Settle();
    ASSERT_TRUE(IsCompleted(read.mRequest));
    EXPECT_EQ(mThread->GetFileReadCount(), 40u);
    EXPECT_EQ(mThread->GetFileReadCallCount(), 3u + 16u + 2u);
    EXPECT_EQ(read.Bytes(), big);
}

TEST_F(CacheThreadTest, DamagedBlockTakesTheCacheErrorPath) {
    CacheThreadCacheBuilder builder(CachePath());
    const std::vector<uint8> raw = CacheThreadPattern(40000, 7);
    std::vector<uint8> stored = CacheThreadCompress(raw);
    stored[2] = 0;  // rawLength 0: a block no writer makes
    stored[3] = 0;
    builder.Add("/Levels/", "Crate", stored, uint32(raw.size()));
    Start();

    Read read(Key("Crate"), 0, uint32(raw.size()));
    read.mRequest.mDone = Semaphore(0, 2);
    Queue(read);
    Settle();
    // The waiter is woken once, and learns of the damage from the update.
    EXPECT_TRUE(read.mRequest.mDone.Wait(0));
    EXPECT_FALSE(read.mRequest.mDone.Wait(0));
    EXPECT_EQ(gDamage.mCalls, 1);
    EXPECT_EQ(gDamage.mExitCode, 1);
    EXPECT_NE(gDamage.mMessage.find(CachePath() + " has been damaged."), std::string::npos) << gDamage.mMessage;
    EXPECT_NE(gDamage.mMessage.find("/Windows/B.Misc/Levels/Crate could not be decompressed."), std::string::npos);
    EXPECT_NE(gDamage.mMessage.find("The safest way to correct this problem is to delete the cache file."),
              std::string::npos);
    ASSERT_TRUE(IsCompleted(read.mRequest));
    EXPECT_EQ(read.mRequest.mFailed, 1);
    EXPECT_EQ(read.mRequest.mStream, nullptr);
}

TEST_F(CacheThreadTest, ShortOrImpossibleReadsTakeTheCacheErrorPath) {
    struct Case {
        const char* what;
        bool truncate;  // the file shrank after its table was read
        bool remove;    // the file cannot be opened: the read cannot be issued
    } cases[] = {{"short read", true, false}, {"read not issued", false, true}};
    for (const Case& c : cases) {
        TempFolder root;
        CmdLine::SetStrippedInstallationForTesting(0);
        gDamage = DamageRecord();
        const std::string path = root / "Cache.Windows/B.Misc.cache";
        CacheThreadCacheBuilder builder(path);
        const std::vector<uint8> bytes = CacheThreadPattern(70000, 8);
        builder.AddRaw("/Levels/", "Wall", bytes);
        CacheThreadImpl* thread = CreateCacheThread(root.Str(), Symbol("_en"));
        thread->SetDumpStateSleep(0);
        thread->Start(false);
        CacheRequestQueue completed[3];
        auto settle = [&] {
            for (int i = 0; i < 32; ++i) {
                thread->RunUntilIdle();
                thread->Update(completed, Deadline::Never());
            }
        };
        settle();
        if (c.truncate) std::filesystem::resize_file(path, 1000);
        if (c.remove) {
            thread->GetCatalogue().CloseFiles();
            std::filesystem::remove(path);
            thread->GetCatalogue().OpenFiles();
        }
        Read read(Key("Wall"), 0, uint32(bytes.size()));
        thread->Queue(&read.mRequest);
        settle();
        EXPECT_EQ(gDamage.mCalls, 1) << c.what;
        EXPECT_EQ(gDamage.mExitCode, 1) << c.what;
        EXPECT_EQ(read.mRequest.mFailed, 1) << c.what;
        EXPECT_TRUE(thread->IsIdle()) << c.what;  // nothing left waiting for a completion
        thread->Stop();
        DestroyCacheThread(thread);
    }
}

TEST(CacheThreadDeath, DamagedReadEndsTheProcessWithExitCode1) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempFolder root;
    CacheThreadCacheBuilder builder(root / "Cache.Windows/B.Misc.cache");
    std::vector<uint8> stored = CacheThreadCompress(CacheThreadPattern(20000, 2));
    stored[2] = stored[3] = 0;
    builder.Add("/Levels/", "Crate", stored, 20000);
    EXPECT_EXIT(
        {
            CmdLine::SetStrippedInstallationForTesting(0);
            CacheThreadImpl* thread = CreateCacheThread(root.Str(), Symbol("_en"));
            thread->Start(false);
            CacheRequestQueue completed[3];
            Read read(Key("Crate"), 0, 20000);
            for (int i = 0; i < 32; ++i) {
                if (i == 4) thread->Queue(&read.mRequest);
                thread->RunUntilIdle();
                thread->Update(completed, Deadline::Never());
            }
            std::exit(0);  // not reached
        },
        ::testing::ExitedWithCode(1), "has been damaged");
}

TEST_F(CacheThreadTest, MissingResourceFailsWithoutBlockingItsList) {
    CacheThreadCacheBuilder builder(CachePath());
    const std::vector<uint8> a = CacheThreadPattern(64, 1);
    builder.AddRaw("/Levels/", "A", a);
    Start();
    EXPECT_FALSE(mThread->Exists(Key("Ghost"), true));
    Read ghost(Key("Ghost"), 0, 10), real(Key("A"), 0, 64);
    Queue(ghost);
    Queue(real);
    Settle();
    ASSERT_TRUE(IsCompleted(ghost.mRequest));
    EXPECT_EQ(ghost.mRequest.mFailed, 1);
    ASSERT_TRUE(IsCompleted(real.mRequest));
    EXPECT_EQ(real.Bytes(), a);

    // A read past the end of a resource is refused, not served from its neighbour.
    Read beyond(Key("A"), 60, 10);
    Queue(beyond);
    Settle();
    ASSERT_TRUE(IsCompleted(beyond.mRequest));
    EXPECT_EQ(beyond.mRequest.mFailed, 1);
}

TEST(CacheCompressionChoice, KeepsCompressionOnlyWhenItSavesMoreThanFivePercent) {
    struct Case {
        uint32 stored, size;
        bool keep;
    } cases[] = {{960, 1000, false}, {950, 1000, false}, {949, 1000, true}, {1000, 1000, false},
                 {1200, 1000, false}, {1, 1000, true}, {0, 0, false}};
    for (const Case& c : cases) EXPECT_EQ(IsWorthCompressing(c.stored, c.size), c.keep) << c.stored << "/" << c.size;
}

TEST_F(CacheThreadTest, WritesAndDeletesAreAppliedByUpdate) {
    CacheThreadCacheBuilder builder(CachePath());
    builder.AddRaw("/Levels/", "Old", CacheThreadPattern(300, 1));
    Start();

    const std::vector<uint8> packable = CacheThreadPattern(50000, 2);
    const std::vector<uint8> noise = Noise(5000, 3);
    struct Write {
        const char* name;
        const std::vector<uint8>* bytes;
        int32 compression;
        bool expectCompressed;
    } writes[] = {{"Packed", &packable, kCacheCompress, true},
                  {"Noise", &noise, kCacheCompress, false},
                  {"Plain", &packable, kCacheStoreRaw, false}};
    std::vector<std::unique_ptr<CacheRequest>> requests;
    std::vector<std::vector<uint8>> storedBuffers;
    for (const Write& w : writes) {
        auto request = std::make_unique<CacheRequest>();
        request->mKey = Key(w.name);
        request->mKind = kCacheWrite;
        request->mData = const_cast<uint8*>(w.bytes->data());
        request->mSize = uint32(w.bytes->size());
        request->mCompression = w.compression;
        request->mModified = 777;
        request->mDone = Semaphore(0, 1);
        if (w.compression == kCacheCompress) {
            storedBuffers.emplace_back(size_t(CompressBound(request->mSize)));
            request->mStoredData = storedBuffers.back().data();
            request->mStoredCapacity = uint32(storedBuffers.back().size());
        }
        mThread->Queue(request.get());
        requests.push_back(std::move(request));
    }
    CacheRequest remove;
    remove.mKey = Key("Old");
    remove.mKind = kCacheDelete;
    mThread->Queue(&remove);

    // Queued changes answer lookups before they reach the files.
    EXPECT_EQ(mThread->GetPendingUpdates(), 4u);
    EXPECT_EQ(mThread->GetSize(Key("Plain")), 50000);
    EXPECT_EQ(mThread->GetTimeStamp(Key("Plain")), 777u);
    EXPECT_EQ(mThread->GetSize(Key("Old")), -1);
    EXPECT_FALSE(mThread->Exists(Key("Old"), true));

    Settle();
    EXPECT_EQ(mThread->GetPendingUpdates(), 0u);
    EXPECT_EQ(mThread->GetReadyUpdates(), 0u);
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_TRUE(IsCompleted(*requests[i])) << writes[i].name;
        EXPECT_TRUE(requests[i]->mDone.Wait(0)) << writes[i].name;
        EXPECT_EQ(mThread->IsCompressed(Key(writes[i].name)), writes[i].expectCompressed) << writes[i].name;
        EXPECT_EQ(mThread->GetTimeStamp(Key(writes[i].name)), 777u);
        Read back(Key(writes[i].name), 0, requests[i]->mSize);
        Queue(back);
        Settle();
        ASSERT_TRUE(IsCompleted(back.mRequest));
        EXPECT_EQ(back.Bytes(), *writes[i].bytes) << writes[i].name;
    }
    EXPECT_TRUE(IsCompleted(remove));
    EXPECT_FALSE(mThread->Exists(Key("Old"), true));
    // The table on disk agrees.
    CacheTocEntries entries, freeBlocks;
    CacheTocScopes scopes;
    ASSERT_TRUE(LoadCacheToc(String(CachePath().c_str()), entries, freeBlocks, scopes));
    EXPECT_EQ(entries.Size(), 3u);
    EXPECT_EQ(freeBlocks.Size(), 1u);
}

TEST_F(CacheThreadTest, FilterHoldsBackAllButNormalPriority) {
    CacheThreadCacheBuilder builder(CachePath("B.Misc"));
    builder.AddRaw("/Levels/", "A", CacheThreadPattern(100, 1));
    CacheThreadCacheBuilder other(CachePath("B.Other"));
    other.AddRaw("/Levels/", "B", CacheThreadPattern(100, 2));
    Start();
    CacheFilter filter{Symbol("/Movies/"), Symbol("Intro")};
    EXPECT_TRUE(mThread->SetFilter(filter));
    EXPECT_FALSE(mThread->SetFilter(filter));  // one filter at a time

    Read high(Key("A"), 0, 100, kCachePriorityHigh), normal(Key("B", "B.Other"), 0, 100, kCachePriorityNormal);
    Queue(high);
    Queue(normal);
    Settle();
    EXPECT_TRUE(IsCompleted(normal.mRequest));
    EXPECT_FALSE(IsCompleted(high.mRequest));
    EXPECT_EQ(mThread->GetListCount(kListPending), 1u);

    mThread->ClearFilter();
    EXPECT_FALSE(mThread->GetFilter().IsSet());
    Settle();
    EXPECT_TRUE(IsCompleted(high.mRequest));
}

TEST_F(CacheThreadTest, BoostPauseAndCancel) {
    CacheThreadCacheBuilder builder(CachePath());
    builder.AddRaw("/Levels/", "A", CacheThreadPattern(100, 1));
    Start();

    Read low(Key("A"), 0, 100, kCachePriorityLow);
    Queue(low);
    mThread->Boost(low.mRequest.mGroup, 1);  // index 1: nothing
    EXPECT_EQ(mThread->GetListCount(kListSubmitted, 2), 1u);
    mThread->Boost(low.mRequest.mGroup, 2);
    EXPECT_EQ(mThread->GetListCount(kListSubmitted, 2), 0u);
    EXPECT_EQ(mThread->GetListCount(kListSubmitted, 1), 1u);
    EXPECT_EQ(low.mRequest.mPriority, 1);
    Settle();
    EXPECT_TRUE(IsCompleted(low.mRequest));

    // While paused, the low-priority list is not taken in.
    mThread->Pause();
    mThread->Pause();
    Read later(Key("A"), 0, 50, kCachePriorityLow);
    Queue(later);
    Settle();
    EXPECT_FALSE(IsCompleted(later.mRequest));
    mThread->Resume();
    EXPECT_TRUE(mThread->IsPaused());
    mThread->Resume();
    mThread->Resume();  // 0 stays 0
    EXPECT_FALSE(mThread->IsPaused());
    Settle();
    EXPECT_TRUE(IsCompleted(later.mRequest));

    // Cancel retires a group's reads without failing them.
    Read one(Key("A"), 0, 10), two(Key("A"), 10, 10), three(Key("A"), 20, 10);
    Queue(one);
    Queue(two);
    EXPECT_TRUE(mThread->Cancel(one.mRequest.mGroup));
    EXPECT_FALSE(mThread->Cancel(one.mRequest.mGroup));
    mThread->Update(mCompleted, Deadline::Never());
    EXPECT_TRUE(IsCompleted(one.mRequest));
    EXPECT_EQ(one.mRequest.mFailed, 0);
    // CancelAll fails everything still queued.
    Queue(three);
    mThread->CancelAll();
    Settle();
    for (Read* r : {&two, &three}) {
        EXPECT_TRUE(IsCompleted(r->mRequest));
        EXPECT_EQ(r->mRequest.mFailed, 1);
    }
    EXPECT_TRUE(mThread->IsIdle());
    mThread->Purge();
}

TEST_F(CacheThreadTest, StatisticsResetAndSnapshot) {
    CacheThreadCacheBuilder builder(CachePath());
    builder.AddRaw("/Levels/", "A", CacheThreadPattern(100, 1));
    Start();
    Read read(Key("A"), 0, 100);
    Queue(read);
    Settle();
    CacheStatistics copy = mThread->GetStatistics();
    EXPECT_EQ(copy.mBytesRead, 65536u);
    EXPECT_EQ(copy.mSeeks, 1u);  // another file than the last one read
    mThread->TickStatistics(copy);
    EXPECT_EQ(mThread->GetStatisticsSnapshot().mBytesRead, 65536u);
    mThread->ResetStatistics();
    EXPECT_EQ(mThread->GetStatistics().mBytesRead, 0u);
    EXPECT_EQ(mThread->GetStatistics().mSeeks, 0u);
    EXPECT_EQ(mThread->GetRunningStatistics().mBytesRead, 65536u);  // the running copy is kept
}

TEST_F(CacheThreadTest, ThreadedReadsComplete) {
    CacheThreadCacheBuilder builder(CachePath());
    std::vector<std::vector<uint8>> contents;
    for (uint32 i = 0; i < 12; ++i) {
        contents.push_back(CacheThreadPattern(30000 + i * 7000, i));
        std::string name = "R" + std::to_string(i);
        if (i % 2)
            builder.Add("/Levels/", name.c_str(), CacheThreadCompress(contents.back()), uint32(contents.back().size()));
        else
            builder.AddRaw("/Levels/", name.c_str(), contents.back());
    }
    mThread = CreateCacheThread(mRoot.Str(), Symbol("_en"));
    mThread->Start(true);

    std::vector<std::unique_ptr<Read>> reads;
    for (uint32 i = 0; i < 12; ++i) {
        std::string name = "R" + std::to_string(i);
        reads.push_back(std::make_unique<Read>(Key(name.c_str()), 0, uint32(contents[i].size()), uint8(i % 3)));
        reads.back()->mRequest.mDone = Semaphore(0, 1);
        Queue(*reads.back());
    }
    // Frames: the update hands requests over and parses tables; the wait
    // bound is generous and only guards against a hang.
    for (int frame = 0; frame < 2000; ++frame) {
        mThread->Update(mCompleted, Deadline::Never());
        bool all = true;
        for (auto& r : reads) all = all && IsCompleted(r->mRequest);
        if (all) break;
        reads.front()->mRequest.mDone.Wait(5);
    }
    for (uint32 i = 0; i < 12; ++i) {
        ASSERT_TRUE(IsCompleted(reads[i]->mRequest)) << i;
        EXPECT_EQ(reads[i]->mRequest.mFailed, 0);
        EXPECT_EQ(reads[i]->Bytes(), contents[i]) << i;
    }

    // A compressed write is prepared on the cache thread and applied by the update.
    const std::vector<uint8> packable = CacheThreadPattern(300000, 9);
    std::vector<uint8> stored(size_t(CompressBound(uint32(packable.size()))));
    CacheRequest write;
    write.mKey = Key("Written");
    write.mKind = kCacheWrite;
    write.mData = const_cast<uint8*>(packable.data());
    write.mSize = uint32(packable.size());
    write.mCompression = kCacheCompress;
    write.mStoredData = stored.data();
    write.mStoredCapacity = uint32(stored.size());
    mThread->Queue(&write);
    for (int frame = 0; frame < 2000 && !IsCompleted(write); ++frame) {
        mThread->Update(mCompleted, Deadline::Never());
        Platform::SleepMs(2);
    }
    ASSERT_TRUE(IsCompleted(write));
    EXPECT_TRUE(mThread->IsCompressed(Key("Written")));
    Read back(Key("Written"), 0, uint32(packable.size()));
    back.mRequest.mDone = Semaphore(0, 1);
    Queue(back);
    for (int frame = 0; frame < 2000 && !IsCompleted(back.mRequest); ++frame) {
        mThread->Update(mCompleted, Deadline::Never());
        back.mRequest.mDone.Wait(2);
    }
    ASSERT_TRUE(IsCompleted(back.mRequest));
    EXPECT_EQ(back.Bytes(), packable);
    EXPECT_EQ(gDamage.mCalls, 0);
}

// Another process (here: another lock object over the same cache folder)
// wants to write: the update lets go of the files and the read lock, waits
// for the writer and reloads the tables, so the writer's change is seen.
// The cross-process read slot is a mutex, owned by the thread that took it.
// A threaded cache started on one thread and destroyed on another leaves every
// slot free (while the starting thread still runs), so a writer of any
// process can come in.
TEST_F(CacheThreadTest, CacheDestroyedOnAnotherThreadLeavesNoReadSlotHeld) {
    CacheThreadCacheBuilder builder(CachePath());
    builder.AddRaw("/Levels/", "A", CacheThreadPattern(100, 1));
    String name;
    MakeCacheLockName(name, GetRootDir());
    // Opened first, so the slot table outlives the cache's own opening of it.
    Platform::NamedLockSet* set = Platform::OpenNamedLockSet(name.CStr(), NamedReadWriteLock::kReadSlots + 1);
    ASSERT_NE(set, nullptr);
    std::atomic<int> stage{0};
    std::thread starter([&] {
        Start(true);
        stage = 1;
        while (stage != 2) Platform::SleepMs(1);  // stays alive meanwhile
    });
    while (stage != 1) Platform::SleepMs(1);
    std::thread([&] {
        DestroyCacheThread(mThread);
        mThread = nullptr;
    }).join();
    for (uint32 i = 0; i <= NamedReadWriteLock::kReadSlots; ++i) {
        const int32 result = Platform::LockNamedMutex(set, i, 0);
        EXPECT_TRUE(result == Platform::kLockTaken || result == Platform::kLockAbandoned) << "slot " << i;
        Platform::UnlockNamedMutex(set, i);
    }
    Platform::CloseNamedLockSet(set);
    stage = 2;
    starter.join();
}

// Synchronous reads of stored bytes are served at once on the calling thread,
// and only when nothing stands in the way; otherwise the request is left for
// the queue (ReadNow returns false and writes nothing).
TEST_F(CacheThreadTest, ReadNowServesStoredBytesOnlyWhenNothingStandsInTheWay) {
    CacheThreadCacheBuilder builder(CachePath());
    const std::vector<uint8> raw = CacheThreadPattern(300000, 3);
    const std::vector<uint8> packed = CacheThreadPattern(40000, 4);
    builder.AddRaw("/Levels/", "Raw", raw);
    builder.Add("/Levels/", "Packed", CacheThreadCompress(packed), uint32(packed.size()));
    builder.AddRaw("/Levels/", "Rewritten", CacheThreadPattern(1000, 5));
    Start();

    const struct {
        const char* name;
        uint64 offset;
        uint32 size;
        bool servedNow;
    } cases[] = {
        {"Raw", 0, 300000, true},     {"Raw", 123457, 65536, true}, {"Raw", 299999, 1, true},
        {"Raw", 299999, 2, false},    {"Packed", 0, 100, false},    {"Missing", 0, 10, false},
        {"Rewritten", 0, 1000, false},  // a write of it is queued below
    };
    CacheRequest rewrite;
    const std::vector<uint8> newer = CacheThreadPattern(1000, 6);
    rewrite.mKey = Key("Rewritten");
    rewrite.mKind = kCacheWrite;
    rewrite.mData = const_cast<uint8*>(newer.data());
    rewrite.mSize = uint32(newer.size());
    rewrite.mModified = 777;
    rewrite.mCompression = kCacheStoreRaw;
    mThread->Queue(&rewrite);
    const uint64 delivered = mThread->GetStatistics().mBytesDelivered;
    uint64 expectDelivered = delivered;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " at " << c.offset << " for " << c.size);
        Read read(Key(c.name), c.offset, c.size);
        EXPECT_EQ(mThread->ReadNow(&read.mRequest), c.servedNow);
        if (c.servedNow) {
            expectDelivered += c.size;
            EXPECT_EQ(read.Bytes(), std::vector<uint8>(raw.begin() + c.offset, raw.begin() + c.offset + c.size));
        } else {
            EXPECT_EQ(read.mBuffer, std::vector<uint8>(read.mBuffer.size(), 0xEE)) << "written although refused";
        }
    }
    EXPECT_EQ(mThread->GetStatistics().mBytesDelivered, expectDelivered);

    Settle();
    ASSERT_TRUE(IsCompleted(rewrite));

    // A read throttle keeps every read on the queue.
    mThread->SetReadThrottle(1);
    Read throttled(Key("Raw"), 0, 100);
    EXPECT_FALSE(mThread->ReadNow(&throttled.mRequest));
    mThread->SetReadThrottle(0);
}

TEST_F(CacheThreadTest, YieldsToAWriterAndReloadsTheTables) {
    const String savedRoot = GetRootDir();
    SetRootDirForTesting(mRoot.Str());  // a lock name of this test's own
    CacheThreadCacheBuilder builder(CachePath());
    builder.AddRaw("/Levels/", "A", CacheThreadPattern(100, 1));
    Start();
    EXPECT_FALSE(mThread->Exists(Key("New"), true));

    std::atomic<int> stage{0};
    std::thread writer([&] {
        ReadWriteLock* lock = CreateCacheLock();
        ASSERT_NE(lock, nullptr);
        const bool waited = lock->LockWrite();  // waits for the cache thread's read slot
        EXPECT_TRUE(waited);
        stage = 1;
        CacheThreadCacheBuilder other(CachePath());
        other.mEntries = builder.mEntries;
        other.mFree = builder.mFree;
        other.mScopes = builder.mScopes;
        other.AddRaw("/Levels/", "New", CacheThreadPattern(50, 2));
        lock->UnlockWrite();
        lock->UnlockRead();
        delete lock;
        stage = 2;
    });
    // Frames until the writer has come and gone (the bound only guards a hang).
    for (int frame = 0; frame < 5000 && stage != 2; ++frame) {
        mThread->Update(mCompleted, Deadline::Never());
        Platform::SleepMs(1);
    }
    writer.join();
    ASSERT_EQ(stage.load(), 2);
    Settle();
    EXPECT_TRUE(mThread->Exists(Key("New"), true));
    Read read(Key("New"), 0, 50);
    Queue(read);
    Settle();
    ASSERT_TRUE(IsCompleted(read.mRequest));
    EXPECT_EQ(read.Bytes(), CacheThreadPattern(50, 2));
    mThread->Stop();
    DestroyCacheThread(mThread);
    mThread = nullptr;
    SetRootDirForTesting(savedRoot);
}

namespace {

// Many reads at once on the threaded backend, more bytes than the page
// memory holds, from two files, raw and compressed, in three priorities, some
// of them continuing a compressed read queued just before: every request is
// handed back exactly once and its done semaphore is signalled exactly once
// (a maximum of 2 lets a second signal show), with the right bytes.
TEST_F(CacheThreadTest, ThreadedStressHandsEveryRequestBackOnce) {
    constexpr uint32 kEntries = 96;
    CacheThreadCacheBuilder bodies(CachePath("B.Misc"));
    CacheThreadCacheBuilder headers(CachePath("H.Misc"));
    std::vector<std::vector<uint8>> contents;
    for (uint32 i = 0; i < kEntries; ++i) {
        // Small ones share pages; large ones span several (12 MB in all).
        const size_t size = i % 4 == 0 ? 200000 + i * 1000 : 64 + (i * 97) % 3000;
        contents.push_back(i % 3 == 0 ? Noise(size, i) : CacheThreadPattern(size, i));
        std::string name = "S" + std::to_string(i);
        CacheThreadCacheBuilder& builder = i % 2 ? headers : bodies;
        if (i % 3 == 1)
            builder.Add("/Levels/", name.c_str(), CacheThreadCompress(contents.back()), uint32(contents.back().size()));
        else
            builder.AddRaw("/Levels/", name.c_str(), contents.back());
    }
    mThread = CreateCacheThread(mRoot.Str(), Symbol("_en"));
    mThread->Start(true);

    struct Expect {
        uint32 entry;
        uint64 offset;
    };
    std::vector<std::unique_ptr<Read>> reads;
    std::vector<Expect> expected;
    for (uint32 round = 0; round < 3; ++round)
        for (uint32 i = 0; i < kEntries; ++i) {
            std::string name = "S" + std::to_string(i);
            const char* cacheName = i % 2 ? "H.Misc" : "B.Misc";
            const uint32 size = uint32(contents[i].size());
            const uint8 priority = uint8((i + round) % 3);
            // A compressed entry read in two halves: the second continues the
            // first one's stream (same priority, queued right after it).
            const bool halves = i % 3 == 1 && round == 1 && size > 16;
            const uint32 first = halves ? size / 2 : size;
            reads.push_back(std::make_unique<Read>(Key(name.c_str(), cacheName), 0, first, priority));
            expected.push_back({i, 0});
            if (halves) {
                reads.push_back(std::make_unique<Read>(Key(name.c_str(), cacheName), first, size - first, priority));
                expected.push_back({i, first});
            }
        }
    for (auto& r : reads) r->mRequest.mDone = Semaphore(0, 2);
    // Queued in bursts between updates, as frames would.
    size_t queued = 0;
    std::vector<uint32> handedBack(reads.size(), 0);
    auto collect = [&] {
        for (CacheRequestQueue& queue : mCompleted) {
            for (CacheRequest* request : queue)
                for (size_t k = 0; k < reads.size(); ++k)
                    if (&reads[k]->mRequest == request) ++handedBack[k];
            queue.clear();
        }
    };
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // a hang guard only
    size_t done = 0;
    while (done < reads.size()) {
        // Both halves of a read go in one burst, so the second finds the first.
        for (size_t n = 0; (n < 37 || (queued < reads.size() && expected[queued].offset != 0)) && queued < reads.size();
             ++n)
            Queue(*reads[queued++]);
        mThread->Update(mCompleted, Deadline::Never());
        collect();
        done = 0;
        for (uint32 count : handedBack) done += count != 0;
        if (done < reads.size() && queued == reads.size()) {
            // Wait on a request not yet handed back (its signal may come first).
            for (size_t k = 0; k < reads.size(); ++k)
                if (!handedBack[k]) {
                    if (reads[k]->mRequest.mDone.Wait(5)) reads[k]->mRequest.mDone.Signal();
                    break;
                }
        }
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "a request was never handed back: " << done << " of "
                                                            << reads.size();
    }
    for (int extra = 0; extra < 10; ++extra) {
        mThread->Update(mCompleted, Deadline::Never());
        collect();
    }
    EXPECT_TRUE(mThread->IsIdle());
    for (size_t k = 0; k < reads.size(); ++k) {
        CacheRequest& request = reads[k]->mRequest;
        EXPECT_EQ(handedBack[k], 1u) << k;
        EXPECT_EQ(request.mFailed, 0) << k;
        EXPECT_TRUE(request.mDone.Wait(0)) << "not signalled: " << k;
        EXPECT_FALSE(request.mDone.Wait(0)) << "signalled twice: " << k;
        const std::vector<uint8>& all = contents[expected[k].entry];
        const std::vector<uint8> want(all.begin() + ptrdiff_t(expected[k].offset),
                                      all.begin() + ptrdiff_t(expected[k].offset + request.mSize));
        EXPECT_TRUE(reads[k]->Bytes() == want) << k;
    }
    EXPECT_EQ(gDamage.mCalls, 0);
}

}  // namespace
