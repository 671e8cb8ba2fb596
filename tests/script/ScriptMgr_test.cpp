// The script manager: start-up globals, loaded scripts and their file,
// threads (sleep, waits, reloads, the loop guard), port handlers, callbacks,
// the argument reader of bound functions, and what shutdown leaves behind.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "script/LuaTestObject.h"
#include "script/bindings/Bindings.h"
#include "support/ScriptMgrFixture.h"

namespace {

using ScriptMgrTest = ScriptMgrFixture;

double TempValue(lua_State* L, const char* key) {
    lua_getglobal(L, "_T");
    lua_getfield(L, -1, key);
    const double v = lua_tonumber(L, -1);
    lua_pop(L, 2);
    return v;
}

SmartPtr<ScriptThread> sOther;
int WaitForOther(lua_State* L) {
    ScriptMgrImpl* m = ScriptMgrImpl::GetImpl();
    return m->WaitForThread(L, m->GetCurrentThread(), sOther);
}

SmartPtr<Object> sFireSource;
int FireEvent(lua_State*) {
    ScriptMgrImpl::GetImpl()->DispatchPortEvent(sFireSource, Symbol("OnUse"));
    return 0;
}

int ParseArgs(lua_State* L) {
    Object* object = nullptr;
    String function;
    Array<ScriptArg> values;
    ParseObjectCallArgs(L, FindBindingClass("LuaTestObject"), object, function, values);
    std::string out = function.CStr();
    for (const ScriptArg& v : values) {
        out += std::string(",") + GetScriptArgTypeName(v.mArgType);
        if (v.mArgType == AT_STRING) out += std::string(" '") + v.mValue.mString.CStr() + "'";
    }
    lua_pushstring(L, out.c_str());
    return 1;
}

}  // namespace

TEST_F(ScriptMgrTest, StartUpGlobals) {
    EXPECT_EQ(Exec("assert(CheckGlobal('gAnything') == true)"), "");
    EXPECT_EQ(Exec("assert(CheckGlobal('x') == false)"), "");
    EXPECT_EQ(Exec("x = 1 assert(CheckGlobal('x') == true)"), "");
    EXPECT_EQ(Global("INF"), double(FLT_MAX));
    EXPECT_EQ(Exec("assert(-INF == -INF and type(_T) == 'table' and Time() == 0)"), "");
    mMgr->Update(0.25f, 0.5f);
    EXPECT_EQ(Exec("assert(Time() == 0.25 and RealTime() == 0.5 and DeltaTime() == 0.25 and RealDeltaTime() == 0.5)"),
              "");
    EXPECT_EQ(Exec("_T.a = 1"), "");
    mMgr->ResetTempTable();
    EXPECT_EQ(Exec("assert(_T.a == nil)"), "");
    // io and os are not opened; the module "Script" is.
    EXPECT_EQ(Exec("assert(io == nil and os == nil and Script.Vector ~= nil)"), "");
}

TEST_F(ScriptMgrTest, UndeclaredGlobalInAFunctionFailsToCompileAndIsReported) {
    SmartPtr<Script> s = NewObject<Script>(Script::GetTypeDesc());
    s->SetSourcePath(String("/Bad.lua"));
    const String path = MakeSystemPath(String("/Bad.lua"));
    EXPECT_FALSE(s->BuildFromSource(String("-- bad\nfunction F() return undeclaredThing end\n"), path));
    const std::string stack = ReadRootFile(LuaDebugger::kStackFile);
    EXPECT_NE(stack.find(std::string(path.CStr()) + "(2) "), std::string::npos) << stack;
    EXPECT_NE(stack.find("undeclaredThing"), std::string::npos) << stack;
    // A name beginning with "g" passes the check.
    EXPECT_TRUE(s->BuildFromSource(String("function F()\n  return gLater\nend\n"), path));
}

// A source nested deeper than the compiler allows is scanned without harm
// and refused by the compile with its nesting message.
TEST_F(ScriptMgrTest, TooDeeplyNestedSourceIsRefusedByTheCompile) {
    std::string source = "function Main()\n";
    for (int i = 0; i < 200000; ++i) source += "if gFlag then\n";
    for (int i = 0; i < 200000; ++i) source += "end\n";
    source += "end\n";
    SmartPtr<Script> s = NewObject<Script>(Script::GetTypeDesc());
    s->SetSourcePath(String("/Deep.lua"));
    EXPECT_FALSE(s->BuildFromSource(String(source.c_str(), uint32(source.size())), MakeSystemPath(String("/Deep.lua"))));
    EXPECT_NE(std::string(mMgr->GetDebugger()->GetLastError().CStr()).find("chunk has too many syntax levels"),
              std::string::npos)
        << mMgr->GetDebugger()->GetLastError().CStr();
}

TEST_F(ScriptMgrTest, LoadedScriptsFileListsEachScriptOnceSorted) {
    SmartPtr<Script> b = MakeScript("/Scripts/B.lua", "function F()\nend\n");
    SmartPtr<Script> a = MakeScript("/Scripts/A.lua", "function F()\nend\n");
    mMgr->OnScriptLoaded(*a);
    const std::string expected = std::string(MakeSystemPath(String("/Scripts/A.lua")).CStr()) + "\n" +
                                 MakeSystemPath(String("/Scripts/B.lua")).CStr() + "\n";
    EXPECT_EQ(ReadRootFile(LuaDebugger::kLoadedFile), expected);
    SmartPtr<Script> never = NewObject<Script>(Script::GetTypeDesc());
    never->SetSourcePath(String("/Scripts/Never.lua"));
    mMgr->OnScriptUnloaded(*never);
    EXPECT_EQ(ReadRootFile(LuaDebugger::kLoadedFile), expected);
    mMgr->OnScriptUnloaded(*b);
    EXPECT_EQ(ReadRootFile(LuaDebugger::kLoadedFile),
              std::string(MakeSystemPath(String("/Scripts/A.lua")).CStr()) + "\n");
}

TEST_F(ScriptMgrTest, UnloadDropsTheModuleSoRequireLoadsItAgain) {
    SmartPtr<Script> lib = MakeScript("/Lib/Util.lua", "Value = 7\nreturn { v = 7 }\n");
    EXPECT_EQ(Exec("local u = require('Lib.Util') assert(u.v == 7)"), "");
    mMgr->OnScriptUnloaded(*lib);
    EXPECT_NE(Exec("require('Lib.Util')"), "") << "the unloaded module is neither cached nor registered";
}

TEST_F(ScriptMgrTest, SleepWakesWhenTheStepsAddUp) {
    SmartPtr<Script> s = MakeScript("/Sleepy.lua",
                                    "function Half()\n  Sleep(0.5)\n  _T.half = (_T.half or 0) + 1\nend\n"
                                    "function Zero()\n  Sleep(0)\n  _T.zero = (_T.zero or 0) + 1\nend\n");
    ScriptCall half, zero;
    ASSERT_TRUE(Start(half, s, "Half"));
    ASSERT_TRUE(Start(zero, s, "Zero"));
    EXPECT_EQ(half.GetState(), 1);
    mMgr->Update(0, 0);
    EXPECT_EQ(TempValue(L, "zero"), 1) << "Sleep(0) wakes on the next update";
    EXPECT_EQ(TempValue(L, "half"), 0);
    mMgr->Update(0.25f, 0.25f);
    mMgr->Update(0.125f, 0.125f);
    EXPECT_EQ(TempValue(L, "half"), 0);
    mMgr->Update(0.125f, 0.125f);
    EXPECT_EQ(TempValue(L, "half"), 1);
    EXPECT_EQ(half.GetState(), 2);
    // Finished threads are not resumed again, whatever the steps.
    for (int i = 0; i < 3; ++i) mMgr->Update(0, 0);
    EXPECT_EQ(TempValue(L, "half"), 1);
    EXPECT_EQ(TempValue(L, "zero"), 1);
    EXPECT_EQ(mMgr->GetHeldThreadCount(), 0u);
}

TEST_F(ScriptMgrTest, ThreadWaits) {
    lua_register(L, "WaitForOther", WaitForOther);
    SmartPtr<Script> s = MakeScript("/Waits.lua",
                                    "function Quick()\n  _T.quick = 1\nend\n"
                                    "function Nap()\n  Sleep(1)\n  _T.nap = 1\nend\n"
                                    "function Waiter()\n  WaitForOther()\n  _T.waited = (_T.waited or 0) + 1\nend\n");
    {
        SCOPED_TRACE("waiting for a thread that finished without waiting");
        ScriptCall quick, waiter;
        ASSERT_TRUE(Start(quick, s, "Quick"));
        EXPECT_EQ(quick.GetState(), 2);
        sOther = quick.GetThreadHandle();
        ASSERT_TRUE(Start(waiter, s, "Waiter"));
        EXPECT_EQ(waiter.GetState(), 1);
        mMgr->Update(0, 0);
        EXPECT_EQ(TempValue(L, "waited"), 1);
    }
    {
        SCOPED_TRACE("waiting for a sleeping thread");
        ScriptCall nap, waiter;
        ASSERT_TRUE(Start(nap, s, "Nap"));
        sOther = nap.GetThreadHandle();
        ASSERT_TRUE(Start(waiter, s, "Waiter"));
        mMgr->Update(0.5f, 0.5f);
        EXPECT_EQ(TempValue(L, "waited"), 1) << "keeps waiting while the other sleeps";
        mMgr->Update(0.5f, 0.5f);  // the nap ends in this update
        mMgr->Update(0, 0);
        EXPECT_EQ(TempValue(L, "nap"), 1);
        EXPECT_EQ(TempValue(L, "waited"), 2);
    }
    {
        SCOPED_TRACE("a circular wait does nothing");
        ScriptCall a, b;
        sOther.Reset();
        ASSERT_TRUE(Start(a, s, "Nap"));
        // b waits for a; a then asking to wait for b would close a circle.
        sOther = a.GetThreadHandle();
        ASSERT_TRUE(Start(b, s, "Waiter"));
        EXPECT_EQ(mMgr->WaitForThread(nullptr, a.GetThreadHandle(), b.GetThreadHandle()), 0);
        EXPECT_FALSE(a.GetThreadHandle()->mWaitThread.IsValid());
    }
    sOther.Reset();
}

TEST_F(ScriptMgrTest, ReloadRestartsThreadsWithTheSameArguments) {
    SmartPtr<Script> s = MakeScript("/Reload.lua",
                                    "Speed = 4\nfunction Go(x)\n  _T.starts = (_T.starts or 0) + 1\n"
                                    "  _T.arg = x\n  _T.speed = Speed\n  Sleep(100)\nend\n");
    ScriptCall call;
    call.SetScript(s);
    call.SetFunction(Symbol("Go"));
    ASSERT_TRUE(call.SyncArgs());
    ASSERT_EQ(call.mArgs.Size(), 1u);
    call.mArgs[0].mValue.mNumber = 9;
    ASSERT_TRUE(mMgr->Run(call));
    call.PushArg(7.0f);
    ASSERT_TRUE(mMgr->Resume(call.GetThreadHandle()));
    EXPECT_EQ(TempValue(L, "starts"), 1);
    EXPECT_EQ(TempValue(L, "arg"), 7);
    EXPECT_EQ(TempValue(L, "speed"), 9);

    // The new version of the script runs from the start of the function.
    ASSERT_TRUE(s->BuildFromSource(String("Speed = 4\nfunction Go(x)\n  _T.starts = (_T.starts or 0) + 1\n"
                                          "  _T.arg = x\n  _T.speed = Speed\n  _T.version = 2\n  Sleep(100)\nend\n"),
                                   MakeSystemPath(String("/Reload.lua"))));
    mMgr->OnScriptLoaded(*s);
    EXPECT_EQ(TempValue(L, "starts"), 2);
    EXPECT_EQ(TempValue(L, "arg"), 7);
    EXPECT_EQ(TempValue(L, "speed"), 9);
    EXPECT_EQ(TempValue(L, "version"), 2);
    EXPECT_EQ(call.GetState(), 1);
}

TEST_F(ScriptMgrTest, ReplayKeepsEachArgumentsKind) {
    SmartPtr<Script> s = MakeScript("/Kinds.lua",
                                    "function Go(a, b, c, d)\n  _T.kinds = type(a)..','..type(b)..','..type(c)..','"
                                    "..type(d)\n  _T.low = a\nend\n");
    ScriptCall call;
    call.SetScript(s);
    call.SetFunction(Symbol("Go"));
    ASSERT_TRUE(mMgr->Run(call));
    call.PushArg(kNotANumberArg);
    call.PushArg(true);
    call.PushArg(String("t"));
    call.PushArg(SmartPtr<Object>());
    call.GetThreadHandle()->ReplayArgs();
    ASSERT_TRUE(mMgr->Resume(call.GetThreadHandle()));
    lua_getglobal(L, "_T");
    lua_getfield(L, -1, "kinds");
    EXPECT_STREQ(lua_tostring(L, -1), "number,boolean,string,nil");
    lua_pop(L, 2);
    EXPECT_EQ(TempValue(L, "low"), double(kNotANumberArg));
}

TEST_F(ScriptMgrTest, LoopGuardStopsTheTwentyThousandAndFirstLine) {
    SmartPtr<Script> s = MakeScript("/Loop.lua",
                                    "function Loop(n)\n  local i = 0 while i < n do i = i + 1 end\nend\n"
                                    "function Forever()\n  while true do end\nend\n"
                                    "local function Spin(n)\n  local i = 0 while i < n do i = i + 1 end\nend\n"
                                    "function Napping()\n  for k = 1, 3 do\n    Spin(9000)\n    Sleep(0)\n  end\n"
                                    "  _T.napped = 1\nend\n");
    // Lines of Loop(n) are a + b * n; find the n that runs exactly 20,000.
    auto linesOf = [&](int n) {
        ScriptCall call;
        call.SetScript(s);
        call.SetFunction(Symbol("Loop"));
        EXPECT_TRUE(mMgr->Run(call));
        call.PushArg(float(n));
        const bool ok = mMgr->Resume(call.GetThreadHandle());
        return ok ? call.GetThreadHandle()->mLineCount : -1;
    };
    const int a10 = linesOf(10), a20 = linesOf(20);
    ASSERT_GT(a20, a10);
    const int b = (a20 - a10) / 10, a = a10 - 10 * b;
    ASSERT_EQ(b, 1) << "one line event per iteration";
    EXPECT_EQ(linesOf(20000 - a), 20000);
    EXPECT_EQ(linesOf(20001 - a), -1);
    EXPECT_EQ(std::string(mMgr->GetDebugger()->GetLastError().CStr()), "Infinite loop detected [20,000 lines executed]");

    ScriptCall forever;
    EXPECT_FALSE(Start(forever, s, "Forever"));
    EXPECT_EQ(forever.GetState(), 0) << "a failed thread is prepared again, not resumed";
    // The count restarts at every resume: 27,000 lines in three resumes pass.
    ScriptCall napping;
    ASSERT_TRUE(Start(napping, s, "Napping"));
    for (int i = 0; i < 3; ++i) mMgr->Update(0, 0);
    EXPECT_EQ(TempValue(L, "napped"), 1);
}

TEST_F(ScriptMgrTest, PortHandlersStartChildren) {
    SmartPtr<Script> s = MakeScript("/Ports.lua",
                                    "function ByType()\n  GlobalPortHandler('/NE/Types/Script/LuaTestObject', 'OnUse')\n"
                                    "  Sleep(1000)\nend\n"
                                    "function ByObjectTwice(o)\n  ObjectPortHandler(o, 'OnUse')\n"
                                    "  ObjectPortHandler(o, 'OnUse')\n  Sleep(1000)\nend\n"
                                    "function OnUse(o)\n  _T.used = (_T.used or 0) + 1\n  _T.value = o.mValue\nend\n");
    SmartPtr<Object> derived =
        ObjectTypeRegistry::Get().CreateInstance(String("/NE/Types/Script/DerivedLuaTestObject"));
    SmartPtr<Object> other = ObjectTypeRegistry::Get().CreateInstance(String("/NE/Types/Script/LuaTestObject"));
    ASSERT_TRUE(derived && other);
    ScriptCall byType;
    ASSERT_TRUE(Start(byType, s, "ByType"));
    mMgr->DispatchPortEvent(derived, Symbol("OnUse"));
    EXPECT_EQ(TempValue(L, "used"), 1) << "a handler for a base type fires for a derived type";
    EXPECT_EQ(TempValue(L, "value"), 1972);
    mMgr->DispatchPortEvent(derived, Symbol("OnOther"));
    EXPECT_EQ(TempValue(L, "used"), 1);

    ScriptCall byObject;
    byObject.SetScript(s);
    byObject.SetFunction(Symbol("ByObjectTwice"));
    ASSERT_TRUE(mMgr->Run(byObject));
    byObject.PushArg(other);
    ASSERT_TRUE(mMgr->Resume(byObject.GetThreadHandle()));
    mMgr->DispatchPortEvent(derived, Symbol("OnUse"));
    EXPECT_EQ(TempValue(L, "used"), 2) << "only the type handler matches another object";
    mMgr->DispatchPortEvent(other, Symbol("OnUse"));
    EXPECT_EQ(TempValue(L, "used"), 5) << "the type handler and two object handlers, three children";
}

TEST_F(ScriptMgrTest, EndlessPortEventRecursionEndsInCStackOverflow) {
    lua_register(L, "Fire", FireEvent);
    SmartPtr<Script> s = MakeScript("/Recurse.lua",
                                    "function Listen()\n  GlobalPortHandler('/NE/Types/Script/LuaTestObject', 'OnUse')\n"
                                    "  Sleep(1000)\nend\n"
                                    "function OnUse(o)\n  _T.depth = (_T.depth or 0) + 1\n  Fire()\nend\n");
    sFireSource = ObjectTypeRegistry::Get().CreateInstance(String("/NE/Types/Script/LuaTestObject"));
    ScriptCall listen;
    ASSERT_TRUE(Start(listen, s, "Listen"));
    mMgr->DispatchPortEvent(sFireSource, Symbol("OnUse"));
    EXPECT_NE(std::string(mMgr->GetDebugger()->GetLastError().CStr()).find("C stack overflow"), std::string::npos)
        << mMgr->GetDebugger()->GetLastError().CStr();
    EXPECT_GT(TempValue(L, "depth"), 10);
    sFireSource.Reset();
}

TEST_F(ScriptMgrTest, CallbacksRunInTheThreadsEnvironment) {
    SmartPtr<Script> s = MakeScript("/Callback.lua",
                                    "Marker = 5\nfunction Setup()\n  Marker = 6\n  _T.made = TestScriptCallback('Later')\n"
                                    "  Sleep(10)\nend\nfunction Later(flag)\n  _T.later = Marker\n  _T.flag = flag\nend\n");
    ScriptCall setup;
    ASSERT_TRUE(Start(setup, s, "Setup"));
    EXPECT_EQ(Exec("assert(_T.made == true)"), "");
    ScriptThread* thread = setup.GetThreadHandle().Get();
    ASSERT_EQ(thread->mCallbacks.Size(), 1u);
    thread->mCallbacks[0]->Invoke(true);
    EXPECT_EQ(TempValue(L, "later"), 6) << "the module variable the thread changed";
    EXPECT_EQ(Exec("assert(_T.flag == true)"), "");
    // Without a current thread no callback is made.
    EXPECT_FALSE(mMgr->MakeCallback(Symbol("Later")).IsValid());
}

TEST_F(ScriptMgrTest, ParseObjectCallArgsValuesAndMessages) {
    lua_register(L, "ParseArgs", ParseArgs);
    SmartPtr<Object> object = ObjectTypeRegistry::Get().CreateInstance(String("/NE/Types/Script/DerivedLuaTestObject"));
    mMgr->SetGlobal(object, "gObject");
    EXPECT_EQ(Exec("_T.r = ParseArgs(gObject, 'f', true, 2, 'x', nil)"), "");
    lua_getglobal(L, "_T");
    lua_getfield(L, -1, "r");
    EXPECT_STREQ(lua_tostring(L, -1), "f,AT_BOOLEAN,AT_NUMBER,AT_STRING 'x',AT_STRING ''");
    lua_pop(L, 2);
    EXPECT_NE(Exec("ParseArgs(gObject)").find("Expected at least 2 arguments!"), std::string::npos);
    EXPECT_NE(Exec("ParseArgs(1, 'f')").find("Incorrect arguments, expected object and string!"), std::string::npos);
    EXPECT_NE(Exec("ParseArgs(Vector(1,2,3), 'f')").find("Unexpected object type/dead object!"), std::string::npos);
    EXPECT_EQ(Exec("_T.s = ParseArgs(gObject, 'g', Symbol('Door'))"), "");
}

TEST_F(ScriptMgrTest, ObjectsAndTheirBindings) {
    SmartPtr<Object> a = ObjectTypeRegistry::Get().CreateInstance(String("/NE/Types/Script/LuaTestObject"));
    SmartPtr<Object> d = ObjectTypeRegistry::Get().CreateInstance(String("/NE/Types/Script/DerivedLuaTestObject"));
    mMgr->SetGlobal(a, "gA");
    mMgr->SetGlobal(a, "gA2");
    mMgr->SetGlobal(d, "gD");
    EXPECT_EQ(Exec("assert(gA == gA2 and gA ~= gD)"), "") << "equal when they are the same object";
    EXPECT_EQ(Exec("assert(gA:GetTestValue() == 600 and gD:GetTestValue() == 600)"), "");
    EXPECT_EQ(Exec("assert(gD:SetTestValue(5) == -5 and gA:SetTestValue(5) == 5)"), "");
    EXPECT_EQ(Exec("assert(gA.mValue == 1972 and gA.position == Vector(0, 1, 2))"), "");
    lua_getglobal(L, "gD");
    EXPECT_STREQ(GetBindingTypeName(L, -1), "DerivedLuaTestObject");
    EXPECT_NE(ToBindingObject(L, -1, FindBindingClass("LuaTestObject")), nullptr);
    EXPECT_EQ(ToBindingObject(L, -1, FindBindingClass("Vector")), nullptr);
    lua_pop(L, 1);
    lua_newuserdata(L, 4);
    EXPECT_STREQ(GetBindingTypeName(L, -1), "userdata (unknown type)");
    lua_pushnumber(L, 1);
    EXPECT_STREQ(GetBindingTypeName(L, -1), "number");
    lua_pop(L, 2);
    lua_getfield(L, LUA_REGISTRYINDEX, "SWIG");
    lua_getfield(L, -1, "Vector");
    EXPECT_TRUE(lua_istable(L, -1)) << "class metatables live in the registry table SWIG";
    lua_pop(L, 2);
    // Test objects made by scripts live until destroyed.
    EXPECT_EQ(Exec("_T.o = CreateTestObject('/NE/Types/Script/LuaTestObject') assert(_T.o.mValue == 1972)"), "");
    EXPECT_EQ(Exec("DestroyTestObject(_T.o)"), "");
}

TEST_F(ScriptMgrTest, SleepWithoutAScriptThread) {
    EXPECT_NE(Exec("Sleep(1)").find("attempt to yield from outside a coroutine"), std::string::npos);
    EXPECT_EQ(Exec("local co = coroutine.create(function() Sleep(1) return 5 end)\n"
                   "assert(coroutine.resume(co)) assert(coroutine.status(co) == 'suspended')\n"
                   "local ok, v = coroutine.resume(co) assert(ok and v == 5)"),
              "");
    EXPECT_NE(Exec("Sleep('soon')"), "");
}

TEST_F(ScriptMgrTest, OnlyTheMachineRunsScriptsAndWaitsOnlyInItsOwnThreads) {
    SmartPtr<Script> s = MakeScript("/FrontWaits.lua", "function Nap()\n  Sleep(1)\nend\n");
    ScriptCall nap;
    ASSERT_TRUE(Start(nap, s, "Nap"));
    lua_State* own = nap.GetThreadHandle()->mLua;
    ASSERT_NE(own, nullptr);
    lua_State* foreign = lua_newthread(L);  // a coroutine the manager did not make
    NullScriptMgr none;
    ScriptMgr& machine = ScriptMgr::Get();
    ASSERT_EQ(&machine, static_cast<ScriptMgr*>(mMgr));
    struct Case {
        const char* what;
        ScriptMgr* scripts;
        lua_State* state;
        bool canWait;
    };
    const Case cases[] = {
        {"the machine, in its own thread", &machine, own, true},
        {"the machine, on its main state", &machine, L, false},
        {"the machine, in a foreign coroutine", &machine, foreign, false},
        {"no machine, in the machine's thread", &none, own, false},
        {"no machine, on the main state", &none, L, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.scripts->CanWaitIn(c.state), c.canWait) << c.what;
    lua_pop(L, 1);

    EXPECT_TRUE(machine.RunsScripts());
    EXPECT_FALSE(none.RunsScripts());
    EXPECT_FALSE(none.GetCurrentThread());
    EXPECT_FALSE(none.CreateChildThread(nap.GetThreadHandle(), Symbol("Nap"), false));
    EXPECT_EQ(none.SleepCurrent(own, 1.0f), 0);
    EXPECT_EQ(none.WaitForThread(own, nap.GetThreadHandle(), nap.GetThreadHandle()), 0);
    mMgr->Update(1.0f, 1.0f);
    EXPECT_EQ(nap.GetState(), 2) << "the nap ran to its end: nothing else waited on it";
}

TEST_F(ScriptMgrTest, ManyQuickRunsKeepThreadsAndMemoryBounded) {
    SmartPtr<Script> s = MakeScript("/Quick.lua", "function Quick()\nend\n");
    ScriptCall call;
    auto runs = [&](int n) {
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(Start(call, s, "Quick"));
            if (i % 1000 == 0) mMgr->Update(0, 0);
        }
    };
    runs(2000);
    lua_gc(L, LUA_GCCOLLECT, 0);
    FoldHeapCounters();
    const size_t heapAfterWarmUp = gHeapLua.mBytesInUse;
    runs(100000);
    lua_gc(L, LUA_GCCOLLECT, 0);
    FoldHeapCounters();
    EXPECT_LE(mMgr->GetLiveThreadCount(), 1u) << "only the call's last thread lives";
    EXPECT_EQ(mMgr->GetHeldThreadCount(), 0u);
    EXPECT_LT(gHeapLua.mBytesInUse, heapAfterWarmUp + 256 * 1024);
    EXPECT_EQ(call.GetState(), 2);
}

TEST_F(ScriptMgrTest, ShutdownEmptiesTheScriptHeaps) {
    SmartPtr<Script> s = MakeScript("/Held.lua", "function Wait()\n  Sleep(5)\nend\n");
    ScriptCall call;
    ASSERT_TRUE(Start(call, s, "Wait"));
    SmartPtr<Object> object = ObjectTypeRegistry::Get().CreateInstance(String("/NE/Types/Script/LuaTestObject"));
    mMgr->SetGlobal(object, "gKept");
    mMgr->Shutdown();
    FoldHeapCounters();
    EXPECT_EQ(gHeapLua.mLiveAllocs, 0u);
    EXPECT_EQ(gHeapScript.mLiveAllocs, 0u);
    EXPECT_EQ(call.GetThreadHandle()->mLua, nullptr) << "threads that outlive the machine hold no state";
    EXPECT_FALSE(mMgr->Resume(call.GetThreadHandle()));
    mMgr->Update(1, 1);  // harmless once stopped
}
