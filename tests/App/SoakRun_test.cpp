#include "App/System/SoakRun.h"

#include <gtest/gtest.h>

#include <string>

#include "App/System/CmdLine.h"
#include "Base/Platform/Threads.h"
#include "Base/RunEnv.h"
#include "Base/Timer.h"
#include "support/ChildProcess.h"

namespace {

std::string UniqueStopName() {
    static int serial = 0;
    return "nstest-soak-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
}

// The run's clock under a fake timer: it moves only when the test says so.
Stopwatch* gRunClock = nullptr;
double ReadRunClock() { return gRunClock->GetSeconds(); }

// Each installation has a stop semaphore of its own: releasing one root's
// ends no soak run of another root.
TEST(SoakRunTest, StopNameBelongsToTheInstallation) {
    const std::string base = "/tmp/nstest-soakroot-" + std::to_string(getpid());
    const String mine = MakeSoakStopName(String((base + "-a").c_str()));
    const String other = MakeSoakStopName(String((base + "-b").c_str()));
    EXPECT_EQ(std::string(mine.CStr()).rfind("SoakStop", 0), 0u) << mine.CStr();
    EXPECT_NE(mine, other);
    EXPECT_EQ(MakeSoakStopName(String((base + "-a/").c_str())), mine) << "a root folder with its slash is the same";
    {
        SoakRun run(mine.CStr());
        EXPECT_EQ(run.Update(true, false, 0), SoakEnd::kNone);
        EXPECT_TRUE(ReleaseSoakStop(other.CStr()));
        EXPECT_EQ(run.Update(true, false, 0), SoakEnd::kNone);
        EXPECT_TRUE(ReleaseSoakStop(mine.CStr()));
        EXPECT_EQ(run.Update(true, false, 0), SoakEnd::kStopReleased);
        ResetExitCodeForTesting();
    }
    Platform::RemoveNamedObject(mine.CStr());
    Platform::RemoveNamedObject(other.CStr());
}

TEST(SoakRunTest, NothingHappensOutsideASoakRun) {
    const std::string name = UniqueStopName();
    SoakRun run(name.c_str());
    EXPECT_EQ(run.Update(false, true, 0), SoakEnd::kNone);
    EXPECT_FALSE(run.IsOpen());
    EXPECT_EQ(GetExitCode(), 0);
}

TEST(SoakRunTest, EndsWhenAnotherProcessReleasesTheStopSemaphore) {
    const std::string name = UniqueStopName();
    const int status = RunInChild([&name] {
        SoakRun run(name.c_str());
        if (run.Update(true, false, 0) != SoakEnd::kNone || !run.IsOpen()) return 10;
        if (run.Update(true, false, 0) != SoakEnd::kNone || GetExitCode() != 0) return 11;
        // Another process releases the semaphore while this one holds it.
        if (RunInChild([&name] { return ReleaseSoakStop(name.c_str()) ? 0 : 1; }) != 0) return 12;
        if (run.Update(true, false, 0) != SoakEnd::kStopReleased) return 13;
        return GetExitCode() == 1 ? 0 : 14;
    });
    EXPECT_EQ(status, 0);
}

TEST(SoakRunTest, EndsOnceTheRunLengthHasPassed) {
    struct Case {
        int32 minutes;
        double elapsed;
        SoakEnd expected;
    };
    const Case cases[] = {
        {30, 0.0, SoakEnd::kNone},
        {30, 1800.0, SoakEnd::kNone},  // more than the length is needed
        {30, 1800.5, SoakEnd::kRunLengthPassed},
        {0, 0.5, SoakEnd::kRunLengthPassed},
        {-1, 1.0e9, SoakEnd::kNone},  // read as unsigned: practically never
    };
    for (const Case& c : cases) {
        const std::string name = UniqueStopName();
        const int status = RunInChild([&] {
            FakeTimerClock fake;
            Stopwatch clock;
            clock.Start();
            gRunClock = &clock;
            SoakRun run(name.c_str(), &ReadRunClock);
            if (run.Update(true, true, c.minutes) != SoakEnd::kNone && c.minutes != 0) return 10;
            fake.AdvanceSeconds(c.elapsed);
            const SoakEnd end = run.Update(true, true, c.minutes);
            if (end != c.expected) return 11;
            return GetExitCode() == (c.expected == SoakEnd::kNone ? 0 : 1) ? 0 : 12;
        });
        EXPECT_EQ(status, 0) << c.minutes << " minutes, " << c.elapsed << " s";
    }
}

TEST(SoakRunTest, WithoutARunLengthOnlyTheSemaphoreEndsTheRun) {
    const std::string name = UniqueStopName();
    const int status = RunInChild([&name] {
        FakeTimerClock fake;
        Stopwatch clock;
        clock.Start();
        gRunClock = &clock;
        SoakRun run(name.c_str(), &ReadRunClock);
        fake.AdvanceSeconds(1.0e7);
        return run.Update(true, false, 1) == SoakEnd::kNone && GetExitCode() == 0 ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
