#include "App/System/Processor.h"

#include <cmath>
#include <cstring>

#include "App/System/CmdLine.h"
#include "Base/Platform/MessageBox.h"
#include "Base/Platform/Clock.h"
#include "Base/Platform/Cpuid.h"
#include "Base/TextUtil.h"

const CpuFeatureName CpuFeatureNames[9] = {
    {CPU_HT, "HT"},       {CPU_MMX, "MMX"},     {CPU_SSE, "SSE"},     {CPU_SSE2, "SSE2"},   {CPU_SSE3, "SSE3"},
    {CPU_SSSE3, "SSSE3"}, {CPU_SSE4A, "SSE4A"}, {CPU_SSE41, "SSE41"}, {CPU_SSE42, "SSE42"},
};

namespace {

CpuInfo gDetected;

bool ReadMachineCpuid(void*, uint32 leaf, uint32 subleaf, Platform::CpuidRegs& out) {
    return Platform::Cpuid(leaf, subleaf, out);
}

// Removes every occurrence of what from text (in place).
void RemoveAll(char* text, const char* what) {
    const size_t n = std::strlen(what);
    if (n == 0) return;
    while (char* hit = std::strstr(text, what)) std::memmove(hit, hit + n, std::strlen(hit + n) + 1);
}

void TrimLeading(char* text) {
    size_t start = 0;
    while (text[start] && IsSpace(text[start])) ++start;
    if (start) std::memmove(text, text + start, std::strlen(text + start) + 1);
}

void TrimTrailing(char* text) {
    size_t n = std::strlen(text);
    while (n > 0 && IsSpace(text[n - 1])) text[--n] = 0;
}

}  // namespace

const char* GetCpuFeatureName(uint32 feature) {
    for (const CpuFeatureName& entry : CpuFeatureNames)
        if (entry.flag == feature) return entry.name;
    return nullptr;
}

void SetCpuVendorName(CpuInfo& info) {
    struct VendorName {
        const char* text;
        const char* shortName;
    };
    static const VendorName kVendors[] = {
        {"AuthenticAMD", "AMD"},   {"GenuineIntel", "Intel"}, {"Cyrix", "Cyrix"},
        {"Centaur", "Centaur"},    {"NexGen", "NexGen"},      {"Rise", "Rise"},
        {"Geode", "National Semiconductor"}, {"GenuineTM", "Transmeta"},
    };
    for (const VendorName& vendor : kVendors) {
        if (std::strstr(info.vendor.CStr(), vendor.text)) {
            info.vendor = vendor.shortName;
            return;
        }
    }
}

String CleanCpuBrand(const char* brand, const String& vendor) {
    char text[64];
    size_t n = 0;
    for (; brand && brand[n] && n + 1 < sizeof(text); ++n) text[n] = brand[n];
    text[n] = 0;
    TrimLeading(text);
    TrimTrailing(text);
    const char* removals[] = {"(R)", "(TM)", " CPU", vendor.CStr(), "Genuine", "Quad", " @"};
    for (const char* what : removals) RemoveAll(text, what);
    // Runs of blanks left by the removals become one blank.
    while (char* pair = std::strstr(text, "  ")) std::memmove(pair, pair + 1, std::strlen(pair + 1) + 1);
    TrimLeading(text);
    return String(text);
}

// The time-stamp counter against the performance counter over a millisecond:
// ten thousand counter ticks, so the figure is good to well under a megahertz
// (the report rounds to whole megahertz) at a tenth of the start-up cost of a
// longer window.
uint32 MeasureCpuMhz() {
    int32 previous = 0;
    const bool raised = Platform::RaiseThreadPriority(&previous);
    const int64 counterStart = Platform::QueryPerformanceCounter();
    const uint64 cyclesStart = Platform::ReadTimeStampCounter();
    Platform::SleepMs(1);
    const uint64 cyclesEnd = Platform::ReadTimeStampCounter();
    const int64 counterEnd = Platform::QueryPerformanceCounter();
    if (raised) Platform::RestoreThreadPriority(previous);
    const int64 ticks = counterEnd - counterStart;
    if (ticks <= 0) return 0;
    const double cycles = static_cast<double>(cyclesEnd - cyclesStart);
    const double frequency = static_cast<double>(Platform::QueryPerformanceFrequency());
    return static_cast<uint32>(std::floor(cycles * frequency / static_cast<double>(ticks) * 0.000001 + 0.5));
}

bool CpuInfo::Detect() {
    return Platform::IsCpuidAvailable() &&
           DetectWith(&ReadMachineCpuid, nullptr, Platform::GetLogicalProcessorCount(), true);
}

bool CpuInfo::DetectWith(CpuidFunction cpuid, void* context, uint32 logicalProcessors, bool measureMhz) {
    processorCount = logicalProcessors;
    if (!cpuid) return false;

    Platform::CpuidRegs regs;
    if (!cpuid(context, 0, 0, regs)) return false;
    const uint32 highestLeaf = regs.eax;
    char vendorText[13];
    std::memcpy(vendorText + 0, &regs.ebx, 4);
    std::memcpy(vendorText + 4, &regs.edx, 4);
    std::memcpy(vendorText + 8, &regs.ecx, 4);
    vendorText[12] = 0;
    vendor = vendorText;

    features = 0;
    if (highestLeaf >= 1 && cpuid(context, 1, 0, regs)) {
        if (regs.edx & (1u << 23)) features |= CPU_MMX;
        if (regs.edx & (1u << 25)) features |= CPU_SSE;
        if (regs.edx & (1u << 26)) features |= CPU_SSE2;
        if (regs.ecx & (1u << 0)) features |= CPU_SSE3;
        if (regs.ecx & (1u << 9)) features |= CPU_SSSE3;
        if (regs.ecx & (1u << 19)) features |= CPU_SSE41;
        if (regs.ecx & (1u << 20)) features |= CPU_SSE42;
        family = (regs.eax >> 8) & 0xF;
        model = (regs.eax >> 4) & 0xF;
        stepping = regs.eax & 0xF;
    }

    if (measureMhz) mhz = MeasureCpuMhz();
    SetCpuVendorName(*this);

    uint32 highestExtended = 0;
    if (cpuid(context, 0x80000000u, 0, regs)) highestExtended = regs.eax;
    if (highestExtended > 0x80000000u && cpuid(context, 0x80000001u, 0, regs) && (regs.ecx & (1u << 6)))
        features |= CPU_SSE4A;

    if (highestExtended > 0x80000003u) {
        char brand[49];
        bool complete = true;
        for (uint32 i = 0; i < 3 && complete; ++i) {
            complete = cpuid(context, 0x80000002u + i, 0, regs);
            std::memcpy(brand + i * 16 + 0, &regs.eax, 4);
            std::memcpy(brand + i * 16 + 4, &regs.ebx, 4);
            std::memcpy(brand + i * 16 + 8, &regs.ecx, 4);
            std::memcpy(brand + i * 16 + 12, &regs.edx, 4);
        }
        brand[48] = 0;
        if (complete) name = CleanCpuBrand(brand, vendor);
    }

    // Hyper-threading: more logical processors per package than cores.
    if (processorCount > 1 && cpuid(context, 1, 0, regs) && (regs.edx & (1u << 28))) {
        const uint32 logicalPerPackage = (regs.ebx >> 16) & 0xFF;
        bool shared = false;
        if (highestLeaf > 3) {
            Platform::CpuidRegs cache;
            if (cpuid(context, 4, 0, cache) && (cache.eax & 0x1F) != 0) {
                const uint32 cores = ((cache.eax >> 26) & 0x3F) + 1;
                shared = logicalPerPackage / cores > 1;
            }
        } else {
            shared = logicalPerPackage > 1;
        }
        if (shared) {
            features |= CPU_HT;
            processorCount /= 2;
        }
    }
    return true;
}

String GetCpuRequirementText(uint32 feature) {
    String text("Your computer is not compatible with this version of the game.");
    if (const char* name = GetCpuFeatureName(feature)) {
        text += "\n(Your CPU needs to support ";
        text += name;
        text += ").";
    }
    return text;
}

bool RequireCpuFeature(uint32 feature, uint32 features) {
    if (feature & features) return true;
    ShowMessageBox(FindTopLevelWindow(), MSGBOX_ERROR, String("Error"), GetCpuRequirementText(feature));
    SetExitCode(2);
    return false;
}

bool CheckCpuCompatibility() {
    CpuInfo info;
    if (!info.Detect()) return true;
    gDetected = info;
    if (!RequireCpuFeature(CPU_SSE, info.features)) return false;
    return RequireCpuFeature(CPU_SSE2, info.features);
}

const CpuInfo& GetDetectedCpuInfo() { return gDetected; }
