#pragma once
// The console of dedicated servers and tools: the controlling terminal when
// the process has one. Opening never fails the frame: without a terminal the
// console stays closed (IsConsoleOpen false) and writes go nowhere. The log
// keeps its own output (standard error); ConsoleWrite is for the frame's own
// texts. Console stop events (interrupt, close, log-off, shutdown) end the
// main loop through the exit status 2.
#include "Base/Types.h"

// Opens the console (no effect when it is open already); always true.
bool OpenConsoleWindow();
void CloseConsoleWindow();
bool IsConsoleOpen();

// Writes text to the console, when one is open.
void ConsoleWrite(const char* text);
// Sets the terminal's title (control characters are left out).
void SetConsoleWindowTitle(const char* title);

enum ConsoleEvent : int32 {
    kConsoleCtrlC = 0,
    kConsoleBreak = 1,
    kConsoleClose = 2,
    kConsoleLogoff = 5,
    kConsoleShutdown = 6,
};
// A console event: the stop events raise the exit status to 2 and answer
// true; any other event answers false. Safe inside a signal handler.
bool ConsoleCtrlHandler(int32 event);
