#include "Base/Log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string LogStd(const String& s) { return std::string(s.mData, s.mLength); }

std::vector<std::string>* gLines = nullptr;

void CollectLine(const char* line) { gLines->push_back(line); }

void CollectToSink(void* context, const char* line) {
    static_cast<std::vector<std::string>*>(context)->push_back(line);
}

// Routes the output routine into `lines`, with time stamps on and the log
// clock stopped (so every stamp reads 0.000); restores everything afterwards.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        gLines = &lines;
        previousOutput = GetLogOutput();
        SetLogOutput(&CollectLine);
        StopLogClock();
        SetLogTimeStamps(true);
        SetLoggingFilter(nullptr, kLogInfo);
    }
    void TearDown() override {
        SetLoggingFilter(nullptr, kLogInfo);
        SetLogTimeStamps(true);
        StartLogClock();
        SetLogOutput(previousOutput);
        gLines = nullptr;
    }

    std::vector<std::string> lines;
    LogOutputFn previousOutput = nullptr;
};

TEST_F(LogTest, LineCarriesStampChannelAndLevel) {
    gLogSys.Begin(kLogInfo) << "All memory was freed!\n";
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "0.000 Sys [Info]: All memory was freed!\n");

    SetLogTimeStamps(false);
    LogChannel res("Res");
    res.Begin(kLogWarning) << "loaded " << 42 << " of " << 1.5f << " in " << String("Town") << "\n";
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Res [Warning]: loaded 42 of 1.5 in Town\n");
    EXPECT_STREQ(res.PendingText(), "");  // emptied after it was handed on

    gLogSys.Print(kLogInfo, "%d items in %s", 3, "cache");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "Sys [Info]: 3 items in cache\n");
}

TEST_F(LogTest, MessageIsHandedOnOnlyAtALineFeed) {
    LogChannel c("Part");
    c.Begin(kLogInfo) << "first";
    c << " second";
    EXPECT_TRUE(lines.empty());
    c << " third\n";
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "0.000 Part [Info]: first second third\n");
}

TEST_F(LogTest, ThreadsAndChannelsKeepTheirOwnMessages) {
    SetLogTimeStamps(false);
    LogChannel a("A");
    LogChannel b("B");
    a.Begin(kLogInfo) << "outer ";
    b.Begin(kLogInfo) << "inner\n";  // another channel inside a message
    std::thread worker([&] { a.Begin(kLogWarning) << "from " << "worker\n"; });
    worker.join();
    a << "done\n";
    EXPECT_EQ(lines, (std::vector<std::string>{"B [Info]: inner\n", "A [Warning]: from worker\n", "A [Info]: outer done\n"}));

    lines.clear();
    std::vector<std::thread> printers;
    for (int t = 0; t < 4; ++t)
        printers.emplace_back([t] {
            for (int i = 0; i < 200; ++i) gLogSys.Print(kLogInfo, "thread %d line %d", t, i);
        });
    for (std::thread& p : printers) p.join();
    ASSERT_EQ(lines.size(), 800u);
    int perThread[4] = {};
    for (const std::string& line : lines) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "Sys [Info]: thread %d line %d\n", &t, &i), 2) << line;
        ASSERT_GE(t, 0);
        ASSERT_LT(t, 4);
        EXPECT_EQ(i, perThread[t]++);  // in order, none lost or mixed
    }
}

struct LogsWhenDestroyed {
    ~LogsWhenDestroyed() { gLogSys.Begin(kLogInfo) << "written " << 2 << " at exit\n"; }
};

TEST(LogExitTest, ChannelsStillWorkInDestructorsAtExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SetLogOutput(nullptr);
            SetLogTimeStamps(false);
            gLogSys.Begin(kLogInfo) << "before exit\n";  // the thread's table exists
            static LogsWhenDestroyed logger;
            std::exit(0);
        },
        testing::ExitedWithCode(0), "Sys \\[Info\\]: written 2 at exit");
}

TEST_F(LogTest, LevelNames) {
    const char* const names[] = {"Diag", "Stat", "None", "Error", "Warning", "Info", "Debug", "Debug", "Debug"};
    const int32 levels[] = {0, 1, 2, 3, 4, 5, 6, 7, 1000};
    for (int i = 0; i < 9; ++i) EXPECT_STREQ(GetLogLevelName(levels[i]), names[i]) << levels[i];
    EXPECT_EQ(FindLogLevel("warning"), kLogWarning);
    EXPECT_EQ(FindLogLevel("DEBUG"), kLogDebug);
    EXPECT_EQ(FindLogLevel("Verbose"), -1);
}

TEST_F(LogTest, FilteredMessageDropsEveryWriteUntilTheNextBegin) {
    LogChannel c("Flt");
    EXPECT_EQ(c.mFilterLevel, kLogInfo);  // new channels take the default filter
    c.Begin(kLogDebug) << "hidden";
    c << " still hidden\n";
    c << "and this\n";
    EXPECT_TRUE(lines.empty());
    EXPECT_STREQ(c.PendingText(), "");

    c.Begin(kLogError) << "shown\n";
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "0.000 Flt [Error]: shown\n");

    struct Case {
        int32 filter;
        int32 level;
        bool passes;
    };
    const Case cases[] = {
        {kLogNone, kLogDiag, true},     {kLogNone, kLogNone, true},   {kLogNone, kLogError, false},
        {kLogInfo, kLogWarning, true},  {kLogInfo, kLogDebug, false}, {kLogDebug, kLogDebug, true},
        {kLogDebug, 7, false},
    };
    for (const Case& k : cases) {
        c.mFilterLevel = k.filter;
        lines.clear();
        c.Begin(k.level) << "x\n";
        EXPECT_EQ(lines.size(), k.passes ? 1u : 0u) << k.filter << "/" << k.level;
    }
}

TEST_F(LogTest, SetLoggingFilter) {
    LogChannel a("AlphaChan");
    LogChannel b("BetaChan");

    EXPECT_FALSE(SetLoggingFilter(nullptr, 7));
    EXPECT_FALSE(SetLoggingFilter(nullptr, -1));
    EXPECT_FALSE(SetLoggingFilter("NoSuchChannel", kLogInfo));

    EXPECT_TRUE(SetLoggingFilter(nullptr, kLogDebug));  // every channel and the default
    EXPECT_EQ(a.mFilterLevel, kLogDebug);
    EXPECT_EQ(b.mFilterLevel, kLogDebug);
    EXPECT_EQ(gLogSys.mFilterLevel, kLogDebug);
    EXPECT_EQ(GetDefaultLoggingFilter(), kLogDebug);
    LogChannel late("LateChan");
    EXPECT_EQ(late.mFilterLevel, kLogDebug);
    EXPECT_TRUE(lines.empty());

    // A named channel announces the change on itself, even when its filter
    // would drop an "Info" line.
    EXPECT_TRUE(SetLoggingFilter(nullptr, kLogError));
    EXPECT_TRUE(SetLoggingFilter("alphachan", kLogWarning));
    EXPECT_EQ(a.mFilterLevel, kLogWarning);
    EXPECT_EQ(b.mFilterLevel, kLogError);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "0.000 AlphaChan [Info]: Set logging filter to [Warning]\n");

    EXPECT_TRUE(SetLoggingFilterByName("BetaChan", String("warning")));
    EXPECT_EQ(b.mFilterLevel, kLogWarning);
    EXPECT_FALSE(SetLoggingFilterByName("BetaChan", String("Loud")));
    EXPECT_EQ(b.mFilterLevel, kLogWarning);
    EXPECT_TRUE(SetLoggingFilterByName(nullptr, String("Debug")));
    EXPECT_EQ(b.mFilterLevel, kLogDebug);
    EXPECT_EQ(FindLogChannel("betachan"), &b);
}

TEST_F(LogTest, EscapedBreaksSplitIntoPrefixedLines) {
    LogWrite(kLogError, "Res [Error]: a\\nb");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Res [Error]: a\n");
    EXPECT_EQ(lines[1], "Res [Error]: b");

    lines.clear();
    LogWrite(kLogInfo, "0.000 Res [Info]: one\\ntwo\\nthree\n");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "0.000 Res [Info]: one\n");
    EXPECT_EQ(lines[1], "0.000 Res [Info]: two\n");
    EXPECT_EQ(lines[2], "0.000 Res [Info]: three\n");

    lines.clear();
    LogWrite(kLogInfo, "Assert [Error]: a.cpp(1): Assertion failed: (s == \"x\\ny\")\n");  // whole
    LogWrite(kLogInfo, "no prefix\\nhere");                                               // whole
    LogWrite(kLogInfo, "plain text\n");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Assert [Error]: a.cpp(1): Assertion failed: (s == \"x\\ny\")\n");
    EXPECT_EQ(lines[1], "no prefix\\nhere");

    lines.clear();
    const std::string longPiece(400, 'z');
    LogWrite(kLogInfo, ("Res [Info]: " + longPiece + "\\nend").c_str());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), 255u);  // cut to the line buffer, line feed kept
    EXPECT_EQ(lines[0], "Res [Info]: " + std::string(242, 'z') + "\n");
    EXPECT_EQ(lines[1], "Res [Info]: end");
}

TEST_F(LogTest, CaptureCollectsErrorsAndWarningsOfItsScope) {
    LogChannel c("Cap");
    LogCaptureList outer;
    PushLogCapture(&outer);
    c.Begin(kLogError) << "broken file\n";
    c.Begin(kLogInfo) << "just news\n";
    c.Begin(kLogWarning) << "odd value\n";
    ASSERT_EQ(outer.Count(), 2u);
    EXPECT_EQ(LogStd(outer[0]), "0.000 Cap [Error]: broken file\n");
    EXPECT_EQ(LogStd(outer[1]), "0.000 Cap [Warning]: odd value\n");

    PushNoLogCapture();  // an empty entry hides the outer list
    c.Begin(kLogError) << "not captured\n";
    EXPECT_EQ(PopLogCapture(), nullptr);
    EXPECT_EQ(outer.Count(), 2u);

    {
        LogCaptureList inner;
        ScopedLogCapture scope(&inner);
        LogWrite(kLogError, "Res [Error]: a\\nb");  // captured whole, not split
        ASSERT_EQ(inner.Count(), 1u);
        EXPECT_EQ(LogStd(inner[0]), "Res [Error]: a\\nb");
    }
    EXPECT_EQ(outer.Count(), 2u);

    c.Begin(kLogDebug) << "filtered out\n";  // never reaches the sink
    EXPECT_EQ(outer.Count(), 2u);
    EXPECT_EQ(PopLogCapture(), &outer);
    EXPECT_EQ(PopLogCapture(), nullptr);  // empty stack

    c.Begin(kLogError) << "nobody listens\n";
    EXPECT_EQ(outer.Count(), 2u);
    EXPECT_EQ(lines.size(), 7u);  // capturing never stops the output
}

TEST_F(LogTest, EachThreadHasItsOwnCaptureStack) {
    LogCaptureList mainList;
    PushLogCapture(&mainList);
    LogCaptureList workerList;
    std::thread worker([&] {
        LogWrite(kLogError, "W [Error]: uncaptured\n");
        PushLogCapture(&workerList);
        LogWrite(kLogWarning, "W [Warning]: on the worker\n");
        DropLogCapture();
    });
    worker.join();
    DropLogCapture();
    EXPECT_EQ(mainList.Count(), 0u);
    ASSERT_EQ(workerList.Count(), 1u);
    EXPECT_EQ(LogStd(workerList[0]), "W [Warning]: on the worker\n");
}

TEST_F(LogTest, CaptureListGrowsPastManyEntriesAndDeepStacks) {
    LogCaptureList list;
    PushLogCapture(&list);
    for (int i = 0; i < 40; ++i) PushNoLogCapture();  // past the 32 entries kept inline
    LogWrite(kLogError, "X [Error]: hidden\n");
    for (int i = 0; i < 40; ++i) DropLogCapture();
    for (int i = 0; i < 100; ++i) LogWrite(kLogError, (String("X [Error]: ") + i + "\n").CStr());
    EXPECT_EQ(PopLogCapture(), &list);
    ASSERT_EQ(list.Count(), 100u);
    EXPECT_EQ(LogStd(list[99]), "X [Error]: 99\n");
    list.Clear();
    EXPECT_TRUE(list.IsEmpty());
}

TEST_F(LogTest, SinksReceiveTheSameLines) {
    std::vector<std::string> fileLines;
    ASSERT_TRUE(AddLogSink(&CollectToSink, &fileLines));
    gLogSys.Begin(kLogInfo) << "to both\n";
    LogWrite(kLogInfo, "Res [Info]: a\\nb");
    RemoveLogSink(&CollectToSink, &fileLines);
    gLogSys.Begin(kLogInfo) << "only the output\n";
    EXPECT_EQ(fileLines, (std::vector<std::string>{"0.000 Sys [Info]: to both\n", "Res [Info]: a\n", "Res [Info]: b"}));
    EXPECT_EQ(lines.size(), 4u);
}

TEST_F(LogTest, DefaultOutputIsStandardError) {
    SetLogOutput(nullptr);
    EXPECT_EQ(GetLogOutput(), &LogOutputStandardError);
    testing::internal::CaptureStderr();
    gLogSys.Begin(kLogInfo) << "All memory was freed!\n";
    gLogSys.Begin(kLogDebug) << "not shown\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "0.000 Sys [Info]: All memory was freed!\n");
}

TEST_F(LogTest, ClockStampsElapsedSeconds) {
    EXPECT_EQ(GetLogClockSeconds(), 0.0);
    StartLogClock();
    const double t = GetLogClockSeconds();
    EXPECT_GE(t, 0.0);
    EXPECT_LT(t, 3600.0);
    gLogSys.Begin(kLogInfo) << "stamped\n";
    ASSERT_EQ(lines.size(), 1u);
    // "<seconds with three decimals> Sys [Info]: stamped\n"
    const std::string& line = lines[0];
    const size_t space = line.find(' ');
    ASSERT_NE(space, std::string::npos);
    ASSERT_GE(space, 5u);
    EXPECT_EQ(line[space - 4], '.');
    EXPECT_EQ(line.substr(space), " Sys [Info]: stamped\n");
}

}  // namespace
