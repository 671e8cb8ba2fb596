#include "App/System/RunReports.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Base/Watchdog.h"
#include "Base/Array.h"
#include "Base/Assert.h"
#include "Base/Log.h"
#include "Base/Memory.h"

NS_DEFINE_HEAP(gHeapReportsTest, "ReportsTest");

namespace {

std::string gLogText;
void CaptureLog(const char* line) { gLogText += line; }

// Collects every line that reaches the log sink while it lives.
class LogCapture {
public:
    LogCapture() {
        gLogText.clear();
        mPrevious = GetLogOutput();
        SetLogOutput(&CaptureLog);
    }
    ~LogCapture() { SetLogOutput(mPrevious); }
    const std::string& Text() const { return gLogText; }

private:
    LogOutputFn mPrevious;
};

TEST(HeapFreedReportTest, NamesTheHeapWhenThereIsOne) {
    MemHeap heap = {"Temp", 0, 1, nullptr, 0, 0, 0, 0};
    MemHeap unnamed = {nullptr, 0, 1, nullptr, 0, 0, 0, 0};
    struct Case {
        const MemHeap* heap;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, "Sys [Info]: All memory was freed!\n"},
        {&heap, "Sys [Info]: All Temp memory was freed!\n"},
        {&unnamed, "Sys [Info]: All memory was freed!\n"},
    };
    for (const Case& c : cases) {
        char buf[kHeapFreedTextSize];
        EXPECT_EQ(FormatHeapFreedText(buf, sizeof(buf), c.heap), std::strlen(c.expected));
        EXPECT_STREQ(buf, c.expected);
    }
    // A small buffer is never overrun.
    char small[8];
    FormatHeapFreedText(small, sizeof(small), &heap);
    EXPECT_EQ(std::strlen(small), 7u);
}

TEST(HeapFreedReportTest, ReportsGoToTheLogVerbatim) {
    LogCapture log;
    ReportHeapFreed(nullptr);
    ReportAllSmartPtrsDestroyed();
    EXPECT_EQ(log.Text(), "Sys [Info]: All memory was freed!\nSys [Info]: All smart pointers were destroyed!\n");
}

TEST(HeapFreedReportTest, AllocatorReportsAnEmptiedHeap) {
    LogCapture log;
    SetHeapEmptiedCallback(&ReportHeapFreed);
    EnableHeapEmptyReports();
    void* block = MemAlloc(&gHeapReportsTest, 64, false);
    ASSERT_NE(block, nullptr);
    gLogText.clear();
    MemFree(&gHeapReportsTest, block);
    SetHeapEmptiedCallback(nullptr);
    EXPECT_NE(log.Text().find("Sys [Info]: All ReportsTest memory was freed!\n"), std::string::npos) << log.Text();
}

TEST(HeapReportLineTest, ValuesEndAtColumn45) {
    struct Case {
        const char* label;
        const char* name;
        uint64 value;
        uint64 total;
        const char* expected;
    };
    const Case cases[] = {
        {"Physical Memory", nullptr, 1234567, 2345678,
         "Error [Info]:     P.Memory:         1,234,567 / 2,345,678\n"},
        {"Heap", "Size", 0, 1024, "Error [Info]:     Heap Size:                0 / 1,024\n"},
        {"Physical", nullptr, 5, 5, "Error [Info]:     Physical:                 5 / 5\n"},
        // A line already past the column is not padded.
        {"A very long label that passes the column", "X", 1000, 1,
         "Error [Info]:     A very long label that passes the column X: 1,000 / 1\n"},
    };
    for (const Case& c : cases) {
        char buf[kHeapReportLineSize];
        const uint32 n = FormatHeapReportLine(buf, sizeof(buf), c.label, c.name, c.value, c.total);
        EXPECT_STREQ(buf, c.expected);
        EXPECT_EQ(n, std::strlen(c.expected));
    }
    char buf[kHeapReportLineSize];
    FormatHeapReportLine(buf, sizeof(buf), "Physical Memory", nullptr, 1234567, 2345678);
    EXPECT_EQ(std::strstr(buf, "1,234,567") + 9 - buf, 45);
}

TEST(HeapReportLineTest, CutLinesStayInTheBufferAndEndTheLine) {
    std::string label(300, 'L');
    char buf[kHeapReportLineSize];
    std::memset(buf, '#', sizeof(buf));
    const uint32 n = FormatHeapReportLine(buf, sizeof(buf), label.c_str(), "Size", 1, 2);
    EXPECT_EQ(n, kHeapReportLineSize - 1);
    EXPECT_EQ(buf[n - 1], '\n');
    EXPECT_EQ(buf[n], '\0');
}

AssertRecord gSeenAssert;
int gAssertCalls = 0;
bool RecordAssert(const AssertRecord& record) {
    gSeenAssert = record;
    ++gAssertCalls;
    return false;
}

TEST(OutOfMemoryReportTest, ReportNamesTheFailedRequestAndTheHeaps) {
    LogCapture log;
    WriteOutOfMemoryReport("Temp", 1048576);
    const std::string& text = log.Text();
    EXPECT_EQ(text.rfind("Sys [Info]:\nError [Info]: Failed to allocate 1,048,576 bytes (Temp)\nError [Info]:\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("Error [Info]:     Average FPS: "), std::string::npos);
    EXPECT_NE(text.find("Error [Info]:     Heap Size: "), std::string::npos);
    EXPECT_NE(text.find("Error [Info]:     Temp Allocs: "), std::string::npos);
    EXPECT_NE(text.find("Error [Info]:     Res Size: "), std::string::npos);
    EXPECT_NE(text.find("Error [Info]:     Buckets:              Bytes / Allocs\n"), std::string::npos);
}

TEST(OutOfMemoryReportTest, AllocationFailureReportsOnceAndRaisesTheAssertion) {
    LogCapture log;
    const AssertHandler previousHandler = GetAssertHandler();
    SetAssertHandler(&RecordAssert);
    SetOutOfMemoryCallback(&ReportOutOfMemory);
    gAssertCalls = 0;

    EXPECT_EQ(MemAlloc(&gHeapReportsTest, kMemMaxRequest, true), nullptr);
    // The report silenced the callback, so a second failure reports nothing.
    EXPECT_EQ(GetOutOfMemoryCallback() == &ReportOutOfMemory, false);
    EXPECT_EQ(MemAlloc(&gHeapReportsTest, kMemMaxRequest, true), nullptr);

    SetAssertHandler(previousHandler);
    SetOutOfMemoryCallback(nullptr);
    EXPECT_EQ(gAssertCalls, 1);
    EXPECT_STREQ(gSeenAssert.Expression, "Out of Memory");
    EXPECT_STREQ(gSeenAssert.Function, "OutOfMemory");
    EXPECT_TRUE(gSeenAssert.Fatal);
    EXPECT_NE(log.Text().find("Error [Info]: Failed to allocate "), std::string::npos);
    EXPECT_NE(log.Text().find("bytes (ReportsTest)\n"), std::string::npos) << log.Text();
}

TEST(AssertReportTest, FormatWithAndWithoutFunction) {
    struct Case {
        const char* function;
        const char* expected;
    };
    const Case cases[] = {
        {"Bar", "Assert [Error]: Foo(12): Assertion failed in Bar(): (x > 0)\n"},
        {nullptr, "Assert [Error]: Foo(12): Assertion failed: (x > 0)\n"},
    };
    for (const Case& c : cases) {
        AssertRecord record = {};
        record.Expression = "x > 0";
        record.Function = c.function;
        record.File = "Foo";
        record.Line = 12;
        char buf[kAssertReportSize];
        FormatAssertReport(buf, sizeof(buf), record);
        EXPECT_STREQ(buf, c.expected);
    }
}

TEST(AssertReportTest, SilencedAssertionsReturnAndOthersEndTheProcess) {
    AssertRecord record = {};
    record.Expression = "x > 0";
    record.Function = "Bar";
    record.File = "Foo";
    record.Line = 12;

    const uint32 flags = GetRunFlags();
    SetRunFlags(flags | kRunFlagSilenceAsserts);
    {
        LogCapture log;
        EXPECT_FALSE(ReportAssert(record));
        EXPECT_TRUE(log.Text().empty());
    }
    SetRunFlags(flags & ~kRunFlagSilenceAsserts);
    EXPECT_DEATH(ReportAssert(record), "Assert \\[Error\\]: Foo\\(12\\): Assertion failed in Bar\\(\\): \\(x > 0\\)");
    SetRunFlags(flags);
}

TEST(BenchmarkReportTest, ListsEveryFrameAndTheTotal) {
    LogCapture log;
    Array<float> frames;
    frames.PushBack(0.5f);
    frames.PushBack(0.25f);
    LogBenchmarkFrameTimes(frames, 0.75);
    EXPECT_EQ(log.Text(),
              "BEGIN BENCHMARK FRAME TIMES\n0,0.500000\n1,0.250000\nTotal Time: 0.750000\nEND BENCHMARK FRAME TIMES\n");
}

}  // namespace
