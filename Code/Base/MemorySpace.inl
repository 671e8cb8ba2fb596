// The boundary-tag space behind the engine heaps.
//
// Memory comes from the operating system in segments; each segment is carved
// into chunks that carry their size in a header word, with the low four bits
// as flags. A free chunk also repeats its size in the first word of the next
// chunk, so neighbours can be merged on free; a chunk in use stores there
// instead a footer that identifies the space (its address xor a magic word
// drawn from the clock), which lets a free recognise and ignore blocks that
// did not come from here.
//
//   chunk:  [prevFoot][head][payload .........................]
//            prevFoot: size of the previous chunk when that one is free,
//                      else the previous chunk's footer
//            head:     size | P (previous in use) | C (this in use)
//                      | D (own region) | Q (parked in a fast list);
//                      size 0 marks the fence at a segment's end
//
// Free chunks below 256 bytes sit in exact-size bins (one per 16 bytes);
// larger ones sit in 32 size-class bins, two per power of two, each holding a
// bitwise trie on the size bits below the class (chunks of equal size hang in a
// ring from one trie node). The last split remainder of a small request is
// kept apart as the "designated victim" and used first by the next small
// requests. In front of the small bins, freed small chunks are parked
// unmerged in per-size fast lists (still marked in use to their neighbours)
// and handed out again first, which keeps the common free/allocate of small
// blocks to a few instructions; parked chunks are merged into the bins only
// when a request cannot be met otherwise (before the space grows) and before
// trimming. The thread pages of Memory.cpp are ordinary blocks of the space.
// The free end of the newest segment is the top chunk. Chunks of 256 KiB or more get a
// region of their own that is returned on free.
#pragma once
// Included by Memory.cpp only.
#include "Base/MemorySpace.h"

#include <cstring>

#include "Base/Memory.h"
#include "Base/Platform/Clock.h"
#include "Base/Platform/VirtualMemory.h"

namespace MemSpace {
namespace {

constexpr size_t kPInUse = 1;  // previous chunk in use
constexpr size_t kCInUse = 2;  // this chunk in use
constexpr size_t kDirect = 4;  // chunk has a region of its own
constexpr size_t kFast = 8;    // freed small chunk parked in a fast list (still "in use")
// A fence, the end-of-segment marker, is a header of size 0 marked in use.
constexpr size_t kFlagMask = 15;

constexpr size_t kOverhead = kMemChunkOverhead;
constexpr size_t kMinChunk = kMemMinChunk;
constexpr size_t kSmallBins = 16;        // chunk sizes 32..240, index size >> 4
constexpr size_t kLargeMin = 256;        // smallest chunk kept in the tries
constexpr size_t kTreeBins = 32;
constexpr size_t kTreeShift = 8;
constexpr size_t kDirectThreshold = kMemDirectThreshold;
constexpr size_t kTrimThreshold = 2 * 1024 * 1024;
constexpr size_t kSegmentUnit = 64 * 1024;   // segments and trimming work in these units
constexpr size_t kSegmentMin = 1024 * 1024;  // smallest segment asked for
constexpr size_t kSegmentHeader = 32;        // Segment record at the segment's start
constexpr size_t kFenceSize = 16;            // fence chunk header at the segment's end
constexpr size_t kReleaseCheckRate = 4095;   // large frees between unused-segment sweeps

struct Chunk {
    size_t prevFoot;
    size_t head;
    Chunk* fd;  // free chunks: ring of the bin (or of equal sizes in a trie)
    Chunk* bk;
    // Trie chunks (256 bytes and more) only:
    Chunk* child[2];
    Chunk* parent;  // null for the root and for ring members off the trie
    size_t index;   // trie bin
};

struct Segment {
    char* base;
    size_t size;
    Segment* next;
    size_t unused;
};
static_assert(sizeof(Segment) == kSegmentHeader, "segment record fills its header");

struct State {
    uint32 smallMap;
    uint32 treeMap;
    bool anyParked;           // set by every park, cleared when all are merged
    Chunk* fast[kSmallBins];  // parked small chunks by size >> 4, linked by fd
    Chunk smallBins[kSmallBins];  // ring sentinels (only fd and bk used)
    Chunk* treeBins[kTreeBins];
    Chunk* dv;
    size_t dvSize;
    Chunk* top;
    size_t topSize;
    Segment* segments;
    Segment* topSegment;
    size_t footprint;
    size_t segmentCount;
    size_t magic;
    size_t releaseChecks;
    size_t pageSize;
};

State gState;  // zero until Init; lives for the whole process

// ---------------------------------------------------------------------------
// Chunk helpers

inline size_t SizeOf(const Chunk* p) { return p->head & ~kFlagMask; }
inline bool IsFence(size_t head) { return (head & ~kFlagMask) == 0; }
inline Chunk* Offset(const void* p, size_t bytes) {
    return reinterpret_cast<Chunk*>(const_cast<char*>(static_cast<const char*>(p)) + bytes);
}
inline Chunk* Back(const void* p, size_t bytes) {
    return reinterpret_cast<Chunk*>(const_cast<char*>(static_cast<const char*>(p)) - bytes);
}
inline void* ToMem(Chunk* p) { return reinterpret_cast<char*>(p) + kOverhead; }
inline Chunk* FromMem(const void* mem) { return Back(mem, kOverhead); }
inline size_t Footer() { return reinterpret_cast<size_t>(&gState) ^ gState.magic; }
// A block's footer word (the next chunk's first word).
inline size_t* FooterWord(const void* mem, size_t s) {
    return reinterpret_cast<size_t*>(const_cast<char*>(static_cast<const char*>(mem)) + s - kOverhead);
}
inline size_t LoadFooter(const void* mem, size_t s) {
    return __atomic_load_n(FooterWord(mem, s), __ATOMIC_RELAXED);
}
inline Chunk* SmallBin(size_t i) { return &gState.smallBins[i]; }

inline size_t RequestToChunk(size_t bytes) {
    return bytes + kOverhead < kMinChunk ? kMinChunk : (bytes + kOverhead + 15) & ~size_t(15);
}
inline size_t AlignUp(size_t value, size_t unit) { return (value + unit - 1) & ~(unit - 1); }

// Marks p (size s) in use: header, the next chunk's "previous in use" bit and
// the footer in the next chunk's first word.
inline void SetInUse(Chunk* p, size_t s) {
    p->head = s | (p->head & kPInUse) | kCInUse;
    Chunk* next = Offset(p, s);
    next->head |= kPInUse;
    next->prevFoot = Footer();
}
// Marks p (size s) free: its previous chunk is in use; the next chunk learns
// the size and that its predecessor is free.
inline void SetFree(Chunk* p, size_t s) {
    p->head = s | kPInUse;
    Chunk* next = Offset(p, s);
    next->prevFoot = s;
    next->head &= ~kPInUse;
}

// ---------------------------------------------------------------------------
// Small bins

inline void InsertSmall(Chunk* p, size_t s) {
    size_t i = s >> 4;
    Chunk* bin = SmallBin(i);
    Chunk* first = bin->fd;
    gState.smallMap |= 1u << i;
    bin->fd = p;
    first->bk = p;
    p->fd = first;
    p->bk = bin;
}

inline void UnlinkSmall(Chunk* p, size_t s) {
    Chunk* f = p->fd;
    Chunk* b = p->bk;
    f->bk = b;
    b->fd = f;
    if (f == b) gState.smallMap &= ~(1u << (s >> 4));  // only the sentinel is left
}

// ---------------------------------------------------------------------------
// Trie bins

inline size_t TreeIndex(size_t s) {
    size_t x = s >> kTreeShift;
    if (x == 0) return 0;
    if (x > 0xFFFF) return kTreeBins - 1;
    size_t k = 63 - size_t(__builtin_clzll(x));
    return (k << 1) + ((s >> (k + kTreeShift - 1)) & 1);
}
// Shift that brings the first size bit that varies within bin i to the top.
inline unsigned TreeShift(size_t i) {
    return i == kTreeBins - 1 ? 0u : unsigned(63 - ((i >> 1) + kTreeShift - 2));
}

void InsertLarge(Chunk* x, size_t s) {
    size_t i = TreeIndex(s);
    x->index = i;
    x->child[0] = x->child[1] = nullptr;
    if (!(gState.treeMap & (1u << i))) {
        gState.treeMap |= 1u << i;
        gState.treeBins[i] = x;
        x->parent = nullptr;
        x->fd = x->bk = x;
        return;
    }
    Chunk* t = gState.treeBins[i];
    size_t key = s << TreeShift(i);
    for (;;) {
        if (SizeOf(t) == s) {  // join the ring of equal sizes, off the trie
            Chunk* f = t->fd;
            t->fd = x;
            f->bk = x;
            x->fd = f;
            x->bk = t;
            x->parent = nullptr;
            return;
        }
        Chunk** slot = &t->child[key >> 63];
        key <<= 1;
        if (*slot) {
            t = *slot;
        } else {
            *slot = x;
            x->parent = t;
            x->fd = x->bk = x;
            return;
        }
    }
}

void UnlinkLarge(Chunk* x) {
    Chunk* xp = x->parent;
    bool onTrie = xp != nullptr || gState.treeBins[x->index] == x;
    Chunk* r;
    if (x->bk != x) {
        Chunk* f = x->fd;
        r = x->bk;
        f->bk = r;
        r->fd = f;
        if (!onTrie) return;  // a ring member: done
    } else {
        // Alone: replace it by a leaf of its own subtree (or nothing).
        Chunk** rp = &x->child[1];
        r = *rp;
        if (!r) {
            rp = &x->child[0];
            r = *rp;
        }
        if (r) {
            for (;;) {
                Chunk** cp = &r->child[1];
                if (!*cp) cp = &r->child[0];
                if (!*cp) break;
                rp = cp;
                r = *cp;
            }
            *rp = nullptr;
        }
    }
    Chunk** slot = xp ? &xp->child[xp->child[0] == x ? 0 : 1] : &gState.treeBins[x->index];
    *slot = r;
    if (r) {
        r->parent = xp;
        r->index = x->index;
        for (int c = 0; c < 2; ++c) {
            Chunk* ch = x->child[c];
            r->child[c] = ch;
            if (ch) ch->parent = r;
        }
    } else if (!xp) {
        gState.treeMap &= ~(1u << x->index);
    }
}

inline void InsertChunk(Chunk* p, size_t s) {
    if (s < kLargeMin) InsertSmall(p, s);
    else InsertLarge(p, s);
}
inline void UnlinkChunk(Chunk* p, size_t s) {
    if (s < kLargeMin) UnlinkSmall(p, s);
    else UnlinkLarge(p);
}

// Makes r (free, size s) the designated victim; the previous one goes to a bin.
inline void ReplaceDv(Chunk* r, size_t s) {
    if (gState.dvSize) InsertChunk(gState.dv, gState.dvSize);
    gState.dv = r;
    gState.dvSize = s;
}

// Uses free chunk v for a request of nb: the remainder, when it can be a
// chunk, becomes free (into a bin or, for small requests, the victim).
inline void* Carve(Chunk* v, size_t nb, bool remainderToDv) {
    size_t s = SizeOf(v);
    size_t rest = s - nb;
    if (rest < kMinChunk) {
        SetInUse(v, s);
    } else {
        v->head = nb | (v->head & kPInUse);
        SetInUse(v, nb);
        Chunk* r = Offset(v, nb);
        SetFree(r, rest);
        if (remainderToDv) ReplaceDv(r, rest);
        else InsertChunk(r, rest);
    }
    return ToMem(v);
}

// Best fit among trie chunks for a large request; null when none fits better
// than the designated victim.
void* TakeLargeFromTree(size_t nb) {
    Chunk* best = nullptr;
    size_t bestRest = size_t(0) - nb;  // anything that fits beats this
    size_t i = TreeIndex(nb);
    Chunk* t = gState.treeBins[i];
    if (gState.treeMap & (1u << i)) {
        size_t key = nb << TreeShift(i);
        Chunk* larger = nullptr;  // deepest right subtree passed on the way down
        for (;;) {
            size_t rest = SizeOf(t) - nb;
            if (rest < bestRest) {
                best = t;
                bestRest = rest;
                if (rest == 0) break;
            }
            Chunk* right = t->child[1];
            t = t->child[key >> 63];
            if (right && right != t) larger = right;
            if (!t) {
                t = larger;
                break;
            }
            key <<= 1;
        }
        if (bestRest == 0) t = nullptr;
    } else {
        t = nullptr;
    }
    if (!t && !best) {  // no fit in nb's own bin: smallest chunk of the next bin
        uint32 above = gState.treeMap & ~((2u << i) - 1);
        if (i == kTreeBins - 1) above = 0;
        if (above) t = gState.treeBins[__builtin_ctz(above)];
    }
    while (t) {  // the smallest chunk of a subtree lies on its leftmost path
        size_t rest = SizeOf(t) - nb;
        if (rest < bestRest) {
            best = t;
            bestRest = rest;
        }
        t = t->child[0] ? t->child[0] : t->child[1];
    }
    if (!best || bestRest >= gState.dvSize - nb) return nullptr;
    UnlinkLarge(best);
    return Carve(best, nb, false);
}

// A small request that no small bin can serve: the smallest trie chunk.
void* TakeSmallFromTree(size_t nb) {
    Chunk* t = gState.treeBins[__builtin_ctz(gState.treeMap)];
    Chunk* best = t;
    size_t bestRest = SizeOf(t) - nb;
    while ((t = t->child[0] ? t->child[0] : t->child[1]) != nullptr) {
        size_t rest = SizeOf(t) - nb;
        if (rest < bestRest) {
            best = t;
            bestRest = rest;
        }
    }
    UnlinkLarge(best);
    return Carve(best, nb, true);
}

// ---------------------------------------------------------------------------
// Regions from the operating system

// Map of the pages the space holds (segments and own regions), one bit per
// 4 KiB page below 2^47, in 16 KiB leaves made on demand. A block is decoded
// only after its header page (and its footer's page) is found here, so freeing
// any foreign pointer never reads memory that might not be mapped.
constexpr unsigned kMapPageShift = 12;
constexpr unsigned kMapAddressBits = 47;
constexpr unsigned kMapLeafBits = 17;  // pages per leaf: 2^17 (512 MiB of addresses)
constexpr size_t kMapRootSize = size_t(1) << (kMapAddressBits - kMapPageShift - kMapLeafBits);
constexpr size_t kMapLeafBytes = (size_t(1) << kMapLeafBits) / 8;

uint64* gPageMap[kMapRootSize];  // zero until a region lands in a leaf's range

inline bool HeldPage(const void* address) {
    uintptr a = reinterpret_cast<uintptr>(address);
    if (a >> kMapAddressBits) return false;
    uintptr page = a >> kMapPageShift;
    // Read atomically (plain moves on x86), though every caller holds the lock now.
    const uint64* leaf = __atomic_load_n(&gPageMap[page >> kMapLeafBits], __ATOMIC_ACQUIRE);
    if (!leaf) return false;
    uintptr bit = page & ((uintptr(1) << kMapLeafBits) - 1);
    return (__atomic_load_n(&leaf[bit >> 6], __ATOMIC_RELAXED) >> (bit & 63)) & 1;
}

// Marks or clears the pages of [base, base + size). Marking fails (and marks
// nothing) when the range lies beyond the map or a leaf cannot be had.
bool MapPages(const void* base, size_t size, bool held) {
    uintptr first = reinterpret_cast<uintptr>(base) >> kMapPageShift;
    uintptr end = (reinterpret_cast<uintptr>(base) + size + (uintptr(1) << kMapPageShift) - 1) >>
                  kMapPageShift;
    if (end > (uintptr(1) << (kMapAddressBits - kMapPageShift))) return false;
    if (held) {
        for (uintptr leaf = first >> kMapLeafBits; leaf <= (end - 1) >> kMapLeafBits; ++leaf) {
            if (gPageMap[leaf]) continue;
            void* fresh = Platform::VirtualAllocate(kMapLeafBytes);
            if (!fresh) return false;
            __atomic_store_n(&gPageMap[leaf], static_cast<uint64*>(fresh), __ATOMIC_RELEASE);
            __atomic_store_n(&gState.footprint, gState.footprint + kMapLeafBytes, __ATOMIC_RELAXED);
        }
    }
    for (uintptr page = first; page < end; ++page) {
        uint64* leaf = gPageMap[page >> kMapLeafBits];
        if (!leaf) continue;
        uintptr bit = page & ((uintptr(1) << kMapLeafBits) - 1);
        const uint64 word = leaf[bit >> 6];  // only written under the lock
        const uint64 mask = uint64(1) << (bit & 63);
        __atomic_store_n(&leaf[bit >> 6], held ? word | mask : word & ~mask, __ATOMIC_RELAXED);
    }
    return true;
}

inline void AddFootprint(size_t bytes) {
    __atomic_store_n(&gState.footprint, gState.footprint + bytes, __ATOMIC_RELAXED);
}
inline void SubFootprint(size_t bytes) {
    __atomic_store_n(&gState.footprint, gState.footprint - bytes, __ATOMIC_RELAXED);
}
inline void AddSegments(size_t delta) {
    __atomic_store_n(&gState.segmentCount, gState.segmentCount + delta, __ATOMIC_RELAXED);
}

inline size_t DirectRegionSize(size_t nb) {
    size_t need = nb + kFenceSize;
    if (need < nb) return 0;
    size_t page = gState.pageSize;
    size_t size = AlignUp(need, page);
    return size < need ? 0 : size;
}

// A chunk with a region of its own: the chunk starts at the region (its
// prevFoot holds its offset from the region's start) and a footer and a fence
// close the region.
void* AllocateDirect(size_t nb) {
    size_t size = DirectRegionSize(nb);
    if (size == 0) return nullptr;
    char* base = static_cast<char*>(Platform::VirtualAllocate(size, true));
    if (!base) return nullptr;
    if (!MapPages(base, size, true)) {
        Platform::VirtualRelease(base, size);
        return nullptr;
    }
    Chunk* p = reinterpret_cast<Chunk*>(base);
    size_t s = size - kFenceSize;
    p->prevFoot = 0;
    p->head = s | kCInUse | kDirect;
    Chunk* fence = Offset(p, s);
    fence->prevFoot = Footer();
    fence->head = kCInUse | kPInUse;
    AddFootprint(size);
    return ToMem(p);
}

__attribute__((noinline)) void ReleaseDirect(Chunk* p) {
    size_t offset = p->prevFoot;
    size_t size = offset + SizeOf(p) + kFenceSize;
    char* base = reinterpret_cast<char*>(p) - offset;
    MapPages(base, size, false);
    if (Platform::VirtualRelease(base, size)) SubFootprint(size);
}

// Retires the top chunk of a segment that stops being the newest: it becomes
// an ordinary free chunk, or, when too small for one, part of the fence.
void RetireTop() {
    Chunk* old = gState.top;
    size_t s = gState.topSize;
    if (!old) return;
    if (s >= kMinChunk) {
        SetFree(old, s);
        InsertChunk(old, s);
    } else {
        old->head = kCInUse | kPInUse;  // a fence
    }
    gState.top = nullptr;
    gState.topSize = 0;
}

// Adds a segment big enough for a chunk of nb and makes its area the top.
bool AddSegment(size_t nb) {
    size_t need = nb + kSegmentHeader + kFenceSize + kMinChunk;
    size_t size = AlignUp(need < kSegmentMin ? kSegmentMin : need, kSegmentUnit);
    char* base = static_cast<char*>(Platform::VirtualAllocate(size, false));
    if (!base) return false;
    if (!MapPages(base, size, true)) {
        Platform::VirtualRelease(base, size);
        return false;
    }
    Segment* seg = reinterpret_cast<Segment*>(base);
    seg->base = base;
    seg->size = size;
    seg->next = gState.segments;
    seg->unused = 0;
    gState.segments = seg;
    AddSegments(1);
    AddFootprint(size);

    RetireTop();
    Chunk* top = Offset(base, kSegmentHeader);
    size_t topSize = size - kSegmentHeader - kFenceSize;
    top->prevFoot = 0;
    top->head = topSize | kPInUse;
    Chunk* fence = Offset(top, topSize);
    fence->prevFoot = topSize;
    fence->head = kCInUse;
    gState.top = top;
    gState.topSize = topSize;
    gState.topSegment = seg;
    return true;
}

inline void* CarveTop(size_t nb) {
    Chunk* p = gState.top;
    size_t rest = gState.topSize - nb;
    Chunk* r = Offset(p, nb);
    gState.top = r;
    gState.topSize = rest;
    r->head = rest | kPInUse;
    p->head = nb | kPInUse | kCInUse;
    r->prevFoot = Footer();
    return ToMem(p);
}

// Gives back segments (other than the newest) that hold no live block.
bool ReleaseUnusedSegments() {
    bool released = false;
    Segment** link = &gState.segments;
    while (Segment* seg = *link) {
        if (seg != gState.topSegment) {
            Chunk* p = Offset(seg->base, kSegmentHeader);
            if (!(p->head & kCInUse)) {
                size_t s = SizeOf(p);
                if (IsFence(Offset(p, s)->head)) {
                    if (p == gState.dv) {
                        gState.dv = nullptr;
                        gState.dvSize = 0;
                    } else {
                        UnlinkChunk(p, s);
                    }
                    *link = seg->next;
                    size_t size = seg->size;
                    MapPages(seg->base, size, false);
                    if (Platform::VirtualRelease(seg->base, size)) {
                        SubFootprint(size);
                        AddSegments(size_t(-1));
                        released = true;
                    }
                    continue;
                }
            }
        }
        link = &seg->next;
    }
    gState.releaseChecks = kReleaseCheckRate;
    return released;
}

// Returns the top's free pages beyond pad bytes to the operating system.
bool TrimTop(size_t pad) {
    Chunk* top = gState.top;
    Segment* seg = gState.topSegment;
    if (!top || !seg) return false;
    char* end = seg->base + seg->size;
    size_t keep = kOverhead + pad + kFenceSize;
    if (keep < pad) return false;
    size_t topStart = reinterpret_cast<size_t>(top);
    size_t newEnd = AlignUp(topStart + keep, kSegmentUnit);
    if (newEnd < topStart || newEnd >= reinterpret_cast<size_t>(end)) return false;
    size_t extra = reinterpret_cast<size_t>(end) - newEnd;
    if (!Platform::VirtualRelease(reinterpret_cast<void*>(newEnd), extra)) return false;
    MapPages(reinterpret_cast<void*>(newEnd), extra, false);
    seg->size -= extra;
    SubFootprint(extra);
    size_t topSize = newEnd - kFenceSize - topStart;
    gState.topSize = topSize;
    top->head = topSize | kPInUse;
    Chunk* fence = Offset(top, topSize);
    fence->prevFoot = topSize;
    fence->head = kCInUse;
    return true;
}

// Frees chunk p (size s) of a segment, merging it with free neighbours.
__attribute__((noinline)) void FreeChunk(Chunk* p, size_t s) {
    // The block's own header stops reading "in use" even when the block is
    // merged into a neighbour below, so a second free of it is refused.
    p->head &= ~kCInUse;
    if (!(p->head & kPInUse)) {
        size_t prevSize = p->prevFoot;
        Chunk* prev = Back(p, prevSize);
        s += prevSize;
        p = prev;
        if (p != gState.dv) {
            UnlinkChunk(p, prevSize);
        } else {
            Chunk* next = Offset(p, s);
            if (next->head & kCInUse) {  // merged into the victim, nothing more to join
                gState.dvSize = s;
                SetFree(p, s);
                return;
            }
        }
    }
    Chunk* next = Offset(p, s);
    if (!(next->head & kCInUse)) {
        if (next == gState.top) {
            gState.topSize += s;
            gState.top = p;
            p->head = gState.topSize | kPInUse;
            if (p == gState.dv) {
                gState.dv = nullptr;
                gState.dvSize = 0;
            }
            if (gState.topSize > kTrimThreshold) {
                ReleaseUnusedSegments();
                TrimTop(0);
            }
            return;
        }
        if (next == gState.dv) {
            gState.dvSize += s;
            gState.dv = p;
            SetFree(p, gState.dvSize);
            return;
        }
        size_t nextSize = SizeOf(next);
        s += nextSize;
        UnlinkChunk(next, nextSize);
        SetFree(p, s);
        if (p == gState.dv) {
            gState.dvSize = s;
            return;
        }
    } else {
        SetFree(p, s);
    }
    InsertChunk(p, s);
    if (s >= kLargeMin && --gState.releaseChecks == 0) ReleaseUnusedSegments();
}

// The chunk of a block whose footer names this space, or null.
inline Chunk* Decode(const void* mem) {
    if (mem == nullptr || (reinterpret_cast<uintptr>(mem) & 15) != 0) return nullptr;
    if (gState.magic == 0) return nullptr;
    const Chunk* p = FromMem(mem);
    if (!HeldPage(p)) return nullptr;  // header and footer words never straddle pages
    size_t head = p->head;
    if (!(head & kCInUse) || (head & kFast)) return nullptr;  // free, parked or a fence
    size_t s = head & ~kFlagMask;
    if (s < kMinChunk) return nullptr;
    const Chunk* end = Offset(p, s);
    if ((reinterpret_cast<uintptr>(end) ^ reinterpret_cast<uintptr>(p)) >> kMapPageShift &&
        !HeldPage(end))
        return nullptr;
    if (__atomic_load_n(&end->prevFoot, __ATOMIC_RELAXED) != Footer()) return nullptr;
    return const_cast<Chunk*>(p);
}

// A live block's chunk (the page map keeps out anything outside the space).
inline Chunk* LiveChunk(const void* mem) { return Decode(mem); }

// Merges every parked chunk into the bins (or the top).
void Consolidate() {
    gState.anyParked = false;
    for (size_t i = 0; i < kSmallBins; ++i) {
        Chunk* p = gState.fast[i];
        gState.fast[i] = nullptr;
        while (p) {
            Chunk* next = p->fd;
            p->head &= ~kFast;
            FreeChunk(p, SizeOf(p));
            p = next;
        }
    }
}

// Serves nb from the bins, the designated victim or the top; for chunks of
// the direct size first from a region of its own. Null when the space must grow.
void* AllocateFromFree(size_t nb) {
    void* mem = nullptr;
    if (nb < kLargeMin) {
        size_t i = nb >> 4;
        uint32 bits = gState.smallMap >> i;
        if (bits & 3u) {  // exact fit, or 16 bytes more (too little to split off)
            i += ~bits & 1u;
            Chunk* bin = SmallBin(i);
            Chunk* p = bin->fd;
            Chunk* f = p->fd;
            bin->fd = f;
            f->bk = bin;
            if (f == bin) gState.smallMap &= ~(1u << i);
            size_t s = i << 4;
            p->head = s | kPInUse | kCInUse;  // free chunks always follow a chunk in use
            Chunk* next = Offset(p, s);
            next->head |= kPInUse;
            next->prevFoot = Footer();
            return ToMem(p);
        }
        if (nb > gState.dvSize) {
            if (bits) {  // the next non-empty small bin, split
                size_t j = i + size_t(__builtin_ctz(bits));
                Chunk* p = SmallBin(j)->fd;
                UnlinkSmall(p, j << 4);
                return Carve(p, nb, true);
            }
            if (gState.treeMap) return TakeSmallFromTree(nb);
        }
    } else if (nb >= kDirectThreshold) {
        mem = AllocateDirect(nb);
        if (!mem && gState.treeMap) mem = TakeLargeFromTree(nb);
    } else if (gState.treeMap) {
        mem = TakeLargeFromTree(nb);
    }
    if (mem) return mem;
    if (nb <= gState.dvSize) {
        Chunk* p = gState.dv;
        size_t rest = gState.dvSize - nb;
        if (rest >= kMinChunk) {
            Chunk* r = Offset(p, nb);
            gState.dv = r;
            gState.dvSize = rest;
            SetFree(r, rest);
            p->head = nb | kPInUse;
            SetInUse(p, nb);
        } else {
            gState.dv = nullptr;
            gState.dvSize = 0;
            SetInUse(p, nb + rest);
        }
        return ToMem(p);
    }
    if (nb < gState.topSize) return CarveTop(nb);
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------

void Init() {
    for (size_t i = 0; i < kSmallBins; ++i) {
        Chunk* bin = SmallBin(i);
        bin->fd = bin->bk = bin;
    }
    gState.pageSize = Platform::PageSize();
    gState.releaseChecks = kReleaseCheckRate;
    size_t magic = size_t(Platform::GetSystemTimeAsFileTime() ^ 0x5555555555555555ULL);
    magic = (magic | 8) & ~size_t(7);
    gState.magic = magic;
}

void* Handle() { return &gState; }

// Only what needs no read of the block: its header word may be changing under
// another thread's free of the neighbouring chunk until the lock is held.
bool MayOwn(const void* mem) {
    return mem != nullptr && (reinterpret_cast<uintptr>(mem) & 15) == 0 && gState.magic != 0;
}

size_t LiveChunkSize(const void* mem) {
    Chunk* p = LiveChunk(mem);
    return p ? SizeOf(p) : 0;
}

size_t UsableSize(const void* mem) {
    Chunk* p = LiveChunk(mem);
    return p ? SizeOf(p) - kOverhead : 0;
}

inline void* AllocateParked(size_t bytes, size_t* chunk) {
    size_t nb = RequestToChunk(bytes);
    if (nb >= kLargeMin) return nullptr;
    size_t i = nb >> 4;
    Chunk* p = gState.fast[i];
    if (!p) return nullptr;
    gState.fast[i] = p->fd;
    p->head &= ~kFast;
    *chunk = nb;
    return ToMem(p);
}

void* Allocate(size_t bytes, size_t* chunk) {
    size_t nb = RequestToChunk(bytes);
    if (nb < kLargeMin) {
        if (void* mem = AllocateParked(bytes, chunk)) return mem;
    }
    void* mem = AllocateFromFree(nb);
    if (!mem && gState.anyParked) {
        Consolidate();
        mem = AllocateFromFree(nb);
    }
    if (!mem && nb < kDirectThreshold && AddSegment(nb)) mem = CarveTop(nb);
    if (mem) *chunk = SizeOf(FromMem(mem));
    return mem;
}

void* AllocateAligned(size_t, size_t, size_t*) { return nullptr; }
bool HasAlignedAllocate() { return false; }

inline size_t Release(void* mem) {
    Chunk* p = LiveChunk(mem);
    if (!p) return 0;
    size_t head = p->head;
    size_t s = head & ~kFlagMask;
    if (s < kLargeMin) {  // park it for the next request of its size (never direct)
        size_t i = s >> 4;
        p->head = head | kFast;
        p->fd = gState.fast[i];
        gState.fast[i] = p;
        gState.anyParked = true;
    } else if (head & kDirect) {
        ReleaseDirect(p);
    } else {
        FreeChunk(p, s);
    }
    return s;
}

bool ResizeInPlace(void* mem, size_t bytes, size_t* newChunk, void** tail, size_t* tailChunk) {
    Chunk* p = LiveChunk(mem);
    if (!p) return false;
    size_t nb = RequestToChunk(bytes);
    size_t s = SizeOf(p);
    *tail = nullptr;
    *tailChunk = 0;
    if (p->head & kDirect) {
        // A region keeps its block while the block stays large and the region
        // would not waste more than two segment units.
        if (nb >= kLargeMin && s >= nb && s - nb <= 2 * kSegmentUnit) {
            *newChunk = s;
            return true;
        }
        return false;
    }
    if (s >= nb) {
        size_t rest = s - nb;
        if (rest >= kMinChunk) {
            p->head = nb | (p->head & kPInUse) | kCInUse;
            SetInUse(p, nb);
            Chunk* r = Offset(p, nb);
            r->head = rest | kPInUse | kCInUse;
            SetInUse(r, rest);
            *tail = ToMem(r);
            *tailChunk = rest;
            *newChunk = nb;
        } else {
            *newChunk = s;
        }
        return true;
    }
    Chunk* next = Offset(p, s);
    if (next == gState.top && s + gState.topSize > nb) {
        size_t rest = s + gState.topSize - nb;
        p->head = nb | (p->head & kPInUse) | kCInUse;
        Chunk* r = Offset(p, nb);
        r->prevFoot = Footer();
        r->head = rest | kPInUse;
        gState.top = r;
        gState.topSize = rest;
        *newChunk = nb;
        return true;
    }
    return false;
}

void* PlaceAligned(void* mem, size_t alignment, size_t bytes, void** lead, void** trail,
                   size_t* foldedBytes) {
    *lead = *trail = nullptr;
    *foldedBytes = 0;
    Chunk* p = FromMem(mem);
    size_t nb = RequestToChunk(bytes);
    uintptr m = reinterpret_cast<uintptr>(mem);
    if (m % alignment != 0) {
        uintptr alignedMem = (m + alignment - 1) & ~uintptr(alignment - 1);
        char* at = reinterpret_cast<char*>(alignedMem) - kOverhead;
        if (size_t(at - reinterpret_cast<char*>(p)) < kMinChunk) at += alignment;
        Chunk* np = reinterpret_cast<Chunk*>(at);
        size_t leadSize = size_t(at - reinterpret_cast<char*>(p));
        size_t newSize = SizeOf(p) - leadSize;
        if (p->head & kDirect) {
            np->prevFoot = p->prevFoot + leadSize;
            np->head = newSize | kCInUse | kDirect;
            *foldedBytes = leadSize;
        } else {
            np->head = newSize | kPInUse | kCInUse;
            SetInUse(np, newSize);
            p->head = leadSize | (p->head & kPInUse) | kCInUse;
            SetInUse(p, leadSize);
            *lead = ToMem(p);
        }
        p = np;
    }
    if (!(p->head & kDirect)) {
        size_t s = SizeOf(p);
        if (s - nb >= kMinChunk) {
            size_t rest = s - nb;
            p->head = nb | (p->head & kPInUse) | kCInUse;
            SetInUse(p, nb);
            Chunk* r = Offset(p, nb);
            r->head = rest | kPInUse | kCInUse;
            SetInUse(r, rest);
            *trail = ToMem(r);
        }
    }
    return ToMem(p);
}

size_t Footprint() { return __atomic_load_n(&gState.footprint, __ATOMIC_RELAXED); }
size_t SegmentCount() { return __atomic_load_n(&gState.segmentCount, __ATOMIC_RELAXED); }

size_t CountSegments() {
    size_t n = 0;
    for (Segment* seg = gState.segments; seg; seg = seg->next) ++n;
    return n;
}

bool Trim(size_t pad) {
    Consolidate();
    bool released = ReleaseUnusedSegments();
    if (TrimTop(pad)) released = true;
    return released;
}

// ---------------------------------------------------------------------------
// Consistency walk

namespace {

bool CheckTrie(Chunk* t, Chunk* parent, size_t index, size_t* count) {
    if (!t) return true;
    if (t->parent != parent || t->index != index || TreeIndex(SizeOf(t)) != index) return false;
    if (t->head & kCInUse) return false;
    size_t s = SizeOf(t);
    Chunk* r = t;
    do {  // the ring of equal sizes
        if (SizeOf(r) != s || r->fd->bk != r || (r != t && r->parent != nullptr)) return false;
        ++*count;
        r = r->fd;
    } while (r != t);
    for (int c = 0; c < 2; ++c) {
        Chunk* ch = t->child[c];
        if (ch && !CheckTrie(ch, t, index, count)) return false;
    }
    return true;
}

}  // namespace

bool Check() {
    size_t freeInSegments = 0;
    size_t parkedInSegments = 0;
    bool sawTop = gState.top == nullptr;
    bool sawDv = gState.dv == nullptr;
    for (Segment* seg = gState.segments; seg; seg = seg->next) {
        char* end = seg->base + seg->size;
        if (!HeldPage(seg->base) || !HeldPage(end - 1)) return false;
        Chunk* p = Offset(seg->base, kSegmentHeader);
        if (!(p->head & kPInUse)) return false;
        bool prevFree = false;
        for (;;) {
            if (reinterpret_cast<char*>(p) + kFenceSize > end) return false;
            if (IsFence(p->head)) break;
            size_t s = SizeOf(p);
            if (p == gState.top) {
                if (s != gState.topSize || !IsFence(Offset(p, s)->head) || prevFree) return false;
                sawTop = true;
                p = Offset(p, s);
                break;
            }
            if (s < kMinChunk || (s & 15) != 0) return false;
            if (((p->head & kPInUse) != 0) == prevFree) return false;
            Chunk* next = Offset(p, s);
            if (p->head & kCInUse) {
                size_t foot = __atomic_load_n(&next->prevFoot, __ATOMIC_RELAXED);
                if ((p->head & kDirect)) return false;
                if (foot != Footer()) return false;
                if (p->head & kFast) ++parkedInSegments;
                prevFree = false;
            } else {
                if (prevFree || next->prevFoot != s) return false;
                if (p == gState.dv) {
                    if (s != gState.dvSize) return false;
                    sawDv = true;
                } else {
                    ++freeInSegments;
                }
                prevFree = true;
            }
            p = next;
        }
        if (reinterpret_cast<char*>(p) + kFenceSize > end) return false;
    }
    if (!sawTop || !sawDv) return false;

    size_t inBins = 0;
    for (size_t i = 0; i < kSmallBins; ++i) {
        Chunk* bin = SmallBin(i);
        bool marked = (gState.smallMap >> i) & 1u;
        if (marked != (bin->fd != bin)) return false;
        for (Chunk* p = bin->fd; p != bin; p = p->fd) {
            if (p->fd->bk != p || SizeOf(p) != (i << 4) || (p->head & kCInUse)) return false;
            ++inBins;
        }
    }
    for (size_t i = 0; i < kTreeBins; ++i) {
        Chunk* root = gState.treeBins[i];
        bool marked = (gState.treeMap >> i) & 1u;
        if (!marked) continue;
        if (!root || !CheckTrie(root, nullptr, i, &inBins)) return false;
    }
    size_t parked = 0;
    for (size_t i = 0; i < kSmallBins; ++i) {
        if (gState.fast[i] && !gState.anyParked) return false;
        for (Chunk* p = gState.fast[i]; p; p = p->fd) {
            if ((p->head & (kFast | kCInUse)) != (kFast | kCInUse) || SizeOf(p) != (i << 4)) return false;
            if (++parked > parkedInSegments) return false;  // also stops a cycle
        }
    }
    return inBins == freeInSegments && parked == parkedInSegments;
}

}  // namespace MemSpace

