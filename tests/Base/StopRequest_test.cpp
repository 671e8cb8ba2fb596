// Stop requests of the operating system: each of the three signals runs the
// installed callback in a child process, which then ends normally.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "App/System/CmdLine.h"
#include "Base/Platform/Signals.h"
#include "Base/Thread.h"

namespace {

volatile sig_atomic_t gCalls = 0;
void CountCall() {
    gCalls = gCalls + 1;
    SetExitCode(1);
}

enum Outcome { kExitedZero, kKilledBySignal, kOther };

// Forks a child that installs the handler (or installs and then removes it),
// tells the parent it is ready, and waits up to about 20 s for the callback.
// The child exits 0 when the callback ran exactly once and raised the exit
// status to 1.
Outcome RunChild(int signal, bool removeAgain, int& detail) {
    int ready[2];
    if (pipe(ready) != 0) return kOther;
    const pid_t child = fork();
    if (child < 0) return kOther;
    if (child == 0) {
        close(ready[0]);
        ResetExitCodeForTesting();
        const bool installed = Platform::InstallStopRequestHandler(&CountCall);
        if (removeAgain) Platform::InstallStopRequestHandler(nullptr);
        const char byte = installed ? 'r' : 'x';
        if (write(ready[1], &byte, 1) != 1) _exit(3);
        for (int i = 0; i < 2000 && gCalls == 0; ++i) usleep(10000);
        _exit(gCalls == 1 && GetExitCode() == 1 ? 0 : 2);
    }
    close(ready[1]);
    char byte = 0;
    const bool gotReady = read(ready[0], &byte, 1) == 1 && byte == 'r';
    close(ready[0]);
    if (gotReady) kill(child, signal);
    else kill(child, SIGKILL);
    int status = 0;
    if (waitpid(child, &status, 0) != child) return kOther;
    if (!gotReady) return kOther;
    if (WIFEXITED(status)) {
        detail = WEXITSTATUS(status);
        return detail == 0 ? kExitedZero : kOther;
    }
    if (WIFSIGNALED(status)) {
        detail = WTERMSIG(status);
        return kKilledBySignal;
    }
    return kOther;
}

TEST(StopRequest, EachStopSignalRunsTheCallback) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        int detail = -1;
        EXPECT_EQ(RunChild(signal, false, detail), kExitedZero) << "detail " << detail;
    }
}

TEST(StopRequest, RemovedHandlerLeavesTheDefaultAction) {
    int detail = -1;
    EXPECT_EQ(RunChild(SIGTERM, true, detail), kKilledBySignal);
    EXPECT_EQ(detail, SIGTERM);
}

// A run stuck in a wait that never ends (here: a wait on a semaphore nobody
// releases) is not kept alive by it: the first request runs the callback,
// the second ends the process with status 1.
TEST(StopRequest, SecondRequestEndsARunStuckInAWait) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        ResetExitCodeForTesting();
        Platform::InstallStopRequestHandler(&CountCall);
        Semaphore never(0, 1);
        const char byte = 'r';
        if (write(ready[1], &byte, 1) != 1) _exit(3);
        alarm(30);  // the test's own bound, should the requests not end it
#if defined(__SANITIZE_THREAD__)
        // The thread checker holds a signal back until the thread passes
        // through a call it knows; a futex wait without end is restarted
        // after the signal and never left, so the handler would never run.
        // Waits that end now and then leave the run just as stuck and let
        // the held-back handler run between them.
        for (;;) never.Wait(100);
#else
        never.WaitAlertable();
#endif
        _exit(4);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    usleep(50000);
    kill(child, SIGTERM);
    usleep(200000);
    EXPECT_EQ(waitpid(child, nullptr, WNOHANG), 0) << "the first request only asks";
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
