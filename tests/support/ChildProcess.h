#pragma once
// Runs a piece of a test in a forked child process, for code that changes
// process-wide state that never goes back (the exit status only rises).
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

// The body's result is the child's exit status; a child killed by a signal
// gives 128 + the signal number, a failed fork or wait -1.
inline int RunInChild(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) _exit(body());
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
