#include "graphics/drivers/gl/GlVertexBuffer.h"

#include "graphics/drivers/gl/GlFences.h"

GlVertexBuffer::GlVertexBuffer(uint32 byteSize, uint32 elementSize, uint32 flags, GlFenceRing* fences)
    : VertexBuffer(byteSize, elementSize, flags),
      mBufferTarget((flags & kVertexBufferIndices) ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER),
      mFences(fences) {
    GlApi& gl = GetGlApi();
    gl.glGenBuffers(1, &mBufferName);
    if (mBufferName == 0) return;
    gl.glBindBuffer(mBufferTarget, mBufferName);
    gl.glBufferData(mBufferTarget, GLsizeiptr(byteSize), nullptr,
                    (flags & kVertexBufferStatic) ? GL_STATIC_DRAW : GL_DYNAMIC_DRAW);
    gl.glBindBuffer(mBufferTarget, 0);
}

void GlVertexBuffer::Detach() {
    if (mBufferName == 0) return;
    GlApi& gl = GetGlApi();
    if (mMapped) {
        gl.glBindBuffer(mBufferTarget, mBufferName);
        gl.glUnmapBufferOES(mBufferTarget);
        gl.glBindBuffer(mBufferTarget, 0);
        mMapped = nullptr;
    }
    gl.glDeleteBuffers(1, &mBufferName);
    mBufferName = 0;
    mShadow.Clear();
    mFences = nullptr;
    mFence = 0;
    mLocked = false;
}

bool GlVertexBuffer::IsBusy() {
    if (mFence == 0 || !mFences) return false;
    if (mFences->IsPending(mFence)) return true;
    mFence = 0;
    return false;
}

uint8* GlVertexBuffer::Lock(int32 mode) {
    if (mBufferName == 0) return nullptr;
    if (mFence != 0 && mode != 1) {
        if (mFences) mFences->Wait(mFence);
        mFence = 0;
    }
    GlApi& gl = GetGlApi();
    if (!mMapped && gl.glMapBufferOES) {
        gl.glBindBuffer(mBufferTarget, mBufferName);
        mMapped = static_cast<uint8*>(gl.glMapBufferOES(mBufferTarget, GL_WRITE_ONLY_OES));
        gl.glBindBuffer(mBufferTarget, 0);
    }
    uint8* bytes = mMapped;
    if (!bytes) {
        // No mapping (the extension is missing or refused): a copy in memory.
        if (mShadow.Size() != mByteSize) mShadow.Resize(mByteSize);
        bytes = mShadow.begin();
    }
    mLocked = true;
    return bytes;
}

void GlVertexBuffer::Unlock() {
    if (!mLocked) return;
    mLocked = false;
    if (mBufferName == 0) return;
    GlApi& gl = GetGlApi();
    gl.glBindBuffer(mBufferTarget, mBufferName);
    if (mMapped) {
        gl.glUnmapBufferOES(mBufferTarget);
        mMapped = nullptr;
    } else if (mShadow.Size() == mByteSize) {
        gl.glBufferSubData(mBufferTarget, 0, GLsizeiptr(mByteSize), mShadow.begin());
    }
    gl.glBindBuffer(mBufferTarget, 0);
}
