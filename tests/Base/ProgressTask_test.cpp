#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/ProgressTask.h"
#include "Base/Timer.h"

namespace {

struct Event {
    std::string listener;
    std::string what;
    int32 progress;
    bool clockRunning;
    bool operator==(const Event& o) const {
        return listener == o.listener && what == o.what && progress == o.progress && clockRunning == o.clockRunning;
    }
};

std::ostream& operator<<(std::ostream& out, const Event& e) {
    return out << e.listener << ":" << e.what << "(" << e.progress << (e.clockRunning ? ", running)" : ", stopped)");
}

struct RecordingListener : ProgressListener {
    RecordingListener(const char* name, std::vector<Event>& log) : mName(name), mLog(log) {}
    void Add(const char* what, ProgressTask& task) {
        mLog.push_back({mName, what, task.GetProgress(), task.GetClock().IsRunning()});
    }
    void Begin(ProgressTask& task) override { Add("Begin", task); }
    void Update(ProgressTask& task) override { Add("Update", task); }
    void End(ProgressTask& task) override { Add("End", task); }
    void SetMainWindow(void*) override {}
    std::string mName;
    std::vector<Event>& mLog;
};

class ProgressTaskTest : public ::testing::Test {
protected:
    ~ProgressTaskTest() override {
        SetPrimaryProgressListener(nullptr);
        SetFallbackProgressListener(nullptr);
    }
    FakeTimerClock mClock;
    std::vector<Event> mLog;
    RecordingListener mPrimary{"primary", mLog};
    RecordingListener mFallback{"fallback", mLog};
};

TEST_F(ProgressTaskTest, ProgressArithmetic) {
    SetFallbackProgressListener(&mFallback);
    {
        ProgressTask task("Building Debug Ragdoll Data", false);
        EXPECT_STREQ(task.GetName().c_str(), "Building Debug Ragdoll Data");
        EXPECT_EQ(task.GetProgress(), 0);
        task.SetProgress(0);   // unchanged: nothing
        task.SetProgress(25);
        task.SetProgress(25);  // unchanged: nothing
        task.SetProgress(10);  // going back is a change too
        mClock.AdvanceSeconds(2.0);
    }
    const std::vector<Event> expected = {
        {"fallback", "Begin", 0, true},
        {"fallback", "Update", 25, true},
        {"fallback", "Update", 10, true},
        {"fallback", "End", 100, true},  // End runs before the clocks stop
    };
    EXPECT_EQ(mLog, expected);
}

TEST_F(ProgressTaskTest, SilencedTaskNotifiesNothingMore) {
    SetFallbackProgressListener(&mFallback);
    ProgressTask* task = new ProgressTask("Uploading level view", false);
    task->SetProgress(50);
    task->SetProgress(-1);
    EXPECT_TRUE(task->IsSilent());
    task->SetProgress(60);
    EXPECT_EQ(task->GetProgress(), -1) << "a silent task stays silent";
    mClock.AdvanceSeconds(1.0);
    const Stopwatch* clock = &task->GetClock();
    EXPECT_TRUE(clock->IsRunning());
    delete task;
    const std::vector<Event> expected = {
        {"fallback", "Begin", 0, true},
        {"fallback", "Update", 50, true},
        {"fallback", "Update", -1, true},
    };
    EXPECT_EQ(mLog, expected);
}

TEST_F(ProgressTaskTest, ListenerChoice) {
    struct Case {
        const char* what;
        bool installPrimary, installFallback, usePrimary;
        const char* expected;  // null: nobody is told
    };
    const Case cases[] = {
        {"primary asked and present", true, true, true, "primary"},
        {"primary asked but empty", false, true, true, "fallback"},
        {"primary present but not asked", true, true, false, "fallback"},
        {"only primary, not asked", true, false, false, nullptr},
        {"none installed", false, false, true, nullptr},
    };
    for (const Case& c : cases) {
        mLog.clear();
        SetPrimaryProgressListener(c.installPrimary ? &mPrimary : nullptr);
        SetFallbackProgressListener(c.installFallback ? &mFallback : nullptr);
        {
            ProgressTask task("task", c.usePrimary);
            task.SetProgress(5);
            EXPECT_EQ(task.GetProgress(), 5) << c.what;
        }
        if (!c.expected) {
            EXPECT_TRUE(mLog.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(mLog.size(), 3u) << c.what;
        for (const Event& e : mLog) EXPECT_EQ(e.listener, c.expected) << c.what;
        EXPECT_EQ(mLog.back().progress, 100) << c.what;
    }
}

TEST_F(ProgressTaskTest, UninstallingTheListenerWhileATaskRuns) {
    SetPrimaryProgressListener(&mPrimary);
    SetFallbackProgressListener(&mFallback);
    {
        ProgressTask task("task", true);
        EXPECT_EQ(SetPrimaryProgressListener(nullptr), &mPrimary);
        task.SetProgress(1);
    }
    ASSERT_EQ(mLog.size(), 3u);
    EXPECT_EQ(mLog[0].listener, "primary");
    EXPECT_EQ(mLog[1].listener, "fallback");
    EXPECT_EQ(mLog[2].listener, "fallback");
}

TEST_F(ProgressTaskTest, GpuTimerDeclStartsCleared) {
    GpuTimerDecl decl("GPU", "Procedurals");
    EXPECT_FALSE(decl.mEnabled);
    EXPECT_FALSE(decl.mActive);
    EXPECT_EQ(decl.mQueryBegin, 0);
    EXPECT_EQ(decl.mQueryEnd, 0);
    EXPECT_FALSE(decl.mPending);
}

}  // namespace
