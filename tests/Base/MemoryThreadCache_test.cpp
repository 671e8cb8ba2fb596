// Engine heaps under many threads: blocks freed on other threads than the one
// that allocated them, counters kept per thread and folded, blocks that wait
// in a thread's cache (refused like freed ones, handed back when the thread
// ends), and heap-emptied reports that see every thread's counts.
// The last test switches heap-emptied reports on for the whole process (which
// also turns the per-thread counters off), so it stays last in this file.
#include "Base/Memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

NS_DEFINE_HEAP(gHeapCrossA, "CrossA");
NS_DEFINE_HEAP(gHeapCrossB, "CrossB");
NS_DEFINE_HEAP(gHeapTwice, "Twice");
NS_DEFINE_HEAP(gHeapEmptiedLate, "EmptiedLate");

struct Handed {
    unsigned char* p;
    size_t size;
    MemHeap* heap;
    unsigned char fill;
};

// A queue of blocks from producers to consumers.
class BlockQueue {
public:
    void Push(const Handed& h) {
        std::lock_guard<std::mutex> lock(mMutex);
        mBlocks.push_back(h);
        mReady.notify_one();
    }
    bool Pop(Handed* out) {
        std::unique_lock<std::mutex> lock(mMutex);
        mReady.wait(lock, [&] { return !mBlocks.empty() || mClosed; });
        if (mBlocks.empty()) return false;
        *out = mBlocks.front();
        mBlocks.pop_front();
        return true;
    }
    void Close() {
        std::lock_guard<std::mutex> lock(mMutex);
        mClosed = true;
        mReady.notify_all();
    }

private:
    std::mutex mMutex;
    std::condition_variable mReady;
    std::deque<Handed> mBlocks;
    bool mClosed = false;
};

size_t SmallOrMixedSize(std::mt19937& rng) {
    uint32_t roll = rng() % 100;
    if (roll < 80) return 1 + rng() % 1024;  // the sizes thread caches hold
    if (roll < 97) return 1025 + rng() % 6000;
    return kMemDirectThreshold + rng() % 65536;
}

bool Intact(const Handed& h) {
    for (size_t i = 0; i < h.size; ++i)
        if (h.p[i] != h.fill) return false;
    return true;
}

}  // namespace

TEST(MemoryThreadCache, CrossThreadFreesKeepCountersAndTheSpaceExact) {
    ResetHeapCounters();
    MemStats before;
    MemGetStats(nullptr, &before);

    constexpr int kProducers = 4, kConsumers = 4, kSteps = 6000;
    BlockQueue queue;
    std::atomic<size_t> allocs{0}, chunkBytes{0}, damaged{0}, failed{0};
    std::atomic<bool> stop{false};

    auto produce = [&](uint32_t seed) {
        std::mt19937 rng(seed);
        std::vector<Handed> own;
        for (int step = 0; step < kSteps; ++step) {
            MemHeap* heap = (rng() & 1) ? &gHeapCrossA : &gHeapCrossB;
            Handed h{nullptr, SmallOrMixedSize(rng), heap, static_cast<unsigned char>(rng())};
            h.p = static_cast<unsigned char*>(MemAlloc(heap, h.size, true));
            if (!h.p) {
                ++failed;
                continue;
            }
            ++allocs;
            chunkBytes += MemBlockChunkSize(h.p);
            std::memset(h.p, h.fill, h.size);
            if (rng() % 3 == 0) {
                own.push_back(h);  // freed later by this thread
            } else {
                queue.Push(h);
            }
            if (own.size() > 40) {
                for (const Handed& o : own) {
                    if (!Intact(o)) ++damaged;
                    MemFree(o.heap, o.p);
                }
                own.clear();
            }
        }
        for (const Handed& o : own) {
            if (!Intact(o)) ++damaged;
            MemFree(o.heap, o.p);
        }
    };
    auto consume = [&] {
        Handed h;
        while (queue.Pop(&h)) {
            if (!Intact(h)) ++damaged;
            MemFree(h.heap, h.p);
        }
    };
    // Walks the space and folds counters while the others run.
    auto watch = [&] {
        while (!stop.load()) {
            if (!MemCheckSpace()) ++damaged;
            FoldHeapCounters();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };

    std::vector<std::thread> producers, consumers;
    std::thread watcher(watch);
    for (int i = 0; i < kConsumers; ++i) consumers.emplace_back(consume);
    for (int i = 0; i < kProducers; ++i) producers.emplace_back(produce, 1000u + 31u * i);
    for (auto& t : producers) t.join();
    queue.Close();
    for (auto& t : consumers) t.join();
    stop = true;
    watcher.join();

    EXPECT_EQ(failed.load(), 0u);
    EXPECT_EQ(damaged.load(), 0u) << "a block was damaged or a walk failed";
    FoldHeapCounters();
    EXPECT_EQ(gHeapCrossA.mLiveAllocs + gHeapCrossB.mLiveAllocs, 0u);
    EXPECT_EQ(gHeapCrossA.mBytesInUse + gHeapCrossB.mBytesInUse, 0u);
    EXPECT_EQ(gHeapCrossA.mTotalAllocs + gHeapCrossB.mTotalAllocs, allocs.load());
    EXPECT_EQ(gHeapCrossA.mTotalBytes + gHeapCrossB.mTotalBytes, chunkBytes.load());
    MemStats after;
    MemGetStats(nullptr, &after);
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
    EXPECT_EQ(after.bytesInUse, before.bytesInUse);
    EXPECT_TRUE(MemCheckSpace());
    // Every thread above has ended and handed its cache back; MemTrim empties
    // this thread's own.
    MemTrim(0);
    EXPECT_EQ(MemCachedBlocks(), 0u);
}

TEST(MemoryThreadCache, EndingThreadHandsItsCachedBlocksBack) {
#ifdef NS_MEM_SYSTEM_BLOCKS
    GTEST_SKIP() << "every block goes straight back to the system allocator here";
#endif
    std::thread([] {
        std::vector<void*> blocks;
        for (size_t size = 1; size <= 1024; size += 7) blocks.push_back(MemAlloc(&gHeapCrossA, size, true));
        for (void* b : blocks) MemFree(&gHeapCrossA, b);
        EXPECT_GT(MemCachedBlocks(), 0u) << "small frees are expected to wait in the thread's cache";
    }).join();
    MemTrim(0);
    EXPECT_EQ(MemCachedBlocks(), 0u);
    EXPECT_TRUE(MemCheckSpace());
}

// A block waiting in a cache is no live block: a second free (from its own
// thread or another) changes nothing, and the block is handed out only once.
TEST(MemoryThreadCache, SecondFreeOfACachedBlockIsRefused) {
    struct Case {
        const char* name;
        bool secondFreeElsewhere;
        size_t size;
    };
    const Case cases[] = {
        {"same thread, smallest chunk", false, 8},
        {"same thread, 1000 bytes", false, 1000},
        {"other thread, 48 bytes", true, 48},
        {"other thread, 600 bytes", true, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* p = MemAlloc(&gHeapTwice, c.size, true);
        ASSERT_NE(p, nullptr);
        MemFree(&gHeapTwice, p);
        FoldHeapCounters();
        const size_t live = gHeapTwice.mLiveAllocs;
        const size_t bytes = gHeapTwice.mBytesInUse;
        EXPECT_EQ(MemUsableSize(p), 0u);
        EXPECT_EQ(MemBlockChunkSize(p), 0u);
        EXPECT_EQ(MemRealloc(&gHeapTwice, p, 16, false), nullptr);
        if (c.secondFreeElsewhere) {
            std::thread([&] { MemFree(&gHeapTwice, p); }).join();
        } else {
            MemFree(&gHeapTwice, p);
        }
        FoldHeapCounters();
        EXPECT_EQ(gHeapTwice.mLiveAllocs, live);
        EXPECT_EQ(gHeapTwice.mBytesInUse, bytes);
        void* a = MemAlloc(&gHeapTwice, c.size, true);
        void* b = MemAlloc(&gHeapTwice, c.size, true);
        EXPECT_NE(a, b);
        EXPECT_TRUE(MemCheckSpace());
        MemFree(&gHeapTwice, a);
        MemFree(&gHeapTwice, b);
    }
}

namespace {
NS_DEFINE_HEAP(gHeapResetRace, "ResetRace");
// Heaps first listed while the counters are being reset and read.
MemHeap gHeapsListedLate[8] = {
    {"ResetLate0", 0, 1, nullptr, 0, 0, 0, 0}, {"ResetLate1", 0, 1, nullptr, 0, 0, 0, 0},
    {"ResetLate2", 0, 1, nullptr, 0, 0, 0, 0}, {"ResetLate3", 0, 1, nullptr, 0, 0, 0, 0},
    {"ResetLate4", 0, 1, nullptr, 0, 0, 0, 0}, {"ResetLate5", 0, 1, nullptr, 0, 0, 0, 0},
    {"ResetLate6", 0, 1, nullptr, 0, 0, 0, 0}, {"ResetLate7", 0, 1, nullptr, 0, 0, 0, 0},
};
}  // namespace

// A frame resets the totals and reads the heap list every frame while job
// workers allocate (small blocks through their caches, large ones under the
// lock) and list new heaps. After a reset the totals hold only allocations
// not finished before it began: a reset undone by a racing count would leave
// the older totals in place. Live counts are never touched by a reset.
TEST(MemoryThreadCache, CounterResetBesideAllocatingWorkersKeepsEveryFigureExact) {
    constexpr int kWorkers = 4, kSteps = 3000;
    // Allocations begun and finished: one counted after a reset began was not
    // finished before it, and was begun before the figures were read.
    std::atomic<size_t> begun{0}, done{0};
    std::atomic<int> running{kWorkers};
    auto work = [&](int w) {
        std::mt19937 rng(77u + unsigned(w));
        std::vector<void*> held;
        for (int step = 0; step < kSteps; ++step) {
            // Blocks above 1 KiB are counted under the lock, smaller ones in the thread's cache.
            const size_t size = (rng() % 2 == 0) ? 2048 + rng() % 8192 : 8 + rng() % 900;
            ++begun;
            void* p = MemAlloc(&gHeapResetRace, size, true);
            ++done;
            held.push_back(p);
            if (held.size() > 16) {
                MemFree(&gHeapResetRace, held.front());
                held.erase(held.begin());
            }
            if (step % 500 == 0) {
                MemHeap* late = &gHeapsListedLate[(w * 2 + step / 500) % 8];
                MemFree(late, MemAlloc(late, 32, true));
            }
        }
        for (void* p : held) MemFree(&gHeapResetRace, p);
        --running;
    };
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) workers.emplace_back(work, w);

    size_t overCounted = 0, resets = 0;
    MemHeapFigures listed[256];
    while (running.load() > 0) {
        for (int burst = 0; burst < 32; ++burst) ResetHeapCounters();
        const size_t doneBefore = done.load();
        ResetHeapCounters();
        const MemHeapFigures figures = GetHeapFigures(&gHeapResetRace);
        if (figures.totalAllocs > begun.load() - doneBefore) ++overCounted;
        ++resets;
        const uint32 n = CopyHeapList(listed, 256);
        ASSERT_LE(n, 256u);
        for (uint32 i = 1; i < n; ++i) ASSERT_LT(std::strcmp(listed[i - 1].name, listed[i].name), 0);
        MemStats stats;
        MemGetStats(nullptr, &stats);
    }
    for (auto& t : workers) t.join();
    EXPECT_GT(resets, 0u);
    EXPECT_EQ(overCounted, 0u) << "a reset was undone by a count racing with it";
    const MemHeapFigures after = GetHeapFigures(&gHeapResetRace);
    EXPECT_EQ(after.liveAllocs, 0u);
    EXPECT_EQ(after.bytesInUse, 0u);
    // Quiet again: the totals count exactly the allocations after a reset.
    ResetHeapCounters();
    void* one = MemAlloc(&gHeapResetRace, 100, true);
    void* two = MemAlloc(&gHeapResetRace, 5000, true);
    const MemHeapFigures counted = GetHeapFigures(&gHeapResetRace);
    EXPECT_EQ(counted.totalAllocs, 2u);
    EXPECT_EQ(counted.totalBytes, MemBlockChunkSize(one) + MemBlockChunkSize(two));
    MemFree(&gHeapResetRace, one);
    MemFree(&gHeapResetRace, two);
}

namespace {
NS_DEFINE_HEAP(gHeapPages, "Pages");

// Cache lines a live block's chunk covers (its two leading words included).
void AddLines(std::vector<std::pair<uintptr_t, int>>* lines, const void* block, int thread) {
    const uintptr_t begin = reinterpret_cast<uintptr_t>(block) - kMemChunkOverhead;
    const uintptr_t end = begin + MemBlockChunkSize(block);
    for (uintptr_t line = begin / 64; line <= (end - 1) / 64; ++line) lines->push_back({line, thread});
}

// Waits until `count` threads have arrived.
class Gate {
public:
    explicit Gate(int count) : mLeft(count) {}
    void ArriveAndWait() {
        std::unique_lock<std::mutex> lock(mMutex);
        if (--mLeft == 0) mOpen.notify_all();
        mOpen.wait(lock, [&] { return mLeft <= 0; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mOpen;
    int mLeft;
};
}  // namespace

// Threads that allocate small blocks of every size side by side never get
// blocks on a common cache line, while the figures count every chunk.
TEST(MemoryThreadCache, BlocksOfDifferentThreadsShareNoCacheLine) {
#ifdef NS_MEM_SYSTEM_BLOCKS
    GTEST_SKIP() << "blocks come from the system allocator here";
#endif
    constexpr int kThreads = 4;
    const MemHeapFigures start = GetHeapFigures(&gHeapPages);
    std::vector<std::vector<void*>> blocks(kThreads);
    std::vector<size_t> chunkBytes(kThreads);
    std::vector<std::pair<uintptr_t, int>> lines;
    std::mutex linesMutex;
    Gate allocated(kThreads), checked(kThreads + 1), counted(kThreads + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(5u + unsigned(t));
            for (int i = 0; i < 3000; ++i) {
                // Interleaved in time with the other threads: sizes of every page class.
                const size_t size = 1 + rng() % 1024;
                blocks[t].push_back(MemAlloc(&gHeapPages, size, true));
                chunkBytes[t] += MemChunkSize(size);
                if (i % 64 == 0) std::this_thread::yield();
            }
            allocated.ArriveAndWait();
            {
                std::lock_guard<std::mutex> lock(linesMutex);
                for (void* b : blocks[t]) AddLines(&lines, b, t);
            }
            checked.ArriveAndWait();
            counted.ArriveAndWait();
            for (void* b : blocks[t]) MemFree(&gHeapPages, b);
        });
    }
    checked.ArriveAndWait();  // every thread holds its blocks now
    std::sort(lines.begin(), lines.end());
    size_t shared = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].first == lines[i - 1].first && lines[i].second != lines[i - 1].second) ++shared;
    }
    const MemHeapFigures held = GetHeapFigures(&gHeapPages);
    counted.ArriveAndWait();
    for (auto& t : threads) t.join();
    EXPECT_EQ(shared, 0u) << "cache lines holding blocks of two threads";
    EXPECT_EQ(held.liveAllocs - start.liveAllocs, size_t(kThreads) * 3000);
    size_t chunks = 0;
    for (size_t c : chunkBytes) chunks += c;
    EXPECT_EQ(held.bytesInUse - start.bytesInUse, chunks);
    const MemHeapFigures after = GetHeapFigures(&gHeapPages);
    EXPECT_EQ(after.liveAllocs, start.liveAllocs);
    EXPECT_EQ(after.bytesInUse, start.bytesInUse);
}

// Blocks freed by another thread than their owner go back to the owner's page
// (the owner gets them again), also once the owner has ended; nothing is lost
// or counted twice, and the pages go back to the space once they are empty.
TEST(MemoryThreadCache, FreesFromOtherThreadsReturnToTheOwnersPages) {
#ifdef NS_MEM_SYSTEM_BLOCKS
    constexpr bool kPages = false;  // blocks come from the system allocator: figures only
#else
    constexpr bool kPages = true;
#endif
    struct Case {
        const char* name;
        size_t size;
        bool ownerEndsFirst;
    };
    const Case cases[] = {
        {"owner running, 24 bytes", 24, false},
        {"owner running, 1000 bytes", 1000, false},
        {"owner ended, 24 bytes", 24, true},
        {"owner ended, 200 bytes", 200, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        constexpr size_t kCount = 300;
        const MemHeapFigures start = GetHeapFigures(&gHeapPages);
        std::vector<void*> blocks;
        std::mutex m;
        std::condition_variable cv;
        int phase = 0;  // 1: blocks handed over, 2: freed elsewhere
        size_t outside = 0;  // blocks the owner got again from pages it did not have
        std::thread owner([&] {
            for (size_t i = 0; i < kCount; ++i) {
                blocks.push_back(MemAlloc(&gHeapPages, c.size, true));
                std::memset(blocks.back(), 0x5A, c.size);
            }
            std::unique_lock<std::mutex> lock(m);
            phase = 1;
            cv.notify_all();
            if (c.ownerEndsFirst) return;
            cv.wait(lock, [&] { return phase == 2; });
            // The remote frees are drained into this thread's pages and handed
            // out again: as many blocks again need no page (16 KiB) it did not have.
            std::vector<uintptr_t> pages;
            for (void* b : blocks) pages.push_back(reinterpret_cast<uintptr_t>(b) >> 14);
            std::sort(pages.begin(), pages.end());
            std::vector<void*> again;
            for (size_t i = 0; i < kCount; ++i) again.push_back(MemAlloc(&gHeapPages, c.size, true));
            for (void* b : again)
                outside += !std::binary_search(pages.begin(), pages.end(), reinterpret_cast<uintptr_t>(b) >> 14);
            for (void* b : again) MemFree(&gHeapPages, b);
        });
        {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return phase == 1; });
        }
        if (c.ownerEndsFirst) owner.join();
        std::thread freer([&] {
            for (void* b : blocks) MemFree(&gHeapPages, b);
            for (void* b : blocks) MemFree(&gHeapPages, b);  // second frees change nothing
        });
        freer.join();
        {
            std::lock_guard<std::mutex> lock(m);
            phase = 2;
            cv.notify_all();
        }
        if (!c.ownerEndsFirst) {
            owner.join();
            if (kPages) {
                EXPECT_EQ(outside, 0u) << "remote frees did not come back to the owner's pages";
            }
        }
        const MemHeapFigures end = GetHeapFigures(&gHeapPages);
        EXPECT_EQ(end.liveAllocs, start.liveAllocs);
        EXPECT_EQ(end.bytesInUse, start.bytesInUse);
        EXPECT_EQ(end.totalAllocs - start.totalAllocs, c.ownerEndsFirst ? kCount : 2 * kCount);
        EXPECT_EQ(end.totalBytes - start.totalBytes,
                  (c.ownerEndsFirst ? kCount : 2 * kCount) * MemChunkSize(c.size));
        MemTrim(0);
        if (kPages) {
            EXPECT_EQ(MemCachedBlocks(), 0u);
        }
        EXPECT_TRUE(MemCheckSpace());
    }
}

// Threads churn small blocks (random replace, some freed by a neighbour);
// while all hold their blocks the figures match them exactly, and afterwards
// the totals count every allocation and chunk.
TEST(MemoryThreadCache, FiguresExactAfterChurn) {
    constexpr int kThreads = 4, kSlots = 512, kSteps = 20000;
    ResetHeapCounters();
    const MemHeapFigures start = GetHeapFigures(&gHeapPages);
    MemStats spaceStart;
    MemGetStats(nullptr, &spaceStart);
    std::vector<size_t> allocs(kThreads), bytes(kThreads), heldBytes(kThreads);
    std::vector<std::vector<void*>> handed(kThreads);  // freed by the next thread
    Gate holding(kThreads + 1), counted(kThreads + 1), handedOver(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(900u + unsigned(t));
            std::vector<void*> slots(kSlots);
            std::vector<size_t> sizes(kSlots);
            for (int i = 0; i < kSlots; ++i) {
                sizes[i] = 8 + rng() % 249;
                slots[i] = MemAlloc(&gHeapPages, sizes[i], true);
                ++allocs[t];
                bytes[t] += MemChunkSize(sizes[i]);
            }
            for (int step = 0; step < kSteps; ++step) {
                const uint32_t r = rng();
                const int i = int(r % kSlots);
                if (step % 16 == 0) handed[t].push_back(slots[i]);
                else MemFree(&gHeapPages, slots[i]);
                sizes[i] = 8 + (r >> 9) % 249;
                slots[i] = MemAlloc(&gHeapPages, sizes[i], true);
                ++allocs[t];
                bytes[t] += MemChunkSize(sizes[i]);
            }
            handedOver.ArriveAndWait();
            for (void* b : handed[(t + 1) % kThreads]) MemFree(&gHeapPages, b);
            for (size_t s : sizes) heldBytes[t] += MemChunkSize(s);
            holding.ArriveAndWait();
            counted.ArriveAndWait();
            for (void* b : slots) MemFree(&gHeapPages, b);
        });
    }
    holding.ArriveAndWait();
    const MemHeapFigures held = GetHeapFigures(&gHeapPages);
    MemStats spaceHeld;
    MemGetStats(nullptr, &spaceHeld);
    counted.ArriveAndWait();
    for (auto& t : threads) t.join();
    size_t allAllocs = 0, allBytes = 0, allHeld = 0;
    for (int t = 0; t < kThreads; ++t) {
        allAllocs += allocs[t];
        allBytes += bytes[t];
        allHeld += heldBytes[t];
    }
    EXPECT_EQ(held.liveAllocs - start.liveAllocs, size_t(kThreads) * kSlots);
    EXPECT_EQ(held.bytesInUse - start.bytesInUse, allHeld);
    EXPECT_EQ(spaceHeld.liveBlocks - spaceStart.liveBlocks, size_t(kThreads) * kSlots);
    EXPECT_EQ(spaceHeld.bytesInUse - spaceStart.bytesInUse, allHeld);
    const MemHeapFigures end = GetHeapFigures(&gHeapPages);
    EXPECT_EQ(end.liveAllocs, start.liveAllocs);
    EXPECT_EQ(end.bytesInUse, start.bytesInUse);
    EXPECT_EQ(end.totalAllocs, allAllocs);
    EXPECT_EQ(end.totalBytes, allBytes);
    MemStats spaceEnd;
    MemGetStats(nullptr, &spaceEnd);
    EXPECT_EQ(spaceEnd.liveBlocks, spaceStart.liveBlocks);
    EXPECT_EQ(spaceEnd.bytesInUse, spaceStart.bytesInUse);
    EXPECT_TRUE(MemCheckSpace());
}

namespace {
std::vector<std::string> gEmptiedLate;
void RecordEmptiedLate(MemHeap* heap) {
    if (heap == &gHeapEmptiedLate) gEmptiedLate.push_back(heap->mName);
}
}  // namespace

// Other threads allocated the blocks (their counts still sit in their own
// deltas, the threads still run); this thread frees them after the switch.
TEST(MemoryThreadCache, ZZHeapEmptiedReportSeesEveryThreadsCounts) {
    constexpr int kThreads = 3, kEach = 60;
    std::vector<void*> blocks(kThreads * kEach);
    std::mutex m;
    std::condition_variable cv;
    int ready = 0;
    bool release = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) blocks[t * kEach + i] = MemAlloc(&gHeapEmptiedLate, 24 + i, true);
            std::unique_lock<std::mutex> lock(m);
            ++ready;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
        });
    }
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return ready == kThreads; });
    }
    gEmptiedLate.clear();
    SetHeapEmptiedCallback(RecordEmptiedLate);
    EnableHeapEmptyReports();
    EXPECT_TRUE(gEmptiedLate.empty());
    for (size_t i = 0; i < blocks.size(); ++i) {
        MemFree(&gHeapEmptiedLate, blocks[i]);
        if (i + 1 < blocks.size()) {
            ASSERT_TRUE(gEmptiedLate.empty()) << "reported empty with " << blocks.size() - i - 1 << " blocks left";
        }
    }
    EXPECT_EQ(gEmptiedLate, std::vector<std::string>{"EmptiedLate"});
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
        cv.notify_all();
    }
    for (auto& t : threads) t.join();
    SetHeapEmptiedCallback(nullptr);
    FoldHeapCounters();
    EXPECT_EQ(gHeapEmptiedLate.mLiveAllocs, 0u);
    EXPECT_EQ(gHeapEmptiedLate.mBytesInUse, 0u);
}
