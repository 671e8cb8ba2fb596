// The stop requests of the operating system (interrupt, terminate, hang-up)
// end the run like a quit command: the exit status rises to 1, the frame
// loop ends after the current frame and the frame shuts down normally.
#include <csignal>

#include "App/Frame/ProcessEntry.h"
#include "App/System/CmdLine.h"

namespace {
extern "C" void OnStopSignal(int) {
    // SetExitCode is a lock-free atomic update, safe inside a signal handler.
    SetExitCode(1);
}
}  // namespace

void InstallStopSignals() {
    struct sigaction action = {};
    action.sa_handler = &OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}
