// Process services over the Linux system calls.
#include "Base/Platform/Process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace Platform {

namespace {

void SetErrorText(char* errorText, uint32 errorSize, const char* what, int error) {
    if (errorText && errorSize > 0) std::snprintf(errorText, errorSize, "%s: %s", what, std::strerror(error));
}

uint32 CopyOut(const std::string& text, char* buffer, uint32 size) {
    if (size > 0) {
        size_t n = text.size() < size - 1 ? text.size() : size - 1;
        std::memcpy(buffer, text.data(), n);
        buffer[n] = 0;
    }
    return static_cast<uint32>(text.size());
}

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Writes to a pipe without letting a child that closed its end raise SIGPIPE
// in this process.
void WriteIgnoringBrokenPipe(int fd, const char* data, uint64 size) {
    sigset_t pipeSet, oldSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    sigset_t pendingBefore;
    sigpending(&pendingBefore);
    bool wasPending = sigismember(&pendingBefore, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);
    uint64 done = 0;
    bool broken = false;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            broken = errno == EPIPE;
            break;
        }
        done += static_cast<uint64>(n);
    }
    if (broken && !wasPending) {
        struct timespec zero = {0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);
}

bool Spawn(pid_t* pid, const char* program, const char* const* argv, posix_spawn_file_actions_t* actions,
           posix_spawnattr_t* attr) {
    char* const* args = const_cast<char* const*>(argv);
    int rc = std::strchr(program, '/') ? posix_spawn(pid, program, actions, attr, args, environ)
                                       : posix_spawnp(pid, program, actions, attr, args, environ);
    errno = rc;
    return rc == 0;
}

}  // namespace

bool StartChildProcess(const char* const* argv, const char* workingFolder, ChildProcess* child, char* errorText,
                       uint32 errorSize) {
    *child = ChildProcess();
    if (!argv || !argv[0] || !argv[0][0]) {
        SetErrorText(errorText, errorSize, "no program", EINVAL);
        return false;
    }
    // The program is found before the child changes its folder.
    std::string program = argv[0];
    if (workingFolder && program.find('/') != std::string::npos && program[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof(cwd))) program = std::string(cwd) + "/" + program;
    }

    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        int error = errno;
        for (int* p : {inPipe, outPipe, errPipe}) {
            CloseFd(p[0]);
            CloseFd(p[1]);
        }
        SetErrorText(errorText, errorSize, "pipe", error);
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    if (workingFolder && workingFolder[0]) posix_spawn_file_actions_addchdir_np(&actions, workingFolder);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t noSignals, defaults;
    sigemptyset(&noSignals);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &noSignals);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    bool started = Spawn(&pid, program.c_str(), argv, &actions, &attr);
    int spawnError = errno;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);

    // The child's ends belong to the child alone.
    CloseFd(inPipe[0]);
    CloseFd(outPipe[1]);
    CloseFd(errPipe[1]);
    if (!started) {
        CloseFd(inPipe[1]);
        CloseFd(outPipe[0]);
        CloseFd(errPipe[0]);
        SetErrorText(errorText, errorSize, argv[0], spawnError);
        return false;
    }
    child->pid = pid;
    child->inputFd = inPipe[1];
    child->outputFd = outPipe[0];
    child->errorFd = errPipe[0];
    return true;
}

void ReadChildStream(int32 fd, ProcessStreamReader reader, void* context) {
    char chunk[kProcessReadChunk];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (reader) reader(context, chunk, static_cast<uint32>(n));
    }
    if (reader) reader(context, nullptr, 0);
}

void WriteChildInput(const ChildProcess* child, const char* data, uint64 size) {
    if (child->inputFd >= 0 && data && size > 0) WriteIgnoringBrokenPipe(child->inputFd, data, size);
}

void CloseChildFd(int32* fd) { CloseFd(*fd); }

int32 WaitChildProcess(ChildProcess* child) {
    CloseFd(child->inputFd);
    CloseFd(child->outputFd);
    CloseFd(child->errorFd);
    if (child->pid <= 0) return -1;
    int status = 0;
    pid_t rc;
    while ((rc = waitpid(child->pid, &status, 0)) < 0 && errno == EINTR) {
    }
    child->pid = -1;
    if (rc < 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

bool IsProcessRunning(uint32 processId) {
    if (processId == 0) return false;
    return kill(pid_t(processId), 0) == 0 || errno == EPERM;
}

bool LaunchDetached(const char* const* argv, char* errorText, uint32 errorSize) {
    if (!argv || !argv[0] || !argv[0][0]) {
        SetErrorText(errorText, errorSize, "no program", EINVAL);
        return false;
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    posix_spawnattr_setsigmask(&attr, &noSignals);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    bool started = Spawn(&pid, argv[0], argv, nullptr, &attr);
    int error = errno;
    posix_spawnattr_destroy(&attr);
    if (!started) SetErrorText(errorText, errorSize, argv[0], error);
    return started;
}

// ---- Shared libraries -------------------------------------------------------

namespace {
std::mutex gLibraryMutex;
std::string gLibraryFolder;
}  // namespace

void SetLibrarySearchFolder(const char* folder) {
    std::lock_guard<std::mutex> lock(gLibraryMutex);
    gLibraryFolder = folder ? folder : "";
}

void* LoadLibrary(const char* name) {
    if (!name || !name[0]) return nullptr;
    if (!std::strchr(name, '/')) {
        std::string folder;
        {
            std::lock_guard<std::mutex> lock(gLibraryMutex);
            folder = gLibraryFolder;
        }
        if (!folder.empty()) {
            if (folder.back() != '/') folder += '/';
            if (void* lib = dlopen((folder + name).c_str(), RTLD_NOW | RTLD_LOCAL)) return lib;
        }
    }
    return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void* GetLibrarySymbol(void* library, const char* symbol) { return library ? dlsym(library, symbol) : nullptr; }

void FreeLibrary(void* library) {
    if (library) dlclose(library);
}

uint32 GetLibraryPath(void* library, char* buffer, uint32 size) {
    struct link_map* map = nullptr;
    if (!library || dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || !map->l_name[0]) return 0;
    return ResolvePath(map->l_name, buffer, size);
}

uint32 ResolvePath(const char* path, char* buffer, uint32 size) {
    char* resolved = realpath(path, nullptr);
    if (!resolved) return 0;
    uint32 n = CopyOut(resolved, buffer, size);
    std::free(resolved);
    return n;
}

// ---- Alertable waiting ------------------------------------------------------

namespace {
struct AlertableSource {
    int32 fd;
    AlertableCompletion completion;
    void* context;
    pthread_t owner;
};
// Sources of every thread; each thread polls only its own. Guarded so that a
// source may be removed from another thread than its owner.
std::mutex gAlertableMutex;
std::vector<AlertableSource> gAlertableSources;

int64 MonotonicMs() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}
}  // namespace

bool AddAlertableSource(int32 fd, AlertableCompletion completion, void* context) {
    if (fd < 0 || !completion) return false;
    std::lock_guard<std::mutex> lock(gAlertableMutex);
    for (AlertableSource& s : gAlertableSources) {
        if (s.fd == fd) {
            s = {fd, completion, context, pthread_self()};
            return true;
        }
    }
    gAlertableSources.push_back({fd, completion, context, pthread_self()});
    return true;
}

void RemoveAlertableSource(int32 fd) {
    std::lock_guard<std::mutex> lock(gAlertableMutex);
    for (size_t i = 0; i < gAlertableSources.size(); ++i) {
        if (gAlertableSources[i].fd == fd) {
            gAlertableSources.erase(gAlertableSources.begin() + static_cast<long>(i));
            return;
        }
    }
}

bool SleepAlertable(uint32 milliseconds) {
    const bool forever = milliseconds == 0xFFFFFFFFu;
    const int64 end = MonotonicMs() + milliseconds;
    const pthread_t self = pthread_self();
    for (;;) {
        std::vector<AlertableSource> mine;
        {
            std::lock_guard<std::mutex> lock(gAlertableMutex);
            for (const AlertableSource& s : gAlertableSources)
                if (pthread_equal(s.owner, self)) mine.push_back(s);
        }
        std::vector<pollfd> fds;
        fds.reserve(mine.size());
        for (const AlertableSource& s : mine) fds.push_back({s.fd, POLLIN, 0});
        int64 left = forever ? -1 : end - MonotonicMs();
        if (!forever && left < 0) left = 0;
        int rc = poll(fds.empty() ? nullptr : fds.data(), fds.size(), forever ? -1 : static_cast<int>(left));
        if (rc < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (rc == 0) return false;
        bool ran = false;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLERR | POLLHUP))) continue;
            bool stillThere = false;
            {
                std::lock_guard<std::mutex> lock(gAlertableMutex);
                for (const AlertableSource& s : gAlertableSources)
                    if (s.fd == mine[i].fd && s.completion == mine[i].completion && s.context == mine[i].context)
                        stillThere = true;
            }
            if (!stillThere) continue;
            mine[i].completion(mine[i].context);
            ran = true;
        }
        if (ran) return true;
        // Every ready source went away meanwhile: keep waiting out the time.
    }
}

// ---- Console and user folders -----------------------------------------------

bool IsConsoleInputWaiting() {
    if (!isatty(0)) return false;
    pollfd fd = {0, POLLIN, 0};
    return poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN);
}

const char* GetEnvironment(const char* name) { return std::getenv(name); }

uint32 GetUserDataBaseFolder(char* buffer, uint32 size) {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return CopyOut(data, buffer, size);
    std::string home;
    const char* envHome = std::getenv("HOME");
    if (envHome && envHome[0] == '/') {
        home = envHome;
    } else {
        struct passwd pw;
        struct passwd* found = nullptr;
        char text[4096];
        if (getpwuid_r(getuid(), &pw, text, sizeof(text), &found) == 0 && found && found->pw_dir &&
            found->pw_dir[0] == '/')
            home = found->pw_dir;
    }
    if (home.empty()) return 0;
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    if (home == "/") home.clear();
    return CopyOut(home + "/.local/share", buffer, size);
}

// ---- Threads and floating point -----------------------------------------------

void SetCurrentThreadName(const char* name) {
    char cut[16];
    std::snprintf(cut, sizeof(cut), "%s", name ? name : "");
    pthread_setname_np(pthread_self(), cut);
}

namespace {
uint16 ReadX87Control() {
    uint16 cw = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(cw));
    return cw;
}
void WriteX87Control(uint16 cw) { __asm__ __volatile__("fldcw %0" : : "m"(cw)); }
uint32 ReadMxcsr() {
    uint32 value = 0;
    __asm__ __volatile__("stmxcsr %0" : "=m"(value));
    return value;
}
void WriteMxcsr(uint32 value) { __asm__ __volatile__("ldmxcsr %0" : : "m"(value)); }
}  // namespace

int32 SetFpControl(uint32 exceptionMask, int32 precision) {
    exceptionMask &= kFpAllExceptions;
    __asm__ __volatile__("fnclex");
    uint16 cw = ReadX87Control();
    cw = static_cast<uint16>((cw & ~0x3Fu) | exceptionMask);
    if (precision >= 0) cw = static_cast<uint16>((cw & ~0x300u) | ((static_cast<uint32>(precision) & 3u) << 8));
    WriteX87Control(cw);
    uint32 mxcsr = ReadMxcsr();
    mxcsr &= ~0x3Fu;  // pending exception flags
    mxcsr = (mxcsr & ~(0x3Fu << 7)) | (exceptionMask << 7);
    WriteMxcsr(mxcsr);
    return 0;
}

uint32 GetFpExceptionMask() { return (ReadMxcsr() >> 7) & kFpAllExceptions; }

int32 GetFpPrecision() { return (ReadX87Control() >> 8) & 3; }

}  // namespace Platform
