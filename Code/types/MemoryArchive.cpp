#include "types/MemoryArchive.h"

#include <cstring>

MemoryArchive::MemoryArchive() = default;
MemoryArchive::~MemoryArchive() = default;

void MemoryArchive::BeginWrite(int32 platform) {
    mBytes.Clear();
    mSource = nullptr;
    mReadPos = 0;
    mMode = kArchiveSave;
    mPlatform = platform;
    mValueByValue = platform != 0;
}

void MemoryArchive::BeginRead(int32 platform, const ByteBuffer* source) {
    mBytes.Clear();
    mPlatform = platform;
    mValueByValue = platform != 0;
    mMode = kArchiveLoad;
    mSource = source;
    mReadPos = 0;
}

const ByteBuffer* MemoryArchive::GetData() const { return mMode == kArchiveSave ? &mBytes : mSource; }

uint32 MemoryArchive::GetSize() const { return mMode == kArchiveSave ? uint32(mBytes.Size()) : mReadPos; }

int32 MemoryArchive::GetPosition() const { return int32(GetSize()); }

uint64 MemoryArchive::GetElementRoom() const {
    if (mMode == kArchiveSave) return ~uint64(0);
    const size_t available = mSource ? mSource->Size() : 0;
    return mReadPos < available ? uint64(available - mReadPos) : 0;
}

void MemoryArchive::ClearExternalBuffer() {
    mSource = nullptr;
    mReadPos = 0;
}

Archive& MemoryArchive::SerializeBytes(void* data, uint32 size) {
    if (size == 0) return *this;
    if (mMode == kArchiveSave) {
        mBytes.Append(data, size);
        return *this;
    }
    // Every other mode reads from the source, never past its end.
    const size_t available = mSource ? mSource->Size() : 0;
    if (!mSource || mReadPos > available || size > available - mReadPos) {
        Fail(kArchiveFailed);
        ++mRefusedReads;
        return *this;
    }
    std::memcpy(data, mSource->Data() + mReadPos, size);
    mReadPos += size;
    return *this;
}
