#include "Base/Platform/Signals.h"

#include "Base/Platform/Thread.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

extern char** environ;

namespace Platform {

static_assert(sizeof(ucontext_t) <= sizeof(FaultContext::machine), "machine context buffer too small");

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};
constexpr uint32 kFaultSignalCount = sizeof(kFaultSignals) / sizeof(kFaultSignals[0]);
constexpr size_t kAltStackSize = 256 * 1024;
constexpr uintptr kStackGuardReach = 64 * 1024;

struct sigaction gPrevious[kFaultSignalCount];
std::atomic<FaultCallback> gCallback{nullptr};
std::atomic<bool> gInstalled{false};
// The thread inside the callback (0: none).
std::atomic<int32> gOwnerThread{0};

constexpr const char* kRegisterNames[kRegisterCount] = {"rax", "rbx", "rcx", "rdx", "rsi", "rdi",
                                                        "rbp", "rsp", "r8",  "r9",  "r10", "r11",
                                                        "r12", "r13", "r14", "r15", "rip", "eflags"};
constexpr int kRegisterSlots[kRegisterCount] = {REG_RAX, REG_RBX, REG_RCX, REG_RDX, REG_RSI, REG_RDI,
                                                REG_RBP, REG_RSP, REG_R8,  REG_R9,  REG_R10, REG_R11,
                                                REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP, REG_EFL};

int SignalSlot(int signal) {
    for (uint32 i = 0; i < kFaultSignalCount; ++i)
        if (kFaultSignals[i] == signal) return static_cast<int>(i);
    return -1;
}

void FillFromMachine(FaultContext& context, const ucontext_t* uc) {
    std::memset(context.machine, 0, sizeof(context.machine));
    std::memcpy(context.machine, uc, sizeof(ucontext_t));
    // The copy's floating-point pointer still points into the original; point
    // it at the copy's own area so the copy stands alone.
    auto* copy = reinterpret_cast<ucontext_t*>(context.machine);
    if (uc->uc_mcontext.fpregs == &uc->__fpregs_mem) copy->uc_mcontext.fpregs = &copy->__fpregs_mem;
    for (uint32 i = 0; i < kRegisterCount; ++i)
        context.registers[i] = static_cast<uint64>(uc->uc_mcontext.gregs[kRegisterSlots[i]]);
    context.pc = static_cast<uintptr>(uc->uc_mcontext.gregs[REG_RIP]);
    context.sp = static_cast<uintptr>(uc->uc_mcontext.gregs[REG_RSP]);
    context.fp = static_cast<uintptr>(uc->uc_mcontext.gregs[REG_RBP]);
    context.hasRegisters = true;
}

void RestorePrevious(int slot) {
    sigaction(kFaultSignals[slot], &gPrevious[slot], nullptr);
}

void RestoreDefaults() {
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof(dfl));
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int signal : kFaultSignals) sigaction(signal, &dfl, nullptr);
}

// Re-raises when returning from the handler would not repeat the fault: a
// signal sent by a process (kill, raise, abort) or a trap, which resumes past
// the trapping instruction.
void ResendIfNeeded(int signal, const siginfo_t* info) {
    if (info->si_code <= 0 || signal == SIGTRAP) raise(signal);
}

void FaultHandler(int signal, siginfo_t* info, void* machine) {
    const int savedErrno = errno;
    const int slot = SignalSlot(signal);
    const int32 self = static_cast<int32>(GetCurrentThreadId());

    for (;;) {
        int32 owner = 0;
        if (gOwnerThread.compare_exchange_strong(owner, self)) break;
        if (owner == self) {
            // A fault inside the report: let the system take the process.
            CrashWriteStderr("Fault inside the crash handler; the report is incomplete\n");
            RestoreDefaults();
            ResendIfNeeded(signal, info);
            errno = savedErrno;
            return;
        }
        // Another thread is writing its report; it normally ends the process.
        CrashSleep(10);
    }

    FaultContext context;
    std::memset(&context, 0, offsetof(FaultContext, machine));
    context.signal = signal;
    context.signalCode = info->si_code;
    context.threadId = self;
    context.fromSignal = true;
    context.accessKind = -1;
    const auto* uc = static_cast<const ucontext_t*>(machine);
    FillFromMachine(context, uc);
    if (signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE)
        context.faultAddress = reinterpret_cast<uintptr>(info->si_addr);
    if (signal == SIGSEGV || signal == SIGBUS) {
        // Page-fault error code: bit 1 write, bit 4 instruction fetch.
        const uint64 err = static_cast<uint64>(uc->uc_mcontext.gregs[REG_ERR]);
        context.accessKind = (err & 0x10) ? kAccessExecute : (err & 0x2) ? kAccessWrite : kAccessRead;
    }
    const uintptr distance = context.faultAddress > context.sp ? context.faultAddress - context.sp
                                                               : context.sp - context.faultAddress;
    const bool nearStack = signal == SIGSEGV && context.faultAddress != 0 && distance <= kStackGuardReach;
    context.exceptionCode = MapSignalToException(signal, info->si_code, nearStack);

    FaultAction action = FaultAction::PassOn;
    if (FaultCallback callback = gCallback.load(std::memory_order_acquire)) action = callback(context);
    gOwnerThread.store(0, std::memory_order_release);

    if (action == FaultAction::PassOn && slot >= 0) {
        RestorePrevious(slot);
        ResendIfNeeded(signal, info);
    }
    errno = savedErrno;
}

thread_local void* tOwnAltStack = nullptr;  // the alternate stack this thread mapped itself

bool EnsureAltStack() {
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_size >= kAltStackSize)
        return true;
    void* memory = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return false;
    stack_t stack;
    stack.ss_sp = memory;
    stack.ss_size = kAltStackSize;
    stack.ss_flags = 0;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, kAltStackSize);
        return false;
    }
    tOwnAltStack = memory;
    return true;
}

// Text helpers that never allocate.
uint32 AppendText(char* buf, uint32 size, uint32 at, const char* text) {
    while (*text && at + 1 < size) buf[at++] = *text++;
    if (size) buf[at < size ? at : size - 1] = 0;
    return at;
}

uint32 AppendHex(char* buf, uint32 size, uint32 at, uint64 value, uint32 digits) {
    char tmp[17];
    for (int i = 15; i >= 0; --i) {
        tmp[i] = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    }
    tmp[16] = 0;
    const char* start = tmp + 16 - (digits > 16 ? 16 : digits);
    // Keep every significant digit even past the width asked for.
    for (const char* p = tmp; p < start; ++p)
        if (*p != '0') {
            start = p;
            break;
        }
    return AppendText(buf, size, at, start);
}

uint32 AppendDecimal(char* buf, uint32 size, uint32 at, int64 value) {
    char tmp[24];
    int n = 0;
    uint64 v = value < 0 ? static_cast<uint64>(-(value + 1)) + 1 : static_cast<uint64>(value);
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    if (value < 0) tmp[n++] = '-';
    char out[24];
    for (int i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
    out[n] = 0;
    return AppendText(buf, size, at, out);
}

// Finds the mapping of /proc/self/maps that holds address; false when none.
bool FindMapping(uintptr address, uintptr& start, uintptr& end) {
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[4096];
    char line[512];
    uint32 lineLen = 0;
    bool found = false;
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof(buf));
        if (n <= 0) break;
        for (ssize_t i = 0; i < n && !found; ++i) {
            if (buf[i] != '\n') {
                if (lineLen + 1 < sizeof(line)) line[lineLen++] = buf[i];
                continue;
            }
            line[lineLen] = 0;
            lineLen = 0;
            uintptr a = 0, b = 0;
            const char* p = line;
            auto hex = [](const char*& q, uintptr& v) {
                v = 0;
                for (;; ++q) {
                    const char c = *q;
                    if (c >= '0' && c <= '9') v = v * 16 + static_cast<uintptr>(c - '0');
                    else if (c >= 'a' && c <= 'f') v = v * 16 + static_cast<uintptr>(c - 'a' + 10);
                    else break;
                }
            };
            hex(p, a);
            if (*p != '-') continue;
            ++p;
            hex(p, b);
            if (address >= a && address < b) {
                start = a;
                end = b;
                found = true;
            }
        }
        if (found) break;
    }
    close(fd);
    return found;
}

bool WriteMemoryBlock(int32 fd, uintptr from, uint64 size) {
    char line[128];
    uint8 bytes[16];
    bool ok = true;
    for (uint64 offset = 0; offset < size && ok; offset += 16) {
        const uintptr address = from + offset;
        const uint64 want = size - offset < 16 ? size - offset : 16;
        const uint64 got = CrashReadMemory(address, bytes, want);
        uint32 n = AppendHex(line, sizeof(line), 0, address, 16);
        n = AppendText(line, sizeof(line), n, ":");
        if (got == 0) {
            n = AppendText(line, sizeof(line), n, " ??\n");
            ok = CrashWrite(fd, line, n);
            continue;
        }
        for (uint64 i = 0; i < got; ++i) {
            n = AppendText(line, sizeof(line), n, " ");
            n = AppendHex(line, sizeof(line), n, bytes[i], 2);
        }
        n = AppendText(line, sizeof(line), n, "\n");
        ok = CrashWrite(fd, line, n);
    }
    return ok;
}

}  // namespace

// ---- Exception codes ------------------------------------------------------------

uint32 MapSignalToException(int32 signal, int32 signalCode, bool nearStackPointer) {
    switch (signal) {
    case SIGSEGV:
        return nearStackPointer ? kExceptionStackOverflow : kExceptionAccessViolation;
    case SIGBUS:
        return signalCode == BUS_ADRALN ? kExceptionMisalignment : kExceptionInPageError;
    case SIGFPE:
        switch (signalCode) {
        case FPE_INTDIV: return kExceptionIntDivideByZero;
        case FPE_INTOVF: return kExceptionIntOverflow;
        case FPE_FLTDIV: return kExceptionFloatDivideByZero;
        case FPE_FLTOVF: return kExceptionFloatOverflow;
        case FPE_FLTUND: return kExceptionFloatUnderflow;
        case FPE_FLTRES: return kExceptionFloatInexact;
        case FPE_FLTSUB: return kExceptionArrayBounds;
        default: return kExceptionFloatInvalid;
        }
    case SIGILL:
        return (signalCode == ILL_PRVOPC || signalCode == ILL_PRVREG) ? kExceptionPrivileged
                                                                      : kExceptionIllegalInstruction;
    case SIGTRAP:
        return signalCode == TRAP_TRACE ? kExceptionSingleStep : kExceptionBreakpoint;
    case SIGABRT:
        return kExceptionAbort;
    default:
        return 0;
    }
}

const char* RegisterName(uint32 index) { return index < kRegisterCount ? kRegisterNames[index] : nullptr; }

void CaptureContext(FaultContext& context) {
    std::memset(&context, 0, offsetof(FaultContext, machine));
    ucontext_t uc;
    getcontext(&uc);
    FillFromMachine(context, &uc);
    context.threadId = static_cast<int32>(GetCurrentThreadId());
    context.accessKind = -1;
}

void SetContextFrame(FaultContext& context, uintptr pc, uintptr sp, uintptr fp) {
    context.pc = pc;
    context.sp = sp;
    context.fp = fp;
    context.registers[16] = pc;
    context.registers[7] = sp;
    context.registers[6] = fp;
}

// ---- Fault handler -----------------------------------------------------------

bool InstallFaultHandler(FaultCallback callback) {
    gCallback.store(callback, std::memory_order_release);
    EnsureAltStack();
    if (gInstalled.load(std::memory_order_acquire)) return true;
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_sigaction = &FaultHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (uint32 i = 0; i < kFaultSignalCount; ++i) {
        if (sigaction(kFaultSignals[i], &action, &gPrevious[i]) != 0) {
            for (uint32 j = 0; j < i; ++j) RestorePrevious(static_cast<int>(j));
            return false;
        }
    }
    gInstalled.store(true, std::memory_order_release);
    return true;
}

void RemoveFaultHandler() {
    if (!gInstalled.exchange(false)) return;
    for (uint32 i = 0; i < kFaultSignalCount; ++i) RestorePrevious(static_cast<int>(i));
    gCallback.store(nullptr, std::memory_order_release);
}

bool IsFaultHandlerInstalled() { return gInstalled.load(std::memory_order_acquire); }

bool PrepareThreadFaultStack() { return EnsureAltStack(); }

void ReleaseThreadFaultStack() {
    if (!tOwnAltStack) return;
    stack_t off;
    std::memset(&off, 0, sizeof(off));
    off.ss_flags = SS_DISABLE;
    if (sigaltstack(&off, nullptr) == 0) munmap(tOwnAltStack, kAltStackSize);
    tOwnAltStack = nullptr;
}

void RaiseAccessViolation() {
    // A real faulting store (written in assembly: a null store in C++ would be
    // undefined behaviour that checkers stop before it happens).
    __asm__ volatile("movl $0, 0" ::: "memory");
    raise(SIGSEGV);  // only reached when something maps page zero
    _exit(128 + SIGSEGV);
}

void DebugBreak() { raise(SIGTRAP); }

// ---- Crash-time services ----------------------------------------------------

void* AllocCrashPages(uint64 size) {
    if (size == 0) return nullptr;
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

void FreeCrashPages(void* block, uint64 size) {
    if (block && size) munmap(block, size);
}

int32 CrashCreateFolder(const char* path) {
    if (!path || !*path) return -1;
    if (mkdir(path, 0777) == 0) return 0;
    return errno == EEXIST ? 1 : -1;
}

bool CrashPathExists(const char* path) {
    struct stat st;
    return path && *path && stat(path, &st) == 0;
}

int32 CrashCreateFile(const char* path) {
    if (!path || !*path) return -1;
    return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

bool CrashWrite(int32 fd, const void* data, uint64 size) {
    if (fd < 0) return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<uint64>(n);
    }
    return true;
}

bool CrashWriteText(int32 fd, const char* text) { return text && CrashWrite(fd, text, std::strlen(text)); }

void CrashCloseFile(int32 fd) {
    if (fd >= 0) close(fd);
}

bool CrashAppendFile(int32 fd, const char* source) {
    const int in = open(source, O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    char buf[4096];
    bool ok = true;
    for (;;) {
        const ssize_t n = read(in, buf, sizeof(buf));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        if (!CrashWrite(fd, buf, static_cast<uint64>(n))) {
            ok = false;
            break;
        }
    }
    close(in);
    return ok;
}

bool CrashCopyFile(const char* source, const char* destination) {
    if (!source || !destination) return false;
    const int in = open(source, O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    close(in);
    const int32 out = CrashCreateFile(destination);
    if (out < 0) return false;
    const bool ok = CrashAppendFile(out, source);
    close(out);
    return ok;
}

uint64 CrashReadMemory(uintptr address, void* buffer, uint64 size) {
    if (size == 0) return 0;
    iovec local{buffer, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    const ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (n > 0) return static_cast<uint64>(n);
    // Some systems refuse process_vm_readv even on oneself; read the memory file.
    const int fd = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    const ssize_t m = pread(fd, buffer, size, static_cast<off_t>(address));
    close(fd);
    return m > 0 ? static_cast<uint64>(m) : 0;
}

bool CrashFindProgram(const char* name, char* out, uint32 size) {
    if (!name || !*name || !out || size == 0) return false;
    out[0] = 0;
    if (std::strchr(name, '/')) {
        if (access(name, X_OK) != 0) return false;
        return AppendText(out, size, 0, name) == std::strlen(name);
    }
    const char* path = getenv("PATH");
    if (!path) return false;
    while (*path) {
        const char* end = std::strchr(path, ':');
        const uint32 len = static_cast<uint32>(end ? end - path : std::strlen(path));
        char candidate[512];
        if (len > 0 && len + std::strlen(name) + 2 < sizeof(candidate)) {
            std::memcpy(candidate, path, len);
            candidate[len] = '/';
            std::strcpy(candidate + len + 1, name);
            struct stat st;
            if (access(candidate, X_OK) == 0 && stat(candidate, &st) == 0 && S_ISREG(st.st_mode))
                return AppendText(out, size, 0, candidate) == std::strlen(candidate);
        }
        if (!end) break;
        path = end + 1;
    }
    return false;
}

RunResult CrashRunProgram(const char* const* argv, const char* workingFolder, uint32 timeoutMs, int32* exitCode) {
    if (!argv || !argv[0]) return RunResult::NotStarted;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return RunResult::NotStarted;
    const pid_t pid = _Fork();
    if (pid < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return RunResult::NotStarted;
    }
    if (pid == 0) {
        close(pipeFds[0]);
        if (workingFolder && *workingFolder && chdir(workingFolder) != 0) {
            const int e = errno;
            (void)!write(pipeFds[1], &e, sizeof(e));
            _exit(127);
        }
        execve(argv[0], const_cast<char* const*>(argv), environ);
        const int e = errno;
        (void)!write(pipeFds[1], &e, sizeof(e));
        _exit(127);
    }
    close(pipeFds[1]);
    int childError = 0;
    ssize_t got;
    do {
        got = read(pipeFds[0], &childError, sizeof(childError));
    } while (got < 0 && errno == EINTR);
    close(pipeFds[0]);
    if (got > 0) {
        waitpid(pid, nullptr, 0);
        return RunResult::NotStarted;
    }
    uint32 waited = 0;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return RunResult::Done;
        }
        if (r < 0 && errno != EINTR) return RunResult::WaitFailed;
        if (waited >= timeoutMs) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return RunResult::TimedOut;
        }
        CrashSleep(10);
        waited += 10;
    }
}

bool CrashLaunchDetached(const char* const* argv, const char* workingFolder) {
    if (!argv || !argv[0]) return false;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    const pid_t pid = _Fork();
    if (pid < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return false;
    }
    if (pid == 0) {
        // The middle process ends at once so that the program is nobody's child.
        close(pipeFds[0]);
        const pid_t grandchild = _Fork();
        if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
        setsid();
        int e = 0;
        if (workingFolder && *workingFolder && chdir(workingFolder) != 0) e = errno;
        if (e == 0) {
            execve(argv[0], const_cast<char* const*>(argv), environ);
            e = errno;
        }
        (void)!write(pipeFds[1], &e, sizeof(e));
        _exit(127);
    }
    close(pipeFds[1]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    int childError = 0;
    ssize_t got;
    do {
        got = read(pipeFds[0], &childError, sizeof(childError));
    } while (got < 0 && errno == EINTR);
    close(pipeFds[0]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got <= 0;
}

void FlushAllStreams() { std::fflush(nullptr); }

void CrashSleep(uint32 milliseconds) {
    timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void CrashTerminate(int32 exitCode) { _exit(exitCode); }

void CrashWriteStderr(const char* text) {
    if (text) (void)!write(STDERR_FILENO, text, std::strlen(text));
}

uint32 ErrorText(int32 error, char* buffer, uint32 size) {
    if (!buffer || size == 0) return 0;
    buffer[0] = 0;
    if (error == 0) return 0;
    char tmp[256];
    // GNU strerror_r returns the text (which may not be tmp).
    const char* text = strerror_r(error, tmp, sizeof(tmp));
    uint32 n = AppendText(buffer, size, 0, text ? text : "");
    while (n > 0 && (buffer[n - 1] == ' ' || buffer[n - 1] == '\n' || buffer[n - 1] == '\r' || buffer[n - 1] == '\t'))
        buffer[--n] = 0;
    return n;
}

int32 GetLastErrorNumber() { return errno; }

uint32 CountOpenHandles() {
    // getdents64 on /proc/self/fd: no allocation, unlike opendir.
    const int fd = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    alignas(8) char buf[4096];
    uint32 count = 0;
    for (;;) {
        const long n = syscall(SYS_getdents64, fd, buf, sizeof(buf));
        if (n <= 0) break;
        for (long off = 0; off < n;) {
            const uint16 recordLength = *reinterpret_cast<const uint16*>(buf + off + 16);
            const char* name = buf + off + 19;
            if (name[0] != '.') ++count;
            off += recordLength;
        }
    }
    close(fd);
    return count > 0 ? count - 1 : 0;  // the listing's own descriptor
}

// ---- Machine dump --------------------------------------------------------------

bool WriteFaultDump(int32 fd, const FaultContext* exception, const FaultContext& context, bool fullMemory) {
    char line[256];
    uint32 n = AppendText(line, sizeof(line), 0, "Novaspire machine dump 1\nProcess: ");
    n = AppendDecimal(line, sizeof(line), n, static_cast<int64>(GetCurrentProcessId()));
    n = AppendText(line, sizeof(line), n, "  Thread: ");
    n = AppendDecimal(line, sizeof(line), n, context.threadId);
    n = AppendText(line, sizeof(line), n, fullMemory ? "  Kind: full\n" : "  Kind: mini\n");
    bool ok = CrashWrite(fd, line, n);

    if (exception) {
        n = AppendText(line, sizeof(line), 0, "Exception: 0x");
        n = AppendHex(line, sizeof(line), n, exception->exceptionCode, 8);
        n = AppendText(line, sizeof(line), n, "  Signal: ");
        n = AppendDecimal(line, sizeof(line), n, exception->signal);
        n = AppendText(line, sizeof(line), n, "  Code: ");
        n = AppendDecimal(line, sizeof(line), n, exception->signalCode);
        n = AppendText(line, sizeof(line), n, "  Address: 0x");
        n = AppendHex(line, sizeof(line), n, exception->faultAddress, 16);
        if (exception->accessKind >= 0) {
            n = AppendText(line, sizeof(line), n,
                           exception->accessKind == kAccessWrite     ? "  Access: write"
                           : exception->accessKind == kAccessExecute ? "  Access: execute"
                                                                     : "  Access: read");
        }
        n = AppendText(line, sizeof(line), n, "\n");
        ok = CrashWrite(fd, line, n) && ok;
    }

    ok = CrashWriteText(fd, "Registers:\n") && ok;
    for (uint32 i = 0; i < kRegisterCount && context.hasRegisters; ++i) {
        n = AppendText(line, sizeof(line), 0, kRegisterNames[i]);
        n = AppendText(line, sizeof(line), n, " 0x");
        n = AppendHex(line, sizeof(line), n, context.registers[i], 16);
        n = AppendText(line, sizeof(line), n, "\n");
        ok = CrashWrite(fd, line, n) && ok;
    }

    uintptr from = context.sp >= 1024 ? context.sp - 1024 : 0;
    uintptr to = context.sp + 16384;
    if (fullMemory) {
        uintptr start = 0, end = 0;
        if (FindMapping(context.sp, start, end)) to = end - context.sp > (8u << 20) ? context.sp + (8u << 20) : end;
    }
    n = AppendText(line, sizeof(line), 0, "Stack 0x");
    n = AppendHex(line, sizeof(line), n, from, 16);
    n = AppendText(line, sizeof(line), n, "..0x");
    n = AppendHex(line, sizeof(line), n, to, 16);
    n = AppendText(line, sizeof(line), n, ":\n");
    ok = CrashWrite(fd, line, n) && ok;
    if (context.sp) ok = WriteMemoryBlock(fd, from, to - from) && ok;

    if (fullMemory && context.hasRegisters) {
        for (uint32 i = 0; i < kRegisterCount; ++i) {
            const uintptr value = static_cast<uintptr>(context.registers[i]);
            uint8 probe;
            if (value < 4096 || CrashReadMemory(value, &probe, 1) != 1) continue;
            n = AppendText(line, sizeof(line), 0, "Memory at ");
            n = AppendText(line, sizeof(line), n, kRegisterNames[i]);
            n = AppendText(line, sizeof(line), n, ":\n");
            ok = CrashWrite(fd, line, n) && ok;
            ok = WriteMemoryBlock(fd, value >= 128 ? value - 128 : 0, 256) && ok;
        }
    }

    ok = CrashWriteText(fd, "Memory map:\n") && ok;
    ok = CrashAppendFile(fd, "/proc/self/maps") && ok;
    return ok;
}

// ---- Stop requests -------------------------------------------------------------

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
std::atomic<void (*)()> gStopCallback{nullptr};
static_assert(std::atomic<void (*)()>::is_always_lock_free, "stop callback must be lock-free");

// A stop request is answered by the frame loop at its next frame; a run that
// is stuck (waiting on a lock, a peer or a device) never gets there, so the
// request also arms an alarm that ends the process after a grace period, and
// a further request ends it at once.
constexpr unsigned kStopGraceSeconds = 30;
std::atomic<int> gStopRequests{0};

void WriteStopNote(const char* text) {
    const ssize_t ignored = write(2, text, strlen(text));
    (void)ignored;
}

extern "C" void OnStopGraceOver(int) {
    WriteStopNote("Stop request: the run did not end within its grace period; ending the process\n");
    _exit(1);
}

extern "C" void OnStopRequestSignal(int) {
    const int savedErrno = errno;
    if (gStopRequests.fetch_add(1) > 0) {
        WriteStopNote("Stop request: asked again; ending the process\n");
        _exit(1);
    }
    if (void (*callback)() = gStopCallback.load()) callback();
    struct sigaction grace = {};
    grace.sa_handler = &OnStopGraceOver;
    sigemptyset(&grace.sa_mask);
    sigaction(SIGALRM, &grace, nullptr);
    alarm(kStopGraceSeconds);
    errno = savedErrno;
}

}  // namespace

bool InstallStopRequestHandler(void (*callback)()) {
    gStopCallback.store(callback);
    gStopRequests.store(0);
    struct sigaction action = {};
    action.sa_handler = callback ? &OnStopRequestSignal : SIG_DFL;
    sigemptyset(&action.sa_mask);
    // No stop request interrupts the handler of another one.
    for (int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    bool ok = true;
    for (int signal : kStopSignals) ok = sigaction(signal, &action, nullptr) == 0 && ok;
    return ok;
}

}  // namespace Platform
