// The run environment: run switches, the stripped-installation decision, the
// exit status, the build description, the language state and the root folder
// with its path conversions.
#include "Base/RunEnv.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "Base/Format.h"
#include "Base/Log.h"
#include "Base/Platform/Files.h"
#include "Base/Platform/Thread.h"
#include "Base/TextUtil.h"

// ---- Run switches ----------------------------------------------------------------

namespace {
// The record as one word of bits, stored and loaded whole: the default
// command line is parsed after threads that read the switches (the content
// cache's) have started, and they see either the record before it or the one
// after it, never a mix.
enum : uint32 {
    kSwitchSilent = 1u << 0,
    kSwitchSmoke = 1u << 1,
    kSwitchVerbose = 1u << 2,
    kSwitchClient = 1u << 3,
    kSwitchRebuild = 1u << 4,
    kSwitchStripped = 1u << 5,
};
std::atomic<uint32> gRunSwitchBits{0};
}  // namespace

RunSwitches GetRunSwitches() {
    const uint32 bits = gRunSwitchBits.load(std::memory_order_acquire);
    RunSwitches switches;
    switches.mSilent = (bits & kSwitchSilent) != 0;
    switches.mSmoke = (bits & kSwitchSmoke) != 0;
    switches.mVerbose = (bits & kSwitchVerbose) != 0;
    switches.mClient = (bits & kSwitchClient) != 0;
    switches.mRebuild = (bits & kSwitchRebuild) != 0;
    switches.mStrippedForced = (bits & kSwitchStripped) != 0;
    return switches;
}

void SetRunSwitches(const RunSwitches& switches) {
    const uint32 bits = (switches.mSilent ? kSwitchSilent : 0u) | (switches.mSmoke ? kSwitchSmoke : 0u) |
                        (switches.mVerbose ? kSwitchVerbose : 0u) | (switches.mClient ? kSwitchClient : 0u) |
                        (switches.mRebuild ? kSwitchRebuild : 0u) | (switches.mStrippedForced ? kSwitchStripped : 0u);
    gRunSwitchBits.store(bits, std::memory_order_release);
}

// ---- Stripped installation ---------------------------------------------------------

namespace {
std::atomic<int32> gStrippedFolder{-1};  // -1 undecided, 0 development, 1 stripped

// An installed copy (stripped) keeps its configuration changes in the
// per-user folder; a development folder (an "NE" folder the program may
// write into) keeps them in place. The decision changes where settings are
// written, so it is logged with its reason.
const char* DescribeProbeError(Platform::FileError error) {
    switch (error) {
        case Platform::FileError::AccessDenied: return "no permission to create a file in it";
        case Platform::FileError::NotFound: return "it does not exist";
        default: return "a test file could not be created in it";
    }
}

bool DecideStrippedFolder() {
    const String& root = GetRootDir();
    Platform::FileInfo info;
    const String neFolder = root + "NE";
    if (!Platform::GetFileInfo(neFolder.CStr(), &info) || !info.isDirectory) {
        gLogSys.Print(kLogInfo, "Installed copy: %s has no NE folder; configuration changes go to the per-user folder",
                      root.CStr());
        return true;
    }
    char probeName[64];
    std::snprintf(probeName, sizeof(probeName), ".write-probe-%u.tmp", Platform::GetCurrentProcessId());
    const String probe = root + probeName;
    Platform::FileHandle file = Platform::OpenFile(probe.CStr(), 1);
    if (!file) {
        gLogSys.Print(kLogWarning,
                      "The run folder %s cannot be written (%s): running as an installed copy; the configuration is "
                      "read from the run folder until one is saved in the per-user folder, where changes go",
                      root.CStr(), DescribeProbeError(Platform::GetLastFileError()));
        return true;
    }
    Platform::CloseFile(file);
    Platform::DeleteFile(probe.CStr());
    return false;
}
}  // namespace

bool IsStrippedInstallation() {
    if (GetRunSwitches().mStrippedForced) return true;
    int32 state = gStrippedFolder.load(std::memory_order_acquire);
    if (state < 0) {
        state = DecideStrippedFolder() ? 1 : 0;
        int32 expected = -1;
        if (!gStrippedFolder.compare_exchange_strong(expected, state)) state = expected;
    }
    return state == 1;
}

void SetStrippedInstallationForTesting(int32 value) {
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
    int32 mRegion = 0;
};
LanguageState gLanguage;
}  // namespace

void SetLanguage(const LanguageSelection& selection) {
    gLanguage.mLanguage = selection.mLanguage;
    gLanguage.mSystemLanguage = selection.mSystemLanguage;
    gLanguage.mCensored = selection.mCensored;
    gLanguage.mRegion = selection.mRegion;
    gLanguage.mVoiceLocalized = selection.mVoiceLocalized;
    gLanguage.mSuffix = Symbol(String("_") + selection.mLanguage.c_str());
    gLanguage.mVoiceSuffix =
        selection.mVoiceLanguage.IsEmpty() ? Symbol() : Symbol(String("_") + selection.mVoiceLanguage.c_str());
}

Symbol GetLanguage() { return gLanguage.mLanguage; }
int32 GetLanguageRegion() { return gLanguage.mRegion; }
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
        if (LowerAscii(text[text.Length() - n + i]) != LowerAscii(tail[i])) return false;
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
