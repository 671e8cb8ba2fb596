#pragma once
// Engine allocator: one process-wide space, every allocation named by a heap.
// Heaps are bookkeeping categories (a name and counters), not separate pools.
#include "Base/Types.h"

// Sanitizer builds that check memory take every block from the system
// allocator (see MemorySanitized.inl); the thread sanitizer checks the
// engine's own space and its thread pages instead.
#if defined(NS_SANITIZED) && !defined(__SANITIZE_THREAD__)
#if defined(__has_feature)
#if !__has_feature(thread_sanitizer)
#define NS_MEM_SYSTEM_BLOCKS 1
#endif
#else
#define NS_MEM_SYSTEM_BLOCKS 1
#endif
#endif

struct MemHeap {
    const char* mName;
    int32 mFlagA;         // 1: left out of AllHeapsEmpty
    int32 mFlagB;         // 0 with mFlagA 0: counted on "Internal"
    MemHeap* mNext;       // next heap in the name-sorted list
    size_t mBytesInUse;   // chunk bytes of live blocks
    size_t mLiveAllocs;   // live blocks
    size_t mTotalAllocs;  // allocations since the last counter reset
    size_t mTotalBytes;   // chunk bytes allocated since the last counter reset

    static void Register(MemHeap* heap);
};

// Declares / defines a heap counted by itself (mFlagB = 1) or on "Internal".
#define NS_DECLARE_HEAP(var) extern MemHeap var
#define NS_DEFINE_HEAP(var, name) MemHeap var = {name, 0, 1, nullptr, 0, 0, 0, 0}
#define NS_DEFINE_INTERNAL_HEAP(var, name) MemHeap var = {name, 0, 0, nullptr, 0, 0, 0, 0}

// Heaps shared across modules.
NS_DECLARE_HEAP(gHeapExternal);
NS_DECLARE_HEAP(gHeapInternal);
NS_DECLARE_HEAP(gHeapTemp);
NS_DECLARE_HEAP(gHeapResource);
NS_DECLARE_HEAP(gHeapBase);  // counted on "Internal"

// All entry points are thread-safe and usable from static initialisers. A heap
// enters the name-sorted heap list at its first allocation; heaps with both
// flags 0 are counted on "Internal" and never listed.
//
// MemAlloc: a 16-byte aligned block of at least `size` bytes, or null. Size 0
// gives null and is no failure. When memory cannot be had and failHard is set,
// the out-of-memory callback gets (heap name, size) after the lock is released.
void* MemAlloc(MemHeap* heap, size_t size, bool failHard);
// MemFree: null is ignored; a null heap means "Internal". Blocks that did not
// come from the space (their footer does not name it) and blocks already freed
// are ignored without touching any counter.
void MemFree(MemHeap* heap, void* block);
// MemRealloc: null block -> MemAlloc. Shrinks in place, grows in place into free
// space behind the block when it can (a block of a thread page: while its chunk
// stays), else moves (copying the smaller size) and frees the old block. On
// failure or for a foreign block: null, the old block stays valid. Size 0 keeps a smallest block.
void* MemRealloc(MemHeap* heap, void* block, size_t size, bool failHard);
// MemAllocAligned: alignments up to 16 are plain MemAlloc; larger ones are
// raised to a power of two. The out-of-memory callback sees the padded size.
void* MemAllocAligned(MemHeap* heap, size_t alignment, size_t size, bool failHard);
size_t MemUsableSize(const void* block);  // bytes the caller may use; 0 for foreign blocks

// Chunk sizes, the unit of every byte counter. A block of n bytes occupies a
// chunk of n + 16 bytes (header word and space-identifying footer word) rounded
// up to 16, at least 32: 1..16 bytes -> 32, 240 -> 256, 241 -> 272. Chunks of
// kMemDirectThreshold bytes or more get their own region of whole pages and
// occupy that region less 16 bytes. Blocks are 16-byte aligned.
constexpr size_t kMemMinChunk = 32;
constexpr size_t kMemChunkOverhead = 16;
constexpr size_t kMemAlignment = 16;
constexpr size_t kMemDirectThreshold = 262144;
constexpr size_t kMemMaxRequest = ~size_t(0) - 127;  // requests this large or larger fail
// Chunk of a fresh block of `size` bytes by the rule above (0 for size 0). A
// block cut from a free chunk that leaves less than kMemMinChunk over takes
// that chunk whole, 16 bytes more; counters always use the real chunk.
size_t MemChunkSize(size_t size);
size_t MemBlockChunkSize(const void* block);  // chunk a live block is counted with; 0 if foreign
void* MemGetSpace();                       // the process's one space (for MemGetStats/CountSegments)
bool MemCheckSpace();  // full consistency walk of the space under the lock (tests, debugging)
// Freed blocks in thread pages (16 KiB of one thread's blocks up to 1 KiB) that hold no live
// block (tests). Such pages go back to the space when their thread ends and by MemTrim.
size_t MemCachedBlocks();

// "Temp" and "Resource" heaps with failHard set; any alignment above 16 is honoured.
void* TempAlloc(size_t size, size_t alignment);
void TempFree(void* block, size_t size);
void* ResourceAlloc(size_t size, size_t alignment);
void ResourceFree(void* block);

// The heap counters of small blocks freed or allocated through a thread's
// pages are kept per thread and folded into the MemHeap fields when a figure
// is read: call FoldHeapCounters before reading the fields directly (the
// report calls below and GetHeapList fold by themselves). Exact for every
// thread whose calls happened before the fold.
void FoldHeapCounters();
// The first listed heap (counters folded). Walking mNext and reading the
// counters is safe only while no other thread allocates (tests, shutdown);
// anything that runs beside other threads reads the figures through
// CopyHeapList or GetHeapFigures, which copy them under the lock.
MemHeap* GetHeapList();

// One listed heap's counters as they stood under the lock.
struct MemHeapFigures {
    MemHeap* heap;
    const char* name;
    size_t bytesInUse;
    size_t liveAllocs;
    size_t totalAllocs;
    size_t totalBytes;
};
// Copies the figures of up to `capacity` listed heaps, in list order, under
// the lock (counters folded first); returns how many heaps are listed, which
// may exceed `capacity`. Allocates nothing (out-of-memory reports use it).
uint32 CopyHeapList(MemHeapFigures* out, uint32 capacity);
// One heap's figures (counters folded), read under the lock.
MemHeapFigures GetHeapFigures(MemHeap* heap);
// Counts a block the heap's owner took from or gave back to somewhere other
// than the allocator (pages of its own), under the allocator's lock so that
// a concurrent counter reset or report sees whole updates.
void CountOwnBlock(MemHeap* heap, size_t bytes, bool added);

struct MemStats {
    size_t totalAllocs;   // sum of mTotalAllocs over listed heaps
    size_t totalBytes;    // sum of mTotalBytes over listed heaps
    size_t liveBlocks;    // the space's live blocks
    size_t bytesInUse;    // the space's bytes in use
    size_t footprint;     // bytes obtained from the operating system
    size_t segments;      // segments currently held
};
// Reports for the main thread; each folds the per-thread counts in first
// (under the lock), then reads the counters.
void MemGetStats(void* space, MemStats* out);  // null space: the process's space
size_t ResetHeapCounters();       // zeroes the totals of listed heaps; returns CountSegments
size_t CountSegments(void* space);  // 0 for anything but the process's space
bool AllHeapsEmpty();             // no listed heap with mFlagA 0 holds a block
void EnableHeapEmptyReports();    // also reports every listed heap already empty, in list order
bool MemTrim(size_t pad);         // gives free memory back to the system; true if some was
size_t MemGetFootprint();
// In sanitizer builds (NS_MEM_SYSTEM_BLOCKS) every block comes from the system
// allocator so the sanitizer checks it; counters and callbacks are the same,
// blocks never stay in place on realloc, and there are no segments to count.

// The out-of-memory callback runs outside the allocator lock. The heap-emptied
// callback (after EnableHeapEmptyReports: a heap's last block was freed; null
// when no heap with mFlagA 0 holds a block) runs under the lock and must
// neither allocate nor free.
using OutOfMemoryCallback = void (*)(const char* heapName, size_t size);
using HeapEmptiedCallback = void (*)(MemHeap* heap);
void SetOutOfMemoryCallback(OutOfMemoryCallback cb);   // null restores the empty function
void SetHeapEmptiedCallback(HeapEmptiedCallback cb);
OutOfMemoryCallback GetOutOfMemoryCallback();
void CallOutOfMemory(const char* heapName, size_t size);
