#include "App/System/TestRunner.h"

#include <atomic>
#include <cstring>

#include "App/System/CmdLine.h"
#include "Base/Watchdog.h"
#include "Base/Format.h"
#include "Base/Log.h"
#include "Base/String.h"
#include "Base/Timer.h"

namespace {
// Counters of the running test (reset before each one).
std::atomic<uint32> gCheckCount{0};
std::atomic<uint32> gFailureCount{0};
}  // namespace

void ReportTestCheck(bool passed) {
    gCheckCount.fetch_add(1, std::memory_order_relaxed);
    if (!passed) gFailureCount.fetch_add(1, std::memory_order_relaxed);
}

uint32 GetTestCheckCount() { return gCheckCount.load(std::memory_order_relaxed); }
uint32 GetTestFailureCount() { return gFailureCount.load(std::memory_order_relaxed); }

bool IsRunningTest() { return (GetRunFlags() & kRunFlagInTest) != 0; }
int32 IsNotRunningTest() { return IsRunningTest() ? 0 : 1; }

// ---------------------------------------------------------------------------

TestRegistry& TestRegistry::Get() {
    static TestRegistry sRegistry;
    return sRegistry;
}

void TestRegistry::Add(Test* test) {
    if (test) mTests.PushBack(test);
}

void TestRegistry::SetFirstTest(const String& name) {
    mPassed = 0;
    mFailed = 0;
    mRun = 0;
    if (name.IsEmpty()) return;
    for (uint32 i = 0; i < mTests.Size(); ++i) {
        Test* test = mTests[i];
        if (std::strcmp(test->GetName(), name.CStr()) != 0) continue;
        // Shift the tests before it one place back, keeping their order.
        for (uint32 j = i; j > 0; --j) mTests[j] = mTests[j - 1];
        mTests[0] = test;
        return;
    }
}

bool TestRegistry::RunTest(Test* test) {
    if (!test) return mFailed == 0;
    const uint32 savedFlags = GetRunFlags();
    SetRunFlags(savedFlags | kRunFlagInTest);
    gCheckCount.store(0, std::memory_order_relaxed);
    gFailureCount.store(0, std::memory_order_relaxed);

    test->Run();

    ++mRun;
    if (GetTestFailureCount() > 0) {
        ++mFailed;
        gLogSys.Print(kLogError, "Test %s failed %u of %u checks", test->GetName(), GetTestFailureCount(),
                      GetTestCheckCount());
    } else {
        ++mPassed;
    }
    SetRunFlags(savedFlags);
    return mFailed == 0;
}

void TestRegistry::Clear() {
    mTests.Clear();
    mPassed = 0;
    mFailed = 0;
    mRun = 0;
}

// ---------------------------------------------------------------------------

int32 GetTestPercent(uint32 index, uint32 count) {
    if (count == 0) return 0;
    return int32(uint64(index) * 100u / count);
}

TestRunResult RunRegisteredTests(const TestRunOptions& options) {
    TestRegistry& registry = TestRegistry::Get();
    TestRunResult result;
    if (options.pump) options.pump(options.pumpContext);

    Stopwatch clock;
    clock.Start();

    // The game configuration is the generic one while no game module is
    // linked, so the tests never see a game's own configuration.
    const Array<Test*>& tests = registry.GetTests();
    const uint32 count = uint32(tests.Size());
    const uint32 failedBefore = registry.GetFailed();
    int32 shownPercent = -1;
    bool failed = false;
    for (uint32 index = 0; index < count; ++index) {
        Test* test = tests[index];
        if (test->IsSlow() && !options.includeSlow) {
            ++result.skipped;
            continue;
        }
        ++result.run;
        if (!registry.RunTest(test)) {
            failed = true;
            break;
        }
        if (options.pump) options.pump(options.pumpContext);
        if (GetExitCode() != 0) {
            // Tests after this one would not run: the run is incomplete.
            for (uint32 rest = index + 1; rest < count && !result.interrupted; ++rest)
                result.interrupted = !tests[rest]->IsSlow() || options.includeSlow;
            break;
        }
        if (options.setTitle) {
            const int32 percent = GetTestPercent(index, count);
            if (percent != shownPercent) {
                shownPercent = percent;
                char title[64];
                FormatString(title, sizeof(title), "Tests %d%% complete", percent);
                options.setTitle(title);
            }
        }
    }

    clock.Stop();
    result.seconds = clock.GetSeconds();
    result.failed = registry.GetFailed() - failedBefore;
    result.passed = !failed && !result.interrupted;
    if (failed) {
        gLogSys.Print(kLogError, "Tests failed: %u of %u run (%.3f s)", result.failed, result.run, result.seconds);
    } else if (result.interrupted) {
        gLogSys.Print(kLogWarning, "Tests interrupted after %u of %u (%.3f s)", result.run, count, result.seconds);
    } else {
        gLogSys.Print(kLogInfo, "Tests passed: %u run, %u slow left out (%.3f s)", result.run, result.skipped,
                      result.seconds);
    }
    return result;
}
