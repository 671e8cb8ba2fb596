#include "types/FileArchive.h"

#include <algorithm>

#include "Base/Platform/ChildProcess.h"
#include "Base/Log.h"

namespace {

void ReverseInPlace(uint8* bytes, uint32 count) {
    for (uint32 i = 0; i < count / 2; ++i) std::swap(bytes[i], bytes[count - 1 - i]);
}

}  // namespace

FileArchive::FileArchive() = default;

FileArchive::~FileArchive() {
    mMode = kArchiveNone;
    CloseHandleAndClear(mFile);
}

bool FileArchive::Open(const String& path, int32 mode, int32 reverseBytes) {
    CloseHandleAndClear(mFile);
    mMode = mode;
    mError = kArchiveOk;
    mRefusedReads = 0;
    mReverseBytes = reverseBytes;
    if (mode == kArchiveOther || mode == kArchiveNone) return false;
    if (mode == kArchiveSave) mFile = OpenFile(path, 1);
    else if (mode == kArchiveLoad) mFile = OpenFile(path, 0);
    if (!mFile) {
        mMode = kArchiveNone;
        return false;
    }
    mPath = path;
    return true;
}

void FileArchive::Close() {
    mMode = kArchiveNone;
    CloseHandleAndClear(mFile);
}

bool FileArchive::Seek(uint64 offset, int32 origin) {
    if (!mFile) return false;
    return SeekFile(mFile, int64(offset), origin);
}

int32 FileArchive::GetPosition() const {
    if (!mFile) return -1;
    return int32(uint32(TellFile(mFile)));
}

uint64 FileArchive::BytesLeft() const {
    if (!mFile) return 0;
    const int64 position = TellFile(mFile);
    const uint64 fileSize = GetFileSizeByHandle(mFile);
    return position >= 0 && uint64(position) < fileSize ? fileSize - uint64(position) : 0;
}

uint64 FileArchive::GetElementRoom() const { return mMode == kArchiveLoad ? BytesLeft() : ~uint64(0); }

Archive& FileArchive::SerializeBytes(void* data, uint32 size) {
    if (size == 0 || !mFile) return *this;
    uint8* bytes = static_cast<uint8*>(data);
    if (mMode == kArchiveSave) {
        bool written;
        if (mReverseBytes != 1) {
            written = WriteFileExact(mFile, bytes, size);
        } else {
            // From the last byte to the first, through a small buffer so that
            // the caller's bytes stay as they are.
            uint8 chunk[512];
            written = true;
            uint32 left = size;
            while (left > 0 && written) {
                const uint32 n = std::min<uint32>(left, sizeof(chunk));
                for (uint32 i = 0; i < n; ++i) chunk[i] = bytes[left - 1 - i];
                written = WriteFileExact(mFile, chunk, n);
                left -= n;
            }
        }
        if (!written) {
            if (mError == kArchiveOk || mError == kArchiveWarnings)
                gLogSys.Begin(kLogError) << "FileArchive: could not write to " << mPath << "\n";
            Fail(kArchiveFailed);
        }
        return *this;
    }
    if (mMode != kArchiveLoad) return *this;
    // Never read past the end of the file: what is there is delivered, the
    // shortfall is a truncated read.
    const uint32 take = uint32(std::min<uint64>(BytesLeft(), size));
    bool complete = take == size;
    if (take > 0 && !ReadFileExact(mFile, bytes, take)) complete = false;
    if (!complete) {
        Fail(kArchiveTruncated);
        ++mRefusedReads;
        return *this;
    }
    if (mReverseBytes == 1) ReverseInPlace(bytes, size);
    return *this;
}
