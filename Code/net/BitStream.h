#pragma once
// Bit streams: the Archive that every network message is written and read
// through. Bits are packed most significant first with no alignment; a
// multi-byte value travels as its little-endian bytes, each as an 8-bit
// field; a partial last byte is completed with zero bits.
//
//   BitWriter              writes (Archive mode save)
//   BitReader              reads a caller's bytes (mode load); a read past the
//                          end yields zero bits, sets the truncated error and
//                          delivers nothing; a Symbol is only looked up (a
//                          name not known here is refused, error 3)
//   ReplicationMaskStream  writes nothing, records which replicated members
//                          are dirty in its own change mask
//
// Replicated members announce themselves through Archive::SetChangeTracker;
// Archive::SetReplicationLevel selects the priority level of the members that
// follow. A stream's own change mask gets one bit per announced member telling
// whether its value follows; the receiver uses that mask as its replication
// record (SetReplicationRecord) to know which members are present.
//
// Enumerations take the fewest bits that hold their count; floats are raw 32
// bits or quantised by the top QuantizeRange (PushScope/PopScope); 64-bit
// integers travel as their low 32 bits; references go through the
// ReplicationReferenceResolver (nothing without one).
#include "Base/InlineArray.h"
#include "Base/SmartPtr.h"
#include "Base/Types.h"
#include "net/ChangeMask.h"
#include "types/Archive.h"

class BitStream;
class ObjectType;

struct QuantizeRange {
    int32 enabled = 0;  // 0: floats travel as raw 32 bits
    float min = 0.0f;
    float max = 0.0f;
    int32 bits = 32;    // 1 to 31 when enabled
};

// Updates per second of the priority levels 0 to 4; level 4 alone still
// passes in essential-only mode.
constexpr float kPriorityLevelRates[5] = {60.0f, 30.0f, 15.0f, 1.0f, 120.0f};

// Writes and reads references to objects and types (the replication
// manager's resolver).
class ReplicationReferenceResolver {
public:
    virtual ~ReplicationReferenceResolver() = default;
    virtual void ReadObjectRef(WeakPtr<Object>& destination, const ObjectType* type, BitStream& stream) = 0;
    virtual void WriteObjectRef(const WeakPtr<Object>& object, BitStream& stream) = 0;
    virtual void WriteTypeRef(ObjectType* type, BitStream& stream) = 0;
    virtual void ReadTypeRef(ObjectType*& destination, BitStream& stream) = 0;
};

class BitStream : public Archive {
public:
    BitStream(ReplicationReferenceResolver* resolver, int32 audienceId);
    ~BitStream() override;

    // ---- Archive ----
    Archive& SerializeWeakPtr(WeakPtr<Object>& handle, const ObjectType* required) override;
    Archive& SerializeEnum(EnumValue& value) override;
    Archive& SerializeTypeRef(ObjectType*& type) override;
    bool HasObjectMap() const override { return mResolver != nullptr; }
    bool HasValue() const override;
    Archive& SerializeBytes(void* data, uint32 size) override;
    Archive& SerializeInt64(int64& value) override { return SerializeInt64As32(value); }
    Archive& SerializeUInt64(uint64& value) override { return SerializeUInt64As32(value); }
    Archive& SerializeFloat(float& value) override;
    Archive& SerializeBool(bool& value) override;
    // Announces the replicated member whose value follows.
    Archive& SetChangeTracker(const ChangeTracker* tracker) override;
    // Selects the priority level (0 to 4) of the members that follow.
    Archive& SetReplicationLevel(int32 level) override;

    // ---- the stream's own operations ----
    virtual bool IsSkippingAll() const { return false; }
    // The low n bits (n <= 32) of *value; gated by ShouldSerialize. Reading
    // zeroes the destination first.
    virtual void SerializeBits(uint32* /*value*/, uint32 /*n*/) {}
    virtual void SetReplicationRecord(ChangeMask* record);
    virtual void ClearChangeMask() {}
    virtual ChangeMask& GetChangeMask() { return mChangeMask; }
    virtual bool IsFiltered() const { return false; }
    // One bit, the low bit of *bit; not gated by ShouldSerialize.
    virtual void SerializeBit(uint8* /*bit*/) {}
    virtual void BeginScope();
    virtual void EndScope();
    virtual bool ShouldSerialize() const;
    virtual bool PassesCondition() const;

    void PushScope(const QuantizeRange& range) { mRanges.PushBack(range); }
    void PopScope() {
        if (mRanges.Size() > 1) mRanges.PopBack();
    }
    const QuantizeRange& TopRange() const { return mRanges.Back(); }
    bool HasReferenceResolver() const { return mResolver != nullptr; }
    ReplicationReferenceResolver* GetResolver() const { return mResolver; }
    ChangeMask* GetReplicationRecord() const { return mRecord; }
    int32 GetPriorityLevel() const { return mPriorityLevel; }
    int32 GetAudienceId() const { return mAudienceId; }
    bool IsMemberPresent() const { return mMemberChanged; }

    ChangeMask mChangeMask;
    int32 mAudienceId;
    int32 mConditionKind = 0;
    int32 mConditionId = -1;
    int32 mPriorityLevel = 2;
    InlineArray<QuantizeRange, 4> mRanges;
    ReplicationReferenceResolver* mResolver;
    ChangeMask* mRecord = nullptr;
    bool mForceAll = false;
    uint8 mMaskAnswerMode = 2;  // mask stream: 0 not dirty, 1 dirty, 2 the member's own bit

protected:
    bool GateBase() const;
};

class BitWriter : public BitStream {
public:
    BitWriter(ReplicationReferenceResolver* resolver = nullptr, int32 audienceId = -1);

    Archive& SetChangeTracker(const ChangeTracker* tracker) override;
    Archive& SetReplicationLevel(int32 level) override;
    Archive& SerializeBytes(void* data, uint32 size) override;
    int32 GetPosition() const override { return int32(mTotalBits / 8); }

    bool IsSkippingAll() const override { return mEssentialOnly; }
    void SerializeBits(uint32* value, uint32 n) override;
    void ClearChangeMask() override;
    bool IsFiltered() const override { return !mLevelPasses; }
    void SerializeBit(uint8* bit) override { WriteBits(*bit & 1u, 1); }
    bool ShouldSerialize() const override;

    void WriteBits(uint32 value, uint32 n);
    void WriteBytes(const uint8* bytes, uint32 length);
    void FlushPendingByte();
    // Completes the pending byte and returns the bytes written so far.
    const InlineArray<uint8, 1024>& GetBuffer();
    uint32 GetTotalBits() const { return mTotalBits; }
    // Time step of the priority levels in seconds; <= 0 lets every level pass.
    void SetPriority(float timeStep);
    // Only level-4 members pass from now on.
    void SetEssentialOnly();

    InlineArray<uint8, 1024> mBytes;
    int32 mFreeBits = 8;
    int32 mPending = 0;
    uint32 mTotalBits = 0;
    float mTimeStep = 1.0f;
    bool mLevelPasses = true;
    bool mEssentialOnly = false;
};

class BitReader : public BitStream {
public:
    BitReader(ReplicationReferenceResolver* resolver = nullptr, int32 audienceId = -1);

    Archive& SetChangeTracker(const ChangeTracker* tracker) override;
    Archive& SerializeBytes(void* data, uint32 size) override;
    int32 GetPosition() const override { return int32(mTotalBits / 8); }
    void SerializeBits(uint32* value, uint32 n) override;
    void SerializeBit(uint8* bit) override;
    // The bits not yet read: an element may take as little as one.
    uint64 GetElementRoom() const override { return GetBitsLeft(); }

    // ORs the next n bits into *destination. Past the end of the source:
    // nothing is read, the truncated error is set and false is returned.
    bool ReadBits(uint32* destination, uint32 n);
    bool ReadBytes(uint8* destination, uint32 length);
    // The bytes are not copied; they must outlive the reading.
    void SetSource(const uint8* data, uint32 size);
    template <class Bytes>
    void SetSource(const Bytes& bytes) {
        SetSource(bytes.Data(), uint32(bytes.Size()));
    }
    const uint8* GetSource() const { return mSource; }
    uint32 GetSourceSize() const { return mSourceSize; }
    // True once at most one byte is left to load.
    bool IsAtEnd() const { return uint64(mNextByte) + 1 >= uint64(mSourceSize); }
    uint32 GetTotalBits() const { return mTotalBits; }
    // Bits not yet read.
    uint64 GetBitsLeft() const { return uint64(mBitsLeft) + 8ull * (mSourceSize - mNextByte); }

    const uint8* mSource = nullptr;
    uint32 mSourceSize = 0;
    int32 mBitsLeft = 0;
    uint32 mCurrent = 0;
    uint32 mTotalBits = 0;
    uint32 mNextByte = 0;
};

class ReplicationMaskStream : public BitStream {
public:
    ReplicationMaskStream(int32 audienceId, uint16* ownerCounter);

    Archive& SetChangeTracker(const ChangeTracker* tracker) override;

    uint16* mOwnerCounter;
    bool mClearDirty = false;
    bool mMarkDirty = false;
};

// While it lives, the mask stream answers dirty (flag set) or not dirty for
// every member; the member's own bit again afterwards.
class MaskStreamOverride {
public:
    MaskStreamOverride(ReplicationMaskStream& stream, bool dirty) : mStream(stream) { stream.mMaskAnswerMode = dirty ? 1 : 0; }
    ~MaskStreamOverride() { mStream.mMaskAnswerMode = 2; }
    MaskStreamOverride(const MaskStreamOverride&) = delete;
    MaskStreamOverride& operator=(const MaskStreamOverride&) = delete;

private:
    ReplicationMaskStream& mStream;
};
