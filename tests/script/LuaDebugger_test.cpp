// The script debugger: compile reports, compile-failure messages,
// breakpoints from the editor's file, and the stack file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Base/Log.h"
#include "support/ScriptMgrFixture.h"

namespace {

using LuaDebuggerTest = ScriptMgrFixture;

SmartPtr<Script> sBreakScript;
SmartPtr<Script> FindBreakScript(const String& path) {
    return sBreakScript && path.EqualsCStr(sBreakScript->GetSourcePath().CStr()) ? sBreakScript : SmartPtr<Script>();
}

}  // namespace

TEST(LuaDebuggerMessages, CompileMessagesGiveLineAndText) {
    struct Case {
        const char* mText;
        int32 mLine;
        const char* mMessage;
    };
    const Case kCases[] = {
        {"[string \"function F()...\"]:12: text", 12, " text"},
        {"x [string \"a\"]:3: '=' expected near 'end'", 3, " '=' expected near 'end'"},
        {"no position here", 0, "no position here"},
        {"file:7: broken", 7, "fil broken"},
    };
    for (const Case& c : kCases) {
        int32 line = -1;
        String message;
        LuaDebugger::ParseCompileMessage(String(c.mText), line, message);
        EXPECT_EQ(line, c.mLine) << c.mText;
        EXPECT_STREQ(message.CStr(), c.mMessage) << c.mText;
    }
}

TEST_F(LuaDebuggerTest, CompileReportLines) {
    const String path = MakeSystemPath(String("/Report.lua"));
    Script plain, global;
    ASSERT_TRUE(plain.BuildFromSource(String("local a = 1\nreturn a\n"), path));
    ASSERT_TRUE(global.BuildFromSource(String("local a = _G.x\n"), path));
    const std::string expected = std::string(">Compile succeeded: ") + path.CStr() + " [lines: 3 bytecode: " +
                                 std::to_string(plain.mBytecode.Size()) + "]\n" + ">Compile succeeded: " + path.CStr() +
                                 " [lines: 2 bytecode: " + std::to_string(global.mBytecode.Size()) + "]\n" +
                                 "\t***Warning: Found use of _G global table. This table will not be reset.***\n";
    EXPECT_EQ(ReadRootFile(LuaDebugger::kStackFile), expected);
}

TEST_F(LuaDebuggerTest, CompileFailureIsAppendedWithItsLine) {
    const String path = MakeSystemPath(String("/Broken.lua"));
    Script s;
    LogCaptureList logged;
    {
        ScopedLogCapture capture(&logged);
        EXPECT_FALSE(s.BuildFromSource(String("local a = 1\n\nlocal = 2\n"), path));
    }
    ASSERT_EQ(logged.Count(), 1u) << "the reason is logged";
    EXPECT_NE(std::string(logged[0].CStr()).find(std::string("Script ") + path.CStr() + " does not compile: line 3: "),
              std::string::npos)
        << logged[0].CStr();
    const std::string stack = ReadRootFile(LuaDebugger::kStackFile);
    EXPECT_EQ(stack.rfind(std::string(path.CStr()) + "(3) ", 0), 0u) << stack;
    EXPECT_EQ(mMgr->GetDebugger()->GetScriptLogCount() + mMgr->GetDebugger()->GetStopCount() > 0, true);
}

TEST_F(LuaDebuggerTest, BreakpointsStopOnlyOnLinesOfTheirOwnScript) {
    SmartPtr<Script> lib = MakeScript("/BpLib.lua", "return {}\n");
    SmartPtr<Script> s = MakeScript("/Bp.lua",
                                    "function Go()\n  local a = 1\n  local b = 2\n  _T.done = 1\nend\n");
    s->mDependencies.PushBack(lib);
    sBreakScript = lib;
    Script::SetFinder(FindBreakScript);
    {
        // A breakpoint on line 3 of the required script does not stop Go.
        std::FILE* f = std::fopen((mRoot.Path() + LuaDebugger::kBreakpointFile).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("mBreakpoints={\n  {\n    mFile=\"/BpLib.lua\"\n    mLines={3,9}\n  }\n}\n", f);
        std::fclose(f);
    }
    mMgr->GetDebugger()->LoadBreakpoints();
    ASSERT_EQ(mMgr->GetDebugger()->GetBreakpoints().Size(), 1u);
    ScriptCall call;
    ASSERT_TRUE(Start(call, s, "Go"));
    EXPECT_EQ(ReadRootFile(LuaDebugger::kStackFile).find("BREAKPOINT"), std::string::npos);

    // Its own breakpoint stops it: "path(line) BREAKPOINT" and a traceback.
    sBreakScript = s;
    {
        std::FILE* f = std::fopen((mRoot.Path() + LuaDebugger::kBreakpointFile).c_str(), "w");
        std::fputs("mBreakpoints={\n  {\n    mFile=\"/Bp.lua\"\n    mLines={3}\n  }\n}\n", f);
        std::fclose(f);
    }
    mMgr->Update(0, 0);  // the folder watch sees the change
    ASSERT_EQ(mMgr->GetDebugger()->GetBreakpoints().Size(), 1u);
    ASSERT_TRUE(Start(call, s, "Go"));
    const std::string stack = ReadRootFile(LuaDebugger::kStackFile);
    const std::string path = MakeSystemPath(String("/Bp.lua")).CStr();
    EXPECT_NE(stack.find(path + "(3) BREAKPOINT\nstack traceback:\n\t" + path + "(3) in function "), std::string::npos)
        << stack;
    EXPECT_EQ(Exec("assert(_T.done == 1)"), "");

    // Deleting the file clears the breakpoints at the next frame.
    std::remove((mRoot.Path() + LuaDebugger::kBreakpointFile).c_str());
    mMgr->Update(0, 0);
    EXPECT_EQ(mMgr->GetDebugger()->GetBreakpoints().Size(), 0u);
    sBreakScript.Reset();
}

TEST_F(LuaDebuggerTest, DebugBreakStopsAtTheCallingLine) {
    SmartPtr<Script> s = MakeScript("/Brk.lua", "function Go()\n  DebugBreak()\nend\n");
    ScriptCall call;
    ASSERT_TRUE(Start(call, s, "Go"));
    const std::string path = MakeSystemPath(String("/Brk.lua")).CStr();
    EXPECT_NE(ReadRootFile(LuaDebugger::kStackFile).find(path + "(2) BREAKPOINT"), std::string::npos);
}

TEST_F(LuaDebuggerTest, OversizedStackFileStartsEmpty) {
    mMgr->Shutdown();
    {
        std::FILE* f = std::fopen((mRoot.Path() + LuaDebugger::kStackFile).c_str(), "w");
        std::string block(4096, 'x');
        for (int i = 0; i < 300; ++i) std::fputs(block.c_str(), f);
        std::fclose(f);
    }
    TypeList list;
    ASSERT_TRUE(mMgr->Init(list));
    L = mMgr->GetState();
    EXPECT_EQ(ReadRootFile(LuaDebugger::kStackFile), "");
}
