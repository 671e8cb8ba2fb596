#include "physics/sdk/SdkMemory.h"

#include <cstring>

NS_DEFINE_HEAP(gHeapPhysics, "Physics");
NS_DEFINE_HEAP(gHeapPhysX, "PhysX");

namespace {

// The header sits in the last 8 bytes of a 16-byte prefix, so that the
// memory after it keeps the heap's 16-byte alignment.
constexpr size_t kPrefix = 16;
constexpr size_t kHeader = 8;

struct BlockHeader {
    int32 size;  // the caller's size + 8
    int32 type;
};

BlockHeader* HeaderOf(void* block) { return reinterpret_cast<BlockHeader*>(static_cast<char*>(block) - kHeader); }

int32 ClampType(int32 type) { return type >= 0 && type < kSdkMemoryTypeCount ? type : SDK_MEMORY_LAST; }

SdkAllocator* sCurrentAllocator = nullptr;

}  // namespace

const char* GetSdkMemoryTypeName(int32 type) {
    static const char* const kNames[SDK_MEMORY_COUNT_NAMED] = {
        "NX_MEMORY_PERSISTENT", "NX_MEMORY_TEMP",     "SDK_MEMORY_Scene",      "SDK_MEMORY_Actor",
        "SDK_MEMORY_Shape",     "SDK_MEMORY_Material", "SDK_MEMORY_Controller",
    };
    if (type >= 0 && type < SDK_MEMORY_COUNT_NAMED) return kNames[type];
    if (type == SDK_MEMORY_LAST) return "NX_MEMORY_LAST";
    return "Unknown";
}

void* PlainSdkAllocator::Malloc(size_t size, int32) { return MemAlloc(&gHeapPhysX, size ? size : 1, true); }
void* PlainSdkAllocator::Malloc(size_t size) { return MemAlloc(&gHeapPhysX, size ? size : 1, true); }
void* PlainSdkAllocator::Realloc(void* block, size_t size) {
    return MemRealloc(&gHeapPhysX, block, size ? size : 1, true);
}
void PlainSdkAllocator::Free(void* block) { MemFree(&gHeapPhysX, block); }

CountingSdkAllocator::CountingSdkAllocator() { std::memset(mCounters, 0, sizeof(mCounters)); }

void* CountingSdkAllocator::Malloc(size_t size, int32 memoryType) {
    if (size > size_t(0x7FFFFFF0) - kPrefix) return nullptr;  // the header holds the size in 31 bits
    char* raw = static_cast<char*>(MemAlloc(&gHeapPhysX, size + kPrefix, true));
    if (!raw) return nullptr;
    const int32 type = ClampType(memoryType);
    void* block = raw + kPrefix;
    *HeaderOf(block) = {int32(size + kHeader), type};
    __atomic_add_fetch(&mCounters[type], int32(size + kHeader), __ATOMIC_RELAXED);
    return block;
}

void* CountingSdkAllocator::Malloc(size_t size) { return Malloc(size, SDK_MEMORY_LAST); }

void* CountingSdkAllocator::Realloc(void* block, size_t size) {
    if (!block) return Malloc(size);
    if (size > size_t(0x7FFFFFF0) - kPrefix) return nullptr;
    const BlockHeader old = *HeaderOf(block);
    char* raw = static_cast<char*>(MemRealloc(&gHeapPhysX, static_cast<char*>(block) - kPrefix, size + kPrefix, true));
    if (!raw) return nullptr;  // the old block stays as it was, and so does its count
    __atomic_sub_fetch(&mCounters[old.type], old.size, __ATOMIC_RELAXED);
    void* moved = raw + kPrefix;
    *HeaderOf(moved) = {int32(size + kHeader), old.type};
    __atomic_add_fetch(&mCounters[old.type], int32(size + kHeader), __ATOMIC_RELAXED);
    return moved;
}

void CountingSdkAllocator::Free(void* block) {
    if (!block) return;
    const BlockHeader header = *HeaderOf(block);
    __atomic_sub_fetch(&mCounters[ClampType(header.type)], header.size, __ATOMIC_RELAXED);
    MemFree(&gHeapPhysX, static_cast<char*>(block) - kPrefix);
}

int32 CountingSdkAllocator::GetCounter(int32 memoryType) const {
    if (memoryType < 0 || memoryType >= kSdkMemoryTypeCount) return 0;
    return __atomic_load_n(&mCounters[memoryType], __ATOMIC_RELAXED);
}

int64 CountingSdkAllocator::GetTotal() const {
    int64 total = 0;
    for (int32 i = 0; i < kSdkMemoryTypeCount; ++i) total += GetCounter(i);
    return total;
}

SdkAllocator* GetCurrentSdkAllocator() { return sCurrentAllocator; }
void SetCurrentSdkAllocator(SdkAllocator* allocator) { sCurrentAllocator = allocator; }
