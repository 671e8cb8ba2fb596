#pragma once
// The job system: small self-contained work items ("jobs") run off the
// submitting thread. A job calls a kernel (Base/JobKernel.h) with output
// buffers, input buffers and 8-byte parameters. Jobs are grouped under a
// completion counter and waited for through it; while waiting, the waiting
// thread runs queued jobs of that counter itself.
//
// Calling order for a batch: AllocCounter once, any number of Submits on the
// counter, then Wait (or WaitCounter until it returns true). Jobs are
// submitted and waited for from one thread at a time.
#include "Base/Memory.h"
#include "Base/Types.h"

NS_DECLARE_HEAP(gHeapJobMgr);  // the "JobMgr" heap

// Kernel calling convention: one entry per buffer in the pointer and size
// lists; a list with no entries is passed as null with count 0. Parameters
// are 8-byte slots (see JobParam* in Base/JobKernel.h). The result is passed
// on by RunJobNow and by a Submit that ran the job at once.
using JobKernelFn = int32 (*)(uint32 outCount, void* const* outPtrs, uint32* outSizes, uint32 inCount,
                              const void* const* inPtrs, const uint32* inSizes, uint32 paramCount,
                              const uint64* params);

// A job kind, registered once by name and never freed. A kind whose kernel
// is null runs nothing (its jobs complete at once with result 0).
struct JobType {
    const char* mName;
    JobKernelFn mKernel;
    int32 mReserved0;  // always 0
    int32 mReserved1;  // 1 for the engine kernels, 0 for module job kinds
};

// A completion counter (opaque; see Job.cpp).
struct JobCounter;

class JobMgr {
public:
    enum Mode : int32 { kModeThreaded = 1, kModeDeferred = 2 };
    static constexpr uint32 kCounterCount = 16;
    static constexpr uint32 kRecordCount = 1024;
    static constexpr int32 kMaxPending = 0x4000;  // more pending jobs on one counter run at once

    virtual ~JobMgr();
    virtual int32 GetMode() const = 0;
    // A free counter; null when all are in use.
    virtual JobCounter* AllocCounter() = 0;
    // Runs or waits for every job of the counter, frees it and clears the
    // caller's pointer. A null counter returns at once.
    virtual void Wait(JobCounter*& counter) = 0;
    // True (counter freed, pointer cleared) once every job of the counter has
    // finished; false while some are still outstanding.
    virtual bool WaitCounter(JobCounter*& counter, uint32 milliseconds) = 0;
    // Queues one job on the counter; the argument arrays are copied, the
    // buffers they point at must stay valid until the wait. A null counter
    // (none could be allocated) runs the job at once on the calling thread and
    // returns its result, as does a counter with kMaxPending jobs pending.
    // Otherwise returns 1 once queued. A null type is refused with -1.
    virtual int32 Submit(JobCounter* counter, const JobType* type, uint32 outCount, void* const* outPtrs,
                         const uint32* outSizes, uint32 inCount, const void* const* inPtrs,
                         const uint32* inSizes, uint32 paramCount, const uint64* params) = 0;
    // Queues jobCount jobs of one kind without buffers, job i with the
    // paramCount parameters at params + i * paramCount (none when params is
    // null), and wakes the workers they need in one go. Jobs that Submit would
    // run at once (no or a full counter) run at once here too. Returns
    // jobCount, or -1 for a null type.
    virtual int32 SubmitBatch(JobCounter* counter, const JobType* type, uint32 jobCount, uint32 paramCount,
                              const uint64* params);
    // Kept for interface compatibility: answers -1.
    virtual int32 Reserved() const { return -1; }
    // Worker threads of this manager (0 for the deferred manager).
    virtual uint32 GetWorkerCount() const = 0;

    // Submit with one output buffer when both output pointer and size are
    // given (else none), one input buffer likewise, and no parameters.
    int32 SubmitOne(JobCounter* counter, const JobType* type, void* outPtr, uint32 outSize, const void* inPtr,
                    uint32 inSize);
    static const JobType* FindJobType(const char* name);
};

// The current manager; never null (the deferred manager until a mode is set).
JobMgr* GetJobMgr();
// Replaces the current manager: mode 0 makes a threaded manager when there is
// more than one processor, mode 1 always does, any other mode keeps the
// deferred one. The processor count defaults to the machine's.
void SetJobMgrMode(int32 mode);
void SetJobMgrMode(int32 mode, uint32 processorCount);
// Destroys a threaded manager (its queued jobs run first) and makes the
// deferred manager current again.
void ReleaseJobMgr();
// A new threaded manager with processorCount - 1 workers (at least one);
// 0 uses the machine's count. Null when the heap gives no memory. Destroy it
// with DestroyJobMgr.
JobMgr* CreateJobMgr(uint32 processorCount = 0);
void DestroyJobMgr(JobMgr* manager);
// A separate deferred manager (tests, tools); destroy with DestroyJobMgr.
JobMgr* CreateDeferredJobMgr();

// Appends a job kind to the registry. A kind already registered, or another
// kind with the same name, is refused (false, error in the log).
bool RegisterJobType(JobType* type);
// The registered kind of that exact (case-sensitive) name; null when none.
const JobType* FindJobType(const char* name);
// The registered kinds in registration order.
uint32 GetJobTypeCount();
const JobType* GetJobTypeAt(uint32 index);
// Calls the kind's kernel on this thread at once and returns its result.
int32 RunJobNow(const JobType* type, uint32 outCount, void* const* outPtrs, uint32* outSizes, uint32 inCount,
                const void* const* inPtrs, const uint32* inSizes, uint32 paramCount, const uint64* params);
