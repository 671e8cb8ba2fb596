#include "App/System/ConsoleWindow.h"

#include <atomic>
#include <cstring>

#include "App/System/CmdLine.h"
#include "Base/Platform/Console.h"

namespace {
// The console's output handle; -1 while no console is open.
std::atomic<int32> gConsoleOut{-1};
}  // namespace

bool OpenConsoleWindow() {
    if (gConsoleOut.load() >= 0) return true;
    const int32 handle = Platform::OpenConsoleOutput();
    int32 expected = -1;
    if (handle >= 0 && !gConsoleOut.compare_exchange_strong(expected, handle)) Platform::CloseConsoleOutput(handle);
    // The stop events of the console are the process's stop signals, which
    // the frame installs for every run.
    return true;
}

void CloseConsoleWindow() {
    const int32 handle = gConsoleOut.exchange(-1);
    Platform::CloseConsoleOutput(handle);
}

bool IsConsoleOpen() { return gConsoleOut.load() >= 0; }

void ConsoleWrite(const char* text) {
    const int32 handle = gConsoleOut.load();
    if (handle < 0 || !text) return;
    Platform::WriteConsoleOutput(handle, text, std::strlen(text));
}

void SetConsoleWindowTitle(const char* title) {
    const int32 handle = gConsoleOut.load();
    if (handle < 0 || !title) return;
    Platform::SetConsoleOutputTitle(handle, title);
}

bool ConsoleCtrlHandler(int32 event) {
    switch (event) {
        case kConsoleCtrlC:
        case kConsoleBreak:
        case kConsoleClose:
        case kConsoleLogoff:
        case kConsoleShutdown:
            SetExitCode(2);
            return true;
        default:
            return false;
    }
}
