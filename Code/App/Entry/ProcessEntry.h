#pragma once
// The process entry: builds the argument string, registers every module,
// chooses and creates the one application frame, initialises and starts it,
// runs its frame loop, shuts it down and returns the process exit code
// (0 after a normal run, 1 when Init or Start failed).
#include "Base/Types.h"

class String;
class Framework;

// The argument text of a run used when the process got no arguments.
constexpr const char* kDefaultArguments = "-client -server -silent -config:/Configs/System/ROOKConfig";

// The process's own arguments (argv[1..], joined by blanks; an argument that
// holds a blank is quoted), or kDefaultArguments when there are none.
void BuildArgumentString(String& out, int argc, const char* const* argv);

// The server frame is chosen when the text holds "-server" and not
// "-client", or holds "-config:/Configs/System/ServerSmoke" (plain substring
// searches over the whole text).
bool ChoosesServerFrame(const String& arguments);

// The frame loop's form, from the parsed command line.
enum class FrameLoopKind : int32 {
    kSingleTick,       // none of "-client", "-server", "-applet"
    kDedicatedServer,  // "-server" without "-client": also stops on a key press
    kUntilDone,        // otherwise: Tick until it answers false
};
FrameLoopKind ChooseFrameLoop(bool client, bool server, bool applet);

// Runs the frame loop of that kind; returns the number of frames ticked.
uint32 RunFrameLoop(Framework& frame, FrameLoopKind kind);

// The whole run; the value main returns.
int RunProcess(int argc, const char* const* argv);

// SIGINT, SIGTERM and SIGHUP are the console's stop events
// (ConsoleCtrlHandler): they raise the exit status, so the frame loop ends
// after the current frame and the frame shuts down; the process still
// returns 0 when the run had started.
void InstallStopSignals();
