#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "App/System/CmdLine.h"
#include "App/System/Processor.h"
#include "App/System/SystemReport.h"
#include "Base/Log.h"
#include "Base/Platform/Cpuid.h"

namespace {

// A CPUID table: (leaf, subleaf) -> registers; missing leaves cannot be read.
struct FakeCpuid {
    std::map<std::pair<uint32, uint32>, Platform::CpuidRegs> leaves;

    void Set(uint32 leaf, uint32 eax, uint32 ebx, uint32 ecx, uint32 edx) { leaves[{leaf, 0}] = {eax, ebx, ecx, edx}; }
    void SetText(uint32 leaf, const char* sixteen) {
        Platform::CpuidRegs r;
        std::memcpy(&r.eax, sixteen + 0, 4);
        std::memcpy(&r.ebx, sixteen + 4, 4);
        std::memcpy(&r.ecx, sixteen + 8, 4);
        std::memcpy(&r.edx, sixteen + 12, 4);
        leaves[{leaf, 0}] = r;
    }
    void SetVendor(uint32 highest, const char* twelve) {
        Platform::CpuidRegs r{highest, 0, 0, 0};
        std::memcpy(&r.ebx, twelve + 0, 4);
        std::memcpy(&r.edx, twelve + 4, 4);
        std::memcpy(&r.ecx, twelve + 8, 4);
        leaves[{0, 0}] = r;
    }
    void SetBrand(const std::string& brand) {
        std::string padded = brand;
        padded.resize(48, '\0');
        for (uint32 i = 0; i < 3; ++i) SetText(0x80000002u + i, padded.data() + i * 16);
    }

    static bool Read(void* context, uint32 leaf, uint32 subleaf, Platform::CpuidRegs& out) {
        auto* self = static_cast<FakeCpuid*>(context);
        auto it = self->leaves.find({leaf, subleaf});
        if (it == self->leaves.end()) return false;
        out = it->second;
        return true;
    }
};

constexpr uint32 kEdxMmx = 1u << 23, kEdxSse = 1u << 25, kEdxSse2 = 1u << 26, kEdxHtt = 1u << 28;
constexpr uint32 kEcxSse3 = 1u << 0, kEcxSsse3 = 1u << 9, kEcxSse41 = 1u << 19, kEcxSse42 = 1u << 20;

// A Core 2 Quad Q9550: family 6, model 7, stepping 10; 4 logical processors in
// a package of 4 cores (no hyper-threading).
FakeCpuid QuadCore() {
    FakeCpuid cpu;
    cpu.SetVendor(0xD, "GenuineIntel");
    cpu.Set(1, 0x0001067A, 4u << 16, kEcxSse3 | kEcxSsse3 | kEcxSse41, kEdxMmx | kEdxSse | kEdxSse2 | kEdxHtt);
    cpu.Set(4, (3u << 26) | 1u, 0, 0, 0);
    cpu.Set(0x80000000u, 0x80000008u, 0, 0, 0);
    cpu.Set(0x80000001u, 0, 0, 0, 0);
    cpu.SetBrand("Intel(R) Core(TM)2 Quad CPU    Q9550  @ 2.83GHz");
    return cpu;
}

}  // namespace

TEST(Processor, BrandTextIsCleaned) {
    const struct {
        const char* brand;
        const char* vendor;
        const char* expected;
    } cases[] = {
        {"Intel(R) Core(TM)2 Quad CPU    Q9550  @ 2.83GHz", "Intel", "Core2 Q9550 2.83GHz"},
        {"       Intel(R) Pentium(R) 4 CPU 3.00GHz", "Intel", "Pentium 4 3.00GHz"},
        {"Genuine Intel(R) CPU T2300 @ 1.66GHz", "Intel", "T2300 1.66GHz"},
        {"AMD Phenom(tm) II X4 940 Processor", "AMD", "Phenom(tm) II X4 940 Processor"},
        {"AMD Ryzen 7 5800X 8-Core Processor  ", "AMD", "Ryzen 7 5800X 8-Core Processor"},
        {"", "AMD", ""},
    };
    for (const auto& c : cases) EXPECT_STREQ(CleanCpuBrand(c.brand, String(c.vendor)).CStr(), c.expected) << c.brand;
}

TEST(Processor, VendorShortNames) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"AuthenticAMD", "AMD"},     {"GenuineIntel", "Intel"},        {"CyrixInstead", "Cyrix"},
        {"CentaurHauls", "Centaur"}, {"NexGenDriven", "NexGen"},       {"RiseRiseRise", "Rise"},
        {"Geode by NSC", "National Semiconductor"}, {"GenuineTMx86", "Transmeta"}, {"HygonGenuine", "HygonGenuine"},
    };
    for (const auto& c : cases) {
        CpuInfo info;
        info.vendor = c.text;
        SetCpuVendorName(info);
        EXPECT_STREQ(info.vendor.CStr(), c.expected) << c.text;
    }
}

TEST(Processor, DetectsFieldsFromCpuid) {
    FakeCpuid cpu = QuadCore();
    CpuInfo info;
    ASSERT_TRUE(info.DetectWith(&FakeCpuid::Read, &cpu, 4, false));
    EXPECT_STREQ(info.vendor.CStr(), "Intel");
    EXPECT_STREQ(info.name.CStr(), "Core2 Q9550 2.83GHz");
    EXPECT_EQ(info.family, 6u);
    EXPECT_EQ(info.model, 7u);
    EXPECT_EQ(info.stepping, 10u);
    EXPECT_EQ(info.features, uint32(CPU_MMX | CPU_SSE | CPU_SSE2 | CPU_SSE3 | CPU_SSSE3 | CPU_SSE41));
    EXPECT_EQ(info.processorCount, 4u);
}

TEST(Processor, HyperThreadingAndExtendedFeatures) {
    const struct {
        const char* label;
        uint32 highestLeaf;
        uint32 logicalPerPackage;
        uint32 leaf4CoresMinusOne;  // ~0u: leaf 4 reports no cache
        uint32 processors;
        bool htt;
        bool expectHt;
        uint32 expectCount;
    } cases[] = {
        {"two logical on one core", 0xD, 2, 0, 2, true, true, 1},
        {"eight logical on four cores", 0xD, 8, 3, 8, true, true, 4},
        {"four logical on four cores", 0xD, 4, 3, 4, true, false, 4},
        {"one processor", 0xD, 2, 0, 1, true, false, 1},
        {"no HTT bit", 0xD, 2, 0, 2, false, false, 2},
        {"leaf 4 without cache", 0xD, 2, ~0u, 2, true, false, 2},
        {"old processor, leaf 3 highest", 3, 2, 0, 2, true, true, 1},
        {"old processor, one logical", 2, 1, 0, 2, true, false, 2},
    };
    for (const auto& c : cases) {
        FakeCpuid cpu;
        cpu.SetVendor(c.highestLeaf, "GenuineIntel");
        cpu.Set(1, 0x00000F29, c.logicalPerPackage << 16, 0, kEdxSse | kEdxSse2 | (c.htt ? kEdxHtt : 0));
        if (c.leaf4CoresMinusOne != ~0u) cpu.Set(4, (c.leaf4CoresMinusOne << 26) | 1u, 0, 0, 0);
        else cpu.Set(4, 0, 0, 0, 0);
        CpuInfo info;
        ASSERT_TRUE(info.DetectWith(&FakeCpuid::Read, &cpu, c.processors, false)) << c.label;
        EXPECT_EQ((info.features & CPU_HT) != 0, c.expectHt) << c.label;
        EXPECT_EQ(info.processorCount, c.expectCount) << c.label;
        EXPECT_STREQ(info.name.CStr(), "Unknown") << "no extended leaves: " << c.label;
    }

    FakeCpuid amd;
    amd.SetVendor(1, "AuthenticAMD");
    amd.Set(1, 0x00100F42, 0, kEcxSse3, kEdxMmx | kEdxSse | kEdxSse2);
    amd.Set(0x80000000u, 0x80000004u, 0, 0, 0);
    amd.Set(0x80000001u, 0, 0, 1u << 6, 0);
    amd.SetBrand("AMD Phenom(tm) II X4 940 Processor");
    CpuInfo info;
    ASSERT_TRUE(info.DetectWith(&FakeCpuid::Read, &amd, 4, false));
    EXPECT_TRUE(info.features & CPU_SSE4A);
    EXPECT_STREQ(info.vendor.CStr(), "AMD");
    EXPECT_STREQ(info.name.CStr(), "Phenom(tm) II X4 940 Processor");

    // An unreadable brand leaf leaves the name as it was.
    amd.leaves.erase({0x80000003u, 0});
    CpuInfo partial;
    ASSERT_TRUE(partial.DetectWith(&FakeCpuid::Read, &amd, 4, false));
    EXPECT_STREQ(partial.name.CStr(), "Unknown");

    FakeCpuid none;
    CpuInfo failed;
    EXPECT_FALSE(failed.DetectWith(&FakeCpuid::Read, &none, 4, false));
}

TEST(Processor, RequirementTexts) {
    EXPECT_STREQ(GetCpuRequirementText(CPU_SSE2).CStr(),
                 "Your computer is not compatible with this version of the game.\n(Your CPU needs to support SSE2).");
    EXPECT_STREQ(GetCpuRequirementText(CPU_SSE).CStr(),
                 "Your computer is not compatible with this version of the game.\n(Your CPU needs to support SSE).");
    EXPECT_STREQ(GetCpuRequirementText(0x400).CStr(), "Your computer is not compatible with this version of the game.");
    EXPECT_STREQ(GetCpuFeatureName(CPU_SSE42), "SSE42");
    EXPECT_EQ(GetCpuFeatureName(CPU_SSE | CPU_SSE2), nullptr);
}

TEST(Processor, MissingFeatureSetsExitCodeTwo) {
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_TRUE(RequireCpuFeature(CPU_SSE, CPU_SSE | CPU_SSE2));
    // The exit code only rises for the rest of the run: check it in a child.
    EXPECT_EXIT(
        {
            const bool passed = RequireCpuFeature(CPU_SSE2, CPU_SSE | CPU_MMX);
            std::_Exit(passed ? 0 : 10 + GetExitCode());
        },
        ::testing::ExitedWithCode(12), "\\(Your CPU needs to support SSE2\\)");
}

TEST(Processor, ThisMachinePassesTheCheck) {
    ASSERT_TRUE(CheckCpuCompatibility());
    EXPECT_EQ(GetExitCode(), 0);
    const CpuInfo& info = GetDetectedCpuInfo();
    EXPECT_FALSE(info.vendor.IsEmpty());
    EXPECT_FALSE(info.name.IsEmpty());
    EXPECT_STRNE(info.name.CStr(), "Unknown");
    EXPECT_TRUE(info.features & CPU_SSE);
    EXPECT_TRUE(info.features & CPU_SSE2);
    EXPECT_GE(info.processorCount, 1u);
    EXPECT_GT(info.mhz, 0u);

    // The cleaned brand is the processor's own brand text without its decorations.
    Platform::CpuidRegs regs;
    ASSERT_TRUE(Platform::Cpuid(0x80000000u, 0, regs));
    ASSERT_GT(regs.eax, 0x80000003u);
    char brand[49] = {};
    for (uint32 i = 0; i < 3; ++i) {
        ASSERT_TRUE(Platform::Cpuid(0x80000002u + i, 0, regs));
        std::memcpy(brand + i * 16, &regs, 16);
    }
    EXPECT_STREQ(info.name.CStr(), CleanCpuBrand(brand, info.vendor).CStr());
}

TEST(Processor, SystemReportNamesThisMachine) {
    std::vector<std::string> lines;
    auto sink = [](void* context, const char* line) { static_cast<std::vector<std::string>*>(context)->push_back(line); };
    ASSERT_TRUE(AddLogSink(sink, &lines));
    WriteSystemReport();
    RemoveLogSink(sink, &lines);
    EXPECT_EQ(GetExitCode(), 0);

    std::string all;
    for (const std::string& line : lines) all += line;
    const CpuInfo& info = GetDetectedCpuInfo();
    EXPECT_NE(all.find("CPU: " + std::string(info.vendor.CStr()) + " " + info.name.CStr() + " ("), std::string::npos) << all;
    EXPECT_NE(all.find("CPU features: MMX SSE SSE2"), std::string::npos) << all;
    EXPECT_NE(all.find("Memory: "), std::string::npos);
    EXPECT_NE(all.find("OS: Linux "), std::string::npos);
    EXPECT_NE(all.find("Processes: "), std::string::npos);
    EXPECT_NE(all.find("Free disk space ("), std::string::npos);

    // The system's name for the processor appears too.
    char model[256];
    if (Platform::ReadCpuModelName(model, sizeof(model))) {
        EXPECT_NE(all.find(model), std::string::npos) << all;
    }
}
