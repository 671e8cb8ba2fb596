// The command-line parser: the option table, the global CmdLine and the run
// switches it publishes to the run environment.
#include "App/System/CmdLine.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Base/Array.h"
#include "Base/Format.h"
#include "Base/Log.h"
#include "Base/Platform/Files.h"
#include "Base/Platform/Thread.h"
#include "script/ScriptMgr.h"
#include "Base/TextUtil.h"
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
        // "-applet <name> <args>": without ":<name>" the next word names the
        // applet; the rest of the line is its arguments.
        if (option && option->mFlag == &CmdLine::mApplet && !hasParameter) {
            while (i < length && IsSpace(text[i])) ++i;
            uint32 wordEnd = i;
            while (wordEnd < length && !IsSpace(text[wordEnd])) ++wordEnd;
            mAppletName = text.Substr(i, wordEnd - i);
            i = wordEnd;
        }
    }

    if (mEditor) {
        mClient = true;
        mServer = true;
    }
    if (mServer && !mConnectAddress.IsEmpty()) mConnectAddress.Clear();
    // The run's own command line is what lower layers see.
    if (this == &gCmdLine) SetRunSwitches(MakeRunSwitches());
}

bool CmdLine::Stripped() const { return mStripped || IsStrippedInstallation(); }

RunSwitches CmdLine::MakeRunSwitches() const {
    RunSwitches switches;
    switches.mSilent = mSilent;
    switches.mSmoke = mSmoke;
    switches.mVerbose = mVerbose;
    switches.mClient = mClient;
    switches.mRebuild = Rebuild();
    switches.mStrippedForced = mStripped;
    return switches;
}

namespace {

template <bool (CmdLine::*Switch)() const>
bool ReadSwitch(const void* value) {
    return (static_cast<const CmdLine*>(value)->*Switch)();
}

const ScriptValueMethod kCmdLineMethods[] = {
    {"Applet", ReadSwitch<&CmdLine::Applet>},     {"Editor", ReadSwitch<&CmdLine::Editor>},
    {"Client", ReadSwitch<&CmdLine::Client>},     {"Server", ReadSwitch<&CmdLine::Server>},
    {"Smoke", ReadSwitch<&CmdLine::Smoke>},       {"IsSoak", ReadSwitch<&CmdLine::Soak>},
    {"Stripped", ReadSwitch<&CmdLine::Stripped>}, {"Test", ReadSwitch<&CmdLine::Test>},
    {nullptr, nullptr},
};

}  // namespace

void PublishCmdLineToScripts(ScriptMgr& scripts) { scripts.SetGlobalValue(&gCmdLine, "CmdLine", kCmdLineMethods, "gCmdLine"); }
