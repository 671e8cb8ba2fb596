#include "App/System/RunReports.h"

#include <cstdlib>
#include <cstring>

#include "Base/Watchdog.h"
#include "Base/Array.h"
#include "Base/Assert.h"
#include "Base/Format.h"
#include "Base/Log.h"
#include "Base/Memory.h"
#include "Base/Stats.h"
#include "Base/Symbol.h"

namespace {

constexpr const char kReportPrefix[] = "Error [Info]:     ";  // 18 characters
constexpr const char kPhysicalPrefix[] = "Physical ";

// Appends text at buf + n within size; returns the new length.
uint32 AppendText(char* buf, uint32 size, uint32 n, const char* text) {
    if (n + 1 >= size) return n;
    return n + SafeStrCopy(buf + n, size - n, text);
}

uint32 AppendFill(char* buf, uint32 size, uint32 n, uint32 column) {
    while (n < column && n + 1 < size) buf[n++] = ' ';
    buf[n] = 0;
    return n;
}

void LogLine(const char* text) { LogWrite(kLogInfo, text); }

void LogFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogFormatted(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    FormatStringV(text, sizeof(text), format, args);
    va_end(args);
    LogLine(text);
}

}  // namespace

// ---------------------------------------------------------------------------

uint32 FormatHeapFreedText(char* buf, uint32 size, const MemHeap* heap) {
    if (!buf || size == 0) return 0;
    buf[0] = 0;
    if (heap && heap->mName)
        return FormatString(buf, size, "Sys [Info]: All %s memory was freed!\n", heap->mName);
    return FormatString(buf, size, "Sys [Info]: All memory was freed!\n");
}

void ReportHeapFreed(MemHeap* heap) {
    // Runs under the allocator's lock: a stack buffer and the sink only.
    char text[kHeapFreedTextSize];
    FormatHeapFreedText(text, sizeof(text), heap);
    LogLine(text);
}

void ReportAllSmartPtrsDestroyed() { LogLine("Sys [Info]: All smart pointers were destroyed!\n"); }

// ---------------------------------------------------------------------------

uint32 FormatHeapReportLine(char* buf, uint32 size, const char* label, const char* name, uint64 value, uint64 total) {
    if (!buf || size == 0) return 0;
    buf[0] = 0;
    uint32 n = AppendText(buf, size, 0, kReportPrefix);
    if (label) {
        const size_t physical = sizeof(kPhysicalPrefix) - 1;
        if (std::strncmp(label, kPhysicalPrefix, physical) == 0) {
            n = AppendText(buf, size, n, "P.");
            label += physical;
        }
        n = AppendText(buf, size, n, label);
    }
    if (name) {
        n = AppendText(buf, size, n, " ");
        n = AppendText(buf, size, n, name);
    }
    n = AppendText(buf, size, n, ": ");
    char number[32];
    const uint32 digits = FormatThousands(number, sizeof(number), value);
    if (n + digits < kHeapReportValueColumn) n = AppendFill(buf, size, n, kHeapReportValueColumn - digits);
    n = AppendText(buf, size, n, number);
    n = AppendText(buf, size, n, " / ");
    FormatThousands(number, sizeof(number), total);
    n = AppendText(buf, size, n, number);
    // A line cut by the buffer still ends with its line feed.
    if (n + 1 < size) {
        buf[n++] = '\n';
        buf[n] = 0;
    } else if (n > 0) {
        buf[n - 1] = '\n';
    }
    return n;
}

void HeapReportLine(const char* label, const char* name, uint64 value, uint64 total) {
    char line[kHeapReportLineSize];
    FormatHeapReportLine(line, sizeof(line), label, name, value, total);
    LogLine(line);
}

void HeapReport(const char* label, const MemHeap* heap) {
    MemStats stats = {};
    MemGetStats(nullptr, &stats);
    const MemHeapFigures figures = heap ? GetHeapFigures(const_cast<MemHeap*>(heap)) : MemHeapFigures{};
    const uint64 bytes = heap ? figures.bytesInUse : stats.bytesInUse;
    const uint64 blocks = heap ? figures.liveAllocs : stats.liveBlocks;
    HeapReportLine(label, "Size", bytes, stats.footprint);
    HeapReportLine(label, "Allocs", blocks, stats.segments);
}

// ---------------------------------------------------------------------------

void WriteOutOfMemoryReport(const char* heapName, size_t size) {
    char number[32];
    FormatThousands(number, sizeof(number), uint64(size));
    LogLine("Sys [Info]:\n");
    LogFormatted("Error [Info]: Failed to allocate %s bytes (%s)\n", number, heapName ? heapName : "?");
    LogLine("Error [Info]:\n");

    // Frames per second from the average frame time (0 before any frame).
    double fps = 0.0;
    if (const StatsMgr* stats = GetStatsMgr()) {
        const double seconds = stats->GetAverageFrameSeconds();
        if (seconds > 0.0) fps = 1.0 / seconds;
    }
    char rate[32];
    FloatToText(rate, sizeof(rate), 1, float(fps));
    LogFormatted("Error [Info]:     Average FPS: %s\n", rate);

    HeapReport("Heap", nullptr);
    HeapReport("Temp", &gHeapTemp);
    HeapReport("Res", &gHeapResource);

    LogLine("Error [Info]:\n");
    LogLine("Error [Info]:     Buckets:              Bytes / Allocs\n");
    // A copy taken under the allocator's lock (other threads go on allocating);
    // nothing is allocated for it.
    MemHeapFigures heaps[256];
    const uint32 listed = CopyHeapList(heaps, 256);
    for (uint32 i = 0; i < listed && i < 256; ++i)
        if (heaps[i].bytesInUse != 0) HeapReportLine(heaps[i].name, nullptr, heaps[i].bytesInUse, heaps[i].liveAllocs);
    LogLine("Error [Info]:\n");

    // The symbol table's usage, read only by the main thread.
    if (IsMainThread() & 1u) {
        const SymbolTable& symbols = GetSymbolTable();
        LogFormatted("Error [Info]:     Symbols: %u blocks, %u pages, %u large texts\n", symbols.GetBlockCount(),
                     symbols.GetPageCount(), symbols.GetLargeTextCount());
    }
}

void ReportOutOfMemory(const char* heapName, size_t size) {
    SetOutOfMemoryCallback(nullptr);
    WriteOutOfMemoryReport(heapName, size);
    // Fatal: with the frame's assertion handler the process ends here.
    AssertFailed("Out of Memory", "OutOfMemory", __FILE__, __LINE__, true);
}

// ---------------------------------------------------------------------------

uint32 FormatAssertReport(char* buf, uint32 size, const AssertRecord& record) {
    return FormatAssertText(buf, size, record);
}

bool ReportAssert(const AssertRecord& record) {
    if (GetRunFlags() & kRunFlagSilenceAsserts) return false;
    char text[kAssertReportSize];
    FormatAssertReport(text, sizeof(text), record);
    LogWrite(kLogInfo, text);
    std::abort();
}

// ---------------------------------------------------------------------------

void LogBenchmarkFrameTimes(const Array<float>& frameSeconds, double totalSeconds) {
    LogLine("BEGIN BENCHMARK FRAME TIMES\n");
    char line[kBenchmarkLineSize];
    for (uint32 i = 0; i < frameSeconds.Size(); ++i) {
        FormatString(line, sizeof(line), "%u,%f\n", i, double(frameSeconds[i]));
        LogLine(line);
    }
    FormatString(line, sizeof(line), "Total Time: %f\n", totalSeconds);
    LogLine(line);
    LogLine("END BENCHMARK FRAME TIMES\n");
}

void WriteSoakStatsReports() {
    StatsMgr* stats = GetStatsMgr();
    if (!stats) return;
    const struct {
        uint32 mode;
        const char* name;
    } kinds[] = {{kStatAverage, "AVERAGE"}, {kStatPeak, "PEAK"}};
    for (const auto& kind : kinds) {
        gLogSys.Print(kLogInfo, "Soak statistics (%s):", kind.name);
        stats->LogStats(kind.mode);
    }
}
