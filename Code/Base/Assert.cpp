#include "Base/Assert.h"

#include <atomic>
#include <cstdlib>

#include "Base/Format.h"
#include "Base/Log.h"

namespace {

std::atomic<AssertHandler> gAssertHandler{&DefaultAssertHandler};

constexpr uint32 kAssertTextSize = 256;

}  // namespace

void SetAssertHandler(AssertHandler handler) {
    gAssertHandler.store(handler ? handler : &DefaultAssertHandler, std::memory_order_release);
}

AssertHandler GetAssertHandler() { return gAssertHandler.load(std::memory_order_acquire); }

uint32 FormatAssertText(char* buf, uint32 size, const AssertRecord& record) {
    if (!buf || size == 0) return 0;
    buf[0] = 0;
    uint32 n = FormatString(buf, size, "Assert [Error]: %s(%d): Assertion failed",
                            record.File ? record.File : "", record.Line);
    if (record.Function) n += FormatString(buf + n, size - n, " in %s()", record.Function);
    n += FormatString(buf + n, size - n, ": (%s)\n", record.Expression ? record.Expression : "");
    // A report cut by the buffer still ends its line.
    if (n > 0 && buf[n - 1] != '\n') buf[n - 1] = '\n';
    return n;
}

bool DefaultAssertHandler(const AssertRecord& record) {
    char text[kAssertTextSize];
    FormatAssertText(text, sizeof(text), record);
    LogWrite(kLogInfo, text);
    std::abort();
}

__attribute__((noinline)) void AssertFailed(const char* expression, const char* function, const char* file,
                                            int32 line, bool fatal) {
    volatile char marker = 0;
    AssertRecord record;
    record.ReturnAddress = reinterpret_cast<uintptr>(__builtin_return_address(0));
    record.StackPointer = reinterpret_cast<uintptr>(&marker);
    record.FramePointer = reinterpret_cast<uintptr>(__builtin_frame_address(0));
    record.Expression = expression;
    record.Function = function;
    record.File = file;
    record.Line = line;
    record.Fatal = fatal;
    AssertHandler handler = GetAssertHandler();
    if (handler(record)) std::abort();
}
