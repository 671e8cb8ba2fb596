#include "types/ByteArrayArchive.h"

#include <cstring>

NS_DEFINE_HEAP(gHeapPropertyData, "PropertyData");

namespace {

inline void StoreLE32(uint8* p, uint32 v) {
    p[0] = uint8(v);
    p[1] = uint8(v >> 8);
    p[2] = uint8(v >> 16);
    p[3] = uint8(v >> 24);
}

inline uint32 LoadLE32(const uint8* p) {
    return uint32(p[0]) | (uint32(p[1]) << 8) | (uint32(p[2]) << 16) | (uint32(p[3]) << 24);
}

template <class A>
uint8* ExtendArray(A& target, uint32 size) {
    size_t old = target.Size();
    target.Grow(old + size);
    return target.Data() + old;
}

}  // namespace

// ---------------------------------------------------------------------------
// ByteArrayWriter

ByteArrayWriter::ByteArrayWriter() { mMode = kArchiveSave; }
ByteArrayWriter::~ByteArrayWriter() = default;

bool ByteArrayWriter::Begin(ByteBuffer& target) {
    mPropertyData = nullptr;
    mBytes = &target;
    target.Resize(0);
    return true;
}

bool ByteArrayWriter::Begin(PropertyDataArray& target) {
    mBytes = nullptr;
    mPropertyData = &target;
    target.Resize(0);
    return true;
}

void ByteArrayWriter::End() {
    mBytes = nullptr;
    mPropertyData = nullptr;
}

uint8* ByteArrayWriter::Extend(uint32 size) {
    if (mBytes) return ExtendArray(*mBytes, size);
    if (mPropertyData) return ExtendArray(*mPropertyData, size);
    return nullptr;
}

Archive& ByteArrayWriter::SerializeBytes(void* data, uint32 size) {
    if (size == 0) return *this;
    if (mBytes) {
        mBytes->Append(data, size);  // safe when data lies inside the target
    } else if (mPropertyData) {
        const uint8* source = static_cast<const uint8*>(data);
        bool inside = source >= mPropertyData->mBegin && source < mPropertyData->mEnd;
        size_t offset = inside ? size_t(source - mPropertyData->mBegin) : 0;
        uint8* out = ExtendArray(*mPropertyData, size);
        std::memmove(out, inside ? mPropertyData->mBegin + offset : source, size);
    }
    return *this;
}

int32 ByteArrayWriter::GetPosition() const {
    if (mBytes) return int32(mBytes->Size());
    if (mPropertyData) return int32(mPropertyData->Size());
    return 0;
}

Archive& ByteArrayWriter::SerializeFloat(float& value) {
    uint32 bits;
    std::memcpy(&bits, &value, 4);
    if (uint8* out = Extend(4)) StoreLE32(out, bits);
    return *this;
}

Archive& ByteArrayWriter::SerializeInt32(int32& value) {
    if (uint8* out = Extend(4)) StoreLE32(out, uint32(value));
    return *this;
}

Archive& ByteArrayWriter::SerializeUInt32(uint32& value) {
    if (uint8* out = Extend(4)) StoreLE32(out, value);
    return *this;
}

// ---------------------------------------------------------------------------
// ByteArrayReader

ByteArrayReader::ByteArrayReader() { mMode = kArchiveLoad; }
ByteArrayReader::~ByteArrayReader() = default;

bool ByteArrayReader::SetBuffer(const ByteBuffer& bytes) { return SetBuffer(bytes.Data(), bytes.Size()); }
bool ByteArrayReader::SetBuffer(const PropertyDataArray& bytes) { return SetBuffer(bytes.Data(), bytes.Size()); }

bool ByteArrayReader::SetBuffer(const void* data, size_t size) {
    if (size == 0 || data == nullptr) {
        // The empty buffer: set (non-null) and at its end.
        const uint8* self = reinterpret_cast<const uint8*>(this);
        mBegin = mEnd = mCursor = self;
        return true;
    }
    mBegin = static_cast<const uint8*>(data);
    mEnd = mBegin + size;
    mCursor = mBegin;
    return true;
}

void ByteArrayReader::Clear() { mBegin = mEnd = mCursor = nullptr; }

bool ByteArrayReader::Seek(uint32 offset) {
    if (!mBegin) return false;
    mCursor = offset >= size_t(mEnd - mBegin) ? mEnd : mBegin + offset;
    return true;
}

bool ByteArrayReader::Skip(uint32 count) {
    if (count <= size_t(mEnd - mCursor)) {
        mCursor += count;
        return true;
    }
    mCursor = mEnd;
    Fail(kArchiveTruncated);
    return false;
}

const uint8* ByteArrayReader::Take(uint32 size) {
    if (HasFailed()) {
        ++mRefusedReads;
        return nullptr;
    }
    if (size > size_t(mEnd - mCursor)) {
        // Also the case without a buffer: nothing can be read.
        mCursor = mEnd;
        Fail(kArchiveTruncated);
        ++mRefusedReads;
        return nullptr;
    }
    const uint8* p = mCursor;
    mCursor += size;
    return p;
}

Archive& ByteArrayReader::SerializeBytes(void* data, uint32 size) {
    if (mMode != kArchiveLoad || size == 0) return *this;
    if (const uint8* p = Take(size)) std::memcpy(data, p, size);
    return *this;
}

int32 ByteArrayReader::GetPosition() const { return int32(mCursor - mBegin); }

Archive& ByteArrayReader::SerializeFloat(float& value) {
    if (mMode != kArchiveLoad) return *this;
    if (const uint8* p = Take(4)) {
        uint32 bits = LoadLE32(p);
        std::memcpy(&value, &bits, 4);
    }
    return *this;
}

Archive& ByteArrayReader::SerializeInt32(int32& value) {
    if (mMode != kArchiveLoad) return *this;
    if (const uint8* p = Take(4)) value = int32(LoadLE32(p));
    return *this;
}

Archive& ByteArrayReader::SerializeUInt32(uint32& value) {
    if (mMode != kArchiveLoad) return *this;
    if (const uint8* p = Take(4)) value = LoadLE32(p);
    return *this;
}

uint64 ByteArrayReader::GetElementRoom() const {
    return mMode == kArchiveLoad && mBegin ? uint64(mEnd - mCursor) : Archive::GetElementRoom();
}

Archive& ByteArrayReader::SerializeArraySize(uint32& count) {
    if (mMode != kArchiveLoad) return *this;
    const uint8* p = Take(4);
    if (!p) return *this;
    uint32 stored = LoadLE32(p);
    // Every element takes at least one byte of the stream, so a count above
    // what remains cannot be genuine; refusing it keeps callers from sizing
    // arrays from damaged data.
    if (stored > uint32(mEnd - mCursor)) {
        mCursor = mEnd;
        Fail(kArchiveTruncated);
        ++mRefusedReads;
        return *this;
    }
    count = stored;
    return *this;
}

bool ByteArrayReader::TakeLength(uint32& length) {
    const uint8* p = Take(4);
    if (!p) return false;
    length = LoadLE32(p);
    if (length > kArchiveMaxStringLength) {
        Fail(kArchiveFailed);
        ++mRefusedReads;
        return false;
    }
    if (length > uint32(mEnd - mCursor)) {
        mCursor = mEnd;
        Fail(kArchiveTruncated);
        ++mRefusedReads;
        return false;
    }
    return true;
}

Archive& ByteArrayReader::SerializeString(String& value) {
    if (mMode != kArchiveLoad) return *this;
    uint32 length = 0;
    if (!TakeLength(length)) return *this;
    value.Assign(reinterpret_cast<const char*>(mCursor), length);
    mCursor += length;
    return *this;
}

Archive& ByteArrayReader::SerializeSymbol(Symbol& value) {
    if (mMode != kArchiveLoad) return *this;
    uint32 length = 0;
    if (!TakeLength(length)) return *this;
    const char* text = reinterpret_cast<const char*>(mCursor);
    mCursor += length;
    if (!IsNameText(text, length)) return RefuseName();
    value = length ? Symbol(text, text + length) : Symbol();
    return *this;
}
