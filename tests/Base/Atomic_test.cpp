// Interlocked operations, the spin lock and thread identity.
#include "Base/Platform/Atomic.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "Base/Platform/Thread.h"

// The cases live in a namespace of their own so that the using-directive
// stays out of the other test files compiled with this one.
namespace AtomicTests {
using namespace Platform;

TEST(Interlocked, ReturnValues) {
    volatile int32 v = 5;
    EXPECT_EQ(InterlockedIncrement(&v), 6);
    EXPECT_EQ(InterlockedDecrement(&v), 5);
    EXPECT_EQ(InterlockedExchange(&v, 9), 5);
    EXPECT_EQ(v, 9);
    EXPECT_EQ(InterlockedExchangeAdd(&v, -4), 9);
    EXPECT_EQ(v, 5);

    struct Case {
        int32 start, exchange, comparand, returned, after;
    } cases[] = {
        {1, 7, 1, 1, 7},    // matches: swapped
        {1, 7, 2, 1, 1},    // differs: untouched
        {-3, 0, -3, -3, 0},
    };
    for (const Case& c : cases) {
        volatile int32 t = c.start;
        EXPECT_EQ(InterlockedCompareExchange(&t, c.exchange, c.comparand), c.returned);
        EXPECT_EQ(t, c.after);
    }

    int a = 0, b = 0;
    void* volatile slot = &a;
    EXPECT_EQ(InterlockedCompareExchangePointer(&slot, &b, &b), &a);  // no match
    EXPECT_EQ(slot, &a);
    EXPECT_EQ(InterlockedCompareExchangePointer(&slot, &b, &a), &a);
    EXPECT_EQ(slot, &b);
}

TEST(SpinLock, ExcludesAndHandsOver) {
    volatile int32 lock = 0;
    EXPECT_TRUE(SpinTryLock(&lock));
    EXPECT_FALSE(SpinTryLock(&lock));
    SpinUnlock(&lock);
    EXPECT_EQ(lock, 0);

    // Several threads add to a plain counter under the lock; with more threads
    // than processors some of them reach the yielding stage too.
    const int threads = 8, rounds = 20000;
    long counter = 0;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
                ScopedSpinLock guard(&lock);
                long v = counter;
                counter = v + 1;
            }
        });
    }
    for (auto& th : pool) th.join();
    EXPECT_EQ(counter, long(threads) * rounds);
    EXPECT_EQ(lock, 0);
}

TEST(ThreadIdentity, IdsAndProcessors) {
    uint32 self = GetCurrentThreadId();
    EXPECT_NE(self, 0u);
    EXPECT_EQ(GetCurrentThreadId(), self);
    EXPECT_NE(GetCurrentProcessId(), 0u);
    EXPECT_GE(GetProcessorCount(), 1u);

    std::set<uint32> ids = {self};
    std::vector<uint32> seen(4);
    std::vector<std::thread> pool;
    for (int t = 0; t < 4; ++t) pool.emplace_back([&, t] { seen[t] = GetCurrentThreadId(); });
    for (auto& th : pool) th.join();
    for (uint32 id : seen) ids.insert(id);
    EXPECT_EQ(ids.size(), 5u);  // every thread its own id
}

}  // namespace AtomicTests
