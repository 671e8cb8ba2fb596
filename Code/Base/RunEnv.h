#pragma once
// The run environment: the process-wide values of a run that every layer
// reads. The command-line parser (App/System/CmdLine) fills the run switches;
// the rest is the exit status, the build description, the language state and
// the root folder with the conversions between engine paths and file-system
// paths.
//
// Everything here is written on the main thread during start-up and read
// from any thread afterwards; only the run switches (published whole,
// atomically) and the exit status (atomic, only rises) may change while other
// threads run.
#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Types.h"

// ---- Run switches -------------------------------------------------------------
// The command-line switches that decide how lower layers behave.

struct RunSwitches {
    bool mSilent = false;          // never show a message box or dialog
    bool mSmoke = false;           // smoke run: start up, one frame, shut down
    bool mVerbose = false;
    bool mClient = false;          // a client frame runs
    bool mRebuild = false;         // a client asked to rebuild content
    bool mStrippedForced = false;  // "-stripped" given
};

// The record is published whole (one atomic word): it may be replaced while
// other threads read it (the default command line is parsed after the
// content cache's thread has started).
RunSwitches GetRunSwitches();
void SetRunSwitches(const RunSwitches& switches);

// A stripped installation (no development content beside the program):
// forced by "-stripped", otherwise decided once on first use from the root
// folder (no "NE" folder there, or no file can be created there).
bool IsStrippedInstallation();
// Replaces the folder test: -1 decides from the root folder again on next use,
// 0 or 1 fixes the answer (tests, tools).
void SetStrippedInstallationForTesting(int32 value);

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
