#include "Base/InlineJobMgr.h"

// The job system's own mode choice already has the shape the engine needs
// (mode 0 by processor count, 1 threaded, anything else deferred), so the
// selection forwards to it; the inline manager is its deferred manager.

void SelectJobMgr(int32 kind) { SetJobMgrMode(kind); }

void SelectJobMgr(int32 kind, uint32 processorCount) { SetJobMgrMode(kind, processorCount); }

void ShutdownJobMgr() { ReleaseJobMgr(); }

bool IsInlineJobMgrCurrent() { return GetJobMgr()->GetMode() == kJobMgrInline; }

int32 SubmitBuffers(JobMgr* manager, JobCounter* counter, const JobType* type, const void* input, uint32 inputSize,
                    void* output, uint32 outputSize) {
    if (!manager) manager = GetJobMgr();
    return manager->SubmitOne(counter, type, output, outputSize, input, inputSize);
}

int32 RunKernel(JobKernelFn kernel, uint32 outCount, void* const* outPtrs, uint32* outSizes, uint32 inCount,
                const void* const* inPtrs, const uint32* inSizes, uint32 paramCount, const uint64* params) {
    if (!kernel) return 0;
    return kernel(outCount, outCount ? outPtrs : nullptr, outCount ? outSizes : nullptr, inCount,
                  inCount ? inPtrs : nullptr, inCount ? inSizes : nullptr, paramCount, paramCount ? params : nullptr);
}
