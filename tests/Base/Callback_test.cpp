#include <gtest/gtest.h>

#include "Base/Callback.h"
#include "Base/Memory.h"
#include "types/ReplicatedVar.h"

namespace {

struct Receiver {
    int mCalls = 0;
    int mLast = 0;
    virtual ~Receiver() = default;
    void Ping() { ++mCalls; }
    void Pong() { mCalls += 100; }
    void Take(int v) {
        ++mCalls;
        mLast = v;
    }
    int Sum(int a, int b) { return a + b; }
    virtual void Hook() { mCalls += 1; }
    void ValueChanged(const SmartPtr<Receiver>& now, const SmartPtr<Receiver>& before) {
        ++mCalls;
        sRunningDuringCallback = IsChangeCallbackRunning();
        sNew = now.Get();
        sOld = before.Get();
    }
    static inline bool sRunningDuringCallback = false;
    static inline Receiver* sNew = nullptr;
    static inline Receiver* sOld = nullptr;
};

struct Overrider : Receiver {
    void Hook() override { mCalls += 10; }
};

int WeakCount(const SmartPtr<Receiver>& h) { return h.GetNode()->GetWeakCount(); }

TEST(Callback, DeadTargetIsSkipped) {
    SmartPtr<Receiver> r = MakeSmart<Receiver>();
    SmartCallback0<void> cb(r, &Receiver::Ping);
    EXPECT_TRUE(cb.IsValid());
    EXPECT_TRUE(cb.Call());
    EXPECT_EQ(r->mCalls, 1);
    EXPECT_EQ(WeakCount(r), 1) << "the callback holds one weak reference, never a strong one";
    SmartPtrNode* node = r.GetNode();
    r.Reset();  // the callback does not keep the target alive
    EXPECT_FALSE(cb.IsValid());
    EXPECT_EQ(cb.GetObject(), nullptr);
    EXPECT_FALSE(cb.Call());
    EXPECT_EQ(node->GetWeakCount(), 1);
}

TEST(Callback, CopiesCountWeakReferencesAndSelfAssignmentIsHarmless) {
    SmartPtr<Receiver> r = MakeSmart<Receiver>();
    SmartCallback0<void> cb(r, &Receiver::Ping);
    {
        SmartCallback0<void> copy(cb);
        EXPECT_EQ(WeakCount(r), 2);
        EXPECT_TRUE(CallbacksEqual(copy, cb));
        copy.Call();
        SmartCallback0<void> other;
        other = copy;
        EXPECT_EQ(WeakCount(r), 3);
        other = other;
        EXPECT_EQ(WeakCount(r), 3);
        other.Reset();
        EXPECT_EQ(WeakCount(r), 2);
    }
    EXPECT_EQ(WeakCount(r), 1);
    EXPECT_EQ(r->mCalls, 1);
    cb = cb;
    EXPECT_EQ(WeakCount(r), 1);
    EXPECT_TRUE(cb.IsValid());
}

TEST(Callback, CallbacksEqualTable) {
    SmartPtr<Receiver> a = MakeSmart<Receiver>();
    SmartPtr<Receiver> b = MakeSmart<Receiver>();
    SmartCallback0<void> aPing(a, &Receiver::Ping), aPing2(a, &Receiver::Ping), aPong(a, &Receiver::Pong);
    SmartCallback0<void> bPing(b, &Receiver::Ping), empty1, empty2;
    struct Case {
        const InlineFunctor* x;
        const InlineFunctor* y;
        bool equal;
        const char* what;
    };
    const Case cases[] = {
        {&aPing, &aPing2, true, "separately built, same object and function"},
        {&aPing, &aPong, false, "same object, different functions"},
        {&aPing, &bPing, false, "different objects"},
        {&empty1, &empty2, true, "two empty holders"},
        {&aPing, &empty1, false, "one empty holder"},
        {&empty1, &aPing, false, "one empty holder (other side)"},
        {&aPing, &aPing, true, "the same holder"},
    };
    for (const Case& c : cases) EXPECT_EQ(CallbacksEqual(*c.x, *c.y), c.equal) << c.what;
}

TEST(Callback, NullMemberFunctionIsNotValid) {
    SmartPtr<Receiver> r = MakeSmart<Receiver>();
    void (Receiver::*none)() = nullptr;
    SmartCallback0<void> cb(r, none);
    EXPECT_FALSE(cb.IsValid());
    EXPECT_FALSE(cb.Call());
    EXPECT_EQ(cb.GetObject(), r.Get());
}

TEST(Callback, ArgumentsResultsAndVirtualDispatch) {
    SmartPtr<Overrider> o = MakeSmart<Overrider>();
    SmartCallback<void, int> take(WeakPtr<Receiver>(o), &Receiver::Take);
    EXPECT_TRUE(take.Call(42));
    EXPECT_EQ(o->mLast, 42);
    SmartCallback2<int, int, int> sum(WeakPtr<Receiver>(o), &Receiver::Sum);
    EXPECT_EQ(sum.Invoke(2, 3), 5);
    SmartCallback0<void> hook(WeakPtr<Receiver>(o), &Receiver::Hook);
    hook.Call();
    EXPECT_EQ(o->mCalls, 11) << "a virtual member function dispatches on the object";
}

TEST(Callback, StoringAndCopyingMakesNoHeapCall) {
    SmartPtr<Receiver> r = MakeSmart<Receiver>();
    MemStats before;
    MemGetStats(nullptr, &before);
    {
        SmartCallback2<int, int, int> cb(r, &Receiver::Sum);
        SmartCallback2<int, int, int> copy(cb);
        InlineFunctor assigned;
        assigned = copy;
    }
    MemStats after;
    MemGetStats(nullptr, &after);
    EXPECT_EQ(after.totalAllocs, before.totalAllocs);
    static_assert(sizeof(InlineFunctor) <= 48, "holder stays small");
}

TEST(ReplicatedVarTest, ChangeCallbackAndCopy) {
    SmartPtr<Receiver> owner = MakeSmart<Receiver>();
    SmartPtr<Receiver> first = MakeSmart<Receiver>();
    SmartPtr<Receiver> second = MakeSmart<Receiver>();
    uint16 dirty = 0;
    ReplicatedVar<SmartPtr<Receiver>> var(first);
    var.AttachOwnerFlag(&dirty);
    var.SetChangeCallback(WeakPtr<Receiver>(owner), &Receiver::ValueChanged, true);
    EXPECT_FALSE(var.IsChanged()) << "setting the callback leaves the tracker alone";
    EXPECT_EQ(WeakCount(owner), 1);

    var = second;
    EXPECT_TRUE(var.IsChanged());
    EXPECT_EQ(dirty, 1);
    EXPECT_EQ(owner->mCalls, 1);
    EXPECT_TRUE(Receiver::sRunningDuringCallback);
    EXPECT_FALSE(IsChangeCallbackRunning());
    EXPECT_EQ(Receiver::sNew, second.Get());
    EXPECT_EQ(Receiver::sOld, first.Get());

    ReplicatedVar<SmartPtr<Receiver>> copy(var);
    EXPECT_TRUE(copy.IsChanged());
    EXPECT_EQ(copy.GetOwnerFlag(), nullptr);
    EXPECT_EQ(WeakCount(owner), 2) << "the copy clones the change callback";
    EXPECT_EQ(copy.Get().Get(), second.Get());

    var.SetChangeCallback(WeakPtr<Receiver>(owner), &Receiver::ValueChanged, false);
    var = first;  // notify off: no call
    EXPECT_EQ(owner->mCalls, 1);
}

}  // namespace
