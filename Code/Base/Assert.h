#pragma once
// Assertions. NS_ASSERT(expr) checks expr in every build without NDEBUG; a
// failure fills an AssertRecord and calls the installed assertion handler.
// When the handler returns true the process stops at the assertion site.
//
// The default handler writes
//   "Assert [Error]: <file>(<line>): Assertion failed in <function>(): (<expr>)"
// through LogWrite and aborts. The crash handler installs its own.
#include "Base/Types.h"

struct AssertRecord {
    uintptr ReturnAddress;  // where the failing assertion returns to
    uintptr StackPointer;   // stack pointer at the assertion
    uintptr FramePointer;   // frame pointer at the assertion
    const char* Expression; // the failed condition
    const char* Function;   // may be null
    const char* File;
    int32 Line;
    bool Fatal;             // the program cannot go on after it
};

// Returns true when the assertion site is to stop the process.
using AssertHandler = bool (*)(const AssertRecord& record);

void SetAssertHandler(AssertHandler handler);  // null restores the default handler
AssertHandler GetAssertHandler();
bool DefaultAssertHandler(const AssertRecord& record);  // logs and aborts

// Formats the report line ("Assert [Error]: ...\n") into buf; returns its length.
uint32 FormatAssertText(char* buf, uint32 size, const AssertRecord& record);

// Called by the assertion macros: builds the record and runs the handler;
// stops the process when the handler returns true.
void AssertFailed(const char* expression, const char* function, const char* file, int32 line, bool fatal);

#if defined(NDEBUG)
#define NS_ASSERT(expr) ((void)sizeof(!(expr)))
#else
#define NS_ASSERT(expr) \
    ((expr) ? (void)0 : AssertFailed(#expr, __func__, __FILE__, __LINE__, false))
#endif
