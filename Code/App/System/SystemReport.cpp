#include "App/System/SystemReport.h"

#include <cstring>
#include <ctime>

#include "App/System/CmdLine.h"
#include "Base/Platform/ChildProcess.h"
#include "App/System/Processor.h"
#include "Base/Format.h"
#include "Base/Log.h"
#include "Base/Platform/Cpuid.h"

namespace {

constexpr uint64 kMegabyte = 1024 * 1024;

const char* Megabytes(char* buf, uint32 size, uint64 bytes) {
    FormatThousands(buf, size, bytes / kMegabyte);
    return buf;
}

void LogFeatures(const CpuInfo& info) {
    char text[128];
    uint32 n = 0;
    text[0] = 0;
    for (const CpuFeatureName& feature : CpuFeatureNames)
        if (info.features & feature.flag) n += FormatString(text + n, sizeof(text) - n, " %s", feature.name);
    gLogSys.Print(kLogInfo, "CPU features:%s", n ? text : " none");
}

void LogProcessor() {
    const CpuInfo& info = GetDetectedCpuInfo();
    char model[256];
    // The processor's own brand text; /proc/cpuinfo when CPUID gave none.
    const char* name = info.name.CStr();
    const bool haveModel = Platform::ReadCpuModelName(model, sizeof(model)) > 0;
    if ((info.name.IsEmpty() || info.name == "Unknown") && haveModel) name = model;
    gLogSys.Print(kLogInfo, "CPU: %s %s (family %u, model %u, stepping %u), %u processors, %u MHz",
                  info.vendor.IsEmpty() ? "Unknown" : info.vendor.CStr(), name, info.family, info.model,
                  info.stepping, info.processorCount, info.mhz);
    LogFeatures(info);
    // The system's own name for the processor, when it tells a different story
    // (virtual machines often report another brand through CPUID).
    if (haveModel && name != model && !std::strstr(name, model)) gLogSys.Print(kLogInfo, "CPU model (system): %s", model);
}

void LogDiskSpace(const char* label, const char* path, uint64* seen, uint32& seenCount) {
    Platform::DiskSpace space;
    if (!path || !*path || !Platform::GetDiskSpace(path, space)) return;
    for (uint32 i = 0; i < seenCount; ++i)
        if (seen[i] == space.deviceId) return;
    seen[seenCount++] = space.deviceId;
    char free[32], total[32];
    gLogSys.Print(kLogInfo, "Free disk space (%s, %s): %s MB of %s MB", label, path,
                  Megabytes(free, sizeof(free), space.freeToCaller), Megabytes(total, sizeof(total), space.total));
}

}  // namespace

void WriteSystemReport() {
    char text[512];
    char more[512];

    // 1. User and computer.
    if (Platform::GetUserName(text, 256)) gLogSys.Print(kLogInfo, "User: %s", text);
    if (Platform::GetComputerName(more, 256)) gLogSys.Print(kLogInfo, "Computer: %s", more);

    // 2. Local date and time.
    const time_t now = std::time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local) && asctime_r(&local, text)) {
        size_t n = std::strlen(text);
        while (n > 0 && text[n - 1] == '\n') text[--n] = 0;
        gLogSys.Print(kLogInfo, "Local time: %s", text);
    }

    // 3. Current folder.
    if (Platform::GetCurrentFolder(text, 261)) gLogSys.Print(kLogInfo, "Current directory: %s", text);

    // 4. Processor compatibility (the one step with a consequence).
    CheckCpuCompatibility();
    LogProcessor();

    // 5. Memory.
    Platform::MemoryStatus memory;
    if (Platform::GetMemoryStatus(memory)) {
        char a[32], b[32], c[32], d[32];
        gLogSys.Print(kLogInfo, "Memory: %u%% in use, %s MB of %s MB physical free, %s MB of %s MB swap free",
                      memory.memoryLoad, Megabytes(a, sizeof(a), memory.availablePhysical),
                      Megabytes(b, sizeof(b), memory.totalPhysical), Megabytes(c, sizeof(c), memory.freeSwap),
                      Megabytes(d, sizeof(d), memory.totalSwap));
        gLogSys.Print(kLogInfo, "Process memory: %s MB resident, %s MB virtual",
                      Megabytes(a, sizeof(a), memory.processResident), Megabytes(b, sizeof(b), memory.processVirtual));
    }

    // 6. Operating system (a 64-bit program never runs under a 32-bit emulation layer here).
    Platform::OsVersion os;
    if (Platform::GetOsVersion(os)) {
        gLogSys.Print(kLogInfo, "OS: %s %s %s %s%s%s", os.system, os.release, os.version, os.machine,
                      os.distribution[0] ? ", " : "", os.distribution);
    }

    // 7. Processes.
    Platform::ProcessSummary processes;
    if (Platform::GetProcessSummary(processes)) {
        gLogSys.Print(kLogInfo, "Processes: %u, threads: %u, page size: %u", processes.processCount,
                      processes.threadCount, processes.pageSize);
        if (processes.earliestStartUnix) {
            const time_t earliest = static_cast<time_t>(processes.earliestStartUnix);
            if (localtime_r(&earliest, &local) && asctime_r(&local, text)) {
                size_t n = std::strlen(text);
                while (n > 0 && text[n - 1] == '\n') text[--n] = 0;
                gLogSys.Print(kLogInfo, "Earliest process start: %s", text);
            }
        }
    }

    // 8. Free disk space of each distinct file system among the per-user data
    // folder and the root folder.
    uint64 seen[2];
    uint32 seenCount = 0;
    LogDiskSpace("user data", GetUserDataDir().CStr(), seen, seenCount);
    LogDiskSpace("root", GetRootDir().CStr(), seen, seenCount);

    // 9. Monitors: none are reachable from this layer; nothing is logged.
}
