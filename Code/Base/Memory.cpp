// Engine heaps: the accounting layer over the process's one space.
//
// Every call names a heap. Heaps are counters with a name; all of them draw
// from the same space (MemorySpace.h). One lock guards the space, the heap
// list, the counters and the list of thread caches. Everything here is
// constant-initialised, so the allocator works from the first static
// initialiser on, before main().
//
// Each thread keeps a cache of free blocks of up to 1 KiB per chunk size: most
// small allocations and frees take a block from it or put one back without the
// lock, and the cache is refilled or emptied by half in one locked batch. The
// counters of those calls go to per-thread deltas (one slot per recently used
// heap) that are folded into the heaps under the lock whenever a figure is
// read (FoldHeapCounters, GetHeapList, MemGetStats, ...), when a slot is
// reused and when the thread ends (its pthread key destructor also hands its
// cached blocks back). Once heap-emptied reports are on, the caches are
// bypassed, so every free can be checked against the folded count.
#include "Base/Memory.h"

// Counter updates must stay scalar: a block's counters are written by one call
// and read back by the next, and a 16-byte vector load of two fields that were
// just stored one by one cannot take them from the store buffer (it stalls).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-slp-vectorize")
#endif

#include <pthread.h>
#include <sys/single_threaded.h>

#include <cstring>

#include "Base/MemorySpace.h"
#include "Base/Platform/Atomic.h"
#include "Base/Platform/VirtualMemory.h"

// The space is compiled into this file so its fast paths inline into the heap
// layer's entry points.
#ifdef NS_MEM_SYSTEM_BLOCKS
#include "Base/MemorySanitized.inl"
#define NS_MEM_THREAD_CACHES 0
#else
#include "Base/MemorySpace.inl"
#define NS_MEM_THREAD_CACHES 1
#endif

MemHeap gHeapInternal = {"Internal", 0, 0, nullptr, 0, 0, 0, 0};
MemHeap gHeapExternal = {"External", 1, 1, &gHeapInternal, 0, 0, 0, 0};
NS_DEFINE_HEAP(gHeapTemp, "Temp");
NS_DEFINE_HEAP(gHeapResource, "Resource");
NS_DEFINE_INTERNAL_HEAP(gHeapBase, "Base");

namespace {

void NoOutOfMemory(const char*, size_t) {}
void NoHeapEmptied(MemHeap*) {}

// The space, the heap list, all counters and the cache list. On a cache line
// of its own, so waiting threads do not also stall readers of the flags around it.
alignas(64) volatile int32 gLock = 0;
alignas(64) volatile int32 gInitLock = 0;  // one-time initialisation
bool gReady = false;
bool gCachesOff = false;  // set for good once heap-emptied reports are on

MemHeap* gHeapHead = &gHeapExternal;
MemHeap* gHeapTail = &gHeapInternal;

OutOfMemoryCallback gOutOfMemory = NoOutOfMemory;
HeapEmptiedCallback gHeapEmptied = NoHeapEmptied;
bool gReportEmpty = false;

struct SpaceCounters {
    size_t bytesInUse;
    size_t liveBlocks;
};
SpaceCounters gSpace = {0, 0};

void EndThreadCache(void* cache);
pthread_key_t gCacheKey;
bool gCacheKeyMade = false;

void InitSlow() {
    Platform::SpinLock(&gInitLock);
    if (!__atomic_load_n(&gReady, __ATOMIC_ACQUIRE)) {
        MemSpace::Init();
        gCacheKeyMade = NS_MEM_THREAD_CACHES && pthread_key_create(&gCacheKey, EndThreadCache) == 0;
        __atomic_store_n(&gReady, true, __ATOMIC_RELEASE);
    }
    Platform::SpinUnlock(&gInitLock);
}

inline void EnsureInit() {
    if (__builtin_expect(!__atomic_load_n(&gReady, __ATOMIC_ACQUIRE), 0)) InitSlow();
}

inline bool Ready() { return __atomic_load_n(&gReady, __ATOMIC_ACQUIRE); }

// While the process has a single thread nobody can contend for the lock, and
// the C library says so (it clears the flag before a second thread starts), so
// the atomic operation is skipped then; a thread cannot be started from inside
// an allocator call, so the answer cannot change under a caller's feet.
// The heap-emptied callback runs under the lock; figures read from inside it
// are folded without taking the lock again.
thread_local bool tInCallback = false;

inline bool Lock() {
    if (__libc_single_threaded) return false;
    Platform::WaitLock(&gLock);
    return true;
}
inline void Unlock(bool locked) {
    if (locked) Platform::WaitUnlock(&gLock);
}
// The lock for reading or resetting figures and walking the heap list; the
// heap-emptied callback already holds it.
inline bool LockForReport() { return tInCallback ? false : Lock(); }

// Heaps with both flags clear (and a missing heap) are counted on "Internal".
inline MemHeap* Select(MemHeap* heap) {
    if (heap == nullptr || (heap->mFlagA == 0 && heap->mFlagB == 0)) return &gHeapInternal;
    return heap;
}

void RegisterLocked(MemHeap* heap) {
    MemHeap* prev = nullptr;
    MemHeap* cur = gHeapHead;
    while (cur && std::strcmp(cur->mName, heap->mName) < 0) {
        prev = cur;
        cur = cur->mNext;
    }
    heap->mNext = cur;
    if (prev) prev->mNext = heap;
    else gHeapHead = heap;
    if (!cur) gHeapTail = heap;
}

inline bool Listed(const MemHeap* heap) { return heap->mNext != nullptr || heap == gHeapTail; }

inline void RegisterIfNew(MemHeap* heap) {
    if (__builtin_expect(!Listed(heap), 0)) RegisterLocked(heap);
}

inline void CountAlloc(MemHeap* heap, size_t chunk) {
    heap->mBytesInUse += chunk;
    heap->mTotalBytes += chunk;
    heap->mLiveAllocs += 1;
    heap->mTotalAllocs += 1;
    gSpace.bytesInUse += chunk;
    gSpace.liveBlocks += 1;
}

// A piece split off a block is counted as one more live block until it is freed.
inline void CountPiece(MemHeap* heap) {
    heap->mLiveAllocs += 1;
    gSpace.liveBlocks += 1;
}

// ---------------------------------------------------------------------------
// Thread caches

constexpr size_t kCacheMaxChunk = 1024 + kMemChunkOverhead;  // blocks of up to 1 KiB
constexpr size_t kCacheMaxRequest = kCacheMaxChunk - kMemChunkOverhead;
constexpr size_t kCacheBins = kCacheMaxChunk / 16 + 1;  // index: chunk / 16
constexpr size_t kHeapSlots = 16;

// Counter changes of one heap made by one thread: blocks (and their chunk
// bytes) it took from and gave back to its cache, only ever growing, so a
// call bumps two of them. The owner writes `delta` without the lock (atomic
// stores, read atomically by folding threads); `folded` is the part already
// added to the heap and to the space counters, touched under the lock only.
struct Figures {
    size_t allocs, allocBytes, frees, freeBytes;
};
struct HeapSlot {
    MemHeap* heap;
    Figures delta;
    Figures folded;
};

struct ThreadCache {
    int32 state;  // 0: not yet registered, 1: registered, 2: thread ended
    uint32 evict;
    ThreadCache* prev;
    ThreadCache* next;
    HeapSlot slots[kHeapSlots];
    void* bins[kCacheBins];  // free blocks linked through their first word
    uint32 counts[kCacheBins];
};

// Zero-initialised per thread; no constructor, so no guard on access.
thread_local ThreadCache tCache;
ThreadCache* gCaches = nullptr;  // registered caches, under the lock

// Blocks a bin holds at most: 128 of up to 256 bytes, about 32 KiB of
// larger ones (so a thread that keeps a thousand small blocks live and frees
// them again recycles them in its own cache).
// Kept in a table: the check follows every cached free, and a division
// there would cost that free more than all its other work.
struct BinLimits {
    uint16 limit[kCacheBins];
    constexpr BinLimits() : limit() {
        for (size_t i = 1; i < kCacheBins; ++i) {
            size_t n = 32768 / (i << 4);
            limit[i] = uint16(n > 128 ? 128 : n < 16 ? 16 : n);
        }
    }
};
constexpr BinLimits kBinLimits;
inline uint32 BinLimit(size_t index) { return kBinLimits.limit[index]; }
inline size_t BinIndex(size_t size) {  // chunk / 16 of a fresh block (size <= kCacheMaxRequest)
    size_t i = (size + 31) >> 4;
    return i < 2 ? 2 : i;
}
inline size_t SlotIndex(const MemHeap* heap) {
    return (reinterpret_cast<uintptr>(heap) >> 6) & (kHeapSlots - 1);
}
// Release/acquire (plain moves on x86): whatever the owner did before a delta
// changed, such as reading its heap's fields, happens before a fold that sees
// the change writes those fields.
inline void Bump(size_t* field, size_t by) {
    __atomic_store_n(field, *field + by, __ATOMIC_RELEASE);
}
inline size_t Take(const size_t* delta, size_t* folded) {
    size_t d = __atomic_load_n(delta, __ATOMIC_ACQUIRE);
    size_t moved = d - *folded;
    *folded = d;
    return moved;
}

// The calling thread's slot for `heap`, or null (then take the locked path).
inline HeapSlot* FindSlot(ThreadCache& tc, const MemHeap* heap) {
    if (__atomic_load_n(&gCachesOff, __ATOMIC_RELAXED)) return nullptr;
    size_t i = SlotIndex(heap);
    if (tc.slots[i].heap == heap) return &tc.slots[i];
    if (tc.slots[i ^ 1].heap == heap) return &tc.slots[i ^ 1];
    return nullptr;
}

// Under the lock: what the slot's owner counted since the last fold, into
// its heap and the space. A field is written only when it changes: a thread
// that just folded may read its own heap's fields without the lock while
// others fold.
inline void AddMoved(size_t* field, size_t moved) {
    if (moved) *field += moved;
}
void FoldSlot(HeapSlot& s) {
    MemHeap* h = s.heap;
    const size_t allocs = Take(&s.delta.allocs, &s.folded.allocs);
    const size_t allocBytes = Take(&s.delta.allocBytes, &s.folded.allocBytes);
    const size_t frees = Take(&s.delta.frees, &s.folded.frees);
    const size_t freeBytes = Take(&s.delta.freeBytes, &s.folded.freeBytes);
    AddMoved(&h->mBytesInUse, allocBytes - freeBytes);
    AddMoved(&h->mLiveAllocs, allocs - frees);
    AddMoved(&h->mTotalAllocs, allocs);
    AddMoved(&h->mTotalBytes, allocBytes);
    AddMoved(&gSpace.bytesInUse, allocBytes - freeBytes);
    AddMoved(&gSpace.liveBlocks, allocs - frees);
}
void FoldCache(ThreadCache* tc) {
    for (HeapSlot& s : tc->slots) {
        if (__atomic_load_n(&s.heap, __ATOMIC_RELAXED)) FoldSlot(s);
    }
}
void FoldAllLocked() {
    for (ThreadCache* tc = gCaches; tc; tc = tc->next) FoldCache(tc);
}

// Under the lock, by the owner: a slot for `heap` (an older heap's slot is
// folded and reused).
void InstallSlot(ThreadCache& tc, MemHeap* heap) {
    size_t i = SlotIndex(heap);
    HeapSlot* a = &tc.slots[i];
    HeapSlot* b = &tc.slots[i ^ 1];
    if (a->heap == heap || b->heap == heap) return;
    HeapSlot* s = !a->heap ? a : !b->heap ? b : (++tc.evict & 1) ? a : b;
    if (s->heap) FoldSlot(*s);
    Figures zero = {0, 0, 0, 0};
    __atomic_store_n(&s->delta.allocs, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&s->delta.allocBytes, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&s->delta.frees, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&s->delta.freeBytes, 0, __ATOMIC_RELAXED);
    s->folded = zero;
    __atomic_store_n(&s->heap, heap, __ATOMIC_RELAXED);
}

// The calling thread's cache, registered on first use; null when blocks of
// this call cannot go through a cache.
ThreadCache* UsableCache() {
    if (!NS_MEM_THREAD_CACHES || !gCacheKeyMade || __atomic_load_n(&gCachesOff, __ATOMIC_RELAXED))
        return nullptr;
    ThreadCache& tc = tCache;
    if (tc.state == 1) return &tc;
    if (tc.state == 2) return nullptr;
    bool locked = Lock();
    tc.state = 1;
    tc.prev = nullptr;
    tc.next = gCaches;
    if (gCaches) gCaches->prev = &tc;
    gCaches = &tc;
    Unlock(locked);
    pthread_setspecific(gCacheKey, &tc);
    return &tc;
}

inline void* PopCached(ThreadCache& tc, size_t i) {
    void* b = tc.bins[i];
    tc.bins[i] = *static_cast<void**>(b);
    --tc.counts[i];
    MemSpace::CacheHandOut(b, i << 4);
    return b;
}

// Under the lock: cached blocks of bin i go back to the space until `keep` are left.
void FlushBin(ThreadCache& tc, size_t i, uint32 keep) {
    while (tc.counts[i] > keep) {
        void* b = PopCached(tc, i);
        MemSpace::Release(b);
    }
}

[[maybe_unused]] void FlushBinLocked(ThreadCache& tc, size_t i) {  // used by the thread caches only
    bool locked = Lock();
    FlushBin(tc, i, BinLimit(i) / 2);
    Unlock(locked);
}

// Under the lock: a block for `size` from the calling thread's cache, which
// is refilled with half its bin's worth of blocks first when empty.
void* TakeRefilled(ThreadCache& tc, size_t size, size_t* chunk) {
    size_t i = BinIndex(size);
    if (!tc.bins[i]) {
        for (uint32 n = BinLimit(i) / 2; n; --n) {
            size_t c = 0;
            void* b = MemSpace::Allocate(size, &c);
            if (!b) break;
            if (c != (i << 4)) {  // took a whole chunk 16 bytes larger: not this bin's
                MemSpace::Release(b);
                break;
            }
            MemSpace::CacheKeep(b, c);
            *static_cast<void**>(b) = tc.bins[i];
            tc.bins[i] = b;
            ++tc.counts[i];
        }
    }
    if (tc.bins[i]) {
        *chunk = i << 4;
        return PopCached(tc, i);
    }
    return MemSpace::Allocate(size, chunk);
}

// The pthread key destructor: cached blocks back to the space, counters
// folded into their heaps, the cache off the list; later calls of the ending
// thread take the locked path.
void EndThreadCache(void* cache) {
    ThreadCache* tc = static_cast<ThreadCache*>(cache);
    bool locked = Lock();
    for (size_t i = 0; i < kCacheBins; ++i) FlushBin(*tc, i, 0);
    FoldCache(tc);
    for (HeapSlot& s : tc->slots) __atomic_store_n(&s.heap, nullptr, __ATOMIC_RELAXED);
    if (tc->prev) tc->prev->next = tc->next;
    else gCaches = tc->next;
    if (tc->next) tc->next->prev = tc->prev;
    tc->prev = tc->next = nullptr;
    tc->state = 2;
    Unlock(locked);
}

bool AllHeapsEmptyUnlocked() {
    for (MemHeap* h = gHeapHead; h; h = h->mNext) {
        if (h->mFlagA == 0 && h->mLiveAllocs != 0) return false;
    }
    return true;
}

// Chunk of a request inside a segment: size plus header and footer words,
// rounded up to the alignment, at least the smallest chunk.
inline size_t SegmentChunk(size_t size) {
    size_t nb = (size + kMemChunkOverhead + 15) & ~size_t(15);
    return nb < kMemMinChunk ? kMemMinChunk : nb;
}

// An aligned block is placed inside a block this large: its chunk, the
// alignment, and room for a leading piece of at least the smallest chunk.
inline size_t PaddedAlignedRequest(size_t alignment, size_t size) {
    return SegmentChunk(size) + alignment + kMemMinChunk - kMemChunkOverhead;
}

}  // namespace

// ---------------------------------------------------------------------------
// Heaps

void MemHeap::Register(MemHeap* heap) {
    if (heap == nullptr || (heap->mFlagA == 0 && heap->mFlagB == 0)) return;
    EnsureInit();
    bool locked = Lock();
    RegisterIfNew(heap);
    Unlock(locked);
}

MemHeap* GetHeapList() {
    FoldHeapCounters();
    bool locked = LockForReport();
    MemHeap* head = gHeapHead;
    Unlock(locked);
    return head;
}

namespace {
MemHeapFigures FiguresOf(MemHeap* h) {
    return MemHeapFigures{h, h->mName, h->mBytesInUse, h->mLiveAllocs, h->mTotalAllocs, h->mTotalBytes};
}
}  // namespace

uint32 CopyHeapList(MemHeapFigures* out, uint32 capacity) {
    bool locked = LockForReport();
    if (Ready()) FoldAllLocked();
    uint32 n = 0;
    for (MemHeap* h = gHeapHead; h; h = h->mNext, ++n) {
        if (out && n < capacity) out[n] = FiguresOf(h);
    }
    Unlock(locked);
    return n;
}

MemHeapFigures GetHeapFigures(MemHeap* heap) {
    heap = Select(heap);
    bool locked = LockForReport();
    if (Ready()) FoldAllLocked();
    const MemHeapFigures figures = FiguresOf(heap);
    Unlock(locked);
    return figures;
}

void CountOwnBlock(MemHeap* heap, size_t bytes, bool added) {
    heap = Select(heap);
    bool locked = LockForReport();
    RegisterIfNew(heap);
    if (added) {
        heap->mBytesInUse += bytes;
        heap->mTotalBytes += bytes;
        heap->mLiveAllocs += 1;
        heap->mTotalAllocs += 1;
    } else {
        heap->mBytesInUse -= bytes;
        heap->mLiveAllocs -= 1;
    }
    Unlock(locked);
}

void FoldHeapCounters() {
    if (!Ready()) return;
    if (tInCallback) {  // the lock is held by this thread already
        FoldAllLocked();
        return;
    }
    bool locked = Lock();
    FoldAllLocked();
    Unlock(locked);
}

size_t MemChunkSize(size_t size) {
    if (size == 0 || size >= kMemMaxRequest) return 0;
    size_t nb = SegmentChunk(size);
    if (nb < kMemDirectThreshold) return nb;
    size_t page = Platform::PageSize();
    size_t region = (nb + 16 + page - 1) & ~(page - 1);
    return region - 16;
}

// ---------------------------------------------------------------------------
// Allocation

namespace {

// Everything but a block from the thread's cache: under the lock, refilling
// the cache for small sizes.
__attribute__((noinline)) void* AllocateLocked(MemHeap* heap, size_t size, bool failHard) {
    EnsureInit();
    ThreadCache* tc = size <= kCacheMaxRequest ? UsableCache() : nullptr;
    void* mem = nullptr;
    bool locked = Lock();
    RegisterIfNew(heap);
    if (size < kMemMaxRequest) {
        size_t chunk = 0;
        if (tc) {
            InstallSlot(*tc, heap);
            mem = TakeRefilled(*tc, size, &chunk);
        } else {
            mem = MemSpace::Allocate(size, &chunk);
        }
        if (mem) CountAlloc(heap, chunk);
    }
    Unlock(locked);
    if (!mem && failHard) gOutOfMemory(heap->mName, size);
    return mem;
}

}  // namespace

void* MemAlloc(MemHeap* heap, size_t size, bool failHard) {
    if (size == 0) return nullptr;
    heap = Select(heap);
#if NS_MEM_THREAD_CACHES
    if (size <= kCacheMaxRequest) {
        ThreadCache& tc = tCache;
        if (HeapSlot* slot = FindSlot(tc, heap)) {
            size_t i = BinIndex(size);
            if (tc.bins[i]) {
                void* mem = PopCached(tc, i);
                size_t chunk = i << 4;
                Bump(&slot->delta.allocs, 1);
                Bump(&slot->delta.allocBytes, chunk);
                return mem;
            }
        }
    }
#endif
    return AllocateLocked(heap, size, failHard);
}

namespace {

// Under the thread sanitizer a freed block is written over, so a read of it by
// another thread that raced with the free (a use after free the sanitizer
// cannot see in memory it does not allocate) shows as a data race.
#if defined(__SANITIZE_THREAD__)
inline void ScribbleFreed(void* block, size_t bytes) { std::memset(block, 0xDD, bytes); }
#else
inline void ScribbleFreed(void*, size_t) {}
#endif

// Called under the lock after a free once reports are on: the heap's last
// block is gone when its folded count says so.
__attribute__((noinline)) void ReportIfEmptied(MemHeap* heap) {
    FoldAllLocked();
    if (heap->mLiveAllocs != 0) return;
    tInCallback = true;
    gHeapEmptied(heap);
    if (AllHeapsEmptyUnlocked()) gHeapEmptied(nullptr);
    tInCallback = false;
}

// A free that no thread cache takes: large blocks, blocks that are not live,
// the first free of a heap on this thread, and every free once reports are on.
__attribute__((noinline)) void FreeLocked(MemHeap* heap, void* block) {
    if (!MemSpace::MayOwn(block)) return;
    ThreadCache* tc = UsableCache();
    bool locked = Lock();
    if (tc) InstallSlot(*tc, heap);
    if (size_t usable = MemSpace::UsableSize(block)) ScribbleFreed(block, usable);
    size_t chunk = MemSpace::Release(block);
    if (chunk) {
        heap->mBytesInUse -= chunk;
        heap->mLiveAllocs -= 1;
        gSpace.bytesInUse -= chunk;
        gSpace.liveBlocks -= 1;
        if (__builtin_expect(gReportEmpty, 0)) ReportIfEmptied(heap);
    }
    Unlock(locked);
}

}  // namespace

void MemFree(MemHeap* heap, void* block) {
    if (block == nullptr || !Ready()) return;
    heap = Select(heap);
#if NS_MEM_THREAD_CACHES
    ThreadCache& tc = tCache;
    if (HeapSlot* slot = FindSlot(tc, heap)) {
        if (size_t chunk = MemSpace::CacheClaim(block, kCacheMaxChunk)) {
            size_t i = chunk >> 4;
            ScribbleFreed(block, chunk - kMemChunkOverhead);
            *static_cast<void**>(block) = tc.bins[i];
            tc.bins[i] = block;
            Bump(&slot->delta.frees, 1);
            Bump(&slot->delta.freeBytes, chunk);
            if (__builtin_expect(++tc.counts[i] > BinLimit(i), 0)) FlushBinLocked(tc, i);
            return;
        }
    }
#endif
    FreeLocked(heap, block);
}

void* MemRealloc(MemHeap* heap, void* block, size_t size, bool failHard) {
    if (block == nullptr) return MemAlloc(heap, size, failHard);
    if (!Ready() || !MemSpace::MayOwn(block)) return nullptr;
    if (size >= kMemMaxRequest) return nullptr;
    heap = Select(heap);
    bool locked = Lock();
    size_t oldChunk = MemSpace::LiveChunkSize(block);
    if (oldChunk == 0) {
        Unlock(locked);
        return nullptr;
    }
    size_t newChunk = 0, tailChunk = 0;
    void* tail = nullptr;
    if (MemSpace::ResizeInPlace(block, size, &newChunk, &tail, &tailChunk)) {
        if (tail) {
            CountPiece(heap);  // the tail leaves through MemFree below
        } else if (newChunk != oldChunk) {
            heap->mBytesInUse += newChunk - oldChunk;  // grew into free space
            gSpace.bytesInUse += newChunk - oldChunk;
        }
        Unlock(locked);
        if (tail) MemFree(heap, tail);
        return block;
    }
    size_t usable = MemSpace::UsableSize(block);
    Unlock(locked);
    // A live block shrunk to nothing stays a (smallest) block.
    void* fresh = MemAlloc(heap, size ? size : 1, failHard);
    if (!fresh) return nullptr;
    std::memcpy(fresh, block, usable < size ? usable : size);
    MemFree(heap, block);
    return fresh;
}

void* MemAllocAligned(MemHeap* heap, size_t alignment, size_t size, bool failHard) {
    if (alignment <= kMemAlignment) return MemAlloc(heap, size, failHard);
    if (size == 0) return nullptr;
    if (alignment & (alignment - 1)) {  // next power of two
        if (alignment > (size_t(1) << 62)) return nullptr;
        size_t a = 32;
        while (a < alignment) a <<= 1;
        alignment = a;
    }
    // Far beyond any address space: refused like an oversized request.
    if (alignment > (size_t(1) << 56) || size >= kMemMaxRequest - alignment - 64) return nullptr;
    size_t padded = PaddedAlignedRequest(alignment, size);
    EnsureInit();
    heap = Select(heap);
    if (MemSpace::HasAlignedAllocate()) {
        void* mem = nullptr;
        bool locked = Lock();
        RegisterIfNew(heap);
        size_t chunk = 0;
        mem = MemSpace::AllocateAligned(alignment, size, &chunk);
        if (mem) CountAlloc(heap, chunk);
        Unlock(locked);
        if (!mem && failHard) gOutOfMemory(heap->mName, padded);
        return mem;
    }
    void* mem = MemAlloc(heap, padded, failHard);
    if (!mem) return nullptr;
    void* lead = nullptr;
    void* trail = nullptr;
    size_t folded = 0;
    bool locked = Lock();
    void* result = MemSpace::PlaceAligned(mem, alignment, size, &lead, &trail, &folded);
    if (folded) {
        heap->mBytesInUse -= folded;
        gSpace.bytesInUse -= folded;
    }
    if (lead) CountPiece(heap);
    if (trail) CountPiece(heap);
    Unlock(locked);
    if (lead) MemFree(heap, lead);
    if (trail) MemFree(heap, trail);
    return result;
}

size_t MemUsableSize(const void* block) {
    if (block == nullptr || !Ready() || !MemSpace::MayOwn(block)) return 0;
    bool locked = Lock();
    size_t usable = MemSpace::UsableSize(block);
    Unlock(locked);
    return usable;
}

size_t MemBlockChunkSize(const void* block) {
    if (block == nullptr || !Ready() || !MemSpace::MayOwn(block)) return 0;
    bool locked = Lock();
    size_t chunk = MemSpace::LiveChunkSize(block);
    Unlock(locked);
    return chunk;
}

bool MemCheckSpace() {
    EnsureInit();
    bool locked = Lock();
    bool ok = MemSpace::Check();
#if NS_MEM_THREAD_CACHES
    // The calling thread's cache: every block cached, in its bin, counted.
    ThreadCache& tc = tCache;
    for (size_t i = 0; i < kCacheBins && ok; ++i) {
        uint32 n = 0;
        for (void* b = tc.bins[i]; b && ok; b = *static_cast<void**>(b)) {
            ok = ++n <= tc.counts[i] && MemSpace::CacheHolds(b, i << 4);
        }
        ok = ok && n == tc.counts[i];
    }
#endif
    Unlock(locked);
    return ok;
}

size_t MemCachedBlocks() {
    EnsureInit();
    bool locked = Lock();
    size_t n = MemSpace::CountCached();
    Unlock(locked);
    return n;
}

void* MemGetSpace() {
    EnsureInit();
    return MemSpace::Handle();
}

// Alignments above the natural 16 bytes are honoured whatever their value.
void* TempAlloc(size_t size, size_t alignment) {
    if (alignment > kMemAlignment) return MemAllocAligned(&gHeapTemp, alignment, size, true);
    return MemAlloc(&gHeapTemp, size, true);
}
void TempFree(void* block, size_t) { MemFree(&gHeapTemp, block); }

void* ResourceAlloc(size_t size, size_t alignment) {
    if (alignment > kMemAlignment) return MemAllocAligned(&gHeapResource, alignment, size, true);
    return MemAlloc(&gHeapResource, size, true);
}
void ResourceFree(void* block) { MemFree(&gHeapResource, block); }

// ---------------------------------------------------------------------------
// Reports

void MemGetStats(void* space, MemStats* out) {
    if (!out) return;
    *out = MemStats{};
    bool locked = LockForReport();
    if (Ready()) FoldAllLocked();
    for (MemHeap* h = gHeapHead; h; h = h->mNext) {
        out->totalAllocs += h->mTotalAllocs;
        out->totalBytes += h->mTotalBytes;
    }
    if (space == nullptr || space == MemSpace::Handle()) {
        out->liveBlocks = gSpace.liveBlocks;
        out->bytesInUse = gSpace.bytesInUse;
        out->footprint = MemSpace::Footprint();
        out->segments = MemSpace::SegmentCount();
    }
    Unlock(locked);
}

size_t CountSegments(void* space) {
    if (space != MemSpace::Handle() || !Ready()) return 0;
    bool locked = Lock();
    size_t n = MemSpace::CountSegments();
    Unlock(locked);
    return n;
}

// Folded, zeroed and counted in one hold of the lock: an allocation counted
// by another thread lands either before the reset (and is zeroed with the
// rest) or after it (and stays counted).
size_t ResetHeapCounters() {
    const bool ready = Ready();
    bool locked = LockForReport();
    if (ready) FoldAllLocked();
    for (MemHeap* h = gHeapHead; h; h = h->mNext) {
        h->mTotalAllocs = 0;
        h->mTotalBytes = 0;
    }
    const size_t segments = ready ? MemSpace::CountSegments() : 0;
    Unlock(locked);
    return segments;
}

bool AllHeapsEmpty() {
    bool locked = LockForReport();
    if (Ready()) FoldAllLocked();
    const bool empty = AllHeapsEmptyUnlocked();
    Unlock(locked);
    return empty;
}

void EnableHeapEmptyReports() {
    EnsureInit();
    bool locked = Lock();
    gReportEmpty = true;
    __atomic_store_n(&gCachesOff, true, __ATOMIC_RELAXED);
    FoldAllLocked();
    Unlock(locked);
    // The heaps already empty are found under the lock (a batch at a time)
    // and reported outside it, in list order.
    constexpr uint32 kBatch = 64;
    MemHeap* emptied[kBatch];
    for (uint32 skip = 0;; skip += kBatch) {
        uint32 n = 0, index = 0;
        bool more = false;
        locked = Lock();
        for (MemHeap* h = gHeapHead; h; h = h->mNext) {
            if (h->mLiveAllocs != 0) continue;
            if (index++ < skip) continue;
            if (n == kBatch) {
                more = true;
                break;
            }
            emptied[n++] = h;
        }
        Unlock(locked);
        for (uint32 i = 0; i < n; ++i) gHeapEmptied(emptied[i]);
        if (!more) break;
    }
}

bool MemTrim(size_t pad) {
    if (!Ready()) return false;
    bool locked = Lock();
#if NS_MEM_THREAD_CACHES
    for (size_t i = 0; i < kCacheBins; ++i) FlushBin(tCache, i, 0);
#endif
    bool released = MemSpace::Trim(pad);
    Unlock(locked);
    return released;
}

size_t MemGetFootprint() { return MemSpace::Footprint(); }

// ---------------------------------------------------------------------------
// Callbacks

void SetOutOfMemoryCallback(OutOfMemoryCallback cb) { gOutOfMemory = cb ? cb : NoOutOfMemory; }
void SetHeapEmptiedCallback(HeapEmptiedCallback cb) { gHeapEmptied = cb ? cb : NoHeapEmptied; }
OutOfMemoryCallback GetOutOfMemoryCallback() { return gOutOfMemory; }
void CallOutOfMemory(const char* heapName, size_t size) { gOutOfMemory(heapName, size); }
