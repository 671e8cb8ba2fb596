// The defragmentation planner.
//
// Blocks and free ranges become nodes of one list sorted by offset from the
// top of the region down. The planner sweeps that list from the top: each
// run of touching free nodes is one gap, filled by a block from below it
// (moved to the gap's end, aligned down to 128 bytes). When no block below
// fits, the block directly beneath the gap slides up into it instead (an
// overlapping move), which carries the free space further down. Every node
// remembers the last command that writes it or still reads it (its fence);
// a move that touches fenced nodes is preceded by a wait on the highest of
// those commands.
#include "Base/Kernels/DefragKernel.h"

#include <algorithm>

#include "Base/Kernels/KernelSupport.h"
#include "Base/Memory.h"

namespace {

constexpr int32 kNone = -1;

struct Node {
    uint16 id;  // kDefragFreeId for free space
    uint16 tag;
    uint16 fence;  // kDefragNoFence when none
    uint32 offset;
    uint32 size;
    int32 prev;  // higher offset
    int32 next;  // lower offset
};

inline uint64 End(const Node& n) { return uint64(n.offset) + n.size; }
inline bool IsFree(const Node& n) { return n.id == kDefragFreeId; }
inline int32 FenceKey(uint16 fence) { return fence == kDefragNoFence ? -1 : int32(fence); }
inline uint16 LaterFence(uint16 a, uint16 b) { return FenceKey(a) >= FenceKey(b) ? a : b; }
inline uint32 AlignDown(uint64 v) { return uint32(v & ~uint64(kDefragAlignment - 1)); }

class Planner {
public:
    Planner(Node* nodes, int32 capacity) : mNodes(nodes), mCapacity(capacity) {}

    int32 NewNode(const Node& value) {
        if (mUsed >= mCapacity) return kNone;
        mNodes[mUsed] = value;
        return mUsed++;
    }
    void Unlink(int32 i) {
        Node& n = mNodes[i];
        if (n.prev != kNone) mNodes[n.prev].next = n.next; else mHead = n.next;
        if (n.next != kNone) mNodes[n.next].prev = n.prev;
        n.prev = n.next = kNone;
    }
    // Links node i directly above node `below` (kNone: at the bottom).
    void LinkAbove(int32 i, int32 below) {
        Node& n = mNodes[i];
        if (below == kNone) {
            int32 last = mHead;
            while (last != kNone && mNodes[last].next != kNone) last = mNodes[last].next;
            n.prev = last;
            n.next = kNone;
            if (last != kNone) mNodes[last].next = i; else mHead = i;
            return;
        }
        n.next = below;
        n.prev = mNodes[below].prev;
        if (n.prev != kNone) mNodes[n.prev].next = i; else mHead = i;
        mNodes[below].prev = i;
    }

    Node* mNodes;
    int32 mCapacity;
    int32 mUsed = 0;
    int32 mHead = kNone;
};

}  // namespace

uint32 PlanDefragmentation(DefragCommand* commands, uint32 capacity, const DefragBlock* blocks, uint32 blockCount,
                           const DefragFreeRange* ranges, uint32 rangeCount, uint32 regionEnd, uint32 sizeLimit) {
    if (!commands || capacity == 0) return 0;
    // Wait commands name command indices in 16 bits, and 0xFFFF means no fence.
    capacity = std::min<uint32>(capacity, kDefragNoFence);
    if (!blocks) blockCount = 0;
    if (!ranges) rangeCount = 0;
    if (blockCount == 0 || rangeCount == 0) return 0;

    // Every command adds at most two nodes (the moved block's new place and a
    // remainder of its gap); the gap itself and the old place reuse nodes.
    const uint64 nodeCount = uint64(blockCount) + rangeCount + 2 * uint64(capacity) + 2;
    if (nodeCount > 0x7FFFFFFF / sizeof(Node)) return 0;
    Node* nodes = static_cast<Node*>(MemAlloc(&gHeapTemp, size_t(nodeCount) * sizeof(Node), false));
    if (!nodes) return 0;
    Planner p(nodes, int32(nodeCount));

    // 1. Nodes of the kept blocks and free ranges, sorted from the top down.
    uint32 smallest = 0xFFFFFFFFu;
    for (uint32 i = 0; i < blockCount; ++i) {
        const DefragBlock& b = blocks[i];
        if (b.mSize == 0 || b.mSize > sizeLimit || b.mId == kDefragFreeId) continue;
        p.NewNode(Node{b.mId, b.mTag, kDefragNoFence, b.mOffset, b.mSize, kNone, kNone});
        smallest = std::min(smallest, b.mSize);
    }
    for (uint32 i = 0; i < rangeCount; ++i) {
        const DefragFreeRange& r = ranges[i];
        if (r.mOffset >= regionEnd) continue;
        const uint32 size = std::min<uint32>(r.mSize, regionEnd - r.mOffset);
        if (size == 0) continue;
        p.NewNode(Node{kDefragFreeId, 0, kDefragNoFence, r.mOffset, size, kNone, kNone});
    }
    std::sort(nodes, nodes + p.mUsed, [](const Node& a, const Node& b) {
        if (a.offset != b.offset) return a.offset > b.offset;
        return a.size > b.size;
    });
    for (int32 i = 0; i < p.mUsed; ++i) {
        nodes[i].prev = i > 0 ? i - 1 : kNone;
        nodes[i].next = i + 1 < p.mUsed ? i + 1 : kNone;
    }
    p.mHead = p.mUsed > 0 ? 0 : kNone;

    uint32 count = 0;
    auto clearFences = [&](uint16 waited) {
        for (int32 i = 0; i < p.mUsed; ++i)
            if (nodes[i].fence != kDefragNoFence && nodes[i].fence <= waited) nodes[i].fence = kDefragNoFence;
    };

    // 2. Sweep the gaps from the top down.
    int32 cur = p.mHead;
    while (cur != kNone && smallest != 0xFFFFFFFFu) {
        Node& gap = nodes[cur];
        if (!IsFree(gap)) {
            cur = gap.next;
            continue;
        }
        // Merge the run of touching free nodes below into this gap.
        while (gap.next != kNone && IsFree(nodes[gap.next]) && End(nodes[gap.next]) == gap.offset) {
            const int32 below = gap.next;
            gap.offset = nodes[below].offset;
            gap.size += nodes[below].size;
            gap.fence = LaterFence(gap.fence, nodes[below].fence);
            p.Unlink(below);
        }
        const uint64 gapStart = gap.offset, gapEnd = End(gap);
        if (gap.size < smallest) {
            cur = gap.next;
            continue;
        }

        // Choose a block from below: the nearest tight fit, else the lowest
        // tag, then the largest size, then the earliest fence.
        int32 chosen = kNone;
        for (int32 m = gap.next; m != kNone; m = nodes[m].next) {
            const Node& b = nodes[m];
            if (IsFree(b) || b.size > gap.size) continue;
            const uint64 dest = AlignDown(gapEnd - b.size);
            if (dest < gapStart) continue;
            if (gap.size - b.size < kDefragAlignment) {
                chosen = m;
                break;
            }
            if (chosen == kNone) {
                chosen = m;
                continue;
            }
            const Node& c = nodes[chosen];
            if (b.tag != c.tag ? b.tag < c.tag
                               : (b.size != c.size ? b.size > c.size : FenceKey(b.fence) < FenceKey(c.fence)))
                chosen = m;
        }
        uint16 type = kDefragMove;
        if (chosen == kNone) {
            // Slide the block directly beneath the gap up into it.
            const int32 m = gap.next;
            if (m != kNone && !IsFree(nodes[m]) && End(nodes[m]) == gapStart &&
                AlignDown(gapEnd - nodes[m].size) > nodes[m].offset) {
                chosen = m;
                type = kDefragMoveOverlapping;
            } else {
                cur = gap.next;  // nothing fits: skip this gap
                continue;
            }
        }

        Node& block = nodes[chosen];
        const uint16 fence = LaterFence(gap.fence, block.fence);
        const uint32 needed = fence != kDefragNoFence ? 2 : 1;
        if (capacity - count < needed) break;
        if (p.mUsed + 2 > p.mCapacity) break;  // cannot happen: every move adds at most two nodes
        if (fence != kDefragNoFence) {
            uint16 waited = fence;
            if (count > 0 && commands[count - 1].mType == kDefragWait) {
                waited = std::max(commands[count - 1].mArgument, fence);
                commands[count - 1].mArgument = waited;
            } else {
                commands[count++] = DefragCommand{kDefragWait, fence, 0};
            }
            clearFences(waited);
        }
        const uint16 index = uint16(count);
        const uint32 dest = AlignDown(gapEnd - block.size);
        commands[count++] = DefragCommand{type, block.id, dest};

        const Node moved{block.id, block.tag, index, dest, block.size, kNone, kNone};
        const uint16 gapFence = nodes[cur].fence;
        const int32 newBlock = p.NewNode(moved);
        const int32 upper = gapEnd > uint64(dest) + moved.size
                                ? p.NewNode(Node{kDefragFreeId, 0, gapFence, dest + moved.size,
                                                 uint32(gapEnd - dest - moved.size), kNone, kNone})
                                : kNone;
        // The block's old place turns free; the move still reads it, so it is
        // fenced by the move as well as the destination.
        block.id = kDefragFreeId;
        block.tag = 0;
        block.fence = index;
        int32 anchor;  // the node the new block goes directly above
        if (type == kDefragMove) {
            if (dest > gapStart) {
                nodes[cur].size = uint32(dest - gapStart);  // the gap's lower remainder
                anchor = cur;
            } else {
                anchor = nodes[cur].next;
                p.Unlink(cur);
            }
        } else {
            block.size = dest - block.offset;  // the part of the old place the block left
            anchor = chosen;
            p.Unlink(cur);
        }
        p.LinkAbove(newBlock, anchor);
        if (upper != kNone) p.LinkAbove(upper, newBlock);
        cur = nodes[newBlock].next;
    }
    MemFree(&gHeapTemp, nodes);
    return count;
}

NS_JOB_KERNEL(KernelDefragmentation) {
    if (paramCount < 8 || !params) return -1;
    const uint32 count = PlanDefragmentation(
        JobParamPointer<DefragCommand>(params[0]), JobParamU32(params[1]),
        JobParamPointer<const DefragBlock>(params[2]), JobParamU32(params[3]),
        JobParamPointer<const DefragFreeRange>(params[4]), JobParamU32(params[5]), JobParamU32(params[6]),
        JobParamU32(params[7]));
    if (outCount > 0 && outPtrs && outPtrs[0] && (!outSizes || outSizes[0] >= 4)) StoreLE32(outPtrs[0], count);
    return int32(count);
}
