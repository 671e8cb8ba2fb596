#pragma once
// LongRunMonitor: the server frame's watch over long runs. It owns the soak
// run (ended by the "SoakStop" semaphore or the run length), the periodic
// resource-limit check, the usage and memory reports with their timers, and
// the list of heaps the frame reports. Owned by the server frame
// (ServerFramework::GetMonitor); it reads the frame's clock and Server.
#include "App/System/SoakRun.h"
#include "Base/Array.h"
#include "Base/Types.h"

class InputMgr;
class ServerFramework;
struct MemHeap;

class LongRunMonitor {
public:
    explicit LongRunMonitor(ServerFramework& frame);
    virtual ~LongRunMonitor();
    LongRunMonitor(const LongRunMonitor&) = delete;
    LongRunMonitor& operator=(const LongRunMonitor&) = delete;

    // The soak-run step of a frame (nothing unless soak): ends the run when
    // "SoakStop" is released or the run length has passed, counts the three
    // timers down by the frame delta and runs the checks and reports due.
    void UpdateSoak(bool soak, bool hasRunLength, int32 runLengthMinutes);
    // Replaces the soak run's semaphore name and clock (tests).
    void SetSoakRun(const char* semaphoreName, SoakRun::ClockFunction clock) { mSoak = SoakRun(semaphoreName, clock); }
    const SoakRun& GetSoakRun() const { return mSoak; }

    // False without a Server or while it is busy; a change of its busy state
    // postpones the check by 300 s. True when the check timer ran out.
    virtual bool IsResourceCheckDue();
    // The first call sets the limits (40000 handles, 0x8FFFFFFF bytes); later
    // calls write the usage reports when either is exceeded. The frame's own
    // process checks follow (ServerFramework::CheckProcessLimits).
    virtual void CheckResourceLimits();
    virtual void WriteShutdownReports();
    virtual void DumpUsageReports();
    // Handle control blocks in use and the allocator's footprint (bytes),
    // read by CheckResourceLimits.
    virtual uint32 CountLiveHandles() const;
    virtual uint64 GetMemoryFootprint() const;
    // The report timer has run out. While an input recording plays (a
    // client run with "-inputrec"), a due report waits for the recording to
    // move on: the first due call remembers the recorder's position and
    // answers false; later calls answer true (forgetting the position) once
    // the position differs, so a report never lands between two frames
    // replaying the same recorded input.
    bool IsReportDue();
    // The input whose recorder position gates the reports (null: none).
    void SetReportRecorder(const InputMgr* input) {
        mReportRecorder = input;
        mHeldRecorderPosition = -1;
    }
    bool IsMemoryReportDue() const { return mMemoryReportTimer < 0.0f; }

    int32 GetHandleLimit() const { return mHandleLimit; }
    int32 GetMemoryLimit() const { return mMemoryLimit; }
    float GetResourceCheckTimer() const { return mResourceCheckTimer; }
    void SetResourceCheckTimer(float seconds) { mResourceCheckTimer = seconds; }
    float GetReportTimer() const { return mReportTimer; }
    void SetReportTimer(float seconds) { mReportTimer = seconds; }
    float GetMemoryReportTimer() const { return mMemoryReportTimer; }
    void SetMemoryReportTimer(float seconds) { mMemoryReportTimer = seconds; }

    // Tracks every heap of the allocator not tracked yet, then starts their
    // counters again.
    virtual void ReportHeaps();
    uint32 GetTrackedHeapCount() const { return uint32(mTrackedHeaps.Size()); }
    void ClearTrackedHeaps() { mTrackedHeaps.Clear(); }
    // A heap named "Test", "Tests" or "Unattributed" is never tracked.
    static bool IsUntrackedHeapName(const char* name);

private:
    void TrackHeap(MemHeap* heap);

    ServerFramework& mFrame;
    SoakRun mSoak;
    int32 mHandleLimit = -1;
    int32 mMemoryLimit = -1;
    float mResourceCheckTimer = 0.0f;
    float mReportTimer = 900.0f;
    float mMemoryReportTimer = 60.0f;
    const InputMgr* mReportRecorder = nullptr;
    int32 mHeldRecorderPosition = -1;  // -1: no due report waiting
    Array<MemHeap*> mTrackedHeaps;
};
