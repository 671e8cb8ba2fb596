#include "App/System/TestRunner.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "App/System/CmdLine.h"
#include "Base/Watchdog.h"
#include "Base/String.h"
#include "support/ChildProcess.h"

namespace {

std::vector<std::string> gRunOrder;
std::vector<std::string> gTitles;
uint32 gFlagsSeen = 0;

// A test that records its run and passes or fails its one check; it can
// also raise the exit status, as a quit request during the run would.
class RecordingTest : public Test {
public:
    RecordingTest(const char* name, bool passes = true, bool slow = false, bool raisesExit = false)
        : Test(name, slow), mPasses(passes), mRaisesExit(raisesExit) {}
    void Run() override {
        gRunOrder.push_back(GetName());
        gFlagsSeen = GetRunFlags();
        NS_TEST_CHECK(true);
        NS_TEST_CHECK(mPasses);
        if (mRaisesExit) SetExitCode(1);
    }

private:
    bool mPasses;
    bool mRaisesExit;
};

void RecordTitle(const char* title) { gTitles.push_back(title); }

class TestRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestRegistry::Get().Clear();
        gRunOrder.clear();
        gTitles.clear();
    }
    void TearDown() override { TestRegistry::Get().Clear(); }

    void AddAll(std::deque<RecordingTest>& tests) {
        for (RecordingTest& t : tests) TestRegistry::Get().Add(&t);
    }
    std::vector<std::string> RegistryOrder() const {
        std::vector<std::string> names;
        const Array<::Test*>& tests = TestRegistry::Get().GetTests();
        for (uint32 i = 0; i < tests.Size(); ++i) names.push_back(tests[i]->GetName());
        return names;
    }
};

TEST_F(TestRunnerTest, RunTestCountsResultsAndFlagsTheRun) {
    RecordingTest good("Good");
    RecordingTest bad("Bad", false);
    TestRegistry& registry = TestRegistry::Get();
    const uint32 before = GetRunFlags();

    EXPECT_TRUE(registry.RunTest(&good));
    EXPECT_EQ(gFlagsSeen & kRunFlagInTest, kRunFlagInTest);
    EXPECT_EQ(GetRunFlags(), before);
    EXPECT_EQ(GetTestCheckCount(), 2u);
    EXPECT_EQ(GetTestFailureCount(), 0u);

    EXPECT_FALSE(registry.RunTest(&bad));
    EXPECT_EQ(GetTestFailureCount(), 1u);
    // Once a test failed, a passing one still answers false.
    EXPECT_FALSE(registry.RunTest(&good));
    EXPECT_EQ(registry.GetRun(), 3u);
    EXPECT_EQ(registry.GetPassed(), 2u);
    EXPECT_EQ(registry.GetFailed(), 1u);
    EXPECT_EQ(GetRunFlags(), before);
}

TEST_F(TestRunnerTest, EmptyRegistryPassesWithoutTouchingTheTitle) {
    TestRunOptions options;
    options.setTitle = &RecordTitle;
    const TestRunResult result = RunRegisteredTests(options);
    EXPECT_TRUE(result.passed);
    EXPECT_EQ(result.run, 0u);
    EXPECT_TRUE(gTitles.empty());
}

TEST_F(TestRunnerTest, AllRegisteredTestsRunInOrderAndPass) {
    std::deque<RecordingTest> tests;
    tests.emplace_back("A");
    tests.emplace_back("B");
    tests.emplace_back("C");
    AddAll(tests);
    int pumps = 0;
    TestRunOptions options;
    options.pump = [](void* context) { ++*static_cast<int*>(context); };
    options.pumpContext = &pumps;

    const TestRunResult result = RunRegisteredTests(options);
    EXPECT_TRUE(result.passed);
    EXPECT_FALSE(result.interrupted);
    EXPECT_EQ(result.run, 3u);
    EXPECT_EQ(result.failed, 0u);
    EXPECT_EQ(gRunOrder, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(pumps, 4);  // once before the run, once after each test
}

TEST_F(TestRunnerTest, FailureStopsTheRunAndFailsIt) {
    std::deque<RecordingTest> tests;
    tests.emplace_back("A");
    tests.emplace_back("B", false);
    tests.emplace_back("C");
    AddAll(tests);
    const TestRunResult result = RunRegisteredTests(TestRunOptions{});
    EXPECT_FALSE(result.passed);
    EXPECT_EQ(result.failed, 1u);
    EXPECT_EQ(result.run, 2u);
    EXPECT_EQ(gRunOrder, (std::vector<std::string>{"A", "B"}));
}

TEST_F(TestRunnerTest, SlowTestsRunOnlyWhenAskedButCountInThePercentage) {
    std::deque<RecordingTest> tests;
    tests.emplace_back("A");
    tests.emplace_back("Slow", true, true);
    tests.emplace_back("C");
    tests.emplace_back("D");
    AddAll(tests);
    TestRunOptions options;
    options.setTitle = &RecordTitle;

    TestRunResult result = RunRegisteredTests(options);
    EXPECT_TRUE(result.passed);
    EXPECT_EQ(result.run, 3u);
    EXPECT_EQ(result.skipped, 1u);
    EXPECT_EQ(gRunOrder, (std::vector<std::string>{"A", "C", "D"}));
    EXPECT_EQ(gTitles, (std::vector<std::string>{"Tests 0% complete", "Tests 50% complete", "Tests 75% complete"}));

    gRunOrder.clear();
    options.includeSlow = true;
    result = RunRegisteredTests(options);
    EXPECT_EQ(result.run, 4u);
    EXPECT_EQ(result.skipped, 0u);
    EXPECT_EQ(gRunOrder, (std::vector<std::string>{"A", "Slow", "C", "D"}));
}

TEST_F(TestRunnerTest, FirstTestMovesOneTestToTheFront) {
    struct Case {
        const char* first;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {"C", {"C", "A", "B", "D"}},
        {"A", {"A", "B", "C", "D"}},
        {"D", {"D", "A", "B", "C"}},
        {"Nope", {"A", "B", "C", "D"}},
        {"", {"A", "B", "C", "D"}},
        {"c", {"A", "B", "C", "D"}},  // names match exactly
    };
    for (const Case& c : cases) {
        TestRegistry::Get().Clear();
        std::deque<RecordingTest> tests;
        tests.emplace_back("A");
        tests.emplace_back("B");
        tests.emplace_back("C");
        tests.emplace_back("D");
        AddAll(tests);
        TestRegistry::Get().RunTest(&tests[0]);
        TestRegistry::Get().SetFirstTest(String(c.first));
        EXPECT_EQ(RegistryOrder(), c.order) << c.first;
        EXPECT_EQ(TestRegistry::Get().GetRun(), 0u) << c.first;
    }
}

TEST_F(TestRunnerTest, RunCutShortByTheExitStatusIsNoSuccess) {
    // The exit status only rises, so the run happens in a child process.
    const int status = RunInChild([] {
        std::deque<RecordingTest> tests;
        tests.emplace_back("A");
        tests.emplace_back("Quit", true, false, true);
        tests.emplace_back("C");
        for (RecordingTest& t : tests) TestRegistry::Get().Add(&t);
        const TestRunResult result = RunRegisteredTests(TestRunOptions{});
        if (result.passed) return 10;
        if (!result.interrupted) return 11;
        if (result.run != 2 || gRunOrder.size() != 2) return 12;
        return 0;
    });
    EXPECT_EQ(status, 0);

    // A quit request raised by the last test to run cuts nothing short.
    const int lastStatus = RunInChild([] {
        std::deque<RecordingTest> tests;
        tests.emplace_back("A");
        tests.emplace_back("Quit", true, false, true);
        tests.emplace_back("Slow", true, true);
        for (RecordingTest& t : tests) TestRegistry::Get().Add(&t);
        const TestRunResult result = RunRegisteredTests(TestRunOptions{});
        return result.passed && !result.interrupted ? 0 : 1;
    });
    EXPECT_EQ(lastStatus, 0);
}

TEST(TestPercentTest, FloorOfIndexOverCount) {
    EXPECT_EQ(GetTestPercent(0, 0), 0);
    EXPECT_EQ(GetTestPercent(0, 3), 0);
    EXPECT_EQ(GetTestPercent(1, 3), 33);
    EXPECT_EQ(GetTestPercent(2, 3), 66);
    EXPECT_EQ(GetTestPercent(199, 200), 99);
}

}  // namespace
