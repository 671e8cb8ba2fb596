#pragma once
// Binary byte-array archives: the positional binary form of object data.
//
// The bytes are the values in the order SerializeProperties visits them, each
// little-endian, with no names, tags, block markers or padding:
//   bool, int8, uint8: 1 byte      int16, uint16: 2      int32, uint32, float: 4
//   int64, uint64: 8 (low word first)    Vector4/rotation: 4 floats
//   Color: 4 bytes B, G, R, A            Int64As32/UInt64As32: 4
//   array: uint32 count, then the elements
//   String, Symbol: uint32 length, then the bytes (no terminator)
//   ScopedPath, ScopedName, references: their text as a String
//   names, infos, groups, levels, blocks: nothing
// Reader and writer must therefore run the same serialisation code.
//
// ByteArrayWriter appends to a ByteBuffer ("Base" heap) or to property data
// (PropertyDataArray, "PropertyData" heap); it never owns its target.
//
// ByteArrayReader replays such bytes. Reads are bounded by the buffer: a
// value, length or count that needs more bytes than remain sets error 1,
// moves the cursor to the end and leaves the member unchanged; it never
// allocates from such a length. A String or Symbol length above 2,097,152
// sets error 3. Once the reader holds error 1, 3 or 5 its data is known bad:
// later reads deliver nothing (members keep their values) until the caller
// clears mError.
#include "Base/ByteBuffer.h"
#include "types/Archive.h"

NS_DECLARE_HEAP(gHeapPropertyData);  // "PropertyData": compiled property data of types

using PropertyDataArray = HeapArray<uint8, OnHeap<&gHeapPropertyData>>;

class ByteArrayWriter : public Archive {
public:
    ByteArrayWriter();
    ~ByteArrayWriter() override;

    // Makes the array the target and empties it (its storage is kept); the
    // other target is forgotten. Returns true.
    bool Begin(ByteBuffer& target);
    bool Begin(PropertyDataArray& target);
    // Forgets the target.
    void End();

    Archive& SerializeBytes(void* data, uint32 size) override;
    int32 GetPosition() const override;

    // Fast paths of the fixed-width values (same bytes as the base's).
    Archive& SerializeFloat(float& value) override;
    Archive& SerializeInt32(int32& value) override;
    Archive& SerializeUInt32(uint32& value) override;

    ByteBuffer* mBytes = nullptr;
    PropertyDataArray* mPropertyData = nullptr;

private:
    uint8* Extend(uint32 size);
};

class ByteArrayReader : public Archive {
public:
    ByteArrayReader();
    ~ByteArrayReader() override;

    // Reads the array's bytes from the start; an empty array gives the
    // empty-buffer state (a buffer set, at its end). Returns true. The bytes
    // must outlive the reading.
    bool SetBuffer(const ByteBuffer& bytes);
    bool SetBuffer(const PropertyDataArray& bytes);
    bool SetBuffer(const void* data, size_t size);
    // No buffer.
    void Clear();
    // Moves the cursor to offset, clamped to the end; false without a buffer.
    bool Seek(uint32 offset);
    // Advances the cursor; past the end it stops there, sets error 1 and
    // returns false.
    bool Skip(uint32 count);
    bool IsAtEnd() const { return mBegin != nullptr && mCursor == mEnd; }
    bool HasBuffer() const { return mBegin != nullptr; }
    const uint8* GetCursor() const { return mCursor; }
    uint32 GetRemaining() const { return uint32(mEnd - mCursor); }

    Archive& SerializeBytes(void* data, uint32 size) override;
    int32 GetPosition() const override;
    Archive& SerializeArraySize(uint32& count) override;
    Archive& SerializeString(String& value) override;
    Archive& SerializeSymbol(Symbol& value) override;
    // Loading: the bytes not yet read (no element can take less than one).
    uint64 GetElementRoom() const override;

    Archive& SerializeFloat(float& value) override;
    Archive& SerializeInt32(int32& value) override;
    Archive& SerializeUInt32(uint32& value) override;

    const uint8* mBegin = nullptr;
    const uint8* mEnd = nullptr;
    const uint8* mCursor = nullptr;

private:
    // The next size bytes, advancing the cursor; null (with the failure
    // recorded and the read counted as refused) when they are not there.
    const uint8* Take(uint32 size);
    // Reads a length prefix and checks it; false when the value cannot follow.
    bool TakeLength(uint32& length);
};
