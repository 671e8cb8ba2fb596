#pragma once
// Soak runs ("-soak"): long unattended runs that end normally (exit status 1)
// when another process releases the semaphore "SoakStop" of the installation
// (its name carries the root folder, as the single-copy guard does), or,
// with "-runlength N", once the run has lasted more than N minutes by the
// log clock (which starts with the process). The frame calls Update once
// per frame; nothing happens unless the run is a soak run.
#include "Base/String.h"
#include "Base/Thread.h"
#include "Base/Types.h"

constexpr const char* kSoakStopName = "SoakStop";
constexpr int32 kSoakStopMaximum = 1024;
// Intervals of the soak run's periodic work, in seconds.
constexpr float kSoakResourceCheckSeconds = 6.0f;
constexpr float kSoakReportSeconds = 900.0f;
constexpr float kSoakMemoryReportSeconds = 60.0f;

// Why a soak run ended.
enum class SoakEnd : int32 { kNone = 0, kStopReleased = 1, kRunLengthPassed = 2 };

// The soak-stop semaphore of the installation under rootDir: "SoakStop"
// followed by the root folder, so runs of other installations never share it.
String MakeSoakStopName(const String& rootDir);

class SoakRun {
public:
    using ClockFunction = double (*)();  // seconds since the run started

    // semaphoreName: null for this installation's (MakeSoakStopName of the
    // root folder), another name in tests; clock: the log clock
    // (GetLogClockSeconds) when null.
    explicit SoakRun(const char* semaphoreName = nullptr, ClockFunction clock = nullptr);

    // One frame. Opens the semaphore on the first call of a soak run (count 0,
    // maximum 1024), takes a count without waiting, and checks the run length
    // (minutes, read as an unsigned number). When the run is to end, raises
    // the exit status to 1 and says why.
    SoakEnd Update(bool soak, bool hasRunLength, int32 runLengthMinutes);

    bool IsOpen() const { return mStop.IsValid(); }

private:
    String mName;
    ClockFunction mClock;
    Semaphore mStop;
};

// Releases one count of the named soak-stop semaphore (null: this
// installation's), ending every soak run that waits on it; false when it
// cannot be opened or is full.
bool ReleaseSoakStop(const char* semaphoreName = nullptr);
