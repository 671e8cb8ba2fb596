// Threads, locks and signals over pthreads, futexes and POSIX shared memory.
#include "Base/Platform/Threads.h"
#include "Base/Platform/Signals.h"

#include <dirent.h>
#include <signal.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

#include "Base/Log.h"
#include "Base/Memory.h"

namespace Platform {

namespace {

// ---- Small helpers ------------------------------------------------------------

template <typename T>
T* NewObject() {
    void* p = MemAlloc(&gHeapBase, sizeof(T), false);
    return p ? new (p) T() : nullptr;
}

template <typename T>
void DeleteObject(T* object) {
    if (!object) return;
    object->~T();
    MemFree(&gHeapBase, object);
}

timespec MonotonicNow() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts;
}

timespec AddMilliseconds(timespec ts, uint32 milliseconds) {
    ts.tv_sec += milliseconds / 1000;
    ts.tv_nsec += long(milliseconds % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

// Locks a mutex with a time limit of the monotonic clock. ThreadSanitizer
// does not see pthread_mutex_clocklock (the lock would look never taken and
// every later access a race), so sanitizer builds use the realtime form,
// which it does see; only those builds follow clock changes.
int TimedLock(pthread_mutex_t* mutex, uint32 milliseconds) {
#if defined(__SANITIZE_THREAD__)
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const timespec deadline = AddMilliseconds(now, milliseconds);
    const int err = pthread_mutex_timedlock(mutex, &deadline);
    // The thread checker counts only a plain success of a timed lock as
    // taking the mutex; a robust mutex whose holder ended is held by this
    // thread as well, and is let go by it later.
    if (err == EOWNERDEAD) {
        __tsan_mutex_pre_lock(mutex, __tsan_mutex_try_lock);
        __tsan_mutex_post_lock(mutex, __tsan_mutex_try_lock, 0);
    }
    return err;
#else
    const timespec deadline = AddMilliseconds(MonotonicNow(), milliseconds);
    return pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
#endif
}

bool Reached(const timespec& deadline) {
    const timespec now = MonotonicNow();
    return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

// Waits while *word == expected, until woken or the absolute monotonic
// deadline (null: none). Spurious returns are the caller's to handle.
void FutexWait(uint32* word, uint32 expected, const timespec* deadline, bool shared) {
    const int op = FUTEX_WAIT_BITSET | (shared ? 0 : FUTEX_PRIVATE_FLAG);
    syscall(SYS_futex, word, op, expected, deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
}

void FutexWake(uint32* word, int32 count, bool shared) {
    const int op = FUTEX_WAKE | (shared ? 0 : FUTEX_PRIVATE_FLAG);
    syscall(SYS_futex, word, op, count, nullptr, nullptr, 0);
}

uint32 Load(const uint32* word) { return __atomic_load_n(word, __ATOMIC_SEQ_CST); }

void CopyName15(char* out, const char* name) {
    size_t n = name ? strlen(name) : 0;
    if (n > 15) n = 15;
    if (n) memcpy(out, name, n);
    out[n] = 0;
}

}  // namespace

// ---- Threads ------------------------------------------------------------------

struct NativeThread {
    pthread_t handle;
    ThreadEntry entry;
    void* argument;
    size_t stackSize;
    uint32 threadId;   // published through ready
    uint32 ready;      // futex word: 1 once threadId is set
    uint32 gate;       // futex word: 1 once the thread may run
    uint32 exitCode;
    uint32 selfOwned;  // 1: detached by a join from the thread itself; it frees the record
};

static void* NativeThreadMain(void* argument) {
    NativeThread* thread = static_cast<NativeThread*>(argument);
    __atomic_store_n(&thread->threadId, uint32(syscall(SYS_gettid)), __ATOMIC_SEQ_CST);
    __atomic_store_n(&thread->ready, 1u, __ATOMIC_SEQ_CST);
    FutexWake(&thread->ready, 1, false);
    while (Load(&thread->gate) == 0) FutexWait(&thread->gate, 0, nullptr, false);

    // A fault on this thread is reported on its own alternate signal stack
    // (a stack overflow could not run the handler on the thread's stack).
    const bool faultStack = IsFaultHandlerInstalled() && PrepareThreadFaultStack();
    const uint32 code = thread->entry(thread->argument);
    if (faultStack) ReleaseThreadFaultStack();
    thread->exitCode = code;
    if (__atomic_load_n(&thread->selfOwned, __ATOMIC_ACQUIRE)) DeleteObject(thread);
    return nullptr;
}

NativeThread* CreateSuspendedThread(ThreadEntry entry, void* argument, size_t stackSize, int32* status) {
    int32 dummy;
    if (!status) status = &dummy;
    NativeThread* thread = NewObject<NativeThread>();
    if (!thread) {
        *status = kThreadNoResources;
        return nullptr;
    }
    thread->entry = entry;
    thread->argument = argument;

    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    size_t size = (stackSize + page - 1) / page * page;
    if (size < size_t(PTHREAD_STACK_MIN)) size = size_t(PTHREAD_STACK_MIN);

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int err = pthread_attr_setstacksize(&attr, size);
    if (err == 0) err = pthread_create(&thread->handle, &attr, &NativeThreadMain, thread);
    pthread_attr_destroy(&attr);
    if (err != 0) {
        DeleteObject(thread);
        *status = (err == EAGAIN || err == ENOMEM) ? kThreadNoResources : kThreadFailed;
        return nullptr;
    }
    size_t actual = size;
    pthread_attr_t got;
    if (pthread_getattr_np(thread->handle, &got) == 0) {
        pthread_attr_getstacksize(&got, &actual);
        pthread_attr_destroy(&got);
    }
    thread->stackSize = actual;
    while (Load(&thread->ready) == 0) FutexWait(&thread->ready, 0, nullptr, false);
    *status = kThreadCreated;
    return thread;
}

void ResumeThread(NativeThread* thread) {
    if (!thread) return;
    __atomic_store_n(&thread->gate, 1u, __ATOMIC_SEQ_CST);
    FutexWake(&thread->gate, 1, false);
}

int32 JoinThread(NativeThread* thread, uint32* exitCode) {
    if (!thread) return EINVAL;
    if (pthread_equal(thread->handle, pthread_self())) {
        // A thread cannot wait for itself: let it go; it frees its record.
        __atomic_store_n(&thread->selfOwned, 1u, __ATOMIC_RELEASE);
        pthread_detach(thread->handle);
        return EDEADLK;
    }
    if (Load(&thread->gate) == 0) ResumeThread(thread);  // never started: let it run to its end
    const int err = pthread_join(thread->handle, nullptr);
    if (err != 0) return err;
    if (exitCode) *exitCode = thread->exitCode;
    DeleteObject(thread);
    return 0;
}

uint32 GetNativeThreadId(const NativeThread* thread) { return thread ? Load(&thread->threadId) : 0; }
size_t GetNativeThreadStackSize(const NativeThread* thread) { return thread ? thread->stackSize : 0; }
bool IsCallingThread(const NativeThread* thread) {
    return thread && pthread_equal(thread->handle, pthread_self());
}

void SetNativeThreadName(NativeThread* thread, const char* name) {
    if (!thread) return;
    char cut[16];
    CopyName15(cut, name);
    pthread_setname_np(thread->handle, cut);
}

bool GetThreadNameById(uint32 threadId, char* buffer, uint32 size) {
    if (!buffer || size == 0) return false;
    buffer[0] = 0;
    char path[64];
    snprintf(path, sizeof(path), "/proc/self/task/%u/comm", threadId);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[32];
    const ssize_t n = read(fd, text, sizeof(text) - 1);
    close(fd);
    if (n <= 0) return false;
    size_t len = size_t(n);
    while (len && (text[len - 1] == '\n' || text[len - 1] == 0)) --len;
    if (len >= size) len = size - 1;
    memcpy(buffer, text, len);
    buffer[len] = 0;
    return true;
}

uint32 CountThreadsNamed(const char* name) {
    char want[16];
    CopyName15(want, name);
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return 0;
    uint32 count = 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        char have[32];
        if (GetThreadNameById(uint32(strtoul(entry->d_name, nullptr, 10)), have, sizeof(have)) &&
            strcmp(have, want) == 0)
            ++count;
    }
    closedir(dir);
    return count;
}

// Priority classes as nice values relative to the process.
static constexpr int kNiceStep = 2;

static int ProcessNice() {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(getpid()));
    return errno ? 0 : nice;
}

bool SetThreadPriorityById(uint32 threadId, int32 priority) {
    if (threadId == 0) return false;
    const int base = ProcessNice();
    int nice = base;
    if (priority == 0) nice = base - kNiceStep;
    else if (priority == 2) nice = base + kNiceStep;
    if (nice < -20) nice = -20;
    if (nice > 19) nice = 19;
    return setpriority(PRIO_PROCESS, id_t(threadId), nice) == 0;
}

int32 GetThreadPriorityById(uint32 threadId) {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(threadId));
    if (errno) return 1;
    const int base = ProcessNice();
    return nice < base ? 0 : nice > base ? 2 : 1;
}

// ---- Recursive mutex ----------------------------------------------------------

static_assert(sizeof(pthread_mutex_t) <= 40, "Mutex storage too small");

Mutex::Mutex() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(reinterpret_cast<pthread_mutex_t*>(mStorage), &attr);
    pthread_mutexattr_destroy(&attr);
}

Mutex::~Mutex() { pthread_mutex_destroy(reinterpret_cast<pthread_mutex_t*>(mStorage)); }

void Mutex::Lock() { pthread_mutex_lock(reinterpret_cast<pthread_mutex_t*>(mStorage)); }

bool Mutex::TryLock() { return pthread_mutex_trylock(reinterpret_cast<pthread_mutex_t*>(mStorage)) == 0; }

bool Mutex::TryLockFor(uint32 milliseconds) {
    pthread_mutex_t* m = reinterpret_cast<pthread_mutex_t*>(mStorage);
    if (milliseconds == 0) return pthread_mutex_trylock(m) == 0;
    if (milliseconds == kWaitInfinite) return pthread_mutex_lock(m) == 0;
    return TimedLock(m, milliseconds) == 0;
}

void Mutex::Unlock() { pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t*>(mStorage)); }

// ---- Named shared memory --------------------------------------------------------

namespace {

constexpr uint32 kSharedMagic = 0x4E534D31u;  // set last by the creator
constexpr int kOpenTries = 50;
constexpr int kInitWaitMs = 2000;

struct SharedHeader {
    uint32 magic;
    uint32 layout;  // kind and payload size, checked by every opener
    pthread_mutex_t refLock;
    int32 users;
    int32 removed;
};

struct SharedRegion {
    void* base;
    size_t size;
    char name[NAME_MAX + 1];
};

// "/Novaspire.<kind>.<name>", '/' turned into '_', long names shortened with a hash.
void MakeSharedName(char* out, const char* kind, const char* name) {
    char clean[NAME_MAX + 1];
    size_t n = 0;
    const size_t length = strlen(name);
    uint64 hash = 1469598103934665603ull;
    for (size_t i = 0; i < length; ++i) hash = (hash ^ uint8(name[i])) * 1099511628211ull;
    const size_t keep = length > 160 ? 140 : length;
    for (size_t i = 0; i < keep; ++i) clean[n++] = name[i] == '/' ? '_' : name[i];
    clean[n] = 0;
    if (keep < length)
        snprintf(out, NAME_MAX, "/Novaspire.%s.%s-%016llx", kind, clean, (unsigned long long)hash);
    else
        snprintf(out, NAME_MAX, "/Novaspire.%s.%s", kind, clean);
}

// A robust mutex is marked as left by its holder when the holder ends, but
// only when the kernel can walk the holder's list of held robust mutexes: a
// thread that ended in the middle of taking one, or whose list was damaged,
// leaves it locked for good. A locker that has waited a while looks at the
// holder's id and, when no such thread exists any more, marks the mutex the
// way the kernel would have (the next locker takes it as abandoned).
bool RecoverLeftMutex(pthread_mutex_t* mutex) {
    int* word = &mutex->__data.__lock;
    const uint32 value = uint32(__atomic_load_n(word, __ATOMIC_SEQ_CST));
    const uint32 owner = value & FUTEX_TID_MASK;
    if (owner == 0 || (value & FUTEX_OWNER_DIED) != 0) return false;
    if (kill(pid_t(owner), 0) == 0 || errno != ESRCH) return false;  // the holder still runs
    int expected = int(value);
    const int marked = int((value & FUTEX_WAITERS) | FUTEX_OWNER_DIED);
    if (!__atomic_compare_exchange_n(word, &expected, marked, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
        return false;
    syscall(SYS_futex, word, FUTEX_WAKE, 1, nullptr, nullptr, 0);
    return true;
}

constexpr uint32 kRobustSliceMs = 250;
constexpr uint32 kRobustReportMs = 2000;

// Waits for the mutex in slices, recovering one left by a holder that is gone.
// Gives up after `limitMs` (kWaitInfinite: never), saying so in the log; a
// wait longer than a couple of seconds is logged once. `what` names the lock.
int LockRobustFor(pthread_mutex_t* mutex, uint32 limitMs, const char* what) {
    uint32 waited = 0;
    bool reported = false;
    for (;;) {
        const uint32 slice = limitMs == kWaitInfinite ? kRobustSliceMs : std::min(kRobustSliceMs, limitMs - waited);
        const int err = slice == 0 ? pthread_mutex_trylock(mutex) : TimedLock(mutex, slice);
        if (err != ETIMEDOUT && err != EBUSY) {
            if (reported && (err == 0 || err == EOWNERDEAD))
                gLogSys.Print(kLogInfo, "Shared lock %s taken after %u ms", what, waited + slice);
            return err;
        }
        waited += slice;
        if (RecoverLeftMutex(mutex)) {
            gLogSys.Print(kLogWarning, "Shared lock %s was held by a thread that no longer exists; taking it over",
                          what);
            continue;
        }
        if (limitMs != kWaitInfinite && waited >= limitMs) {
            if (limitMs >= kRobustReportMs)
                gLogSys.Print(kLogError, "Shared lock %s: still held after %u ms; giving up", what, waited);
            return ETIMEDOUT;
        }
        if (!reported && waited >= kRobustReportMs) {
            reported = true;
            gLogSys.Print(kLogWarning, "Shared lock %s: waiting for its holder (thread %u)", what,
                          uint32(__atomic_load_n(&mutex->__data.__lock, __ATOMIC_SEQ_CST)) & FUTEX_TID_MASK);
        }
    }
}

// How long opening or closing a named object waits for another process's use.
constexpr uint32 kSharedRefLockMs = 10000;

bool LockRobust(pthread_mutex_t* mutex, const char* what) {
    const int err = LockRobustFor(mutex, kSharedRefLockMs, what);
    if (err == EOWNERDEAD) {
        pthread_mutex_consistent(mutex);
        return true;
    }
    return err == 0;
}

void InitRobustMutex(pthread_mutex_t* mutex) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

using SharedInit = void (*)(void* payload, const void* context);

void* Payload(const SharedRegion* region) {
    return static_cast<char*>(region->base) + ((sizeof(SharedHeader) + 63) & ~size_t(63));
}

// Opens or creates a named region holding payloadSize bytes after the header;
// a new region's payload is set up by init before anyone else may use it.
SharedRegion* OpenSharedRegion(const char* kind, const char* name, uint32 layoutTag, size_t payloadSize,
                               SharedInit init, const void* context) {
    if (!name || !*name) return nullptr;
    SharedRegion* region = NewObject<SharedRegion>();
    if (!region) return nullptr;
    MakeSharedName(region->name, kind, name);
    region->size = ((sizeof(SharedHeader) + 63) & ~size_t(63)) + payloadSize;
    const uint32 layout = layoutTag ^ uint32(payloadSize << 8);

    for (int attempt = 0; attempt < kOpenTries; ++attempt) {
        int fd = shm_open(region->name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            if (ftruncate(fd, off_t(region->size)) != 0) {
                close(fd);
                shm_unlink(region->name);
                break;
            }
            void* base = mmap(nullptr, region->size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            close(fd);
            if (base == MAP_FAILED) {
                shm_unlink(region->name);
                break;
            }
            region->base = base;
            SharedHeader* header = static_cast<SharedHeader*>(base);
            header->layout = layout;
            InitRobustMutex(&header->refLock);
            header->users = 1;
            header->removed = 0;
            init(Payload(region), context);
            __atomic_store_n(&header->magic, kSharedMagic, __ATOMIC_RELEASE);
            return region;
        }
        if (errno != EEXIST) break;

        fd = shm_open(region->name, O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == ENOENT) continue;  // removed meanwhile: create it again
            break;
        }
        // Wait for the creator to size and set up the region.
        struct stat st;
        bool ready = false;
        bool stale = false;
        for (int waited = 0;; waited += 1) {
            if (fstat(fd, &st) != 0) break;
            if (size_t(st.st_size) >= region->size) {
                ready = true;
                break;
            }
            if (st.st_size != 0) break;  // another layout
            if (waited >= kInitWaitMs) {
                stale = true;
                break;
            }
            usleep(1000);
        }
        void* base = ready ? mmap(nullptr, region->size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
        close(fd);
        if (base == MAP_FAILED) {
            if (stale) {  // its creator ended before setting it up
                shm_unlink(region->name);
                continue;
            }
            break;
        }
        SharedHeader* header = static_cast<SharedHeader*>(base);
        int waited = 0;
        while (__atomic_load_n(&header->magic, __ATOMIC_ACQUIRE) != kSharedMagic && waited < kInitWaitMs) {
            usleep(1000);
            ++waited;
        }
        if (__atomic_load_n(&header->magic, __ATOMIC_ACQUIRE) != kSharedMagic) {
            munmap(base, region->size);
            shm_unlink(region->name);
            continue;
        }
        if (header->layout != layout) {
            munmap(base, region->size);
            break;
        }
        if (!LockRobust(&header->refLock, region->name)) {
            munmap(base, region->size);
            break;
        }
        if (header->removed) {  // its last user is removing it: make a new one
            pthread_mutex_unlock(&header->refLock);
            munmap(base, region->size);
            continue;
        }
        ++header->users;
        pthread_mutex_unlock(&header->refLock);
        region->base = base;
        return region;
    }
    DeleteObject(region);
    return nullptr;
}

// keepMapped: the memory stays mapped (a thread of this process still holds
// a mutex in it, and the system's list of that thread's held mutexes runs
// through it).
void CloseSharedRegion(SharedRegion* region, bool keepMapped = false) {
    if (!region) return;
    SharedHeader* header = static_cast<SharedHeader*>(region->base);
    if (LockRobust(&header->refLock, region->name)) {
        if (--header->users <= 0) {
            header->removed = 1;
            shm_unlink(region->name);
        }
        pthread_mutex_unlock(&header->refLock);
    }
    if (!keepMapped) munmap(region->base, region->size);
    DeleteObject(region);
}

}  // namespace

bool RemoveNamedObject(const char* name) {
    if (!name || !*name) return false;
    char shared[NAME_MAX + 1];
    bool any = false;
    MakeSharedName(shared, "sem", name);
    any |= shm_unlink(shared) == 0;
    MakeSharedName(shared, "lock", name);
    any |= shm_unlink(shared) == 0;
    return any;
}

// ---- Counting semaphore ---------------------------------------------------------

namespace {
// The count and the number of sleeping waiters share one 64-bit word, so a
// release learns whether anyone sleeps from the very exchange that publishes
// the new count: a waiter may return, close the semaphore and free it as soon
// as that count is visible, and the releaser reads nothing of it afterwards
// (it only names its address to the kernel's wake call, as the C library's
// own semaphores do).
struct SemaphoreState {
    uint64 word;  // low half: the count (the futex word); high half: sleeping waiters
    int32 maximum;
};
constexpr uint64 kOneWaiter = uint64(1) << 32;
inline uint32* CountWord(SemaphoreState* s) { return reinterpret_cast<uint32*>(&s->word); }  // little-endian low half
inline uint32 CountOf(uint64 word) { return uint32(word); }
}  // namespace

struct SemaphoreObject {
    SemaphoreState* state;
    SharedRegion* region;  // null for an unnamed semaphore
    SemaphoreState local;
};

SemaphoreObject* CreateSemaphore(int32 initialCount, int32 maximumCount, const char* name) {
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) return nullptr;
    SemaphoreObject* sem = NewObject<SemaphoreObject>();
    if (!sem) return nullptr;
    if (name && *name) {
        const SemaphoreState initial = {uint64(uint32(initialCount)), maximumCount};
        sem->region = OpenSharedRegion(
            "sem", name, 0x53454D00u, sizeof(SemaphoreState),
            [](void* payload, const void* context) {
                memcpy(payload, context, sizeof(SemaphoreState));
            },
            &initial);
        if (!sem->region) {
            DeleteObject(sem);
            return nullptr;
        }
        sem->state = static_cast<SemaphoreState*>(Payload(sem->region));
    } else {
        sem->local = {uint64(uint32(initialCount)), maximumCount};
        sem->state = &sem->local;
    }
    return sem;
}

void CloseSemaphore(SemaphoreObject* semaphore) {
    if (!semaphore) return;
    CloseSharedRegion(semaphore->region);
    DeleteObject(semaphore);
}

bool ReleaseSemaphore(SemaphoreObject* semaphore, int32 count) {
    if (!semaphore || count <= 0) return false;
    SemaphoreState* s = semaphore->state;
    const bool shared = semaphore->region != nullptr;
    uint64 current = __atomic_load_n(&s->word, __ATOMIC_SEQ_CST);
    for (;;) {
        if (int64(CountOf(current)) + count > int64(s->maximum)) return false;
        if (__atomic_compare_exchange_n(&s->word, &current, current + uint64(uint32(count)), true, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST))
            break;
    }
    // `current` is the word the exchange replaced: no read of the semaphore
    // after the count became visible.
    if (current >> 32) FutexWake(CountWord(s), count, shared);
    return true;
}

static bool TryTake(SemaphoreState* s) {
    uint64 current = __atomic_load_n(&s->word, __ATOMIC_SEQ_CST);
    while (CountOf(current) > 0) {
        if (__atomic_compare_exchange_n(&s->word, &current, current - 1, true, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
            return true;
    }
    return false;
}

bool WaitSemaphore(SemaphoreObject* semaphore, uint32 milliseconds) {
    if (!semaphore) return false;
    SemaphoreState* s = semaphore->state;
    if (TryTake(s)) return true;
    if (milliseconds == 0) return false;
    // A short spin catches counts released right away without a system call.
    for (int i = 0; i < 1000; ++i) {
        __builtin_ia32_pause();
        if (CountOf(__atomic_load_n(&s->word, __ATOMIC_RELAXED)) != 0 && TryTake(s)) return true;
    }
    const bool infinite = milliseconds == kWaitInfinite;
    const timespec deadline = infinite ? timespec{} : AddMilliseconds(MonotonicNow(), milliseconds);
    const bool shared = semaphore->region != nullptr;
    __atomic_add_fetch(&s->word, kOneWaiter, __ATOMIC_SEQ_CST);
    bool taken = false;
    for (;;) {
        if (TryTake(s)) {
            taken = true;
            break;
        }
        if (!infinite && Reached(deadline)) break;
        FutexWait(CountWord(s), 0, infinite ? nullptr : &deadline, shared);
    }
    __atomic_sub_fetch(&s->word, kOneWaiter, __ATOMIC_SEQ_CST);
    return taken;
}

int32 TakeAllSemaphore(SemaphoreObject* semaphore) {
    if (!semaphore) return 0;
    SemaphoreState* s = semaphore->state;
    uint64 current = __atomic_load_n(&s->word, __ATOMIC_SEQ_CST);
    while (CountOf(current) > 0) {
        if (__atomic_compare_exchange_n(&s->word, &current, current & ~uint64(0xFFFFFFFFu), true, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST))
            return int32(CountOf(current));
    }
    return 0;
}

int32 GetSemaphoreCount(const SemaphoreObject* semaphore) {
    return semaphore ? int32(CountOf(__atomic_load_n(&semaphore->state->word, __ATOMIC_SEQ_CST))) : 0;
}

int32 GetSemaphoreMaximum(const SemaphoreObject* semaphore) { return semaphore ? semaphore->state->maximum : 0; }

// ---- Completion queue -----------------------------------------------------------
// A bounded multi-producer, multi-consumer ring (each cell carries a sequence
// number that says whose turn it is), with a futex for consumers that run out
// of packets. A consumer spins a little before it sleeps, so a burst of posts
// reaches threads that are still awake without a system call.

namespace {
constexpr uint32 kConsumerSpins = 1500;
constexpr uint32 kMaxSpinners = 64;

struct alignas(64) CompletionCell {
    uint64 sequence;
    void* packet;
};
}  // namespace

struct CompletionQueue {
    CompletionCell* cells;
    uint64 mask;
    alignas(64) uint64 enqueuePos;  // producers only
    alignas(64) uint64 dequeuePos;  // consumers only
    alignas(64) uint32 signal;      // futex word: bumped when a sleeper must look again
    uint32 sleepers;                // consumers asleep (or about to be) on signal
    alignas(64) uint32 spinners;    // consumers awake and looking for packets
};

// Wakes one sleeping consumer unless an awake one will find the packets.
// The sleeper count is read first: its line changes only when consumers fall
// asleep or wake, so a busy pool costs the poster no cache miss here.
static void WakeConsumer(CompletionQueue* queue) {
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    if (__atomic_load_n(&queue->sleepers, __ATOMIC_SEQ_CST) != 0 &&
        __atomic_load_n(&queue->spinners, __ATOMIC_SEQ_CST) == 0) {
        __atomic_add_fetch(&queue->signal, 1u, __ATOMIC_SEQ_CST);
        FutexWake(&queue->signal, 1, false);
    }
}

// True when the next cell to hand out holds a packet. Reads the cell rather
// than the producers' position, so waiting consumers leave that line alone.
static bool HasPackets(const CompletionQueue* queue) {
    const uint64 pos = __atomic_load_n(&queue->dequeuePos, __ATOMIC_SEQ_CST);
    return __atomic_load_n(&queue->cells[pos & queue->mask].sequence, __ATOMIC_SEQ_CST) == pos + 1;
}

CompletionQueue* CreateCompletionQueue(uint32 capacity) {
    if (capacity == 0 || capacity > (1u << 30)) return nullptr;
    uint32 size = 1;
    while (size < capacity) size <<= 1;
    void* block = MemAllocAligned(&gHeapBase, alignof(CompletionQueue), sizeof(CompletionQueue), false);
    if (!block) return nullptr;
    CompletionQueue* queue = new (block) CompletionQueue();
    queue->cells = static_cast<CompletionCell*>(
        MemAllocAligned(&gHeapBase, alignof(CompletionCell), sizeof(CompletionCell) * size, false));
    if (!queue->cells) {
        MemFree(&gHeapBase, queue);
        return nullptr;
    }
    for (uint32 i = 0; i < size; ++i) {
        queue->cells[i].sequence = i;
        queue->cells[i].packet = nullptr;
    }
    queue->mask = size - 1;
    return queue;
}

void DestroyCompletionQueue(CompletionQueue* queue) {
    if (!queue) return;
    MemFree(&gHeapBase, queue->cells);
    MemFree(&gHeapBase, queue);
}

// Links one packet into the queue without waking anybody; false when full.
static bool Enqueue(CompletionQueue* queue, void* packet) {
    uint64 pos = __atomic_load_n(&queue->enqueuePos, __ATOMIC_RELAXED);
    for (;;) {
        CompletionCell* cell = &queue->cells[pos & queue->mask];
        const uint64 sequence = __atomic_load_n(&cell->sequence, __ATOMIC_ACQUIRE);
        const int64 diff = int64(sequence) - int64(pos);
        if (diff == 0) {
            if (__atomic_compare_exchange_n(&queue->enqueuePos, &pos, pos + 1, true, __ATOMIC_RELAXED,
                                            __ATOMIC_RELAXED)) {
                cell->packet = packet;
                __atomic_store_n(&cell->sequence, pos + 1, __ATOMIC_RELEASE);
                return true;
            }
        } else if (diff < 0) {
            return false;  // full
        } else {
            pos = __atomic_load_n(&queue->enqueuePos, __ATOMIC_RELAXED);
        }
    }
}

bool PostCompletion(CompletionQueue* queue, void* packet) {
    if (!Enqueue(queue, packet)) return false;
    WakeConsumer(queue);
    return true;
}

uint32 PostCompletions(CompletionQueue* queue, void* const* packets, uint32 count) {
    uint32 posted = 0;
    while (posted < count && Enqueue(queue, packets[posted])) ++posted;
    if (posted == 0) return 0;
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    const uint32 sleepers = __atomic_load_n(&queue->sleepers, __ATOMIC_SEQ_CST);
    if (sleepers != 0 && __atomic_load_n(&queue->spinners, __ATOMIC_SEQ_CST) == 0) {
        __atomic_add_fetch(&queue->signal, 1u, __ATOMIC_SEQ_CST);
        FutexWake(&queue->signal, int32(posted < sleepers ? posted : sleepers), false);
    }
    return posted;
}

static bool TryDequeue(CompletionQueue* queue, void** packet) {
    uint64 pos = __atomic_load_n(&queue->dequeuePos, __ATOMIC_RELAXED);
    for (;;) {
        CompletionCell* cell = &queue->cells[pos & queue->mask];
        const uint64 sequence = __atomic_load_n(&cell->sequence, __ATOMIC_ACQUIRE);
        const int64 diff = int64(sequence) - int64(pos + 1);
        if (diff == 0) {
            if (__atomic_compare_exchange_n(&queue->dequeuePos, &pos, pos + 1, true, __ATOMIC_RELAXED,
                                            __ATOMIC_RELAXED)) {
                *packet = cell->packet;
                __atomic_store_n(&cell->sequence, pos + queue->mask + 1, __ATOMIC_RELEASE);
                return true;
            }
        } else if (diff < 0) {
            return false;  // empty
        } else {
            pos = __atomic_load_n(&queue->dequeuePos, __ATOMIC_RELAXED);
        }
    }
}

bool GetCompletion(CompletionQueue* queue, void** packet, uint32 milliseconds) {
    bool got = TryDequeue(queue, packet);
    if (!got && milliseconds != 0) {
        // At most kMaxSpinners consumers spin at a time; more would only fight
        // over the queue's cache lines.
        if (__atomic_add_fetch(&queue->spinners, 1u, __ATOMIC_SEQ_CST) <= kMaxSpinners) {
            for (uint32 i = 0; i < kConsumerSpins && !got; ++i) {
                __builtin_ia32_pause();
                if ((i & 3) == 3 && HasPackets(queue)) got = TryDequeue(queue, packet);
            }
        }
        __atomic_sub_fetch(&queue->spinners, 1u, __ATOMIC_SEQ_CST);
        if (!got) {
            const bool infinite = milliseconds == kWaitInfinite;
            const timespec deadline = infinite ? timespec{} : AddMilliseconds(MonotonicNow(), milliseconds);
            __atomic_add_fetch(&queue->sleepers, 1u, __ATOMIC_SEQ_CST);
            for (;;) {
                const uint32 seen = __atomic_load_n(&queue->signal, __ATOMIC_SEQ_CST);
                if (TryDequeue(queue, packet)) {
                    got = true;
                    break;
                }
                if (!infinite && Reached(deadline)) break;
                FutexWait(&queue->signal, seen, infinite ? nullptr : &deadline, false);
            }
            __atomic_sub_fetch(&queue->sleepers, 1u, __ATOMIC_SEQ_CST);
        }
    }
    // More packets waiting: pass the wake-up on, so that a burst posted by one
    // thread costs it at most one system call.
    if (got && HasPackets(queue)) WakeConsumer(queue);
    return got;
}

bool HasCompletions(const CompletionQueue* queue) { return queue && HasPackets(queue); }

// ---- Wake word ------------------------------------------------------------------
// The sleeper count is read before the spinner count and both after a full
// fence that follows the producer's publication of its work; a consumer
// counts itself asleep (full fence) before it looks for work the last time.
// So either the producer sees the sleeper or the sleeper sees the work.
//
// One wake-up is in flight at a time: the producer that rings sets `waking`,
// and producers that find it set leave the ringing to the consumers (without
// it, every post made while a woken consumer is still on its way in would ring
// again, for nobody: the sleeper count drops only once that consumer runs,
// and a system call here costs microseconds). A consumer clears the flag each
// time it is about to look for work with the sleeper count raised (after
// taking its ticket, after its sleep) and when it leaves that state, and it
// passes the wake-up on when it sees more work than it takes. The flag cannot
// stay set with work left behind: a consumer counted when the ring's call
// came back clears it after the ring (one that took its ticket before the
// ring returns from its sleep at once, one that took it later clears before
// its last look), and when none was counted the ringing producer clears it.

struct WakeWord {
    alignas(64) uint32 signal = 0;  // futex word: bumped when sleepers must look again
    uint32 sleepers = 0;
    uint32 waking = 0;              // 1 from a ring until a consumer looks for work
    alignas(64) uint32 spinners = 0;
};

namespace {
inline void ClearWaking(WakeWord* word) {
    if (__atomic_load_n(&word->waking, __ATOMIC_SEQ_CST)) __atomic_store_n(&word->waking, 0u, __ATOMIC_SEQ_CST);
}
}  // namespace

WakeWord* CreateWakeWord() {
    void* block = MemAllocAligned(&gHeapBase, alignof(WakeWord), sizeof(WakeWord), false);
    return block ? new (block) WakeWord() : nullptr;
}

void DestroyWakeWord(WakeWord* word) {
    if (word) MemFree(&gHeapBase, word);
}

void BeginSpin(WakeWord* word) { __atomic_add_fetch(&word->spinners, 1u, __ATOMIC_SEQ_CST); }

void EndSpin(WakeWord* word) { __atomic_sub_fetch(&word->spinners, 1u, __ATOMIC_SEQ_CST); }

uint32 PrepareSleep(WakeWord* word) {
    __atomic_add_fetch(&word->sleepers, 1u, __ATOMIC_SEQ_CST);
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    const uint32 ticket = __atomic_load_n(&word->signal, __ATOMIC_SEQ_CST);
    ClearWaking(word);  // the caller looks for work once more
    return ticket;
}

void CancelSleep(WakeWord* word) {
    __atomic_sub_fetch(&word->sleepers, 1u, __ATOMIC_SEQ_CST);
    ClearWaking(word);
}

void SleepUntilWoken(WakeWord* word, uint32 ticket) {
    FutexWait(&word->signal, ticket, nullptr, false);
    __atomic_sub_fetch(&word->sleepers, 1u, __ATOMIC_SEQ_CST);
    ClearWaking(word);  // the caller looks for work after this
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
}

void WakeSleepers(WakeWord* word, uint32 count) {
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    const uint32 sleepers = __atomic_load_n(&word->sleepers, __ATOMIC_SEQ_CST);
    if (sleepers == 0 || count == 0 || __atomic_load_n(&word->spinners, __ATOMIC_SEQ_CST) != 0) return;
    if (__atomic_load_n(&word->waking, __ATOMIC_SEQ_CST) != 0 ||
        __atomic_exchange_n(&word->waking, 1u, __ATOMIC_SEQ_CST) != 0)
        return;  // a wake-up is on its way; its consumer passes it on
    __atomic_add_fetch(&word->signal, 1u, __ATOMIC_SEQ_CST);
    const long woken = syscall(SYS_futex, &word->signal, FUTEX_WAKE | FUTEX_PRIVATE_FLAG,
                               int32(count < sleepers ? count : sleepers), nullptr, nullptr, 0);
    // Nobody was in the futex yet: the consumers still counted will clear
    // the flag (see above); with none left, nobody would.
    if (woken <= 0 && __atomic_load_n(&word->sleepers, __ATOMIC_SEQ_CST) == 0) ClearWaking(word);
}

// ---- Named lock set -------------------------------------------------------------

namespace {
constexpr uint32 kMaxNamedMutexes = 32;
struct LockSetState {
    uint32 mutexCount;
    uint32 flag;
    pthread_mutex_t mutexes[kMaxNamedMutexes];
};
}  // namespace

struct NamedLockSet {
    SharedRegion* region;
    LockSetState* state;
    const char* name;  // the shared object's name, for the log
};

NamedLockSet* OpenNamedLockSet(const char* name, uint32 mutexCount) {
    if (mutexCount == 0 || mutexCount > kMaxNamedMutexes) return nullptr;
    NamedLockSet* set = NewObject<NamedLockSet>();
    if (!set) return nullptr;
    set->region = OpenSharedRegion(
        "lock", name, 0x4C4F4300u | mutexCount, sizeof(LockSetState),
        [](void* payload, const void* context) {
            LockSetState* state = static_cast<LockSetState*>(payload);
            state->mutexCount = *static_cast<const uint32*>(context);
            state->flag = 0;
            for (uint32 i = 0; i < state->mutexCount; ++i) InitRobustMutex(&state->mutexes[i]);
        },
        &mutexCount);
    if (!set->region) {
        DeleteObject(set);
        return nullptr;
    }
    set->state = static_cast<LockSetState*>(Payload(set->region));
    set->name = set->region->name;
    return set;
}

void CloseNamedLockSet(NamedLockSet* set) {
    if (!set) return;
    // A mutex still held by a live thread of this process links that thread's
    // list of held robust mutexes through this memory: unmapping it would
    // make the thread's next robust lock write through a dangling link, and
    // hide every mutex it holds from the system when it ends.
    bool held = false;
    const pid_t process = getpid();
    for (uint32 i = 0; i < set->state->mutexCount && !held; ++i) {
        const uint32 owner = uint32(__atomic_load_n(&set->state->mutexes[i].__data.__lock, __ATOMIC_SEQ_CST)) &
                             FUTEX_TID_MASK;
        held = owner != 0 && syscall(SYS_tgkill, process, pid_t(owner), 0) == 0;
    }
    if (held)
        gLogSys.Print(kLogError, "Shared lock %s is closed while this process still holds part of it; "
                      "its memory stays mapped", set->name);
    CloseSharedRegion(set->region, held);
    DeleteObject(set);
}

int32 LockNamedMutex(NamedLockSet* set, uint32 index, uint32 milliseconds) {
    if (!set || index >= set->state->mutexCount) return kLockError;
    pthread_mutex_t* mutex = &set->state->mutexes[index];
    int err;
    if (milliseconds == 0) {
        err = pthread_mutex_trylock(mutex);
        if (err == EBUSY) return kLockTimeout;
    } else {
        err = LockRobustFor(mutex, milliseconds, set->name);
    }
    switch (err) {
        case 0: return kLockTaken;
        case EOWNERDEAD: pthread_mutex_consistent(mutex); return kLockAbandoned;
        case ETIMEDOUT: return kLockTimeout;
        case EDEADLK: return kLockBusy;
        default: return kLockError;
    }
}

bool UnlockNamedMutex(NamedLockSet* set, uint32 index) {
    if (!set || index >= set->state->mutexCount) return false;
    return pthread_mutex_unlock(&set->state->mutexes[index]) == 0;
}

void SetNamedFlag(NamedLockSet* set, bool value) {
    if (set) __atomic_store_n(&set->state->flag, value ? 1u : 0u, __ATOMIC_SEQ_CST);
}

bool GetNamedFlag(const NamedLockSet* set) { return set && Load(&set->state->flag) != 0; }

}  // namespace Platform
