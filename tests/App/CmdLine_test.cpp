#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "App/System/CmdLine.h"
#include "Base/Array.h"
#include "Base/RunEnv.h"
#include "Base/Thread.h"
#include "script/ScriptMgrImpl.h"
#include "script/machine/lauxlib.h"
#include "script/machine/lua.h"
#include "support/TempFolder.h"
#include "types/TypeList.h"

namespace {

std::vector<std::string> ParseInto(CmdLine& cmd, const char* text) {
    Array<String> messages;
    cmd.Parse(String(text), messages);
    std::vector<std::string> out;
    for (const String& m : messages) out.emplace_back(m.CStr());
    return out;
}

struct ParseCase {
    const char* args;
    std::vector<std::string> messages;
    std::function<void(const CmdLine&)> check;
};

}  // namespace

TEST(CmdLine, OptionTable) {
    const ParseCase cases[] = {
        {"", {}, [](const CmdLine& c) {
             EXPECT_TRUE(c.ShouldParseDefault());
             EXPECT_FALSE(c.Client());
             EXPECT_FALSE(c.Server());
             EXPECT_FALSE(c.Test());
         }},
        {"\"-client -verbose\"", {}, [](const CmdLine& c) {
             EXPECT_TRUE(c.Client());
             EXPECT_TRUE(c.Verbose());
         }},
        {"-CLIENT", {}, [](const CmdLine& c) {
             EXPECT_TRUE(c.Client());
             EXPECT_FALSE(c.ShouldParseDefault());
         }},
        {"/client", {"Ignoring unknown command line argument: /client"}, [](const CmdLine& c) {
             EXPECT_FALSE(c.Client());
             EXPECT_TRUE(c.ShouldParseDefault());
         }},
        {"client",
         {"Couldn't parse command line argument: client", "Ignoring unknown command line argument: client"},
         [](const CmdLine& c) { EXPECT_FALSE(c.Client()); }},
        {"-bogus:1 -client", {"Ignoring unknown command line argument: -bogus"},
         [](const CmdLine& c) { EXPECT_TRUE(c.Client()); }},
        {"-verbose:yes", {"Ignoring parameter for argument: -verbose:yes"},
         [](const CmdLine& c) { EXPECT_TRUE(c.Verbose()); }},
        {"-client:10.0.0.1", {}, [](const CmdLine& c) {
             EXPECT_TRUE(c.Client());
             EXPECT_STREQ(c.ConnectAddress().CStr(), "10.0.0.1");
         }},
        {"-client:10.0.0.1 -server", {}, [](const CmdLine& c) {
             EXPECT_TRUE(c.Client());
             EXPECT_TRUE(c.Server());
             EXPECT_TRUE(c.ConnectAddress().IsEmpty());
         }},
        {"-client:", {}, [](const CmdLine& c) {
             EXPECT_TRUE(c.Client());
             EXPECT_TRUE(c.ConnectAddress().IsEmpty());
         }},
        {"-editor", {}, [](const CmdLine& c) {
             EXPECT_TRUE(c.Editor());
             EXPECT_TRUE(c.Client());
             EXPECT_TRUE(c.Server());
             EXPECT_FALSE(c.ShouldParseDefault());
         }},
        {"-applet:Cache -rebuild -x", {}, [](const CmdLine& c) {
             EXPECT_TRUE(c.Applet());
             EXPECT_STREQ(c.AppletName().CStr(), "Cache");
             EXPECT_STREQ(c.AppletArgs().CStr(), "-rebuild -x");
             EXPECT_FALSE(c.Rebuild());
             EXPECT_TRUE(c.RebuildArg().IsEmpty());
             EXPECT_FALSE(c.ShouldParseDefault());
         }},
        // The README's form: the word after "-applet" names the applet.
        {"-applet Cache -rebuild -x", {}, [](const CmdLine& c) {
             EXPECT_TRUE(c.Applet());
             EXPECT_STREQ(c.AppletName().CStr(), "Cache");
             EXPECT_STREQ(c.AppletArgs().CStr(), "-rebuild -x");
             EXPECT_FALSE(c.Rebuild());
         }},
        {"-verbose -applet   Layout", {}, [](const CmdLine& c) {
             EXPECT_STREQ(c.AppletName().CStr(), "Layout");
             EXPECT_TRUE(c.AppletArgs().IsEmpty());
         }},
        {"-applet", {}, [](const CmdLine& c) {
             EXPECT_TRUE(c.Applet());
             EXPECT_TRUE(c.AppletName().IsEmpty());
         }},
        {"-runlength:abc", {}, [](const CmdLine& c) {
             EXPECT_TRUE(c.HasRunLength());
             EXPECT_EQ(c.RunLength(), 0);
         }},
        {"-runlength:30 -randseed:-7", {}, [](const CmdLine& c) {
             EXPECT_EQ(c.RunLength(), 30);
             EXPECT_TRUE(c.Seeded());
             EXPECT_EQ(c.SRandSeed(), -7);
             EXPECT_TRUE(c.ShouldParseDefault());  // not mode options
         }},
        {"-config", {}, [](const CmdLine& c) {
             EXPECT_TRUE(c.Config());
             EXPECT_TRUE(c.ConfigName().IsEmpty());
             EXPECT_TRUE(c.ShouldParseDefault());
         }},
        {"-config:/Configs/System/ServerSmoke", {}, [](const CmdLine& c) {
             EXPECT_STREQ(c.ConfigName().CStr(), "/Configs/System/ServerSmoke");
         }},
        {"-rebuild:all", {}, [](const CmdLine& c) {
             EXPECT_FALSE(c.Rebuild());
             EXPECT_STREQ(c.RebuildArg().CStr(), "all");
         }},
        {"-client -rebuild:all", {}, [](const CmdLine& c) { EXPECT_TRUE(c.Rebuild()); }},
        {"-server:C:/Levels/a.lvl", {}, [](const CmdLine& c) {
             EXPECT_STREQ(c.ServerFile().CStr(), "C:/Levels/a.lvl");  // the parameter keeps its colons
         }},
        {"-testslow", {}, [](const CmdLine& c) {
             EXPECT_TRUE(c.Test());
             EXPECT_TRUE(c.TestSlow());
             EXPECT_FALSE(c.FirstTest());
         }},
        {"-firsttest:Physics", {}, [](const CmdLine& c) {
             EXPECT_TRUE(c.Test());
             EXPECT_STREQ(c.FirstTestName().CStr(), "Physics");
         }},
        {"-test", {}, [](const CmdLine& c) {
             EXPECT_TRUE(c.Test());
             EXPECT_FALSE(c.ShouldParseDefault());
         }},
        {"-nop -allowmultiple -log:run.txt", {}, [](const CmdLine& c) {
             EXPECT_TRUE(c.ShouldParseDefault());
             EXPECT_FALSE(c.Client());
         }},
        {"  -smoke\t-soak  -silent -console -nolog -demo:d.dem -inputrec:r.rec -debugsession:S1  ", {},
         [](const CmdLine& c) {
             EXPECT_TRUE(c.Smoke());
             EXPECT_TRUE(c.Soak());
             EXPECT_TRUE(c.Silent());
             EXPECT_TRUE(c.Console());
             EXPECT_TRUE(c.NoLog());
             EXPECT_TRUE(c.Demo());
             EXPECT_STREQ(c.DemoFile().CStr(), "d.dem");
             EXPECT_TRUE(c.InputRec());
             EXPECT_STREQ(c.InputRecFile().CStr(), "r.rec");
             EXPECT_TRUE(c.DebugSession());
             EXPECT_STREQ(c.DebugSessionName().CStr(), "S1");
         }},
        {"-stripped:1", {"Ignoring parameter for argument: -stripped:1"},
         [](const CmdLine& c) { EXPECT_TRUE(c.Stripped()); }},
    };
    for (const ParseCase& tc : cases) {
        SCOPED_TRACE(tc.args);
        CmdLine cmd;
        EXPECT_EQ(ParseInto(cmd, tc.args), tc.messages);
        tc.check(cmd);
    }
}

TEST(CmdLine, SecondParseAddsFlagsAndReplacesTextsItMeets) {
    CmdLine cmd;
    ParseInto(cmd, "-client:host -config:A");
    ParseInto(cmd, "-config:B -server:level");
    EXPECT_TRUE(cmd.Client());
    EXPECT_TRUE(cmd.Server());
    EXPECT_STREQ(cmd.ConfigName().CStr(), "B");
    EXPECT_STREQ(cmd.ServerFile().CStr(), "level");
    EXPECT_TRUE(cmd.ConnectAddress().IsEmpty());  // a server connects nowhere
}

TEST(CmdLine, AppletTakesEveryFollowingWordOnLaterParses) {
    CmdLine cmd;
    ParseInto(cmd, "-applet:Layout");
    EXPECT_TRUE(cmd.AppletArgs().IsEmpty());
    EXPECT_TRUE(ParseInto(cmd, "-verbose -x").empty());
    EXPECT_STREQ(cmd.AppletArgs().CStr(), "-verbose -x");
    EXPECT_FALSE(cmd.Verbose());
}

TEST(ExitCode, OnlyRises) {
    ResetExitCodeForTesting();
    EXPECT_EQ(GetExitCode(), 0);
    SetExitCode(2);
    SetExitCode(1);
    EXPECT_EQ(GetExitCode(), 2);
    SetExitCode(-5);
    EXPECT_EQ(GetExitCode(), 2);
    SetExitCode(3);
    EXPECT_EQ(GetExitCode(), 3);
}

TEST(ExitCode, ConcurrentSettersKeepTheLargest) {
    struct Arg {
        int32 base;
    };
    static Arg args[4] = {{0}, {1}, {2}, {3}};
    ResetExitCodeForTesting();
    Thread threads[4];
    for (int i = 0; i < 4; ++i) {
        threads[i].Start(
            [](void* p) -> uint32 {
                const int32 base = static_cast<Arg*>(p)->base;
                for (int32 k = 0; k < 5000; ++k) SetExitCode(k * 4 + base);
                return 0;
            },
            "Setter", &args[i], 0, 1, 0);
    }
    for (Thread& t : threads) t.Join();
    EXPECT_EQ(GetExitCode(), 4999 * 4 + 3);
    ResetExitCodeForTesting();
    EXPECT_EQ(GetExitCode(), 0);
    SetExitCode(1);
    EXPECT_EQ(GetExitCode(), 1);  // rises again after a reset
    ResetExitCodeForTesting();
}

TEST(BuildDescription, FlavourAndPlatform) {
    EXPECT_STREQ(GetBuildDescription(), "Retail Linux x86-64");
    EXPECT_LT(std::strlen(GetBuildDescription()), 64u);
    EXPECT_EQ(GetBuildDescription(), GetBuildDescription());
}

TEST(Language, SelectionSetsSuffixesAndQueries) {
    SetLanguage({Symbol("fr"), 33, false, Symbol("fr"), true, Symbol("en")});
    EXPECT_STREQ(GetLanguage().c_str(), "fr");
    EXPECT_STREQ(GetLanguageSuffix().c_str(), "_fr");
    EXPECT_STREQ(GetVoiceLanguageSuffix().c_str(), "_fr");
    EXPECT_FALSE(IsEnglish());
    EXPECT_TRUE(HasLocalizedVoiceOver());
    EXPECT_FALSE(IsSystemLanguage());
    EXPECT_FALSE(IsCensored());

    SetLanguage({Symbol("en"), 1, true, Symbol(), true, Symbol("en")});
    EXPECT_TRUE(GetVoiceLanguageSuffix().IsEmpty());
    EXPECT_TRUE(IsEnglish());
    EXPECT_FALSE(HasLocalizedVoiceOver());  // English never counts as localised
    EXPECT_TRUE(IsSystemLanguage());
    EXPECT_TRUE(IsCensored());

    SetLanguage({Symbol("de"), 49, false, Symbol("en"), false, Symbol("de")});
    EXPECT_FALSE(IsCensored());
    SetCensoredOverride(true);
    EXPECT_TRUE(IsCensored());
    SetCensoredOverride(false);
    EXPECT_FALSE(HasLocalizedVoiceOver());
    SetVoiceLanguageSuffix("_jp");
    EXPECT_STREQ(GetVoiceLanguageSuffix().c_str(), "_jp");
}

TEST(RootDir, ExecutableAndRootFolders) {
    struct Case {
        const char* program;
        const char* exe;
        const char* root;
    };
    const Case cases[] = {
        {"/games/app", "/games/app", "/games/app/"},
        {"/games/app/code", "/games/app/code", "/games/app/"},
        {"/games/app/CoDe", "/games/app/CoDe", "/games/app/"},
        {"/games/codex", "/games/codex", "/games/codex/"},
        {"/games/code/app", "/games/code/app", "/games/code/app/"},
        {"/games/app/tools", "/games/app", "/games/app/"},
        {"/games/app/Tools/", "/games/app", "/games/app/"},
        {"/games/app/mytools", "/games/app/mytools", "/games/app/mytools/"},
        {"/games/app/code/tools", "/games/app/code", "/games/app/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        String exe, root;
        MakeExecutableDir(exe, String(c.program));
        MakeRootDir(root, exe);
        EXPECT_STREQ(exe.CStr(), c.exe);
        EXPECT_STREQ(root.CStr(), c.root);
    }
}

TEST(RootDir, ComesFromTheProgramFolder) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    std::string folder(self);
    folder = folder.substr(0, folder.rfind('/'));
    EXPECT_EQ(std::string(GetExecutableDir().CStr()), folder);
    EXPECT_EQ(std::string(GetRootDir().CStr()), folder + "/");
}

TEST(Paths, SystemPathOfEnginePath) {
    struct Case {
        const char* path;
        const char* folder;
        const char* out;
    };
    const Case cases[] = {
        {"Cache", "", "/r/Cache"},
        {"/Configs/NE.cfg", "", "/r/Configs/NE.cfg"},
        {"NE.cfg", "/Configs", "/r/Configs/NE.cfg"},
        {"/NE.cfg", "/Configs/", "/r/Configs/NE.cfg"},
        {"", "/Temp", "/r/Temp/"},
        {"a\\b.txt", "", "/r/a/b.txt"},
        {"", "", "/r/"},
    };
    const String root("/r/");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " in " + c.folder);
        String out;
        BuildSystemPathIn(out, root, String(c.path), String(c.folder));
        EXPECT_STREQ(out.CStr(), c.out);
    }
}

TEST(Paths, EnginePathOfSystemPath) {
    struct Case {
        const char* system;
        const char* out;
    };
    const Case cases[] = {
        {"/r/Configs/NE.cfg", "/Configs/NE.cfg"},
        {"/r//Configs///NE.cfg", "/Configs/NE.cfg"},
        {"/r/", "/"},
        {"/elsewhere/x.txt", ""},
        {"/R/x.txt", ""},  // case-sensitive
        {"/rx/a", ""},
        {"a\\b.txt", "/a/b.txt"},
        {"a/b.txt", "/a/b.txt"},
    };
    const String root("/r/");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.system);
        String out;
        BuildEnginePathIn(out, root, String(c.system));
        EXPECT_STREQ(out.CStr(), c.out);
    }
}

TEST(Paths, RoundTripThroughTheRootFolder) {
    for (const char* path : {"/Configs/NE.cfg", "/Temp/Cache.csv", "/a"}) {
        String system, engine;
        BuildSystemPath(system, String(path), String());
        BuildEnginePath(engine, system);
        EXPECT_STREQ(engine.CStr(), path);
        EXPECT_EQ(std::string(system.CStr()).rfind(GetRootDir().CStr(), 0), 0u);
    }
}

TEST(Paths, CacheLockNameDropsSeparators) {
    String name;
    MakeCacheLockName(name, String("/Title/"));
    EXPECT_STREQ(name.CStr(), "TitleCache");
    MakeCacheLockName(name, String("/opt/My Game/"));
    EXPECT_STREQ(name.CStr(), "optMy GameCache");
}

// Stripped is decided from the root folder: a development tree has an "NE"
// folder and can be written to.
TEST(Stripped, DecidedFromTheRootFolder) {
    char dir[] = "/tmp/ns-stripped-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    SetRootDirForTesting(String(dir));

    CmdLine plain;
    EXPECT_TRUE(plain.Stripped());  // no "NE" folder

    ASSERT_EQ(mkdir((std::string(dir) + "/NE").c_str(), 0700), 0);
    SetRootDirForTesting(String(dir));
    EXPECT_FALSE(plain.Stripped());

    CmdLine forced;
    ParseInto(forced, "-stripped");
    EXPECT_TRUE(forced.Stripped());
    EXPECT_TRUE(forced.StrippedForced());

    if (geteuid() != 0) {  // a folder that cannot be written to (root writes anyway)
        chmod(dir, 0500);
        SetRootDirForTesting(String(dir));
        EXPECT_TRUE(plain.Stripped());
        chmod(dir, 0700);
    }
    rmdir((std::string(dir) + "/NE").c_str());
    rmdir(dir);
}

// After the script manager starts, scripts read the run's command line as
// the global gCmdLine of class CmdLine, through one method per switch.
TEST(CmdLine, ScriptsReadTheCommandLineAfterInit) {
    TempFolder root;
    ASSERT_TRUE(root.IsValid());
    const String savedRoot = GetRootDir();
    SetRootDirForTesting(String(root.Path().c_str()));
    const CmdLine savedCmdLine = gCmdLine;
    const RunSwitches savedSwitches = GetRunSwitches();
    gCmdLine = CmdLine();
    Array<String> messages;
    gCmdLine.Parse(String("-editor -smoke"), messages);

    InstallScriptMgr(true);
    ScriptMgrImpl* manager = ScriptMgrImpl::GetImpl();
    ASSERT_NE(manager, nullptr);
    TypeList list;
    ASSERT_TRUE(manager->Init(list));
    PublishCmdLineToScripts(ScriptMgr::Get());
    lua_State* L = manager->GetState();
    auto run = [L](const char* code) -> std::string {
        if (luaL_loadstring(L, code) == 0 && lua_pcall(L, 0, 0, 0) == 0) return "";
        std::string e = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_pop(L, 1);
        return e;
    };
    EXPECT_EQ(run("assert(type(gCmdLine) == 'userdata' and tostring(gCmdLine):find('^CmdLine'))"), "");
    EXPECT_EQ(run("assert(gCmdLine:Editor() == true and gCmdLine:Smoke() == true)"), "");
    // The editor is client and server at once.
    EXPECT_EQ(run("assert(gCmdLine:Client() == true and gCmdLine:Server() == true)"), "");
    EXPECT_EQ(run("assert(gCmdLine:Applet() == false and gCmdLine:IsSoak() == false and gCmdLine:Test() == false)"), "");
    EXPECT_EQ(run("assert(gCmdLine.Unknown == nil)"), "");
    // The object's switches are read when asked, not copied at start-up.
    gCmdLine.Parse(String("-soak"), messages);
    EXPECT_EQ(run("assert(gCmdLine:IsSoak() == true)"), "");
    // A method called without its object is refused, not a crash.
    EXPECT_NE(run("local f = gCmdLine.Editor f()"), "");
    // A class the bindings do not know publishes nothing.
    manager->SetGlobalValue(&gCmdLine, "NoSuchClass", nullptr, "gOther");
    EXPECT_EQ(run("assert(gOther == nil)"), "");

    manager->Shutdown();
    InstallScriptMgr(false);
    list.Release();
    gCmdLine = savedCmdLine;
    SetRunSwitches(savedSwitches);
    SetRootDirForTesting(savedRoot);
}
