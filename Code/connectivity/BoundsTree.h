#pragma once
// BoundsTree: a two-child bounding-volume hierarchy over an array of
// elements, reordered by the build so that every node's elements are
// contiguous. Elements whose half-diagonal is at least half of their node's
// stay with the node (they sit after the children's ranges). Zone members'
// boxes and light-probe samples are indexed this way.
//
// The element type provides, through BoundsTreeTraits, its box. Traversal
// takes a visitor with three operations: TestNode(box) -> -1 nothing below
// wanted, +1 everything below wanted without further tests, 0 look closer;
// AcceptRange(first, last); TestElement(element).
#include <algorithm>
#include <cmath>

#include "Base/Array.h"
#include "Base/Math/Geometry.h"

struct BoundsTreeNode {
    Box bounds;
    int32 leftChild = -1;
    int32 rightChild = -1;
    int32 leftEnd = 0;
    int32 rightEnd = 0;
};

template <class T>
struct BoundsTreeTraits {
    static Box GetBox(const T& e) { return Box(e.mMin, e.mMax); }
};

template <class T>
class BoundsTree {
public:
    uint32 mMaxDepth = 80;
    uint32 mMinItemsInNode = 1;
    uint32 mDepth = 0;
    Array<T> mElements;
    Array<BoundsTreeNode> mNodes;

    void Clear() {
        mElements.Clear();
        mNodes.Clear();
        mDepth = 0;
    }

    // Rebuilds the nodes over the current elements.
    void Rebuild() {
        mNodes.Clear();
        mDepth = 0;
        if (!mElements.IsEmpty()) Build(0, int32(mElements.Size()), 1);
    }

    // Appends the node over [first, last) and its subtree; its index.
    int32 Build(int32 first, int32 last, uint32 depth) {
        mDepth = std::max(mDepth, depth);
        Box b = RangeBox(first, last);
        int32 split = first;
        Box s = b;
        if (!(depth > mMaxDepth || uint32(last - first) <= mMinItemsInNode)) {
            const Vector h = (b.mMax - b.mMin) * 0.5f;
            const float threshold = 0.25f * (h.x * h.x + h.y * h.y + h.z * h.z);
            // Two-ended partition: small elements first.
            int32 i = first, j = last - 1;
            while (i <= j) {
                if (HalfDiagonalSq(mElements[i]) < threshold) {
                    ++i;
                } else {
                    std::swap(mElements[i], mElements[j]);
                    --j;
                }
            }
            split = i;
            if (split != last) s = RangeBox(first, split);
        }
        const int32 n = split - first;
        if (n < 2) {
            BoundsTreeNode leaf;
            leaf.bounds = b;
            leaf.leftEnd = leaf.rightEnd = first;
            mNodes.PushBack(leaf);
            return int32(mNodes.Size()) - 1;
        }
        int32 median;
        if (n == 2) {
            median = first + 1;
        } else {
            const Vector hs = (s.mMax - s.mMin) * 0.5f;
            int axis;
            if (hs.x > hs.y) axis = hs.x > hs.z ? 0 : 2;
            else axis = hs.y > hs.z ? 1 : 2;
            std::stable_sort(mElements.Data() + first, mElements.Data() + split, [axis](const T& a, const T& c) {
                const Box ba = BoundsTreeTraits<T>::GetBox(a), bc = BoundsTreeTraits<T>::GetBox(c);
                return (ba.mMin[axis] + ba.mMax[axis]) * 0.5f < (bc.mMin[axis] + bc.mMax[axis]) * 0.5f;
            });
            median = first + n / 2;
        }
        BoundsTreeNode inner;
        inner.bounds = b;
        inner.leftEnd = median;
        inner.rightEnd = split;
        mNodes.PushBack(inner);
        const int32 k = int32(mNodes.Size()) - 1;
        const int32 left = Build(first, median, depth + 1);
        const int32 right = Build(median, split, depth + 1);
        mNodes[k].leftChild = left;
        mNodes[k].rightChild = right;
        return k;
    }

    template <class V>
    void Visit(V& visitor) {
        if (mNodes.IsEmpty() || mElements.IsEmpty()) return;
        Visit(visitor, 0, 0, int32(mElements.Size()), 0);
    }

    // Deepest descent a traversal follows (a built tree stops at mMaxDepth + 1).
    static constexpr uint32 kMaxVisitDepth = 256;

    // Walks the node and its subtree over [first, last). Child indices and
    // ends are checked against the arrays, so a tree read from a file never
    // leads outside them.
    template <class V>
    void Visit(V& visitor, int32 node, int32 first, int32 last, uint32 depth) {
        const int32 nodes = int32(mNodes.Size());
        const int32 count = int32(mElements.Size());
        first = std::clamp(first, 0, count);
        last = std::clamp(last, first, count);
        if (node < 0 || node >= nodes || depth > kMaxVisitDepth) return;
        const BoundsTreeNode& n = mNodes[node];
        if (n.leftChild >= 0 || n.rightChild >= 0) {
            const int r = visitor.TestNode(n.bounds);
            if (r < 0) return;
            if (r > 0) {
                visitor.AcceptRange(mElements.Data() + first, mElements.Data() + last);
                return;
            }
            const int32 le = std::clamp(n.leftEnd, first, last);
            const int32 re = std::clamp(n.rightEnd, le, last);
            if (n.leftChild > node) Visit(visitor, n.leftChild, first, le, depth + 1);
            if (n.rightChild > node) Visit(visitor, n.rightChild, le, re, depth + 1);
            for (int32 i = re; i < last; ++i) visitor.TestElement(mElements[i]);
            return;
        }
        if (last - first > 1) {
            const int r = visitor.TestNode(n.bounds);
            if (r < 0) return;
            if (r > 0) {
                visitor.AcceptRange(mElements.Data() + first, mElements.Data() + last);
                return;
            }
            for (int32 i = first; i < last; ++i) visitor.TestElement(mElements[i]);
            return;
        }
        if (last - first == 1) visitor.TestElement(mElements[first]);
    }

private:
    Box RangeBox(int32 first, int32 last) const {
        Box b = Box::Empty();
        for (int32 i = first; i < last; ++i) {
            const Box e = BoundsTreeTraits<T>::GetBox(mElements[i]);
            b.mMin = Vector::Min(b.mMin, e.mMin);
            b.mMax = Vector::Max(b.mMax, e.mMax);
        }
        return b;
    }
    static float HalfDiagonalSq(const T& e) {
        const Box b = BoundsTreeTraits<T>::GetBox(e);
        const Vector h = (b.mMax - b.mMin) * 0.5f;
        return h.x * h.x + h.y * h.y + h.z * h.z;
    }
};
