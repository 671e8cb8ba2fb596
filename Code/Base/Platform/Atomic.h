#pragma once
// Interlocked operations and the engine spin lock (operating-system layer).
#include "Base/Types.h"

namespace Platform {

int32 InterlockedIncrement(volatile int32* value);   // returns the new value
int32 InterlockedDecrement(volatile int32* value);   // returns the new value
int32 InterlockedExchange(volatile int32* target, int32 value);  // returns the old value
int32 InterlockedCompareExchange(volatile int32* target, int32 exchange, int32 comparand);  // returns the old value
int32 InterlockedExchangeAdd(volatile int32* target, int32 add);  // returns the old value
void* InterlockedCompareExchangePointer(void* volatile* target, void* exchange, void* comparand);

void CpuPause();
void YieldThread();  // gives up the rest of the time slice (SleepEx(0) equivalent)

// Spin lock: up to 250 compare-exchange tries with a pause after each failure,
// one more try, then a yield before each further try.
void SpinLockContended(volatile int32* lock);  // the waiting part of SpinLock

inline bool SpinTryLock(volatile int32* lock) {
    int32 expected = 0;
    return __atomic_compare_exchange_n(lock, &expected, 1, false, __ATOMIC_ACQUIRE,
                                       __ATOMIC_RELAXED);
}
inline void SpinLock(volatile int32* lock) {
    if (!SpinTryLock(lock)) SpinLockContended(lock);
}
// A release store is all the hand-over needs (a plain move on x86).
inline void SpinUnlock(volatile int32* lock) { __atomic_store_n(lock, 0, __ATOMIC_RELEASE); }

// Wait lock: a short spin, then a sleep in the kernel until the holder lets
// go (no yield loop). The word is 0 free, 1 held, 2 held with sleepers.
void WaitLockContended(volatile int32* lock);  // the waiting part of WaitLock
void WaitLockWake(volatile int32* lock);
inline void WaitLock(volatile int32* lock) {
    if (!SpinTryLock(lock)) WaitLockContended(lock);
}
inline void WaitUnlock(volatile int32* lock) {
    if (__atomic_exchange_n(lock, 0, __ATOMIC_RELEASE) == 2) WaitLockWake(lock);
}

class ScopedSpinLock {
public:
    explicit ScopedSpinLock(volatile int32* lock) : mLock(lock) { SpinLock(mLock); }
    ~ScopedSpinLock() { SpinUnlock(mLock); }
    ScopedSpinLock(const ScopedSpinLock&) = delete;
    ScopedSpinLock& operator=(const ScopedSpinLock&) = delete;
private:
    volatile int32* mLock;
};

}  // namespace Platform
