#pragma once
// GlVertexBuffer: a GL buffer object behind VertexBuffer. It is mapped
// (GL_OES_mapbuffer) only between Lock and Unlock, since a draw must not
// read a mapped buffer; without the extension Lock hands out a copy in
// memory that Unlock uploads. The fence of the last draw that read it
// decides IsBusy and what Lock waits for.
#include "Base/Array.h"
#include "graphics/VertexBuffer.h"
#include "graphics/drivers/gl/GlApi.h"

class GlFenceRing;

class GlVertexBuffer : public VertexBuffer {
public:
    // Makes the buffer object (byteSize bytes, no data); a failed one has
    // no name and locks to null.
    GlVertexBuffer(uint32 byteSize, uint32 elementSize, uint32 flags, GlFenceRing* fences);
    ~GlVertexBuffer() override { Detach(); }
    GlVertexBuffer(const GlVertexBuffer&) = delete;
    GlVertexBuffer& operator=(const GlVertexBuffer&) = delete;

    void Unlock() override;
    bool IsBusy() override;
    uint8* Lock(int32 mode) override;

    // A draw read the buffer while that fence was open.
    void SetFence(uint32 fence) { mFence = fence; }
    // Deletes the buffer object (the driver does this at its Shutdown, while
    // the context exists); afterwards Lock answers null.
    void Detach();

    GLenum GetTarget() const { return mBufferTarget; }
    GLuint GetName() const { return mBufferName; }
    bool IsLocked() const { return mLocked; }

private:
    GLenum mBufferTarget;
    GLuint mBufferName = 0;
    uint8* mMapped = nullptr;  // the GL mapping between Lock and Unlock
    Array<uint8> mShadow;      // without the mapping extension
    uint32 mFence = 0;
    GlFenceRing* mFences;
    bool mLocked = false;
};
