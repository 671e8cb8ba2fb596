#include "App/System/SoakRun.h"

#include "App/System/CmdLine.h"
#include "Base/Log.h"

SoakRun::SoakRun(const char* semaphoreName, ClockFunction clock)
    : mName(semaphoreName ? semaphoreName : kSoakStopName), mClock(clock ? clock : &GetLogClockSeconds) {}

SoakEnd SoakRun::Update(bool soak, bool hasRunLength, int32 runLengthMinutes) {
    if (!soak) return SoakEnd::kNone;
    if (!mStop.IsValid()) {
        mStop = Semaphore(0, kSoakStopMaximum, mName);
        if (!mStop.IsValid()) gLogSys.Print(kLogWarning, "Soak run: the semaphore %s cannot be opened", mName);
    }
    if (mStop.IsValid() && mStop.Wait(0)) {
        gLogSys.Print(kLogInfo, "Soak run: %s released, ending the run", mName);
        SetExitCode(1);
        return SoakEnd::kStopReleased;
    }
    if (hasRunLength) {
        // The length is read as an unsigned number of minutes.
        const double limit = double(uint32(runLengthMinutes)) * 60.0;
        const double elapsed = mClock();
        if (elapsed > limit) {
            gLogSys.Print(kLogInfo, "Soak run: %u minutes passed, ending the run", uint32(runLengthMinutes));
            SetExitCode(1);
            return SoakEnd::kRunLengthPassed;
        }
    }
    return SoakEnd::kNone;
}

bool ReleaseSoakStop(const char* semaphoreName) {
    Semaphore stop(0, kSoakStopMaximum, semaphoreName ? semaphoreName : kSoakStopName);
    return stop.IsValid() && stop.Signal();
}
