#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "types/ObjectType.h"
#include "types/RegistryLock.h"

namespace {

ObjectType gTypes[3] = {ObjectType(Symbol("First"), nullptr), ObjectType(Symbol("Second"), nullptr),
                        ObjectType(Symbol("Third"), nullptr)};

TEST(RegistryLock, StartsEmptySuspendedAndNotEager) {
    RegistryLock lock;
    EXPECT_TRUE(lock.IsEmpty());
    EXPECT_FALSE(lock.IsCreated());
    EXPECT_TRUE(lock.IsLoadingSuspended()) << "until the application starts, nothing loads";
    EXPECT_FALSE(lock.IsEager());
    EXPECT_EQ(lock.Top().mType, nullptr);
}

TEST(RegistryLock, NestedEntersAnswerTheInnermostContext) {
    RegistryLock lock;
    lock.Create();
    lock.Enter(&gTypes[0], Symbol("/A/"));
    lock.Enter(&gTypes[1], Symbol("/A/B/"));
    lock.Enter(&gTypes[0], Symbol("/C/"));  // the same type again
    EXPECT_EQ(lock.Top().mType, &gTypes[0]);
    EXPECT_EQ(lock.Top().mScope, Symbol("/C/"));
    EXPECT_TRUE(lock.IsOnStack(&gTypes[1]));
    EXPECT_FALSE(lock.IsOnStack(&gTypes[2]));
    lock.Leave();
    EXPECT_EQ(lock.Top().mType, &gTypes[1]);
    lock.Leave();
    EXPECT_EQ(lock.Top().mScope, Symbol("/A/"));
    lock.Leave();
    EXPECT_TRUE(lock.IsEmpty());
    lock.Destroy();
}

TEST(RegistryLock, StacksGrowBeyondTheirInsideRoom) {
    RegistryLock lock;
    lock.Create();
    const uint32 contexts = RegistryLock::kInlineContexts + 9;
    for (uint32 i = 0; i < contexts; ++i)
        lock.Enter(&gTypes[i % 3], Symbol(("/S" + std::to_string(i) + "/").c_str()));
    const uint32 flags = RegistryLock::kInlineFlags * 2 + 1;
    for (uint32 i = 0; i < flags; ++i) {
        lock.PushLoadingSuspended(i % 2 == 0);
        lock.PushEager(i % 3 == 0);
    }
    EXPECT_EQ(lock.GetContextDepth(), contexts);
    EXPECT_EQ(lock.GetLoadingSuspendedDepth(), flags + 1);
    for (uint32 i = flags; i-- > 0;) {
        EXPECT_EQ(lock.IsLoadingSuspended(), i % 2 == 0) << i;
        EXPECT_EQ(lock.IsEager(), i % 3 == 0) << i;
        lock.PopEager();
        lock.PopLoadingSuspended();
    }
    for (uint32 i = contexts; i-- > 0;) {
        ASSERT_EQ(lock.Top().mType, &gTypes[i % 3]);
        EXPECT_EQ(lock.Top().mScope, Symbol(("/S" + std::to_string(i) + "/").c_str()));
        lock.Leave();
    }
    EXPECT_TRUE(lock.IsEmpty());
    EXPECT_TRUE(lock.IsLoadingSuspended());
    EXPECT_FALSE(lock.IsEager());
}

TEST(RegistryLock, LoadingSuspendedBaseAndPushes) {
    RegistryLock lock;
    lock.Create();
    EXPECT_TRUE(lock.IsLoadingSuspended());
    lock.SetLoadingSuspendedBase(false);  // the application has started
    EXPECT_FALSE(lock.IsLoadingSuspended());
    lock.PushLoadingSuspended(true);
    lock.PushEager(false);
    EXPECT_TRUE(lock.IsLoadingSuspended()) << "a caller's push wins over the base";
    lock.PopEager();
    lock.PopLoadingSuspended();
    EXPECT_FALSE(lock.IsLoadingSuspended());
    EXPECT_EQ(lock.GetLoadingSuspendedDepth(), 1u);
}

TEST(RegistryLock, UnmatchedPopsAreRefused) {
    RegistryLock lock;
    lock.Create();
    lock.Leave();
    lock.PopLoadingSuspended();
    lock.PopEager();
    EXPECT_TRUE(lock.IsEmpty());
    EXPECT_EQ(lock.GetLoadingSuspendedDepth(), 1u) << "the bottom element stays";
    EXPECT_EQ(lock.GetEagerDepth(), 1u);
    EXPECT_TRUE(lock.IsLoadingSuspended());

    // Pushes made before Create are popped after it without leaving a
    // section they never entered; the lock still works afterwards.
    RegistryLock late;
    late.Enter(&gTypes[0], Symbol("/Early/"));
    late.Create();
    late.Enter(&gTypes[1], Symbol("/Late/"));
    late.Leave();
    late.Leave();
    EXPECT_TRUE(late.IsEmpty());
    late.Enter(&gTypes[2], Symbol("/Again/"));
    late.Leave();
}

TEST(RegistryLock, ExcludesOtherThreadsUntilEveryPushIsPopped) {
    RegistryLock lock;
    lock.Create();
    std::vector<std::string> order;
    std::atomic<bool> trying{false};

    lock.Enter(&gTypes[0], Symbol("/Main/"));
    lock.PushLoadingSuspended(true);  // nested: two enters held
    std::thread other([&] {
        trying = true;
        lock.Enter(&gTypes[1], Symbol("/Other/"));
        order.push_back("other");
        lock.Leave();
    });
    while (!trying) std::this_thread::yield();
    for (int i = 0; i < 1000; ++i) std::this_thread::yield();  // give the other thread every chance to run
    order.push_back("main");
    lock.PopLoadingSuspended();
    order.push_back("main popped once");
    lock.Leave();
    other.join();
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], "main");
    EXPECT_EQ(order[1], "main popped once") << "still held after the first pop";
    EXPECT_EQ(order[2], "other");
    EXPECT_TRUE(lock.IsEmpty());
}

}  // namespace
