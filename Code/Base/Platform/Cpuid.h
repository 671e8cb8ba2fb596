#pragma once
// Processor identification and machine facts of the operating-system layer
// (Linux x86-64): the CPUID instruction, the time-stamp counter, the logical
// processor count, memory, the operating system, users, disks and processes.
#include "Base/Types.h"

namespace Platform {

struct CpuidRegs {
    uint32 eax, ebx, ecx, edx;
};

// True when the CPUID instruction can be executed (always on x86-64).
bool IsCpuidAvailable();
// Runs CPUID for a leaf and sub-leaf. False (registers zero) for a leaf above
// the highest one of its range (standard or extended).
bool Cpuid(uint32 leaf, uint32 subleaf, CpuidRegs& out);
uint64 ReadTimeStampCounter();

// Logical processors online.
uint32 GetLogicalProcessorCount();
// The first "model name" of /proc/cpuinfo, white space trimmed; 0 when none.
uint32 ReadCpuModelName(char* out, uint32 size);

// Thread priority for short measurements: raises the calling thread as far as
// the system allows; RestoreThreadPriority undoes it. False when unchanged.
bool RaiseThreadPriority(int32* previous);
void RestoreThreadPriority(int32 previous);

struct MemoryStatus {
    uint32 memoryLoad;   // percent of physical memory in use
    uint64 totalPhysical;
    uint64 availablePhysical;
    uint64 totalSwap;
    uint64 freeSwap;
    uint64 processResident;  // this process's resident bytes (0 when unknown)
    uint64 processVirtual;   // this process's virtual size (0 when unknown)
};
bool GetMemoryStatus(MemoryStatus& out);

struct OsVersion {
    char system[65];   // "Linux"
    char release[65];
    char version[65];
    char machine[65];  // "x86_64"
    char distribution[128];  // PRETTY_NAME of /etc/os-release ("" when unknown)
};
bool GetOsVersion(OsVersion& out);

uint32 GetUserName(char* out, uint32 size);
// The host name, with its domain when the system knows one (no network lookups).
uint32 GetComputerName(char* out, uint32 size);
uint32 GetCurrentFolder(char* out, uint32 size);

struct DiskSpace {
    uint64 freeToCaller;
    uint64 total;
    uint64 totalFree;
    uint64 deviceId;  // the file system holding the path
};
bool GetDiskSpace(const char* path, DiskSpace& out);

struct ProcessSummary {
    uint32 processCount;
    uint32 threadCount;       // threads of all processes (0 when unknown)
    uint64 earliestStartUnix; // the earliest process start, Unix seconds (0 when unknown)
    uint64 bootTimeUnix;      // 0 when unknown
    uint32 pageSize;
};
bool GetProcessSummary(ProcessSummary& out);

}  // namespace Platform
