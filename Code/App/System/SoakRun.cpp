#include "App/System/SoakRun.h"

#include "App/System/CmdLine.h"
#include "Base/Log.h"
#include "Base/RunEnv.h"

String MakeSoakStopName(const String& rootDir) {
    String name(kSoakStopName);
    name += ".";
    // "/a/root/" and "/a/root" are one installation.
    uint32 length = rootDir.Length();
    while (length > 1 && (rootDir[length - 1] == '/' || rootDir[length - 1] == '\\')) --length;
    for (uint32 i = 0; i < length; ++i) name.AppendChar(rootDir[i]);
    return name;
}

SoakRun::SoakRun(const char* semaphoreName, ClockFunction clock)
    : mName(semaphoreName ? String(semaphoreName) : MakeSoakStopName(GetRootDir())),
      mClock(clock ? clock : &GetLogClockSeconds) {}

SoakEnd SoakRun::Update(bool soak, bool hasRunLength, int32 runLengthMinutes) {
    if (!soak) return SoakEnd::kNone;
    if (!mStop.IsValid()) {
        mStop = Semaphore(0, kSoakStopMaximum, mName.CStr());
        if (!mStop.IsValid()) gLogSys.Print(kLogWarning, "Soak run: the semaphore %s cannot be opened", mName.CStr());
    }
    if (mStop.IsValid() && mStop.Wait(0)) {
        gLogSys.Print(kLogInfo, "Soak run: %s released, ending the run", mName.CStr());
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
    const String name = semaphoreName ? String(semaphoreName) : MakeSoakStopName(GetRootDir());
    Semaphore stop(0, kSoakStopMaximum, name.CStr());
    return stop.IsValid() && stop.Signal();
}
