// The stop requests of the operating system (interrupt, terminate, hang-up)
// end the run like a quit command: the exit status rises to 1, the frame
// loop ends after the current frame and the frame shuts down normally.
#include "App/Frame/ProcessEntry.h"
#include "App/System/CmdLine.h"
#include "Base/Platform/Signals.h"

namespace {
void OnStopRequest() {
    // SetExitCode is a lock-free atomic update, safe inside a signal handler.
    SetExitCode(1);
}
}  // namespace

void InstallStopSignals() { Platform::InstallStopRequestHandler(&OnStopRequest); }
