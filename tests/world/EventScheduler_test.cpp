#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "world/EventScheduler.h"

namespace {

using Log = std::vector<std::string>;

struct Listener : Object {
    Log* mLog;
    std::string mName;
    EventScheduler* mScheduler = nullptr;
    int mRepeats = 0;
    WeakPtr<Object> mVictim;
    Listener(Log* log, const char* name) : mLog(log), mName(name) {}

    void OnEvent(void* data, Symbol name) {
        mLog->push_back(mName + " got " + name.c_str() + (data ? " " + *static_cast<std::string*>(data) : ""));
    }
    void A() { mLog->push_back(mName + ".A"); }
    void B() { mLog->push_back(mName + ".B"); }
    void Clock() { mLog->push_back(mName + "@" + std::to_string(mScheduler->GetTime())); }
    // Reschedules itself with delay 0 a few times: runs again in the same Update.
    void Again() {
        mLog->push_back(mName + ".again");
        if (++mRepeats < 3) mScheduler->ScheduleCallback(ScheduledCallback(GetSelf(), &Listener::Again), 0.0f, GetSelf());
    }
    // Cancels everything of another target.
    void CancelVictim() {
        mLog->push_back(mName + ".cancel");
        mScheduler->CancelCallbacks(mVictim);
    }
    void UnsubscribeVictim(void*, Symbol) {
        mLog->push_back(mName + " unsubscribes");
        mScheduler->Unsubscribe(mVictim);
    }
};

class EventSchedulerTest : public ::testing::Test {
protected:
    SmartPtr<Listener> Make(const char* name, const char* scope = "/World/") {
        SmartPtr<Listener> l = NewObject<Listener>(nullptr, &mLog, name);
        l->SetScope(Symbol(scope));
        l->mScheduler = mScheduler.Get();
        return l;
    }
    static WeakPtr<Object> W(const SmartPtr<Listener>& l) { return WeakPtr<Object>(l); }
    template <class F>
    static ScheduledCallback Cb(const SmartPtr<Listener>& l, F f) {
        return ScheduledCallback(WeakPtr<Listener>(l), f);
    }
    template <class F>
    static EventCallback Ev(const SmartPtr<Listener>& l, F f) {
        return EventCallback(WeakPtr<Listener>(l), f);
    }

    SmartPtr<EventScheduler> mScheduler = CreateEventScheduler();
    Log mLog;
};

TEST_F(EventSchedulerTest, SelfHandleAndEmptyState) {
    EXPECT_EQ(mScheduler->GetSelf().Get(), mScheduler.Get());
    EXPECT_EQ(mScheduler.GetNode()->GetWeakCount(), 1);
    EXPECT_EQ(mScheduler->GetTime(), 0.0);
    mScheduler->Update(0.5f);
    EXPECT_EQ(mScheduler->GetTime(), 0.0) << "the clock runs only while something is scheduled";
}

TEST_F(EventSchedulerTest, EqualDelaysRunLatestScheduledFirst) {
    auto x = Make("x");
    mScheduler->ScheduleCallback(Cb(x, &Listener::A), 0.25f, W(x));
    mScheduler->ScheduleCallback(Cb(x, &Listener::B), 0.25f, W(x));
    auto y = Make("y");
    mScheduler->ScheduleCallback(Cb(y, &Listener::A), 0.25f, W(y));
    mScheduler->ScheduleCallback(Cb(y, &Listener::B), 0.1f, W(y));
    for (int i = 0; i < 3; ++i) mScheduler->Update(0.2f);
    EXPECT_EQ(mLog, (Log{"y.B", "y.A", "x.B", "x.A"}));
    EXPECT_EQ(mScheduler->GetScheduledCount(), 4u);
}

// Delay 0.5 with Update(0.2): the clock at the start of the calls is 0.0,
// 0.2, 0.4, 0.6, so the callback runs during the fourth call; then the clock
// is back at 0.0.
TEST_F(EventSchedulerTest, PartialUpdatesRunTheCallbackWhenTheClockReachesItsTime) {
    auto x = Make("x");
    mScheduler->ScheduleCallback(Cb(x, &Listener::Clock), 0.5f, W(x));
    const double startClock[] = {0.0, 0.2, 0.4, 0.6};
    for (int call = 0; call < 4; ++call) {
        EXPECT_NEAR(mScheduler->GetTime(), startClock[call], 1e-6) << "before call " << call + 1;
        EXPECT_EQ(mLog.size(), 0u) << "ran before call " << call + 1;
        mScheduler->Update(0.2f);
    }
    ASSERT_EQ(mLog.size(), 1u);
    EXPECT_EQ(mLog[0].substr(0, 5), "x@0.6");
    EXPECT_EQ(mScheduler->GetTime(), 0.0);
}

TEST_F(EventSchedulerTest, DelayCountsFromTheClockAtTheTimeOfTheCall) {
    auto x = Make("x"), y = Make("y");
    mScheduler->ScheduleCallback(Cb(x, &Listener::A), 1.0f, W(x));
    mScheduler->Update(0.5f);
    mScheduler->Update(0.5f);  // clock now 1.0
    mScheduler->ScheduleCallback(Cb(y, &Listener::A), 0.25f, W(y));  // due 1.25
    mScheduler->Update(0.5f);  // runs x (1.0 <= 1.0); clock 1.5
    EXPECT_EQ(mLog, (Log{"x.A"}));
    mScheduler->Update(0.5f);
    EXPECT_EQ(mLog, (Log{"x.A", "y.A"}));
    EXPECT_EQ(mScheduler->GetTime(), 0.0);
}

TEST_F(EventSchedulerTest, SameCallbackAtTheSameTimeIsAddedOnce) {
    struct Case {
        float first, second;
        size_t entries;
    };
    // Only the entry at the insertion position (the first one due at or after
    // the new time) is compared, so a nearly equal time just before an
    // existing entry is merged and one just after it is not.
    const Case cases[] = {
        {1.0f, 1.0f, 1}, {1.0f, 2.0f, 2}, {2.0f, 1.0f, 2}, {1.0000001f, 1.0f, 1}, {1.0f, 1.0000001f, 2},
    };
    for (const Case& c : cases) {
        auto x = Make("x");
        mScheduler->ScheduleCallback(Cb(x, &Listener::A), c.first, W(x));
        mScheduler->ScheduleCallback(Cb(x, &Listener::A), c.second, W(x));
        EXPECT_EQ(mScheduler->GetPendingCount(), c.entries) << c.first << " / " << c.second;
        mScheduler->RemoveTarget(W(x));
        EXPECT_EQ(mScheduler->GetPendingCount(), 0u);
    }
    // A different callback or target at the same time is a new entry.
    auto x = Make("x"), y = Make("y");
    mScheduler->ScheduleCallback(Cb(x, &Listener::A), 1.0f, W(x));
    mScheduler->ScheduleCallback(Cb(x, &Listener::B), 1.0f, W(x));
    mScheduler->ScheduleCallback(Cb(x, &Listener::A), 1.0f, W(y));
    EXPECT_EQ(mScheduler->GetPendingCount(), 3u);
}

TEST_F(EventSchedulerTest, CancelCallbackAndCancelCallbacksLeaveSubscriptionsAlone) {
    auto x = Make("x");
    mScheduler->Subscribe(Ev(x, &Listener::OnEvent), Symbol("/Tick"), W(x));
    mScheduler->ScheduleCallback(Cb(x, &Listener::A), 1.0f, W(x));
    mScheduler->ScheduleCallback(Cb(x, &Listener::B), 2.0f, W(x));
    mScheduler->ScheduleCallback(Cb(x, &Listener::A), 3.0f, W(x));
    mScheduler->CancelCallback(W(x), Cb(x, &Listener::A));
    EXPECT_EQ(mScheduler->GetPendingCount(W(x)), 1u);
    EXPECT_EQ(mScheduler->GetSubscriptionCount(W(x)), 1u);
    mScheduler->CancelCallback(W(x), Cb(x, &Listener::A));  // nothing left to cancel
    EXPECT_EQ(mScheduler->GetPendingCount(W(x)), 1u);
    mScheduler->CancelCallbacks(W(x));
    EXPECT_EQ(mScheduler->GetPendingCount(), 0u);
    EXPECT_EQ(mScheduler->GetSubscriptionCount(W(x)), 1u);
    for (int i = 0; i < 5; ++i) mScheduler->Update(1.0f);
    EXPECT_TRUE(mLog.empty());
    mScheduler->RemoveTarget(W(x));
    EXPECT_EQ(mScheduler->GetSubscriptionCount(), 0u);
}

TEST_F(EventSchedulerTest, RelativeNamesUseTheScopeAndCallbacksGetThePassedName) {
    auto sender = Make("sender", "/World/Door/");
    auto near = Make("near", "/World/Door/");
    auto far = Make("far", "/Other/");
    auto absolute = Make("abs", "/Other/");
    mScheduler->Subscribe(Ev(near, &Listener::OnEvent), Symbol("OnOpened"), W(near));  // "/World/Door/OnOpened"
    mScheduler->Subscribe(Ev(far, &Listener::OnEvent), Symbol("OnOpened"), W(far));    // "/Other/OnOpened"
    mScheduler->Subscribe(Ev(absolute, &Listener::OnEvent), Symbol("/World/Door/OnOpened"), W(absolute));
    std::string payload = "payload";
    mScheduler->Broadcast(W(sender), Symbol("OnOpened"), &payload);
    EXPECT_EQ(mLog, (Log{"near got OnOpened payload", "abs got OnOpened payload"}));
    EXPECT_EQ(mScheduler->GetBroadcastCount(), 2u);
    mLog.clear();
    mScheduler->Broadcast(WeakPtr<Object>(), Symbol("/Other/OnOpened"), nullptr);
    EXPECT_EQ(mLog, (Log{"far got /Other/OnOpened"}));
    mLog.clear();
    mScheduler->Broadcast(WeakPtr<Object>(), Symbol("OnOpened"), nullptr);  // no sender: name unchanged
    EXPECT_TRUE(mLog.empty());
}

TEST_F(EventSchedulerTest, EmptyNameIsIgnoredAndSubscriptionOrderIsKept) {
    auto a = Make("a"), b = Make("b"), c = Make("c");
    mScheduler->Subscribe(Ev(a, &Listener::OnEvent), Symbol(), W(a));
    EXPECT_EQ(mScheduler->GetSubscriptionCount(), 0u);
    for (auto* l : {&b, &a, &c}) mScheduler->Subscribe(Ev(*l, &Listener::OnEvent), Symbol("/Go"), W(*l));
    mScheduler->Broadcast(WeakPtr<Object>(), Symbol("/Go"), nullptr);
    EXPECT_EQ(mLog, (Log{"b got /Go", "a got /Go", "c got /Go"}));
}

TEST_F(EventSchedulerTest, DestroyedTargetsAreSkippedAndNotCounted) {
    auto live = Make("live");
    auto dead = Make("dead");
    mScheduler->Subscribe(Ev(dead, &Listener::OnEvent), Symbol("/Go"), W(dead));
    mScheduler->Subscribe(Ev(live, &Listener::OnEvent), Symbol("/Go"), W(live));
    mScheduler->ScheduleCallback(Cb(dead, &Listener::A), 0.0f, W(dead));
    SmartPtrNode* deadNode = dead.GetNode();
    dead.Reset();
    mScheduler->Broadcast(WeakPtr<Object>(), Symbol("/Go"), nullptr);
    EXPECT_EQ(mLog, (Log{"live got /Go"}));
    EXPECT_EQ(mScheduler->GetBroadcastCount(), 1u);
    mScheduler->Update(0.1f);
    EXPECT_EQ(mScheduler->GetScheduledCount(), 0u);
    EXPECT_EQ(mScheduler->GetPendingCount(), 0u) << "a dead target's entry is removed when due";
    EXPECT_EQ(mScheduler->GetSubscriptionCount(), 2u) << "subscriptions stay until the target is removed";
    mScheduler->Unsubscribe(WeakPtr<Object>(deadNode));
    EXPECT_EQ(mScheduler->GetSubscriptionCount(), 1u);
}

TEST_F(EventSchedulerTest, CallbacksMayCancelOrRescheduleDuringUpdate) {
    auto canceller = Make("canceller");
    auto victim = Make("victim");
    canceller->mVictim = W(victim);
    mScheduler->ScheduleCallback(Cb(victim, &Listener::A), 0.0f, W(victim));
    mScheduler->ScheduleCallback(Cb(canceller, &Listener::CancelVictim), 0.0f, W(canceller));  // runs first
    auto again = Make("again");
    mScheduler->ScheduleCallback(Cb(again, &Listener::Again), 0.5f, W(again));
    mScheduler->Update(0.5f);
    EXPECT_EQ(mLog, (Log{"canceller.cancel"})) << "the cancelled due entry must not run";
    mLog.clear();
    mScheduler->Update(0.5f);
    EXPECT_EQ(mLog, (Log{"again.again", "again.again", "again.again"}))
        << "an entry scheduled with delay 0 during Update runs in the same Update";
    EXPECT_EQ(mScheduler->GetPendingCount(), 0u);
}

TEST_F(EventSchedulerTest, UnsubscribingDuringABroadcastKeepsTheIterationValid) {
    auto first = Make("first"), second = Make("second"), third = Make("third");
    first->mVictim = W(second);
    int before = second.GetNode()->GetWeakCount();
    mScheduler->Subscribe(Ev(first, &Listener::UnsubscribeVictim), Symbol("/Go"), W(first));
    mScheduler->Subscribe(Ev(second, &Listener::OnEvent), Symbol("/Go"), W(second));
    mScheduler->Subscribe(Ev(third, &Listener::OnEvent), Symbol("/Go"), W(third));
    mScheduler->Broadcast(WeakPtr<Object>(), Symbol("/Go"), nullptr);
    EXPECT_EQ(mLog, (Log{"first unsubscribes", "third got /Go"}));
    EXPECT_EQ(mScheduler->GetSubscriptionCount(), 2u);
    EXPECT_EQ(second.GetNode()->GetWeakCount(), before) << "the removed subscription released its references";
}

TEST_F(EventSchedulerTest, RemoveTargetAndDestructionReleaseEveryReference) {
    auto x = Make("x");
    int selfOnly = x.GetNode()->GetWeakCount();
    mScheduler->Subscribe(Ev(x, &Listener::OnEvent), Symbol("/Go"), W(x));
    mScheduler->ScheduleCallback(Cb(x, &Listener::A), 1.0f, W(x));
    mScheduler->ScheduleCallback(Cb(x, &Listener::B), 2.0f, W(x));
    EXPECT_GT(x.GetNode()->GetWeakCount(), selfOnly);
    mScheduler->RemoveTarget(W(x));
    EXPECT_EQ(x.GetNode()->GetWeakCount(), selfOnly);

    mScheduler->Subscribe(Ev(x, &Listener::OnEvent), Symbol("/Go"), W(x));
    mScheduler->ScheduleCallback(Cb(x, &Listener::A), 1.0f, W(x));
    mScheduler.Reset();  // destroyed with pending work: nothing is called
    EXPECT_EQ(x.GetNode()->GetWeakCount(), selfOnly);
    EXPECT_TRUE(mLog.empty());
}

}  // namespace
