#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "types/Setting.h"
#include "App/System/CmdLine.h"
#include "App/System/CrashHandler.h"
#include "App/System/CrashReport.h"
#include "Base/Watchdog.h"
#include "Base/Assert.h"
#include "Base/Digest.h"
#include "Base/Format.h"
#include "Base/Log.h"
#include "Base/Memory.h"
#include "Base/Platform/Signals.h"
#include "Base/Platform/StackWalk.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

// ---- Functions that fail on purpose (kept out of line so they show in stacks) ----

// Neither inlined nor folded into their callers, so each keeps a frame of its
// own: GCC's noipa, clang's noinline with its optimiser off for the function.
#if defined(__clang__)
#define CRASH_TEST_FRAME __attribute__((noinline, optnone))
#else
#define CRASH_TEST_FRAME __attribute__((noipa))
#endif

// Writes into the never-mapped first page (not through a null pointer, which
// the undefined-behaviour checker would stop first).
CRASH_TEST_FRAME void CrashTestNullWrite(int value) {
    volatile int* volatile target = reinterpret_cast<volatile int*>(uintptr_t{0x10});
    *target = value;
}

#pragma GCC diagnostic ignored "-Winfinite-recursion"
CRASH_TEST_FRAME int CrashTestRecurse(int depth) {
    volatile char pad[512];
    pad[0] = static_cast<char>(depth);
    return CrashTestRecurse(depth + 1) + pad[0];
}

CRASH_TEST_FRAME void CrashTestThrow() { throw std::runtime_error("nobody catches this"); }

CRASH_TEST_FRAME void CrashTestFailAssert(bool fatal) {
    AssertFailed("value == 2", "CrashTestFailAssert", __FILE__, 4242, fatal);
    __asm__ volatile("");  // keeps the call from becoming a tail jump
}

NS_DEFINE_HEAP(gHeapCrashUnderLock, "CrashUnderLock");

// The allocator calls this under its lock when a heap's last block is freed.
CRASH_TEST_FRAME void CrashTestFaultUnderAllocatorLock(MemHeap* heap) {
    if (heap == &gHeapCrashUnderLock) CrashTestNullWrite(9);
}

namespace {

// What a crashing child writes to standard error: a sanitizer's report there
// (a signal-unsafe call from the fault handler, a race) fails the test.
::testing::Matcher<const std::string&> NoSanitizerReport() {
    return ::testing::Not(::testing::HasSubstr("WARNING: ThreadSanitizer"));
}

// Every crash goes below a scratch user folder of the test.
class CrashHandlerTest : public ::testing::Test {
protected:
    TempFolder temp;

    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "fast");
        ASSERT_TRUE(temp.IsValid());
        SetCrashUserFolderForTesting(temp.Path().c_str());
        PrepareCrashReportFolders();
        SetDebugHelpDisabledForTesting(false);
        GetEnableCrashHandlerSetting().Set(true);
        SetRunFlags(0);
        ResetFingerprint();
    }
    void TearDown() override {
        UninstallCrashHandler();
        SetCrashUserFolderForTesting(nullptr);
        SetDebugHelpDisabledForTesting(false);
        GetEnableCrashHandlerSetting().Set(true);
        SetRunFlags(0);
    }

    std::vector<fs::path> ReportFolders() const {
        std::vector<fs::path> folders;
        const fs::path root = fs::path(temp.Path()) / "Crashes";
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(root, ec))
            if (entry.is_directory()) folders.push_back(entry.path());
        std::sort(folders.begin(), folders.end());
        return folders;
    }

    static std::string ReadFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The description of the only report; fails the test when there is not exactly one.
    std::string OnlyDescription() const {
        const auto folders = ReportFolders();
        EXPECT_EQ(folders.size(), 1u);
        return folders.empty() ? std::string() : ReadFile(folders[0] / "Description.txt");
    }

    // Checks the three header lines and returns the summary.
    static std::string CheckDescriptionHeader(const std::string& text) {
        std::smatch match;
        const std::regex header("^Summary: ([^\n]*)\nFingerprint: ([0-9A-F]{32})\nLabel: ([^\n]*)\n\n");
        EXPECT_TRUE(std::regex_search(text, match, header)) << text;
        if (match.empty()) return std::string();
        EXPECT_EQ(match[3].str(), GetBuildDescription());
        return match[1].str();
    }
};

bool SanitizedBuild() {
#if defined(NS_SANITIZED)
    return true;
#else
    return false;
#endif
}

}  // namespace

// ---- Faults -------------------------------------------------------------------------

TEST_F(CrashHandlerTest, NullWriteLeavesReportNamingTheFaultingFunction) {
    EXPECT_EXIT(
        {
            InstallCrashHandler();
            CrashTestNullWrite(7);
        },
        ::testing::ExitedWithCode(1), NoSanitizerReport());

    const auto folders = ReportFolders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(std::regex_match(folders[0].filename().string(), std::regex(R"(\d{4}\.\d{2}\.\d{2}\.\d{2}\.\d{2}\.\d{2})")))
        << folders[0];

    const std::string text = ReadFile(folders[0] / "Description.txt");
    const std::string summary = CheckDescriptionHeader(text);
    EXPECT_EQ(summary.rfind("GPF in CrashTestNullWrite() [CrashHandler_test.cpp:", 0), 0u) << summary;
    EXPECT_NE(text.find("\n\nCall Stack:\n\n"), std::string::npos);
    // The first stack line names the function, shortened source path and line.
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(\ntests_App +CrashTestNullWrite +\S*tests/App/CrashHandler_test\.cpp\(\d+\)\n)")))
        << text;
    EXPECT_NE(text.find("GPF (write to 0x00000010)\n\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Build label: Novaspire " + std::string(GetBuildDescription()) + "\n\n"), std::string::npos);

    const std::string dump = ReadFile(folders[0] / "NE.dmp");
    EXPECT_NE(dump.find("Exception: 0xC0000005"), std::string::npos);
    EXPECT_NE(dump.find("Access: write"), std::string::npos);
    EXPECT_NE(dump.find("\nrip 0x"), std::string::npos);
    EXPECT_NE(dump.find("Memory map:\n"), std::string::npos);
}

// The fault hits while the engine's allocator holds its lock: the report
// takes nothing from any allocator, so it is written whole instead of waiting
// for the lock forever (the alarm ends a child that would).
TEST_F(CrashHandlerTest, FaultUnderTheAllocatorLockStillWritesTheWholeReport) {
    EXPECT_EXIT(
        {
            alarm(120);
            // The allocator skips its lock while the process has one thread.
            std::thread([] {}).join();
            InstallCrashHandler();
            void* block = MemAlloc(&gHeapCrashUnderLock, 64, true);
            SetHeapEmptiedCallback(&CrashTestFaultUnderAllocatorLock);
            EnableHeapEmptyReports();
            MemFree(&gHeapCrashUnderLock, block);
        },
        ::testing::ExitedWithCode(1), NoSanitizerReport());

    const auto folders = ReportFolders();
    ASSERT_EQ(folders.size(), 1u);
    const std::string text = ReadFile(folders[0] / "Description.txt");
    const std::string summary = CheckDescriptionHeader(text);
    EXPECT_EQ(summary.rfind("GPF in CrashTestNullWrite() [CrashHandler_test.cpp:", 0), 0u) << summary;
    // The stack goes on through the callback into the allocator's free (its
    // locked part, which MemFree may have tail-called).
    const std::regex callback(R"(\ntests_App +CrashTestFaultUnderAllocatorLock +\S*tests/App/CrashHandler_test\.cpp\(\d+\)\n)");
    EXPECT_TRUE(std::regex_search(text, callback)) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(\ntests_App +[^\n]*(MemFree|FreeLocked) +\S*Memory\.cpp\(\d+\)\n)"))) << text;
    EXPECT_NE(text.find("GPF (write to 0x00000010)\n\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Build label: Novaspire " + std::string(GetBuildDescription()) + "\n\n"), std::string::npos);
    const std::string dump = ReadFile(folders[0] / "NE.dmp");
    EXPECT_NE(dump.find("Exception: 0xC0000005"), std::string::npos);
    EXPECT_NE(dump.find("Memory map:\n"), std::string::npos);
}

TEST_F(CrashHandlerTest, TwoCrashesAtOnceGiveTwoFolders) {
    // Both children crash as soon as they are released, usually within one
    // second; every report must get a folder of its own either way.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    pid_t children[2];
    for (pid_t& child : children) {
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(gate[1]);
            InstallCrashHandler();
            char go;
            (void)!read(gate[0], &go, 1);
            CrashTestNullWrite(1);
            _exit(99);
        }
    }
    close(gate[0]);
    close(gate[1]);  // releases both children
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    }
    const auto folders = ReportFolders();
    ASSERT_EQ(folders.size(), 2u);
    for (const auto& folder : folders) {
        const std::string summary = CheckDescriptionHeader(ReadFile(folder / "Description.txt"));
        EXPECT_EQ(summary.rfind("GPF in CrashTestNullWrite()", 0), 0u) << summary;
    }
}

TEST_F(CrashHandlerTest, StackOverflowIsReportedFromTheAlternateStack) {
    EXPECT_EXIT(
        {
            InstallCrashHandler();
            CrashTestRecurse(0);
        },
        ::testing::ExitedWithCode(1), "");
    const std::string summary = CheckDescriptionHeader(OnlyDescription());
    EXPECT_EQ(summary.rfind("Stack Overflow in CrashTestRecurse()", 0), 0u) << summary;
}

TEST_F(CrashHandlerTest, UncaughtExceptionIsNamedAsOne) {
    EXPECT_EXIT(
        {
            InstallCrashHandler();
            // Escaping a noexcept function goes straight to std::terminate.
            []() noexcept { CrashTestThrow(); }();
        },
        ::testing::ExitedWithCode(1), "");
    const std::string summary = CheckDescriptionHeader(OnlyDescription());
    EXPECT_EQ(summary.rfind("Microsoft C++ Exception in ", 0), 0u) << summary;
}

TEST_F(CrashHandlerTest, DisabledHandlerPassesTheFaultToThePreviousHandler) {
    EXPECT_EXIT(
        {
            signal(SIGSEGV, [](int) { _exit(42); });
            InstallCrashHandler();
            GetEnableCrashHandlerSetting().Set(false);
            CrashTestNullWrite(3);
        },
        ::testing::ExitedWithCode(42), "");
    EXPECT_TRUE(ReportFolders().empty());
}

TEST_F(CrashHandlerTest, BreakpointDuringUnitTestContinuesWithoutReport) {
    EXPECT_EXIT(
        {
            SetRunFlags(kRunFlagInTest);
            InstallCrashHandler();
            __asm__ volatile("int3");
            _exit(7);
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_TRUE(ReportFolders().empty());
}

// ---- Assertions ----------------------------------------------------------------------

TEST_F(CrashHandlerTest, NonFatalAssertionWritesReportAndContinues) {
    std::vector<std::string> lines;
    auto sink = [](void* context, const char* line) { static_cast<std::vector<std::string>*>(context)->push_back(line); };
    ASSERT_TRUE(AddLogSink(sink, &lines));
    SetRunFlags(kRunFlagInTest);
    SetAssertHandler(&CrashAssertEntry);
    errno = ENOENT;
    CrashTestFailAssert(false);  // message boxes are suppressed here: the dialog answers Yes
    RemoveLogSink(sink, &lines);

    EXPECT_EQ(GetAssertHandler(), &CrashAssertEntry);
    const std::string text = OnlyDescription();
    const std::string summary = CheckDescriptionHeader(text);
    EXPECT_EQ(summary, "Test failed in CrashTestFailAssert(): (value == 2) [CrashHandler_test.cpp:4242]");
    // The stack starts at the function holding the assertion.
    EXPECT_TRUE(std::regex_search(text, std::regex("Call Stack:\n\n\\S+ +CrashTestFailAssert +\\S+CrashHandler_test\\.cpp\\(\\d+\\)\n")))
        << text;
    EXPECT_NE(text.find("Last windows error: No such file or directory\n"), std::string::npos);
    EXPECT_NE(text.find("Last standard library error: No such file or directory\n"), std::string::npos);
    EXPECT_TRUE(std::regex_search(text, std::regex("\nHeap size/capacity: [0-9,]+/[0-9,]+\nHandle count: \\d+  GDI Objects: 0  "
                                                   "USER Objects: 0  HWND count: \\d+\n\n")))
        << text;
    const auto folders = ReportFolders();
    ASSERT_EQ(folders.size(), 1u);
    const std::string dump = ReadFile(folders[0] / "NE.dmp");
    EXPECT_EQ(dump.find("Exception:"), std::string::npos) << "an assertion has no exception information";
    EXPECT_NE(dump.find("Registers:\n"), std::string::npos);

    bool logged = false;
    for (const std::string& line : lines)
        logged = logged || line.find("Error [Info]: " __FILE__ "(4242): Assertion failed in CrashTestFailAssert(): (value == 2)\n") !=
                               std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(CrashHandlerTest, FatalAssertionEndsTheProcessWithItsReport) {
    EXPECT_EXIT(
        {
            InstallCrashHandler();
            CrashTestFailAssert(true);
        },
        ::testing::ExitedWithCode(1), "");
    const std::string summary = CheckDescriptionHeader(OnlyDescription());
    EXPECT_EQ(summary, "Assert in CrashTestFailAssert(): (value == 2) [CrashHandler_test.cpp:4242]");
}

TEST_F(CrashHandlerTest, SilencedAssertionDoesNothing) {
    SetRunFlags(kRunFlagSilenceAsserts);
    AssertRecord record{};
    record.Expression = "x";
    record.File = "f.cpp";
    record.Line = 1;
    EXPECT_FALSE(ReportAssertion(record));
    EXPECT_TRUE(ReportFolders().empty());
}

TEST_F(CrashHandlerTest, AssertionWithHandlerDisabledHandsOverToTheSystem) {
    if (SanitizedBuild())
        GTEST_SKIP() << "the previous handler is the sanitizer runtime's own, which reports the fault and exits with 1";
    EXPECT_EXIT(
        {
            InstallCrashHandler();
            GetEnableCrashHandlerSetting().Set(false);
            errno = EACCES;
            CrashTestFailAssert(false);
        },
        ::testing::KilledBySignal(SIGSEGV), "Error \\[Info\\]: Last windows error: Permission denied");
    EXPECT_TRUE(ReportFolders().empty());
}

TEST_F(CrashHandlerTest, WithoutStackWalkerTheReportHasNoStackAndNoDump) {
    SetDebugHelpDisabledForTesting(true);
    SetAssertHandler(&CrashAssertEntry);
    errno = ENOENT;
    CrashTestFailAssert(false);
    const std::string text = OnlyDescription();
    EXPECT_NE(text.find("\n\nCall Stack:\n\nLast windows error: "), std::string::npos) << text;
    const auto folders = ReportFolders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_FALSE(fs::exists(folders[0] / "NE.dmp"));
    EXPECT_TRUE(fs::exists(folders[0] / "Description.txt"));
}

TEST(CrashHandlerPieces, InvalidParameterReportsAFatalRecord) {
    static AssertRecord seen;
    static int calls;
    calls = 0;
    SetAssertHandler([](const AssertRecord& record) {
        seen = record;
        ++calls;
        return false;
    });
    InvalidParameterHandler("p != 0", nullptr, "lib.c", 5);  // no function: nothing
    InvalidParameterHandler("p != 0", "memcpy_s", nullptr, 5);
    EXPECT_EQ(calls, 0);
    InvalidParameterHandler("p != 0", "memcpy_s", "lib.c", 5);
    SetAssertHandler(nullptr);
    ASSERT_EQ(calls, 1);
    EXPECT_TRUE(seen.Fatal);
    EXPECT_STREQ(seen.Expression, "p != 0");
    EXPECT_STREQ(seen.Function, "memcpy_s");
    EXPECT_STREQ(seen.File, "lib.c");
    EXPECT_EQ(seen.Line, 5);
    EXPECT_EQ(seen.ReturnAddress, 0u);
}

// ---- Pieces --------------------------------------------------------------------------

TEST(CrashHandlerPieces, ExceptionNames) {
    const struct {
        uint32 code;
        const char* name;
    } cases[] = {
        {0xC0000005, "GPF"},
        {0x80000003, "Breakpoint Exception"},
        {0xC0000094, "Integer Divide By Zero"},
        {0xC00000FD, "Stack Overflow"},
        {0xC0000096, "Privlidged Instruction"},
        {0xE06D7363, "Microsoft C++ Exception"},
        {0x12AB, "Exception 0x000012AB"},
        {0xDEADBEEF, "Exception 0xDEADBEEF"},
    };
    for (const auto& c : cases) EXPECT_STREQ(GetExceptionName(c.code), c.name) << std::hex << c.code;
}

TEST(CrashHandlerPieces, SignalsMapToExceptionCodes) {
    const struct {
        int signal;
        int code;
        bool nearStack;
        uint32 expected;
    } cases[] = {
        {SIGSEGV, SEGV_MAPERR, false, 0xC0000005}, {SIGSEGV, SEGV_MAPERR, true, 0xC00000FD},
        {SIGBUS, BUS_ADRALN, false, 0x80000002},   {SIGBUS, BUS_ADRERR, false, 0xC0000006},
        {SIGFPE, FPE_INTDIV, false, 0xC0000094},   {SIGFPE, FPE_FLTDIV, false, 0xC000008E},
        {SIGFPE, FPE_FLTINV, false, 0xC0000090},   {SIGILL, ILL_ILLOPC, false, 0xC000001D},
        {SIGILL, ILL_PRVOPC, false, 0xC0000096},   {SIGTRAP, TRAP_BRKPT, false, 0x80000003},
        {SIGTRAP, TRAP_TRACE, false, 0x80000004},  {SIGABRT, SI_TKILL, false, Platform::kExceptionAbort},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Platform::MapSignalToException(c.signal, c.code, c.nearStack), c.expected) << c.signal << "/" << c.code;
}

TEST(CrashHandlerPieces, ShortenSourcePath) {
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/work/main/Code/App/System/CrashHandler.cpp", "App/System/CrashHandler.cpp"},
        {"C:\\Dev\\NVS\\CODE\\Base\\Memory.cpp", "Base/Memory.cpp"},
        {"d:\\vs\\VC7\\include\\xmemory", "xmemory"},
        {"f:\\dd\\crt\\src\\crt0.c", "crt0.c"},
        {"/usr/include/c++/12/bits/stl_vector.h", "usr/include/c++/12/bits/stl_vector.h"},
        {"./../local/file.cpp", "local/file.cpp"},
        {"plain.cpp", "plain.cpp"},
    };
    for (const auto& c : cases) {
        char buffer[260];
        const uint32 n = ShortenSourcePath(buffer, sizeof(buffer), c.path);
        EXPECT_STREQ(buffer, c.expected) << c.path;
        EXPECT_EQ(n, std::strlen(c.expected));
    }
    char small[8];
    ShortenSourcePath(small, sizeof(small), "/code/abcdefghijkl");
    EXPECT_STREQ(small, "abcdefg");
}

TEST(CrashHandlerPieces, FunctionNameOnly) {
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"_Z18CrashTestNullWritei", "CrashTestNullWrite"},
        {"_ZNK3Foo3BarEi", "Foo::Bar"},
        {"_ZN2ns1fIiEEvc", "ns::f<int>"},
        {"_ZN3FooclEv", "Foo::operator()"},
        {"_ZN3FoonwEm", "Foo::operator new"},
        {"_ZNK3FooltERKS_", "Foo::operator<"},
        {"_ZN2ns1gIiEEN3Bar3BazEv", "ns::g<int>"},
        {"main", "main"},
        {"Foo::Bar(int) const &", "Foo::Bar"},
        {"CrashTestRecurse(int) [clone .cold]", "CrashTestRecurse"},
        {"f(void (*)(int))", "f"},
    };
    for (const auto& c : cases) {
        char out[128];
        Platform::FunctionNameOnly(c.name, out, sizeof(out));
        EXPECT_STREQ(out, c.expected) << c.name;
    }
}

TEST(CrashHandlerPieces, FingerprintLeavesOutTheSourcePosition) {
    auto fingerprint = [](const char* message) {
        ResetFingerprint();
        SetCrashMessage(message);
        UpdateFingerprint();
        char hex[33];
        FinishFingerprint(hex);
        ResetFingerprint();
        return std::string(hex);
    };
    const std::string a = fingerprint("Assert in f(): (x) [a.cpp:10]");
    EXPECT_EQ(a, fingerprint("Assert in f(): (x) [b.cpp:99]"));
    EXPECT_NE(a, fingerprint("Assert in f(): (y) [a.cpp:10]"));
    // Exactly the MD5 of the text before the last "[".
    uint8 digest[16];
    const char* fed = "Assert in f(): (x) ";
    Md5(fed, static_cast<uint32>(std::strlen(fed)), digest);
    char hex[33];
    ToHexText(hex, sizeof(hex), digest, 16);
    EXPECT_EQ(a, std::string(hex, 32));
    // A message not ending in "]" is fed whole.
    Md5("GPF", 3, digest);
    ToHexText(hex, sizeof(hex), digest, 16);
    EXPECT_EQ(fingerprint("GPF"), std::string(hex, 32));
}

TEST(CrashHandlerPieces, SymbolPathFromEnvironment) {
    setenv("SYSTEMROOT", "/sysroot", 1);
    setenv("_NT_SYMBOL_PATH", "/syms", 1);
    unsetenv("_NT_ALTERNATE_SYMBOL_PATH");
    unsetenv("AUTO_SUBMIT_CRASHES");
    BuildSymbolPath();
    const std::string exe = GetExecutableDir().CStr();
    EXPECT_EQ(std::string(GetSymbolPath()),
              exe + ";" + exe + "/Tools;/sysroot;/sysroot/Symbols;/sysroot/SymbolCache;/syms");
    unsetenv("SYSTEMROOT");
    unsetenv("_NT_SYMBOL_PATH");
    BuildSymbolPath();
    EXPECT_EQ(std::string(GetSymbolPath()), exe + ";" + exe + "/Tools");
}

TEST(CrashHandlerPieces, LogCrashLineFormat) {
    std::vector<std::string> lines;
    auto sink = [](void* context, const char* line) { static_cast<std::vector<std::string>*>(context)->push_back(line); };
    ASSERT_TRUE(AddLogSink(sink, &lines));
    LogCrashLine("Debug", "value %d\n", 5);
    RemoveLogSink(sink, &lines);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Error [Debug]: value 5\n");
}

TEST(CrashHandlerPieces, ReportBufferCutsLongAppends) {
    // Outside a report the fixed 1024-byte buffer takes the text.
    const std::string big(3000, 'x');
    CrashReportAppend("%s", big.c_str());
    EXPECT_EQ(GetCrashReportLength(), kCrashFallbackBufferSize - 1);
    EXPECT_EQ(std::strlen(GetCrashReportText()), kCrashFallbackBufferSize - 1);
    EXPECT_EQ(GetBuildId(), 255u);
}
