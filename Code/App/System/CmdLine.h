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
    static void SetStrippedInstallationForTesting(int32 value);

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

// ---- Exit status ------------------------------------------------------------
// 0 while the run goes on, 1 asks for a normal end, 2 means start-up failed.

void SetExitCode(int32 code);  // keeps the larger of the stored code and code
int32 GetExitCode();
// Puts the exit status back to 0 so that one test program can check several
// runs in turn. For tests only: a running program never lowers its status.
void ResetExitCodeForTesting();

// ---- Build description -------------------------------------------------------

// "Retail Linux x86-64": the flavour and the platform, one blank between.
// Carried in 64-byte fields by LAN packets and compared on joining a server.
const char* GetBuildDescription();

// ---- Language ------------------------------------------------------------

struct LanguageSelection {
    Symbol mLanguage;        // language code, e.g. "en"
    int32 mRegion;           // installed language pack (0..6)
    bool mCensored;
    Symbol mVoiceLanguage;   // voice-over language code; empty for none
    bool mVoiceLocalized;
    Symbol mSystemLanguage;  // the system's language code
};

void SetLanguage(const LanguageSelection& selection);
Symbol GetLanguage();
int32 GetLanguageRegion();        // the installed language pack of the selection
Symbol GetLanguageSuffix();       // "_" + language code
Symbol GetVoiceLanguageSuffix();  // "_" + voice-over code, or empty
void SetVoiceLanguageSuffix(const char* suffix);
bool IsEnglish();
bool HasLocalizedVoiceOver();
bool IsCensored();
void SetCensoredOverride(bool censored);
bool IsSystemLanguage();

// ---- Root folder and paths -------------------------------------------------
// Engine paths begin with "/" and name files below the root folder. System
// paths are the file-system paths of this machine ("/" separators).

// The program file's folder without a final "/" (a final "tools" folder is
// left out), computed once.
const String& GetExecutableDir();
// The root folder, always ending in "/": the executable folder, or the folder
// above it when the program lives in a "code" folder. Computed once.
const String& GetRootDir();
// The system path of an engine path, optionally inside an engine folder.
void BuildSystemPath(String& out, const String& path, const String& folder);
// The engine path of a system path; empty for a path outside the root.
void BuildEnginePath(String& out, const String& systemPath);

// The same rules over a given folder (GetExecutableDir/GetRootDir use them).
void MakeExecutableDir(String& out, const String& programFolder);
void MakeRootDir(String& out, const String& executableDir);
void BuildSystemPathIn(String& out, const String& rootDir, const String& path, const String& folder);
void BuildEnginePathIn(String& out, const String& rootDir, const String& systemPath);
// Replaces the root folder for the rest of the run (tests, tools); it must end in "/".
void SetRootDirForTesting(const String& rootDir);
