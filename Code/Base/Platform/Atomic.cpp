// Interlocked operations and the spin lock over the compiler's atomic builtins.
#include "Base/Platform/Atomic.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform {

int32 InterlockedIncrement(volatile int32* value) {
    return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}

int32 InterlockedDecrement(volatile int32* value) {
    return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}

int32 InterlockedExchange(volatile int32* target, int32 value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

int32 InterlockedCompareExchange(volatile int32* target, int32 exchange, int32 comparand) {
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return comparand;  // on failure the builtin stored the value it found
}

int32 InterlockedExchangeAdd(volatile int32* target, int32 add) {
    return __atomic_fetch_add(target, add, __ATOMIC_SEQ_CST);
}

void* InterlockedCompareExchangePointer(void* volatile* target, void* exchange, void* comparand) {
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return comparand;
}

void CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
#endif
}

void YieldThread() { sched_yield(); }

namespace {
// A waiting try reads the lock first and attempts the compare-exchange only
// when it looks free, so waiters do not keep pulling the lock's cache line
// away from the holder.
inline bool WaitingTry(volatile int32* lock) {
    return __atomic_load_n(lock, __ATOMIC_RELAXED) == 0 && SpinTryLock(lock);
}
}  // namespace

// The first try was made inline by SpinLock; 249 more with a pause after each
// failure, one more, then a yield before every further try.
void SpinLockContended(volatile int32* lock) {
    for (int tries = 1; tries < 250; ++tries) {
        CpuPause();
        if (WaitingTry(lock)) return;
    }
    CpuPause();
    if (WaitingTry(lock)) return;
    for (;;) {
        YieldThread();
        if (WaitingTry(lock)) return;
    }
}

// A hundred looks with a pause between them (the holder is usually done by
// then), then sleep on the word marked 2 so the unlock knows to wake someone.
void WaitLockContended(volatile int32* lock) {
    for (int tries = 0; tries < 100; ++tries) {
        CpuPause();
        if (WaitingTry(lock)) return;
    }
    while (__atomic_exchange_n(lock, 2, __ATOMIC_ACQUIRE) != 0)
        syscall(SYS_futex, const_cast<int32*>(lock), FUTEX_WAIT | FUTEX_PRIVATE_FLAG, 2, nullptr, nullptr, 0);
}

void WaitLockWake(volatile int32* lock) {
    syscall(SYS_futex, const_cast<int32*>(lock), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, 1, nullptr, nullptr, 0);
}

}  // namespace Platform
