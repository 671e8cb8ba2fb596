#pragma once
// List<T, Heap>: a doubly linked list whose nodes come from chunks owned by
// the list. Two rings hang off sentinels inside the list: the used ring (the
// elements, in order) and the free ring (nodes ready for reuse). A chunk is
// one heap allocation: a header {live count, link} followed by 16 nodes; a
// node is {next, prev, chunk, value}. Erased nodes go to the front of the
// free ring, so they are reused last-freed-first, and steady push/erase
// cycles make no heap call. Chunks are given back only when the list is
// destroyed. The sentinels live inside the list: a List is never copied or
// moved by its bytes (copy and move are not offered).
#include <new>
#include <type_traits>
#include <utility>

#include "Base/Array.h"

template <class T, class Heap = BaseHeap>
class List {
public:
    static constexpr uint32 kChunkNodes = 16;

    struct Link {
        Link* mNext;
        Link* mPrev;
    };
    struct ChunkHeader {
        uint32 mLiveCount;  // nodes of the chunk not yet disposed of by the destructor
        uint32 mLink;       // always 0
    };
    struct Node : Link {
        ChunkHeader* mChunk;
        alignas(T) unsigned char mStorage[sizeof(T)];
        T& Value() { return *std::launder(reinterpret_cast<T*>(mStorage)); }
    };

    template <bool Const>
    class Iterator {
    public:
        using Ref = std::conditional_t<Const, const T&, T&>;
        using Ptr = std::conditional_t<Const, const T*, T*>;
        Iterator() = default;
        explicit Iterator(Link* link) : mLink(link) {}
        template <bool C = Const, class = std::enable_if_t<C>>
        Iterator(const Iterator<false>& other) : mLink(other.GetLink()) {}
        Ref operator*() const { return static_cast<Node*>(mLink)->Value(); }
        Ptr operator->() const { return &static_cast<Node*>(mLink)->Value(); }
        Iterator& operator++() {
            mLink = mLink->mNext;
            return *this;
        }
        Iterator operator++(int) {
            Iterator old = *this;
            mLink = mLink->mNext;
            return old;
        }
        Iterator& operator--() {
            mLink = mLink->mPrev;
            return *this;
        }
        bool operator==(const Iterator& o) const { return mLink == o.mLink; }
        bool operator!=(const Iterator& o) const { return mLink != o.mLink; }
        Link* GetLink() const { return mLink; }
        Node* GetNode() const { return static_cast<Node*>(mLink); }

    private:
        Link* mLink = nullptr;
    };
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    List() {
        mUsed.mNext = mUsed.mPrev = &mUsed;
        mFree.mNext = mFree.mPrev = &mFree;
    }
    List(const List&) = delete;
    List& operator=(const List&) = delete;

    ~List() {
        for (Link* l = mUsed.mNext; l != &mUsed; l = l->mNext) static_cast<Node*>(l)->Value().~T();
        DisposeRing(mUsed);
        DisposeRing(mFree);
    }

    iterator begin() { return iterator(mUsed.mNext); }
    iterator end() { return iterator(&mUsed); }
    const_iterator begin() const { return const_iterator(mUsed.mNext); }
    const_iterator end() const { return const_iterator(const_cast<Link*>(&mUsed)); }

    bool IsEmpty() const { return mUsed.mNext == &mUsed; }
    // Walks the list.
    size_t Count() const {
        size_t n = 0;
        for (const Link* l = mUsed.mNext; l != &mUsed; l = l->mNext) ++n;
        return n;
    }
    size_t FreeCount() const {
        size_t n = 0;
        for (const Link* l = mFree.mNext; l != &mFree; l = l->mNext) ++n;
        return n;
    }
    T& Front() { return static_cast<Node*>(mUsed.mNext)->Value(); }
    T& Back() { return static_cast<Node*>(mUsed.mPrev)->Value(); }

    template <class... Args>
    iterator Emplace(iterator before, Args&&... args) {
        Node* node = Take();
        ::new (static_cast<void*>(node->mStorage)) T(std::forward<Args>(args)...);
        LinkBefore(node, before.GetLink());
        return iterator(node);
    }
    iterator Insert(iterator before, const T& value) { return Emplace(before, value); }
    iterator Insert(iterator before, T&& value) { return Emplace(before, std::move(value)); }
    void PushBack(const T& value) { Emplace(end(), value); }
    void PushBack(T&& value) { Emplace(end(), std::move(value)); }
    void PushFront(const T& value) { Emplace(begin(), value); }

    // Unlinks the node, destroys its value, puts the node at the front of the
    // free ring; returns the following element.
    iterator Erase(iterator position) {
        Link* link = position.GetLink();
        Link* next = link->mNext;
        Unlink(link);
        static_cast<Node*>(link)->Value().~T();
        link->mNext = mFree.mNext;
        link->mPrev = &mFree;
        mFree.mNext->mPrev = link;
        mFree.mNext = link;
        return iterator(next);
    }
    void PopFront() { Erase(begin()); }
    // Erases every element (the nodes stay with the list).
    void Clear() {
        while (!IsEmpty()) Erase(begin());
    }

    // Allocates a chunk of count nodes and threads them onto the end of the
    // free ring.
    void AddChunk(uint32 count) {
        size_t bytes = kHeaderBytes + size_t(count) * sizeof(Node);
        void* block = Heap::Allocate(bytes, alignof(Node) > 8 ? alignof(Node) : 8);
        if (!block) ContainerAllocationFailed(bytes);
        ChunkHeader* header = static_cast<ChunkHeader*>(block);
        header->mLiveCount = count;
        header->mLink = 0;
        Node* nodes = reinterpret_cast<Node*>(static_cast<unsigned char*>(block) + kHeaderBytes);
        for (uint32 i = 0; i < count; ++i) {
            Node* node = ::new (static_cast<void*>(nodes + i)) Node;
            node->mChunk = header;
            node->mNext = &mFree;
            node->mPrev = mFree.mPrev;
            mFree.mPrev->mNext = node;
            mFree.mPrev = node;
        }
    }

private:
    static constexpr size_t kHeaderBytes =
        (sizeof(ChunkHeader) + alignof(Node) - 1) / alignof(Node) * alignof(Node);

    Node* Take() {
        if (mFree.mNext == &mFree) AddChunk(kChunkNodes);
        Link* link = mFree.mNext;
        Unlink(link);
        return static_cast<Node*>(link);
    }
    static void Unlink(Link* link) {
        link->mPrev->mNext = link->mNext;
        link->mNext->mPrev = link->mPrev;
    }
    static void LinkBefore(Link* link, Link* before) {
        link->mNext = before;
        link->mPrev = before->mPrev;
        before->mPrev->mNext = link;
        before->mPrev = link;
    }
    // Takes every node of the ring off its chunk's live count; the chunk is
    // freed by its last node.
    static void DisposeRing(Link& ring) {
        Link* l = ring.mNext;
        while (l != &ring) {
            Link* next = l->mNext;
            ChunkHeader* chunk = static_cast<Node*>(l)->mChunk;
            if (chunk->mLiveCount-- == 1)
                Heap::Free(chunk, kHeaderBytes + size_t(kChunkNodes) * sizeof(Node));
            l = next;
        }
        ring.mNext = ring.mPrev = &ring;
    }

    Link mUsed;  // {first, last} of the elements
    Link mFree;  // {first, last} of the nodes ready for reuse
};
