// The stop requests of the operating system (interrupt, terminate, hang-up)
// are this platform's console stop events: they go through the console's
// event handler like a closed console window, which raises the exit status;
// the frame loop ends after the current frame and the frame shuts down.
#include "App/Entry/ProcessEntry.h"
#include "App/System/ConsoleWindow.h"
#include "Base/Platform/Signals.h"

namespace {
void OnStopRequest() {
    // The handler only raises the atomic exit status: safe inside a signal handler.
    ConsoleCtrlHandler(kConsoleClose);
}
}  // namespace

void InstallStopSignals() { Platform::InstallStopRequestHandler(&OnStopRequest); }
