#pragma once
// Processor detection and the compatibility check: the program needs SSE and
// SSE2; without them the user is told and start-up ends with exit code 2.
#include "Base/String.h"
#include "Base/Types.h"

namespace Platform {
struct CpuidRegs;
}

enum CpuFeature : uint32 {
    CPU_HT = 0x001,
    CPU_MMX = 0x002,
    CPU_SSE = 0x004,
    CPU_SSE2 = 0x008,
    CPU_SSE3 = 0x010,
    CPU_SSSE3 = 0x020,
    CPU_SSE4A = 0x040,
    CPU_SSE41 = 0x080,
    CPU_SSE42 = 0x100,
};

struct CpuFeatureName {
    uint32 flag;
    const char* name;
};
// "HT", "MMX", "SSE", "SSE2", "SSE3", "SSSE3", "SSE4A", "SSE41", "SSE42".
extern const CpuFeatureName CpuFeatureNames[9];
// The name of one flag, or null.
const char* GetCpuFeatureName(uint32 feature);

// The source of CPUID results: false for a leaf that cannot be read.
using CpuidFunction = bool (*)(void* context, uint32 leaf, uint32 subleaf, Platform::CpuidRegs& out);

struct CpuInfo {
    String vendor;
    String name = "Unknown";
    uint32 family = 0;
    uint32 model = 0;
    uint32 stepping = 0;
    uint32 features = 0;
    uint32 processorCount = 0;
    uint32 mhz = 0;

    // Fills every field from this machine; false when CPUID cannot run.
    bool Detect();
    // The same from a given CPUID source and processor count; the clock is
    // measured only when measureMhz.
    bool DetectWith(CpuidFunction cpuid, void* context, uint32 logicalProcessors, bool measureMhz);
};

// The clock in MHz, measured over a 10 ms sleep.
uint32 MeasureCpuMhz();
// Replaces the vendor text by the maker's short name (unchanged without a match).
void SetCpuVendorName(CpuInfo& info);
// The brand text cleaned: trimmed, "(R)", "(TM)", " CPU", the vendor, "Genuine",
// "Quad" and " @" removed, runs of blanks reduced to one.
String CleanCpuBrand(const char* brand, const String& vendor);

// True when feature is in features; otherwise tells the user (message box
// "Error") and sets the exit code 2.
bool RequireCpuFeature(uint32 feature, uint32 features);
// "Your computer is not compatible with this version of the game." and, for a
// named feature, "\n(Your CPU needs to support <name>)."
String GetCpuRequirementText(uint32 feature);
// Detects the processor and requires SSE, then SSE2. The detected facts are
// kept for GetDetectedCpuInfo. False when a requirement failed.
bool CheckCpuCompatibility();
const CpuInfo& GetDetectedCpuInfo();
