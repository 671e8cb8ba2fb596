#pragma once
// A test program holds every test file of its folder, and CTest runs each case
// in a process of its own. A file's global set-up (types registered, a root
// folder made) belongs to that file's tests: AddFileEnvironment adds it as a
// global environment that only sets up when the run includes a test of the
// file that adds it, so one file's set-up never meets another's.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace testsupport {

class FileEnvironment : public ::testing::Environment {
public:
    FileEnvironment(::testing::Environment* inner, const char* file) : mInner(inner), mFile(file) {}

    void SetUp() override {
        mActive = RunsTestOf(mFile);
        if (!mActive) return;
        // Two files' set-ups in one process would meet in the process-wide
        // registry and root folder: refuse clearly instead.
        static const char* sActiveFile = nullptr;
        if (sActiveFile) {
            mActive = false;
            ADD_FAILURE() << "the tests of " << sActiveFile << " and " << mFile
                          << " each need a global set-up of their own: run them in separate processes "
                             "(ctest does, one case per process) or narrow --gtest_filter to one file";
            return;
        }
        sActiveFile = mFile;
        mInner->SetUp();
    }

    void TearDown() override {
        if (mActive) mInner->TearDown();
    }

private:
    // Environments set up after the filter is applied, so should_run() tells
    // which tests this process runs.
    static bool RunsTestOf(const char* file) {
        const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
        for (int i = 0; i < unit.total_test_suite_count(); ++i) {
            const ::testing::TestSuite* suite = unit.GetTestSuite(i);
            for (int j = 0; j < suite->total_test_count(); ++j) {
                const ::testing::TestInfo* info = suite->GetTestInfo(j);
                if (info->should_run() && std::strcmp(info->file(), file) == 0) return true;
            }
        }
        return false;
    }

    std::unique_ptr<::testing::Environment> mInner;
    const char* mFile;
    bool mActive = false;
};

}  // namespace testsupport

// Adds the environment for the tests of the calling file (the default
// argument names the file of the call).
inline ::testing::Environment* AddFileEnvironment(::testing::Environment* environment,
                                                  const char* file = __builtin_FILE()) {
    return ::testing::AddGlobalTestEnvironment(new testsupport::FileEnvironment(environment, file));
}
