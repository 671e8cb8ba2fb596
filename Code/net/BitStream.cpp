#include "net/BitStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "types/ChangeTracker.h"

// ---------------------------------------------------------------------------
// BitStream

BitStream::BitStream(ReplicationReferenceResolver* resolver, int32 audienceId)
    : mAudienceId(audienceId), mResolver(resolver) {
    mRanges.PushBack(QuantizeRange{});
}

BitStream::~BitStream() {
    mResolver = nullptr;
    mRecord = nullptr;
}

bool BitStream::PassesCondition() const {
    if (IsLoading() || mConditionId == -1) return true;
    switch (mConditionKind) {
        case 1: return false;
        case 2: return mAudienceId != mConditionId;
        case 3: return mAudienceId == mConditionId;
        default: return true;
    }
}

bool BitStream::GateBase() const { return mForceAll || (mMemberChanged && PassesCondition()); }
bool BitStream::ShouldSerialize() const { return GateBase(); }

bool BitStream::HasValue() const {
    if (IsLoading()) return mRecord ? mMemberChanged : true;
    return ShouldSerialize();
}

void BitStream::SetReplicationRecord(ChangeMask* record) {
    mRecord = record;
    mForceAll = false;
    if (record) record->Reset();
}

void BitStream::BeginScope() {
    mChangeMask.OpenScope();
    if (mRecord) mRecord->EnterScope();
}

void BitStream::EndScope() {
    mChangeMask.CloseScope();
    if (mRecord) mRecord->LeaveScope();
}

Archive& BitStream::SetChangeTracker(const ChangeTracker* tracker) {
    mMemberChanged = tracker ? tracker->IsChanged() : true;
    return *this;
}

Archive& BitStream::SetReplicationLevel(int32 level) {
    mPriorityLevel = std::clamp(level, 0, 4);
    return *this;
}

Archive& BitStream::SerializeBytes(void* data, uint32 size) {
    if (!ShouldSerialize()) return *this;
    uint8* bytes = static_cast<uint8*>(data);
    const uint32 mark = mRefusedReads;
    // Written bytes are only read: a saved text may live in read-only pages
    // (symbol texts).
    const bool loading = IsLoading();
    for (uint32 i = 0; i < size && mRefusedReads == mark; ++i) {
        uint32 v = bytes[i];
        SerializeBits(&v, 8);
        if (loading) bytes[i] = uint8(v);
    }
    return *this;
}

Archive& BitStream::SerializeBool(bool& value) {
    if (!ShouldSerialize()) return *this;
    uint32 bit = value ? 1 : 0;
    const uint32 mark = mRefusedReads;
    SerializeBits(&bit, 1);
    if (IsLoading() && mRefusedReads == mark) value = bit == 1;
    return *this;
}

Archive& BitStream::SerializeEnum(EnumValue& value) {
    if (!ShouldSerialize() || value.mCount <= 1) return *this;
    uint32 bits = 0;
    while ((1ull << bits) < value.mCount) ++bits;
    uint32 raw = value.mValue ? uint32(*value.mValue) : 0;
    const uint32 mark = mRefusedReads;
    SerializeBits(&raw, bits);
    if (!IsLoading() || mRefusedReads != mark || !value.mValue) return *this;
    if (raw >= value.mCount) {
        // More values fit in the bits than the enumeration has names.
        Fail(kArchiveFailed);
        ++mRefusedReads;
        return *this;
    }
    *value.mValue = int32(raw);
    return *this;
}

Archive& BitStream::SerializeFloat(float& value) {
    const QuantizeRange& range = TopRange();
    if (!range.enabled) return Archive::SerializeFloat(value);
    if (!ShouldSerialize()) return *this;
    const int32 bits = std::clamp(range.bits, 1, 31);
    const double steps = double((1u << bits) - 1u);
    const double span = double(range.max) - double(range.min);
    const double scale = span > 0 ? steps / span : 0.0;
    const double quantum = scale > 0 ? 1.0 / scale : 0.0;
    const uint32 mark = mRefusedReads;
    if (!IsLoading()) {
        uint32 zero = (-quantum < value && value < quantum) ? 1 : 0;
        SerializeBits(&zero, 1);
        if (zero) return *this;
        const double clamped = std::clamp(double(value), double(range.min), double(range.max));
        double q = std::trunc((clamped - range.min) * scale);
        if (!(q >= 0)) q = 0;  // NaN travels as the range's minimum
        uint32 quantised = uint32(std::min(q, steps));
        SerializeBits(&quantised, uint32(bits));
        return *this;
    }
    uint32 zero = 0;
    SerializeBits(&zero, 1);
    if (mRefusedReads != mark) return *this;
    if (zero) {
        value = 0.0f;
        return *this;
    }
    uint32 quantised = 0;
    SerializeBits(&quantised, uint32(bits));
    if (mRefusedReads != mark) return *this;
    value = float(double(range.min) + span / steps * double(quantised));
    return *this;
}

Archive& BitStream::SerializeWeakPtr(WeakPtr<Object>& handle, const ObjectType* required) {
    if (!mResolver || !ShouldSerialize()) return *this;
    if (IsLoading())
        mResolver->ReadObjectRef(handle, required, *this);
    else
        mResolver->WriteObjectRef(handle, *this);
    return *this;
}

Archive& BitStream::SerializeTypeRef(ObjectType*& type) {
    if (!mResolver || !ShouldSerialize()) return *this;
    if (IsLoading())
        mResolver->ReadTypeRef(type, *this);
    else
        mResolver->WriteTypeRef(type, *this);
    return *this;
}

// ---------------------------------------------------------------------------
// BitWriter

BitWriter::BitWriter(ReplicationReferenceResolver* resolver, int32 audienceId) : BitStream(resolver, audienceId) {
    mMode = kArchiveSave;
}

bool BitWriter::ShouldSerialize() const { return mLevelPasses && GateBase(); }

void BitWriter::WriteBits(uint32 value, uint32 n) {
    if (n == 0) return;
    mTotalBits += n;
    uint64 v = n >= 32 ? value : (value & ((1u << n) - 1u));
    while (int32(n) >= mFreeBits) {
        const uint32 f = uint32(mFreeBits);
        mBytes.PushBack(uint8((uint32(mPending) << f) | uint32(v >> (n - f))));
        n -= f;
        v &= n >= 32 ? ~0ull : ((1ull << n) - 1ull);
        mFreeBits = 8;
        mPending = 0;
    }
    if (n > 0) {
        mPending = int32((uint32(mPending) << n) | uint32(v));
        mFreeBits -= int32(n);
    }
}

void BitWriter::WriteBytes(const uint8* bytes, uint32 length) {
    for (uint32 i = 0; i < length; ++i) WriteBits(bytes[i], 8);
}

void BitWriter::FlushPendingByte() {
    if (mFreeBits == 8) return;
    mBytes.PushBack(uint8(uint32(mPending) << mFreeBits));
    mFreeBits = 8;
    mPending = 0;
}

const InlineArray<uint8, 1024>& BitWriter::GetBuffer() {
    FlushPendingByte();
    return mBytes;
}

void BitWriter::SerializeBits(uint32* value, uint32 n) {
    if (!ShouldSerialize()) return;
    WriteBits(*value, std::min<uint32>(n, 32));
}

Archive& BitWriter::SerializeBytes(void* data, uint32 size) {
    if (ShouldSerialize()) WriteBytes(static_cast<const uint8*>(data), size);
    return *this;
}

void BitWriter::ClearChangeMask() {
    mChangeMask.RewriteLastBit(false);
    mMemberChanged = false;
}

void BitWriter::SetPriority(float timeStep) {
    mTimeStep = timeStep;
    if (timeStep <= 0) mLevelPasses = true;
}

void BitWriter::SetEssentialOnly() {
    mEssentialOnly = true;
    mLevelPasses = false;
}

Archive& BitWriter::SetChangeTracker(const ChangeTracker* tracker) {
    const bool dirty = tracker ? tracker->IsChanged() : true;
    // The record advances for every member so it stays aligned.
    const bool recorded = mRecord && mRecord->ReadNextBit();
    mMemberChanged = dirty || recorded;
    // Past the mask's last position a member has no bit to say it follows,
    // so it is not written: the receiver would read out of step.
    if (mChangeMask.mCursor >= ChangeMask::kMaxBits) mMemberChanged = false;
    mChangeMask.AppendBit(mLevelPasses && ShouldSerialize());
    return *this;
}

Archive& BitWriter::SetReplicationLevel(int32 level) {
    BitStream::SetReplicationLevel(level);
    if (mEssentialOnly) {
        mLevelPasses = mPriorityLevel == 4;
    } else if (mTimeStep > 0) {
        const float x = kPriorityLevelRates[mPriorityLevel] * mTimeStep;
        if (mRecord) mLevelPasses = mRecord->Accumulate(x);
    }
    return *this;
}

// ---------------------------------------------------------------------------
// BitReader

BitReader::BitReader(ReplicationReferenceResolver* resolver, int32 audienceId) : BitStream(resolver, audienceId) {
    mMode = kArchiveLoad;
    // What a bit stream reads came from a peer: its names are looked up, not added.
    mKnownNamesOnly = true;
}

void BitReader::SetSource(const uint8* data, uint32 size) {
    mSource = data;
    mSourceSize = data ? size : 0;
    mBitsLeft = 0;
    mCurrent = 0;
    mTotalBits = 0;
    mNextByte = 0;
}

bool BitReader::ReadBits(uint32* destination, uint32 n) {
    if (n > 32) n = 32;
    if (uint64(n) > GetBitsLeft()) {
        // Never past the source: the rest is consumed and nothing delivered.
        mTotalBits += uint32(GetBitsLeft());
        mBitsLeft = 0;
        mCurrent = 0;
        mNextByte = mSourceSize;
        Fail(kArchiveTruncated);
        ++mRefusedReads;
        return false;
    }
    mTotalBits += n;
    while (int32(n) > mBitsLeft) {
        const uint32 b = uint32(mBitsLeft);
        if (n - b < 32) *destination |= mCurrent << (n - b);
        mCurrent = mSource[mNextByte++];
        n -= b;
        mBitsLeft = 8;
    }
    if (n > 0) {
        *destination |= mCurrent >> (uint32(mBitsLeft) - n);
        mBitsLeft -= int32(n);
        mCurrent &= (1u << mBitsLeft) - 1u;
    }
    return true;
}

bool BitReader::ReadBytes(uint8* destination, uint32 length) {
    for (uint32 i = 0; i < length; ++i) {
        uint32 v = 0;
        if (!ReadBits(&v, 8)) return false;
        destination[i] = uint8(v);
    }
    return true;
}

void BitReader::SerializeBits(uint32* value, uint32 n) {
    if (!ShouldSerialize()) return;
    uint32 v = 0;
    if (ReadBits(&v, n)) *value = v;
}

void BitReader::SerializeBit(uint8* bit) {
    uint32 v = 0;
    if (ReadBits(&v, 1)) *bit = uint8(v);
}

Archive& BitReader::SerializeBytes(void* data, uint32 size) {
    if (!ShouldSerialize()) return *this;
    // Read into a temporary so that a short read leaves the bytes alone.
    uint8 small[64];
    uint8* bytes = size <= sizeof(small) ? small : new uint8[size];
    if (ReadBytes(bytes, size)) std::memcpy(data, bytes, size);
    if (bytes != small) delete[] bytes;
    return *this;
}

Archive& BitReader::SetChangeTracker(const ChangeTracker* tracker) {
    if (!mRecord) {
        mMemberChanged = tracker ? tracker->IsChanged() : true;
        return *this;
    }
    mMemberChanged = mRecord->ReadNextBit();
    if (tracker) {
        ChangeTracker* member = const_cast<ChangeTracker*>(tracker);
        if (mMemberChanged)
            member->MarkChanged();
        else
            member->ClearChanged();
    }
    return *this;
}

// ---------------------------------------------------------------------------
// ReplicationMaskStream

ReplicationMaskStream::ReplicationMaskStream(int32 audienceId, uint16* ownerCounter)
    : BitStream(nullptr, audienceId), mOwnerCounter(ownerCounter) {
    mMode = kArchiveSave;
}

Archive& ReplicationMaskStream::SetChangeTracker(const ChangeTracker* tracker) {
    ChangeTracker* member = const_cast<ChangeTracker*>(tracker);
    if (member && mOwnerCounter && !member->GetOwner()) member->SetOwner(mOwnerCounter);
    bool answer = mMaskAnswerMode == 1;
    if (mMaskAnswerMode == 2) answer = member ? member->IsChanged() : true;
    mChangeMask.AppendBit(answer);
    if (member) {
        if (mClearDirty) member->ClearChanged();
        if (mMarkDirty) member->MarkChanged();
    }
    if (mMarkDirty && mOwnerCounter) *mOwnerCounter = 1;
    return *this;
}
