// Frame fences on a clock of the test's own: issuing, the deadline of three
// frame times, reused records, waiting and finishing.
#include <gtest/gtest.h>

#include "graphics/drivers/gl/GlFences.h"

namespace glfencestest {

// The test's clock: sleeping advances it.
double gFenceTestNow = 0.0;
int gFenceTestSleeps = 0;
int gFenceTestFlushes = 0;

double FenceTestNow() { return gFenceTestNow; }
void FenceTestSleep(double seconds) {
    ++gFenceTestSleeps;
    gFenceTestNow += seconds;
}
void FenceTestFlush() { ++gFenceTestFlushes; }

class GlFenceRingTest : public ::testing::Test {
protected:
    void SetUp() override {
        gFenceTestNow = 100.0;
        gFenceTestSleeps = gFenceTestFlushes = 0;
        mRing.Setup();
    }
    GlFenceRing mRing{GlFenceRing::Hooks{FenceTestNow, FenceTestSleep, FenceTestFlush}};
};

TEST_F(GlFenceRingTest, OpenFenceIsPendingUntilItsDeadlinePasses) {
    const uint32 first = mRing.GetCurrentId();
    EXPECT_EQ(first >> 29, 1u);  // record 1 opens first
    EXPECT_TRUE(mRing.IsPending(first));
    EXPECT_FALSE(mRing.IsPending(mRing.GetPreviousId()));
    mRing.Issue(0.1f);  // passed 0.3 s from now
    EXPECT_NE(mRing.GetCurrentId(), first);
    EXPECT_EQ(mRing.GetPreviousId(), first);
    EXPECT_TRUE(mRing.IsPending(first));
    gFenceTestNow += 0.29;
    EXPECT_TRUE(mRing.IsPending(first));
    gFenceTestNow += 0.02;
    EXPECT_FALSE(mRing.IsPending(first));
    EXPECT_EQ(gFenceTestSleeps, 0);
}

TEST_F(GlFenceRingTest, WaitSleepsUntilTheDeadlineAfterAFlush) {
    const uint32 fence = mRing.GetCurrentId();
    mRing.Wait(fence);  // still open: nothing to wait for
    EXPECT_EQ(gFenceTestSleeps, 0);
    mRing.Issue(1.0f);
    mRing.Wait(fence);
    EXPECT_EQ(gFenceTestFlushes, 1);
    EXPECT_GE(gFenceTestNow, 103.0);
    EXPECT_FALSE(mRing.IsPending(fence));
    const double after = gFenceTestNow;
    mRing.Wait(fence);  // passed: no second wait
    EXPECT_EQ(gFenceTestNow, after);
}

// A fence from nine frames ago names a reused record: passed. At most seven
// fences are outstanding, so issuing the eighth waits for the oldest.
TEST_F(GlFenceRingTest, ReusedRecordsCountAsPassedAndTheRingBoundsWaiting) {
    const uint32 old = mRing.GetCurrentId();
    for (int frame = 0; frame < 9; ++frame) mRing.Issue(10.0f);
    EXPECT_FALSE(mRing.IsPending(old));
    EXPECT_GE(gFenceTestSleeps, 1);  // an oldest fence (30 s deadline) was waited for
    EXPECT_TRUE(mRing.IsPending(mRing.GetCurrentId()));
}

TEST_F(GlFenceRingTest, WaitIssuedIssuesAnOpenFenceFirst) {
    const uint32 fence = mRing.GetCurrentId();
    mRing.WaitIssued(fence, 0.5f);
    EXPECT_NE(mRing.GetCurrentId(), fence);
    EXPECT_GE(gFenceTestNow, 101.5);
    EXPECT_FALSE(mRing.IsPending(fence));
}

TEST_F(GlFenceRingTest, FinishPassesEveryFenceAndOpensTheNext) {
    const uint32 a = mRing.GetCurrentId();
    mRing.Issue(0.2f);
    const uint32 b = mRing.GetCurrentId();
    mRing.Finish();
    EXPECT_FALSE(mRing.IsPending(a));
    EXPECT_FALSE(mRing.IsPending(b));
    EXPECT_TRUE(mRing.IsPending(mRing.GetCurrentId()));
    EXPECT_NE(mRing.GetCurrentId(), b);
    mRing.Reset();
    EXPECT_EQ(mRing.GetCurrentId(), 0u);
    EXPECT_FALSE(mRing.IsPending(mRing.GetCurrentId()));
}

}  // namespace glfencestest
