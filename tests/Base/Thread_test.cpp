#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "App/System/CmdLine.h"
#include "Base/Platform/Clock.h"
#include "Base/Platform/Thread.h"
#include "Base/Platform/Threads.h"
#include "Base/Thread.h"

namespace {

std::string UniqueName(const char* what) {
    static int serial = 0;
    return "nstest-" + std::to_string(getpid()) + "-" + what + "-" + std::to_string(++serial);
}

// Runs body in a child process; returns the child's pid. The body's result is
// the child's exit status.
pid_t Fork(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    return pid;
}

int WaitChild(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// One-byte messages between parent and child.
struct Pipe {
    int fd[2];
    Pipe() { EXPECT_EQ(pipe(fd), 0); }
    ~Pipe() {
        close(fd[0]);
        close(fd[1]);
    }
    void Send(char c) { EXPECT_EQ(write(fd[1], &c, 1), 1); }
    char Receive() {
        char c = 0;
        return read(fd[0], &c, 1) == 1 ? c : 0;
    }
};

struct ThreadProbe {
    char name[32] = {};
    int32 priority = -1;
    size_t stackProbe = 0;
    void* argument = nullptr;
};

uint32 RecordSelf(void* p) {
    ThreadProbe* probe = static_cast<ThreadProbe*>(p);
    const uint32 tid = Platform::GetCurrentThreadId();
    Platform::GetThreadNameById(tid, probe->name, sizeof(probe->name));
    probe->priority = Platform::GetThreadPriorityById(tid);
    probe->argument = p;
    return 42;
}

}  // namespace

// ---- Threads --------------------------------------------------------------------

TEST(Thread, StackSizeHasA64KFloor) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const struct {
        uint32 asked;
        size_t expected;
    } cases[] = {{0, 0x10000}, {0x4000, 0x10000}, {0x10000, 0x10000}, {0x10001, 0x10001}, {0x50000, 0x50000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        ThreadProbe probe;
        Thread thread;
        thread.Start(&RecordSelf, "Stack", &probe, c.asked, 1, 0);
        ASSERT_TRUE(thread.IsRunning());
        EXPECT_GE(thread.GetStackSize(), c.expected);
#ifndef __SANITIZE_THREAD__  // the thread sanitizer enlarges every stack
        EXPECT_LT(thread.GetStackSize(), c.expected + page);
#else
        (void)page;
#endif
        Thread copy = thread;
        EXPECT_EQ(thread.Join(), 0);
        EXPECT_EQ(copy.GetExitCode(), 42u);
        EXPECT_EQ(probe.argument, &probe);
    }
}

// Name and priority are set before the body runs (the thread starts suspended).
TEST(Thread, NamedAndPrioritisedBeforeItRuns) {
    const struct {
        const char* name;
        int32 priority;
        const char* kernelName;
        int32 expected;  // -1: above normal when allowed, else normal
    } cases[] = {
        {"JobWorker", 1, "JobWorker", 1},
        {"CacheThreadImpl", 2, "CacheThreadImpl", 2},
        {"PhysX simulation", 1, "PhysX simulatio", 1},
        {"Watchdog", 0, "Watchdog", -1},
        {"Odd", 7, "Odd", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ThreadProbe probe;
        Thread thread;
        thread.Start(&RecordSelf, c.name, &probe, 0x4000, c.priority, 0);
        thread.Join();
        EXPECT_STREQ(probe.name, c.kernelName);
        if (c.expected >= 0) EXPECT_EQ(probe.priority, c.expected);
        else EXPECT_TRUE(probe.priority == 0 || probe.priority == 1);
    }
}

// A normal thread started by a below-normal one is normal, not its creator's level.
TEST(Thread, PriorityIsNotInherited) {
    if (geteuid() != 0) GTEST_SKIP() << "lowering a nice value needs privileges";
    static ThreadProbe inner;
    Thread outer;
    outer.Start(
        [](void*) -> uint32 {
            Thread child;
            child.Start(&RecordSelf, "Inner", &inner, 0, 1, 0);
            return uint32(child.Join());
        },
        "Outer", nullptr, 0, 2, 0);
    outer.Join();
    EXPECT_EQ(inner.priority, 1);
}

TEST(Thread, JoinOfNullAndSecondJoinReturnAtOnce) {
    Thread none;
    EXPECT_FALSE(none.IsValid());
    EXPECT_EQ(none.Join(), 0);

    ThreadProbe probe;
    Thread thread;
    thread.Start(&RecordSelf, "Once", &probe, 0, 1, 0);
    EXPECT_TRUE(thread.IsValid());
    EXPECT_NE(thread.GetThreadId(), 0u);
    EXPECT_EQ(thread.Join(), 0);
    EXPECT_FALSE(thread.IsValid());
    EXPECT_EQ(thread.Join(), 0);
}

TEST(Thread, LastCopyWaitsForTheThread) {
    static std::atomic<bool> finished;
    finished = false;
    Thread thread;
    thread.Start(
        [](void*) -> uint32 {
            Platform::SleepMs(50);
            finished = true;
            return 0;
        },
        "Slow", nullptr, 0, 1, 0);
    {
        Thread copy = thread;
        EXPECT_EQ(copy.GetThreadId(), thread.GetThreadId());
        thread = Thread();   // one reference left: nothing waits
        EXPECT_TRUE(copy.IsRunning());
    }  // the last copy goes: waits for the body
    EXPECT_TRUE(finished.load());
}

TEST(Thread, ThreadMayLetGoOfItself) {
    static Thread self;
    static Semaphore started(0, 1);
    static Semaphore done(0, 1);
    self.Start(
        [](void*) -> uint32 {
            started.Wait(kWaitInfinite);
            const int32 result = self.Join();  // must not wait for itself
            done.Signal();
            return uint32(result);
        },
        "Self", nullptr, 0, 1, 0);
    started.Signal();
    EXPECT_TRUE(done.Wait(10000));
    EXPECT_FALSE(self.IsValid());
}

TEST(Thread, MemberFunctionCall) {
    struct Worker {
        int32 mRuns = 0;
        uint32 Run() {
            ++mRuns;
            return 7;
        }
    };
    Worker worker;
    ThreadCall call;
    call.StartMemberFunction(&worker, &Worker::Run, "Voice", 0x4000, 0, 0);
    EXPECT_TRUE(call.IsValid());
    Thread copy = call.GetThread();
    EXPECT_EQ(call.Join(), 0);
    EXPECT_EQ(worker.mRuns, 1);
    EXPECT_EQ(copy.GetExitCode(), 7u);

    // Dropping the call (and its thread) while the body still runs is safe.
    {
        ThreadCall shortLived;
        shortLived.StartMemberFunction(&worker, &Worker::Run, "Voice", 0x4000, 1, 0);
    }
    EXPECT_EQ(worker.mRuns, 2);
}

// ---- Critical sections -------------------------------------------------------------

TEST(CriticalSection, RecursiveOnOneThreadExclusiveAcrossThreads) {
    CriticalSection lock(-1);
    ASSERT_TRUE(lock.IsValid());
    lock.Enter();
    lock.Enter();
    EXPECT_TRUE(lock.TryEnter(0));  // recursion again
    lock.Leave();

    struct Ctx {
        CriticalSection lock;
        bool got = true;
    } ctx{lock};
    auto tryFromOther = [](void* p) -> uint32 {
        Ctx* c = static_cast<Ctx*>(p);
        c->got = c->lock.TryEnter(0);
        if (c->got) c->lock.Leave();
        return 0;
    };
    Thread other;
    other.Start(tryFromOther, "Try", &ctx, 0, 1, 0);
    other.Join();
    EXPECT_FALSE(ctx.got);

    lock.Leave();  // still held once
    other.Start(tryFromOther, "Try", &ctx, 0, 1, 0);
    other.Join();
    EXPECT_FALSE(ctx.got);

    lock.Leave();
    other.Start(tryFromOther, "Try", &ctx, 0, 1, 0);
    other.Join();
    EXPECT_TRUE(ctx.got);
}

TEST(CriticalSection, TryEnterWithTimeOutGivesUpAfterIt) {
    struct Ctx {
        CriticalSection lock{4000};
        Semaphore held{0, 1};
        Semaphore release{0, 1};
    } ctx;
    Thread holder;
    holder.Start(
        [](void* p) -> uint32 {
            Ctx* c = static_cast<Ctx*>(p);
            c->lock.Enter();
            c->held.Signal();
            c->release.Wait(kWaitInfinite);
            c->lock.Leave();
            return 0;
        },
        "Holder", &ctx, 0, 1, 0);
    ASSERT_TRUE(ctx.held.Wait(10000));
    const int64 start = Platform::QueryPerformanceCounter();
    EXPECT_FALSE(ctx.lock.TryEnter(100));
    const int64 elapsed = Platform::QueryPerformanceCounter() - start;
    EXPECT_GE(elapsed, Platform::kPerfFrequency / 10 - Platform::kPerfFrequency / 100);
    EXPECT_FALSE(ctx.lock.TryEnter(0));
    ctx.release.Signal();
    holder.Join();
    EXPECT_TRUE(ctx.lock.TryEnter(100));
    ctx.lock.Leave();
}

TEST(CriticalSection, GuardsSharedCounter) {
    struct Ctx {
        CriticalSection lock{-1};
        int64 value = 0;
    } ctx;
    Thread threads[4];
    for (Thread& t : threads)
        t.Start(
            [](void* p) -> uint32 {
                Ctx* c = static_cast<Ctx*>(p);
                for (int i = 0; i < 20000; ++i) {
                    ScopedCriticalSection guard(c->lock);
                    ++c->value;
                }
                return 0;
            },
            "Adder", &ctx, 0, 1, 0);
    for (Thread& t : threads) t.Join();
    EXPECT_EQ(ctx.value, 80000);
}

TEST(CriticalSection, NullHandleDoesNothing) {
    CriticalSection none;
    EXPECT_FALSE(none.IsValid());
    none.Enter();
    none.Leave();
    EXPECT_FALSE(none.TryEnter(0));
    CriticalSection copy = none;
    EXPECT_FALSE(copy.IsValid());
}

// ---- Semaphores -------------------------------------------------------------------

TEST(Semaphore, NeverCountsPastItsMaximum) {
    Semaphore sem(0, 2);
    ASSERT_TRUE(sem.IsValid());
    EXPECT_EQ(sem.GetMaximum(), 2);
    EXPECT_TRUE(sem.Signal());
    EXPECT_TRUE(sem.Signal());
    EXPECT_FALSE(sem.Signal());
    EXPECT_EQ(sem.GetCount(), 2);
    EXPECT_TRUE(sem.Wait(0));
    EXPECT_TRUE(WaitSignalled(sem, 0));
    EXPECT_FALSE(sem.Wait(0));
    EXPECT_FALSE(sem.Wait(20));

    const struct {
        int32 initial, maximum;
        bool valid;
    } cases[] = {{0, 1, true}, {1, 1, true}, {2, 1, false}, {0, 0, false}, {-1, 4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.initial);
        Semaphore s(c.initial, c.maximum);
        EXPECT_EQ(s.IsValid(), c.valid);
        if (c.valid) EXPECT_EQ(s.GetCount(), c.initial);
    }
    Semaphore none;
    EXPECT_FALSE(none.Signal());
    EXPECT_FALSE(none.Wait(0));
}

TEST(Semaphore, HandsEveryCountToOneWaiter) {
    struct Ctx {
        Semaphore sem{0, 0x4000};
        std::atomic<int32> taken{0};
    } ctx;
    Thread waiters[3];
    for (Thread& t : waiters)
        t.Start(
            [](void* p) -> uint32 {
                Ctx* c = static_cast<Ctx*>(p);
                for (int i = 0; i < 10000; ++i) {
                    c->sem.WaitAlertable();
                    c->taken.fetch_add(1);
                }
                return 0;
            },
            "Waiter", &ctx, 0, 1, 0);
    int32 signalled = 0;
    while (signalled < 30000)
        if (ctx.sem.Signal()) ++signalled;
    for (Thread& t : waiters) t.Join();
    EXPECT_EQ(ctx.taken.load(), 30000);
    EXPECT_EQ(ctx.sem.GetCount(), 0);
}

// A waiter may close the semaphore the moment its wait returns; the release
// that woke it must not touch the semaphore after publishing the count (the
// thread and address sanitizers see such a late read as a use after free).
TEST(Semaphore, WaiterMayCloseItAsSoonAsItsWaitReturns) {
    struct Round {
        Platform::SemaphoreObject* sem = nullptr;
        std::atomic<int> waiting{0};
        std::atomic<bool> took{false};
    };
    for (int i = 0; i < 300; ++i) {
        Round round;
        round.sem = Platform::CreateSemaphore(0, 4, nullptr);
        ASSERT_NE(round.sem, nullptr);
        Thread waiter;
        waiter.Start(
            [](void* p) -> uint32 {
                Round* r = static_cast<Round*>(p);
                r->waiting.store(1);
                r->took.store(Platform::WaitSemaphore(r->sem, Platform::kWaitInfinite));
                Platform::CloseSemaphore(r->sem);
                return 0;
            },
            "Closer", &round, 0, 1, 0);
        while (round.waiting.load() == 0) {
        }
        if (i & 1) Platform::SleepMs(1);  // every other round: the waiter sleeps in the kernel first
        EXPECT_TRUE(Platform::ReleaseSemaphore(round.sem, 1));
        waiter.Join();
        EXPECT_TRUE(round.took.load());
    }
}

TEST(Semaphore, NamedOnesAreSharedAcrossProcesses) {
    const std::string name = UniqueName("sem");
    Semaphore mine(0, 3, name.c_str());
    ASSERT_TRUE(mine.IsValid());
    Semaphore again(2, 9, name.c_str());  // opening keeps the existing counts
    EXPECT_EQ(again.GetMaximum(), 3);
    EXPECT_EQ(again.GetCount(), 0);

    const pid_t child = Fork([&] {
        Semaphore theirs(0, 3, name.c_str());
        if (!theirs.IsValid()) return 1;
        theirs.Signal();
        theirs.Signal();
        return theirs.Signal() ? 0 : 2;
    });
    EXPECT_EQ(WaitChild(child), 0);
    EXPECT_TRUE(mine.Wait(10000));
    EXPECT_TRUE(again.Wait(10000));
    EXPECT_TRUE(mine.Wait(10000));
    EXPECT_FALSE(mine.Wait(0));
    Platform::RemoveNamedObject(name.c_str());
}

// ---- Reader/writer lock ------------------------------------------------------------

namespace {
struct LockOwner {
    NamedReadWriteLock* lock;
    explicit LockOwner(NamedReadWriteLock* l) : lock(l) {}
    ~LockOwner() {
        if (lock) {
            const std::string name = lock->GetName().CStr();
            delete lock;
            Platform::RemoveNamedObject(name.c_str());
        }
    }
};
}  // namespace

TEST(ReadWriteLock, OnlyReaderUpgradesAtOnce) {
    const std::string name = UniqueName("rw");
    LockOwner owner(NamedReadWriteLock::Create(String(name.c_str())));
    NamedReadWriteLock* lock = owner.lock;
    ASSERT_NE(lock, nullptr);
    lock->LockRead();
    EXPECT_TRUE(lock->IsReading());
    EXPECT_EQ(lock->GetReadSlot(), 0);
    EXPECT_FALSE(lock->IsWritePending());
    EXPECT_FALSE(lock->LockWrite());  // nobody to wait for
    EXPECT_TRUE(lock->IsWriting());
    lock->UnlockWrite();
    EXPECT_FALSE(lock->IsWriting());
    EXPECT_TRUE(lock->IsReading());
    EXPECT_EQ(lock->GetReadSlot(), 0);
    lock->UnlockRead();
    EXPECT_FALSE(lock->IsReading());
    EXPECT_EQ(lock->GetReadSlot(), -1);
}

TEST(ReadWriteLock, RefusesAnEmptyName) { EXPECT_EQ(NamedReadWriteLock::Create(String()), nullptr); }

TEST(ReadWriteLock, CacheLockOfThisInstallation) {
    ReadWriteLock* lock = CreateCacheLock();
    ASSERT_NE(lock, nullptr);
    lock->LockRead();
    EXPECT_FALSE(lock->LockWrite());
    lock->UnlockWrite();
    lock->UnlockRead();
    String name;
    MakeCacheLockName(name, GetRootDir());
    EXPECT_EQ(static_cast<NamedReadWriteLock*>(lock)->GetName(), name);
    delete lock;
}

// Readers hold slots 0..7; a ninth waits for a free slot instead of reading
// unseen by writers.
TEST(ReadWriteLock, NinthReaderWaitsForASlot) {
    const std::string name = UniqueName("rw9");
    NamedReadWriteLock* readers[8];
    for (uint32 i = 0; i < 8; ++i) {
        readers[i] = NamedReadWriteLock::Create(String(name.c_str()));
        ASSERT_NE(readers[i], nullptr);
    }
    // Each reader's slot is taken on its own thread (slots belong to threads).
    struct Ctx {
        NamedReadWriteLock* lock;
        Semaphore hold{0, 1};
        Semaphore ready{0, 1};
        std::atomic<bool> reading{false};
    };
    Ctx ctx[9];
    auto body = [](void* p) -> uint32 {
        Ctx* c = static_cast<Ctx*>(p);
        c->lock->LockRead();
        c->reading = true;
        c->ready.Signal();
        c->hold.Wait(kWaitInfinite);
        const uint32 slot = uint32(c->lock->GetReadSlot());
        c->lock->UnlockRead();
        return slot;
    };
    Thread threads[9];
    for (uint32 i = 0; i < 8; ++i) {
        ctx[i].lock = readers[i];
        threads[i].Start(body, "Reader", &ctx[i], 0, 1, 0);
        ASSERT_TRUE(ctx[i].ready.Wait(10000));
        EXPECT_EQ(readers[i]->GetReadSlot(), int32(i));
    }
    ctx[8].lock = NamedReadWriteLock::Create(String(name.c_str()));
    ASSERT_NE(ctx[8].lock, nullptr);
    threads[8].Start(body, "Reader9", &ctx[8], 0, 1, 0);
    EXPECT_FALSE(ctx[8].ready.Wait(150));
    EXPECT_FALSE(ctx[8].reading.load());

    ctx[5].hold.Signal();  // slot 5 comes free
    threads[5].Join();
    ASSERT_TRUE(ctx[8].ready.Wait(10000));
    EXPECT_EQ(ctx[8].lock->GetReadSlot(), 5);

    for (uint32 i = 0; i < 9; ++i)
        if (i != 5) ctx[i].hold.Signal();
    for (Thread& t : threads) t.Join();
    for (NamedReadWriteLock* r : readers) delete r;
    delete ctx[8].lock;
    Platform::RemoveNamedObject(name.c_str());
}

// A reader in another process makes the writer wait; the writer announces
// itself through IsWritePending and retries after each slot time-out.
TEST(ReadWriteLock, WriterWaitsForReaderInAnotherProcess) {
    const std::string name = UniqueName("rwx");
    LockOwner owner(NamedReadWriteLock::Create(String(name.c_str()), 30));
    ASSERT_NE(owner.lock, nullptr);
    Pipe toParent, toChild;
    const pid_t child = Fork([&] {
        NamedReadWriteLock* lock = NamedReadWriteLock::Create(String(name.c_str()), 30);
        if (!lock) return 1;
        lock->LockRead();
        toParent.Send('r');
        toChild.Receive();
        // Step aside only once a writer is waiting, and stay a while so that
        // it has to retry.
        while (!lock->IsWritePending()) Platform::SleepMs(1);
        Platform::SleepMs(150);
        if (!lock->IsWritePending()) return 3;
        toParent.Send('u');
        lock->UnlockRead();
        delete lock;
        return 0;
    });
    ASSERT_EQ(toParent.Receive(), 'r');
    NamedReadWriteLock* lock = owner.lock;
    lock->LockRead();
    EXPECT_EQ(lock->GetReadSlot(), 1);
    toChild.Send('w');
    EXPECT_TRUE(lock->LockWrite());  // had to wait
    EXPECT_EQ(toParent.Receive(), 'u');
    EXPECT_TRUE(lock->IsWriting());
    EXPECT_FALSE(lock->IsWritePending());
    lock->UnlockWrite();
    lock->UnlockRead();
    EXPECT_EQ(WaitChild(child), 0);
}

// A process that ends while holding the lock counts as having released it.
TEST(ReadWriteLock, CrashedHolderCountsAsReleased) {
    const struct {
        const char* what;
        bool write;
        bool kill;
    } cases[] = {{"reader exits", false, false}, {"writer exits", true, false}, {"writer killed", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = UniqueName("rwc");
        Pipe toParent;
        const pid_t child = Fork([&] {
            NamedReadWriteLock* lock = NamedReadWriteLock::Create(String(name.c_str()));
            if (!lock) return 1;
            lock->LockRead();
            if (c.write) lock->LockWrite();
            toParent.Send('h');
            if (c.kill) {
                for (;;) pause();
            }
            _exit(0);  // ends without unlocking
        });
        ASSERT_EQ(toParent.Receive(), 'h');
        if (c.kill) kill(child, SIGKILL);
        WaitChild(child);

        LockOwner owner(NamedReadWriteLock::Create(String(name.c_str()), 50));
        ASSERT_NE(owner.lock, nullptr);
        owner.lock->LockRead();
        EXPECT_GE(owner.lock->GetReadSlot(), 0);
        owner.lock->LockWrite();
        EXPECT_TRUE(owner.lock->IsWriting());
        EXPECT_FALSE(owner.lock->IsWritePending());
        owner.lock->UnlockWrite();
        owner.lock->UnlockRead();
    }
}

// One lock object serving a reader thread and a writing owner thread (the
// content cache's use): whichever thread writes, each slot is let go by the
// thread that took it, and nothing stays held once both are done. A process
// that then writes through the lock gets in at once. Run in a child, with an
// alarm, so that a slot left held shows as a failure and not as a hang.
TEST(ReadWriteLock, WriterOnAnotherThreadThanTheReaderLeavesNothingHeld) {
    const struct {
        const char* what;
        bool readerFirst;  // the reader thread holds its slot before the write
    } cases[] = {{"reader thread reading", true}, {"reader thread not started yet", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = UniqueName("rwt");
        const pid_t child = Fork([&] {
            alarm(20);
            NamedReadWriteLock* lock = NamedReadWriteLock::Create(String(name.c_str()), 50);
            if (!lock) return 1;
            struct Reader {
                NamedReadWriteLock* lock;
                Semaphore read{0, 1};
                Semaphore go{0, 1};
                Semaphore done{0, 1};
                int32 slotAfter = -2;
            } reader{lock};
            Thread thread;
            thread.Start(
                [](void* p) -> uint32 {
                    Reader* r = static_cast<Reader*>(p);
                    r->go.Wait(kWaitInfinite);
                    r->lock->LockRead();
                    r->read.Signal();
                    r->go.Wait(kWaitInfinite);
                    r->lock->UnlockRead();
                    r->slotAfter = r->lock->GetReadSlot();
                    r->done.Signal();
                    return 0;
                },
                "SlotReader", &reader, 0, 1, 0);
            if (c.readerFirst) {
                reader.go.Signal();
                if (!reader.read.Wait(10000)) return 2;
            }
            lock->LockWrite();
            if (!lock->IsWriting()) return 3;
            lock->UnlockWrite();
            if (!c.readerFirst) {
                if (lock->IsReading()) return 4;  // the write's own slot went with it
                reader.go.Signal();
                if (!reader.read.Wait(10000)) return 5;
            }
            reader.go.Signal();
            if (!reader.done.Wait(10000)) return 6;
            thread.Join();
            if (reader.slotAfter != -1 || lock->IsReading()) return 7;
            // Another process writes at once: no slot is held any more.
            const pid_t other = Fork([&] {
                NamedReadWriteLock* mine = NamedReadWriteLock::Create(String(name.c_str()), 50);
                if (!mine) return 1;
                mine->LockRead();
                const bool waited = mine->LockWrite();
                mine->UnlockWrite();
                mine->UnlockRead();
                delete mine;
                return waited ? 2 : 0;
            });
            const int otherStatus = WaitChild(other);
            delete lock;
            return otherStatus == 0 ? 0 : 10 + otherStatus;
        });
        EXPECT_EQ(WaitChild(child), 0);
        Platform::RemoveNamedObject(name.c_str());
    }
}

// A lock object deleted by another thread than the one holding its read slot
// (which cannot let go of it) keeps its shared memory mapped: the holder's
// next robust lock goes through the list of mutexes it holds, which runs
// through that memory. In a child, so that a fault shows as its exit status.
TEST(ReadWriteLock, DeletedByAnotherThreadWhileItsSlotIsHeldLeavesTheHolderWorking) {
    const std::string name = UniqueName("rwd");
    const std::string otherName = UniqueName("rwdo");
    const pid_t child = Fork([&] {
        alarm(20);
        // Opened first, so that nothing is mapped in place of the deleted lock.
        Platform::NamedLockSet* other = Platform::OpenNamedLockSet(otherName.c_str(), 1);
        NamedReadWriteLock* lock = NamedReadWriteLock::Create(String(name.c_str()));
        if (!lock || !other) return 1;
        lock->LockRead();
        Thread deleter;
        deleter.Start(
            [](void* p) -> uint32 {
                delete static_cast<NamedReadWriteLock*>(p);
                return 0;
            },
            "LockDeleter", lock, 0, 1, 0);
        deleter.Join();
        if (Platform::LockNamedMutex(other, 0, 1000) != Platform::kLockTaken) return 2;
        if (!Platform::UnlockNamedMutex(other, 0)) return 3;
        Platform::CloseNamedLockSet(other);
        return 0;
    });
    EXPECT_EQ(WaitChild(child), 0);
    Platform::RemoveNamedObject(name.c_str());
    Platform::RemoveNamedObject(otherName.c_str());
}

// A shared mutex left locked by a process whose end the system never marked
// (its list of held robust mutexes was not walkable) is taken over once its
// holder is found gone, instead of blocking every later user for good.
TEST(NamedLockSet, MutexOfAHolderThatIsGoneIsRecovered) {
    const std::string name = UniqueName("left");
    const pid_t child = Fork([&] {
        // An empty list of held robust mutexes for the system to walk: the
        // mutex taken below is not marked when this process ends.
        static struct {
            void* next;
            long offset;
            void* pending;
        } head = {&head, 0, nullptr};
        if (syscall(SYS_set_robust_list, &head, sizeof(head)) != 0) return 1;
        Platform::NamedLockSet* set = Platform::OpenNamedLockSet(name.c_str(), 2);
        if (!set) return 2;
        if (Platform::LockNamedMutex(set, 1, 0) != Platform::kLockTaken) return 3;
        return 0;  // ends holding it
    });
    Platform::NamedLockSet* set = Platform::OpenNamedLockSet(name.c_str(), 2);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(WaitChild(child), 0);
    EXPECT_EQ(Platform::LockNamedMutex(set, 0, 0), Platform::kLockTaken);
    EXPECT_EQ(Platform::LockNamedMutex(set, 1, 0), Platform::kLockTimeout) << "still marked as held";
    EXPECT_EQ(Platform::LockNamedMutex(set, 1, 3000), Platform::kLockAbandoned);
    EXPECT_TRUE(Platform::UnlockNamedMutex(set, 1));
    EXPECT_TRUE(Platform::UnlockNamedMutex(set, 0));
    Platform::CloseNamedLockSet(set);
    Platform::RemoveNamedObject(name.c_str());
}

// Writers exclude each other and readers across processes.
TEST(ReadWriteLock, WritersExcludeEachOtherAcrossProcesses) {
    const std::string name = UniqueName("rww");
    const std::string counterName = UniqueName("rwwc");
    // The shared value is a named semaphore's count used as a cell: a writer
    // takes it to 0 and puts it back, so two writers at once would find 0.
    Semaphore cell(1, 1, counterName.c_str());
    ASSERT_TRUE(cell.IsValid());
    auto work = [&]() -> int {
        NamedReadWriteLock* lock = NamedReadWriteLock::Create(String(name.c_str()), 20);
        Semaphore shared(1, 1, counterName.c_str());
        if (!lock || !shared.IsValid()) return 1;
        int bad = 0;
        for (int i = 0; i < 200; ++i) {
            lock->LockRead();
            lock->LockWrite();
            if (!shared.Wait(0)) ++bad;
            shared.Signal();
            lock->UnlockWrite();
            lock->UnlockRead();
        }
        delete lock;
        return bad ? 2 : 0;
    };
    const pid_t a = Fork(work);
    const pid_t b = Fork(work);
    EXPECT_EQ(work(), 0);
    EXPECT_EQ(WaitChild(a), 0);
    EXPECT_EQ(WaitChild(b), 0);
    Platform::RemoveNamedObject(name.c_str());
    Platform::RemoveNamedObject(counterName.c_str());
}

// A batch posted in one call reaches sleeping consumers: every packet is
// handed out exactly once and in posting order per consumer; a batch larger
// than the free room posts what fits and says how many.
TEST(CompletionQueue, BatchPostHandsEveryPacketOutOnce) {
    constexpr uint32 kConsumers = 4;
    constexpr uint32 kPackets = 4000;
    Platform::CompletionQueue* queue = Platform::CreateCompletionQueue(kPackets);
    ASSERT_NE(queue, nullptr);
    static uintptr_t values[kPackets];
    std::atomic<uint32> seen[kPackets] = {};
    std::atomic<uint32> taken{0};
    std::vector<std::thread> consumers;
    for (uint32 c = 0; c < kConsumers; ++c)
        consumers.emplace_back([&] {
            uintptr_t last = 0;
            for (;;) {
                void* packet = nullptr;
                if (!Platform::GetCompletion(queue, &packet, Platform::kWaitInfinite)) continue;
                const uintptr_t value = reinterpret_cast<uintptr_t>(packet);
                if (value == 0) return;  // the end marker
                EXPECT_GT(value, last);  // one queue, one order
                last = value;
                seen[value - 1].fetch_add(1);
                taken.fetch_add(1);
            }
        });
    void* packets[kPackets];
    for (uint32 i = 0; i < kPackets; ++i) {
        values[i] = i + 1;
        packets[i] = reinterpret_cast<void*>(values[i]);
    }
    // In bursts of different sizes, so consumers are found asleep and awake.
    uint32 next = 0;
    for (uint32 burst = 1; next < kPackets; burst = burst * 3 % 97 + 1) {
        const uint32 count = std::min(burst, kPackets - next);
        EXPECT_EQ(Platform::PostCompletions(queue, packets + next, count), count);
        next += count;
        if (burst % 5 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void* ends[kConsumers] = {};
    EXPECT_EQ(Platform::PostCompletions(queue, ends, kConsumers), kConsumers);
    for (std::thread& t : consumers) t.join();
    EXPECT_EQ(taken.load(), kPackets);
    for (uint32 i = 0; i < kPackets; ++i) ASSERT_EQ(seen[i].load(), 1u) << "packet " << i + 1;
    Platform::DestroyCompletionQueue(queue);

    // Room for 8: a batch of 12 posts 8, and nothing is lost or doubled.
    Platform::CompletionQueue* small = Platform::CreateCompletionQueue(8);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(Platform::PostCompletions(small, packets, 12), 8u);
    EXPECT_EQ(Platform::PostCompletions(small, packets, 1), 0u);
    for (uint32 i = 0; i < 8; ++i) {
        void* packet = nullptr;
        ASSERT_TRUE(Platform::GetCompletion(small, &packet, 0));
        EXPECT_EQ(packet, packets[i]);
    }
    void* none = nullptr;
    EXPECT_FALSE(Platform::GetCompletion(small, &none, 0));
    Platform::DestroyCompletionQueue(small);
}

// ---- Wake word -------------------------------------------------------------------

// Consumers follow the wake word's sleep protocol over a shared count of
// items (no spinning, so every idle moment is a real sleep) and pass the
// wake-up on when they leave work behind; the producer announces each burst
// with one WakeSleepers call and never takes an item itself. A wake-up that
// is skipped while an earlier one is on its way must still reach a consumer:
// otherwise the producer's deadline runs out with items left.
TEST(WakeWord, EveryBurstIsTakenWithoutTheProducerHelping) {
    constexpr uint32 kConsumers = 3;
    constexpr uint32 kBursts = 3000;
    Platform::WakeWord* word = Platform::CreateWakeWord();
    ASSERT_NE(word, nullptr);
    std::atomic<int32> available{0};
    std::atomic<uint32> taken{0};
    std::atomic<bool> quit{false};
    std::atomic<uint32> ended{0};
    const auto takeOne = [&] {
        int32 n = available.load();
        while (n > 0)
            if (available.compare_exchange_weak(n, n - 1)) return true;
        return false;
    };
    std::vector<std::thread> consumers;
    for (uint32 i = 0; i < kConsumers; ++i) {
        consumers.emplace_back([&] {
            while (!quit.load()) {
                bool got = takeOne();
                while (!got && !quit.load()) {
                    const uint32 ticket = Platform::PrepareSleep(word);
                    if ((got = takeOne()) || quit.load()) {
                        Platform::CancelSleep(word);
                        break;
                    }
                    Platform::SleepUntilWoken(word, ticket);
                    got = takeOne();
                }
                if (!got) break;
                if (available.load() > 0) Platform::WakeSleepers(word, 1);
                taken.fetch_add(1);
            }
            ended.fetch_add(1);
        });
    }
    uint32 posted = 0;
    bool stuck = false;
    for (uint32 burst = 0; burst < kBursts && !stuck; ++burst) {
        const int32 count = int32(burst % 5 + 1);
        available.fetch_add(count);
        posted += uint32(count);
        Platform::WakeSleepers(word, uint32(count));
        if (burst % 4 == 0) {  // let everyone fall asleep before the next burst
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (taken.load() < posted && !stuck) {
                std::this_thread::yield();
                stuck = std::chrono::steady_clock::now() > deadline;
            }
            if (burst % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (taken.load() < posted && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_FALSE(stuck) << "items left behind with every consumer asleep";
    EXPECT_EQ(taken.load(), posted);
    // Every consumer ends: one on its way into a sleep after a call is woken
    // by a later one.
    quit.store(true);
    while (ended.load() < kConsumers) {
        Platform::WakeSleepers(word, kConsumers);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (std::thread& t : consumers) t.join();
    Platform::DestroyWakeWord(word);
}
