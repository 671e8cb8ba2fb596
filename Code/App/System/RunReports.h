#pragma once
// The frame's process-wide reports: the allocator callbacks (a heap emptied,
// memory exhausted), the assertion report, the all-handles-destroyed note
// and the benchmark frame-time listing. The report lines carry their own
// "<channel> [<level>]: " prefix and go straight to the log sink LogWrite,
// without time stamps and without allocating (the allocator callbacks can
// run under the allocator's lock or after an allocation failed).
#include "Base/Types.h"

struct MemHeap;
struct AssertRecord;
template <typename T>
class Array;

// Buffer sizes of the report lines.
constexpr uint32 kHeapFreedTextSize = 128;
constexpr uint32 kHeapReportLineSize = 128;
constexpr uint32 kAssertReportSize = 256;
constexpr uint32 kBenchmarkLineSize = 1024;
// The value of a heap report line ends at this column.
constexpr uint32 kHeapReportValueColumn = 45;

// "Sys [Info]: All <heap> memory was freed!\n", or without a heap
// "Sys [Info]: All memory was freed!\n". Returns the length.
uint32 FormatHeapFreedText(char* buf, uint32 size, const MemHeap* heap);
// The allocator's heap-emptied callback: the text above to the log.
void ReportHeapFreed(MemHeap* heap);
// "Sys [Info]: All smart pointers were destroyed!\n" to the log.
void ReportAllSmartPtrsDestroyed();

// One line of a heap report: "Error [Info]:     " + label (a label that
// begins with "Physical " is written "P." + the rest) + optional " " + name,
// ": ", the value with "," groups ending at column 45, " / ", the total and a
// line feed; at most 127 characters. Returns the length.
uint32 FormatHeapReportLine(char* buf, uint32 size, const char* label, const char* name, uint64 value, uint64 total);
void HeapReportLine(const char* label, const char* name, uint64 value, uint64 total);
// The lines (label, "Size", bytes in use, footprint) and (label, "Allocs",
// live blocks, segments); a heap reports its own bytes and blocks against
// the whole space's footprint and segments. Null: the whole space.
void HeapReport(const char* label, const MemHeap* heap);

// The out-of-memory report without its final assertion: the failed request,
// the average frame rate, the space and the "Temp" and "Res" heaps, one line
// per listed heap holding bytes, and (on the main thread) the symbol table.
void WriteOutOfMemoryReport(const char* heapName, size_t size);
// The allocator's out-of-memory callback: silences itself (a failure inside
// the report does not report again), writes the report above, then raises
// the fatal assertion "Out of Memory" through the installed handler.
void ReportOutOfMemory(const char* heapName, size_t size);

// "Assert [Error]: <file>(<line>): Assertion failed[ in <function>()]:
// (<expr>)\n" in at most 255 characters. Returns the length.
uint32 FormatAssertReport(char* buf, uint32 size, const AssertRecord& record);
// An assertion handler: nothing (false) while assertions are silenced by the
// run flags; otherwise the report line to LogWrite and the process aborts.
bool ReportAssert(const AssertRecord& record);

// "BEGIN BENCHMARK FRAME TIMES", one "<i>,<seconds>" line per frame,
// "Total Time: <seconds>" and "END BENCHMARK FRAME TIMES" to the log.
void LogBenchmarkFrameTimes(const Array<float>& frameSeconds, double totalSeconds);

// The statistics reports of a soak run at its end: every statistic's average
// (sample mode 1) and its peak (sample mode 2), each under a heading line
// "Soak statistics (AVERAGE):" / "Soak statistics (PEAK):".
void WriteSoakStatsReports();
