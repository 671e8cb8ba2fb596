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
#include <fcntl.h>
#include <ftw.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "App/System/SoakRun.h"
#include "net/BitStream.h"
#include "net/Sockets.h"
#include "net/UDPDriver.h"
#include "session/ControlMessages.h"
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
        for (const char* name : {"Smoke.level", "Smoke_Prefab.level", "Smoke_Layer.level", "Smoke_ports.txt"})
            mReady = mReady && CopyFile(std::string(NS_SOURCE_DIR) + "/Levels/Test/" + name,
                                        mFolder + "/Levels/Test/" + name, 0644);
        // The class package that names the level class's prefab and layer classes.
        mReady = mReady && mkdir((mFolder + "/NE/Types").c_str(), 0755) == 0 &&
                 mkdir((mFolder + "/NE/Types/GraphicsRes").c_str(), 0755) == 0 &&
                 CopyFile(std::string(NS_SOURCE_DIR) + "/NE/Types/GraphicsRes/!index.npkg",
                          mFolder + "/NE/Types/GraphicsRes/!index.npkg", 0644);
    }
    ~RunRoot() { nftw(mFolder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }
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
    };
    const Case cases[] = {
        // The frame's Start fails for an applet type that does not exist.
        {{"-applet:NoSuchTool"}, 1, "No applet named NoSuchToolApplet"},
        // The README's spelling, and an applet option without a name: the
        // abstract base is never run.
        {{"-applet", "NoSuchThing", "-x"}, 1, "No applet named NoSuchThingApplet"},
        {{"-applet"}, 1, "No applet named on the command line"},
        // The registered tests run in the server frame and pass.
        {{"-config:/Configs/System/ServerSmoke", "-test"}, 0, "Tests passed: 7 run"},
        {{"-config:/Configs/System/ServerSmoke", "-testslow"}, 0, "Tests passed: 7 run"},
    };
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(RunToEnd(c.args, output), c.status) << c.args[0] << "\n" << output;
        EXPECT_NE(output.find(c.logged), std::string::npos) << output;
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

// Both cases use the machine-wide semaphore, so they run one after the other.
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
        Semaphore stop(0, kSoakStopMaximum, kSoakStopName);
        ASSERT_TRUE(stop.IsValid());
        stop.TakeAll();
        ProgramProcess run(mRoot.Program(), {"-server", "-soak", "-verbose"});
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(run.ReadUntil("running the frame loop", kRunSeconds)) << run.Output();
        EXPECT_FALSE(run.ReadUntil("Frame loop ended", 0.3)) << run.Output();
        EXPECT_TRUE(ReleaseSoakStop());
        EXPECT_EQ(run.Wait(kRunSeconds), 0) << run.Output();
        EXPECT_NE(run.Output().find("Soak run: SoakStop released"), std::string::npos) << run.Output();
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

TEST_F(JoinRun, ClientAndServerOfOneProcessShareTheWorld) {
    AddConfigs();
    std::unique_ptr<ProgramProcess> run = Start({"-client", "-server:/Levels/Test/Smoke.level",
                                                 "-config:/Configs/System/JoinServer", "-allowmultiple", "-verbose"});
    ASSERT_TRUE(run->ReadUntil("Client: world holds", kRunSeconds)) << run->Output();
    const std::vector<std::string> expected = {"StateContact", "StateAccepted", "StateLoading", "StateAwaitingFence",
                                               "StateConnected"};
    EXPECT_EQ(ClientStates(run->Output()), expected) << "no challenge for the process's own client\n" << run->Output();
    EXPECT_NE(run->Output().find("Client: sharing the server's world"), std::string::npos) << run->Output();
    EXPECT_NE(run->Output().find("Client: 0 datagrams went through the system"), std::string::npos) << run->Output();
    EXPECT_NE(LineFrom(run->Output(), "Client: playing as ").find("local yes"), std::string::npos) << run->Output();
    run->Signal(SIGTERM);
    EXPECT_EQ(run->Wait(kRunSeconds), 0) << run->Output();
}

}  // namespace
