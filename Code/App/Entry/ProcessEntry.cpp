#include "App/Entry/ProcessEntry.h"

#include <cstdio>
#include <cstring>

#include "App/Frame/FrameServices.h"
#include "App/Frame/Framework.h"
#include "App/Modules/ModuleRegistry.h"
#include "App/System/CmdLine.h"
#include "App/System/CrashHandler.h"
#include "Base/Log.h"
#include "Base/String.h"
#include "Base/Timer.h"
#include "types/TypeList.h"

namespace {

bool Contains(const String& text, const char* part) { return std::strstr(text.CStr(), part) != nullptr; }

}  // namespace

void BuildArgumentString(String& out, int argc, const char* const* argv) {
    out = String();
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i] ? argv[i] : "";
        if (!out.IsEmpty()) out += ' ';
        const bool quote = arg[0] == '\0' || std::strchr(arg, ' ') || std::strchr(arg, '\t');
        if (quote) out += '"';
        out += arg;
        if (quote) out += '"';
    }
    if (out.IsEmpty()) out = String(kDefaultArguments);
}

bool ChoosesServerFrame(const String& arguments) {
    if (Contains(arguments, "-config:/Configs/System/ServerSmoke")) return true;
    return Contains(arguments, "-server") && !Contains(arguments, "-client");
}

FrameLoopKind ChooseFrameLoop(bool client, bool server, bool applet) {
    if (!client && !server && !applet) return FrameLoopKind::kSingleTick;
    if (server && !client) return FrameLoopKind::kDedicatedServer;
    return FrameLoopKind::kUntilDone;
}

uint32 RunFrameLoop(Framework& frame, FrameLoopKind kind) {
    uint32 frames = 0;
    switch (kind) {
        case FrameLoopKind::kSingleTick:
            frame.Tick();
            ++frames;
            break;
        case FrameLoopKind::kDedicatedServer:
            for (;;) {
                ++frames;
                if (!frame.Tick()) break;
                if (PollConsoleKey()) break;
            }
            break;
        case FrameLoopKind::kUntilDone:
            for (;;) {
                ++frames;
                if (!frame.Tick()) break;
            }
            break;
    }
    return frames;
}

int RunProcess(int argc, const char* const* argv) {
    InstallCrashHandler();
    InstallStopSignals();
    RaiseTimerResolution();

    String arguments;
    BuildArgumentString(arguments, argc, argv);

    TypeList types;
    RegisterAllModules(types);

    Framework* frame = ChoosesServerFrame(arguments) ? CreateServerFramework() : CreateClientFramework();
    if (!frame) {
        gLogSys.Print(kLogError, "The application frame could not be created");
        types.Release();
        return 1;
    }

    if (!frame->InitAndStart(arguments, types)) {
        SetExitCode(2);
        frame->Shutdown();
        types.Release();
        DestroyFramework(frame);
        std::fflush(stdout);
        std::fflush(stderr);
        return 1;
    }
    types.Release();
    gLogSys.Print(kLogDebug, "Frame started; running the frame loop");

    const uint32 frames =
        RunFrameLoop(*frame, ChooseFrameLoop(gCmdLine.Client(), gCmdLine.Server(), gCmdLine.Applet()));
    gLogSys.Print(kLogDebug, "Frame loop ended after %u frame(s), exit status %d", frames, GetExitCode());

    SetExitCode(1);
    frame->Shutdown();
    DestroyFramework(frame);
    std::fflush(stdout);
    std::fflush(stderr);
    return 0;
}
