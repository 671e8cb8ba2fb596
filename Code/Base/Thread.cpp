// Threads and locks over the operating-system layer.
#include "Base/Thread.h"

#include <atomic>
#include <cstring>
#include <new>

#include "Base/RunEnv.h"
#include "Base/Log.h"
#include "Base/Memory.h"
#include "Base/Platform/Atomic.h"
#include "Base/Platform/Clock.h"
#include "Base/Platform/Thread.h"
#include "Base/Platform/Threads.h"

namespace {

template <typename T, typename... Args>
T* NewBlock(Args&&... args) {
    void* p = MemAlloc(&gHeapBase, sizeof(T), false);
    return p ? new (p) T(static_cast<Args&&>(args)...) : nullptr;
}

template <typename T>
void DeleteBlock(T* block) {
    block->~T();
    MemFree(&gHeapBase, block);
}

}  // namespace

// ---- Thread -------------------------------------------------------------------

struct Thread::Block {
    std::atomic<int32> mRefs{1};
    Platform::Mutex mJoinLock;  // one joiner at a time
    Platform::NativeThread* mHandle = nullptr;
    uint32 mThreadId = 0;
    uint32 mExitCode = 0;
    size_t mStackSize = 0;
};

Thread::Thread(const Thread& other) : mBlock(other.mBlock) {
    if (mBlock) mBlock->mRefs.fetch_add(1, std::memory_order_relaxed);
}

Thread& Thread::operator=(const Thread& other) {
    if (mBlock == other.mBlock) return *this;
    if (other.mBlock) other.mBlock->mRefs.fetch_add(1, std::memory_order_relaxed);
    Release();
    mBlock = other.mBlock;
    return *this;
}

Thread::~Thread() { Release(); }

// Waits for the block's thread; 0 or the wait's error (the block is unchanged then).
static int32 JoinBlock(Thread::Block* block) {
    block->mJoinLock.Lock();
    int32 err = 0;
    if (block->mHandle) {
        uint32 code = 0;
        err = Platform::JoinThread(block->mHandle, &code);
        if (err == 0 || err == EDEADLK) {  // a thread letting go of itself runs on, detached
            block->mHandle = nullptr;
            block->mThreadId = 0;
            block->mExitCode = code;
            err = 0;
        }
    }
    block->mJoinLock.Unlock();
    return err;
}

void Thread::Release() {
    Block* block = mBlock;
    mBlock = nullptr;
    if (!block) return;
    if (block->mRefs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (JoinBlock(block) != 0) gLogSys.Print(kLogError, "Thread: waiting for a thread failed");
    DeleteBlock(block);
}

void Thread::Start(ThreadFunction entry, const String& name, void* argument, uint32 stackSize, int32 priority,
                   int32 reserved) {
    (void)reserved;
    Release();
    Block* block = NewBlock<Block>();
    if (!block) {
        CallOutOfMemory("Thread", stackSize);
        return;
    }
    mBlock = block;
    const size_t stack = stackSize <= kMinStackSize ? size_t(kMinStackSize) : size_t(stackSize);
    int32 status = Platform::kThreadFailed;
    Platform::NativeThread* handle = Platform::CreateSuspendedThread(entry, argument, stack, &status);
    if (!handle) {
        if (status == Platform::kThreadNoResources) CallOutOfMemory("Thread", stack);
        return;
    }
    block->mHandle = handle;
    block->mThreadId = Platform::GetNativeThreadId(handle);
    block->mStackSize = Platform::GetNativeThreadStackSize(handle);
    Platform::SetNativeThreadName(handle, name.CStr());
    // Set even for normal: a new thread would otherwise inherit its creator's.
    // A refused raise (no privileges) leaves the thread at its creator's level.
    Platform::SetThreadPriorityById(block->mThreadId, priority);
    Platform::ResumeThread(handle);
}

int32 Thread::Join() {
    if (!mBlock) return 0;
    const int32 err = JoinBlock(mBlock);
    if (err != 0) return err;
    Release();
    return 0;
}

bool Thread::IsRunning() const { return mBlock && mBlock->mHandle; }
uint32 Thread::GetThreadId() const { return mBlock ? mBlock->mThreadId : 0; }
uint32 Thread::GetExitCode() const { return mBlock ? mBlock->mExitCode : 0; }
size_t Thread::GetStackSize() const { return mBlock ? mBlock->mStackSize : 0; }
bool Thread::IsCurrentThread() const { return mBlock && Platform::IsCallingThread(mBlock->mHandle); }

// ---- ThreadCall ---------------------------------------------------------------

struct ThreadCall::CallBlock {
    std::atomic<int32> mRefs{1};
    void* mObject = nullptr;
    Invoker mInvoker = nullptr;
    alignas(8) unsigned char mFunction[kFunctionBytes] = {};
};

static void ReleaseCallBlock(ThreadCall::CallBlock* block) {
    if (block && block->mRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) DeleteBlock(block);
}

ThreadCall::ThreadCall(const ThreadCall& other) : mThread(other.mThread), mCall(other.mCall) {
    if (mCall) mCall->mRefs.fetch_add(1, std::memory_order_relaxed);
}

ThreadCall& ThreadCall::operator=(const ThreadCall& other) {
    if (this == &other) return *this;
    mThread = other.mThread;
    if (other.mCall) other.mCall->mRefs.fetch_add(1, std::memory_order_relaxed);
    ReleaseCall();
    mCall = other.mCall;
    return *this;
}

ThreadCall::~ThreadCall() {
    mThread = Thread();  // joins when this was the last copy
    ReleaseCall();
}

void ThreadCall::ReleaseCall() {
    ReleaseCallBlock(mCall);
    mCall = nullptr;
}

static uint32 CallMain(void* argument) {
    ThreadCall::CallBlock* block = static_cast<ThreadCall::CallBlock*>(argument);
    struct Ref {
        ThreadCall::CallBlock* b;
        ~Ref() { ReleaseCallBlock(b); }
    } ref{block};
    return block->mInvoker(block->mObject, block->mFunction);
}

void ThreadCall::StartCall(void* object, Invoker invoker, const void* function, size_t functionSize,
                           const String& name, uint32 stackSize, int32 priority, int32 reserved) {
    mThread = Thread();
    ReleaseCall();
    CallBlock* block = NewBlock<CallBlock>();
    if (!block) {
        CallOutOfMemory("Thread", stackSize);
        return;
    }
    block->mObject = object;
    block->mInvoker = invoker;
    std::memcpy(block->mFunction, function, functionSize);
    mCall = block;
    block->mRefs.fetch_add(1, std::memory_order_relaxed);  // the thread's reference
    mThread.Start(&CallMain, name, block, stackSize, priority, reserved);
    if (!mThread.IsRunning()) ReleaseCallBlock(block);  // no thread took it
}

int32 ThreadCall::Join() {
    const int32 err = mThread.Join();
    if (err == 0) ReleaseCall();
    return err;
}

// ---- CriticalSection -------------------------------------------------------------

struct CriticalSection::Block {
    std::atomic<int32> mRefs{1};
    int32 mSpinCount = 0;
    Platform::Mutex mMutex;
};

CriticalSection::CriticalSection(int32 spinCount) {
    mBlock = NewBlock<Block>();
    if (mBlock) mBlock->mSpinCount = spinCount < 0 ? 0 : spinCount;
}

CriticalSection::CriticalSection(const CriticalSection& other) : mBlock(other.mBlock) {
    if (mBlock) mBlock->mRefs.fetch_add(1, std::memory_order_relaxed);
}

CriticalSection& CriticalSection::operator=(const CriticalSection& other) {
    if (mBlock == other.mBlock) return *this;
    if (other.mBlock) other.mBlock->mRefs.fetch_add(1, std::memory_order_relaxed);
    Release();
    mBlock = other.mBlock;
    return *this;
}

CriticalSection::~CriticalSection() { Release(); }

void CriticalSection::Release() {
    Block* block = mBlock;
    mBlock = nullptr;
    if (block && block->mRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) DeleteBlock(block);
}

void CriticalSection::Enter() {
    if (!mBlock) return;
    for (int32 i = 0; i < mBlock->mSpinCount; ++i) {
        if (mBlock->mMutex.TryLock()) return;
        Platform::CpuPause();
    }
    mBlock->mMutex.Lock();
}

void CriticalSection::Leave() {
    if (mBlock) mBlock->mMutex.Unlock();
}

bool CriticalSection::TryEnter(uint32 milliseconds) {
    if (!mBlock) return false;
    if (milliseconds == 0) return mBlock->mMutex.TryLock();
    return mBlock->mMutex.TryLockFor(milliseconds);
}

// ---- Semaphore ------------------------------------------------------------------

struct Semaphore::Block {
    std::atomic<int32> mRefs{1};
    Platform::SemaphoreObject* mHandle = nullptr;
};

Semaphore::Semaphore(int32 initialCount, int32 maximumCount, const char* name) {
    Platform::SemaphoreObject* handle = Platform::CreateSemaphore(initialCount, maximumCount, name);
    if (!handle) {
        gLogSys.Print(kLogError, "Semaphore: cannot create %s%s (initial %d, maximum %d)", name ? "" : "a semaphore",
                      name ? name : "", initialCount, maximumCount);
        return;
    }
    mBlock = NewBlock<Block>();
    if (!mBlock) {
        Platform::CloseSemaphore(handle);
        return;
    }
    mBlock->mHandle = handle;
}

Semaphore::Semaphore(const Semaphore& other) : mBlock(other.mBlock) {
    if (mBlock) mBlock->mRefs.fetch_add(1, std::memory_order_relaxed);
}

Semaphore& Semaphore::operator=(const Semaphore& other) {
    if (mBlock == other.mBlock) return *this;
    if (other.mBlock) other.mBlock->mRefs.fetch_add(1, std::memory_order_relaxed);
    Release();
    mBlock = other.mBlock;
    return *this;
}

Semaphore::~Semaphore() { Release(); }

void Semaphore::Release() {
    Block* block = mBlock;
    mBlock = nullptr;
    if (block && block->mRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        Platform::CloseSemaphore(block->mHandle);
        DeleteBlock(block);
    }
}

bool Semaphore::Signal() { return mBlock && Platform::ReleaseSemaphore(mBlock->mHandle, 1); }

bool Semaphore::Wait(uint32 milliseconds) {
    return mBlock && Platform::WaitSemaphore(mBlock->mHandle, milliseconds);
}

void Semaphore::WaitAlertable() {
    if (!mBlock) return;
    while (!Platform::WaitSemaphore(mBlock->mHandle, Platform::kWaitInfinite)) {
    }
}

int32 Semaphore::TakeAll() { return mBlock ? Platform::TakeAllSemaphore(mBlock->mHandle) : 0; }

int32 Semaphore::GetCount() const { return mBlock ? Platform::GetSemaphoreCount(mBlock->mHandle) : 0; }
int32 Semaphore::GetMaximum() const { return mBlock ? Platform::GetSemaphoreMaximum(mBlock->mHandle) : 0; }

bool WaitSignalled(const Semaphore& semaphore, uint32 milliseconds) {
    return const_cast<Semaphore&>(semaphore).Wait(milliseconds);
}

// ---- Reader/writer lock -----------------------------------------------------------

ReadWriteLock::~ReadWriteLock() = default;

void* ReadWriteLock::operator new(size_t size) {
    void* block = MemAlloc(&gHeapBase, size, true);
    if (!block) throw std::bad_alloc();
    return block;
}

void ReadWriteLock::operator delete(void* block) { MemFree(&gHeapBase, block); }

namespace {
constexpr uint32 kGate = NamedReadWriteLock::kReadSlots;  // the write gate follows the read slots
constexpr uint32 kSlotPollMs = 100;

bool Taken(int32 result) { return result == Platform::kLockTaken || result == Platform::kLockAbandoned; }
}  // namespace

NamedReadWriteLock* NamedReadWriteLock::Create(const String& name, uint32 slotTimeoutMs) {
    Platform::NamedLockSet* set = name.IsEmpty() ? nullptr : Platform::OpenNamedLockSet(name.CStr(), kReadSlots + 1);
    if (!set) {
        gLogSys.Print(kLogError, "ReadWriteLock: cannot create the shared lock \"%s\"", name.CStr());
        return nullptr;
    }
    NamedReadWriteLock* lock = new NamedReadWriteLock();
    lock->mName = name;
    lock->mSet = set;
    lock->mSlotTimeoutMs = slotTimeoutMs == 0 ? 1 : slotTimeoutMs;
    return lock;
}

NamedReadWriteLock::~NamedReadWriteLock() {
    if (mWriting) UnlockWrite();
    if (mReading) UnlockRead();
    Platform::CloseNamedLockSet(mSet);
}

// Takes the write gate; a gate left by a holder that ended clears its pending mark.
static void LockGate(Platform::NamedLockSet* set) {
    for (;;) {
        const int32 result = Platform::LockNamedMutex(set, kGate, Platform::kWaitInfinite);
        if (result == Platform::kLockTaken) return;
        if (result == Platform::kLockAbandoned) {
            Platform::SetNamedFlag(set, false);
            return;
        }
        Platform::SleepMs(1);  // held by this very thread through another object
    }
}

void NamedReadWriteLock::LockRead() {
    if (mReading) return;
    uint32 waitSlot = 0;
    for (;;) {
        LockGate(mSet);
        int32 slot = -1;
        for (uint32 i = 0; i < kReadSlots; ++i) {
            if (Taken(Platform::LockNamedMutex(mSet, i, 0))) {
                slot = int32(i);
                break;
            }
        }
        Platform::UnlockNamedMutex(mSet, kGate);
        if (slot >= 0) {
            mReadSlot = slot;
            mReadThread = Platform::GetCurrentThreadId();
            mReading = true;
            return;
        }
        // Every slot is held: wait until one comes free, then enter through the
        // gate again so that a waiting writer keeps its turn.
        const int32 result = Platform::LockNamedMutex(mSet, waitSlot, kSlotPollMs);
        if (Taken(result)) Platform::UnlockNamedMutex(mSet, waitSlot);
        else if (result != Platform::kLockTimeout) Platform::SleepMs(1);
        waitSlot = (waitSlot + 1) % kReadSlots;
    }
}

void NamedReadWriteLock::UnlockRead() {
    if (mWriting) UnlockWrite();
    // A slot is a mutex of the thread that took it; another thread cannot let
    // go of it (the holder's end does, as for a crashed process).
    if (mReadSlot >= 0 && mReading && mReadThread != Platform::GetCurrentThreadId()) {
        gLogSys.Print(kLogError, "ReadWriteLock \"%s\": read slot %d is held by thread %u and cannot be let go "
                      "by thread %u; it is released when that thread ends",
                      mName.CStr(), mReadSlot, mReadThread, Platform::GetCurrentThreadId());
    } else if (mReadSlot >= 0) {
        Platform::UnlockNamedMutex(mSet, uint32(mReadSlot));
    }
    mReadSlot = -1;
    mReading = false;
}

bool NamedReadWriteLock::IsWritePending() { return Platform::GetNamedFlag(mSet); }

void NamedReadWriteLock::ReleaseOwned(bool* owned) {
    for (uint32 i = 0; i < kReadSlots; ++i) {
        if (owned[i]) Platform::UnlockNamedMutex(mSet, i);
        owned[i] = false;
    }
}

bool NamedReadWriteLock::LockWrite() {
    if (mWriting) return false;
    // The process's read slot may belong to another thread of this process
    // (a reader thread whose writes go through its owner): that thread keeps
    // it, the writer takes everything else. Without a read slot the writer
    // takes one of its own and lets go of it again with the write.
    const uint32 self = Platform::GetCurrentThreadId();
    mKeptSlot = mReading && mReadSlot >= 0 && mReadThread != self ? mReadSlot : -1;
    mWriteTookRead = !mReading || mReadSlot < 0;
    if (mWriteTookRead) LockRead();
    bool owned[kReadSlots] = {};
    if (mKeptSlot < 0) owned[mReadSlot] = true;
    mReadSlot = -1;

    // Fast path: nobody else in the slot table.
    if (Taken(Platform::LockNamedMutex(mSet, kGate, 0))) {
        bool all = true;
        for (uint32 i = 0; i < kReadSlots && all; ++i) {
            if (owned[i] || int32(i) == mKeptSlot) continue;
            if (Taken(Platform::LockNamedMutex(mSet, i, 0))) owned[i] = true;
            else all = false;
        }
        if (all) {
            mWriting = true;
            return false;
        }
        Platform::UnlockNamedMutex(mSet, kGate);
    }

    for (;;) {
        ReleaseOwned(owned);
        LockGate(mSet);
        Platform::SetNamedFlag(mSet, true);
        bool all = true;
        for (uint32 i = 0; i < kReadSlots; ++i) {
            if (int32(i) == mKeptSlot) continue;
            if (Taken(Platform::LockNamedMutex(mSet, i, mSlotTimeoutMs))) {
                owned[i] = true;
            } else {
                all = false;
                break;
            }
        }
        if (all) {
            mWriting = true;
            Platform::SetNamedFlag(mSet, false);
            return true;
        }
        Platform::UnlockNamedMutex(mSet, kGate);
    }
}

void NamedReadWriteLock::UnlockWrite() {
    if (!mWriting) return;
    mWriting = false;
    if (mKeptSlot >= 0) {
        // The reader thread's slot stays with it; every other one was taken here.
        for (uint32 i = 0; i < kReadSlots; ++i)
            if (int32(i) != mKeptSlot) Platform::UnlockNamedMutex(mSet, i);
        Platform::UnlockNamedMutex(mSet, kGate);
        mReadSlot = mKeptSlot;
        mKeptSlot = -1;
        return;
    }
    for (uint32 i = 1; i < kReadSlots; ++i) Platform::UnlockNamedMutex(mSet, i);
    Platform::UnlockNamedMutex(mSet, kGate);
    if (mWriteTookRead) {
        // The slot was taken for the write only: the writer is no reader after it.
        Platform::UnlockNamedMutex(mSet, 0);
        mReadSlot = -1;
        mReading = false;
        mWriteTookRead = false;
        return;
    }
    mReadSlot = 0;
    mReadThread = Platform::GetCurrentThreadId();
}

void MakeCacheLockName(String& out, const String& rootDir) {
    String path;
    BuildSystemPathIn(path, rootDir, String("Cache"), String());
    out.Clear();
    for (uint32 i = 0; i < path.Length(); ++i) {
        const char c = path[i];
        if (c != ':' && c != '/' && c != '\\') out.AppendChar(c);
    }
}

ReadWriteLock* CreateCacheLock() {
    String name;
    MakeCacheLockName(name, GetRootDir());
    return NamedReadWriteLock::Create(name);
}
