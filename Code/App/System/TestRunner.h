#pragma once
// The engine's own unit-test harness. Modules hand test objects over through
// the Tests list of their TypeList; the frame's Init enters them into the
// process-wide TestRegistry (Add), and Start runs them with RunRegisteredTests
// when "-test" is given ("-testslow" also runs the slow ones, "-firsttest:X"
// moves test X to the front). A failed test stops the run at once.
//
// A test reports its checks with NS_TEST_CHECK; a check that fails counts a
// failure of the running test. Tests run on the main thread.
#include "Base/Array.h"
#include "Base/Types.h"

class String;

class Test {
public:
    // name must outlive the test (literal text).
    explicit Test(const char* name, bool slow = false) : mName(name), mSlow(slow) {}
    virtual ~Test() = default;
    virtual void Run() = 0;

    const char* GetName() const { return mName ? mName : ""; }
    bool IsSlow() const { return mSlow; }

    Test(const Test&) = delete;
    Test& operator=(const Test&) = delete;

private:
    const char* mName;
    bool mSlow;
};

// Counts one check of the running test; a false result also counts a failure.
void ReportTestCheck(bool passed);
// The running test's check and failure counts (reset before each test).
uint32 GetTestCheckCount();
uint32 GetTestFailureCount();

#define NS_TEST_CHECK(expr) ReportTestCheck(static_cast<bool>(expr))

// Whether a registered test is running (the test-running run flag).
bool IsRunningTest();
// 1 while no test runs, 0 while one does: the full-pass flag of the resource
// flush, so the flush that purges everything never runs under a test.
int32 IsNotRunningTest();

// The process-wide list of tests in run order, with the counters of the run.
// The registry does not own the tests: modules keep them alive for the run.
class TestRegistry {
public:
    static TestRegistry& Get();

    void Add(Test* test);  // null is ignored
    // Resets the three counters; a non-empty name moves the first test whose
    // name equals it exactly to the front (the others keep their order).
    void SetFirstTest(const String& name);
    // Runs one test with the test-running run flag set; true while no test of
    // the run has failed so far.
    bool RunTest(Test* test);

    const Array<Test*>& GetTests() const { return mTests; }
    uint32 GetPassed() const { return mPassed; }
    uint32 GetFailed() const { return mFailed; }
    uint32 GetRun() const { return mRun; }
    // Forgets every test and zeroes the counters (shutdown, tests).
    void Clear();

private:
    Array<Test*> mTests;
    uint32 mPassed = 0;
    uint32 mFailed = 0;
    uint32 mRun = 0;
};

// How one run of the registered tests is driven by its frame.
struct TestRunOptions {
    bool includeSlow = false;
    // Called after every test (the frame pumps its messages); may be null.
    void (*pump)(void* context) = nullptr;
    void* pumpContext = nullptr;
    // Shows "Tests N% complete" when the percentage changes; null when there
    // is no console window, and then no title is ever set.
    void (*setTitle)(const char* title) = nullptr;
};

struct TestRunResult {
    bool passed = false;       // every test run passed and the run was not cut short
    bool interrupted = false;  // the exit status rose while tests were still to run
    uint32 run = 0;
    uint32 failed = 0;
    uint32 skipped = 0;        // slow tests left out
    double seconds = 0.0;
};

// Runs the registry's tests in order: slow ones only with includeSlow; stops
// at the first failure, and when the exit status rises above 0 (such a run
// did not complete, so it does not count as passed). Logs the time taken and
// the failure count.
TestRunResult RunRegisteredTests(const TestRunOptions& options);

// The console title of a run at index (from 0) of count tests:
// floor(index / count * 100).
int32 GetTestPercent(uint32 index, uint32 count);
