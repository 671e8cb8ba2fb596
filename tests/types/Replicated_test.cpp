#include <gtest/gtest.h>

#include <vector>

#include "support/NamedValueArchive.h"
#include "types/ByteArrayArchive.h"
#include "types/Object.h"
#include "types/ReplicatedVar.h"

namespace {

int32 WeakCountOf(const SmartPtr<Object>& handle) { return handle.GetNode()->GetWeakCount(); }

// Records change callbacks (new, old) and whether gInChangeCallback was set.
struct ReplicatedWatcher : Object {
    std::vector<std::pair<Object*, Object*>> mPtrCalls;
    std::vector<std::pair<bool, bool>> mBoolCalls;
    bool mFlagSeen = true;
    ReplicatedVar<bool>* mNested = nullptr;

    void PtrChanged(const WeakPtr<Object>& now, const WeakPtr<Object>& old) {
        mPtrCalls.emplace_back(now.Get(), old.Get());
        mFlagSeen &= gInChangeCallback;
    }
    void BoolChanged(const bool& now, const bool& old) {
        mBoolCalls.emplace_back(now, old);
        mFlagSeen &= gInChangeCallback;
        if (mNested) {  // a notification inside a notification
            ReplicatedVar<bool>* nested = mNested;
            mNested = nullptr;
            nested->AssignBool(!nested->Get());
            mFlagSeen &= gInChangeCallback;
        }
    }
};

TEST(ChangeTracker, MarksItsBitAndItsOwner) {
    ChangeTracker tracker;
    EXPECT_TRUE(tracker.IsChanged()) << "new trackers are changed";
    EXPECT_EQ(tracker.GetOwner(), nullptr);
    tracker.ClearChanged();
    tracker.MarkChanged();
    EXPECT_TRUE(tracker.IsChanged()) << "no owner: the change is kept in the tracker";

    alignas(2) uint16 owner = 0;
    tracker.SetOwner(&owner);
    EXPECT_EQ(owner, 1) << "a pending change is reported to the new owner";
    owner = 0;
    tracker.ClearChanged();
    tracker.SetOwner(&owner);
    EXPECT_EQ(owner, 0);
    tracker.MarkChanged();
    EXPECT_EQ(owner, 1);
    EXPECT_EQ(tracker.GetOwner(), &owner);
}

TEST(ReplicatedVector, ChangesOnlyBeyondTheTolerance) {
    struct Case {
        Vector from;
        Vector to;
        bool changed;
    };
    const Case cases[] = {
        {Vector(1, 2, 3, 0), Vector(1.0000005f, 2, 3, 9), false},  // w ignored, x within 1e-6
        {Vector(0, 0, 0), Vector(0, 0, 2e-6f), true},
        {Vector(0, 0, 0), Vector(0, 0, 5e-7f), false},
        {Vector(1e6f, 0, 0), Vector(1e6f + 0.5f, 0, 0), false},  // relative to the magnitude
        {Vector(1e6f, 0, 0), Vector(1e6f + 2.0f, 0, 0), true},
        {Vector(0, -3, 0), Vector(0, 3, 0), true},
    };
    for (const Case& c : cases) {
        ReplicatedVector v(c.from);
        v.mTracker.ClearChanged();
        EXPECT_EQ(v.Set(c.to), c.changed) << c.to.x << " " << c.to.y << " " << c.to.z;
        EXPECT_EQ(v.mTracker.IsChanged(), c.changed);
        EXPECT_EQ(v.Get().w, c.changed ? c.to.w : c.from.w) << "all four copied only on a change";
    }

    ReplicatedQuaternion q(Quaternion(0, 0, 0, 1));
    q.mTracker.ClearChanged();
    EXPECT_FALSE(q.Set(Quaternion(5e-7f, 0, 0, 1)));
    EXPECT_FALSE(q.mTracker.IsChanged());
    EXPECT_TRUE(q.Set(Quaternion(0, 0.001f, 0, 1)));
    EXPECT_TRUE(q.mTracker.IsChanged());
}

TEST(ReplicatedPtr, MovesWeakCountsOnlyOnAChange) {
    SmartPtr<Object> a = NewObject<Object>(nullptr);
    SmartPtr<Object> b = NewObject<Object>(nullptr);
    ReplicatedPtr member{WeakPtr<Object>(a)};
    member.mTracker.ClearChanged();
    const int32 aWeak = WeakCountOf(a), bWeak = WeakCountOf(b);

    member.Assign(WeakPtr<Object>(a));
    EXPECT_FALSE(member.mTracker.IsChanged()) << "same block: nothing";
    EXPECT_EQ(WeakCountOf(a), aWeak);

    member.Assign(WeakPtr<Object>(b));
    EXPECT_TRUE(member.mTracker.IsChanged());
    EXPECT_EQ(WeakCountOf(a), aWeak - 1);
    EXPECT_EQ(WeakCountOf(b), bWeak + 1);

    member.mTracker.ClearChanged();
    b.Reset();
    member.Reset();
    EXPECT_FALSE(member.mTracker.IsChanged()) << "resetting a dead reference changes nothing";
    member.Assign(WeakPtr<Object>(a));
    member.mTracker.ClearChanged();
    member.Reset();
    EXPECT_TRUE(member.mTracker.IsChanged());
    EXPECT_EQ(member.Get(), nullptr);
}

TEST(ReplicatedVar, PointerMembersNotifyWithNewAndOld) {
    SmartPtr<ReplicatedWatcher> watcher = NewObject<ReplicatedWatcher>(nullptr);
    SmartPtr<Object> a = NewObject<Object>(nullptr);
    SmartPtr<Object> b = NewObject<Object>(nullptr);
    ReplicatedVar<WeakPtr<Object>> member{WeakPtr<Object>(a)};
    member.SetChangeCallback(WeakPtr<ReplicatedWatcher>(watcher), &ReplicatedWatcher::PtrChanged, true);

    member.AssignPtr(a);
    EXPECT_FALSE(member.IsChanged());
    EXPECT_TRUE(watcher->mPtrCalls.empty());

    member.AssignPtr(b);
    ASSERT_EQ(watcher->mPtrCalls.size(), 1u);
    EXPECT_EQ(watcher->mPtrCalls[0], std::make_pair(static_cast<Object*>(b.Get()), static_cast<Object*>(a.Get())));
    EXPECT_TRUE(member.IsChanged());

    member.ResetPtr();
    ASSERT_EQ(watcher->mPtrCalls.size(), 2u);
    EXPECT_EQ(watcher->mPtrCalls[1].first, nullptr);
    EXPECT_EQ(watcher->mPtrCalls[1].second, b.Get());
    EXPECT_TRUE(watcher->mFlagSeen);
    EXPECT_FALSE(gInChangeCallback);

    // A callback whose target is gone is not called (and nothing breaks).
    member.AssignPtr(a);
    watcher.Reset();
    member.ResetPtr();
    EXPECT_EQ(member.Get().Get(), nullptr);
}

TEST(ReplicatedVar, NestedNotificationsRestoreTheFlag) {
    SmartPtr<ReplicatedWatcher> watcher = NewObject<ReplicatedWatcher>(nullptr);
    ReplicatedVar<bool> outer(false), inner(false);
    outer.SetChangeCallback(WeakPtr<ReplicatedWatcher>(watcher), &ReplicatedWatcher::BoolChanged, true);
    inner.SetChangeCallback(WeakPtr<ReplicatedWatcher>(watcher), &ReplicatedWatcher::BoolChanged, true);
    watcher->mNested = &inner;

    outer.AssignBool(false);
    EXPECT_TRUE(watcher->mBoolCalls.empty()) << "equal: nothing";
    outer.AssignBool(true);
    ASSERT_EQ(watcher->mBoolCalls.size(), 2u);
    EXPECT_EQ(watcher->mBoolCalls[0], std::make_pair(true, false));
    EXPECT_EQ(watcher->mBoolCalls[1], std::make_pair(true, false));
    EXPECT_TRUE(watcher->mFlagSeen) << "still set after the nested call returned";
    EXPECT_FALSE(gInChangeCallback);
    {
        ChangeCallbackScope notANotification(false);
        EXPECT_FALSE(gInChangeCallback);
    }
}

TEST(TrackedSerializers, LoadingFollowsTheArchiveOptions) {
    struct Case {
        bool clears;
        bool present;
        bool startChanged;
        bool endChanged;
        int32 endValue;
    };
    const Case cases[] = {
        {true, true, true, false, 42},    // clearing archive: bit cleared, value read
        {true, false, true, false, 5},    // cleared even without a value
        {false, true, false, true, 42},   // a value marks the member
        {false, false, false, false, 5},  // no value: bit as it was
        {false, false, true, true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clears << c.present << c.startChanged);
        alignas(2) uint16 owner = 0;
        TrackedInt32 member(5);
        member.mTracker.ClearChanged();
        member.mTracker.SetOwner(&owner);
        if (c.startChanged) member.mTracker.MarkChanged();
        owner = 0;

        NamedValueArchive load(kArchiveLoad);
        load.mLoadClearsChanges = c.clears;
        load.mCurrent = "Count";
        if (c.present) load.mValues["Count"] = "42";
        SerializeTrackedInt32(load, member);
        EXPECT_EQ(member.mTracker.IsChanged(), c.endChanged);
        EXPECT_EQ(member.Get(), c.endValue);
        EXPECT_EQ(owner, (!c.clears && c.present) ? 1 : 0);
    }

    TrackedBool flag(true);
    NamedValueArchive save(kArchiveSave);
    save.mCurrent = "Open";
    SerializeReplicatedBool(save, flag);
    EXPECT_EQ(save.mValues["Open"], "1");
    EXPECT_TRUE(flag.mTracker.IsChanged()) << "saving leaves the tracker alone";
}

TEST(TrackedSerializers, BoolWithCallbackNotifiesOncePerDeliveredValue) {
    SmartPtr<ReplicatedWatcher> watcher = NewObject<ReplicatedWatcher>(nullptr);
    ReplicatedVar<bool> member(false);
    member.SetChangeCallback(WeakPtr<ReplicatedWatcher>(watcher), &ReplicatedWatcher::BoolChanged, true);

    NamedValueArchive save(kArchiveSave);
    save.mCurrent = "Lit";
    SerializeReplicatedBoolNotify(save, member);
    ASSERT_EQ(save.mTrackers.size(), 1u);
    EXPECT_EQ(save.mTrackers[0], &member.mTracker);

    NamedValueArchive load(kArchiveLoad);
    load.mCurrent = "Lit";
    SerializeReplicatedBoolNotify(load, member);  // absent
    EXPECT_TRUE(watcher->mBoolCalls.empty());
    EXPECT_NE(load.mTrackers.at(0), &member.mTracker) << "loading names the copy's tracker";

    load.mValues["Lit"] = "1";
    SerializeReplicatedBoolNotify(load, member);
    ASSERT_EQ(watcher->mBoolCalls.size(), 1u);
    EXPECT_EQ(watcher->mBoolCalls[0], std::make_pair(true, false));
    EXPECT_TRUE(member.Get());
    EXPECT_TRUE(member.IsChanged());
}

TEST(TrackedSerializers, VectorsAndRotationsRoundTrip) {
    ReplicatedVector position(Vector(1, 2, 3, 7));
    ReplicatedQuaternion rotation(Quaternion(0, 0.5f, 0, 0.5f));
    ByteBuffer bytes;
    ByteArrayWriter writer;
    writer.Begin(bytes);
    SerializeTrackedVector(writer, position, 1, 2);
    SerializeTrackedRotation(writer, rotation, 1, 3);
    writer.End();
    EXPECT_EQ(bytes.Size(), 7u * 4u) << "three floats, then four";

    ReplicatedVector readPosition;
    ReplicatedQuaternion readRotation;
    ByteArrayReader reader;
    reader.SetBuffer(bytes);
    reader.mLoadClearsChanges = true;
    SerializeTrackedVector(reader, readPosition, 1, 2);
    SerializeTrackedRotation(reader, readRotation, 1, 3);
    EXPECT_EQ(readPosition.Get().y, 2.0f);
    EXPECT_EQ(readPosition.Get().w, 0.0f) << "w is not transferred";
    EXPECT_EQ(readRotation.Get().y, 0.5f);
    EXPECT_FALSE(readPosition.mTracker.IsChanged());

    // Truncated data leaves the member as it was.
    ReplicatedVector untouched(Vector(9, 9, 9));
    ByteArrayReader shortReader;
    shortReader.SetBuffer(bytes.Data(), 8);
    SerializeTrackedVector(shortReader, untouched, 0, 0);
    EXPECT_EQ(untouched.Get().x, 9.0f);
}

TEST(ObjectReplication, InstanceAndScopeAreTracked) {
    SmartPtr<Object> object = NewObject<Object>(nullptr);
    object->SetInstanceId(6);
    object->SetScope(Symbol("/World/"));
    NamedValueArchive save(kArchiveSave);
    ReplicateObject(save, object.Get());
    ASSERT_EQ(save.mTrackers.size(), 2u);
    EXPECT_EQ(save.mTrackers[0], &object->mInstanceTracker);
    EXPECT_EQ(save.mTrackers[1], &object->mScopeTracker);
    EXPECT_EQ(object->GetReplicationRole(), 0);
    EXPECT_STREQ(object->GetReplicationRoleSource(), "By Type");
}

}  // namespace
