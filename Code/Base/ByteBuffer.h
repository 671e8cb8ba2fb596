#pragma once
// ByteBuffer: a growable byte array from the "Base" heap whose size is set
// directly. Resize zero-fills new bytes; Grow leaves them uninitialised. Both
// grow the capacity by the Array rule, max(needed, capacity + capacity / 2).
#include "Base/Array.h"

class ByteBuffer : public HeapArray<uint8, BaseHeap> {
public:
    ByteBuffer() = default;
    explicit ByteBuffer(size_t size) { Resize(size); }
    ByteBuffer(const void* data, size_t size) { Append(data, size); }

    // Appends size bytes copied from data.
    void Append(const void* data, size_t size) {
        if (size == 0) return;
        const uint8* source = static_cast<const uint8*>(data);
        size_t old = Size();
        // The source may lie inside this buffer, which Grow can move.
        bool inside = source >= mBegin && source < mEnd;
        size_t offset = inside ? size_t(source - mBegin) : 0;
        Grow(old + size);
        std::memmove(mBegin + old, inside ? mBegin + offset : source, size);
    }
    void AppendByte(uint8 value) { PushBack(value); }
};
