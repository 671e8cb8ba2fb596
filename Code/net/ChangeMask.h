#pragma once
// Change masks: which replicated members of one object changed or were
// written. Bit i stands for the i-th replicated member the object's
// serialisation announces, in announcement order. Variable-length parts of an
// object open nested scopes, so masks taken at different times can be
// combined scope by scope even when their shapes differ.
//
// A mask also carries the per-member rate accumulators that decide whether
// the members of a priority level are due on a connection.
//
// Limits: bit positions and scope bounds are 8-bit (on the wire too), so a
// mask describes at most 255 members; position 255 marks a scope still open.
// Appending past that, or more than 32 priority switches in one pass, is
// logged once and capped.
#include "Base/InlineArray.h"
#include "Base/Types.h"

class BitStream;
class LogChannel;

extern LogChannel gLogNet;  // "Net"

// A dynamic bit set with room for 256 bits before it allocates.
class BitSet {
public:
    bool TestBit(uint32 i) const { return i < mBitCount && TestBitUnbounded(i); }
    // The caller guarantees that i lies inside the words.
    bool TestBitUnbounded(uint32 i) const { return (mWords[i >> 5] >> (i & 31)) & 1u; }
    // Grows the words to hold bit i and raises the bit count to i + 1 when lower.
    void SetBit(uint32 i, bool value);
    uint32 GetBitCount() const { return mBitCount; }
    uint32 GetWordCount() const { return uint32(mWords.Size()); }
    uint32 GetWord(uint32 i) const { return mWords[i]; }
    // Number of set bits below the bit count.
    uint32 CountSetBits() const;

    InlineArray<uint32, 8> mWords;
    uint16 mBitCount = 0;
    bool mChanged = false;
    uint32 mCursor = 0;

protected:
    void GrowToHold(uint32 bit);
};

class ChangeMask : public BitSet {
public:
    static constexpr uint32 kMaxBits = 255;
    static constexpr uint32 kAccumulatorCount = 32;
    static constexpr uint8 kOpenEnd = 0xFF;

    ChangeMask();
    ChangeMask(const ChangeMask& other) = default;
    ChangeMask& operator=(const ChangeMask& other) = default;

    // ---- bits ----
    void AppendBit(bool value);
    // Steps the cursor back over the last appended bit and appends value.
    void RewriteLastBit(bool value);
    // changed = false and every word 0; the bit count stays.
    void ClearBits();
    bool IsClear() const;
    bool IsChanged() const { return mChanged; }
    void ClearChanged() { mChanged = false; }
    // Rewinds the cursor and the read state before a pass.
    void Reset();
    // Takes the accumulators, words, bit count, changed flag and cursor.
    void CopyBitPart(const ChangeMask& other);
    // When the words differ from other's (in number or value): changed, the
    // words and bit count taken, cursor and accumulator index back to 0.
    void AssignIfDifferent(const BitSet& other);

    // ---- writing side ----
    void OpenScope();
    void CloseScope();
    // Adds x to the current accumulator; true (and the accumulator drops by
    // 1.0 instead) when it would reach 1.0. The index advances either way.
    bool Accumulate(float x);

    // ---- reading side ----
    bool ReadNextBit();
    void EnterScope();
    void LeaveScope();

    // ---- combining, aligned by scopes ----
    void Merge(const ChangeMask& other);
    void Subtract(const ChangeMask& other);

    // Writes or reads the bit part and the scopes. Reading validates what it
    // got (positions below the bit count, scopes ordered and inside it); a
    // refused mask is left empty, the stream's error is set and the answer
    // is false.
    bool Serialize(BitStream& stream);

    uint32 GetScopeCount() const { return uint32(mScopes.Size()); }
    uint8 GetScopeStart(uint32 i) const { return uint8(mScopes[i] & 0xFF); }
    uint8 GetScopeEnd(uint32 i) const { return uint8(mScopes[i] >> 8); }
    void AddScope(uint8 start, uint8 end) { mScopes.PushBack(uint16(start | (uint16(end) << 8))); }
    float GetAccumulator(uint32 i) const { return mAccumulators[i]; }
    uint32 GetAccumulatorIndex() const { return mAccumulatorIndex; }

    float mAccumulators[kAccumulatorCount];
    uint32 mAccumulatorIndex = 0;
    // Each entry: low byte the position where the scope opened, high byte
    // where it closed (0xFF while open).
    InlineArray<uint16, 16> mScopes;
    InlineArray<int32, 4> mOpenScopes;
    int32 mCurrentScope = -1;
    bool mJustEntered = false;

private:
    bool SameScopes(const ChangeMask& other) const;
    void Combine(const ChangeMask& other, bool merge);
    void Clear();
};
