// Replays arbitrary bytes through a ByteArrayReader into records of every
// value kind, as loading damaged compiled property data or cache entries
// would. Checks that the reader stays inside its buffer, that a clean read
// consumed exactly what it reports, and that what was read writes back and
// reads again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Base/ByteBuffer.h"
#include "types/ByteArrayArchive.h"
#include "types/Serializers.h"

namespace {

struct Leaf {
    uint8 mTag = 0;
    String mText;
    void Serialize(Archive& ar) {
        NS_PROPERTY(ar, mTag, "tag");
        NS_PROPERTY(ar, mText, "text");
    }
};

struct Record {
    bool mFlag = false;
    int8 mI8 = 0;
    int16 mI16 = 0;
    int32 mI32 = 0;
    int64 mI64 = 0;
    uint16 mU16 = 0;
    uint64 mU64 = 0;
    float mFloat = 0;
    int64 mNarrow = 0;
    uint64 mUNarrow = 0;
    String mString;
    Symbol mSymbol;
    ScopedPath mPath;
    ScopedName mName;
    Color mColor;
    Vector mVector;
    Quaternion mRotation;
    Euler mEuler;
    Range mRange;
    int32 mKind = 0;
    Array<Symbol> mSymbols;
    Array<Leaf> mLeaves;
    Array<Array<uint32>> mNested;
    Vector mDirection;
    // The compact direction loses up to one step per re-encoding (truncation
    // of component * 127), so the write-back check leaves it out.
    bool mWithDirection = true;

    void Serialize(Archive& ar) {
        NS_PROPERTY(ar, mFlag, "");
        NS_PROPERTY(ar, mI8, "");
        NS_PROPERTY(ar, mI16, "");
        NS_PROPERTY(ar, mI32, "");
        NS_PROPERTY(ar, mI64, "");
        NS_PROPERTY(ar, mU16, "");
        NS_PROPERTY(ar, mU64, "");
        NS_PROPERTY(ar, mFloat, "", PropRange(-1, 1));
        ar.SerializeInt64As32(mNarrow);
        ar.SerializeUInt64As32(mUNarrow);
        NS_PROPERTY(ar, mString, "");
        NS_PROPERTY(ar, mSymbol, "");
        NS_PROPERTY(ar, mPath, "");
        NS_PROPERTY(ar, mName, "");
        NS_PROPERTY(ar, mColor, "");
        NS_PROPERTY(ar, mVector, "");
        NS_PROPERTY(ar, mRotation, "");
        NS_PROPERTY(ar, mEuler, "");
        NS_PROPERTY(ar, mRange, "");
        NS_PROPERTY(ar, mKind, "", PropEnum("K_A, K_B, K_C"));
        NS_PROPERTY(ar, mSymbols, "", PropBlocks());
        NS_PROPERTY(ar, mLeaves, "");
        NS_PROPERTY(ar, mNested, "");
        if (mWithDirection) SerializeUnitVector(ar, mDirection);
    }
};

#define Check(condition) CheckAt((condition), #condition)
void CheckAt(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "check failed: %s\n", what);
    __builtin_trap();
}

void Write(Record& record, ByteBuffer& out) {
    ByteArrayWriter writer;
    writer.Begin(out);
    record.Serialize(writer);
    writer.End();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks a start offset and how many times to read, so
    // seeks and partial reads are exercised too.
    if (size == 0) return 0;
    const uint8 control = data[0];
    ++data;
    --size;

    ByteArrayReader reader;
    reader.SetBuffer(data, size);
    reader.Seek(control & 0x7);
    Record record;
    const int rounds = 1 + ((control >> 3) & 1);
    for (int i = 0; i < rounds; ++i) record.Serialize(reader);

    const uint8* begin = reader.mBegin;
    Check(reader.HasBuffer());
    Check(reader.GetCursor() >= begin && reader.GetCursor() <= reader.mEnd);
    Check(reader.GetPosition() >= 0 && size_t(reader.GetPosition()) <= size);
    if (reader.mError != 0) {
        Check(reader.mError == kArchiveTruncated || reader.mError == kArchiveFailed);
        return 0;
    }

    // A clean read: writing the record back and reading it again is stable.
    record.mWithDirection = false;
    ByteBuffer first;
    Write(record, first);
    ByteArrayReader again;
    again.SetBuffer(first);
    Record copy;
    copy.mWithDirection = false;
    copy.Serialize(again);
    Check(again.mError == 0);
    Check(again.IsAtEnd());
    ByteBuffer second;
    Write(copy, second);
    Check(first.Size() == second.Size());
    Check(first.Size() == 0 || std::memcmp(first.Data(), second.Data(), first.Size()) == 0);
    return 0;
}
