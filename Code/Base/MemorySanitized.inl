// The space of sanitizer builds: every block comes from the system allocator,
// so the address sanitizer tracks each engine allocation (overflows, use after
// free, leaks). The heap layer above is unchanged. Live blocks are kept in a
// hash table (in memory of its own, not from the system allocator) with their
// requested size and the chunk size the boundary-tag space would count, so the
// heap counters read the same in both builds and foreign pointers are refused
// exactly.
#pragma once
// Included by Memory.cpp only.
#include <cstdlib>

#include "Base/Memory.h"
#pragma once
// Included by Memory.cpp only.
#include "Base/MemorySpace.h"
#include "Base/Platform/VirtualMemory.h"

namespace MemSpace {
namespace {

// The sanitizer's allocator aborts on requests it cannot serve instead of
// returning null; larger requests than this fail here first.
constexpr size_t kLargestRequest = size_t(1) << 40;

struct Entry {
    const void* key;  // null: empty slot
    size_t requested;
    size_t chunk;
};

struct Table {
    Entry* slots;
    size_t capacity;  // power of two
    size_t count;
    size_t bytes;     // size of the table's region
};

Table gTable;
size_t gFootprint = 0;
int gHandle = 0;  // its address names the space

inline size_t Slot(const void* key, size_t capacity) {
    uint64 h = uint64(reinterpret_cast<uintptr>(key) >> 4) * 0x9E3779B97F4A7C15ULL;
    return size_t(h >> 20) & (capacity - 1);
}

Entry* Find(const void* key) {
    if (!gTable.slots || !key) return nullptr;
    size_t mask = gTable.capacity - 1;
    for (size_t i = Slot(key, gTable.capacity);; i = (i + 1) & mask) {
        Entry* e = &gTable.slots[i];
        if (e->key == key) return e;
        if (e->key == nullptr) return nullptr;
    }
}

void PutUnchecked(Entry* slots, size_t capacity, const Entry& entry) {
    size_t mask = capacity - 1;
    for (size_t i = Slot(entry.key, capacity);; i = (i + 1) & mask) {
        if (slots[i].key == nullptr) {
            slots[i] = entry;
            return;
        }
    }
}

bool Grow() {
    size_t capacity = gTable.capacity ? gTable.capacity * 2 : 4096;
    size_t bytes = capacity * sizeof(Entry);
    Entry* slots = static_cast<Entry*>(Platform::VirtualAllocate(bytes));
    if (!slots) return false;  // fresh pages are zero: every slot empty
    for (size_t i = 0; i < gTable.capacity; ++i) {
        if (gTable.slots[i].key) PutUnchecked(slots, capacity, gTable.slots[i]);
    }
    if (gTable.slots) Platform::VirtualRelease(gTable.slots, gTable.bytes);
    gFootprint = gFootprint - gTable.bytes + bytes;
    gTable.slots = slots;
    gTable.capacity = capacity;
    gTable.bytes = bytes;
    return true;
}

bool Insert(const void* key, size_t requested, size_t chunk) {
    if ((gTable.count + 1) * 2 > gTable.capacity && !Grow()) return false;
    PutUnchecked(gTable.slots, gTable.capacity, Entry{key, requested, chunk});
    ++gTable.count;
    return true;
}

// Linear-probing removal: later entries of the probe run move back into the gap.
void Remove(Entry* e) {
    size_t mask = gTable.capacity - 1;
    size_t gap = size_t(e - gTable.slots);
    for (size_t i = (gap + 1) & mask;; i = (i + 1) & mask) {
        Entry* cur = &gTable.slots[i];
        if (cur->key == nullptr) break;
        size_t home = Slot(cur->key, gTable.capacity);
        // cur may fill the gap when its home is not cyclically within (gap, i].
        bool stays = gap <= i ? (home > gap && home <= i) : (home > gap || home <= i);
        if (!stays) {
            gTable.slots[gap] = *cur;
            gap = i;
        }
    }
    gTable.slots[gap] = Entry{nullptr, 0, 0};
    --gTable.count;
}

void* Track(void* mem, size_t bytes, size_t* chunk) {
    if (!mem) return nullptr;
    size_t c = MemChunkSize(bytes ? bytes : 1);  // a size-0 block still holds a chunk
    if (!Insert(mem, bytes, c)) {
        std::free(mem);
        return nullptr;
    }
    gFootprint += c;
    *chunk = c;
    return mem;
}

}  // namespace

void Init() { Grow(); }
void* Handle() { return &gHandle; }
bool MayOwn(const void* mem) { return mem != nullptr; }

size_t LiveChunkSize(const void* mem) {
    Entry* e = Find(mem);
    return e ? e->chunk : 0;
}

size_t UsableSize(const void* mem) {
    Entry* e = Find(mem);
    return e ? e->requested : 0;
}

inline void* AllocateParked(size_t, size_t*) { return nullptr; }

void* Allocate(size_t bytes, size_t* chunk) {
    if (bytes > kLargestRequest) return nullptr;
    return Track(std::malloc(bytes), bytes, chunk);
}

void* AllocateAligned(size_t alignment, size_t bytes, size_t* chunk) {
    if (bytes > kLargestRequest || alignment > kLargestRequest) return nullptr;
    void* mem = nullptr;
    if (posix_memalign(&mem, alignment, bytes) != 0) return nullptr;
    return Track(mem, bytes, chunk);
}

bool HasAlignedAllocate() { return true; }

inline size_t Release(void* mem) {
    Entry* e = Find(mem);
    if (!e) return 0;
    size_t c = e->chunk;
    Remove(e);
    gFootprint -= c;
    std::free(mem);
    return c;
}

// Blocks always move, so the sanitizer catches any use of the old address.
bool ResizeInPlace(void*, size_t, size_t*, void**, size_t*) { return false; }

void* PlaceAligned(void* mem, size_t, size_t, void** lead, void** trail, size_t* foldedBytes) {
    *lead = *trail = nullptr;
    *foldedBytes = 0;
    return mem;
}

// No thread pages here: every free reaches the system allocator at once.

size_t Footprint() { return gFootprint; }
size_t SegmentCount() { return 0; }
size_t CountSegments() { return 0; }
bool Trim(size_t) { return false; }

bool Check() {
    size_t used = 0;
    for (size_t i = 0; i < gTable.capacity; ++i) used += gTable.slots[i].key != nullptr;
    return used == gTable.count;
}

}  // namespace MemSpace

