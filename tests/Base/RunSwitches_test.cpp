// The run switches are replaced while other threads read them: the default
// command line is parsed after the content cache's thread has started.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Base/RunEnv.h"

namespace {

RunSwitches AllRunSwitches(bool on) {
    RunSwitches switches;
    switches.mSilent = switches.mSmoke = switches.mVerbose = on;
    switches.mClient = switches.mRebuild = switches.mStrippedForced = on;
    return switches;
}

bool IsMixedRecord(const RunSwitches& s) {
    const bool first = s.mSilent;
    return s.mSmoke != first || s.mVerbose != first || s.mClient != first || s.mRebuild != first ||
           s.mStrippedForced != first;
}

}  // namespace

TEST(RunSwitches, ReplacedWhileAnotherThreadReadsThemEachReadSeesOneWholeRecord) {
    const RunSwitches saved = GetRunSwitches();
    SetStrippedInstallationForTesting(0);
    SetRunSwitches(AllRunSwitches(false));

    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0}, reads{0}, strippedSeen{0};
    std::thread reader([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            const RunSwitches seen = GetRunSwitches();
            if (IsMixedRecord(seen)) ++mixed;
            if (IsStrippedInstallation()) ++strippedSeen;
            ++reads;
        }
    });
    for (int i = 0; i < 20000 || reads.load() < 100; ++i) SetRunSwitches(AllRunSwitches(i % 2 == 0));
    SetRunSwitches(AllRunSwitches(true));
    // The last record is the one every later read sees.
    while (strippedSeen.load() == 0) std::this_thread::yield();
    stop = true;
    reader.join();

    EXPECT_EQ(mixed.load(), 0) << "a read saw parts of two records";
    EXPECT_TRUE(IsStrippedInstallation());
    SetRunSwitches(AllRunSwitches(false));
    EXPECT_FALSE(IsStrippedInstallation());
    SetRunSwitches(saved);
    SetStrippedInstallationForTesting(-1);
}
