#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "types/Setting.h"
#include "App/System/CmdLine.h"
#include "App/System/CrashHandler.h"
#include "App/System/CrashReport.h"
#include "Base/Digest.h"
#include "Base/Format.h"
#include "Base/Platform/Signals.h"
#include "support/TempFolder.h"

namespace {

class CrashReportTest : public ::testing::Test {
protected:
    TempFolder user;

    void SetUp() override {
        ASSERT_TRUE(user.IsValid());
        SetCrashUserFolderForTesting(user.Path().c_str());
        PrepareCrashReportFolders();
        ASSERT_TRUE(CreateReportFolderAt({2024, 1, 2, 3, 4, 5}));
    }
    void TearDown() override {
        SetCrashUserFolderForTesting(nullptr);
        SetCrashLogFile(nullptr);
        GetCrashReportModeSetting().Set(MINI_DUMP);
    }

    std::string Folder() const { return GetCrashReportFolder(); }
    static std::string Read(const std::string& path) {
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return std::string();
        std::string text;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) text.append(buf, n);
        std::fclose(f);
        return text;
    }
    static void MakeExecutable(const std::string& path, const std::string& script) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << path;
        std::fwrite(script.data(), 1, script.size(), f);
        std::fclose(f);
        chmod(path.c_str(), 0755);
    }
};

}  // namespace

TEST_F(CrashReportTest, FolderIsNamedByTimeAndNeverReused) {
    EXPECT_EQ(Folder(), user.Path() + "Crashes/2024.01.02.03.04.05/");
    EXPECT_TRUE(user.Has("Crashes/2024.01.02.03.04.05"));

    // A second report within the same second gets a folder of its own.
    ASSERT_TRUE(CreateReportFolderAt({2024, 1, 2, 3, 4, 5}));
    EXPECT_EQ(Folder(), user.Path() + "Crashes/2024.01.02.03.04.05-2/");
    ASSERT_TRUE(CreateReportFolderAt({2024, 1, 2, 3, 4, 5}));
    EXPECT_EQ(Folder(), user.Path() + "Crashes/2024.01.02.03.04.05-3/");
    ASSERT_TRUE(CreateReportFolderAt({2031, 12, 31, 23, 59, 58}));
    EXPECT_EQ(Folder(), user.Path() + "Crashes/2031.12.31.23.59.58/");
}

TEST_F(CrashReportTest, FolderFailsWhenTheCrashRootCannotBeMade) {
    user.Write("file", "not a folder");
    SetCrashUserFolderForTesting((user.Path() + "file").c_str());
    EXPECT_FALSE(CreateReportFolderAt({2024, 1, 2, 3, 4, 5}));
    SetCrashUserFolderForTesting((user.Path() + "missing/deeper").c_str());
    EXPECT_FALSE(CreateReportFolderAt({2024, 1, 2, 3, 4, 5}));
}

TEST_F(CrashReportTest, DescriptionFileHoldsSummaryFingerprintLabelAndReport) {
    ResetFingerprint();
    FeedFingerprint("Foo::Bar");
    SetCrashMessage("GPF in Foo::Bar() [Foo.cpp:12]");
    UpdateFingerprint();
    CrashReportAppend("Call Stack:\n\nline one\n");

    WriteDescriptionFile();
    ResetFingerprint();

    uint8 digest[16];
    const std::string fed = "Foo::BarGPF in Foo::Bar() ";
    Md5(fed.data(), static_cast<uint32>(fed.size()), digest);
    char hex[33];
    ToHexText(hex, sizeof(hex), digest, 16);
    const std::string expected = "Summary: GPF in Foo::Bar() [Foo.cpp:12]\nFingerprint: " + std::string(hex, 32) +
                                 "\nLabel: " + GetBuildDescription() + "\n\n" + GetCrashReportText();
    EXPECT_EQ(Read(Folder() + "Description.txt"), expected);
}

TEST_F(CrashReportTest, ConfigurationAndLogCopies) {
    user.Write("NE.cfg", "ne settings");
    user.Write("Editor.cfg", "editor settings");
    user.Write("logs/run.log", "the log");
    CopyConfigFiles();
    CopyLogFile();  // no log file yet: nothing copied
    EXPECT_EQ(Read(Folder() + "NE.cfg"), "ne settings");
    EXPECT_EQ(Read(Folder() + "Editor.cfg"), "editor settings");
    EXPECT_FALSE(user.Has("Crashes/2024.01.02.03.04.05/NE.log"));

    SetCrashLogFile((user.Path() + "logs/run.log").c_str());
    CopyLogFile();
    EXPECT_EQ(Read(Folder() + "NE.log"), "the log");

    // Missing configuration files are no error.
    ASSERT_TRUE(CreateReportFolderAt({2024, 1, 2, 3, 4, 6}));
    std::remove((user.Path() + "Editor.cfg").c_str());
    CopyConfigFiles();
    EXPECT_TRUE(user.Has("Crashes/2024.01.02.03.04.06/NE.cfg"));
    EXPECT_FALSE(user.Has("Crashes/2024.01.02.03.04.06/Editor.cfg"));
}

TEST_F(CrashReportTest, DumpKindsAndExceptionInformation) {
    Platform::FaultContext context;
    Platform::CaptureContext(context);
    Platform::FaultContext exception = context;
    exception.exceptionCode = Platform::kExceptionAccessViolation;
    exception.signal = 11;
    exception.faultAddress = 0x10;
    exception.accessKind = Platform::kAccessRead;

    WriteMiniDump(nullptr, context);
    const std::string assertion = Read(Folder() + "NE.dmp");
    EXPECT_NE(assertion.find("Kind: mini\n"), std::string::npos);
    EXPECT_EQ(assertion.find("Exception:"), std::string::npos);
    EXPECT_NE(assertion.find("\nrsp 0x"), std::string::npos);
    EXPECT_NE(assertion.find("Memory map:\n"), std::string::npos);

    ASSERT_TRUE(CreateReportFolderAt({2024, 1, 2, 3, 4, 5}));
    WriteMiniDump(&exception, context);
    const std::string fault = Read(Folder() + "NE.dmp");
    EXPECT_NE(fault.find("Exception: 0xC0000005  Signal: 11  Code: 0  Address: 0x0000000000000010  Access: read\n"),
              std::string::npos)
        << fault.substr(0, 300);

    GetCrashReportModeSetting().Set(FULL_DUMP);
    ASSERT_TRUE(CreateReportFolderAt({2024, 1, 2, 3, 4, 5}));
    WriteMiniDump(&exception, context);
    const std::string full = Read(Folder() + "NE.dmp");
    EXPECT_NE(full.find("Kind: full\n"), std::string::npos);
    EXPECT_NE(full.find("Memory at rsp:\n"), std::string::npos);
    EXPECT_GT(full.size(), fault.size());
}

TEST(CrashReportPieces, ModeNames) {
    EXPECT_STREQ(kCrashReportModeNames, "FULL_DUMP, MINI_DUMP");
    EXPECT_EQ(GetCrashReportModeSetting().Get(), MINI_DUMP);
    int32 mode = -1;
    EXPECT_TRUE(ParseCrashReportMode("FULL_DUMP", mode));
    EXPECT_EQ(mode, FULL_DUMP);
    EXPECT_TRUE(ParseCrashReportMode("MINI_DUMP", mode));
    EXPECT_EQ(mode, MINI_DUMP);
    EXPECT_FALSE(ParseCrashReportMode("mini_dump", mode));
    EXPECT_FALSE(ParseCrashReportMode(nullptr, mode));
    EXPECT_STREQ(GetCrashReportModeName(FULL_DUMP), "FULL_DUMP");
    EXPECT_EQ(GetCrashReportModeName(7), nullptr);
}

TEST(CrashReportPieces, ClientCommandLines) {
    const struct {
        const char* folder;
        bool newClient;
        bool autoSubmit;
        const char* expected;
    } cases[] = {
        {"/u/Crashes/2024.01.02.03.04.05/", false, false, "/r/Tools/JiraClient /DIAGNOSE:\"/u/Crashes/2024.01.02.03.04.05\""},
        {"/u/Crashes/2024.01.02.03.04.05/", false, true,
         "/r/Tools/JiraClient /DIAGNOSE:\"/u/Crashes/2024.01.02.03.04.05\" /UNATTENDED"},
        {"/u/Crashes/2024.01.02.03.04.05/", true, false, "/r/Tools/CrashReportClient \"/u/Crashes/2024.01.02.03.04.05\""},
        {"/u/Crashes/2024.01.02.03.04.05/", true, true, "/r/Tools/CrashReportClient \"/u/Crashes/2024.01.02.03.04.05\""},
        {"/u/Crashes/x", true, false, "/r/Tools/CrashReportClient \"/u/Crashes/x\""},
    };
    for (const auto& c : cases) {
        char line[780];
        const uint32 n = BuildReportClientCommandLine(line, sizeof(line), "/r/", c.folder, c.newClient, c.autoSubmit);
        EXPECT_STREQ(line, c.expected);
        EXPECT_EQ(n, std::strlen(c.expected));
    }
}

TEST_F(CrashReportTest, DiagnosticToolRunsWhenPresent) {
    // Absent: skipped without a file.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (user.Path() + "nothing").c_str(), 1);
    WriteDxDiag();
    EXPECT_FALSE(user.Has("Crashes/2024.01.02.03.04.05/dxdiag.txt"));

    user.MakeFolder("bin");
    MakeExecutable(user.Path() + "bin/dxdiag", "#!/bin/sh\nprintf '%s|%s' \"$1\" \"${2##*/}\" > \"$2\"\n");
    setenv("PATH", (user.Path() + "bin").c_str(), 1);
    WriteDxDiag();
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(Read(Folder() + "dxdiag.txt"), "/t|dxdiag.txt");
}

TEST_F(CrashReportTest, ReportClientStartsInItsToolsFolder) {
    unsetenv("NEW_JIRA");
    setenv("AUTO_SUBMIT_CRASHES", "1", 1);
    const String savedRoot = GetRootDir();
    TempFolder root;
    root.MakeFolder("Tools");
    const std::string out = root.Path() + "client.out";
    MakeExecutable(root.Path() + "Tools/JiraClient",
                   "#!/bin/sh\nprintf '%s\\n%s\\n%s\\n' \"$(pwd)\" \"$1\" \"$2\" > \"" + out + ".tmp\"\nmv \"" + out +
                       ".tmp\" \"" + out + "\"\n");
    SetRootDirForTesting(root.Str());
    PrepareCrashReportFolders();
    LaunchReportClient();
    // The client runs on its own; give it a generous while to write its answer.
    for (int i = 0; i < 1000 && !root.Has("client.out"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    unsetenv("AUTO_SUBMIT_CRASHES");
    SetRootDirForTesting(savedRoot);
    PrepareCrashReportFolders();

    std::string folder = Folder();
    folder.pop_back();
    char tools[4096];
    ASSERT_NE(realpath((root.Path() + "Tools").c_str(), tools), nullptr);
    EXPECT_EQ(root.Read("client.out"), std::string(tools) + "\n/DIAGNOSE:" + folder + "\n/UNATTENDED\n");
}
