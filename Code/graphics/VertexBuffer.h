#pragma once
// VertexBuffer: a vertex or index buffer made by the graphics driver for
// geometry that other systems write themselves. Lock gives the bytes to
// write (waiting first, unless asked not to, until the GPU has read what a
// draw took from it); Unlock hands them to the device.
#include "Base/Types.h"

// Creation flags.
constexpr uint32 kVertexBufferIndices = 1;  // 16-bit indices, not vertices
constexpr uint32 kVertexBufferStatic = 2;   // written once, drawn often

class VertexBuffer {
public:
    virtual ~VertexBuffer() = default;
    virtual void Unlock() = 0;
    // True while the GPU may still read the buffer.
    virtual bool IsBusy() = 0;
    // mode 1: no wait for the GPU. Null when the buffer has no device
    // storage (its driver is gone).
    virtual uint8* Lock(int32 mode) = 0;

    uint32 GetByteSize() const { return mByteSize; }
    uint32 GetElementSize() const { return mElementSize; }
    uint32 GetFlags() const { return mFlags; }

protected:
    VertexBuffer(uint32 byteSize, uint32 elementSize, uint32 flags)
        : mByteSize(byteSize), mElementSize(elementSize), mFlags(flags) {}

    uint32 mByteSize;
    uint32 mElementSize;
    uint32 mFlags;
};
