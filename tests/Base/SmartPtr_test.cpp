#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "Base/Log.h"
#include "Base/Memory.h"
#include "Base/SmartPtr.h"

namespace {

struct Counts {
    int32 weak;
    int32 strong;
};
Counts CountsOf(const SmartPtrNode* n) { return {n->GetWeakCount(), n->GetStrongCount()}; }
Counts NullCounts() { return CountsOf(&gSmartPtrNullNode); }
bool operator==(Counts a, Counts b) { return a.weak == b.weak && a.strong == b.strong; }

// A class with a virtual destructor that records its destruction.
struct Tracked {
    static std::atomic<int> sLive;
    static std::atomic<int> sDestroyed;
    WeakPtr<Tracked> mSelf;
    bool mSelfValidInDestructor = true;
    int mValue;
    explicit Tracked(int v = 0) : mValue(v) { ++sLive; }
    virtual ~Tracked() {
        mSelfValidInDestructor = mSelf.IsValid();
        sLastSelfValid = mSelfValidInDestructor;
        --sLive;
        ++sDestroyed;
    }
    static std::atomic<bool> sLastSelfValid;
};
std::atomic<int> Tracked::sLive{0};
std::atomic<int> Tracked::sDestroyed{0};
std::atomic<bool> Tracked::sLastSelfValid{true};

struct Derived : Tracked {
    explicit Derived(int v) : Tracked(v) {}
    int mExtra = 7;
};

// A plain record (no virtual destructor) whose member needs destruction.
struct PlainRecord {
    static int sDestroyed;
    int mA = 1;
    ~PlainRecord() { ++sDestroyed; }
};
int PlainRecord::sDestroyed = 0;

class SmartPtrTest : public ::testing::Test {
protected:
    void SetUp() override {
        mUsed = SmartPtrNode::GetUsedCount();
        mNull = NullCounts();
        mDestroyed = Tracked::sDestroyed.load();
    }
    void TearDown() override {
        EXPECT_EQ(SmartPtrNode::GetUsedCount(), mUsed) << "nodes leaked or over-freed";
        EXPECT_TRUE(NullCounts() == mNull) << "null node counts drifted";
    }
    int Destroyed() const { return Tracked::sDestroyed.load() - mDestroyed; }

    uint32 mUsed = 0;
    Counts mNull = {};
    int mDestroyed = 0;
};

TEST_F(SmartPtrTest, NullHandlesCountOnlyOnTheNullNode) {
    {
        SmartPtr<Tracked> s;
        WeakPtr<Tracked> w;
        EXPECT_EQ(s.GetNode(), &gSmartPtrNullNode);
        EXPECT_EQ(w.GetNode(), &gSmartPtrNullNode);
        EXPECT_FALSE(s.IsValid());
        EXPECT_FALSE(w.IsValid());
        EXPECT_EQ(s.Get(), nullptr);
        EXPECT_TRUE(NullCounts() == (Counts{mNull.weak + 1, mNull.strong + 1}));
        EXPECT_EQ(SmartPtrNode::GetUsedCount(), mUsed);
        s.Reset();  // already null: no count changes
        EXPECT_TRUE(NullCounts() == (Counts{mNull.weak + 1, mNull.strong + 1}));
    }
    EXPECT_TRUE(NullCounts() == mNull);
}

TEST_F(SmartPtrTest, LastStrongReleaseDestroysOnceAndFreesNodeAndMemory) {
    FoldHeapCounters();
    size_t liveBlocks = gHeapInternal.mLiveAllocs;
    {
        SmartPtr<Tracked> a = MakeSmart<Tracked>(5);
        EXPECT_EQ(SmartPtrNode::GetUsedCount(), mUsed + 1);
        EXPECT_TRUE(CountsOf(a.GetNode()) == (Counts{0, 1}));
        SmartPtr<Tracked> b = a;
        EXPECT_TRUE(CountsOf(a.GetNode()) == (Counts{0, 2}));
        a.Reset();
        EXPECT_EQ(Destroyed(), 0);
        EXPECT_EQ(b->mValue, 5);
    }
    EXPECT_EQ(Destroyed(), 1);
    FoldHeapCounters();
    EXPECT_EQ(gHeapInternal.mLiveAllocs, liveBlocks) << "object memory was not given back on Internal";
}

TEST_F(SmartPtrTest, NullObjectStillGetsAFreshNode) {
    SmartPtr<Tracked> s(static_cast<Tracked*>(nullptr));
    EXPECT_NE(s.GetNode(), &gSmartPtrNullNode);
    EXPECT_FALSE(s.IsValid());
    EXPECT_EQ(SmartPtrNode::GetUsedCount(), mUsed + 1);
}

TEST_F(SmartPtrTest, WeakReadsNullAfterLastStrongReleaseAndKeepsTheNode) {
    WeakPtr<Tracked> w;
    {
        SmartPtr<Tracked> s = MakeSmart<Tracked>(1);
        w = s;
        s->mSelf = s;
        EXPECT_TRUE(CountsOf(s.GetNode()) == (Counts{2, 1}));
        EXPECT_EQ(w.Get(), s.Get());
    }
    EXPECT_EQ(Destroyed(), 1);
    EXPECT_FALSE(Tracked::sLastSelfValid.load()) << "weak handles must read null while the destructor runs";
    EXPECT_FALSE(w.IsValid());
    EXPECT_EQ(w.Get(), nullptr);
    EXPECT_TRUE(CountsOf(w.GetNode()) == (Counts{1, 0}));
    EXPECT_EQ(SmartPtrNode::GetUsedCount(), mUsed + 1) << "node stays while a weak handle holds it";
    w.Reset();
    EXPECT_EQ(SmartPtrNode::GetUsedCount(), mUsed);
}

TEST_F(SmartPtrTest, AssignmentOnTheSameNodeChangesNoCount) {
    SmartPtr<Tracked> a = MakeSmart<Tracked>();
    SmartPtr<Tracked> b = a;
    WeakPtr<Tracked> w = a;
    Counts before = CountsOf(a.GetNode());
    Counts nullBefore = NullCounts();  // the object's own null self handle counts there
    SmartPtr<Tracked>& alias = a;
    a = alias;
    a = b;
    w = w;
    w = WeakPtr<Tracked>(a);
    EXPECT_TRUE(CountsOf(a.GetNode()) == before);
    EXPECT_TRUE(NullCounts() == nullBefore);
}

TEST_F(SmartPtrTest, AssignmentMovesCountsBetweenNodes) {
    SmartPtr<Tracked> a = MakeSmart<Tracked>(1);
    SmartPtr<Tracked> b = MakeSmart<Tracked>(2);
    SmartPtrNode* na = a.GetNode();
    WeakPtr<Tracked> keep = a;  // keeps na readable after a's object dies
    a = b;
    EXPECT_EQ(Destroyed(), 1);
    EXPECT_TRUE(CountsOf(na) == (Counts{1, 0}));
    EXPECT_TRUE(CountsOf(b.GetNode()) == (Counts{0, 2}));
    EXPECT_EQ(a->mValue, 2);
}

// The source handle lives inside the object that the assignment releases.
TEST_F(SmartPtrTest, AssigningFromAHandleOwnedByTheReleasedObjectIsSafe) {
    struct Holder {
        SmartPtr<Tracked> mChild;
        virtual ~Holder() = default;
    };
    SmartPtr<Holder> holder = MakeSmart<Holder>();
    holder->mChild = MakeSmart<Tracked>(9);
    SmartPtr<Tracked> child;
    {
        SmartPtr<Holder> h = holder;
        holder.Reset();
        // h is the last strong handle of the holder; the child handle read by
        // the assignment sits in the holder.
        SmartPtr<Tracked>& inner = h->mChild;
        child = inner;
    }
    EXPECT_EQ(child->mValue, 9);
    EXPECT_TRUE(CountsOf(child.GetNode()) == (Counts{0, 1}));
}

TEST_F(SmartPtrTest, DerivedHandlesConvertToBaseHandles) {
    SmartPtr<Derived> d = MakeSmart<Derived>(3);
    SmartPtr<Tracked> base = d;
    WeakPtr<Tracked> weak = d;
    EXPECT_EQ(base.GetNode(), d.GetNode());
    EXPECT_TRUE(CountsOf(d.GetNode()) == (Counts{1, 2}));
    d.Reset();
    EXPECT_EQ(Destroyed(), 0);
    base.Reset();  // last release through the base: virtual destructor
    EXPECT_EQ(Destroyed(), 1);
    EXPECT_FALSE(weak.IsValid());
}

TEST_F(SmartPtrTest, PlainRecordsAreDestroyedAndFreed) {
    PlainRecord::sDestroyed = 0;
    FoldHeapCounters();
    size_t liveBlocks = gHeapInternal.mLiveAllocs;
    {
        SmartPtr<PlainRecord> p = MakeSmart<PlainRecord>();
        SmartPtr<PlainRecord> q = p;
        EXPECT_EQ(q->mA, 1);
    }
    EXPECT_EQ(PlainRecord::sDestroyed, 1);
    FoldHeapCounters();
    EXPECT_EQ(gHeapInternal.mLiveAllocs, liveBlocks);
}

TEST_F(SmartPtrTest, ResetOwnedDestroysWhateverStrongHandlesRemain) {
    PlainRecord::sDestroyed = 0;
    SmartPtr<PlainRecord> owner = MakeSmart<PlainRecord>();
    SmartPtr<PlainRecord> other = owner;
    SmartPtrNode* node = owner.GetNode();
    owner.ResetOwned();
    EXPECT_EQ(PlainRecord::sDestroyed, 1);
    EXPECT_FALSE(other.IsValid());
    EXPECT_TRUE(CountsOf(node) == (Counts{0, 1}));
    other.Reset();  // releasing the remaining handle destroys nothing more
    EXPECT_EQ(PlainRecord::sDestroyed, 1);
}

TEST_F(SmartPtrTest, HandleComparisonTreatsDeadHandlesAsEqual) {
    SmartPtr<Tracked> a = MakeSmart<Tracked>();
    SmartPtr<Tracked> b = MakeSmart<Tracked>();
    WeakPtr<Tracked> wa = a, wb = b, wa2 = a;
    EXPECT_TRUE(wa == wa2);
    EXPECT_FALSE(wa == wb);
    EXPECT_TRUE(wa == a);
    a.Reset();
    b.Reset();
    EXPECT_TRUE(wa == wb) << "two dead handles compare equal";
    EXPECT_TRUE(wa == WeakPtr<Tracked>());
}

TEST_F(SmartPtrTest, CopyWeakPtrsAssignsOntoExistingHandles) {
    SmartPtr<Tracked> a = MakeSmart<Tracked>(), b = MakeSmart<Tracked>();
    WeakPtr<Tracked> src[2] = {a, b};
    WeakPtr<Tracked> dst[3];
    WeakPtr<Tracked>* end = CopyWeakPtrs(src, src + 2, dst);
    EXPECT_EQ(end, dst + 2);
    EXPECT_EQ(dst[0].Get(), a.Get());
    EXPECT_EQ(dst[1].Get(), b.Get());
    EXPECT_FALSE(dst[2].IsValid());
    EXPECT_EQ(a.GetNode()->GetWeakCount(), 2);
}

TEST_F(SmartPtrTest, PoolReusesTheLastFreedNodeAndGrowsByBlocks) {
    SmartPtrNode* a = SmartPtrNode::Alloc();
    EXPECT_EQ(a->GetStrongCount(), 0);
    SmartPtrNode::Free(a);
    EXPECT_TRUE(a->IsFree());
    SmartPtrNode* b = SmartPtrNode::Alloc();
    EXPECT_EQ(b, a) << "free list is last-freed-first";
    SmartPtrNode::Free(b);

    // Take every free node and then enough carved ones to pass the first block.
    uint32 needed = SmartPtrNodePool::GetFreeCount() + SmartPtrNodePool::kNodesPerBlock + 1;
    std::vector<SmartPtrNode*> nodes;
    for (uint32 i = 0; i < needed; ++i) nodes.push_back(SmartPtrNode::Alloc());
    EXPECT_GE(SmartPtrNodePool::GetCarvedCount(), SmartPtrNodePool::kNodesPerBlock + 1);
    EXPECT_GE(SmartPtrNodePool::GetBlockCount(), 2u);
    EXPECT_EQ(SmartPtrNodePool::GetFreeCount(), 0u);
    for (SmartPtrNode* n : nodes) SmartPtrNode::Free(n);
}

TEST_F(SmartPtrTest, ReportCountsLiveAndDanglingNodes) {
    SmartPtrReport before = ReportSmartPtrs();
    SmartPtr<Tracked> live = MakeSmart<Tracked>();
    WeakPtr<Tracked> liveWeak = live;
    WeakPtr<Tracked> dangling;
    {
        SmartPtr<Tracked> gone = MakeSmart<Tracked>();
        dangling = gone;
    }
    SmartPtrReport after = ReportSmartPtrs();
    EXPECT_EQ(after.mGroups, 1u);
    EXPECT_EQ(after.mWithObject - before.mWithObject, 1u);
    EXPECT_EQ(after.mStrongRefs - before.mStrongRefs, 1u);
    EXPECT_EQ(after.mWeakRefs - before.mWeakRefs, 1u);
    EXPECT_EQ(after.mRefs - before.mRefs, 2u);
    EXPECT_EQ(after.mDangling - before.mDangling, 1u);
    EXPECT_EQ(after.mDanglingRefs - before.mDanglingRefs, 1u);
}

// The shutdown tally and the pool agree: a node that only weak handles hold
// (its object gone) is in use as much as one with an object, so the count
// the report gives is the pool's used count, and the log line says so.
TEST_F(SmartPtrTest, ReportedNodesInUseAreThePoolsUsedNodes) {
    std::vector<std::string> lines;
    const LogSinkFn collect = [](void* context, const char* line) {
        static_cast<std::vector<std::string>*>(context)->push_back(line);
    };
    SmartPtr<Tracked> live = MakeSmart<Tracked>();
    WeakPtr<Tracked> weakOnly[3];
    for (WeakPtr<Tracked>& weak : weakOnly) {
        SmartPtr<Tracked> gone = MakeSmart<Tracked>();
        weak = gone;
    }
    ASSERT_TRUE(AddLogSink(collect, &lines));
    const SmartPtrReport report = ReportSmartPtrs("at the check");
    RemoveLogSink(collect, &lines);
    EXPECT_EQ(report.mInUse, SmartPtrNode::GetUsedCount());
    EXPECT_EQ(report.mInUse, report.mWithObject + report.mDangling);
    const std::string expected =
        "SmartPtr nodes in use at the check: " + std::to_string(SmartPtrNode::GetUsedCount()) + " (";
    bool found = false;
    for (const std::string& line : lines) found = found || line.find(expected) != std::string::npos;
    EXPECT_TRUE(found) << (lines.empty() ? std::string("no log line") : lines.front());
}

TEST_F(SmartPtrTest, PoolEmptyCallbackFiresWhenTheLastNodeIsFreed) {
    if (SmartPtrNode::GetUsedCount() != 0) GTEST_SKIP() << "other nodes in use in this process";
    static int calls;
    calls = 0;
    SmartPtrNode::SetPoolEmptyCallback([] { ++calls; });
    {
        SmartPtr<Tracked> a = MakeSmart<Tracked>();
        WeakPtr<Tracked> w = a;
        a.Reset();
        EXPECT_EQ(calls, 0) << "the weak handle still holds the node";
    }
    EXPECT_EQ(calls, 1);
    SmartPtrNode::SetPoolEmptyCallback(nullptr);
}

TEST_F(SmartPtrTest, ClearRefusesWhileNodesAreInUseAndEmptyReportDoesNothing) {
    SmartPtr<Tracked> a = MakeSmart<Tracked>();
    EXPECT_FALSE(SmartPtrNodePool::Clear());
    EXPECT_TRUE(a.IsValid());
    a.Reset();
    if (SmartPtrNode::GetUsedCount() != 0) GTEST_SKIP() << "other nodes in use in this process";
    EXPECT_TRUE(SmartPtrNodePool::Clear());
    EXPECT_EQ(SmartPtrNodePool::GetCarvedCount(), 0u);
    SmartPtrReport r = ReportSmartPtrs();
    EXPECT_EQ(r.mGroups + r.mWithObject + r.mDangling + r.mRefs, 0u);
    // The pool grows again on demand.
    SmartPtr<Tracked> b = MakeSmart<Tracked>();
    EXPECT_EQ(SmartPtrNodePool::GetCarvedCount(), 1u);
}

// ---- Several threads on the same handles. ----

TEST_F(SmartPtrTest, ConcurrentCopyAndReleaseEndWithTheRightCounts) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    SmartPtr<Tracked> shared = MakeSmart<Tracked>(1);
    WeakPtr<Tracked> sharedWeak = shared;
    SmartPtrNode* node = shared.GetNode();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                SmartPtr<Tracked> s = shared;          // strong copy
                WeakPtr<Tracked> w = sharedWeak;       // weak copy
                WeakPtr<Tracked> w2 = s;               // weak from strong
                SmartPtr<Tracked> n;                   // null handle
                SmartPtr<Tracked> own = MakeSmart<Tracked>(i);  // own node from the pool
                n = own;
                if (s->mValue != 1 || !w.IsValid()) std::abort();
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_TRUE(CountsOf(node) == (Counts{1, 1}));
    EXPECT_EQ(Destroyed(), kThreads * kRounds);
}

TEST_F(SmartPtrTest, ConcurrentLastReleaseDestroysExactlyOnce) {
    constexpr int kThreads = 6;
    constexpr int kRounds = 2000;
    std::vector<SmartPtr<Tracked>> slots(kThreads);
    WeakPtr<Tracked> watcher;
    std::barrier sync(kThreads + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                sync.arrive_and_wait();  // main has filled the slots
                slots[t].Reset();        // all threads drop their copy at once
                sync.arrive_and_wait();
            }
        });
    }
    for (int r = 0; r < kRounds; ++r) {
        SmartPtr<Tracked> object = MakeSmart<Tracked>(r);
        for (auto& s : slots) s = object;
        watcher = object;
        object.Reset();
        sync.arrive_and_wait();
        sync.arrive_and_wait();
        ASSERT_FALSE(watcher.IsValid());
        ASSERT_EQ(Destroyed(), r + 1);
    }
    for (auto& th : threads) th.join();
    watcher.Reset();
}

TEST_F(SmartPtrTest, LockGivesAStrongHandleOnlyWhileTheObjectLives) {
    SmartPtr<Tracked> owner = MakeSmart<Tracked>(5);
    WeakPtr<Tracked> weak = owner;
    SmartPtrNode* node = owner.GetNode();
    {
        SmartPtr<Tracked> locked = weak.Lock();
        ASSERT_TRUE(locked.IsValid());
        EXPECT_EQ(locked.Get(), owner.Get());
        EXPECT_TRUE(CountsOf(node) == (Counts{1, 2}));
        owner.Reset();  // the locked handle now keeps the object alive alone
        EXPECT_EQ(Destroyed(), 0);
        EXPECT_EQ(locked->mValue, 5);
    }
    EXPECT_EQ(Destroyed(), 1);
    struct Case {
        const char* name;
        WeakPtr<Tracked> handle;
    } cases[] = {{"dead object", weak}, {"null handle", WeakPtr<Tracked>()}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<Tracked> locked = c.handle.Lock();
        EXPECT_FALSE(locked.IsValid());
        EXPECT_EQ(locked.GetNode(), &gSmartPtrNullNode);
    }
    EXPECT_TRUE(CountsOf(node) == (Counts{2, 0})) << "a failed lock leaves the strong count at zero";
}

TEST_F(SmartPtrTest, LockAfterResetOwnedReadsNull) {
    SmartPtr<Tracked> owner = MakeSmart<Tracked>(1);
    SmartPtr<Tracked> other = owner;
    WeakPtr<Tracked> weak = owner;
    owner.ResetOwned();  // other still counts on the node, but the object is gone
    EXPECT_FALSE(weak.Lock().IsValid());
    EXPECT_EQ(Destroyed(), 1);
}

TEST_F(SmartPtrTest, LockRacingTheLastReleaseNeverSeesADestroyedObject) {
    constexpr int kRounds = 3000;
    std::barrier sync(2);
    std::atomic<int> lockedAlive{0};
    SmartPtr<Tracked> shared;
    WeakPtr<Tracked> weak;
    std::thread locker([&] {
        for (int r = 0; r < kRounds; ++r) {
            sync.arrive_and_wait();  // main has set up the round
            {
                SmartPtr<Tracked> locked = weak.Lock();
                if (locked.IsValid()) {
                    // The object must still be whole while we hold it.
                    if (locked->mValue == r) ++lockedAlive;
                    else ADD_FAILURE() << "locked a destroyed object in round " << r;
                }
            }  // dropped before main checks the round
            sync.arrive_and_wait();
        }
    });
    int failures = 0;
    for (int r = 0; r < kRounds; ++r) {
        shared = MakeSmart<Tracked>(r);
        weak = shared;
        sync.arrive_and_wait();
        shared.Reset();  // the last strong release races the lock
        sync.arrive_and_wait();
        if (Destroyed() != r + 1) ++failures;
    }
    locker.join();
    weak.Reset();
    EXPECT_EQ(failures, 0) << "every object is destroyed exactly once, by whoever let go last";
    EXPECT_EQ(Tracked::sLive.load(), 0);
}

}  // namespace
