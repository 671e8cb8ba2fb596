#pragma once
// Memory of the physics system: the "Physics" heap (the system's own
// records) and the "PhysX" heap (every block the SDK allocates), and the two
// allocators the SDK may be given: the plain one, and the counting one that
// keeps the bytes of every memory type.
#include "Base/Memory.h"
#include "physics/sdk/PhysicsSdk.h"

NS_DECLARE_HEAP(gHeapPhysics);
NS_DECLARE_HEAP(gHeapPhysX);

// The SDK's memory types. Allocations that name no type count as
// SDK_MEMORY_LAST.
enum SdkMemoryType : int32 {
    SDK_MEMORY_PERSISTENT = 0,
    SDK_MEMORY_TEMP = 1,
    SDK_MEMORY_SCENE = 2,
    SDK_MEMORY_ACTOR = 3,
    SDK_MEMORY_SHAPE = 4,
    SDK_MEMORY_MATERIAL = 5,
    SDK_MEMORY_CONTROLLER = 6,
    SDK_MEMORY_COUNT_NAMED = 7,
    SDK_MEMORY_LAST = 499,
};
constexpr int32 kSdkMemoryTypeCount = 500;

// The report name of a memory type: the layer's names, "NX_MEMORY_LAST" for
// 499, "Unknown" for anything else.
const char* GetSdkMemoryTypeName(int32 type);

// Takes every block from the "PhysX" heap (16-byte aligned); an exhausted
// heap is the engine's out-of-memory report.
class PlainSdkAllocator : public SdkAllocator {
public:
    void* Malloc(size_t size, int32 memoryType) override;
    void* Malloc(size_t size) override;
    void* Realloc(void* block, size_t size) override;
    void Free(void* block) override;
};

// Each block carries a header of two int32 (the block's size plus 8, then its
// memory type) right in front of the memory handed out, which stays 16-byte
// aligned; the type's counter holds the sum of those sizes. Thread-safe.
class CountingSdkAllocator : public SdkAllocator {
public:
    CountingSdkAllocator();
    void* Malloc(size_t size, int32 memoryType) override;
    void* Malloc(size_t size) override;
    void* Realloc(void* block, size_t size) override;
    void Free(void* block) override;

    int32 GetCounter(int32 memoryType) const;
    // The sum over every type.
    int64 GetTotal() const;

private:
    int32 mCounters[kSdkMemoryTypeCount];
};

// The allocator of the SDK object that lives now (null when none): the
// backend's own containers and the SDK's helpers allocate through it.
SdkAllocator* GetCurrentSdkAllocator();
void SetCurrentSdkAllocator(SdkAllocator* allocator);

// Constructs and destroys objects in blocks of an allocator.
template <class T, class... Args>
T* SdkNew(SdkAllocator& allocator, int32 memoryType, Args&&... args) {
    void* block = allocator.Malloc(sizeof(T), memoryType);
    return block ? new (block) T(static_cast<Args&&>(args)...) : nullptr;
}
template <class T>
void SdkDelete(SdkAllocator& allocator, T* object) {
    if (!object) return;
    object->~T();
    allocator.Free(object);
}
