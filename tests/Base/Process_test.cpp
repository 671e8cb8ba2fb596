#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "Base/Platform/FileSystem.h"
#include "Base/Platform/ChildProcess.h"
#include "Base/Array.h"
#include "Base/Log.h"
#include "Base/String.h"
#include "support/TempFolder.h"

namespace {

struct ChildRun {
    bool started;
    int32 exitCode;
    std::string output;
    std::string errors;
};

ChildRun Capture(const std::string& commandLine, const std::string& input = std::string()) {
    String out("stale"), err("stale");
    int32 code = -12345;
    bool started = RunProcessCaptured(String(commandLine.c_str()), out, err, code, String(input.c_str()));
    return ChildRun{started, code, out.CStr(), err.CStr()};
}

std::string RealFolder(const char* path) {
    char resolved[PATH_MAX];
    return realpath(path, resolved) ? std::string(resolved) : std::string();
}

}  // namespace

TEST(SplitCommandLine, Words) {
    struct Case {
        const char* line;
        std::vector<std::string> words;  // empty: refused
    };
    const Case cases[] = {
        {"prog a b", {"prog", "a", "b"}},
        {"  prog\t a  ", {"prog", "a"}},
        {"\"/opt/my tools/prog\" \"two words\" x", {"/opt/my tools/prog", "two words", "x"}},
        {"prog a\\\"b", {"prog", "a\"b"}},          // escaped quote
        {"prog a\\\\\"b c\"", {"prog", "a\\b c"}},  // escaped backslash, then a quoted part
        {"prog C:\\path\\file", {"prog", "C:\\path\\file"}},
        {"prog \"\"", {"prog", ""}},
        {"prog \"unbalanced", {}},
        {"", {}},
        {"   ", {}},
    };
    for (const Case& c : cases) {
        Array<String> args;
        bool ok = SplitCommandLine(String(c.line), args);
        EXPECT_EQ(ok, !c.words.empty()) << c.line;
        std::vector<std::string> words;
        for (const String& a : args) words.emplace_back(a.CStr());
        EXPECT_EQ(words, c.words) << c.line;
    }
}

TEST(RunProcess, CapturesWithoutCarriageReturnsAndReturnsTheExitCode) {
    ChildRun r = Capture("/usr/bin/printf a\\r\\nb");
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.output, "a\nb");
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(r.exitCode, 0);

    r = Capture("/bin/sh -c \"echo out; echo err 1>&2; exit 7\"");
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.output, "out\n");
    EXPECT_EQ(r.errors, "err\n");
    EXPECT_EQ(r.exitCode, 7);

    r = Capture("/bin/sh -c \"kill -9 $$\"");
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 128 + 9);
}

TEST(RunProcess, ArgumentsAreNeverInterpretedByAShell) {
    ChildRun r = Capture("/usr/bin/printf %s \"$HOME;echo injected\"");
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.output, "$HOME;echo injected");
}

TEST(RunProcess, FeedsInputWhileReadingOutput) {
    ChildRun r = Capture("/bin/cat", "hello\n");
    EXPECT_EQ(r.output, "hello\n");

    // Far more than a pipe holds in both directions: no deadlock, nothing lost.
    std::string big;
    for (int i = 0; big.size() < (1u << 20); ++i) big += "line " + std::to_string(i) + "\n";
    r = Capture("/bin/cat", big);
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.output.size(), big.size());
    EXPECT_TRUE(r.output == big);

    // A child that never reads its input does not hurt this process.
    r = Capture("/bin/true", big);
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0);
}

TEST(RunProcess, MissingProgramLeavesTheExitCodeAlone) {
    for (const char* line : {"/nonexistent/tool -x", "no-such-program-anywhere", "\"unbalanced"}) {
        ChildRun r = Capture(line);
        EXPECT_FALSE(r.started) << line;
        EXPECT_EQ(r.exitCode, -12345) << line;
        EXPECT_EQ(r.output, "") << line;
    }
}

TEST(RunProcess, RefusesCommandLinesLongerThanTheLimit) {
    std::string line = "/bin/true ";
    line += std::string(kMaxCommandLine - line.size(), 'x');
    ASSERT_EQ(line.size(), kMaxCommandLine);
    ChildRun r = Capture(line);
    EXPECT_TRUE(r.started);  // exactly at the limit: runs
    EXPECT_EQ(r.exitCode, 0);

    LogCaptureList errors;
    {
        ScopedLogCapture capture(&errors);
        r = Capture(line + "y");  // one more: refused, never run cut short
    }
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.exitCode, -12345);
    ASSERT_EQ(errors.Count(), 1u);
    EXPECT_NE(std::string(errors[0].CStr()).find("command line"), std::string::npos);
}

TEST(RunProcess, WorkingFolderFollowsTheProgramPath) {
    ChildRun r = Capture("/usr/bin/pwd");
    EXPECT_EQ(r.output, RealFolder("/usr/bin") + "\n");
    char cwd[PATH_MAX];
    ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
    r = Capture("pwd");  // found through PATH, runs in the current folder
    EXPECT_EQ(r.output, RealFolder(cwd) + "\n");
}

namespace {
std::mutex gLinesMutex;
std::vector<std::pair<int32, std::string>> gProcessLines;
void CollectLine(int32 level, const char* line) {
    std::lock_guard<std::mutex> lock(gLinesMutex);
    gProcessLines.emplace_back(level, line);
}
}  // namespace

TEST(RunProcess, LoggedLinesCarryTheirStreamsKind) {
    gProcessLines.clear();
    int32 code = -1;
    EXPECT_TRUE(RunProcessLogged(String("/bin/sh -c \"echo one; echo two 1>&2; printf tail 1>&2\""), code, CollectLine));
    EXPECT_EQ(code, 0);
    std::vector<std::pair<int32, std::string>> lines = gProcessLines;
    std::sort(lines.begin(), lines.end());
    // A last line without line feed gets one and is written as Info, whatever its stream.
    EXPECT_EQ(lines, (std::vector<std::pair<int32, std::string>>{
                         {kLogError, "two\n"}, {kLogInfo, "one\n"}, {kLogInfo, "tail\n"}}));
}

TEST(Libraries, VersionComparison) {
    struct Case {
        FileVersion a, b;
        bool less;
    };
    const Case cases[] = {
        {{2, 8, 1, 20}, {2, 8, 1, 21}, true},
        {{2, 9, 0, 0}, {2, 8, 1, 21}, false},
        {{2, 8, 1, 21}, {2, 8, 1, 21}, false},
        {{1, 99, 99, 99}, {2, 0, 0, 0}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsVersionLess(c.a, c.b), c.less);
}

TEST(Libraries, VersionOfALoadedLibrary) {
    FileVersion v;
    v.mMajor = 77;
    EXPECT_TRUE(GetDllFileVersion(String("libz.so.1"), v));  // the engine links zlib
    EXPECT_EQ(v.mMajor, 1);
    TempFolder emptySystem;
    FileVersion untouched;
    untouched.mMajor = 77;
    EXPECT_FALSE(GetDllFileVersionIn(String("libnvs-no-such-library.so"), emptySystem.Str(), untouched));
    EXPECT_EQ(untouched.mMajor, 77);
}

TEST(Libraries, SearchPrefersCopiesOutsideBackupFolders) {
    TempFolder system;
    ASSERT_TRUE(system.IsValid());
    system.Write("a_BackUp/libnvsprobe.so.1.0.0.3", "not a library");
    system.Write("b/libnvsprobe.so.2.8.1.21", "not a library");
    FileVersion v;
    EXPECT_TRUE(GetDllFileVersionIn(String("libnvsprobe.so"), system.Str(), v));
    EXPECT_EQ(v.mMajor, 2);
    EXPECT_EQ(v.mMinor, 8);
    EXPECT_EQ(v.mBuild, 1);
    EXPECT_EQ(v.mRevision, 21);

    // A single match is used even inside a backup folder; none is false.
    system.Write("c/backup/libonly.so.3.1", "x");
    EXPECT_TRUE(GetDllFileVersionIn(String("libonly.so"), system.Str(), v));
    EXPECT_EQ(v.mMajor, 3);
    EXPECT_EQ(v.mMinor, 1);
    EXPECT_FALSE(GetDllFileVersionIn(String("libabsent.so"), system.Str(), v));
}

TEST(UserDataDir, BelowTheDataHome) {
    TempFolder home;
    ASSERT_TRUE(home.IsValid());
    std::string data = home / "share/deeper";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    String dir = ComputeUserDataDir();
    EXPECT_EQ(std::string(dir.CStr()), data + "/NVS");
    EXPECT_TRUE(IsDirectory(dir));

    unsetenv("XDG_DATA_HOME");
    setenv("HOME", home.Path().c_str(), 1);
    EXPECT_EQ(std::string(ComputeUserDataDir().CStr()), home / ".local/share/NVS");
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    EXPECT_EQ(std::string(ComputeUserDataDir().CStr()), home / ".local/share/NVS");
    unsetenv("XDG_DATA_HOME");
}

TEST(ProcessWrappers, SmallOnes) {
    EXPECT_GE(GetProcessorCount(), 1u);
    int marker = 0;
    SetInstanceHandle(&marker);
    EXPECT_EQ(GetInstanceHandle(), &marker);
    FileHandle none = nullptr;
    EXPECT_FALSE(CloseHandleAndClear(none));
    EXPECT_FALSE(SleepAlertable(1));  // nothing to complete
}
