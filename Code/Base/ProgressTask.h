#pragma once
// ProgressTask: a scoped record for a long operation ("Building Debug Ragdoll
// Data"): it tells a progress listener when it begins, each time its progress
// value changes and when it ends, and times itself in wall and CPU time.
//
// Two process-wide listener slots exist: the primary one, consulted only by
// tasks that ask for it, and the fallback. Both start empty. The slot is looked
// up again at every notification, so uninstalling a listener while a task runs
// is safe (the task then notifies the fallback, or nobody).
//
// A progress of -1 silences a task: from then on nothing is notified and the
// destructor neither reports the end nor stops the clocks.
#include "Base/String.h"
#include "Base/Timer.h"
#include "Base/Types.h"

class ProgressTask;

class ProgressListener {
public:
    virtual ~ProgressListener() = default;
    virtual void Begin(ProgressTask& task) = 0;
    virtual void Update(ProgressTask& task) = 0;
    virtual void End(ProgressTask& task) = 0;
    // Receives the main window's handle when the main window is created.
    virtual void SetMainWindow(void* window) = 0;
};

// Install (or with null remove) a listener; returns the previous one.
ProgressListener* SetPrimaryProgressListener(ProgressListener* listener);
ProgressListener* SetFallbackProgressListener(ProgressListener* listener);
ProgressListener* GetPrimaryProgressListener();
ProgressListener* GetFallbackProgressListener();

class ProgressTask {
public:
    static constexpr int32 kSilent = -1;
    static constexpr int32 kFinished = 100;

    // Copies the name, sets progress 0, starts both clocks and tells the
    // listener Begin.
    ProgressTask(const String& name, bool usePrimaryListener);
    // Unless silenced: progress 100, the listener's End, both clocks stop.
    virtual ~ProgressTask();

    ProgressTask(const ProgressTask&) = delete;
    ProgressTask& operator=(const ProgressTask&) = delete;

    // Nothing when silenced or unchanged; otherwise stores the value and tells
    // the listener Update. A value of -1 silences the task (the listener is
    // told Update once more, with progress -1, and then nothing).
    void SetProgress(int32 value);

    const String& GetName() const { return mName; }
    int32 GetProgress() const { return mProgress; }
    bool IsSilent() const { return mProgress == kSilent; }
    bool UsesPrimaryListener() const { return mUsePrimaryListener; }
    const Stopwatch& GetClock() const { return mClock; }
    const CpuStopwatch& GetCpuClock() const { return mCpu; }

    // Memory comes from the engine allocator.
    static void* operator new(size_t size);
    static void operator delete(void* block);

private:
    ProgressListener* FindListener() const;

    String mName;
    int32 mProgress;
    Stopwatch mClock;
    CpuStopwatch mCpu;
    bool mUsePrimaryListener;
};

// The declaration record of a GPU timing counter ("GPU"/"Procedurals"). The
// names are not kept; nothing reads the fields, which start cleared.
struct GpuTimerDecl {
    GpuTimerDecl(const char* group, const char* name);

    bool mEnabled = false;
    bool mActive = false;
    int32 mQueryBegin = 0;
    int32 mQueryEnd = 0;
    bool mPending = false;
};
