#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Array.h"
#include "Base/ByteBuffer.h"
#include "Base/InlineArray.h"
#include "Base/List.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"

namespace {

// Heap policy that counts its calls (storage from the "Base" heap).
struct CountingHeap {
    static int sAllocs;
    static int sFrees;
    static void* Allocate(size_t bytes, size_t alignment) {
        ++sAllocs;
        return MemAllocAligned(&gHeapBase, alignment, bytes, true);
    }
    static void Free(void* block, size_t) {
        ++sFrees;
        MemFree(&gHeapBase, block);
    }
    static void Reset() { sAllocs = sFrees = 0; }
};
int CountingHeap::sAllocs = 0;
int CountingHeap::sFrees = 0;

// Element with a non-trivial life that checks construction/destruction balance.
struct Probe {
    static int sLive;
    int mValue;
    int* mGuard;  // points at mValue while alive; catches bytes copied as-is
    Probe(int v = 0) : mValue(v), mGuard(&mValue) { ++sLive; }
    Probe(const Probe& o) : mValue(o.mValue), mGuard(&mValue) { ++sLive; }
    Probe& operator=(const Probe& o) {
        mValue = o.mValue;
        return *this;
    }
    ~Probe() {
        EXPECT_EQ(mGuard, &mValue) << "element was relocated by copying its bytes";
        --sLive;
    }
};
int Probe::sLive = 0;

template <class A>
std::vector<int> Values(const A& a) {
    std::vector<int> out;
    for (const auto& e : a) out.push_back(int(e.mValue));
    return out;
}

using CountedArray = HeapArray<int, CountingHeap>;

TEST(ArrayGrowth, PushBackCapacities) {
    // capacity after the k-th single insertion: max(needed, cap + cap / 2)
    const size_t expected[] = {1, 2, 3, 4, 6, 6, 9, 9, 9, 13, 13, 13, 13, 19};
    Array<int> a;
    EXPECT_EQ(a.Data(), nullptr);
    for (size_t k = 0; k < std::size(expected); ++k) {
        a.PushBack(int(k));
        EXPECT_EQ(a.Capacity(), expected[k]) << "after insertion " << k + 1;
    }
    for (size_t k = 0; k < a.Size(); ++k) EXPECT_EQ(a[k], int(k));
}

TEST(ArrayGrowth, InsertManyCapacities) {
    struct Case {
        size_t size, capacity, inserted, expectedCapacity;
    };
    const Case cases[] = {
        {0, 0, 1, 1},    {0, 0, 5, 5},     {1, 1, 1, 2},   {2, 2, 1, 3},
        {4, 4, 10, 14},  {4, 4, 1, 6},     {4, 8, 4, 8},   {4, 8, 5, 12},
        {10, 10, 1, 15}, {10, 10, 20, 30}, {3, 3, 0, 3},
    };
    for (const Case& c : cases) {
        CountedArray a;
        a.Reserve(c.capacity);
        for (size_t i = 0; i < c.size; ++i) a.PushBack(int(i));
        ASSERT_EQ(a.Capacity(), c.capacity);
        a.Insert(a.begin() + c.size / 2, c.inserted, -1);
        EXPECT_EQ(a.Capacity(), c.expectedCapacity) << c.size << "/" << c.capacity << " + " << c.inserted;
        EXPECT_EQ(a.Size(), c.size + c.inserted);
    }
}

TEST(ArrayGrowth, InlineArrayUsesInlineRoomThenMovesToTheHeap) {
    CountingHeap::Reset();
    {
        InlineArray<Probe, 16, CountingHeap> a;
        for (int i = 0; i < 16; ++i) a.PushBack(Probe(i));
        EXPECT_EQ(CountingHeap::sAllocs, 0) << "16 elements fit inline";
        EXPECT_TRUE(a.IsUsingInline());
        EXPECT_EQ(a.Capacity(), 16u);
        a.PushBack(Probe(16));
        EXPECT_EQ(CountingHeap::sAllocs, 1);
        EXPECT_EQ(a.Capacity(), 24u);
        EXPECT_FALSE(a.IsUsingInline());
        EXPECT_FALSE(a.IsInlineInUse()) << "inline room is marked free again";
        std::vector<int> want;
        for (int i = 0; i <= 16; ++i) want.push_back(i);
        EXPECT_EQ(Values(a), want);
    }
    EXPECT_EQ(CountingHeap::sFrees, 1);
    EXPECT_EQ(Probe::sLive, 0);
}

TEST(ArrayGrowth, InlineArrayCapacityTable) {
    // InlineArray<int, 4>: capacity after each single insertion.
    const size_t expected[] = {4, 4, 4, 4, 6, 6, 9, 9, 9, 13};
    InlineArray<int, 4, CountingHeap> a;
    CountingHeap::Reset();
    for (size_t k = 0; k < std::size(expected); ++k) {
        a.PushBack(int(k));
        EXPECT_EQ(a.Capacity(), expected[k]) << "after insertion " << k + 1;
    }
    EXPECT_EQ(CountingHeap::sAllocs, 3);
    a.Clear();
    EXPECT_EQ(a.Data(), nullptr);
    a.PushBack(1);  // storage is needed again: the inline room is free
    EXPECT_TRUE(a.IsUsingInline());
    EXPECT_EQ(a.Capacity(), 4u);
}

TEST(ArrayGrowth, ReserveIsExactAndKeepsContents) {
    Array<int> a;
    a.PushBack(1);
    a.PushBack(2);
    a.Reserve(7);
    EXPECT_EQ(a.Capacity(), 7u);
    a.Reserve(3);
    EXPECT_EQ(a.Capacity(), 7u);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[1], 2);
}

TEST(ArrayGrowth, GrowOfBytesSetsTheSizeAndGrowsByHalf) {
    HeapArray<uint8, ResourceHeap> bytes;
    bytes.Grow(10);
    EXPECT_EQ(bytes.Size(), 10u);
    EXPECT_EQ(bytes.Capacity(), 10u);
    bytes.Grow(11);
    EXPECT_EQ(bytes.Capacity(), 15u);
    bytes.Grow(40);
    EXPECT_EQ(bytes.Capacity(), 40u);
    bytes.Grow(5);
    EXPECT_EQ(bytes.Size(), 5u);
    EXPECT_EQ(bytes.Capacity(), 40u);
    bytes.Free();
    EXPECT_EQ(bytes.Data(), nullptr);
}

// Insertion in the middle: both in-place cases (fewer and more elements after
// the position than inserted) and the reallocating case keep the order.
TEST(ArrayInsert, MiddleInsertionKeepsOrder) {
    struct Case {
        size_t size, capacity, position, count;
    };
    const Case cases[] = {
        {6, 20, 5, 3},  // fewer elements after the position than inserted
        {6, 20, 1, 2},  // more elements after the position
        {6, 20, 6, 4},  // at the end
        {6, 20, 0, 6},  // front, exactly as many as after
        {6, 6, 2, 3},   // reallocates
        {0, 0, 0, 2},
    };
    for (const Case& c : cases) {
        {
            Array<Probe> a;
            a.Reserve(c.capacity);
            std::vector<int> want;
            for (size_t i = 0; i < c.size; ++i) {
                a.PushBack(Probe(int(i)));
                want.push_back(int(i));
            }
            a.Insert(a.begin() + c.position, c.count, Probe(-1));
            want.insert(want.begin() + long(c.position), c.count, -1);
            EXPECT_EQ(Values(a), want) << "size " << c.size << " pos " << c.position << " n " << c.count;
            EXPECT_EQ(Probe::sLive, int(want.size()));
        }
        EXPECT_EQ(Probe::sLive, 0);
    }
}

TEST(ArrayInsert, ValueTakenFromTheArrayItself) {
    for (size_t capacity : {size_t(5), size_t(16)}) {  // reallocating and in place
        Array<Probe> a;
        a.Reserve(capacity);
        for (int i = 0; i < 5; ++i) a.PushBack(Probe(i * 10));
        a.Insert(a.begin(), 3, a[1]);
        EXPECT_EQ(Values(a), (std::vector<int>{10, 10, 10, 0, 10, 20, 30, 40})) << "capacity " << capacity;
        Probe* p = a.InsertOne(a.begin() + 2, a[7]);
        EXPECT_EQ(p->mValue, 40);
        EXPECT_EQ(p, a.begin() + 2);
    }
    EXPECT_EQ(Probe::sLive, 0);
}

TEST(ArrayCopy, CopyConstructorAllocatesExactlyTheSize) {
    Array<String> a;
    for (const char* s : {"one", "two", "three", "a string longer than the inline room"}) a.PushBack(String(s));
    ASSERT_EQ(a.Capacity(), 4u);
    a.PushBack(String("five"));
    EXPECT_EQ(a.Capacity(), 6u);
    Array<String> b(a);
    EXPECT_EQ(b.Capacity(), 5u);
    EXPECT_TRUE(b[3] == "a string longer than the inline room");
    Array<String> empty;
    Array<String> c(empty);
    EXPECT_EQ(c.Data(), nullptr);
}

TEST(ArrayCopy, AssignmentCases) {
    struct Case {
        size_t targetSize, targetCapacity, sourceSize, expectedCapacity;
        bool freshStorage;
    };
    const Case cases[] = {
        {5, 8, 3, 8, false},   // target holds more: assign and destroy the rest
        {2, 8, 6, 8, false},   // capacity suffices: assign, then construct the rest
        {2, 3, 6, 6, true},    // too small: exactly the source's size
        {4, 4, 0, 0, true},    // empty source: storage freed
    };
    for (const Case& c : cases) {
        {
            Array<Probe> target, source;
            target.Reserve(c.targetCapacity);
            for (size_t i = 0; i < c.targetSize; ++i) target.PushBack(Probe(100 + int(i)));
            std::vector<int> want;
            for (size_t i = 0; i < c.sourceSize; ++i) {
                source.PushBack(Probe(int(i)));
                want.push_back(int(i));
            }
            Probe* before = target.Data();
            target = source;
            EXPECT_EQ(Values(target), want);
            EXPECT_EQ(target.Capacity(), c.expectedCapacity);
            if (c.sourceSize == 0)
                EXPECT_EQ(target.Data(), nullptr);
            else if (!c.freshStorage)
                EXPECT_EQ(target.Data(), before) << "existing storage is kept";
            target = target;  // self-assignment changes nothing
            EXPECT_EQ(Values(target), want);
        }
        EXPECT_EQ(Probe::sLive, 0);
    }
}

TEST(ArrayCopy, InlineArrayCopyAndMove) {
    InlineArray<Probe, 4, CountingHeap> a;
    for (int i = 0; i < 3; ++i) a.PushBack(Probe(i));
    InlineArray<Probe, 4, CountingHeap> b(a);
    EXPECT_TRUE(b.IsUsingInline());
    EXPECT_EQ(Values(b), Values(a));
    InlineArray<Probe, 4, CountingHeap> c(std::move(b));
    EXPECT_TRUE(c.IsUsingInline());
    EXPECT_EQ(Values(c), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(b.IsEmpty());
    for (int i = 3; i < 9; ++i) a.PushBack(Probe(i));
    Probe* heapData = a.Data();
    InlineArray<Probe, 4, CountingHeap> d(std::move(a));
    EXPECT_EQ(d.Data(), heapData) << "heap storage changes owner";
    EXPECT_EQ(d.Size(), 9u);
}

TEST(ArrayErase, EraseUnorderedAndErase) {
    Array<int> a;
    for (int v : {1, 2, 3}) a.PushBack(v);
    EraseUnordered(a, a.begin() + 1);
    EXPECT_EQ(a.Size(), 2u);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[1], 3);
    EraseUnordered(a, a.begin() + 1);  // last element: plain erase at the end
    EXPECT_EQ(a.Size(), 1u);
    EXPECT_EQ(a[0], 1);

    Array<Probe> p;
    for (int v : {1, 2, 3, 4, 5}) p.PushBack(Probe(v));
    p.Erase(p.begin() + 1, p.begin() + 3);
    EXPECT_EQ(Values(p), (std::vector<int>{1, 4, 5}));
    p.Erase(p.begin());
    EXPECT_EQ(Values(p), (std::vector<int>{4, 5}));
}

struct Target {
    virtual ~Target() = default;
};

TEST(HandleArrays, WeakHandleArraysKeepCountsRight) {
    SmartPtr<Target> a = MakeSmart<Target>(), b = MakeSmart<Target>(), c = MakeSmart<Target>();
    {
        Array<WeakPtr<Target>> handles;
        handles.Resize(2);
        EXPECT_FALSE(handles[0].IsValid()) << "new elements are null handles";
        handles[0] = a;
        handles[1] = b;
        handles.PushBack(WeakPtr<Target>(c));
        for (int i = 0; i < 10; ++i) handles.PushBack(WeakPtr<Target>(a));  // several reallocations
        EXPECT_EQ(a.GetNode()->GetWeakCount(), 11);
        EraseUnordered(handles, handles.begin() + 1);  // b goes, the last a moves in
        EXPECT_EQ(b.GetNode()->GetWeakCount(), 0);
        EXPECT_EQ(a.GetNode()->GetWeakCount(), 11);
        EXPECT_TRUE(handles[1] == a);
        handles.Resize(2);
        EXPECT_EQ(a.GetNode()->GetWeakCount(), 2);
        EXPECT_EQ(c.GetNode()->GetWeakCount(), 0);
    }
    EXPECT_EQ(a.GetNode()->GetWeakCount(), 0);
}

TEST(HandleArrays, FindWeakPtr) {
    SmartPtr<Target> a = MakeSmart<Target>(), b = MakeSmart<Target>(), c = MakeSmart<Target>();
    Array<WeakPtr<Target>> handles;
    for (auto* h : {&a, &b, &c}) handles.PushBack(WeakPtr<Target>(*h));
    WeakPtr<Target> wb = b;
    EXPECT_EQ(FindWeakPtr(handles.begin(), handles.end(), wb), handles.begin() + 1);
    WeakPtr<Target> dead;
    {
        SmartPtr<Target> gone = MakeSmart<Target>();
        dead = gone;
    }
    EXPECT_EQ(FindWeakPtr(handles.begin(), handles.end(), dead), handles.end());
    b.Reset();
    c.Reset();
    EXPECT_EQ(FindWeakPtr(handles.begin(), handles.end(), dead), handles.begin() + 1)
        << "a dead handle finds the first dead handle";
}

TEST(ByteBufferTest, ResizeZeroFillsAndAppendHandlesItsOwnBytes) {
    ByteBuffer buffer;
    buffer.Resize(4);
    for (uint8 v : buffer) EXPECT_EQ(v, 0);
    buffer[0] = 'a';
    buffer[1] = 'b';
    buffer.Append(buffer.Data(), 2);  // source inside the buffer, which grows
    EXPECT_EQ(buffer.Size(), 6u);
    EXPECT_EQ(buffer[4], 'a');
    EXPECT_EQ(buffer[5], 'b');
    EXPECT_EQ(buffer.Capacity(), 6u);
    buffer.Resize(7);
    EXPECT_EQ(buffer.Capacity(), 9u);
    EXPECT_EQ(buffer[6], 0);
}

TEST(PooledList, ChunksOfSixteenAndDestructionFreesThemAll) {
    for (int erased : {0, 5, 17}) {
        CountingHeap::Reset();
        {
            List<Probe, CountingHeap> list;
            for (int i = 0; i < 17; ++i) list.PushBack(Probe(i));
            EXPECT_EQ(CountingHeap::sAllocs, 2) << "17 elements need two chunks";
            for (int i = 0; i < erased; ++i) list.Erase(list.begin());
            EXPECT_EQ(list.Count(), size_t(17 - erased));
        }
        EXPECT_EQ(CountingHeap::sFrees, 2) << "after erasing " << erased;
        EXPECT_EQ(Probe::sLive, 0);
    }
}

TEST(PooledList, ErasedNodesAreReusedLastFreedFirstWithoutHeapCalls) {
    CountingHeap::Reset();
    List<Probe, CountingHeap> list;
    for (int i = 0; i < 4; ++i) list.PushBack(Probe(i));
    auto second = ++list.begin();
    Probe* slot = &*second;
    auto next = list.Erase(second);
    EXPECT_EQ(next->mValue, 2);
    auto third = list.begin();
    ++third;
    Probe* slot2 = &*third;
    list.Erase(third);
    list.PushBack(Probe(9));  // takes the node freed last
    EXPECT_EQ(&list.Back(), slot2);
    list.PushBack(Probe(10));
    EXPECT_EQ(&list.Back(), slot);
    for (int round = 0; round < 100; ++round) {
        list.PushBack(Probe(round));
        list.Erase(list.begin());
    }
    EXPECT_EQ(CountingHeap::sAllocs, 1);
    std::vector<int> values;
    for (const Probe& p : list) values.push_back(p.mValue);
    EXPECT_EQ(values.size(), 4u);
    EXPECT_EQ(values.back(), 99);
}

TEST(PooledList, InsertBeforePosition) {
    List<int> list;
    list.PushBack(1);
    list.PushBack(3);
    auto it = list.begin();
    ++it;
    list.Insert(it, 2);
    list.Insert(list.begin(), 0);
    list.Insert(list.end(), 4);
    std::vector<int> values;
    for (int v : list) values.push_back(v);
    EXPECT_EQ(values, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace
