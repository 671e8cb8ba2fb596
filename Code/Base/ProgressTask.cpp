#include "Base/ProgressTask.h"

#include <new>

#include "Base/Memory.h"

namespace {

ProgressListener* gPrimaryListener = nullptr;
ProgressListener* gFallbackListener = nullptr;

}  // namespace

ProgressListener* SetPrimaryProgressListener(ProgressListener* listener) {
    ProgressListener* old = gPrimaryListener;
    gPrimaryListener = listener;
    return old;
}

ProgressListener* SetFallbackProgressListener(ProgressListener* listener) {
    ProgressListener* old = gFallbackListener;
    gFallbackListener = listener;
    return old;
}

ProgressListener* GetPrimaryProgressListener() { return gPrimaryListener; }
ProgressListener* GetFallbackProgressListener() { return gFallbackListener; }

ProgressTask::ProgressTask(const String& name, bool usePrimaryListener)
    : mName(name), mProgress(0), mUsePrimaryListener(usePrimaryListener) {
    mClock.Start();
    mCpu.Start();
    if (ProgressListener* listener = FindListener()) listener->Begin(*this);
}

ProgressTask::~ProgressTask() {
    if (mProgress == kSilent) return;
    mProgress = kFinished;
    if (ProgressListener* listener = FindListener()) listener->End(*this);
    mClock.Stop();
    mCpu.Stop();
    // The elapsed times stay readable through the clocks until the record goes.
    (void)mClock.GetSeconds();
    (void)mCpu.GetSeconds();
}

void ProgressTask::SetProgress(int32 value) {
    if (mProgress == kSilent || mProgress == value) return;
    mProgress = value;
    if (ProgressListener* listener = FindListener()) listener->Update(*this);
}

ProgressListener* ProgressTask::FindListener() const {
    if (mUsePrimaryListener && gPrimaryListener) return gPrimaryListener;
    return gFallbackListener;
}

void* ProgressTask::operator new(size_t size) {
    void* block = MemAlloc(&gHeapBase, size, true);
    if (!block) throw std::bad_alloc();
    return block;
}

void ProgressTask::operator delete(void* block) { MemFree(nullptr, block); }

GpuTimerDecl::GpuTimerDecl(const char*, const char*) {}
