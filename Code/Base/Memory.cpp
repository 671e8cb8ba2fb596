// Engine heaps: the accounting layer over the process's one space.
//
// Every call names a heap. Heaps are counters with a name; all of them draw
// from the same space (MemorySpace.h). One lock guards the space, the heap
// list, the counters and the list of thread caches. Everything here is
// constant-initialised, so the allocator works from the first static
// initialiser on, before main().
//
// Blocks of up to 1 KiB come from pages that belong to the thread that
// allocates them (see "Thread pages" below): such an allocation, and a free
// by the page's owner, takes no lock and writes no cache line that another
// thread's blocks use; a free by any other thread goes onto the page's
// lock-free remote list. The counters of those calls go to per-thread deltas
// (one slot per recently used heap) that are folded into the heaps under the
// lock whenever a figure is read (FoldHeapCounters, GetHeapList, MemGetStats,
// ...), when a slot is reused and when the thread ends. Once heap-emptied
// reports are on, the deltas are bypassed, so every free can be checked
// against the folded count.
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
#include "Base/Platform/Clock.h"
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
bool gCachesOff = false;  // set for good once heap-emptied reports are on: no deltas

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
size_t gPageTagBase = 0;  // slot tags of thread pages: drawn from the clock at initialisation

void InitSlow() {
    Platform::SpinLock(&gInitLock);
    if (!__atomic_load_n(&gReady, __ATOMIC_ACQUIRE)) {
        MemSpace::Init();
        gPageTagBase = size_t(Platform::GetSystemTimeAsFileTime() * 0xD6E8FEB86659FD93ull) | 1;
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

// ---------------------------------------------------------------------------
// Thread pages and per-thread counters

// Blocks of up to 1 KiB come from pages that belong to one thread: 16 KiB
// taken from the space as one aligned block and cut into slots of a single
// chunk size, so blocks of two threads never share a cache line (a free or an
// allocation writes only lines of its own thread). Each slot is a chunk of the
// size the chunk rule gives: a 16-byte slot word pair in front of the block,
// whose first word says whether the block is live, then the block.
//   page:  [header, 3 cache lines][slot][slot] ... up to the page's end
// The page's owner takes blocks from the page's own free list, then from its
// untouched rest, without any lock. A block freed by its page's owner goes
// back on that list; a block freed by any other thread is pushed on the
// page's remote list (lock-free), which the owner drains when its list runs
// dry. A thread that ends gives its empty pages back to the space and leaves
// the others abandoned: their blocks are still freed onto their remote lists,
// and a thread that needs a page of that size adopts one of them (or MemTrim
// gives it back once all its blocks are freed).
constexpr size_t kPageBytes = 16384;
constexpr unsigned kPageShift = 14;
constexpr size_t kPageHeader = 192;
constexpr size_t kPageMaxRequest = 1024;
constexpr size_t kPageMaxChunk = kPageMaxRequest + kMemChunkOverhead;
constexpr size_t kPageClasses = kPageMaxChunk / 16 + 1;  // index: chunk / 16
constexpr size_t kHeapSlots = 16;

struct ThreadPage {
    // Set when the page is made or changes hands; read by every free.
    size_t tag;      // slot words of live blocks: tag ^ block address
    uint64 owner;    // id of the owning thread; 0 while abandoned (atomic)
    uint32 chunk;
    uint32 capacity;
    ThreadPage* next;  // the owner's (or the abandoned) list of this chunk size,
    ThreadPage* prev;  // changed under the lock
    // The owner's: free blocks linked through their first word, and counts
    // (stored atomically: MemCachedBlocks reads them from other threads).
    alignas(64) void* localFree;
    uint32 used;  // blocks handed out and not yet back on localFree
    uint32 bump;  // slots handed out at least once
    // Blocks freed by other threads (lock-free push, drained by the owner).
    alignas(64) void* remote;
};
static_assert(sizeof(ThreadPage) == kPageHeader, "page header is three cache lines");

// Which 16 KiB units of the address space start a thread page: one bit each,
// in leaves made on demand (read atomically, written under the lock). A free
// finds a page block by this map alone, before it reads anything of the block.
constexpr unsigned kPageMapLeafBits = 18;  // 2^18 pages (4 GiB of addresses) per leaf
constexpr size_t kPageMapRoot = size_t(1) << (47 - kPageShift - kPageMapLeafBits);
constexpr size_t kPageMapLeafBytes = (size_t(1) << kPageMapLeafBits) / 8;
uint64* gPageStarts[kPageMapRoot];

[[maybe_unused]] inline ThreadPage* PageOf(const void* block) {
    const uintptr a = reinterpret_cast<uintptr>(block);
    if (a >> 47) return nullptr;
    const uintptr page = a >> kPageShift;
    const uint64* leaf = __atomic_load_n(&gPageStarts[page >> kPageMapLeafBits], __ATOMIC_ACQUIRE);
    if (!leaf) return nullptr;
    const uintptr bit = page & ((uintptr(1) << kPageMapLeafBits) - 1);
    if (!((__atomic_load_n(&leaf[bit >> 6], __ATOMIC_RELAXED) >> (bit & 63)) & 1)) return nullptr;
    return reinterpret_cast<ThreadPage*>(a & ~uintptr(kPageBytes - 1));
}

// Under the lock. Marking fails only when a leaf cannot be had.
bool MarkPageStart(const ThreadPage* pg, bool on) {
    const uintptr page = reinterpret_cast<uintptr>(pg) >> kPageShift;
    uint64*& leaf = gPageStarts[page >> kPageMapLeafBits];
    if (!leaf) {
        if (!on) return true;
        void* fresh = Platform::VirtualAllocate(kPageMapLeafBytes);
        if (!fresh) return false;
#if NS_MEM_THREAD_CACHES
        MemSpace::AddFootprint(kPageMapLeafBytes);
#endif
        __atomic_store_n(&leaf, static_cast<uint64*>(fresh), __ATOMIC_RELEASE);
    }
    const uintptr bit = page & ((uintptr(1) << kPageMapLeafBits) - 1);
    const uint64 mask = uint64(1) << (bit & 63);
    const uint64 word = leaf[bit >> 6];
    __atomic_store_n(&leaf[bit >> 6], on ? word | mask : word & ~mask, __ATOMIC_RELAXED);
    return true;
}

inline size_t* SlotWord(void* block) { return static_cast<size_t*>(block) - 2; }
inline size_t LiveTag(const ThreadPage* pg, const void* block) {
    return pg->tag ^ reinterpret_cast<uintptr>(block);
}
inline void* SlotBlock(ThreadPage* pg, uint32 index) {
    return reinterpret_cast<char*>(pg) + kPageHeader + size_t(index) * pg->chunk + kMemChunkOverhead;
}
inline void SetUsed(ThreadPage* pg, uint32 used) { __atomic_store_n(&pg->used, used, __ATOMIC_RELAXED); }

// The chunk of a live block of a thread page; 0 when `block` is none (not a
// slot's block, or freed).
[[maybe_unused]] size_t PageLiveChunk(ThreadPage* pg, const void* block) {
    const uintptr offset = reinterpret_cast<uintptr>(block) - reinterpret_cast<uintptr>(pg);
    if ((offset & 15) != 0 || offset < kPageHeader + kMemChunkOverhead) return 0;
    if (__atomic_load_n(SlotWord(const_cast<void*>(block)), __ATOMIC_ACQUIRE) != LiveTag(pg, block))
        return 0;
    return pg->chunk;
}

// Counter changes of one heap made by one thread: blocks (and their chunk
// bytes) it allocated from and freed to thread pages, only ever growing, so
// a call bumps two of them. The owner writes `delta` without the lock (atomic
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
    uint64 id;    // never reused, unlike the cache's address
    ThreadCache* prev;
    ThreadCache* next;
    HeapSlot slots[kHeapSlots];
    ThreadPage* current[kPageClasses];  // where blocks of each size come from (owner only)
    ThreadPage* pages[kPageClasses];    // all the thread's pages of each size
};

// Zero-initialised per thread; no constructor, so no guard on access.
thread_local ThreadCache tCache;
ThreadCache* gCaches = nullptr;  // registered caches, under the lock
uint64 gLastThreadId = 0;        // under the lock
size_t gPageSerial = 0;          // under the lock
ThreadPage* gAbandoned[kPageClasses];  // pages of ended threads, under the lock

inline size_t PageClass(size_t size) {  // chunk / 16 of a fresh block (size <= kPageMaxRequest)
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

// The calling thread's slot for `heap`, or null (then count under the lock).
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
    if (__atomic_load_n(&gCachesOff, __ATOMIC_RELAXED)) return;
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

// The calling thread's cache, registered on first use; null when the thread
// has ended (its late calls take the locked path) or this build has none.
ThreadCache* UsableCache() {
    if (!NS_MEM_THREAD_CACHES || !gCacheKeyMade) return nullptr;
    ThreadCache& tc = tCache;
    if (tc.state == 1) return &tc;
    if (tc.state == 2) return nullptr;
    bool locked = Lock();
    tc.state = 1;
    tc.id = ++gLastThreadId;
    tc.prev = nullptr;
    tc.next = gCaches;
    if (gCaches) gCaches->prev = &tc;
    gCaches = &tc;
    Unlock(locked);
    pthread_setspecific(gCacheKey, &tc);
    return &tc;
}

// Page lists (under the lock).
void LinkPage(ThreadPage** list, ThreadPage* pg) {
    pg->prev = nullptr;
    pg->next = *list;
    if (*list) (*list)->prev = pg;
    *list = pg;
}
void UnlinkPage(ThreadPage** list, ThreadPage* pg) {
    if (pg->prev) pg->prev->next = pg->next;
    else *list = pg->next;
    if (pg->next) pg->next->prev = pg->prev;
    pg->next = pg->prev = nullptr;
}

// Under the lock: a fresh page for chunks of `cls` * 16 bytes owned by `tc`,
// or null when the space has no memory for it.
ThreadPage* MakePage(ThreadCache& tc, size_t cls) {
    size_t c = 0;
    void* mem = MemSpace::Allocate(PaddedAlignedRequest(kPageBytes, kPageBytes), &c);
    if (!mem) return nullptr;
    void *lead = nullptr, *trail = nullptr;
    size_t folded = 0;
    void* at = MemSpace::PlaceAligned(mem, kPageBytes, kPageBytes, &lead, &trail, &folded);
    if (lead) MemSpace::Release(lead);
    if (trail) MemSpace::Release(trail);
    ThreadPage* pg = static_cast<ThreadPage*>(at);
    if (!MarkPageStart(pg, true)) {
        MemSpace::Release(at);
        return nullptr;
    }
    pg->tag = gPageTagBase ^ (++gPageSerial * 0x9E3779B97F4A7C15ull);
    pg->chunk = uint32(cls << 4);
    pg->capacity = uint32((kPageBytes - kPageHeader) / pg->chunk);
    pg->localFree = nullptr;
    pg->used = 0;
    pg->bump = 0;
    pg->remote = nullptr;
    __atomic_store_n(&pg->owner, tc.id, __ATOMIC_RELAXED);
    LinkPage(&tc.pages[cls], pg);
    return pg;
}

// Under the lock: an emptied page back to the space.
void ReleasePage(ThreadPage** list, ThreadPage* pg) {
    UnlinkPage(list, pg);
    MarkPageStart(pg, false);
    MemSpace::Release(pg);
}

// By the owner (or under the lock for an abandoned page): blocks other
// threads freed, onto the page's own list. Returns how many.
uint32 DrainRemote(ThreadPage* pg) {
    if (!__atomic_load_n(&pg->remote, __ATOMIC_RELAXED)) return 0;
    void* b = __atomic_exchange_n(&pg->remote, nullptr, __ATOMIC_ACQUIRE);
    uint32 n = 0;
    while (b) {
        void* next = *static_cast<void**>(b);
        *static_cast<void**>(b) = pg->localFree;
        pg->localFree = b;
        b = next;
        ++n;
    }
    SetUsed(pg, pg->used - n);
    return n;
}

inline void* TakeFromPage(ThreadPage* pg) {
    void* b = pg->localFree;
    if (b) {
        pg->localFree = *static_cast<void**>(b);
        return b;
    }
    if (pg->bump < pg->capacity) {
        b = SlotBlock(pg, pg->bump);
        __atomic_store_n(&pg->bump, pg->bump + 1, __ATOMIC_RELAXED);
        return b;
    }
    return nullptr;
}

// The owner's current page of `cls` ran dry: blocks freed to it by other
// threads, another page of its own with room, an abandoned page, or a new one.
__attribute__((noinline)) void* TakeFromOtherPage(ThreadCache& tc, size_t cls, ThreadPage** from) {
    ThreadPage* cur = tc.current[cls];
    if (cur && DrainRemote(cur)) {
        *from = cur;
        return TakeFromPage(cur);
    }
    for (ThreadPage* pg = tc.pages[cls]; pg; pg = pg->next) {
        if (pg == cur) continue;
        DrainRemote(pg);
        if (void* b = TakeFromPage(pg)) {
            tc.current[cls] = *from = pg;
            return b;
        }
    }
    bool locked = Lock();
    ThreadPage* pg = gAbandoned[cls];
    if (pg) {
        UnlinkPage(&gAbandoned[cls], pg);
        __atomic_store_n(&pg->owner, tc.id, __ATOMIC_RELAXED);
        LinkPage(&tc.pages[cls], pg);
    } else {
        pg = MakePage(tc, cls);
    }
    Unlock(locked);
    if (!pg) return nullptr;
    DrainRemote(pg);
    tc.current[cls] = *from = pg;
    return TakeFromPage(pg);
}

// Under the lock: the pages of `tc` whose blocks are all back go to the
// space; with `abandon`, the others are left for other threads to adopt.
void SettlePages(ThreadCache& tc, bool abandon) {
    for (size_t cls = 0; cls < kPageClasses; ++cls) {
        for (ThreadPage* pg = tc.pages[cls]; pg;) {
            ThreadPage* next = pg->next;
            DrainRemote(pg);
            if (pg->used == 0) {
                if (tc.current[cls] == pg) tc.current[cls] = nullptr;
                ReleasePage(&tc.pages[cls], pg);
            } else if (abandon) {
                UnlinkPage(&tc.pages[cls], pg);
                __atomic_store_n(&pg->owner, uint64(0), __ATOMIC_RELAXED);
                LinkPage(&gAbandoned[cls], pg);
            }
            pg = next;
        }
        if (abandon) tc.current[cls] = nullptr;
    }
}

// Under the lock: abandoned pages whose blocks have all been freed go back.
[[maybe_unused]] void SettleAbandoned() {
    for (size_t cls = 0; cls < kPageClasses; ++cls) {
        for (ThreadPage* pg = gAbandoned[cls]; pg;) {
            ThreadPage* next = pg->next;
            DrainRemote(pg);
            if (pg->used == 0) ReleasePage(&gAbandoned[cls], pg);
            pg = next;
        }
    }
}

// The pthread key destructor: empty pages back to the space, the others
// abandoned, counters folded into their heaps, the cache off the list; later
// calls of the ending thread take the locked path.
void EndThreadCache(void* cache) {
    ThreadCache* tc = static_cast<ThreadCache*>(cache);
    bool locked = Lock();
    SettlePages(*tc, true);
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

// A block from the space itself, under the lock: every request a thread page
// does not serve, and aligned requests (which are placed inside such a block).
__attribute__((noinline)) void* AllocateLocked(MemHeap* heap, size_t size, bool failHard) {
    EnsureInit();
    void* mem = nullptr;
    bool locked = Lock();
    RegisterIfNew(heap);
    if (size < kMemMaxRequest) {
        size_t chunk = 0;
        mem = MemSpace::Allocate(size, &chunk);
        if (mem) CountAlloc(heap, chunk);
    }
    Unlock(locked);
    if (!mem && failHard) gOutOfMemory(heap->mName, size);
    return mem;
}

// Counts a page block's allocation under the lock (no counter slot of this
// heap on the thread yet, or reports are on); installs the slot.
__attribute__((noinline)) void CountPageAllocLocked(ThreadCache& tc, MemHeap* heap, size_t chunk) {
    bool locked = Lock();
    RegisterIfNew(heap);
    InstallSlot(tc, heap);
    CountAlloc(heap, chunk);
    Unlock(locked);
}

// A block of a thread page of the calling thread (size <= kPageMaxRequest),
// counted; null when no page can be had.
inline void* AllocateFromPage(ThreadCache& tc, MemHeap* heap, size_t size) {
    const size_t cls = PageClass(size);
    ThreadPage* pg = tc.current[cls];
    void* b = pg ? TakeFromPage(pg) : nullptr;
    if (__builtin_expect(!b, 0)) {
        b = TakeFromOtherPage(tc, cls, &pg);
        if (!b) return nullptr;
    }
    SetUsed(pg, pg->used + 1);
    __atomic_store_n(SlotWord(b), LiveTag(pg, b), __ATOMIC_RELAXED);
    const size_t chunk = cls << 4;
    if (HeapSlot* slot = FindSlot(tc, heap)) {
        Bump(&slot->delta.allocs, 1);
        Bump(&slot->delta.allocBytes, chunk);
    } else {
        CountPageAllocLocked(tc, heap, chunk);
    }
    return b;
}

[[maybe_unused]] __attribute__((noinline)) void* AllocateFirstOrLocked(MemHeap* heap, size_t size, bool failHard) {
    EnsureInit();
    if (size <= kPageMaxRequest) {
        if (ThreadCache* tc = UsableCache()) {
            if (void* b = AllocateFromPage(*tc, heap, size)) return b;
        }
    }
    return AllocateLocked(heap, size, failHard);
}

}  // namespace

void* MemAlloc(MemHeap* heap, size_t size, bool failHard) {
    if (size == 0) return nullptr;
    heap = Select(heap);
#if NS_MEM_THREAD_CACHES
    if (size <= kPageMaxRequest) {
        ThreadCache& tc = tCache;
        if (tc.state == 1) {
            if (void* b = AllocateFromPage(tc, heap, size)) return b;
        }
    }
    return AllocateFirstOrLocked(heap, size, failHard);
#else
    return AllocateLocked(heap, size, failHard);
#endif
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

inline void CountFreeLocked(MemHeap* heap, size_t chunk) {
    heap->mBytesInUse -= chunk;
    heap->mLiveAllocs -= 1;
    gSpace.bytesInUse -= chunk;
    gSpace.liveBlocks -= 1;
    if (__builtin_expect(gReportEmpty, 0)) ReportIfEmptied(heap);
}

// A free of a block of the space itself (not of a thread page).
__attribute__((noinline)) void FreeLocked(MemHeap* heap, void* block) {
    if (!MemSpace::MayOwn(block)) return;
    bool locked = Lock();
    if (size_t usable = MemSpace::UsableSize(block)) ScribbleFreed(block, usable);
    if (size_t chunk = MemSpace::Release(block)) CountFreeLocked(heap, chunk);
    Unlock(locked);
}

// A page block's free counted under the lock (no counter slot of this heap
// on the thread, or reports are on); installs the slot.
__attribute__((noinline)) void CountPageFreeLocked(MemHeap* heap, size_t chunk) {
    ThreadCache* tc = UsableCache();
    bool locked = Lock();
    if (tc) InstallSlot(*tc, heap);
    CountFreeLocked(heap, chunk);
    Unlock(locked);
}

__attribute__((noinline)) void ReleaseOwnPage(ThreadCache& tc, ThreadPage* pg) {
    bool locked = Lock();
    ReleasePage(&tc.pages[pg->chunk >> 4], pg);
    Unlock(locked);
}

// A free of a block of a thread page, by its owner or by any other thread.
[[maybe_unused]] inline void FreeToPage(ThreadPage* pg, MemHeap* heap, void* block) {
    const uintptr offset = reinterpret_cast<uintptr>(block) - reinterpret_cast<uintptr>(pg);
    if ((offset & 15) != 0 || offset < kPageHeader + kMemChunkOverhead) return;
    ThreadCache& tc = tCache;
    size_t* word = SlotWord(block);
    const size_t live = LiveTag(pg, block);
    const size_t chunk = pg->chunk;
    const bool own = tc.id != 0 && __atomic_load_n(&pg->owner, __ATOMIC_RELAXED) == tc.id;
    if (own) {
        if (__atomic_load_n(word, __ATOMIC_RELAXED) != live) return;  // freed already, or no block
        ScribbleFreed(block, chunk - kMemChunkOverhead);
        __atomic_store_n(word, size_t(0), __ATOMIC_RELAXED);
        *static_cast<void**>(block) = pg->localFree;
        pg->localFree = block;
        SetUsed(pg, pg->used - 1);
    } else {
        size_t expected = live;
        if (!__atomic_compare_exchange_n(word, &expected, size_t(0), false, __ATOMIC_ACQ_REL,
                                         __ATOMIC_RELAXED))
            return;
        ScribbleFreed(block, chunk - kMemChunkOverhead);
        void* head = __atomic_load_n(&pg->remote, __ATOMIC_RELAXED);
        do {
            *static_cast<void**>(block) = head;
        } while (!__atomic_compare_exchange_n(&pg->remote, &head, block, true, __ATOMIC_RELEASE,
                                              __ATOMIC_RELAXED));
    }
    if (HeapSlot* slot = tc.state == 1 ? FindSlot(tc, heap) : nullptr) {
        Bump(&slot->delta.frees, 1);
        Bump(&slot->delta.freeBytes, chunk);
    } else {
        CountPageFreeLocked(heap, chunk);
    }
    // An emptied page that blocks are not taken from goes back to the space.
    if (own && __builtin_expect(pg->used == 0, 0) && tc.current[chunk >> 4] != pg) ReleaseOwnPage(tc, pg);
}

}  // namespace

void MemFree(MemHeap* heap, void* block) {
    if (block == nullptr || !Ready()) return;
    heap = Select(heap);
#if NS_MEM_THREAD_CACHES
    if (ThreadPage* pg = PageOf(block)) {
        FreeToPage(pg, heap, block);
        return;
    }
#endif
    FreeLocked(heap, block);
}

namespace {
// A live page block's chunk, or 0 (also for blocks of the space).
inline size_t PageBlockChunk(const void* block) {
#if NS_MEM_THREAD_CACHES
    if (ThreadPage* pg = PageOf(block)) return PageLiveChunk(pg, block);
#else
    (void)block;
#endif
    return 0;
}
inline bool InPage(const void* block) {
#if NS_MEM_THREAD_CACHES
    return PageOf(block) != nullptr;
#else
    (void)block;
    return false;
#endif
}
}  // namespace

void* MemRealloc(MemHeap* heap, void* block, size_t size, bool failHard) {
    if (block == nullptr) return MemAlloc(heap, size, failHard);
    if (!Ready() || !MemSpace::MayOwn(block)) return nullptr;
    if (size >= kMemMaxRequest) return nullptr;
    heap = Select(heap);
    if (InPage(block)) {
        // A page block stays while the size keeps its chunk, else it moves.
        const size_t chunk = PageBlockChunk(block);
        if (chunk == 0) return nullptr;
        if (SegmentChunk(size ? size : 1) == chunk) return block;
        void* fresh = MemAlloc(heap, size ? size : 1, failHard);
        if (!fresh) return nullptr;
        const size_t usable = chunk - kMemChunkOverhead;
        std::memcpy(fresh, block, usable < size ? usable : size);
        MemFree(heap, block);
        return fresh;
    }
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
    // Placed inside a block of the space (never a page block: its slot has no room to split).
    void* mem = AllocateLocked(heap, padded, failHard);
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
    if (InPage(block)) {
        const size_t chunk = PageBlockChunk(block);
        return chunk ? chunk - kMemChunkOverhead : 0;
    }
    bool locked = Lock();
    size_t usable = MemSpace::UsableSize(block);
    Unlock(locked);
    return usable;
}

size_t MemBlockChunkSize(const void* block) {
    if (block == nullptr || !Ready() || !MemSpace::MayOwn(block)) return 0;
    if (InPage(block)) return PageBlockChunk(block);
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
    // The calling thread's pages: each still marked, every block on its own
    // free list a freed slot of the page, no more of them than were handed out.
    ThreadCache& tc = tCache;
    for (size_t cls = 0; cls < kPageClasses && ok; ++cls) {
        for (ThreadPage* pg = tc.pages[cls]; pg && ok; pg = pg->next) {
            ok = PageOf(pg) == pg && pg->chunk == (cls << 4) && pg->bump <= pg->capacity &&
                 pg->used <= pg->bump;
            uint32 n = 0;
            for (void* b = pg->localFree; b && ok; b = *static_cast<void**>(b)) {
                const uintptr offset = reinterpret_cast<uintptr>(b) - reinterpret_cast<uintptr>(pg) -
                                       kPageHeader - kMemChunkOverhead;
                ok = ++n <= pg->bump && PageOf(b) == pg && offset % pg->chunk == 0 &&
                     offset / pg->chunk < pg->bump && __atomic_load_n(SlotWord(b), __ATOMIC_RELAXED) == 0;
            }
            ok = ok && n <= pg->bump - pg->used;
        }
    }
#endif
    Unlock(locked);
    return ok;
}

size_t MemCachedBlocks() {
    EnsureInit();
    size_t n = 0;
#if NS_MEM_THREAD_CACHES
    bool locked = Lock();
    auto countEmpty = [&n](const ThreadPage* pg) {
        for (; pg; pg = pg->next) {
            if (__atomic_load_n(&pg->used, __ATOMIC_RELAXED) == 0) n += __atomic_load_n(&pg->bump, __ATOMIC_RELAXED);
        }
    };
    for (ThreadCache* tc = gCaches; tc; tc = tc->next) {
        for (const ThreadPage* pg : tc->pages) countEmpty(pg);
    }
    for (const ThreadPage* pg : gAbandoned) countEmpty(pg);
    Unlock(locked);
#endif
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
    if (tCache.state == 1) SettlePages(tCache, false);
    SettleAbandoned();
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
