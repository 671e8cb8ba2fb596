#pragma once
// The command line and the other process-wide values of a run: the global
// CmdLine object (read through one accessor per option), the exit status,
// the build description, the language state and the root folder with the
// conversions between engine paths and file-system paths.
//
// Everything here is written on the main thread during start-up and read
// from any thread afterwards; only the exit status may change later (it is
// atomic and only rises).
#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Types.h"
#include "Base/RunEnv.h"

template <typename T>
class Array;

class CmdLine {
public:
    CmdLine() = default;

    // Fills the options from one argument text; appends one message per
    // complaint (malformed, unknown or extra words). Never fails. May run
    // again: a second run only adds flags and replaces texts it meets.
    void Parse(const String& text, Array<String>& messages);

    bool ShouldParseDefault() const { return mShouldParseDefault; }
    bool Verbose() const { return mVerbose; }
    bool NoLog() const { return mNoLog; }
    bool Console() const { return mConsole; }
    bool Silent() const { return mSilent; }
    bool Config() const { return mConfig; }
    const String& ConfigName() const { return mConfigName; }
    bool Client() const { return mClient; }
    const String& ConnectAddress() const { return mConnectAddress; }
    bool Server() const { return mServer; }
    const String& ServerFile() const { return mServerFile; }
    bool Demo() const { return mDemo; }
    const String& DemoFile() const { return mDemoFile; }
    bool Test() const { return mTestFlag || mTestSlow || mFirstTest; }
    bool TestSlow() const { return mTestSlow; }
    bool FirstTest() const { return mFirstTest; }
    const String& FirstTestName() const { return mFirstTestName; }
    bool Soak() const { return mSoak; }
    bool Smoke() const { return mSmoke; }
    bool InputRec() const { return mInputRec; }
    const String& InputRecFile() const { return mInputRecFile; }
    bool HasRunLength() const { return mHasRunLength; }
    int32 RunLength() const { return mRunLength; }
    // A stripped installation (no development content beside the program):
    // forced by "-stripped", otherwise decided once on first use from the
    // root folder (no "NE" folder there, or no file can be created there).
    bool Stripped() const;
    bool Seeded() const { return mSeeded; }
    int32 SRandSeed() const { return mSRandSeed; }
    bool Editor() const { return mEditor; }
    bool Rebuild() const { return mClient && mRebuildFlag; }
    const String& RebuildArg() const { return mRebuildArg; }
    bool Applet() const { return mApplet; }
    const String& AppletName() const { return mAppletName; }
    const String& AppletArgs() const { return mAppletArgs; }
    bool DebugSession() const { return mDebugSession; }
    const String& DebugSessionName() const { return mDebugSessionName; }

    // "-stripped" seen (Stripped() also answers true for a stripped folder).
    bool StrippedForced() const { return mStripped; }
    // Replaces the folder test of Stripped(): -1 decides from the root folder
    // again on next use, 0 or 1 fixes the answer (tests, tools).
    static void SetStrippedInstallationForTesting(int32 value) { ::SetStrippedInstallationForTesting(value); }

    // The switches lower layers read through GetRunSwitches().
    RunSwitches MakeRunSwitches() const;

private:
    bool mShouldParseDefault = true;
    bool mVerbose = false;
    bool mNoLog = false;
    bool mConsole = false;
    bool mSilent = false;
    bool mConfig = false;
    String mConfigName;
    bool mClient = false;
    String mConnectAddress;
    bool mServer = false;
    String mServerFile;
    bool mDemo = false;
    String mDemoFile;
    bool mTestFlag = false;
    bool mTestSlow = false;
    bool mFirstTest = false;
    String mFirstTestName;
    bool mSoak = false;
    bool mSmoke = false;
    bool mInputRec = false;
    String mInputRecFile;
    bool mHasRunLength = false;
    int32 mRunLength = 0;
    bool mStripped = false;  // "-stripped" given
    bool mLog = false;
    String mLogFile;
    bool mSeeded = false;
    int32 mSRandSeed = 0;
    bool mEditor = false;
    bool mRebuildFlag = false;
    String mRebuildArg;
    bool mApplet = false;
    String mAppletName;
    String mAppletArgs;
    bool mDebugSession = false;
    String mDebugSessionName;

    friend struct CmdLineOptions;
};

// The one command line of the run ("gCmdLine" to scripts).
extern CmdLine gCmdLine;

class ScriptMgr;
// Publishes gCmdLine to the started script manager as the global "gCmdLine"
// of script class "CmdLine"; scripts read its switches through methods
// (gCmdLine:Editor(), :Applet(), :Client(), :Server(), :Smoke(), :IsSoak(),
// :Stripped(), :Test()).
void PublishCmdLineToScripts(ScriptMgr& scripts);

