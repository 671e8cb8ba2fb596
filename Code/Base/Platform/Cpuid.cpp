#include "Base/Platform/Cpuid.h"

#include <cerrno>
#include <cpuid.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <x86intrin.h>

namespace Platform {

namespace {

uint32 CopyOut(char* out, uint32 size, const char* text) {
    if (!out || size == 0) return 0;
    uint32 n = 0;
    for (; text && text[n] && n + 1 < size; ++n) out[n] = text[n];
    out[n] = 0;
    return n;
}

uint32 Trim(char* text) {
    uint32 start = 0;
    while (text[start] == ' ' || text[start] == '\t') ++start;
    uint32 n = static_cast<uint32>(std::strlen(text + start));
    std::memmove(text, text + start, n + 1);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\n' || text[n - 1] == '\r'))
        text[--n] = 0;
    return n;
}

// The value of "key:" lines of a text file (first match), trimmed.
bool ReadKeyValue(const char* path, const char* key, char separator, char* out, uint32 size) {
    FILE* file = std::fopen(path, "r");
    if (!file) return false;
    char line[1024];
    const size_t keyLen = std::strlen(key);
    bool found = false;
    while (!found && std::fgets(line, sizeof(line), file)) {
        if (std::strncmp(line, key, keyLen) != 0) continue;
        const char* rest = line + keyLen;
        while (*rest == ' ' || *rest == '\t') ++rest;
        if (*rest != separator) continue;
        ++rest;
        char value[1024];
        CopyOut(value, sizeof(value), rest);
        Trim(value);
        // Values of os-release may be quoted.
        uint32 n = static_cast<uint32>(std::strlen(value));
        if (n >= 2 && value[0] == '"' && value[n - 1] == '"') {
            value[n - 1] = 0;
            std::memmove(value, value + 1, n - 1);
        }
        CopyOut(out, size, value);
        found = true;
    }
    std::fclose(file);
    return found;
}

}  // namespace

bool IsCpuidAvailable() { return __get_cpuid_max(0, nullptr) != 0; }

bool Cpuid(uint32 leaf, uint32 subleaf, CpuidRegs& out) {
    out = {0, 0, 0, 0};
    unsigned int a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid_count(leaf, subleaf, &a, &b, &c, &d)) return false;
    out = {a, b, c, d};
    return true;
}

uint64 ReadTimeStampCounter() { return __rdtsc(); }

uint32 GetLogicalProcessorCount() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<uint32>(n) : 1;
}

uint32 ReadCpuModelName(char* out, uint32 size) {
    if (!out || size == 0) return 0;
    out[0] = 0;
    if (!ReadKeyValue("/proc/cpuinfo", "model name", ':', out, size)) return 0;
    return static_cast<uint32>(std::strlen(out));
}

bool RaiseThreadPriority(int32* previous) {
    const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    errno = 0;
    const int old = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno != 0) return false;
    if (previous) *previous = old;
    // Without privileges only the present niceness is allowed; that is fine.
    return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), -20) == 0;
}

void RestoreThreadPriority(int32 previous) {
    const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    setpriority(PRIO_PROCESS, static_cast<id_t>(tid), previous);
}

bool GetMemoryStatus(MemoryStatus& out) {
    out = {};
    struct sysinfo info;
    if (sysinfo(&info) != 0) return false;
    const uint64 unit = info.mem_unit ? info.mem_unit : 1;
    out.totalPhysical = static_cast<uint64>(info.totalram) * unit;
    out.availablePhysical = static_cast<uint64>(info.freeram + info.bufferram) * unit;
    char value[64];
    // MemAvailable counts the reclaimable caches as well.
    if (ReadKeyValue("/proc/meminfo", "MemAvailable", ':', value, sizeof(value)))
        out.availablePhysical = std::strtoull(value, nullptr, 10) * 1024;
    out.totalSwap = static_cast<uint64>(info.totalswap) * unit;
    out.freeSwap = static_cast<uint64>(info.freeswap) * unit;
    if (out.totalPhysical > 0 && out.availablePhysical <= out.totalPhysical)
        out.memoryLoad = static_cast<uint32>((out.totalPhysical - out.availablePhysical) * 100 / out.totalPhysical);
    if (ReadKeyValue("/proc/self/status", "VmRSS", ':', value, sizeof(value)))
        out.processResident = std::strtoull(value, nullptr, 10) * 1024;
    if (ReadKeyValue("/proc/self/status", "VmSize", ':', value, sizeof(value)))
        out.processVirtual = std::strtoull(value, nullptr, 10) * 1024;
    return true;
}

bool GetOsVersion(OsVersion& out) {
    out = {};
    struct utsname names;
    if (uname(&names) != 0) return false;
    CopyOut(out.system, sizeof(out.system), names.sysname);
    CopyOut(out.release, sizeof(out.release), names.release);
    CopyOut(out.version, sizeof(out.version), names.version);
    CopyOut(out.machine, sizeof(out.machine), names.machine);
    ReadKeyValue("/etc/os-release", "PRETTY_NAME", '=', out.distribution, sizeof(out.distribution));
    return true;
}

uint32 GetUserName(char* out, uint32 size) {
    if (!out || size == 0) return 0;
    out[0] = 0;
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found && found->pw_name)
        return CopyOut(out, size, found->pw_name);
    if (const char* user = std::getenv("USER")) return CopyOut(out, size, user);
    return 0;
}

uint32 GetComputerName(char* out, uint32 size) {
    if (!out || size == 0) return 0;
    out[0] = 0;
    char host[256];
    if (gethostname(host, sizeof(host)) != 0) return 0;
    host[sizeof(host) - 1] = 0;
    uint32 n = CopyOut(out, size, host);
    if (!std::strchr(host, '.')) {
        struct utsname names;
        if (uname(&names) == 0 && names.domainname[0] && std::strcmp(names.domainname, "(none)") != 0) {
            if (n + 1 < size) {
                out[n++] = '.';
                n += CopyOut(out + n, size - n, names.domainname);
            }
        }
    }
    return n;
}

uint32 GetCurrentFolder(char* out, uint32 size) {
    if (!out || size == 0) return 0;
    if (!getcwd(out, size)) {
        out[0] = 0;
        return 0;
    }
    return static_cast<uint32>(std::strlen(out));
}

bool GetDiskSpace(const char* path, DiskSpace& out) {
    out = {};
    struct statvfs fs;
    struct stat st;
    if (!path || statvfs(path, &fs) != 0 || stat(path, &st) != 0) return false;
    const uint64 unit = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
    out.freeToCaller = static_cast<uint64>(fs.f_bavail) * unit;
    out.total = static_cast<uint64>(fs.f_blocks) * unit;
    out.totalFree = static_cast<uint64>(fs.f_bfree) * unit;
    out.deviceId = static_cast<uint64>(st.st_dev);
    return true;
}

bool GetProcessSummary(ProcessSummary& out) {
    out = {};
    out.pageSize = static_cast<uint32>(sysconf(_SC_PAGESIZE));
    if (FILE* stat = std::fopen("/proc/stat", "r")) {
        char line[512];
        while (std::fgets(line, sizeof(line), stat))
            if (std::strncmp(line, "btime ", 6) == 0) out.bootTimeUnix = std::strtoull(line + 6, nullptr, 10);
        std::fclose(stat);
    }
    const long ticks = sysconf(_SC_CLK_TCK);
    DIR* proc = opendir("/proc");
    if (!proc) return false;
    const uint64 now = static_cast<uint64>(std::time(nullptr));
    // One read of /proc/<pid>/stat per process: field 20 is its thread count,
    // field 22 its start time in clock ticks after boot.
    while (dirent* entry = readdir(proc)) {
        const char* name = entry->d_name;
        if (name[0] < '0' || name[0] > '9') continue;
        ++out.processCount;
        char path[300];
        std::snprintf(path, sizeof(path), "/proc/%s/stat", name);
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char line[1024];
        const ssize_t got = read(fd, line, sizeof(line) - 1);
        close(fd);
        if (got <= 0) continue;
        line[got] = 0;
        const char* p = std::strrchr(line, ')');  // the name may hold blanks
        if (!p) continue;
        int field = 2;
        uint64 threads = 0, startTicks = 0;
        for (; *p && field <= 22; ++p) {
            if (*p != ' ') continue;
            ++field;
            if (field == 20) threads = std::strtoull(p + 1, nullptr, 10);
            if (field == 22) startTicks = std::strtoull(p + 1, nullptr, 10);
        }
        out.threadCount += static_cast<uint32>(threads);
        if (field <= 22 || out.bootTimeUnix == 0 || ticks <= 0) continue;
        const uint64 started = out.bootTimeUnix + startTicks / static_cast<uint64>(ticks);
        if (started > 0 && started <= now && (out.earliestStartUnix == 0 || started < out.earliestStartUnix))
            out.earliestStartUnix = started;
    }
    closedir(proc);
    return true;
}

}  // namespace Platform
