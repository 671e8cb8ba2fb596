#include "net/ChangeMask.h"

#include <algorithm>
#include <vector>

#include "Base/Log.h"
#include "net/BitStream.h"

LogChannel gLogNet("Net");

// ---------------------------------------------------------------------------
// BitSet

void BitSet::GrowToHold(uint32 bit) {
    const uint32 words = bit / 32 + 1;
    while (mWords.Size() < words) mWords.PushBack(0u);
}

void BitSet::SetBit(uint32 i, bool value) {
    GrowToHold(i);
    if (value)
        mWords[i >> 5] |= 1u << (i & 31);
    else
        mWords[i >> 5] &= ~(1u << (i & 31));
    if (mBitCount < i + 1) mBitCount = uint16(i + 1);
}

uint32 BitSet::CountSetBits() const {
    uint32 count = 0;
    for (uint32 i = 0; i < mBitCount && i / 32 < mWords.Size(); ++i) count += TestBitUnbounded(i) ? 1 : 0;
    return count;
}

// ---------------------------------------------------------------------------
// ChangeMask: bits

ChangeMask::ChangeMask() { std::fill(std::begin(mAccumulators), std::end(mAccumulators), 0.0f); }

void ChangeMask::AppendBit(bool value) {
    if (mCursor >= kMaxBits) {
        static bool reported = false;
        if (!reported) {
            reported = true;
            gLogNet.Begin(kLogError) << "Change mask: an object announces more than 255 replicated members; the rest are not tracked\n";
        }
        ++mCursor;
        return;
    }
    GrowToHold(mCursor);
    if (TestBitUnbounded(mCursor) != value) mChanged = true;
    if (value)
        mWords[mCursor >> 5] |= 1u << (mCursor & 31);
    else
        mWords[mCursor >> 5] &= ~(1u << (mCursor & 31));
    ++mCursor;
    if (mBitCount < mCursor) mBitCount = uint16(mCursor);
}

void ChangeMask::RewriteLastBit(bool value) {
    if (mCursor == 0) return;
    --mCursor;
    AppendBit(value);
}

void ChangeMask::ClearBits() {
    mChanged = false;
    for (uint32& word : mWords) word = 0;
}

bool ChangeMask::IsClear() const {
    for (uint32 word : mWords)
        if (word) return false;
    return true;
}

void ChangeMask::Reset() {
    mCursor = 0;
    mAccumulatorIndex = 0;
    mOpenScopes.Free();
    mJustEntered = false;
    mCurrentScope = -1;
}

void ChangeMask::CopyBitPart(const ChangeMask& other) {
    std::copy(std::begin(other.mAccumulators), std::end(other.mAccumulators), std::begin(mAccumulators));
    mWords = other.mWords;
    mBitCount = other.mBitCount;
    mChanged = other.mChanged;
    mCursor = other.mCursor;
}

void ChangeMask::AssignIfDifferent(const BitSet& other) {
    bool differ = mWords.Size() != other.mWords.Size();
    for (uint32 i = 0; !differ && i < mWords.Size(); ++i) differ = mWords[i] != other.mWords[i];
    if (!differ) return;
    mChanged = true;
    mWords = other.mWords;
    mBitCount = other.mBitCount;
    mCursor = 0;
    mAccumulatorIndex = 0;
}

void ChangeMask::Clear() {
    mWords.Free();
    mBitCount = 0;
    mCursor = 0;
    mScopes.Free();
    Reset();
}

// ---------------------------------------------------------------------------
// Writing side

void ChangeMask::OpenScope() { AddScope(uint8(std::min<uint32>(mCursor, kMaxBits - 1)), kOpenEnd); }

void ChangeMask::CloseScope() {
    for (size_t i = mScopes.Size(); i-- > 0;) {
        if (GetScopeEnd(uint32(i)) == kOpenEnd) {
            const uint8 end = uint8(std::min<uint32>(mCursor, kMaxBits - 1));
            mScopes[i] = uint16((mScopes[i] & 0xFF) | (uint16(end) << 8));
            return;
        }
    }
}

bool ChangeMask::Accumulate(float x) {
    if (mAccumulatorIndex >= kAccumulatorCount) {
        // More priority switches in one pass than there are accumulators:
        // the members pass rather than being starved.
        static bool reported = false;
        if (!reported) {
            reported = true;
            gLogNet.Begin(kLogError) << "Change mask: more than 32 priority switches in one pass; the rest always pass\n";
        }
        return true;
    }
    float& a = mAccumulators[mAccumulatorIndex++];
    if (a + x >= 1.0f) {
        a -= 1.0f;
        return true;
    }
    a += x;
    return false;
}

// ---------------------------------------------------------------------------
// Reading side

bool ChangeMask::ReadNextBit() {
    if (mJustEntered) {
        mJustEntered = false;
    } else if (mCurrentScope != -1 && uint32(mCurrentScope + 1) < mScopes.Size() &&
               GetScopeStart(uint32(mCurrentScope + 1)) == mCursor) {
        // A recorded scope the reader did not open: its bits are skipped.
        EnterScope();
        LeaveScope();
    }
    return TestBit(mCursor++);
}

void ChangeMask::EnterScope() {
    mCurrentScope = mCurrentScope == -1 ? 0 : mCurrentScope + 1;
    mOpenScopes.PushBack(mCurrentScope);
    mJustEntered = true;
}

void ChangeMask::LeaveScope() {
    if (mOpenScopes.IsEmpty()) return;
    const int32 top = mOpenScopes.Back();
    mOpenScopes.PopBack();
    // A scope the record does not hold: nothing to skip to.
    if (top < 0 || uint32(top) >= mScopes.Size()) return;
    const uint32 end = GetScopeEnd(uint32(top));
    while (uint32(mCurrentScope + 1) < mScopes.Size() && GetScopeStart(uint32(mCurrentScope + 1)) < end) ++mCurrentScope;
    mCursor = end;
}

// ---------------------------------------------------------------------------
// Combining

bool ChangeMask::SameScopes(const ChangeMask& other) const {
    if (mScopes.Size() != other.mScopes.Size()) return false;
    for (size_t i = 0; i < mScopes.Size(); ++i)
        if (mScopes[i] != other.mScopes[i]) return false;
    return true;
}

namespace {

// One scope of a mask as a tree node; the root stands for the whole mask.
struct MaskScopeNode {
    uint32 start = 0;
    uint32 end = 0;
    std::vector<uint32> children;
};

std::vector<MaskScopeNode> BuildMaskScopeTree(const ChangeMask& mask) {
    std::vector<MaskScopeNode> nodes(1);
    nodes[0].end = mask.GetBitCount();
    std::vector<uint32> stack{0};
    for (uint32 i = 0; i < mask.GetScopeCount(); ++i) {
        MaskScopeNode node;
        node.start = std::min<uint32>(mask.GetScopeStart(i), mask.GetBitCount());
        const uint32 end = mask.GetScopeEnd(i);
        node.end = std::clamp<uint32>(end == ChangeMask::kOpenEnd ? mask.GetBitCount() : end, node.start, mask.GetBitCount());
        while (stack.size() > 1 && !(node.start >= nodes[stack.back()].start && node.end <= nodes[stack.back()].end))
            stack.pop_back();
        // Clip a scope that overlaps its parent into it, so the tree stays ordered.
        const MaskScopeNode& parent = nodes[stack.back()];
        if (!parent.children.empty()) node.start = std::max(node.start, nodes[parent.children.back()].end);
        node.start = std::clamp(node.start, parent.start, parent.end);
        node.end = std::clamp(node.end, node.start, parent.end);
        nodes.push_back(node);
        nodes[stack.back()].children.push_back(uint32(nodes.size() - 1));
        stack.push_back(uint32(nodes.size() - 1));
    }
    return nodes;
}

// Builds the combined mask segment by segment.
class MaskCombiner {
public:
    MaskCombiner(const ChangeMask& a, const ChangeMask& b, bool merge)
        : mA(a), mB(b), mTreeA(BuildMaskScopeTree(a)), mTreeB(BuildMaskScopeTree(b)), mMerge(merge) {}

    void Run() { CombineNode(&mTreeA[0], &mTreeB[0], true); }

    BitSet mBits;
    std::vector<uint16> mScopes;

private:
    void Pair(uint32 aStart, uint32 aLength, uint32 bStart, uint32 bLength) {
        const uint32 n = std::max(aLength, bLength);
        for (uint32 j = 0; j < n && mCount < ChangeMask::kMaxBits; ++j) {
            const bool a = j < aLength && mA.TestBit(aStart + j);
            const bool b = j < bLength && mB.TestBit(bStart + j);
            mBits.SetBit(mCount++, mMerge ? (a || b) : (a && !b));
        }
    }

    void Scoped(const MaskScopeNode* a, const MaskScopeNode* b) {
        const size_t entry = mScopes.size();
        const uint32 start = std::min<uint32>(mCount, ChangeMask::kMaxBits - 1);
        mScopes.push_back(uint16(start | 0xFF00));
        CombineNode(a, b, false);
        const uint32 end = std::min<uint32>(mCount, ChangeMask::kMaxBits - 1);
        mScopes[entry] = uint16(start | (end << 8));
    }

    // One side's children beyond the other's: the other side's remaining
    // stretch is spread over the gaps in front of them and the tail.
    void SpreadExtra(const std::vector<MaskScopeNode>& tree, const MaskScopeNode& node, size_t first, uint32 pos,
                     uint32 otherPos, uint32 otherEnd, bool extraIsA) {
        for (size_t k = first; k < node.children.size(); ++k) {
            const MaskScopeNode& child = tree[node.children[k]];
            const uint32 gap = child.start - pos;
            const uint32 take = std::min(gap, otherEnd - otherPos);
            if (extraIsA)
                Pair(pos, gap, otherPos, take);
            else
                Pair(otherPos, take, pos, gap);
            otherPos += take;
            if (extraIsA)
                Scoped(&child, nullptr);
            else
                Scoped(nullptr, &child);
            pos = child.end;
        }
        if (extraIsA)
            Pair(pos, node.end - pos, otherPos, otherEnd - otherPos);
        else
            Pair(otherPos, otherEnd - otherPos, pos, node.end - pos);
    }

    void CombineNode(const MaskScopeNode* a, const MaskScopeNode* b, bool root) {
        static const MaskScopeNode kEmpty;
        const MaskScopeNode& na = a ? *a : kEmpty;
        const MaskScopeNode& nb = b ? *b : kEmpty;
        const size_t pairs = std::min(na.children.size(), nb.children.size());
        uint32 posA = na.start, posB = nb.start;
        for (size_t k = 0; k < pairs; ++k) {
            const MaskScopeNode& ca = mTreeA[na.children[k]];
            const MaskScopeNode& cb = mTreeB[nb.children[k]];
            Pair(posA, ca.start - posA, posB, cb.start - posB);
            Scoped(&ca, &cb);
            posA = ca.end;
            posB = cb.end;
        }
        if (root || (na.children.size() == pairs && nb.children.size() == pairs)) {
            // The rest of each side is one segment (at the outermost level
            // the scopes left over get no entry).
            Pair(posA, na.end - posA, posB, nb.end - posB);
        } else if (na.children.size() > pairs) {
            SpreadExtra(mTreeA, na, pairs, posA, posB, nb.end, true);
        } else {
            SpreadExtra(mTreeB, nb, pairs, posB, posA, na.end, false);
        }
    }

    const ChangeMask& mA;
    const ChangeMask& mB;
    std::vector<MaskScopeNode> mTreeA, mTreeB;
    bool mMerge;
    uint32 mCount = 0;
};

}  // namespace

void ChangeMask::Combine(const ChangeMask& other, bool merge) {
    if (SameScopes(other)) {
        // Never narrower than either side: a shorter other must not drop bits.
        const size_t words = std::max(mWords.Size(), other.mWords.Size());
        while (mWords.Size() < words) mWords.PushBack(0u);
        for (size_t i = 0; i < other.mWords.Size(); ++i) {
            const uint32 before = mWords[i];
            mWords[i] = merge ? (before | other.mWords[i]) : (before & ~other.mWords[i]);
            if (mWords[i] != before) mChanged = true;
        }
        if (merge && other.mBitCount > mBitCount) mBitCount = other.mBitCount;
        return;
    }
    if (mBitCount == 0) {
        mScopes = other.mScopes;
        if (merge) {
            CopyBitPart(other);
        } else {
            mCursor = other.mBitCount ? other.mBitCount - 1u : 0u;
        }
        return;
    }
    if (other.mBitCount == 0) return;

    MaskCombiner combiner(*this, other, merge);
    combiner.Run();
    mScopes.Clear();
    for (uint16 entry : combiner.mScopes) mScopes.PushBack(entry);
    AssignIfDifferent(combiner.mBits);
    // The combined layout is at least as wide as either side.
    mBitCount = combiner.mBits.mBitCount;
}

void ChangeMask::Merge(const ChangeMask& other) { Combine(other, true); }
void ChangeMask::Subtract(const ChangeMask& other) { Combine(other, false); }

// ---------------------------------------------------------------------------
// Serialisation

namespace {

uint32 TransferMaskField(BitStream& stream, uint32 value, uint32 bits) {
    uint32 v = value;
    stream.SerializeBits(&v, bits);
    return v;
}

}  // namespace

bool ChangeMask::Serialize(BitStream& stream) {
    if (!stream.IsLoading()) {
        const uint32 count = std::min<uint32>(mBitCount, kMaxBits);
        TransferMaskField(stream, count, 8);
        uint32 set = 0;
        for (uint32 i = 0; i < count; ++i) set += TestBit(i) ? 1 : 0;
        if (8 + 8 * set < count) {
            TransferMaskField(stream, set, 8);
            for (uint32 i = 0; i < count; ++i)
                if (TestBit(i)) TransferMaskField(stream, i, 8);
        } else {
            TransferMaskField(stream, 255, 8);
            for (uint32 w = 0; w < count / 32; ++w) {
                const uint32 word = w < mWords.Size() ? mWords[w] : 0;
                for (uint32 b = 0; b < 4; ++b) TransferMaskField(stream, (word >> (8 * b)) & 0xFF, 8);
            }
            for (uint32 i = count / 32 * 32; i < count; ++i) {
                uint8 bit = TestBit(i) ? 1 : 0;
                stream.SerializeBit(&bit);
            }
        }
        const uint32 scopes = std::min<uint32>(uint32(mScopes.Size()), 255);
        TransferMaskField(stream, scopes, 8);
        for (uint32 i = 0; i < scopes; ++i) {
            TransferMaskField(stream, GetScopeStart(i), 8);
            TransferMaskField(stream, GetScopeEnd(i), 8);
        }
        return true;
    }

    Clear();
    auto refuse = [&]() {
        Clear();
        if (!stream.HasFailed()) stream.Fail(kArchiveFailed);
        return false;
    };
    const uint32 count = TransferMaskField(stream, 0, 8);
    const uint32 form = TransferMaskField(stream, 0, 8);
    if (count > 0) GrowToHold(count - 1);
    mBitCount = uint16(count);
    if (form != 255) {
        int32 previous = -1;
        for (uint32 i = 0; i < form; ++i) {
            const uint32 position = TransferMaskField(stream, 0, 8);
            if (position >= count || int32(position) <= previous) return refuse();
            previous = int32(position);
            SetBit(position, true);
        }
    } else {
        for (uint32 w = 0; w < count / 32; ++w) {
            uint32 word = 0;
            for (uint32 b = 0; b < 4; ++b) word |= TransferMaskField(stream, 0, 8) << (8 * b);
            mWords[w] = word;
        }
        for (uint32 i = count / 32 * 32; i < count; ++i) {
            uint8 bit = 0;
            stream.SerializeBit(&bit);
            if (bit & 1) SetBit(i, true);
        }
    }
    const uint32 scopes = TransferMaskField(stream, 0, 8);
    // Scopes must lie inside the bits, in opening order, each either inside
    // or after the ones before it.
    std::vector<std::pair<uint32, uint32>> open;
    for (uint32 i = 0; i < scopes; ++i) {
        const uint32 start = TransferMaskField(stream, 0, 8);
        const uint32 end = TransferMaskField(stream, 0, 8);
        if (start > end || end > count) return refuse();
        while (!open.empty() && !(start >= open.back().first && end <= open.back().second)) {
            if (start < open.back().second) return refuse();
            open.pop_back();
        }
        if (i > 0 && start < GetScopeStart(i - 1)) return refuse();
        AddScope(uint8(start), uint8(end));
        open.emplace_back(start, end);
    }
    if (stream.HasFailed()) return refuse();
    return true;
}
