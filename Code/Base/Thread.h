#pragma once
// Threads and locks: named threads, critical sections, semaphores and the
// reader/writer lock that processes share over the content-cache folder.
//
// Thread, CriticalSection and Semaphore are thin handles: copies share one
// block, the last copy tears it down (a Thread joins first). A default
// constructed handle holds no block (IsValid false) and its operations do
// nothing. The handles themselves are not synchronised: one handle object is
// not copied or released by two threads at once.
#include "Base/String.h"
#include "Base/Types.h"

namespace Platform {
struct NamedLockSet;
}

constexpr uint32 kWaitInfinite = 0xFFFFFFFFu;

// A thread body: takes the argument given to Thread::Start, returns the exit code.
using ThreadFunction = uint32 (*)(void* argument);

class Thread {
public:
    static constexpr uint32 kMinStackSize = 0x10000;  // smaller requests get 64 KB
    enum Priority : int32 { kPriorityAboveNormal = 0, kPriorityNormal = 1, kPriorityBelowNormal = 2 };

    Thread() = default;
    Thread(const Thread& other);
    Thread& operator=(const Thread& other);
    ~Thread();  // the last copy joins the thread

    // Starts entry(argument) on a new thread named name (the kernel keeps 15
    // bytes), with at least 64 KB of stack, at priority 0 above normal, 1
    // normal or 2 below normal (any other value: normal). reserved is unused
    // on this platform. A handle that held a thread lets go of it first. When
    // the system has no thread to give, the out-of-memory callback gets
    // "Thread" and the stack size, and the handle holds a block without thread.
    void Start(ThreadFunction entry, const String& name, void* argument, uint32 stackSize, int32 priority,
               int32 reserved);

    // Waits for the thread to end and lets go of this handle (it becomes
    // null). Returns 0, or the error of a failed wait (then nothing changes).
    int32 Join();

    bool IsValid() const { return mBlock != nullptr; }
    bool IsRunning() const;          // a thread was started and not joined yet
    uint32 GetThreadId() const;      // kernel thread id, 0 when none
    uint32 GetExitCode() const;      // the body's result once joined by another copy
    size_t GetStackSize() const;     // the stack actually given, 0 when none
    bool IsCurrentThread() const;

    struct Block;

private:
    void Release();
    Block* mBlock = nullptr;
};

// Runs a member function as a thread body. Copies share the thread and the
// call; the thread keeps the call alive until the body returns.
class ThreadCall {
public:
    ThreadCall() = default;
    ThreadCall(const ThreadCall& other);
    ThreadCall& operator=(const ThreadCall& other);
    ~ThreadCall();  // the last copy joins the thread

    template <typename T>
    void StartMemberFunction(T* object, uint32 (T::*function)(), const String& name, uint32 stackSize,
                             int32 priority, int32 reserved) {
        static_assert(sizeof(function) <= kFunctionBytes, "member function pointer too large");
        StartCall(object, &Invoke<T>, &function, sizeof(function), name, stackSize, priority, reserved);
    }

    int32 Join();
    Thread& GetThread() { return mThread; }
    const Thread& GetThread() const { return mThread; }
    bool IsValid() const { return mThread.IsValid(); }

    static constexpr size_t kFunctionBytes = 16;
    struct CallBlock;

private:
    using Invoker = uint32 (*)(void* object, const void* function);
    template <typename T>
    static uint32 Invoke(void* object, const void* function) {
        const auto& fn = *static_cast<uint32 (T::* const*)()>(function);
        return (static_cast<T*>(object)->*fn)();
    }
    void StartCall(void* object, Invoker invoker, const void* function, size_t functionSize, const String& name,
                   uint32 stackSize, int32 priority, int32 reserved);
    void ReleaseCall();

    Thread mThread;
    CallBlock* mCall = nullptr;
};

// A recursive lock (the same thread may enter again; each Enter needs a Leave).
class CriticalSection {
public:
    CriticalSection() = default;              // null: no lock
    explicit CriticalSection(int32 spinCount);  // -1: system default; else tries before blocking
    CriticalSection(const CriticalSection& other);
    CriticalSection& operator=(const CriticalSection& other);
    ~CriticalSection();

    void Enter();
    void Leave();
    // 0: one try. Otherwise keeps trying until the time-out (milliseconds) passes.
    bool TryEnter(uint32 milliseconds);
    bool IsValid() const { return mBlock != nullptr; }

    struct Block;

private:
    void Release();
    Block* mBlock = nullptr;
};

class ScopedCriticalSection {
public:
    explicit ScopedCriticalSection(CriticalSection& lock) : mLock(lock) { mLock.Enter(); }
    ~ScopedCriticalSection() { mLock.Leave(); }
    ScopedCriticalSection(const ScopedCriticalSection&) = delete;
    ScopedCriticalSection& operator=(const ScopedCriticalSection&) = delete;

private:
    CriticalSection& mLock;
};

// A counting semaphore that never counts past its maximum. A name makes it
// machine-wide: every process opening the name shares the count ("SoakStop").
class Semaphore {
public:
    Semaphore() = default;  // null
    Semaphore(int32 initialCount, int32 maximumCount, const char* name = nullptr);
    Semaphore(const Semaphore& other);
    Semaphore& operator=(const Semaphore& other);
    ~Semaphore();

    // Releases one count; false when the count is at its maximum already.
    bool Signal();
    // True when a count was taken within the time-out (0 polls).
    bool Wait(uint32 milliseconds);
    // Waits without time-out until a count is taken.
    void WaitAlertable();
    // Takes every count available without waiting; returns how many.
    int32 TakeAll();
    bool IsValid() const { return mBlock != nullptr; }
    int32 GetCount() const;
    int32 GetMaximum() const;

    struct Block;

private:
    void Release();
    Block* mBlock = nullptr;
};

// True when a count of the semaphore was taken within the time-out.
bool WaitSignalled(const Semaphore& semaphore, uint32 milliseconds);

// A reader/writer lock. A writer is a reader first: LockWrite upgrades the
// caller's read slot, UnlockWrite leaves it a reader again.
class ReadWriteLock {
public:
    virtual ~ReadWriteLock();
    // Locks live in the "Base" heap; delete them like any object.
    static void* operator new(size_t size);
    static void operator delete(void* block);
    virtual void LockRead() = 0;
    virtual void UnlockRead() = 0;
    virtual bool IsWritePending() = 0;
    // False when the lock came at once; true when the caller had to wait (other
    // writers may have changed the guarded data: reload it).
    virtual bool LockWrite() = 0;
    virtual void UnlockWrite() = 0;
};

// The machine-wide reader/writer lock: every object made with the same name,
// in any process, shares eight read slots, the write gate and the
// write-pending flag. One object belongs to one thread at a time.
// A reader holds one slot while it reads; when all eight are held, LockRead
// waits for one to come free (a reader is never unseen by writers). A writer
// holds the gate and all eight slots; a process that ends while holding any
// of them counts as having let go. LockWrite on an object that holds no slot
// takes one for the write and lets go of it with UnlockWrite; when another
// thread of this process holds the object's read slot (a reader thread whose
// owner writes), that thread keeps the slot and the writer takes the rest.
class NamedReadWriteLock : public ReadWriteLock {
public:
    static constexpr uint32 kReadSlots = 8;
    static constexpr uint32 kDefaultSlotTimeoutMs = 5000;

    // Null (and an error in the log) when the shared objects cannot be made.
    // slotTimeoutMs: how long a writer waits for one read slot before it lets
    // everything go and retries.
    static NamedReadWriteLock* Create(const String& name, uint32 slotTimeoutMs = kDefaultSlotTimeoutMs);
    ~NamedReadWriteLock() override;

    void LockRead() override;
    void UnlockRead() override;
    bool IsWritePending() override;
    bool LockWrite() override;
    void UnlockWrite() override;

    bool IsReading() const { return mReading; }
    bool IsWriting() const { return mWriting; }
    int32 GetReadSlot() const { return mReadSlot; }
    const String& GetName() const { return mName; }

private:
    NamedReadWriteLock() = default;
    void ReleaseOwned(bool* owned);

    bool mReading = false;
    bool mWriting = false;
    String mName;
    Platform::NamedLockSet* mSet = nullptr;
    int32 mReadSlot = -1;
    uint32 mReadThread = 0;  // kernel id of the thread that took the read slot
    int32 mKeptSlot = -1;    // while writing: the read slot another thread of this process holds
    bool mWriteTookRead = false;  // while writing: the read slot was taken for the write
    uint32 mSlotTimeoutMs = kDefaultSlotTimeoutMs;
};

// The lock name of the content-cache folder below a root folder: the root
// followed by "Cache", without any ':', '/' or '\'.
void MakeCacheLockName(String& out, const String& rootDir);

// A new lock over the content-cache folder of this installation, owned by the
// caller (delete it). Null, with an error in the log, when it cannot be made.
ReadWriteLock* CreateCacheLock();
