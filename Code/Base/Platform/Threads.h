#pragma once
// Threads, locks and signals of the operating-system layer (Linux, pthreads and
// futexes). Engine code uses Base/Thread.h and Base/Job.h, which stand on this.
#include "Base/Types.h"

namespace Platform {

constexpr uint32 kWaitInfinite = 0xFFFFFFFFu;

// ---- Threads --------------------------------------------------------------

using ThreadEntry = uint32 (*)(void* argument);

enum ThreadCreateStatus : int32 {
    kThreadCreated = 0,
    kThreadNoResources = 1,  // the system had no thread, memory or address space left
    kThreadFailed = 2,       // any other failure
};

// A thread that waits at its start gate until ResumeThread opens it.
struct NativeThread;

// Creates the thread with exactly stackSize bytes of stack (rounded up to the
// page size and to the system minimum). Null on failure, with *status saying why.
NativeThread* CreateSuspendedThread(ThreadEntry entry, void* argument, size_t stackSize, int32* status);
// Opens the start gate; the thread then runs entry(argument). Once only.
void ResumeThread(NativeThread* thread);
// Waits for the thread to end, frees the record and gives the entry's result.
// Returns 0, or an errno value when the wait failed (the record is kept then).
// A thread joining itself is detached instead (EDEADLK is returned and the
// record is freed when the thread ends).
int32 JoinThread(NativeThread* thread, uint32* exitCode);

uint32 GetNativeThreadId(const NativeThread* thread);  // kernel thread id
size_t GetNativeThreadStackSize(const NativeThread* thread);
bool IsCallingThread(const NativeThread* thread);

// Names a thread for debuggers and the kernel; names longer than 15 bytes are cut.
void SetNativeThreadName(NativeThread* thread, const char* name);
// The kernel name of a thread of this process; false when it cannot be read.
bool GetThreadNameById(uint32 threadId, char* buffer, uint32 size);
// Threads of this process whose kernel name equals name (cut to 15 bytes).
uint32 CountThreadsNamed(const char* name);

// Priorities: 0 above normal, 1 normal, 2 below normal (nice values relative
// to the process). Raising needs privileges on Linux, so a refused raise is
// not an error: the function returns false and the thread stays normal.
bool SetThreadPriorityById(uint32 threadId, int32 priority);
// The priority class of a thread of this process (0, 1 or 2); 1 when unknown.
int32 GetThreadPriorityById(uint32 threadId);

// ---- Recursive mutex ------------------------------------------------------

class Mutex {
public:
    Mutex();
    ~Mutex();
    void Lock();
    bool TryLock();
    bool TryLockFor(uint32 milliseconds);  // kWaitInfinite waits without limit
    void Unlock();

    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

private:
    alignas(8) unsigned char mStorage[40];
};

// ---- Counting semaphore ---------------------------------------------------

// A semaphore with a maximum count. Unnamed ones live in this process; named
// ones live in shared memory (machine-wide, like the Windows objects they
// stand for) and are shared by every process that opens the same name.
struct SemaphoreObject;

// Null on failure (bad counts, or the shared memory of a named semaphore
// cannot be created). Opening an existing name keeps its counts.
SemaphoreObject* CreateSemaphore(int32 initialCount, int32 maximumCount, const char* name);
void CloseSemaphore(SemaphoreObject* semaphore);
// Adds count; false (and nothing changes) when that would pass the maximum.
bool ReleaseSemaphore(SemaphoreObject* semaphore, int32 count);
// Takes one count; false when none came within the time-out (0 polls).
bool WaitSemaphore(SemaphoreObject* semaphore, uint32 milliseconds);
// Takes every count available without waiting; returns how many.
int32 TakeAllSemaphore(SemaphoreObject* semaphore);
int32 GetSemaphoreCount(const SemaphoreObject* semaphore);
int32 GetSemaphoreMaximum(const SemaphoreObject* semaphore);

// ---- Completion queue -----------------------------------------------------

// A FIFO of posted packets handed each to exactly one waiting thread, in
// posting order (what the job system needs of an I/O completion port).
struct CompletionQueue;
CompletionQueue* CreateCompletionQueue(uint32 capacity);
void DestroyCompletionQueue(CompletionQueue* queue);
// False when the queue is full.
bool PostCompletion(CompletionQueue* queue, void* packet);
// Posts packets in order and wakes at most as many sleeping consumers as
// there are packets, in one call, and none while a consumer is spinning.
// Returns how many were posted (fewer only when the queue filled up).
uint32 PostCompletions(CompletionQueue* queue, void* const* packets, uint32 count);
// The oldest packet; false when none came within the time-out (0 polls).
bool GetCompletion(CompletionQueue* queue, void** packet, uint32 milliseconds);
// True when a packet is waiting (a hint: another consumer may take it first).
bool HasCompletions(const CompletionQueue* queue);

// ---- Wake word -------------------------------------------------------------

// Where idle consumers of work kept elsewhere (the job workers over their
// queues) sleep until a producer announces work. A consumer that runs out of
// work spins a while between BeginSpin and EndSpin, looking again; then takes
// a ticket with PrepareSleep, looks once more, and either gives the ticket
// back (CancelSleep: it found work) or sleeps on it (SleepUntilWoken). A producer that
// made work visible calls WakeSleepers, which wakes nobody while a consumer
// spins (that one will find the work) and otherwise at most count sleepers,
// in one system call; and nobody while an earlier wake-up has not yet reached
// its consumer (that one passes the wake-up on when it finds more work).
struct WakeWord;
WakeWord* CreateWakeWord();
void DestroyWakeWord(WakeWord* word);
void BeginSpin(WakeWord* word);
void EndSpin(WakeWord* word);
uint32 PrepareSleep(WakeWord* word);
void CancelSleep(WakeWord* word);
// Sleeps until a WakeSleepers after the ticket was taken (or spuriously),
// then stops counting the caller as asleep.
void SleepUntilWoken(WakeWord* word, uint32 ticket);
void WakeSleepers(WakeWord* word, uint32 count);

// ---- Named lock set -------------------------------------------------------

// A machine-wide set of robust mutexes and one flag word in named shared
// memory. A mutex whose holder ended (thread or process) without unlocking is
// handed to the next locker as abandoned, which counts as taken.
struct NamedLockSet;

enum LockResult : int32 {
    kLockTaken = 0,
    kLockAbandoned = 1,  // taken; the previous holder had ended while holding it
    kLockTimeout = 2,
    kLockBusy = 3,       // held by the calling thread already
    kLockError = 4,
};

// Opens or creates the set (mutexCount 1..32). Null when the shared memory
// cannot be created or a set of that name has another layout.
NamedLockSet* OpenNamedLockSet(const char* name, uint32 mutexCount);
// Closes this process's use; the last user removes the shared memory.
void CloseNamedLockSet(NamedLockSet* set);
int32 LockNamedMutex(NamedLockSet* set, uint32 index, uint32 milliseconds);
bool UnlockNamedMutex(NamedLockSet* set, uint32 index);
void SetNamedFlag(NamedLockSet* set, bool value);
bool GetNamedFlag(const NamedLockSet* set);

// Removes a named object's shared memory whatever its users (tools, tests).
bool RemoveNamedObject(const char* name);

}  // namespace Platform
