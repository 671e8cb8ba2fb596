#pragma once
// The choice of the process's job manager, and the small helpers that submit
// a job with single buffers or call a kernel directly.
//
// The process holds one current job manager (GetJobMgr, Base/Job.h): the
// threaded manager on machines with more than one processor, otherwise the
// inline manager, which records submitted jobs per counter and runs them on
// the thread that waits for them (the job system's deferred manager: it is
// the process default, lives for the whole run and is never destroyed).
//
//   kind 0  threaded when there is more than one processor, else inline
//   kind 1  threaded
//   kind 2  inline; any other kind leaves the inline manager as well
//
// Callers that may either submit work or do it themselves (page copies and
// block decoding of the content cache) do it themselves unless the current
// manager answers kJobMgrThreaded.
#include "Base/Job.h"

enum JobMgrKind : int32 {
    kJobMgrAuto = 0,
    kJobMgrThreaded = JobMgr::kModeThreaded,  // 1
    kJobMgrInline = JobMgr::kModeDeferred,    // 2
};

// Destroys the current manager unless it is the inline one, then installs
// the manager of that kind (table above). The overload with a processor count
// decides kind 0 from it instead of the machine's count.
void SelectJobMgr(int32 kind);
void SelectJobMgr(int32 kind, uint32 processorCount);
// Destroys the threaded manager when it is current (its queued jobs run
// first) and makes the inline manager current again.
void ShutdownJobMgr();
// True when the current manager runs jobs inline on the waiting thread.
bool IsInlineJobMgrCurrent();

// Submits one job of that kind on the counter: its input list holds the input
// buffer when both pointer and size are non-zero (else it is empty), its
// output list the output buffer likewise, and it has no parameters. Returns
// Submit's result.
int32 SubmitBuffers(JobMgr* manager, JobCounter* counter, const JobType* type, const void* input, uint32 inputSize,
                    void* output, uint32 outputSize);
// Calls the kernel at once on this thread and returns its result (0 for a
// null kernel).
int32 RunKernel(JobKernelFn kernel, uint32 outCount, void* const* outPtrs, uint32* outSizes, uint32 inCount,
                const void* const* inPtrs, const uint32* inSizes, uint32 paramCount, const uint64* params);
