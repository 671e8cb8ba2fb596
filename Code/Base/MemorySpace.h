#pragma once
// The allocator's space: the memory manager under the heap layer of Memory.cpp.
// Two implementations share this interface: the boundary-tag space over
// operating-system regions (MemorySpace.inl) and, in sanitizer builds, a space
// that takes every block from the system allocator so the sanitizer sees it
// (MemorySanitized.inl), both compiled into Memory.cpp. Except where noted,
// every call must be made with the allocator lock held (Memory.cpp owns it).
#include "Base/Types.h"

namespace MemSpace {

void Init();             // once, before anything else (under the allocator's init lock)
void* Handle();          // the address that identifies the space

// Without the lock and without reading the block: false when the address
// cannot be a block of the space. The locked calls decode the footer.
bool MayOwn(const void* mem);

// Chunk size of a live block of the space; 0 when it is not one.
size_t LiveChunkSize(const void* mem);
// Bytes of a live block the caller may use; 0 when it is not one.
size_t UsableSize(const void* mem);

// Allocates a block of `bytes` (0 < bytes < kMemMaxRequest); null on failure.
void* Allocate(size_t bytes, size_t* chunk);
// The few-instruction part of Allocate: a freed block of the same chunk size
// waiting for reuse, or null (then call Allocate).
inline void* AllocateParked(size_t bytes, size_t* chunk);
// Aligned allocation in one step (only the sanitizer space does this; the
// boundary-tag space places aligned blocks with PlaceAligned).
void* AllocateAligned(size_t alignment, size_t bytes, size_t* chunk);
bool HasAlignedAllocate();
// Frees a live block; returns its chunk size, or 0 when the block is not a live
// block of the space (its footer does not decode, or it was freed already):
// nothing is done then.
inline size_t Release(void* mem);

// Tries to resize a live block in place. On success returns true with the new
// chunk size; a split-off tail comes back in *tail as a live block of
// *tailChunk bytes that the caller frees.
bool ResizeInPlace(void* mem, size_t bytes, size_t* newChunk, void** tail, size_t* tailChunk);

// Places a block aligned to `alignment` inside the fresh live block `mem`
// (allocated with PaddedRequest bytes). Leading and trailing pieces come back
// as live blocks for the caller to free; a leading piece that was folded into a
// direct region's header is returned in *foldedBytes instead.
void* PlaceAligned(void* mem, size_t alignment, size_t bytes, void** lead, void** trail,
                   size_t* foldedBytes);

size_t Footprint();      // bytes held from the operating system (no lock needed)
size_t SegmentCount();   // counter of segments held (no lock needed)
size_t CountSegments();  // walks the segment list
bool Trim(size_t pad);
bool Check();            // walks every segment and bin; false on any inconsistency

}  // namespace MemSpace
