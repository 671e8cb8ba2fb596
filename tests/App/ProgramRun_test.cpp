// The real program, run as a child process: the smoke run and its start-up
// order, the exit status of failed starts, the test option, a dedicated
// server stopped by a signal, and soak runs ended by their run length or by
// another process releasing "SoakStop".
//
// Every run gets a root folder of its own (a development root: an "NE"
// folder and the project's configuration packages), with the program linked
// into it, so the runs find the project's content and write nothing outside.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <atomic>
#include <vector>

#include "../support/LocalHttpServer.h"
#include "App/System/SoakRun.h"
#include "net/BitStream.h"
#include "net/ReplicationMessages.h"
#include "net/Sockets.h"
#include "net/UDPDriver.h"
#include "resources/cache/Compression.h"
#include "session/ControlMessages.h"
#include "Base/Platform/Threads.h"
#include "Base/Thread.h"

namespace {

constexpr double kRunSeconds = 120.0;  // generous: sanitizer builds start slowly

std::string TestProgramFolder() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) return std::string();
    std::string path(buffer, size_t(n));
    return path.substr(0, path.find_last_of('/'));
}

bool IsFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The program and the project's content come from the build (NS_PROGRAM,
// NS_SOURCE_DIR), wherever the build folder is.
std::string ProgramPath() { return NS_PROGRAM; }

// The project's package of system configurations, in the source tree.
const char kSystemPackage[] = "/Configs/System/!index.npkg";
std::string FindSystemPackage() {
    const std::string package = std::string(NS_SOURCE_DIR) + kSystemPackage;
    return IsFile(package) ? package : std::string();
}

bool CopyFile(const std::string& from, const std::string& to, mode_t mode) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!in || !out) return false;
    out << in.rdbuf();
    out.close();
    return out.good() && chmod(to.c_str(), mode) == 0;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// A root folder for one run, removed again afterwards.
class RunRoot {
public:
    RunRoot() {
        static int serial = 0;
        mFolder = TestProgramFolder() + "/run-root." + std::to_string(getpid()) + "." + std::to_string(++serial);
        const std::string package = FindSystemPackage();
        mReady = !package.empty() && mkdir(mFolder.c_str(), 0755) == 0 && mkdir((mFolder + "/NE").c_str(), 0755) == 0 &&
                 mkdir((mFolder + "/Configs").c_str(), 0755) == 0 &&
                 mkdir((mFolder + "/Configs/System").c_str(), 0755) == 0 &&
                 CopyFile(package, mFolder + kSystemPackage, 0644) &&
                 (link(ProgramPath().c_str(), Program().c_str()) == 0 || CopyFile(ProgramPath(), Program(), 0755));
        // The test level the "-test" run loads, as the run folder holds it.
        mReady = mReady && mkdir((mFolder + "/Levels").c_str(), 0755) == 0 &&
                 mkdir((mFolder + "/Levels/Test").c_str(), 0755) == 0;
        for (const char* name : {"Smoke.level", "Smoke_Prefab.level", "Smoke_Layer.level", "Smoke_ports.txt",
                                 "Scripted.level", "Scripted.lua", "Physics.level"})
            mReady = mReady && CopyFile(std::string(NS_SOURCE_DIR) + "/Levels/Test/" + name,
                                        mFolder + "/Levels/Test/" + name, 0644);
        // The test materials and the shader they draw with.
        mReady = mReady && mkdir((mFolder + "/Materials").c_str(), 0755) == 0 &&
                 mkdir((mFolder + "/Shaders").c_str(), 0755) == 0 &&
                 CopyFile(std::string(NS_SOURCE_DIR) + "/Materials/!index.npkg", mFolder + "/Materials/!index.npkg",
                          0644) &&
                 CopyFile(std::string(NS_SOURCE_DIR) + "/Shaders/Lit.hlsl", mFolder + "/Shaders/Lit.hlsl", 0644);
        // The test font (its face is copied in by the self-test itself).
        mReady = mReady && mkdir((mFolder + "/Fonts").c_str(), 0755) == 0 &&
                 CopyFile(std::string(NS_SOURCE_DIR) + "/Fonts/!index.npkg", mFolder + "/Fonts/!index.npkg", 0644);
        // The class package that names the level class's prefab and layer classes.
        mReady = mReady && mkdir((mFolder + "/NE/Types").c_str(), 0755) == 0 &&
                 mkdir((mFolder + "/NE/Types/GraphicsRes").c_str(), 0755) == 0 &&
                 CopyFile(std::string(NS_SOURCE_DIR) + "/NE/Types/GraphicsRes/!index.npkg",
                          mFolder + "/NE/Types/GraphicsRes/!index.npkg", 0644);
    }
    ~RunRoot() {
        nftw(mFolder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
        // The named objects of the installation go with it (a run killed by
        // a test leaves its cache lock's shared memory behind).
        const String root((mFolder + "/").c_str());
        String cacheLock;
        MakeCacheLockName(cacheLock, root);
        Platform::RemoveNamedObject(cacheLock.CStr());
        Platform::RemoveNamedObject(MakeSoakStopName(root).CStr());
    }
    bool IsReady() const { return mReady; }
    std::string Program() const { return mFolder + "/novaspire"; }
    const std::string& Folder() const { return mFolder; }

private:
    std::string mFolder;
    bool mReady = false;
};

// One run of the program: standard output and error collected together,
// standard input empty (no console key ever waits).
class ProgramProcess {
public:
    ProgramProcess(const std::string& program, const std::vector<std::string>& args) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        mPid = fork();
        if (mPid == 0) {
            const int input = open("/dev/null", O_RDONLY);
            dup2(input, 0);
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(fds[1]);
        mFd = fds[0];
        if (mPid < 0) {
            close(mFd);
            mFd = -1;
        }
    }
    ~ProgramProcess() {
        if (mPid > 0 && !mExited) {
            kill(mPid, SIGKILL);
            waitpid(mPid, nullptr, 0);
        }
        if (mFd >= 0) close(mFd);
    }

    bool Started() const { return mPid > 0; }
    const std::string& Output() const { return mOutput; }

    // Reads until the output holds text; false when the run ended or the
    // time ran out first.
    bool ReadUntil(const std::string& text, double seconds) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (mOutput.find(text) == std::string::npos) {
            if (mFd < 0 || Clock::now() >= end) return false;
            ReadSome(100);
        }
        return true;
    }

    // Waits for the end of the run: its exit code, 128 + the signal that
    // ended it, or -1 when it did not end in time (it is then killed).
    int Wait(double seconds) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (mFd >= 0 && Clock::now() < end) ReadSome(100);
        int status = 0;
        for (;;) {
            const pid_t done = waitpid(mPid, &status, WNOHANG);
            if (done == mPid) break;
            if (done < 0 || Clock::now() >= end) return -1;
            usleep(10000);
        }
        mExited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    bool IsRunning() const { return mPid > 0 && !mExited && waitpid(mPid, nullptr, WNOHANG) == 0; }
    pid_t Pid() const { return mPid; }
    void Signal(int signal) const { kill(mPid, signal); }

private:
    using Clock = std::chrono::steady_clock;

    void ReadSome(int milliseconds) {
        pollfd entry{mFd, POLLIN, 0};
        if (poll(&entry, 1, milliseconds) <= 0) return;
        char buffer[4096];
        const ssize_t n = read(mFd, buffer, sizeof(buffer));
        if (n > 0) {
            mOutput.append(buffer, size_t(n));
        } else if (n == 0 || errno != EINTR) {
            close(mFd);
            mFd = -1;
        }
    }

    pid_t mPid = -1;
    int mFd = -1;
    bool mExited = false;
    std::string mOutput;
};

// The names of the start-up steps in the order the log shows them.
std::vector<std::string> StartupSteps(const std::string& output) {
    std::vector<std::string> steps;
    const std::string marker = "Frame start-up: ";
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t at = line.find(marker);
        if (at != std::string::npos) steps.push_back(line.substr(at + marker.size()));
    }
    return steps;
}

class ProgramRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(IsFile(ProgramPath())) << "the program is not built: " << ProgramPath();
        ASSERT_FALSE(FindSystemPackage().empty()) << "the project's " << kSystemPackage << " was not found";
        ASSERT_TRUE(mRoot.IsReady()) << "cannot prepare the run root " << mRoot.Folder();
    }
    // Runs to the end; the exit status.
    int RunToEnd(const std::vector<std::string>& args, std::string& output) {
        ProgramProcess run(mRoot.Program(), args);
        if (!run.Started()) return -1;
        const int status = run.Wait(kRunSeconds);
        output = run.Output();
        return status;
    }
    RunRoot mRoot;
};

TEST_F(ProgramRun, SmokeRunStartsEveryServiceInOrderAndEndsCleanly) {
    const std::vector<std::string> expectedSteps = {
        "allocator callbacks", "main thread",      "command line",    "system report",
        "timer frequency",     "language and content cache",          "networking",
        "types",               "type registry",    "resource manager", "test registry",
        "script manager",      "remote calls",     "selection views", "platform configuration",
        "cache configuration", "job manager",      "localisation",    "default command line",
        "floating point and random seed",          "statistics",      "directory watch",
        "memory statistics",   "online services",  "physics",
    };
    // With "-smoke", and without: the configuration's own default command
    // line makes the run a smoke run.
    const std::vector<std::vector<std::string>> runs = {
        {"-config:/Configs/System/ServerSmoke", "-smoke", "-verbose"},
        {"-config:/Configs/System/ServerSmoke", "-verbose"},
    };
    for (const std::vector<std::string>& args : runs) {
        std::string output;
        EXPECT_EQ(RunToEnd(args, output), 0) << output;
        EXPECT_NE(output.find("Configuration: /Configs/System/ServerSmoke"), std::string::npos) << output;
        // Only the first step runs before the command line raises the log level.
        std::vector<std::string> steps = StartupSteps(output);
        ASSERT_FALSE(steps.empty()) << output;
        EXPECT_EQ(steps.front(), "command line");
        steps.insert(steps.begin(), expectedSteps.begin(), expectedSteps.begin() + 2);
        EXPECT_EQ(steps, expectedSteps) << output;
        // One frame: none of "-client", "-server" or "-applet" is given.
        EXPECT_NE(output.find("Frame loop ended after 1 frame(s)"), std::string::npos) << output;
        EXPECT_EQ(output.find("Ignoring unknown command line argument"), std::string::npos) << output;
        // The heap-emptied report installed by the frame names the frame's own heap.
        EXPECT_NE(output.find("Sys [Info]: All Framework memory was freed!"), std::string::npos) << output;
    }
}

TEST_F(ProgramRun, ExitStatusSaysWhetherTheStartSucceeded) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* logged;
        const char* alsoLogged = nullptr;
    };
    const Case cases[] = {
        // The frame's Start fails for an applet type that does not exist.
        {{"-applet:NoSuchTool"}, 1, "No applet named NoSuchToolApplet"},
        // The README's spelling, and an applet option without a name: the
        // abstract base is never run.
        {{"-applet", "NoSuchThing", "-x"}, 1, "No applet named NoSuchThingApplet"},
        {{"-applet"}, 1, "No applet named on the command line"},
        // The registered tests run in the server frame and pass.
        // The test textures are written into the fresh root and cooked by
        // the first run; the next finds every entry current.
        // So is the test font with its glyph texture, which the next run
        // does not rewrite.
        {{"-config:/Configs/System/ServerSmoke", "-test"},
         0,
         "Textures loaded: 5, cooked: 5",
         "Fonts loaded: 1, glyph textures written: 1"},
        {{"-config:/Configs/System/ServerSmoke", "-test"},
         0,
         "Textures loaded: 5, cooked: 0",
         "Fonts loaded: 1, glyph textures written: 0"},
        {{"-config:/Configs/System/ServerSmoke", "-test"}, 0, "Tests passed: 11 run"},
        // The test cube, cooked by the first run, loads from its entry.
        {{"-config:/Configs/System/ServerSmoke", "-test"}, 0, "Meshes loaded: 1, cooked: 0"},
        // Every test material loads ("Materials loaded: 3").
        {{"-config:/Configs/System/ServerSmoke", "-test"}, 0, "Materials loaded: 3"},
        // and so do the shader entries they name (the shader of each lit
        // material: a run without a renderer resolves no permutations).
        {{"-config:/Configs/System/ServerSmoke", "-test"}, 0, "Shader entries loaded: 2 of 2"},
        {{"-config:/Configs/System/ServerSmoke", "-testslow"}, 0, "Tests passed: 11 run"},
    };
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(RunToEnd(c.args, output), c.status) << c.args[0] << "\n" << output;
        EXPECT_NE(output.find(c.logged), std::string::npos) << output;
        if (c.alsoLogged) EXPECT_NE(output.find(c.alsoLogged), std::string::npos) << output;
    }
}

TEST_F(ProgramRun, DedicatedServerEndsCleanlyOnTerminate) {
    ProgramProcess run(mRoot.Program(), {"-server", "-verbose"});
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.ReadUntil("running the frame loop", kRunSeconds)) << run.Output();
    // Standard input at its end is no key press: the server keeps running.
    EXPECT_FALSE(run.ReadUntil("Frame loop ended", 0.3)) << run.Output();
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait(kRunSeconds), 0) << run.Output();
    EXPECT_NE(run.Output().find("Frame loop ended after"), std::string::npos) << run.Output();
}

// Both cases use the installation's semaphore, so they run one after the other.
TEST_F(ProgramRun, SoakRunEndsAfterItsRunLengthOrWhenSoakStopIsReleased) {
    {
        // "-runlength" counts minutes of the log clock: 0 ends at the first frame.
        std::string output;
        EXPECT_EQ(RunToEnd({"-server", "-soak", "-runlength:0"}, output), 0) << output;
        EXPECT_NE(output.find("Soak run: 0 minutes passed"), std::string::npos) << output;
        // A normal end leaves the statistics reports and the type report.
        for (const char* report : {"Soak statistics (AVERAGE):", "Soak statistics (PEAK):", "Types: "})
            EXPECT_NE(output.find(report), std::string::npos) << report << "\n" << output;
    }
    {
        // The semaphore is held here for the whole run, so a release counts
        // even before the server has opened it; earlier counts are taken away.
        // Its name is the installation's: runs of other folders never share it.
        const String name = MakeSoakStopName(String(mRoot.Folder().c_str()));
        Semaphore stop(0, kSoakStopMaximum, name.CStr());
        ASSERT_TRUE(stop.IsValid());
        stop.TakeAll();
        ProgramProcess run(mRoot.Program(), {"-server", "-soak", "-verbose"});
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(run.ReadUntil("running the frame loop", kRunSeconds)) << run.Output();
        EXPECT_FALSE(run.ReadUntil("Frame loop ended", 0.3)) << run.Output();
        EXPECT_TRUE(ReleaseSoakStop(name.CStr()));
        EXPECT_EQ(run.Wait(kRunSeconds), 0) << run.Output();
        EXPECT_NE(run.Output().find(std::string("Soak run: ") + name.CStr() + " released"), std::string::npos)
            << run.Output();
    }
}

// A damaged content cache found by a soak run is deleted and rebuilt, and the
// run still ends normally: no crash at shutdown, the cache's read slot let go
// by the thread that took it, and nothing shared left locked, so the soak run
// after it starts and ends the same way.
TEST_F(ProgramRun, DamagedCacheIsRebuiltAndTheSoakRunEndsNormally) {
    struct Case {
        const char* file;
        long keep;  // bytes left of it
        const char* damage;
    };
    const Case cases[] = {{"H.Misc.toc", 0, "shorter than its header"},
                          {"H.Misc.cache", 40, "region beyond the end of the cache file"}};
    const std::vector<std::string> soak = {"-server", "-soak", "-runlength:0"};
    std::string output;
    ASSERT_EQ(RunToEnd(soak, output), 0) << output;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string cache = mRoot.Folder() + "/Cache.Windows/";
        ASSERT_TRUE(IsFile(cache + c.file)) << output;
        ASSERT_EQ(truncate((cache + c.file).c_str(), c.keep), 0);
        EXPECT_EQ(RunToEnd(soak, output), 0) << output;
        EXPECT_NE(output.find(std::string("is damaged: ") + c.damage), std::string::npos) << output;
        EXPECT_NE(output.find("Deleting the damaged cache file " + cache + "H.Misc.cache so that it is rebuilt."),
                  std::string::npos)
            << output;
        EXPECT_NE(output.find("Soak run: 0 minutes passed, ending the run"), std::string::npos) << output;
        EXPECT_EQ(output.find("cannot be let go"), std::string::npos) << output;
        EXPECT_EQ(output.find("Shared lock"), std::string::npos) << output;
        // Rebuilt: the next soak run finds it whole.
        EXPECT_TRUE(IsFile(cache + "H.Misc.toc") && IsFile(cache + "H.Misc.cache"));
        EXPECT_EQ(RunToEnd(soak, output), 0) << output;
        EXPECT_EQ(output.find("damaged"), std::string::npos) << output;
        EXPECT_NE(output.find("Soak run: 0 minutes passed, ending the run"), std::string::npos) << output;
    }
}

}  // namespace

namespace {

// The position of the level in the MRU section of the saved editor
// configuration; npos when it is not there.
size_t RecentLevelPosition(const std::string& editorCfg, const std::string& level) {
    const size_t section = editorCfg.find("[MRU,/NE/Types/Base/RecentDatabase]");
    if (section == std::string::npos) return std::string::npos;
    return editorCfg.find(level, section);
}

TEST_F(ProgramRun, DedicatedServersStoppedBySignalRememberTheirLevelsNewestFirst) {
    // Two levels of the engine's level class in a package of their own.
    const std::string levels = mRoot.Folder() + "/NE/Levels";
    ASSERT_EQ(mkdir(levels.c_str(), 0755), 0);
    {
        std::ofstream package(levels + "/!index.npkg");
        package << "[A.level,/NE/Types/GraphicsRes/Level]\n\n[B.level,/NE/Types/GraphicsRes/Level]\n";
        std::ofstream(levels + "/A.level") << "";
        std::ofstream(levels + "/B.level") << "";
    }
    for (const char* level : {"/NE/Levels/A.level", "/NE/Levels/B.level"}) {
        ProgramProcess run(mRoot.Program(), {std::string("-server:") + level, "-verbose"});
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(run.ReadUntil("running the frame loop", kRunSeconds)) << run.Output();
        run.Signal(SIGTERM);
        EXPECT_EQ(run.Wait(kRunSeconds), 0) << run.Output();
    }
    std::ifstream in(mRoot.Folder() + "/Configs/Editor.cfg");
    std::stringstream saved;
    saved << in.rdbuf();
    const size_t b = RecentLevelPosition(saved.str(), "/NE/Levels/B.level");
    const size_t a = RecentLevelPosition(saved.str(), "/NE/Levels/A.level");
    ASSERT_NE(b, std::string::npos) << saved.str();
    ASSERT_NE(a, std::string::npos) << saved.str();
    EXPECT_LT(b, a) << "the newest level first: " << saved.str();
}

// The first control message of the given kind that the client receives
// within about five seconds; empty when none came.
std::vector<uint8> AwaitControlMessage(UDPDriver& client, uint32 kind) {
    std::vector<uint8> found;
    const int32 handle = client.AddHandler(
        [&found, kind](const NetEvent& e) {
            if (!found.empty() || e.size == 0 || uint32(e.data[0] >> 3) != kind) return;
            found.assign(e.data, e.data + e.size);
        },
        NET_EVENT_MESSAGE, kControlChannel);
    for (int i = 0; i < 500 && found.empty(); ++i) {
        WaitReadable(client.GetSocket(), 10);
        client.Update(0.01f);
    }
    client.RemoveHandler(handle);
    return found;
}

TEST_F(ProgramRun, DedicatedServerAnswersAJoinWithAChallengeAndEndsWithItsHeapsEmpty) {
    const std::string levels = mRoot.Folder() + "/NE/Levels";
    ASSERT_EQ(mkdir(levels.c_str(), 0755), 0);
    {
        std::ofstream package(levels + "/!index.npkg");
        package << "[A.level,/NE/Types/Engine/Level]\n";
        std::ofstream(levels + "/A.level") << "";
    }
    ProgramProcess run(mRoot.Program(), {"-server:/NE/Levels/A.level", "-verbose"});
    ASSERT_TRUE(run.Started());
    const std::string marker = "Server: listening on ";
    ASSERT_TRUE(run.ReadUntil(marker, kRunSeconds)) << run.Output();
    ASSERT_TRUE(run.ReadUntil("running the frame loop", kRunSeconds)) << run.Output();
    const std::string output = run.Output();
    const size_t at = output.find(marker) + marker.size();
    const size_t colon = output.find(':', at);
    ASSERT_NE(colon, std::string::npos) << output;
    const int port = std::atoi(output.c_str() + colon + 1);
    ASSERT_GT(port, 0) << output;

    SmartPtr<UDPDriver> client = NewObject<UDPDriver>(UDPDriver::GetTypeDesc());
    ASSERT_TRUE(client->OpenClientSocket(0, 0));
    const std::string address = "127.0.0.1:" + std::to_string(port);
    const int32 server = client->GetConnection(address.c_str());
    ASSERT_GE(server, 0);
    client->SetConnectionVerified(server);
    JoinRequest join;
    join.name = "Visitor";
    BitWriter message;
    WriteKind(message, CMSG_JOIN);
    join.Serialize(message);
    const InlineArray<uint8, 1024>& bytes = message.GetBuffer();
    ASSERT_GE(client->SendPacket(bytes.Data(), uint32(bytes.Size()), server, kControlSendFlags, kControlChannel), 0);
    const std::vector<uint8> challenge = AwaitControlMessage(*client, SMSG_CHALLENGE);
    EXPECT_EQ(challenge.size(), 3u) << run.Output();

    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait(kRunSeconds), 0) << run.Output();
    EXPECT_NE(run.Output().find("Sys [Info]: All Framework memory was freed!"), std::string::npos) << run.Output();
}

}  // namespace

// ---- the client frame --------------------------------------------------------

// A client needs no display: SDL's dummy video driver when none is named.
class ClientRun : public ProgramRun {
protected:
    void SetUp() override {
        ProgramRun::SetUp();
        if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "dummy", 1);
    }
};

TEST_F(ClientRun, SmokeRunOfSixtyFramesEndsCleanly) {
    std::string output;
    EXPECT_EQ(RunToEnd({"-client", "-smoke", "-config:/Configs/System/ClientSmoke", "-verbose"}, output), 0) << output;
    EXPECT_NE(output.find("Configuration: /Configs/System/ClientSmoke"), std::string::npos) << output;
    EXPECT_NE(output.find("Frame loop ended after 60 frame(s)"), std::string::npos) << output;
    EXPECT_NE(output.find("Total Time:"), std::string::npos) << output;
    EXPECT_NE(output.find("All Framework memory was freed!"), std::string::npos) << output;
    EXPECT_EQ(output.find("Another copy"), std::string::npos) << output;
}

// With a server of its own and a level, the smoke run opens the level,
// plays its benchmark frames once the level is open and ends.
TEST_F(ClientRun, SmokeRunWithAServerAndALevelEndsAfterItsFrames) {
    std::string output;
    EXPECT_EQ(RunToEnd({"-client", "-server:/Levels/Test/Smoke.level", "-smoke", "-config:/Configs/System/ClientSmoke",
                        "-allowmultiple", "-verbose"},
                       output),
              0)
        << output;
    EXPECT_NE(output.find("Server: /Levels/Test/Smoke.level loaded (5 entities"), std::string::npos) << output;
    EXPECT_NE(output.find("Client state: StateConnected"), std::string::npos) << output;
    EXPECT_NE(output.find("Frame loop ended after"), std::string::npos) << output;
    EXPECT_NE(output.find("Total Time:"), std::string::npos) << output;
    EXPECT_NE(output.find("All Framework memory was freed!"), std::string::npos) << output;
}

// The client signs its profile in at its start: a level script that raises
// the difficulty and saves the profile leaves it in the user's settings file,
// and the next run's profile starts with it.
TEST_F(ClientRun, ALevelScriptsDifficultyIsReadByTheNextRun) {
    const std::string levels = mRoot.Folder() + "/Levels/Test/";
    for (const char* name : {"ProfileDifficulty.level", "ProfileDifficulty.lua"}) {
        std::ifstream in(std::string(NS_SOURCE_DIR) + "/Levels/Test/" + name, std::ios::binary);
        std::ofstream out(levels + name, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
        ASSERT_TRUE(in && out) << name;
    }
    const std::string user = mRoot.Folder() + "/user";
    ASSERT_EQ(mkdir(user.c_str(), 0755), 0);
    setenv("XDG_DATA_HOME", user.c_str(), 1);

    std::string first;
    EXPECT_EQ(RunToEnd({"-client", "-server:/Levels/Test/ProfileDifficulty.level", "-smoke",
                        "-config:/Configs/System/ClientSmoke", "-allowmultiple", "-verbose"},
                       first),
              0)
        << first;
    EXPECT_NE(first.find("signed in (difficulty 2)"), std::string::npos) << first;
    // The client joins its own server with the profile's name.
    const size_t nameAt = first.find("Player profile: ");
    ASSERT_NE(nameAt, std::string::npos) << first;
    const std::string profileName = first.substr(nameAt + 16, first.find(" signed in", nameAt) - nameAt - 16);
    EXPECT_NE(first.find("Client: connecting to"), std::string::npos) << first;
    EXPECT_NE(first.find(" as " + profileName + "\n"), std::string::npos) << profileName << "\n" << first;
    EXPECT_NE(first.find("Player profile: wrote 1 file(s)"), std::string::npos) << first;
    std::ifstream settings(user + "/NVS/settings");
    const std::string text((std::istreambuf_iterator<char>(settings)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("difficulty=4"), std::string::npos) << text;

    std::string next;
    EXPECT_EQ(RunToEnd({"-client", "-smoke", "-config:/Configs/System/ClientSmoke", "-allowmultiple", "-verbose"}, next),
              0)
        << next;
    EXPECT_NE(next.find("signed in (difficulty 4)"), std::string::npos) << next;
}

TEST_F(ClientRun, SecondCopyOnOneRootIsRefusedUntilTheFirstIsGone) {
    ProgramProcess first(mRoot.Program(), {"-client", "-verbose"});
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(first.ReadUntil("running the frame loop", kRunSeconds)) << first.Output();

    std::string output;
    EXPECT_EQ(RunToEnd({"-client", "-verbose"}, output), 1) << output;
    EXPECT_NE(output.find("Another copy of Gravenhold is already running!"), std::string::npos) << output;
    EXPECT_EQ(output.find("Video driver:"), std::string::npos) << "no window for the refused copy\n" << output;
    EXPECT_TRUE(first.IsRunning());

    // "-allowmultiple" starts anyway.
    {
        ProgramProcess other(mRoot.Program(), {"-client", "-allowmultiple", "-verbose"});
        ASSERT_TRUE(other.Started());
        EXPECT_TRUE(other.ReadUntil("running the frame loop", kRunSeconds)) << other.Output();
        other.Signal(SIGTERM);
        EXPECT_EQ(other.Wait(kRunSeconds), 0) << other.Output();
    }

    // A killed copy leaves nothing behind that blocks the next start.
    first.Signal(SIGKILL);
    EXPECT_EQ(first.Wait(kRunSeconds), 128 + SIGKILL);
    EXPECT_EQ(RunToEnd({"-client", "-smoke", "-config:/Configs/System/ClientSmoke"}, output), 0) << output;
}

// "-inputrec" gives the client a recorder: a run without the file records
// its frames into it and writes it when it ends; the next run plays that
// file; a file that does not read stops the start and is left as it was.
TEST_F(ClientRun, InputRecordingIsWrittenThenPlayedAndADamagedOneStopsTheStart) {
    const std::string file = mRoot.Folder() + "/Walk.inr";
    const std::vector<std::string> args = {"-client", "-smoke", "-config:/Configs/System/ClientSmoke",
                                           "-inputrec:/Walk.inr", "-verbose"};
    std::string output;
    ASSERT_EQ(RunToEnd(args, output), 0) << output;
    EXPECT_NE(output.find("Input: recording into"), std::string::npos) << output;
    std::stringstream written;
    written << std::ifstream(file).rdbuf();
    EXPECT_NE(written.str().find("Records="), std::string::npos) << written.str();
    EXPECT_NE(written.str().find("DELTA"), std::string::npos) << "the frames' time steps\n" << written.str();

    ASSERT_EQ(RunToEnd(args, output), 0) << output;
    EXPECT_NE(output.find("Input: playing"), std::string::npos) << output;

    const std::string damaged = "Records={\n{\nTag=JUMP\n}\n}\n";
    std::ofstream(file, std::ios::trunc) << damaged;
    EXPECT_NE(RunToEnd(args, output), 0) << output;
    EXPECT_NE(output.find("-inputrec: "), std::string::npos) << output;
    std::stringstream kept;
    kept << std::ifstream(file).rdbuf();
    EXPECT_EQ(kept.str(), damaged) << "a recording that does not read is never recorded over";
}

TEST_F(ClientRun, PlainClientRunsUntilTerminated) {
    ProgramProcess run(mRoot.Program(), {"-client", "-verbose"});
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.ReadUntil("running the frame loop", kRunSeconds)) << run.Output();
    EXPECT_FALSE(run.ReadUntil("Frame loop ended", 0.5)) << run.Output();
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait(kRunSeconds), 0) << run.Output();
    EXPECT_NE(run.Output().find("All Framework memory was freed!"), std::string::npos) << run.Output();
}

// A dedicated server given a level file loads it into its world (cooking it
// on first use), logs what arrived and still ends with every heap empty. The
// entities are the level's two, its prefab, and the entities the prefab's
// and the layer's files bring.
TEST_F(ProgramRun, DedicatedServerLoadsItsLevelIntoItsWorld) {
    ProgramProcess run(mRoot.Program(), {"-server:/Levels/Test/Smoke.level"});
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.ReadUntil("Server: /Levels/Test/Smoke.level loaded (5 entities, 2 other objects)", kRunSeconds))
        << run.Output();
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait(kRunSeconds), 0) << run.Output();
    EXPECT_NE(run.Output().find("Sys [Info]: All memory was freed!"), std::string::npos) << run.Output();
}

// A level's script is compiled into the content cache on the first load
// and read back from it on the next.
TEST_F(ProgramRun, LevelScriptsAreReadFromTheCacheOnTheSecondRun) {
    const char* const compiled = "Script /Levels/Test/Scripted.lua compiled from its source into the cache";
    const char* const cached = "Script /Levels/Test/Scripted.lua read from the cache";
    auto runOnce = [&](std::string& output) {
        ProgramProcess run(mRoot.Program(), {"-server:/Levels/Test/Scripted.level", "-verbose"});
        if (!run.Started()) return false;
        const bool loaded = run.ReadUntil("Server: /Levels/Test/Scripted.level loaded (", kRunSeconds);
        run.Signal(SIGTERM);
        const int status = run.Wait(kRunSeconds);
        output = run.Output();
        return loaded && status == 0;
    };
    std::string output;
    ASSERT_TRUE(runOnce(output)) << output;
    // Cooked, then loaded from the entry just written.
    EXPECT_NE(output.find(compiled), std::string::npos) << output;

    ASSERT_TRUE(runOnce(output)) << output;
    EXPECT_NE(output.find(cached), std::string::npos) << output;
    EXPECT_EQ(output.find(compiled), std::string::npos) << output;
}

// A dedicated server given a level that places a physics description steps
// the world's scene every frame on the physics system's thread, and still
// ends with the physics heaps empty.
TEST_F(ProgramRun, DedicatedServerStepsThePhysicsSceneOfItsLevel) {
    ProgramProcess run(mRoot.Program(), {"-server:/Levels/Test/Physics.level"});
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.ReadUntil("Server: /Levels/Test/Physics.level loaded", kRunSeconds)) << run.Output();
    // Let some frames run.
    EXPECT_FALSE(run.ReadUntil("Frame loop ended", 1.0)) << run.Output();
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait(kRunSeconds), 0) << run.Output();
    const std::string& output = run.Output();
    const size_t stepped = output.find("The world's physics scene was stepped ");
    ASSERT_NE(stepped, std::string::npos) << output;
    const unsigned steps = unsigned(std::strtoul(output.c_str() + stepped + 38, nullptr, 10));
    EXPECT_GE(steps, 5u) << "a step each frame of the second it ran: " << output;
    EXPECT_NE(output.find("All Physics memory was freed!"), std::string::npos) << output;
    EXPECT_NE(output.find("All PhysX memory was freed!"), std::string::npos) << output;
}

// ---- a client joining a server -------------------------------------------------

namespace {

// A UDP port on 127.0.0.1 that nothing used a moment ago.
int FreeUdpPort() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// The text of the first line that holds marker, from the marker on.
std::string LineFrom(const std::string& output, const std::string& marker) {
    const size_t at = output.find(marker);
    if (at == std::string::npos) return std::string();
    const size_t end = output.find('\n', at);
    return output.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Every "Client state: " name in the order the log shows them.
std::vector<std::string> ClientStates(const std::string& output) {
    std::vector<std::string> states;
    const std::string marker = "Client state: ";
    for (size_t at = output.find(marker); at != std::string::npos; at = output.find(marker, at + 1)) {
        const size_t begin = at + marker.size();
        states.push_back(output.substr(begin, output.find_first_of("\r\n", begin) - begin));
    }
    return states;
}

// Client runs against a server on a port of their own: the run root's
// package gets the configurations "JoinServer" and "JoinClient" (and any
// other sections given). A program rewrites the package when it ends, so
// the package is written again before every start.
class JoinRun : public ProgramRun {
protected:
    void SetUp() override {
        ProgramRun::SetUp();
        if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "dummy", 1);
        mPort = FreeUdpPort();
        ASSERT_GT(mPort, 0);
    }
    void AddConfigs(const std::string& serverLines = "", const std::string& clientLines = "",
                    const std::string& more = "") {
        const std::string common = "Net.Port=" + std::to_string(mPort) + "\nNet.ListenHost=127.0.0.1\n";
        mConfigs = "\n[JoinServer,/NE/Types/Base/Config]\n" + common + serverLines +
                   "\n[JoinClient,/NE/Types/Base/Config]\n" + common + clientLines + more;
    }
    void WriteConfigs() {
        ASSERT_TRUE(CopyFile(FindSystemPackage(), mRoot.Folder() + kSystemPackage, 0644));
        std::ofstream(mRoot.Folder() + kSystemPackage, std::ios::app) << mConfigs;
    }
    std::string Address() const { return "-client:127.0.0.1:" + std::to_string(mPort); }
    std::unique_ptr<ProgramProcess> Start(const std::vector<std::string>& args) {
        WriteConfigs();
        return std::make_unique<ProgramProcess>(mRoot.Program(), args);
    }
    std::unique_ptr<ProgramProcess> StartServer() {
        auto server = Start({"-server:/Levels/Test/Smoke.level", "-config:/Configs/System/JoinServer", "-verbose"});
        EXPECT_TRUE(server->ReadUntil("running the frame loop", kRunSeconds)) << server->Output();
        return server;
    }
    std::unique_ptr<ProgramProcess> StartClient(const std::string& address,
                                                const std::string& config = "/Configs/System/JoinClient") {
        return Start({address, "-config:" + config, "-allowmultiple", "-verbose"});
    }
    int mPort = 0;
    std::string mConfigs;
};

TEST_F(JoinRun, ClientOfAnotherProcessJoinsAndLeaves) {
    AddConfigs();
    std::unique_ptr<ProgramProcess> server = StartServer();
    std::unique_ptr<ProgramProcess> client = StartClient(Address());
    ASSERT_TRUE(client->ReadUntil("Client state: StateConnected", kRunSeconds)) << client->Output();
    ASSERT_TRUE(client->ReadUntil("Client: world holds", kRunSeconds)) << client->Output();
    const std::vector<std::string> expected = {"StateContact", "StateChallenge", "StateAccepted",
                                               "StateLoading", "StateAwaitingFence", "StateConnected"};
    EXPECT_EQ(ClientStates(client->Output()), expected) << client->Output();

    // The same player on both sides: its name, and the connection index as
    // its id; local on the client.
    const std::string prefix = "Client: local player ";
    const std::string arrived = LineFrom(client->Output(), prefix);
    ASSERT_NE(arrived.find(" arrived"), std::string::npos) << client->Output();
    const std::string who = arrived.substr(prefix.size(), arrived.find(" arrived") - prefix.size());
    const std::string name = who.substr(0, who.find(" ("));
    const std::string id = who.substr(who.find(" (") + 1);  // "(player N)"
    EXPECT_TRUE(server->ReadUntil("Server: player " + name + " joined " + id, 10.0)) << who << "\n" << server->Output();
    EXPECT_NE(client->Output().find("Client: accepted as player " + id.substr(8, id.size() - 9)), std::string::npos)
        << id << "\n" << client->Output();
    EXPECT_NE(LineFrom(client->Output(), "Client: playing as ").find("local yes"), std::string::npos)
        << client->Output();

    // The level's objects are matched with the server's, not doubled.
    const std::string loaded = LineFrom(client->Output(), "Client: /Levels/Test/Smoke.level loaded (");
    const std::string serverLoaded = LineFrom(server->Output(), "Server: /Levels/Test/Smoke.level loaded (");
    ASSERT_FALSE(loaded.empty()) << client->Output();
    ASSERT_FALSE(serverLoaded.empty()) << server->Output();
    const std::string entities = serverLoaded.substr(serverLoaded.find('(') + 1, serverLoaded.find(',') -
                                                                                     serverLoaded.find('(') - 1);
    EXPECT_NE(LineFrom(client->Output(), "Client: world holds ").find("holds " + entities), std::string::npos)
        << entities << "\n" << client->Output();

    // Terminated, the client says it leaves; the server drops its player.
    client->Signal(SIGTERM);
    EXPECT_EQ(client->Wait(kRunSeconds), 0) << client->Output();
    EXPECT_NE(client->Output().find("Client: left the server"), std::string::npos) << client->Output();
    EXPECT_TRUE(server->ReadUntil("left", 10.0)) << server->Output();
    EXPECT_TRUE(server->ReadUntil("Server: player " + name + " " + id + " removed", 30.0)) << server->Output();
    server->Signal(SIGTERM);
    EXPECT_EQ(server->Wait(kRunSeconds), 0) << server->Output();
}

// A dedicated server hosts its start-up level as a LAN session of four
// (App.ServerStartupArgs); a client started with "-client:lan" and HostB on
// finds it over the loopback network, joins the first session listed and
// sees the server's entities. A later search lists the session with its one
// player.
TEST_F(JoinRun, LanClientFindsTheHostedSessionAndJoinsIt) {
    const std::string discovery = "MatchingService.HostPortA=" + std::to_string(FreeUdpPort()) +
                                  "\nMatchingService.SearchPort=" + std::to_string(FreeUdpPort()) +
                                  "\nMatchingService.BroadcastAddress=127.255.255.255\n";
    AddConfigs(discovery +
                   "levelName=\"/Levels/Test/Smoke.level\"\nhostingMultiplayer=1\nmatchType=LAN\nmaxPlayers=4\n",
               discovery + "MatchingService.HostB=1\n");
    std::unique_ptr<ProgramProcess> server = Start({"-server", "-config:/Configs/System/JoinServer", "-verbose"});
    ASSERT_TRUE(server->ReadUntil("MatchingService: hosting a LAN session of 4", kRunSeconds)) << server->Output();
    ASSERT_TRUE(server->ReadUntil("Server: /Levels/Test/Smoke.level loaded (", kRunSeconds)) << server->Output();

    std::unique_ptr<ProgramProcess> client = StartClient("-client:lan");
    ASSERT_TRUE(client->ReadUntil("Client state: StateConnected", kRunSeconds)) << client->Output();
    ASSERT_TRUE(client->ReadUntil("Client: world holds", kRunSeconds)) << client->Output();
    const std::string listed = LineFrom(client->Output(), "Client: LAN session ");
    EXPECT_NE(listed.find(" at 127.0.0.1:" + std::to_string(mPort) + " (0 of 4)"), std::string::npos)
        << client->Output();
    const std::string serverLoaded = LineFrom(server->Output(), "Server: /Levels/Test/Smoke.level loaded (");
    ASSERT_FALSE(serverLoaded.empty()) << server->Output();
    const std::string entities =
        serverLoaded.substr(serverLoaded.find('(') + 1, serverLoaded.find(',') - serverLoaded.find('(') - 1);
    EXPECT_NE(LineFrom(client->Output(), "Client: world holds ").find("holds " + entities), std::string::npos)
        << entities << "\n" << client->Output();

    // A second searcher sees the session with its one player.
    std::unique_ptr<ProgramProcess> second = StartClient("-client:lan");
    ASSERT_TRUE(second->ReadUntil("Client: joining the session at ", kRunSeconds)) << second->Output();
    EXPECT_NE(LineFrom(second->Output(), "Client: LAN session ").find("(1 of 4)"), std::string::npos)
        << second->Output();
    for (ProgramProcess* run : {second.get(), client.get(), server.get()}) {
        run->Signal(SIGTERM);
        EXPECT_EQ(run->Wait(kRunSeconds), 0) << run->Output();
    }
}

// A client records what the server sends into a demo until it is stopped;
// played back with no server, the demo takes the client through the same
// states to the same player and world, and the run ends when it is over.
TEST_F(JoinRun, DemoRecordedFromAServerPlaysTheSameGameWithoutIt) {
    AddConfigs();
    std::unique_ptr<ProgramProcess> server = StartServer();
    std::unique_ptr<ProgramProcess> recording =
        Start({Address(), "-config:/Configs/System/JoinClient", "-allowmultiple", "-verbose", "-demo:/Temp/Smoke.dem"});
    ASSERT_TRUE(recording->ReadUntil("Client: world holds", kRunSeconds)) << recording->Output();
    recording->Signal(SIGTERM);
    EXPECT_EQ(recording->Wait(kRunSeconds), 0) << recording->Output();
    EXPECT_NE(recording->Output().find("Client: demo recording "), std::string::npos) << recording->Output();
    server->Signal(SIGTERM);
    EXPECT_EQ(server->Wait(kRunSeconds), 0) << server->Output();

    std::unique_ptr<ProgramProcess> playback =
        Start({"-client", "-config:/Configs/System/JoinClient", "-allowmultiple", "-verbose", "-demo:/Temp/Smoke.dem"});
    EXPECT_EQ(playback->Wait(kRunSeconds), 0) << playback->Output();
    const std::string& played = playback->Output();
    const std::string& recorded = recording->Output();
    EXPECT_NE(played.find("Client: playing demo "), std::string::npos) << played;
    EXPECT_NE(played.find("Client: the demo has played; the run ends"), std::string::npos) << played;
    std::vector<std::string> states = ClientStates(recorded);
    ASSERT_GE(states.size(), 6u) << recorded;
    states.resize(6);  // the recording went on to its stop
    EXPECT_EQ(states, (std::vector<std::string>{"StateContact", "StateChallenge", "StateAccepted", "StateLoading",
                                                "StateAwaitingFence", "StateConnected"}));
    std::vector<std::string> replayed = ClientStates(played);
    ASSERT_GE(replayed.size(), 6u) << played;
    replayed.resize(6);
    EXPECT_EQ(replayed, states) << played;
    for (const char* line : {"Client: playing as ", "Client: world holds "}) {
        ASSERT_FALSE(LineFrom(recorded, line).empty()) << recorded;
        EXPECT_EQ(LineFrom(played, line), LineFrom(recorded, line)) << played;
    }

    // A demo path that leaves the root folder is refused at start-up.
    std::unique_ptr<ProgramProcess> refused =
        Start({"-client", "-config:/Configs/System/JoinClient", "-allowmultiple", "-demo:/../Smoke.dem"});
    EXPECT_EQ(refused->Wait(kRunSeconds), 1) << "a failed start" << refused->Output();
    EXPECT_NE(refused->Output().find("-demo: /../Smoke.dem is refused"), std::string::npos) << refused->Output();
}

// With game statistics on and the poster's factory pointed at a local
// server, a client's level visit is uploaded when the run ends and the same
// request is kept under "/GameStats/".
TEST_F(JoinRun, LevelVisitIsUploadedAndKeptWhenStatisticsAreOn) {
    LocalHttpServer web;
    ASSERT_NE(web.Port(), 0);
    web.SetReply("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    AddConfigs("", "",
               "\n[StatsRun,/NE/Types/Base/Config]\nClient.EnableGameStats=1\nClient.BenchmarkStartFrame=1\n"
               "Client.BenchmarkEndFrame=60\n");
    ASSERT_EQ(mkdir((mRoot.Folder() + "/NE/Types/Engine").c_str(), 0755), 0);
    std::ofstream(mRoot.Folder() + "/NE/Types/Engine/!index.npkg")
        << "[HttpPosterFactory]\nServer=127.0.0.1\nServerPort=" << web.Port() << "\n";
    std::atomic<bool> serving{true};
    std::thread pump([&] {
        while (serving) {
            web.Pump();
            ::usleep(1000);
        }
    });
    std::unique_ptr<ProgramProcess> run =
        Start({"-client", "-server:/Levels/Test/Smoke.level", "-smoke", "-config:/Configs/System/StatsRun",
               "-allowmultiple", "-verbose"});
    const int status = run->Wait(kRunSeconds);
    serving = false;
    pump.join();
    EXPECT_EQ(status, 0) << run->Output();
    ASSERT_EQ(web.Requests().size(), 1u) << run->Output();
    const std::string& request = web.Requests()[0];
    EXPECT_EQ(request.rfind("POST /stats/upload/ HTTP/1.1\r\nHost: 127.0.0.1\r\n", 0), 0u) << request;

    // The stream, decompressed when it came compressed.
    const std::string typeLine = "filename=\"GameStats\"\r\n";
    const size_t part = request.find(typeLine);
    ASSERT_NE(part, std::string::npos) << request;
    const bool compressed = request.compare(part + typeLine.size(), 30, "Content-Type: application/lzf\r") == 0;
    const size_t payload = request.find("\r\n\r\n", part) + 4;
    const size_t trailer = request.rfind("\r\n--K528DtyrNkfmmIOHU--\r\n");
    ASSERT_LT(payload, trailer);
    std::string stream = request.substr(payload, trailer - payload);
    if (compressed) {
        std::vector<char> out(1 << 20);
        uint32 size = uint32(out.size());
        ASSERT_TRUE(LzfDecompress(out.data(), size, stream.data(), uint32(stream.size())));
        stream.assign(out.data(), size);
    }
    const std::string profile = LineFrom(run->Output(), "Player profile: ");
    ASSERT_FALSE(profile.empty()) << run->Output();
    const std::string name = profile.substr(16, profile.find(" signed in") - 16);
    EXPECT_EQ(stream.rfind("0 PLAYER 0,0,0 " + name + "\n", 0), 0u) << stream;
    EXPECT_NE(stream.find("LOAD_LEVEL 0,0,0 /Levels/Test/Smoke.level\n"), std::string::npos) << stream;

    // The newest kept post holds the same bytes.
    std::string newest;
    if (DIR* folder = opendir((mRoot.Folder() + "/GameStats").c_str())) {
        while (dirent* entry = readdir(folder))
            if (entry->d_name[0] != '.' && std::string(entry->d_name) > newest) newest = entry->d_name;
        closedir(folder);
    }
    ASSERT_FALSE(newest.empty()) << run->Output();
    std::ifstream kept(mRoot.Folder() + "/GameStats/" + newest, std::ios::binary);
    std::stringstream bytes;
    bytes << kept.rdbuf();
    EXPECT_EQ(bytes.str(), request);
}

// The player id a client's log gives its local player ("(player N)").
std::string LocalPlayerIdOf(const std::string& output) {
    const std::string arrived = LineFrom(output, "Client: local player ");
    const size_t open = arrived.rfind("(player ");
    return open == std::string::npos ? std::string() : arrived.substr(open, arrived.find(')', open) + 1 - open);
}

// The join's tail between two processes: once the client has loaded the
// level the server sends its level state; the client settles its world,
// refills what it lacks of the level and says that the level is restored;
// its local player and the fence come only after that.
TEST_F(JoinRun, ClientRestoresTheServersLevelStateBeforeItsPlayerAndTheFence) {
    AddConfigs();
    std::unique_ptr<ProgramProcess> server = StartServer();
    std::unique_ptr<ProgramProcess> client = StartClient(Address());
    ASSERT_TRUE(client->ReadUntil("Client state: StateConnected", kRunSeconds)) << client->Output();
    const std::string& out = client->Output();
    const size_t loaded = out.find("Client: /Levels/Test/Smoke.level loaded (");
    const size_t state = out.find("Client: level state of /Levels/Test/Smoke.level arrived");
    const size_t restored = out.find("Client: level restored (");
    const size_t player = out.find("Client: local player ");
    const size_t connected = out.find("Client state: StateConnected");
    ASSERT_NE(loaded, std::string::npos) << out;
    ASSERT_NE(state, std::string::npos) << out;
    ASSERT_NE(restored, std::string::npos) << out;
    ASSERT_NE(player, std::string::npos) << out;
    EXPECT_LT(loaded, state) << out;
    EXPECT_LT(state, restored) << out;
    EXPECT_LT(restored, player) << out;
    EXPECT_LT(player, connected) << out;
    const std::string id = LocalPlayerIdOf(out);
    ASSERT_FALSE(id.empty()) << out;
    EXPECT_TRUE(server->ReadUntil("Server: connection " + id.substr(8, id.size() - 9) + " restored its level", 10.0))
        << server->Output();
    client->Signal(SIGTERM);
    EXPECT_EQ(client->Wait(kRunSeconds), 0) << client->Output();
    server->Signal(SIGTERM);
    EXPECT_EQ(server->Wait(kRunSeconds), 0) << server->Output();
}

// A headless client has no display to pace its frames: the frame cap does,
// while it loads, waits and plays (60 frames a second by default).
TEST_F(JoinRun, HeadlessClientFramesArePacedByTheFrameCap) {
    AddConfigs();
    std::unique_ptr<ProgramProcess> server = StartServer();
    const auto started = std::chrono::steady_clock::now();
    std::unique_ptr<ProgramProcess> client = StartClient(Address());
    ASSERT_TRUE(client->ReadUntil("Client state: StateConnected", kRunSeconds)) << client->Output();
    // Connected and playing for a while.
    EXPECT_FALSE(client->ReadUntil("no such line", 1.5));
    client->Signal(SIGTERM);
    EXPECT_EQ(client->Wait(kRunSeconds), 0) << client->Output();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::string ended = LineFrom(client->Output(), "Frame loop ended after ");
    ASSERT_FALSE(ended.empty()) << client->Output();
    const long frames = std::strtol(ended.c_str() + std::strlen("Frame loop ended after "), nullptr, 10);
    // An upper bound only: a loaded machine draws fewer frames, never more.
    EXPECT_LE(double(frames), 60.0 * seconds * 1.25 + 10.0) << frames << " frames in " << seconds << " s";
    EXPECT_GT(frames, 0);
    server->Signal(SIGTERM);
    EXPECT_EQ(server->Wait(kRunSeconds), 0) << server->Output();
}

// A level object of a class that lives on clients only: the client's own
// load makes it as a placeholder, the settling world retires it, and the
// refill from the server's level state makes it again, so the client ends
// with every object of the level that the server does not replicate.
TEST_F(JoinRun, TheLevelStateRefillsTheClientOnlyObjectsOfTheLevel) {
    std::ofstream(mRoot.Folder() + "/Levels/Test/!index.npkg")
        << "; Classes of the refill test level.\n[Flare,/NE/Types/Engine/Entity]\n+client-only\n";
    std::ofstream(mRoot.Folder() + "/Levels/Test/Refill.level")
        << "[Level]\nversion=40\n</NE/Types/Engine/LevelInfo>\nInstance=0\n"
           "</NE/Types/Engine/Entity>\nInstance=1\nPosition={0,0,0}\n"
           "</Levels/Test/Flare>\nInstance=2\nPosition={2,0,0}\n";
    AddConfigs();
    std::unique_ptr<ProgramProcess> server =
        Start({"-server:/Levels/Test/Refill.level", "-config:/Configs/System/JoinServer", "-verbose"});
    ASSERT_TRUE(server->ReadUntil("running the frame loop", kRunSeconds)) << server->Output();
    std::unique_ptr<ProgramProcess> client = StartClient(Address());
    ASSERT_TRUE(client->ReadUntil("Client state: StateConnected", kRunSeconds)) << client->Output();
    const std::string& out = client->Output();
    const std::string restored = LineFrom(out, "Client: level restored (");
    EXPECT_EQ(restored, "Client: level restored (1 placeholders retired, 1 level objects refilled)") << out;
    const std::string loaded = LineFrom(out, "Client: /Levels/Test/Refill.level loaded (");
    ASSERT_FALSE(loaded.empty()) << out;
    client->Signal(SIGTERM);
    EXPECT_EQ(client->Wait(kRunSeconds), 0) << client->Output();
    server->Signal(SIGTERM);
    EXPECT_EQ(server->Wait(kRunSeconds), 0) << server->Output();
}

// Two clients of other processes play on one server; one of them dies
// without a word and the server drops it within its connection time-out
// (4 s here) while the other plays on; a fresh client joins afterwards.
TEST_F(JoinRun, AKilledClientIsDroppedWhileTheOtherPlaysOnAndANewOneJoins) {
    AddConfigs("NetDriver.NetTimeOutMultiplier=1\n");
    std::unique_ptr<ProgramProcess> server = StartServer();
    std::unique_ptr<ProgramProcess> first = StartClient(Address());
    ASSERT_TRUE(first->ReadUntil("Client state: StateConnected", kRunSeconds)) << first->Output();
    std::unique_ptr<ProgramProcess> second = StartClient(Address());
    ASSERT_TRUE(second->ReadUntil("Client state: StateConnected", kRunSeconds)) << second->Output();
    ASSERT_TRUE(first->ReadUntil("Client: local player ", kRunSeconds)) << first->Output();
    ASSERT_TRUE(second->ReadUntil("Client: local player ", kRunSeconds)) << second->Output();
    const std::string firstId = LocalPlayerIdOf(first->Output());
    const std::string secondId = LocalPlayerIdOf(second->Output());
    ASSERT_FALSE(firstId.empty()) << first->Output();
    ASSERT_NE(firstId, secondId) << second->Output();
    // Each client's world holds the level's objects as the server has them.
    for (ProgramProcess* client : {first.get(), second.get()})
        EXPECT_TRUE(client->ReadUntil("Client: world holds", kRunSeconds)) << client->Output();

    first->Signal(SIGKILL);
    first->Wait(kRunSeconds);
    const auto killed = std::chrono::steady_clock::now();
    EXPECT_TRUE(server->ReadUntil(" " + firstId + " removed", 20.0)) << server->Output();
    EXPECT_LE(std::chrono::steady_clock::now() - killed, std::chrono::seconds(8));
    EXPECT_EQ(server->Output().find(" " + secondId + " removed"), std::string::npos) << server->Output();
    EXPECT_EQ(second->Output().find("StateDisconnected"), std::string::npos) << second->Output();

    std::unique_ptr<ProgramProcess> third = StartClient(Address());
    ASSERT_TRUE(third->ReadUntil("Client state: StateConnected", kRunSeconds)) << third->Output();
    EXPECT_TRUE(third->ReadUntil("Client: world holds", kRunSeconds)) << third->Output();
    EXPECT_EQ(second->Output().find("StateDisconnected"), std::string::npos) << second->Output();

    for (ProgramProcess* client : {second.get(), third.get()}) {
        client->Signal(SIGTERM);
        EXPECT_EQ(client->Wait(kRunSeconds), 0) << client->Output();
    }
    server->Signal(SIGTERM);
    EXPECT_EQ(server->Wait(kRunSeconds), 0) << server->Output();
}

TEST_F(JoinRun, EndingsShowTheirTexts) {
    // Short waits, so the test does not take them in full.
    AddConfigs("Server.MPVersionCheck=1\n", "Net.InitialConnectTimeout=2\nNetDriver.NetTimeOutMultiplier=1\n",
               "\n[JoinOther,/NE/Types/Base/Config]\nNet.Port=" + std::to_string(mPort) +
                   "\nClient.MPClientVersion=Other 1\n");
    {
        // Nothing listening: the client gives up after its wait.
        std::unique_ptr<ProgramProcess> client = StartClient(Address());
        ASSERT_TRUE(client->ReadUntil("Client state: StateContact", kRunSeconds)) << client->Output();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(client->ReadUntil("Client: Multiplayer/ServerUnavailable", 20.0)) << client->Output();
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
        client->Signal(SIGTERM);
        EXPECT_EQ(client->Wait(kRunSeconds), 0) << client->Output();
    }
    std::unique_ptr<ProgramProcess> server = StartServer();
    {
        // The version check is on and the client offers another version.
        std::unique_ptr<ProgramProcess> other = StartClient(Address(), "/Configs/System/JoinOther");
        EXPECT_TRUE(other->ReadUntil("Client: Multiplayer/MismatchedVersionFailure (server build: ", kRunSeconds))
            << other->Output();
        EXPECT_EQ(other->Output().find("Client state: StateAccepted"), std::string::npos) << other->Output();
        other->Signal(SIGTERM);
        EXPECT_EQ(other->Wait(kRunSeconds), 0) << other->Output();
    }
    // Without version text of its own the client offers the build's.
    std::unique_ptr<ProgramProcess> client = StartClient(Address());
    ASSERT_TRUE(client->ReadUntil("Client state: StateConnected", kRunSeconds)) << client->Output();
    // The server goes without a word: the client notices within its
    // connection time-out (4 s here).
    server->Signal(SIGKILL);
    server->Wait(kRunSeconds);
    const auto killed = std::chrono::steady_clock::now();
    EXPECT_TRUE(client->ReadUntil("Client: Multiplayer/ServerDisconnected", 20.0)) << client->Output();
    EXPECT_LE(std::chrono::steady_clock::now() - killed, std::chrono::seconds(6));
    EXPECT_TRUE(client->ReadUntil("Client state: StateDisconnected", 5.0)) << client->Output();
    client->Signal(SIGTERM);
    EXPECT_EQ(client->Wait(kRunSeconds), 0) << client->Output();
}

// ---- hostile traffic -------------------------------------------------------

// UDP sockets on 127.0.0.1, each on a port of its own, sending only to one
// port of 127.0.0.1.
class LoopbackSenders {
public:
    LoopbackSenders(int count, int port) {
        mTo.sin_family = AF_INET;
        mTo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        mTo.sin_port = htons(uint16_t(port));
        for (int i = 0; i < count; ++i) {
            const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) break;
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
                close(fd);
                break;
            }
            mFds.push_back(fd);
        }
    }
    ~LoopbackSenders() {
        for (int fd : mFds) close(fd);
    }
    size_t Count() const { return mFds.size(); }
    void Send(size_t index, const uint8* data, size_t size) {
        // A full socket buffer drops the datagram, as the network would.
        (void)!sendto(mFds[index % mFds.size()], data, size, 0, reinterpret_cast<const sockaddr*>(&mTo), sizeof(mTo));
    }

private:
    sockaddr_in mTo{};
    std::vector<int> mFds;
};

// The resident memory of a process, in kilobytes (0 when unknown).
long ResidentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

size_t CountTextOccurrences(const std::string& text, const std::string& what, size_t from = 0) {
    size_t count = 0;
    for (size_t at = text.find(what, from); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// Seconds from the client's first contact to its arrival in the level; a
// negative value when it did not arrive within the limit.
double SecondsToJoin(ProgramProcess& client, double limit) {
    if (!client.ReadUntil("Client state: StateContact", kRunSeconds)) return -1.0;
    const auto contact = std::chrono::steady_clock::now();
    if (!client.ReadUntil("Client state: StateConnected", limit)) return -1.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - contact).count();
}

// A dedicated server under hostile datagrams: silent peers on many ports
// (one 2-byte datagram from each every 2 s) never keep a player out; random
// datagrams of 0 to 1,500 bytes from one port and from 500, cut ones, and
// crafted replication messages from a peer that is no client leave it
// running with flat memory and a bounded log; a player joins within 1 s of
// the traffic stopping. All traffic goes to 127.0.0.1 only, bounded in count
// and time.
TEST_F(JoinRun, ServerUnderHostileDatagramsKeepsLettingPlayersIn) {
    AddConfigs();
    std::unique_ptr<ProgramProcess> server = StartServer();
    ASSERT_TRUE(server->IsRunning());

    // 1. The trickle: 70 ports, each sending a 2-byte datagram every 2 s,
    //    while a player joins.
    LoopbackSenders trickle(70, mPort);
    ASSERT_EQ(trickle.Count(), 70u);
    const uint8 twoBytes[] = {0x01, 0x00};
    auto trickleRound = [&] {
        for (size_t i = 0; i < trickle.Count(); ++i) trickle.Send(i, twoBytes, sizeof(twoBytes));
    };
    trickleRound();
    {
        std::unique_ptr<ProgramProcess> client = StartClient(Address());
        auto lastRound = std::chrono::steady_clock::now();
        ASSERT_TRUE(client->ReadUntil("Client state: StateContact", kRunSeconds)) << client->Output();
        const auto contact = std::chrono::steady_clock::now();
        bool joined = false;
        while (!joined && std::chrono::steady_clock::now() - contact < std::chrono::seconds(4)) {
            if (std::chrono::steady_clock::now() - lastRound >= std::chrono::seconds(2)) {
                trickleRound();
                lastRound = std::chrono::steady_clock::now();
            }
            joined = client->ReadUntil("Client state: StateConnected", 0.1);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - contact).count();
        EXPECT_TRUE(joined) << client->Output() << "\n" << server->Output();
        EXPECT_LE(seconds, 2.0) << "joining while the trickle goes on";
        std::cout << "trickle: a player joined " << seconds << " s after its first contact\n";
        client->Signal(SIGTERM);
        EXPECT_EQ(client->Wait(kRunSeconds), 0) << client->Output();
    }

    // 2. The flood: 100,000 datagrams in 5 s.
    ASSERT_TRUE(server->ReadUntil("player", 5.0));  // the join above is in the log
    const size_t logBefore = server->Output().size();
    const long memoryBefore = ResidentKilobytes(server->Pid());
    ASSERT_GT(memoryBefore, 0);
    LoopbackSenders many(500, mPort);
    ASSERT_EQ(many.Count(), 500u);
    LoopbackSenders one(1, mPort);
    std::mt19937 random(1234);
    std::vector<uint8> bytes(1500);
    const auto floodStart = std::chrono::steady_clock::now();
    constexpr int kFlood = 100000;
    for (int i = 0; i < kFlood; ++i) {
        size_t size = random() % 1501;
        for (size_t b = 0; b < size; ++b) bytes[b] = uint8(random());
        if (i % 4 == 1) {
            // A cut datagram: a sequence and a message header announcing 20
            // bytes, with 3 present.
            const uint16 header = uint16((3 << 14) | (20 << 3));
            const uint8 cut[] = {uint8(i), uint8((i >> 8) & 0x7F), uint8(header), uint8(header >> 8), 1, 1, 1};
            std::memcpy(bytes.data(), cut, sizeof(cut));
            size = sizeof(cut);
        }
        if (i % 2 == 0) one.Send(0, bytes.data(), size);
        else many.Send(size_t(i), bytes.data(), size);
        if (i % 2000 == 1999) {
            // Paced to 100,000 in 5 s; the server's output is read meanwhile.
            const auto due = floodStart + std::chrono::milliseconds(int64_t(i + 1) * 5000 / kFlood);
            server->ReadUntil("\x01", std::max(0.0, std::chrono::duration<double>(due - std::chrono::steady_clock::now()).count()));
        }
    }
    const double randomSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - floodStart).count();
    // Crafted: well-formed replication messages (destroy, kind 1) from a peer
    // that never joined, for about 2.5 s.
    {
        SmartPtr<UDPDriver> stranger = NewObject<UDPDriver>(UDPDriver::GetTypeDesc());
        ASSERT_TRUE(stranger->OpenClientSocket(0, 0));
        const std::string address = "127.0.0.1:" + std::to_string(mPort);
        const uint8 destroy[] = {1, 1, 0};
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2500)) {
            const int32 id = stranger->GetConnection(address.c_str());
            if (id >= 0) {
                stranger->SetConnectionVerified(id);
                for (int k = 0; k < 20; ++k) stranger->SendPacket(destroy, sizeof(destroy), id, 0, kReplicationChannel);
            }
            stranger->Update(0.01f);
            server->ReadUntil("\x01", 0.01);
        }
    }
    const double floodSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - floodStart).count();
    server->ReadUntil("\x01", 0.5);
    ASSERT_TRUE(server->IsRunning()) << server->Output();

    // 3. A player joins within 1 s of the traffic stopping.
    {
        std::unique_ptr<ProgramProcess> client = StartClient(Address());
        const double seconds = SecondsToJoin(*client, 5.0);
        EXPECT_GE(seconds, 0.0) << client->Output() << "\n" << server->Output().substr(logBefore);
        EXPECT_LE(seconds, 1.0) << "joining after the traffic stopped";
        std::cout << "after the flood: a player joined " << seconds << " s after its first contact\n";
        client->Signal(SIGTERM);
        EXPECT_EQ(client->Wait(kRunSeconds), 0) << client->Output();
    }

    const std::string during = server->Output().substr(logBefore);
    // The log stays bounded: the refused replication messages at most once
    // a second per peer, naming the peer's address.
    const size_t refused = CountTextOccurrences(during, "Replication: destroy message (kind 1) from 127.0.0.1:");
    EXPECT_GE(refused, 1u) << during;
    EXPECT_LE(refused, size_t(floodSeconds) + 3) << during;
    EXPECT_LE(CountTextOccurrences(during, "\n"), size_t(12 * (floodSeconds + 3))) << during;
    // Flat memory: the traffic leaves no lasting growth. A sanitized server
    // keeps freed blocks in quarantine, so its resident size says nothing
    // about growth there.
    const long memoryAfter = ResidentKilobytes(server->Pid());
#if !defined(NS_SANITIZED)
    EXPECT_LE(memoryAfter, memoryBefore + 16 * 1024) << memoryBefore << " KB before, " << memoryAfter << " KB after";
#endif
    std::cout << "flood: " << kFlood << " random and cut datagrams in " << randomSeconds
              << " s, then crafted ones; traffic for " << floodSeconds << " s; server memory " << memoryBefore
              << " KB before, " << memoryAfter << " KB after; " << CountTextOccurrences(during, "\n") << " log lines, " << refused
              << " of them refused replication messages\n";

    server->Signal(SIGTERM);
    EXPECT_EQ(server->Wait(kRunSeconds), 0) << server->Output().substr(logBefore);
}

TEST_F(JoinRun, ClientAndServerOfOneProcessShareTheWorld) {
    AddConfigs();
    std::unique_ptr<ProgramProcess> run = Start({"-client", "-server:/Levels/Test/Smoke.level",
                                                 "-config:/Configs/System/JoinServer", "-allowmultiple", "-verbose"});
    ASSERT_TRUE(run->ReadUntil("Client: world holds", kRunSeconds)) << run->Output();
    const std::vector<std::string> expected = {"StateContact", "StateAccepted", "StateLoading", "StateAwaitingFence",
                                               "StateConnected"};
    EXPECT_EQ(ClientStates(run->Output()), expected) << "no challenge for the process's own client\n" << run->Output();
    EXPECT_NE(run->Output().find("Client: sharing the server's world"), std::string::npos) << run->Output();
    // The client takes the world as the server loaded it: the level is not
    // loaded into it a second time.
    EXPECT_NE(run->Output().find("Server: /Levels/Test/Smoke.level loaded (5 entities"), std::string::npos)
        << run->Output();
    EXPECT_NE(run->Output().find("Client: opening /Levels/Test/Smoke.level (level sequence 1, world kept)"),
              std::string::npos)
        << run->Output();
    EXPECT_NE(run->Output().find("Client: world holds 5 entities"), std::string::npos) << run->Output();
    EXPECT_NE(run->Output().find("Client: 0 datagrams went through the system"), std::string::npos) << run->Output();
    EXPECT_NE(LineFrom(run->Output(), "Client: playing as ").find("local yes"), std::string::npos) << run->Output();
    run->Signal(SIGTERM);
    EXPECT_EQ(run->Wait(kRunSeconds), 0) << run->Output();
}

}  // namespace

// ---- the user's settings ---------------------------------------------------------

namespace {

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A stop request ends the run through exit code 2; the configuration files
// are still written then, and must keep every key a user put into them: in
// the default section of "NE.cfg", and in a section of the system package
// that the command line names (where the package's other sections stay too).
TEST_F(ProgramRun, DedicatedServerWithALevelStoppedBySignalKeepsTheUsersSettings) {
    struct Case {
        const char* file;    // below the run root
        const char* config;  // "-config:" argument, or empty for the default section
        const char* text;    // what the user adds to the file; "PORT" stands for a free port
    };
    const Case cases[] = {
        {"/Configs/NE.cfg", "", "+version=5\n\n[Windows_Config,/NE/Types/Base/Config]\nNet.Port=PORT\n"},
        {kSystemPackage, "-config:/Configs/System/UserServer",
         "\n[UserServer,/NE/Types/Base/Config]\nNet.Port=PORT\nNet.ListenHost=127.0.0.1\n"},
    };
    for (const Case& c : cases) {
        const std::string port = std::to_string(FreeUdpPort());
        std::string text = c.text;
        text.replace(text.find("PORT"), 4, port);
        const std::string path = mRoot.Folder() + c.file;
        ASSERT_TRUE(CopyFile(FindSystemPackage(), mRoot.Folder() + kSystemPackage, 0644));
        std::ofstream(path, std::ios::app) << text;

        std::vector<std::string> args = {"-server:/Levels/Test/Smoke.level"};
        if (*c.config) args.push_back(c.config);
        ProgramProcess run(mRoot.Program(), args);
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(run.ReadUntil("Server: listening on ", kRunSeconds)) << run.Output();
        EXPECT_NE(LineFrom(run.Output(), "Server: listening on ").find(":" + port), std::string::npos)
            << "the user's port is in use\n" << run.Output();
        ASSERT_TRUE(run.ReadUntil("Server: /Levels/Test/Smoke.level loaded", kRunSeconds)) << run.Output();
        run.Signal(SIGTERM);
        EXPECT_EQ(run.Wait(kRunSeconds), 0) << run.Output();

        const std::string after = ReadWholeFile(path);
        EXPECT_NE(after.find("Net.Port=" + port + "\n"), std::string::npos) << c.file << ":\n" << after;
        if (*c.config) {
            EXPECT_NE(after.find("Net.ListenHost=127.0.0.1\n"), std::string::npos) << after;
            // The package's own sections keep their values as well.
            for (const char* line : {"[ServerSmoke,", "-smoke", "Graphics.FrameCapMode=FCM_OFF",
                                     "Client.BenchmarkEndFrame=60"})
                EXPECT_NE(after.find(line), std::string::npos) << line << "\n" << after;
        }
    }
}

}  // namespace
