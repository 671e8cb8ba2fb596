// Engine heaps: counters, heap list, callbacks, realloc/aligned paths, foreign
// pointers and a multi-threaded randomised run checked against a model.
#include "Base/Memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Base/Platform/VirtualMemory.h"

namespace {

#ifdef NS_MEM_SYSTEM_BLOCKS
constexpr bool kBoundaryTagSpace = false;  // blocks come from the system allocator
#else
constexpr bool kBoundaryTagSpace = true;
#endif

// A heap's fields with every thread's counted calls folded in.
const MemHeap& Folded(const MemHeap& h) {
    FoldHeapCounters();
    return h;
}

// Allocation from a static initialiser, before main() runs.
struct EarlyAllocation {
    bool gotBlock = false;
    size_t chunk = 0;
    bool countersBack = false;
    EarlyAllocation() {
        size_t before = Folded(gHeapTemp).mLiveAllocs;
        void* p = MemAlloc(&gHeapTemp, 100, true);
        gotBlock = p != nullptr;
        chunk = MemBlockChunkSize(p);
        if (p) std::memset(p, 0x5A, 100);
        MemFree(&gHeapTemp, p);
        countersBack = Folded(gHeapTemp).mLiveAllocs == before;
    }
};
EarlyAllocation gEarly;

struct HeapSnapshot {
    size_t bytes, live, totalAllocs, totalBytes;
};
HeapSnapshot Snap(const MemHeap& h) {
    FoldHeapCounters();
    return {h.mBytesInUse, h.mLiveAllocs, h.mTotalAllocs, h.mTotalBytes};
}

// Records out-of-memory calls; allocates inside, which only works when the
// allocator lock has been released before the call.
struct OomLog {
    int calls = 0;
    std::string heap;
    size_t size = 0;
    bool allocatedInside = false;
};
OomLog gOom;
void RecordOom(const char* heap, size_t size) {
    ++gOom.calls;
    gOom.heap = heap ? heap : "";
    gOom.size = size;
    void* p = MemAlloc(&gHeapTemp, 64, false);
    gOom.allocatedInside = p != nullptr;
    MemFree(&gHeapTemp, p);
}

// A second thread stays alive meanwhile, so the allocator really takes its
// lock (with one thread in the process it has no one to exclude).
class OomFixture : public ::testing::Test {
protected:
    void SetUp() override {
        gOom = OomLog{};
        SetOutOfMemoryCallback(RecordOom);
        mIdle = std::thread([this] {
            while (!mStop.load()) std::this_thread::yield();
        });
    }
    void TearDown() override {
        mStop = true;
        mIdle.join();
        SetOutOfMemoryCallback(nullptr);
    }
    std::atomic<bool> mStop{false};
    std::thread mIdle;
};

NS_DEFINE_HEAP(gHeapChunks, "TestChunks");

// Smallest chunk that can hold `size` bytes: size + 16 rounded up to 16, at least 32.
size_t LeastChunk(size_t size) {
    size_t c = (size + 31) & ~size_t(15);
    return c < kMemMinChunk ? kMemMinChunk : c;
}
// A fresh block takes the chunk of the rule, or 16 bytes more when the free
// chunk it is cut from leaves too little to split off.
bool FreshChunkOk(size_t size, size_t chunk) {
    size_t rule = MemChunkSize(size);
    if (rule >= kMemDirectThreshold || !kBoundaryTagSpace) return chunk == rule;
    return chunk == rule || chunk == rule + 16;
}

}  // namespace

TEST(MemoryEarly, StaticInitialiserCanAllocate) {
    EXPECT_TRUE(gEarly.gotBlock);
    EXPECT_TRUE(FreshChunkOk(100, gEarly.chunk));
    EXPECT_EQ(MemChunkSize(100), 128u);
    EXPECT_TRUE(gEarly.countersBack);
}

// This build's chunk rule: size + 16 rounded up to 16, at least 32; from the
// direct threshold on, whole pages less 16.
TEST(MemoryChunks, ChunkRuleAndCounters) {
    const size_t page = Platform::PageSize();
    // 300000 + 16 rounded to 16 is the chunk asked for; the region adds a 16-byte fence.
    const size_t bigRegion = (((300000 + 31) & ~size_t(15)) + 16 + page - 1) / page * page;
    struct Case {
        size_t request;
        size_t chunk;
    } cases[] = {
        {1, 32},   {6, 32},    {16, 32},   {17, 48},          {100, 128},
        {240, 256}, {241, 272}, {1000, 1024}, {300000, bigRegion - 16},
    };
    EXPECT_EQ(MemChunkSize(0), 0u);
    EXPECT_EQ(MemChunkSize(kMemMaxRequest), 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(MemChunkSize(c.request), c.chunk);
        HeapSnapshot before = Snap(gHeapChunks);
        void* p = MemAlloc(&gHeapChunks, c.request, true);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kMemAlignment, 0u);
        EXPECT_GE(MemUsableSize(p), c.request);
        std::memset(p, 0xA5, MemUsableSize(p));
        size_t chunk = MemBlockChunkSize(p);
        EXPECT_TRUE(FreshChunkOk(c.request, chunk)) << chunk;
        EXPECT_EQ(Folded(gHeapChunks).mBytesInUse - before.bytes, chunk);
        EXPECT_EQ(Folded(gHeapChunks).mTotalBytes - before.totalBytes, chunk);
        EXPECT_EQ(Folded(gHeapChunks).mLiveAllocs - before.live, 1u);
        EXPECT_EQ(Folded(gHeapChunks).mTotalAllocs - before.totalAllocs, 1u);
        MemFree(&gHeapChunks, p);
        HeapSnapshot after = Snap(gHeapChunks);
        EXPECT_EQ(after.bytes, before.bytes);
        EXPECT_EQ(after.live, before.live);
        EXPECT_EQ(after.totalAllocs, before.totalAllocs + 1);  // totals only grow
    }
}

TEST_F(OomFixture, ZeroSizeIsNullWithoutCallback) {
    HeapSnapshot before = Snap(gHeapTemp);
    EXPECT_EQ(MemAlloc(&gHeapTemp, 0, true), nullptr);
    EXPECT_EQ(MemAllocAligned(&gHeapTemp, 64, 0, true), nullptr);
    EXPECT_EQ(TempAlloc(0, 16), nullptr);
    EXPECT_EQ(gOom.calls, 0);
    HeapSnapshot after = Snap(gHeapTemp);
    EXPECT_EQ(after.live, before.live);
    EXPECT_EQ(after.totalAllocs, before.totalAllocs);
}

TEST_F(OomFixture, ExhaustionCallsBackAfterTheLockIsReleased) {
    const size_t huge = size_t(1) << 50;  // beyond any address space here
    EXPECT_EQ(MemAlloc(&gHeapTemp, huge, false), nullptr);
    EXPECT_EQ(gOom.calls, 0);

    EXPECT_EQ(MemAlloc(&gHeapTemp, huge, true), nullptr);
    EXPECT_EQ(gOom.calls, 1);
    EXPECT_EQ(gOom.heap, "Temp");
    EXPECT_EQ(gOom.size, huge);
    EXPECT_TRUE(gOom.allocatedInside);

    EXPECT_EQ(MemAlloc(&gHeapTemp, kMemMaxRequest, true), nullptr);  // the largest-request rule
    EXPECT_EQ(gOom.calls, 2);
    EXPECT_EQ(gOom.size, kMemMaxRequest);

    // Aligned: the callback sees the padded request; oversized ones are refused quietly.
    EXPECT_EQ(MemAllocAligned(&gHeapTemp, 64, huge, true), nullptr);
    EXPECT_EQ(gOom.calls, 3);
    EXPECT_GT(gOom.size, huge + 64);
    EXPECT_EQ(MemAllocAligned(&gHeapTemp, 64, kMemMaxRequest - 64, true), nullptr);
    EXPECT_EQ(gOom.calls, 3);

    // Realloc: a failed move keeps the old block; an oversized request is refused quietly.
    char* p = static_cast<char*>(MemAlloc(&gHeapTemp, 40, true));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "still here", 11);
    EXPECT_EQ(MemRealloc(&gHeapTemp, p, huge, true), nullptr);
    EXPECT_EQ(gOom.calls, 4);
    EXPECT_EQ(MemRealloc(&gHeapTemp, p, kMemMaxRequest, true), nullptr);
    EXPECT_EQ(gOom.calls, 4);
    EXPECT_STREQ(p, "still here");
    MemFree(&gHeapTemp, p);

    CallOutOfMemory("Thread", 0);
    EXPECT_EQ(gOom.calls, 5);
    EXPECT_EQ(gOom.heap, "Thread");
    EXPECT_EQ(GetOutOfMemoryCallback(), &RecordOom);
}

namespace {
NS_DEFINE_HEAP(gHeapLua, "Lua");
NS_DEFINE_HEAP(gHeapCache, "Cache");
NS_DEFINE_HEAP(gHeapTwinA, "Twin");
NS_DEFINE_HEAP(gHeapTwinB, "Twin");
MemHeap gHeapOutside = {"Outside", 1, 0, nullptr, 0, 0, 0, 0};  // left out of AllHeapsEmpty

std::vector<const MemHeap*> ListedAmong(std::initializer_list<const MemHeap*> wanted) {
    std::vector<const MemHeap*> out;
    for (MemHeap* h = GetHeapList(); h; h = h->mNext) {
        for (const MemHeap* w : wanted) {
            if (h == w) out.push_back(h);
        }
    }
    return out;
}
}  // namespace

TEST(MemoryHeaps, RegisteredByNameAtFirstAllocation) {
    MemHeap* order[] = {&gHeapTemp, &gHeapBase, &gHeapLua, &gHeapCache};
    for (MemHeap* h : order) {
        void* p = MemAlloc(h, 24, true);
        ASSERT_NE(p, nullptr);
        MemFree(h, p);
    }
    std::vector<const MemHeap*> expected = {&gHeapCache, &gHeapExternal, &gHeapInternal, &gHeapLua,
                                            &gHeapTemp};
    EXPECT_EQ(ListedAmong({&gHeapTemp, &gHeapBase, &gHeapLua, &gHeapCache, &gHeapExternal,
                           &gHeapInternal}),
              expected);

    // The whole list stays sorted; a heap counted on "Internal" never enters it.
    const MemHeap* prev = nullptr;
    for (MemHeap* h = GetHeapList(); h; h = h->mNext) {
        if (prev) {
            EXPECT_LE(std::strcmp(prev->mName, h->mName), 0) << prev->mName << " " << h->mName;
        }
        EXPECT_NE(h, &gHeapBase);
        prev = h;
    }
    EXPECT_EQ(gHeapBase.mNext, nullptr);
}

TEST(MemoryHeaps, HeapsWithBothFlagsClearCountOnInternal) {
    HeapSnapshot internal = Snap(gHeapInternal);
    HeapSnapshot base = Snap(gHeapBase);
    void* p = MemAlloc(&gHeapBase, 100, true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Folded(gHeapInternal).mLiveAllocs, internal.live + 1);
    EXPECT_EQ(Folded(gHeapInternal).mBytesInUse, internal.bytes + MemChunkSize(100));
    MemFree(nullptr, p);  // no heap named: "Internal" too
    EXPECT_EQ(Folded(gHeapInternal).mLiveAllocs, internal.live);
    EXPECT_EQ(Folded(gHeapInternal).mBytesInUse, internal.bytes);
    HeapSnapshot baseAfter = Snap(gHeapBase);
    EXPECT_EQ(baseAfter.live, base.live);
    EXPECT_EQ(baseAfter.totalAllocs, base.totalAllocs);
}

TEST(MemoryHeaps, SameNameLaterRegisteredGoesFirst) {
    void* a = MemAlloc(&gHeapTwinA, 8, true);
    void* b = MemAlloc(&gHeapTwinB, 8, true);
    std::vector<const MemHeap*> expected = {&gHeapTwinB, &gHeapTwinA};
    EXPECT_EQ(ListedAmong({&gHeapTwinA, &gHeapTwinB}), expected);
    MemFree(&gHeapTwinA, a);
    MemFree(&gHeapTwinB, b);
}

TEST(MemoryHeaps, AllHeapsEmptySkipsHeapsWithFlagA) {
    ASSERT_TRUE(AllHeapsEmpty());
    void* outside = MemAlloc(&gHeapOutside, 10, true);
    EXPECT_TRUE(AllHeapsEmpty());
    void* temp = MemAlloc(&gHeapTemp, 10, true);
    EXPECT_FALSE(AllHeapsEmpty());
    MemFree(&gHeapTemp, temp);
    EXPECT_TRUE(AllHeapsEmpty());
    MemFree(&gHeapOutside, outside);
}

TEST(MemoryHeaps, ResetClearsTotalsOnly) {
    void* p = MemAlloc(&gHeapTemp, 50, true);
    ASSERT_NE(p, nullptr);
    size_t segments = ResetHeapCounters();
    EXPECT_EQ(segments, CountSegments(MemGetSpace()));
    for (MemHeap* h = GetHeapList(); h; h = h->mNext) {
        EXPECT_EQ(h->mTotalAllocs, 0u) << h->mName;
        EXPECT_EQ(h->mTotalBytes, 0u) << h->mName;
    }
    EXPECT_EQ(Folded(gHeapTemp).mLiveAllocs, 1u);
    EXPECT_EQ(Folded(gHeapTemp).mBytesInUse, MemChunkSize(50));
    MemStats stats;
    MemGetStats(nullptr, &stats);
    EXPECT_EQ(stats.totalAllocs, 0u);
    MemFree(&gHeapTemp, p);
    EXPECT_EQ(CountSegments(&gHeapTemp), 0u);  // not a space
}

namespace {
std::vector<std::string> gEmptied;
void RecordEmptied(MemHeap* heap) { gEmptied.push_back(heap ? heap->mName : "<all>"); }
NS_DEFINE_HEAP(gHeapReportA, "ReportA");
}  // namespace

TEST(MemoryHeaps, HeapEmptiedReports) {
    ASSERT_TRUE(AllHeapsEmpty()) << "another test left blocks behind";
    void* a1 = MemAlloc(&gHeapReportA, 10, true);
    void* a2 = MemAlloc(&gHeapReportA, 20, true);
    void* t = MemAlloc(&gHeapTemp, 30, true);
    ASSERT_TRUE(a1 && a2 && t);

    gEmptied.clear();
    SetHeapEmptiedCallback(RecordEmptied);
    EXPECT_EQ(gEmptied.size(), 0u);  // nothing is reported before the switch
    EnableHeapEmptyReports();
    std::vector<std::string> already;  // every listed heap already empty, in list order
    for (MemHeap* h = GetHeapList(); h; h = h->mNext) {
        if (h->mLiveAllocs == 0) already.push_back(h->mName);
    }
    EXPECT_EQ(gEmptied, already);
    EXPECT_EQ(std::count(gEmptied.begin(), gEmptied.end(), "Temp"), 0);
    EXPECT_EQ(std::count(gEmptied.begin(), gEmptied.end(), "ReportA"), 0);

    gEmptied.clear();
    MemFree(&gHeapReportA, a1);
    EXPECT_TRUE(gEmptied.empty());
    MemFree(&gHeapReportA, a2);
    EXPECT_EQ(gEmptied, std::vector<std::string>{"ReportA"});
    gEmptied.clear();
    MemFree(&gHeapTemp, t);  // the last live block anywhere
    EXPECT_EQ(gEmptied, (std::vector<std::string>{"Temp", "<all>"}));
    SetHeapEmptiedCallback(nullptr);
}

TEST(MemoryRealloc, NullZeroShrinkGrowAndForeign) {
    HeapSnapshot start = Snap(gHeapTemp);
    // A null block allocates.
    char* p = static_cast<char*>(MemRealloc(&gHeapTemp, nullptr, 32, true));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(MemBlockChunkSize(p), MemChunkSize(32));
    for (int i = 0; i < 32; ++i) p[i] = char(i);

    // Growing keeps the contents wherever the block ends up.
    p = static_cast<char*>(MemRealloc(&gHeapTemp, p, 5000, true));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(p[i], char(i));
    EXPECT_EQ(Folded(gHeapTemp).mLiveAllocs, start.live + 1);
    EXPECT_EQ(Folded(gHeapTemp).mBytesInUse, start.bytes + MemBlockChunkSize(p));
    EXPECT_GE(MemBlockChunkSize(p), MemChunkSize(5000));

    // Shrinking splits the block in place.
    char* q = static_cast<char*>(MemRealloc(&gHeapTemp, p, 100, true));
    ASSERT_NE(q, nullptr);
    if (kBoundaryTagSpace) {
        EXPECT_EQ(q, p);
    }
    for (int i = 0; i < 32; ++i) ASSERT_EQ(q[i], char(i));
    EXPECT_EQ(MemBlockChunkSize(q), MemChunkSize(100));
    EXPECT_EQ(Folded(gHeapTemp).mLiveAllocs, start.live + 1);
    EXPECT_EQ(Folded(gHeapTemp).mBytesInUse, start.bytes + MemChunkSize(100));

    // Size 0 keeps a smallest block.
    char* z = static_cast<char*>(MemRealloc(&gHeapTemp, q, 0, true));
    ASSERT_NE(z, nullptr);
    if (kBoundaryTagSpace) {
        EXPECT_EQ(z, q);
    }
    EXPECT_EQ(MemBlockChunkSize(z), kMemMinChunk);
    EXPECT_EQ(Folded(gHeapTemp).mBytesInUse, start.bytes + kMemMinChunk);

    // Blocks that are not ours are refused and stay untouched.
    alignas(16) char local[64] = {};
    EXPECT_EQ(MemRealloc(&gHeapTemp, local + 16, 10, true), nullptr);
    MemFree(&gHeapTemp, z);
    HeapSnapshot end = Snap(gHeapTemp);
    EXPECT_EQ(end.live, start.live);
    EXPECT_EQ(end.bytes, start.bytes);
}

TEST(MemoryRealloc, DirectRegions) {
    HeapSnapshot start = Snap(gHeapResource);
    const size_t big = 600000;
    unsigned char* p = static_cast<unsigned char*>(MemAlloc(&gHeapResource, big, true));
    ASSERT_NE(p, nullptr);
    for (size_t i = 0; i < big; i += 4096) p[i] = static_cast<unsigned char>(i >> 12);
    // A small shrink keeps the region; a large one moves the block to a segment.
    unsigned char* q = static_cast<unsigned char*>(MemRealloc(&gHeapResource, p, big - 5000, true));
    ASSERT_NE(q, nullptr);
    if (kBoundaryTagSpace) {
        EXPECT_EQ(q, p);
    }
    unsigned char* r = static_cast<unsigned char*>(MemRealloc(&gHeapResource, q, 1000, true));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(MemBlockChunkSize(r), MemChunkSize(1000));
    // And back up to a region.
    unsigned char* s = static_cast<unsigned char*>(MemRealloc(&gHeapResource, r, 2 * big, true));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(MemBlockChunkSize(s), MemChunkSize(2 * big));
    EXPECT_EQ(Folded(gHeapResource).mBytesInUse, start.bytes + MemChunkSize(2 * big));
    MemFree(&gHeapResource, s);
    EXPECT_EQ(Folded(gHeapResource).mBytesInUse, start.bytes);
    EXPECT_EQ(Folded(gHeapResource).mLiveAllocs, start.live);
}

TEST(MemoryAligned, AlignmentsAreRaisedAndHonoured) {
    struct Case {
        size_t alignment, size, expectAlign;
    } cases[] = {
        {8, 10, 16},       {16, 1, 16},       {24, 100, 32},   {32, 1, 32},
        {48, 7, 64},       {64, 1000, 64},    {100, 3, 128},   {4096, 5000, 4096},
        {65536, 40, 65536}, {64, 300000, 64}, {4096, 1 << 20, 4096},
    };
    HeapSnapshot start = Snap(gHeapTemp);
    std::vector<void*> blocks;
    size_t expectBytes = start.bytes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alignment);
        SCOPED_TRACE(c.size);
        void* p = MemAllocAligned(&gHeapTemp, c.alignment, c.size, true);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.expectAlign, 0u);
        EXPECT_GE(MemUsableSize(p), c.size);
        std::memset(p, 0xC3, c.size);
        size_t chunk = MemBlockChunkSize(p);
        EXPECT_GE(chunk, LeastChunk(c.size));
        if (c.size + kMemChunkOverhead < kMemDirectThreshold) {
            EXPECT_LT(chunk, MemChunkSize(c.size) + kMemMinChunk);
        }
        expectBytes += chunk;
        blocks.push_back(p);
        // Exactly one more live block, and the counters match the blocks' chunks.
        EXPECT_EQ(Folded(gHeapTemp).mLiveAllocs, start.live + blocks.size());
        EXPECT_EQ(Folded(gHeapTemp).mBytesInUse, expectBytes);
    }
    EXPECT_TRUE(MemCheckSpace());
    for (void* p : blocks) MemFree(&gHeapTemp, p);
    EXPECT_EQ(Folded(gHeapTemp).mLiveAllocs, start.live);
    EXPECT_EQ(Folded(gHeapTemp).mBytesInUse, start.bytes);
    EXPECT_TRUE(MemCheckSpace());
}

TEST(MemoryAligned, TempAndResourceEntryPoints) {
    HeapSnapshot temp = Snap(gHeapTemp);
    HeapSnapshot res = Snap(gHeapResource);
    void* a = TempAlloc(40, 16);
    void* b = TempAlloc(40, 64);
    void* c = ResourceAlloc(40, 4);
    void* d = ResourceAlloc(1000, 256);
    ASSERT_TRUE(a && b && c && d);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(d) % 256, 0u);
    EXPECT_EQ(Folded(gHeapTemp).mLiveAllocs, temp.live + 2);
    EXPECT_EQ(Folded(gHeapResource).mLiveAllocs, res.live + 2);
    TempFree(a, 40);
    TempFree(b, 40);
    ResourceFree(c);
    ResourceFree(d);
    EXPECT_EQ(Folded(gHeapTemp).mLiveAllocs, temp.live);
    EXPECT_EQ(Folded(gHeapTemp).mBytesInUse, temp.bytes);
    EXPECT_EQ(Folded(gHeapResource).mLiveAllocs, res.live);
    EXPECT_EQ(Folded(gHeapResource).mBytesInUse, res.bytes);
}

TEST(MemoryForeign, FreeOfForeignOrFreedBlocksChangesNothing) {
    char* own = static_cast<char*>(MemAlloc(&gHeapTemp, 200, true));
    ASSERT_NE(own, nullptr);
    std::memset(own, 0, 200);
    char* freed = static_cast<char*>(MemAlloc(&gHeapTemp, 64, true));
    MemFree(&gHeapTemp, freed);

    // A stack buffer dressed up as a chunk: "in use", plausible size, wrong footer.
    alignas(16) size_t fake[16] = {};
    fake[1] = 64 | 3;
    fake[8] = 0x1234567;
    void* fakeBlock = &fake[2];
    void* fromMalloc = std::malloc(48);
    alignas(16) static char staticBuffer[128];
    // A block at the start of a region whose previous page is not mapped: its
    // header may not even be read.
    const size_t page = Platform::PageSize();
    char* region = static_cast<char*>(Platform::VirtualAllocate(2 * page));
    ASSERT_NE(region, nullptr);
    ASSERT_TRUE(Platform::VirtualRelease(region, page));
    char* unmappedBefore = region + page;

    MemStats before;
    MemGetStats(nullptr, &before);
    HeapSnapshot temp = Snap(gHeapTemp);
    HeapSnapshot internal = Snap(gHeapInternal);
    void* foreign[] = {fakeBlock, fromMalloc, staticBuffer + 16, own + 16, own + 1, freed,
                       unmappedBefore};
    for (void* p : foreign) {
        MemFree(&gHeapTemp, p);
        MemFree(nullptr, p);
        EXPECT_EQ(MemUsableSize(p), 0u);
        EXPECT_EQ(MemBlockChunkSize(p), 0u);
    }
    MemStats after;
    MemGetStats(nullptr, &after);
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
    EXPECT_EQ(after.bytesInUse, before.bytesInUse);
    HeapSnapshot tempAfter = Snap(gHeapTemp);
    HeapSnapshot internalAfter = Snap(gHeapInternal);
    EXPECT_EQ(tempAfter.live, temp.live);
    EXPECT_EQ(tempAfter.bytes, temp.bytes);
    EXPECT_EQ(internalAfter.live, internal.live);
    EXPECT_EQ(internalAfter.bytes, internal.bytes);
    EXPECT_EQ(MemUsableSize(own), kBoundaryTagSpace ? MemChunkSize(200) - kMemChunkOverhead : 200u);
    std::free(fromMalloc);
    Platform::VirtualRelease(unmappedBefore, page);
    MemFree(&gHeapTemp, own);
}

TEST(MemorySegments, StatsTrimAndFootprint) {
    if (!kBoundaryTagSpace) GTEST_SKIP() << "segments belong to the boundary-tag space";
    void* space = MemGetSpace();
    MemStats start;
    MemGetStats(space, &start);
    EXPECT_EQ(start.segments, CountSegments(space));
    std::vector<void*> blocks;
    for (int i = 0; i < 40000; ++i) blocks.push_back(MemAlloc(&gHeapTemp, 100 + (i % 7) * 16, true));
    MemStats full;
    MemGetStats(space, &full);
    EXPECT_GE(full.segments, start.segments + 3);  // about 5 MB in 1 MB segments
    EXPECT_EQ(full.segments, CountSegments(space));
    EXPECT_GE(full.footprint, full.bytesInUse);
    EXPECT_EQ(MemGetFootprint(), full.footprint);
    EXPECT_EQ(full.liveBlocks, start.liveBlocks + blocks.size());
    for (void* p : blocks) MemFree(&gHeapTemp, p);
    EXPECT_TRUE(MemTrim(0));
    MemStats trimmed;
    MemGetStats(space, &trimmed);
    EXPECT_LT(trimmed.footprint, full.footprint);
    EXPECT_LE(trimmed.segments, start.segments + 1);
    EXPECT_EQ(trimmed.segments, CountSegments(space));
    EXPECT_EQ(trimmed.bytesInUse, start.bytesInUse);
    EXPECT_TRUE(MemCheckSpace());
    // Still fully usable afterwards.
    void* again = MemAlloc(&gHeapTemp, 100000, true);
    ASSERT_NE(again, nullptr);
    std::memset(again, 1, 100000);
    MemFree(&gHeapTemp, again);
}

#ifdef NS_MEM_SYSTEM_BLOCKS
// Sanitizer builds take every block from the system allocator, so a write past
// the requested size is caught.
TEST(MemorySanitized, OverflowOfAnEngineBlockIsReported) {
    EXPECT_DEATH(
        {
            volatile char* p = static_cast<char*>(MemAlloc(&gHeapTemp, 10, true));
            p[10] = 1;
        },
        "heap-buffer-overflow");
}
#endif

// ---------------------------------------------------------------------------
// Randomised run: several threads, each with its own heap and a model of its
// live blocks; contents are checked with per-block patterns and the heap's
// counters against the model after every step.

namespace {

struct Block {
    unsigned char* p;
    size_t size;
    size_t chunk;
    uint32_t seed;
};

inline unsigned char PatternByte(uint32_t seed, size_t i) {
    return static_cast<unsigned char>((seed * 2654435761u + i * 40503u) >> 13);
}
// Blocks up to 1 KiB get every byte; larger ones their first and last 256
// bytes and a stride in between (a few bytes per page).
inline size_t NextIndex(size_t i, size_t size) {
    return (size <= 1024 || i < 256 || i + 256 >= size) ? i + 1 : i + 1021;
}
void Fill(const Block& b) {
    for (size_t i = 0; i < b.size; i = NextIndex(i, b.size)) b.p[i] = PatternByte(b.seed, i);
}
bool Check(const Block& b, size_t upTo) {
    size_t n = upTo < b.size ? upTo : b.size;
    for (size_t i = 0; i < n; i = NextIndex(i, b.size))
        if (b.p[i] != PatternByte(b.seed, i)) return false;
    return true;
}

// Profile 0: mostly small blocks, some large and some with their own region.
// Profile 1: mostly blocks of the size-class tries (256 bytes to a few KiB).
size_t RandomSize(std::mt19937& rng, int profile) {
    uint32_t roll = rng() % 100;
    if (profile == 1) {
        if (roll < 15) return 1 + rng() % 300;
        if (roll < 90) return 200 + rng() % 6000;
        return 6000 + rng() % 70000;
    }
    if (roll < 70) return 1 + rng() % 256;
    if (roll < 90) return 257 + rng() % 8000;
    if (roll < 98) return 8000 + rng() % 100000;
    return kMemDirectThreshold - 64 + rng() % (1024 * 1024);
}

struct StressResult {
    std::string failure;
};

void StressThread(MemHeap* heap, uint32_t seed, int steps, int checkEvery, int profile,
                  StressResult* out) {
    std::mt19937 rng(seed);
    std::vector<Block> live;
    size_t modelBytes = 0;
    auto fail = [&](const std::string& what) {
        if (out->failure.empty()) out->failure = what;
    };
    struct FreeLeftovers {  // also after a failure, so later tests start clean
        std::vector<Block>& blocks;
        MemHeap* heap;
        ~FreeLeftovers() {
            for (const Block& b : blocks) MemFree(heap, b.p);
        }
    } leftovers{live, heap};
    for (int step = 0; step < steps && out->failure.empty(); ++step) {
        uint32_t op = rng() % 100;
        if (live.empty() || op < 45) {
            size_t size = RandomSize(rng, profile);
            Block b{nullptr, size, 0, uint32_t(rng())};
            size_t alignment = 0;
            if (op % 9 == 0) {
                alignment = size_t(32) << (rng() % 8);
                b.p = static_cast<unsigned char*>(MemAllocAligned(heap, alignment, size, true));
            } else {
                b.p = static_cast<unsigned char*>(MemAlloc(heap, size, true));
            }
            if (!b.p) return fail("allocation failed");
            if (alignment && reinterpret_cast<uintptr_t>(b.p) % alignment) return fail("misaligned");
            b.chunk = MemBlockChunkSize(b.p);
            if (!alignment && !FreshChunkOk(size, b.chunk)) return fail("chunk rule");
            if (b.chunk < LeastChunk(size) || MemUsableSize(b.p) < size) return fail("block too small");
            Fill(b);
            live.push_back(b);
            modelBytes += b.chunk;
        } else if (op < 80) {
            size_t i = rng() % live.size();
            Block b = live[i];
            if (!Check(b, b.size)) return fail("pattern damaged before free");
            MemFree(heap, b.p);
            modelBytes -= b.chunk;
            live[i] = live.back();
            live.pop_back();
        } else {
            size_t i = rng() % live.size();
            Block& b = live[i];
            if (!Check(b, b.size)) return fail("pattern damaged before realloc");
            size_t newSize = (op & 1) ? RandomSize(rng, profile) : (b.size > 1 ? b.size / 2 : 1);
            unsigned char* q = static_cast<unsigned char*>(MemRealloc(heap, b.p, newSize, true));
            if (!q) return fail("realloc failed");
            b.p = q;
            if (!Check(b, newSize)) return fail("realloc lost contents");
            modelBytes -= b.chunk;
            b.size = newSize;
            b.chunk = MemBlockChunkSize(q);
            if (b.chunk < LeastChunk(newSize)) return fail("realloc block too small");
            modelBytes += b.chunk;
            Fill(b);
        }
        if (Folded(*heap).mLiveAllocs != live.size()) return fail("live count off at step " + std::to_string(step));
        if (step % checkEvery == 0 && !MemCheckSpace()) return fail("space inconsistent at step " + std::to_string(step));
        if (Folded(*heap).mBytesInUse != modelBytes) return fail("bytes in use off at step " + std::to_string(step));
    }
    for (const Block& b : live) {
        if (!Check(b, b.size)) fail("pattern damaged at the end");
        MemFree(heap, b.p);
    }
    live.clear();
    if (Folded(*heap).mLiveAllocs != 0 || Folded(*heap).mBytesInUse != 0) fail("counters not back to zero");
}

MemHeap gStressHeaps[4] = {
    {"Stress0", 0, 1, nullptr, 0, 0, 0, 0},
    {"Stress1", 0, 1, nullptr, 0, 0, 0, 0},
    {"Stress2", 0, 1, nullptr, 0, 0, 0, 0},
    {"Stress3", 0, 1, nullptr, 0, 0, 0, 0},
};

}  // namespace

TEST(MemoryStress, RandomOperationsFromSeveralThreadsMatchTheModel) {
    MemStats before;
    MemGetStats(nullptr, &before);
    StressResult results[4];
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(StressThread, &gStressHeaps[t], 1234u + 77u * t, 12000, 500, t & 1,
                             &results[t]);
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(results[t].failure, "") << "thread " << t;
    MemStats after;
    MemGetStats(nullptr, &after);
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
    EXPECT_EQ(after.bytesInUse, before.bytesInUse);
    // The space is still sound: trim, then one more single-threaded round.
    MemTrim(0);
    for (int profile = 0; profile < 2; ++profile) {
        StressResult again;
        StressThread(&gStressHeaps[0], 99u + profile, 4000, 5, profile, &again);
        EXPECT_EQ(again.failure, "") << "profile " << profile;
    }
    EXPECT_TRUE(MemCheckSpace());
}
