// The command line, the exit status, the build description, the language
// state and the root folder with its path conversions.
#include "App/System/CmdLine.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Base/Array.h"
#include "Base/Format.h"
#include "Base/Platform/Files.h"
#include "Base/Platform/Thread.h"
#include "Base/TextUtil.h"

CmdLine gCmdLine;

// ---- Parsing --------------------------------------------------------------------

namespace {

enum OptionKind { kSwitch, kText, kNumber };

struct Option {
    const char* mText;
    OptionKind mKind;
    bool mMode;             // a match clears ShouldParseDefault
    bool CmdLine::*mFlag;   // null: the option sets nothing
    String CmdLine::*mString;
    int32 CmdLine::*mNumber;
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool EqualsNoCase(const String& a, const char* b) {
    const uint32 n = uint32(std::strlen(b));
    if (a.Length() != n) return false;
    for (uint32 i = 0; i < n; ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

}  // namespace

struct CmdLineOptions {
    static const Option kTable[];
    static const uint32 kCount;
};

// In matching order.
const Option CmdLineOptions::kTable[] = {
    {"-allowmultiple", kSwitch, false, nullptr, nullptr, nullptr},
    {"-verbose", kSwitch, false, &CmdLine::mVerbose, nullptr, nullptr},
    {"-nolog", kSwitch, false, &CmdLine::mNoLog, nullptr, nullptr},
    {"-console", kSwitch, false, &CmdLine::mConsole, nullptr, nullptr},
    {"-silent", kSwitch, false, &CmdLine::mSilent, nullptr, nullptr},
    {"-config", kText, false, &CmdLine::mConfig, &CmdLine::mConfigName, nullptr},
    {"-log", kText, false, &CmdLine::mLog, &CmdLine::mLogFile, nullptr},
    {"-nop", kSwitch, false, nullptr, nullptr, nullptr},
    {"-runlength", kNumber, false, &CmdLine::mHasRunLength, nullptr, &CmdLine::mRunLength},
    {"-randseed", kNumber, false, &CmdLine::mSeeded, nullptr, &CmdLine::mSRandSeed},
    {"-stripped", kSwitch, false, &CmdLine::mStripped, nullptr, nullptr},
    {"-client", kText, true, &CmdLine::mClient, &CmdLine::mConnectAddress, nullptr},
    {"-server", kText, true, &CmdLine::mServer, &CmdLine::mServerFile, nullptr},
    {"-demo", kText, true, &CmdLine::mDemo, &CmdLine::mDemoFile, nullptr},
    {"-test", kSwitch, true, &CmdLine::mTestFlag, nullptr, nullptr},
    {"-testslow", kSwitch, true, &CmdLine::mTestSlow, nullptr, nullptr},
    {"-firsttest", kText, true, &CmdLine::mFirstTest, &CmdLine::mFirstTestName, nullptr},
    {"-inputrec", kText, true, &CmdLine::mInputRec, &CmdLine::mInputRecFile, nullptr},
    {"-soak", kSwitch, true, &CmdLine::mSoak, nullptr, nullptr},
    {"-smoke", kSwitch, true, &CmdLine::mSmoke, nullptr, nullptr},
    {"-rebuild", kText, true, &CmdLine::mRebuildFlag, &CmdLine::mRebuildArg, nullptr},
    {"-applet", kText, true, &CmdLine::mApplet, &CmdLine::mAppletName, nullptr},
    {"-debugsession", kText, true, &CmdLine::mDebugSession, &CmdLine::mDebugSessionName, nullptr},
    {"-editor", kSwitch, true, &CmdLine::mEditor, nullptr, nullptr},
};
const uint32 CmdLineOptions::kCount = sizeof(kTable) / sizeof(kTable[0]);

void CmdLine::Parse(const String& argText, Array<String>& messages) {
    String text(argText);
    if (text.Length() > 2 && text[0] == '"' && text[text.Length() - 1] == '"') text = text.Substr(1, text.Length() - 2);

    const uint32 length = text.Length();
    uint32 i = 0;
    while (i < length) {
        while (i < length && IsSpace(text[i])) ++i;
        if (mApplet) {
            mAppletArgs = text.Substr(i, length - i);
            break;
        }
        uint32 end = i;
        while (end < length && !IsSpace(text[end])) ++end;
        if (end == i) break;

        String name = text.Substr(i, end - i);
        String parameter;
        bool hasParameter = false;
        for (uint32 c = 0; c < name.Length(); ++c) {
            if (name[c] == ':') {
                parameter = name.Substr(c + 1, name.Length() - c - 1);
                name = name.Substr(0, c);
                hasParameter = true;
                break;
            }
        }
        if (name.IsEmpty() || (name[0] != '-' && name[0] != '/'))
            messages.PushBack(String("Couldn't parse command line argument: ") + name);

        const Option* option = nullptr;
        for (uint32 k = 0; k < CmdLineOptions::kCount; ++k) {
            if (EqualsNoCase(name, CmdLineOptions::kTable[k].mText)) {
                option = &CmdLineOptions::kTable[k];
                break;
            }
        }
        if (!option) {
            messages.PushBack(String("Ignoring unknown command line argument: ") + name);
        } else {
            if (option->mFlag) this->*(option->mFlag) = true;
            if (option->mMode) mShouldParseDefault = false;
            switch (option->mKind) {
                case kSwitch:
                    if (hasParameter && !parameter.IsEmpty())
                        messages.PushBack(String("Ignoring parameter for argument: ") + name + ":" + parameter);
                    break;
                case kText:
                    if (!parameter.IsEmpty()) this->*(option->mString) = parameter;
                    break;
                case kNumber:
                    if (!parameter.IsEmpty()) this->*(option->mNumber) = int32(std::atoi(parameter.CStr()));
                    break;
            }
        }
        i = end;
    }

    if (mEditor) {
        mClient = true;
        mServer = true;
    }
    if (mServer && !mConnectAddress.IsEmpty()) mConnectAddress.Clear();
}

// ---- Stripped installation ---------------------------------------------------------

namespace {
std::atomic<int32> gStrippedFolder{-1};  // -1 undecided, 0 development, 1 stripped

bool DecideStrippedFolder() {
    const String& root = GetRootDir();
    Platform::FileInfo info;
    const String neFolder = root + "NE";
    if (!Platform::GetFileInfo(neFolder.CStr(), &info) || !info.isDirectory) return true;
    char probeName[64];
    std::snprintf(probeName, sizeof(probeName), ".write-probe-%u.tmp", Platform::GetCurrentProcessId());
    const String probe = root + probeName;
    Platform::FileHandle file = Platform::OpenFile(probe.CStr(), 1);
    if (!file) return true;
    Platform::CloseFile(file);
    Platform::DeleteFile(probe.CStr());
    return false;
}
}  // namespace

bool CmdLine::Stripped() const {
    if (mStripped) return true;
    int32 state = gStrippedFolder.load(std::memory_order_acquire);
    if (state < 0) {
        state = DecideStrippedFolder() ? 1 : 0;
        int32 expected = -1;
        if (!gStrippedFolder.compare_exchange_strong(expected, state)) state = expected;
    }
    return state == 1;
}

void CmdLine::SetStrippedInstallationForTesting(int32 value) {
    gStrippedFolder.store(value < 0 ? -1 : (value ? 1 : 0), std::memory_order_release);
}

// ---- Exit status and build description ----------------------------------------------

namespace {
std::atomic<int32> gExitCode{0};
}

void SetExitCode(int32 code) {
    int32 current = gExitCode.load(std::memory_order_relaxed);
    while (code > current && !gExitCode.compare_exchange_weak(current, code)) {
    }
}

int32 GetExitCode() { return gExitCode.load(); }

void ResetExitCodeForTesting() { gExitCode.store(0); }

const char* GetBuildDescription() {
    static const char* const description = [] {
        static char buffer[64];
        std::snprintf(buffer, sizeof(buffer), "%s %s", "Retail", "Linux x86-64");
        return buffer;
    }();
    return description;
}

// ---- Language -------------------------------------------------------------------

namespace {
struct LanguageState {
    Symbol mLanguage;
    Symbol mSystemLanguage;
    Symbol mSuffix;
    Symbol mVoiceSuffix;
    bool mVoiceLocalized = false;
    bool mCensored = false;
    bool mCensoredOverride = false;
};
LanguageState gLanguage;
}  // namespace

void SetLanguage(const LanguageSelection& selection) {
    gLanguage.mLanguage = selection.mLanguage;
    gLanguage.mSystemLanguage = selection.mSystemLanguage;
    gLanguage.mCensored = selection.mCensored;
    gLanguage.mVoiceLocalized = selection.mVoiceLocalized;
    gLanguage.mSuffix = Symbol(String("_") + selection.mLanguage.c_str());
    gLanguage.mVoiceSuffix =
        selection.mVoiceLanguage.IsEmpty() ? Symbol() : Symbol(String("_") + selection.mVoiceLanguage.c_str());
}

Symbol GetLanguage() { return gLanguage.mLanguage; }
Symbol GetLanguageSuffix() { return gLanguage.mSuffix; }
Symbol GetVoiceLanguageSuffix() { return gLanguage.mVoiceSuffix; }
void SetVoiceLanguageSuffix(const char* suffix) { gLanguage.mVoiceSuffix = Symbol(suffix); }
bool IsEnglish() { return std::strcmp(gLanguage.mLanguage.c_str(), "en") == 0; }
bool HasLocalizedVoiceOver() { return !IsEnglish() && gLanguage.mVoiceLocalized; }
bool IsCensored() { return gLanguage.mCensored || gLanguage.mCensoredOverride; }
void SetCensoredOverride(bool censored) { gLanguage.mCensoredOverride = censored; }
bool IsSystemLanguage() { return gLanguage.mLanguage == gLanguage.mSystemLanguage; }

// ---- Root folder and paths ---------------------------------------------------------

namespace {

bool EndsWithNoCase(const String& text, const char* tail) {
    const uint32 n = uint32(std::strlen(tail));
    if (text.Length() < n) return false;
    for (uint32 i = 0; i < n; ++i)
        if (Lower(text[text.Length() - n + i]) != Lower(tail[i])) return false;
    return true;
}

void DropLast(String& text) {
    if (!text.IsEmpty()) text.Erase(text.Length() - 1, 1);
}

String* gRootOverride = nullptr;

}  // namespace

void MakeExecutableDir(String& out, const String& programFolder) {
    out = programFolder;
    ToForwardSlashes(out);
    while (out.Length() > 1 && out[out.Length() - 1] == '/') DropLast(out);
    if (EndsWithNoCase(out, "/tools")) out.Erase(out.Length() - 6, 6);
}

void MakeRootDir(String& out, const String& executableDir) {
    out = executableDir;
    if (EndsWithNoCase(out, "/code")) out.Erase(out.Length() - 5, 5);
    if (out.IsEmpty() || out[out.Length() - 1] != '/') out.AppendChar('/');
}

const String& GetExecutableDir() {
    static const String dir = [] {
        char buffer[4096];
        const uint32 n = Platform::GetExecutableFolder(buffer, sizeof(buffer));
        String folder = n > 0 && n < sizeof(buffer) ? String(buffer) : String();
        String result;
        MakeExecutableDir(result, folder);
        return result;
    }();
    return dir;
}

const String& GetRootDir() {
    if (gRootOverride) return *gRootOverride;
    static const String root = [] {
        String result;
        MakeRootDir(result, GetExecutableDir());
        return result;
    }();
    return root;
}

void SetRootDirForTesting(const String& rootDir) {
    static String overrideRoot;
    overrideRoot = rootDir;
    if (overrideRoot.IsEmpty() || overrideRoot[overrideRoot.Length() - 1] != '/') overrideRoot.AppendChar('/');
    gRootOverride = &overrideRoot;
    gStrippedFolder.store(-1);
}

void BuildSystemPathIn(String& out, const String& rootDir, const String& path, const String& folder) {
    out = rootDir;
    if (!folder.IsEmpty()) {
        if (folder[0] == '/' || folder[0] == '\\') DropLast(out);
        out.Append(folder);
        if (out.IsEmpty() || (out[out.Length() - 1] != '/' && out[out.Length() - 1] != '\\')) out.AppendChar('/');
    }
    if (!path.IsEmpty()) {
        if (path[0] == '/' || path[0] == '\\') DropLast(out);
        out.Append(path);
    }
    ToForwardSlashes(out);
}

void BuildEnginePathIn(String& out, const String& rootDir, const String& systemPath) {
    out = systemPath;
    ToForwardSlashes(out);
    const bool absolute = !out.IsEmpty() && out[0] == '/';
    if (absolute) {  // runs of separators count as one
        String collapsed;
        for (uint32 i = 0; i < out.Length(); ++i)
            if (out[i] != '/' || collapsed.IsEmpty() || collapsed[collapsed.Length() - 1] != '/')
                collapsed.AppendChar(out[i]);
        out = collapsed;
    }
    const uint32 rootLength = rootDir.Length();
    if (rootLength > 0 && out.Length() >= rootLength && std::memcmp(out.CStr(), rootDir.CStr(), rootLength) == 0) {
        out.Erase(0, rootLength - 1);  // keeps the root's final "/"
    } else if (absolute) {
        out.Clear();  // outside the root folder
    } else if (out.IsEmpty() || out[0] != '/') {
        out.Insert(0, "/", 1);
    }
}

void BuildSystemPath(String& out, const String& path, const String& folder) {
    BuildSystemPathIn(out, GetRootDir(), path, folder);
}

void BuildEnginePath(String& out, const String& systemPath) { BuildEnginePathIn(out, GetRootDir(), systemPath); }
