// Engine heaps: the accounting layer over the process's one space.
//
// Every call names a heap. Heaps are counters with a name; all of them draw
// from the same space (MemorySpace.h). One spin lock guards the space, the
// heap list and the counters. Everything here is constant-initialised, so the
// allocator works from the first static initialiser on, before main().
#include "Base/Memory.h"

// Counter updates must stay scalar: a block's counters are written by one call
// and read back by the next, and a 16-byte vector load of two fields that were
// just stored one by one cannot take them from the store buffer (it stalls).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-slp-vectorize")
#endif

#include <sys/single_threaded.h>

#include <cstring>

#include "Base/MemorySpace.h"
#include "Base/Platform/Atomic.h"
#include "Base/Platform/VirtualMemory.h"

// The space is compiled into this file so its fast paths inline into the heap
// layer's entry points.
#ifdef NS_SANITIZED
#include "Base/MemorySanitized.inl"
#else
#include "Base/MemorySpace.inl"
#endif

MemHeap gHeapInternal = {"Internal", 0, 0, nullptr, 0, 0, 0, 0};
MemHeap gHeapExternal = {"External", 1, 1, &gHeapInternal, 0, 0, 0, 0};
NS_DEFINE_HEAP(gHeapTemp, "Temp");
NS_DEFINE_HEAP(gHeapResource, "Resource");
NS_DEFINE_INTERNAL_HEAP(gHeapBase, "Base");

namespace {

void NoOutOfMemory(const char*, size_t) {}
void NoHeapEmptied(MemHeap*) {}

// The space, the heap list and all counters. On a cache line of its own, so
// waiting threads do not also stall readers of the flags around it.
alignas(64) volatile int32 gLock = 0;
alignas(64) volatile int32 gInitLock = 0;  // one-time initialisation
bool gReady = false;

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

void InitSlow() {
    Platform::SpinLock(&gInitLock);
    if (!__atomic_load_n(&gReady, __ATOMIC_ACQUIRE)) {
        MemSpace::Init();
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
inline bool Lock() {
    if (__libc_single_threaded) return false;
    Platform::SpinLock(&gLock);
    return true;
}
inline void Unlock(bool locked) {
    if (locked) Platform::SpinUnlock(&gLock);
}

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

MemHeap* GetHeapList() { return gHeapHead; }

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

// Everything but the reuse of a parked block, entered with the lock taken.
__attribute__((noinline)) void* AllocateLocked(MemHeap* heap, size_t size, bool failHard,
                                               bool locked) {
    void* mem = nullptr;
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

}  // namespace

void* MemAlloc(MemHeap* heap, size_t size, bool failHard) {
    if (size == 0) return nullptr;
    EnsureInit();
    heap = Select(heap);
    bool locked = Lock();
    if (__builtin_expect(Listed(heap) && size < kMemDirectThreshold, 1)) {
        size_t chunk;
        if (void* mem = MemSpace::AllocateParked(size, &chunk)) {
            CountAlloc(heap, chunk);
            Unlock(locked);
            return mem;
        }
    }
    return AllocateLocked(heap, size, failHard, locked);
}

namespace {

// Called under the lock once a heap's last block is gone.
__attribute__((noinline)) void ReportEmptied(MemHeap* heap) {
    gHeapEmptied(heap);
    if (AllHeapsEmptyUnlocked()) gHeapEmptied(nullptr);
}

}  // namespace

void MemFree(MemHeap* heap, void* block) {
    if (block == nullptr || !Ready()) return;
    if (!MemSpace::MayOwn(block)) return;
    heap = Select(heap);
    bool locked = Lock();
    size_t chunk = MemSpace::Release(block);
    if (chunk) {
        heap->mBytesInUse -= chunk;
        heap->mLiveAllocs -= 1;
        gSpace.bytesInUse -= chunk;
        gSpace.liveBlocks -= 1;
        if (__builtin_expect(gReportEmpty, 0) && heap->mLiveAllocs == 0) ReportEmptied(heap);
    }
    Unlock(locked);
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
    Unlock(locked);
    return ok;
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
    for (MemHeap* h = gHeapHead; h; h = h->mNext) {
        out->totalAllocs += h->mTotalAllocs;
        out->totalBytes += h->mTotalBytes;
    }
    if (space != nullptr && space != MemSpace::Handle()) return;
    out->liveBlocks = gSpace.liveBlocks;
    out->bytesInUse = gSpace.bytesInUse;
    out->footprint = MemSpace::Footprint();
    out->segments = MemSpace::SegmentCount();
}

size_t CountSegments(void* space) {
    if (space != MemSpace::Handle() || !Ready()) return 0;
    bool locked = Lock();
    size_t n = MemSpace::CountSegments();
    Unlock(locked);
    return n;
}

size_t ResetHeapCounters() {
    for (MemHeap* h = gHeapHead; h; h = h->mNext) {
        h->mTotalAllocs = 0;
        h->mTotalBytes = 0;
    }
    return Ready() ? CountSegments(MemSpace::Handle()) : 0;
}

bool AllHeapsEmpty() { return AllHeapsEmptyUnlocked(); }

void EnableHeapEmptyReports() {
    gReportEmpty = true;
    for (MemHeap* h = gHeapHead; h; h = h->mNext) {
        if (h->mLiveAllocs == 0) gHeapEmptied(h);
    }
}

bool MemTrim(size_t pad) {
    if (!Ready()) return false;
    bool locked = Lock();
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
