// The stop views: what the debugger window reads of a stopped thread, and
// the edits it writes back.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "script/ScriptStopViews.h"
#include "support/ScriptMgrFixture.h"
#include "types/Archive.h"
#include "types/PropertyDecl.h"

namespace {

// Logs the views as lines ("group Locals 8", "a [number] = 1"); in load mode
// it answers the values of its map by property name.
class ViewArchive : public Archive {
public:
    explicit ViewArchive(int32 mode) { mMode = mode; }
    std::string mLog;
    std::map<std::string, std::string> mEdits;

    Archive& BeginGroup(const char* name, int32 number) override {
        mLog += "group " + std::string(name) + " " + std::to_string(number) + "\n";
        return *this;
    }
    Archive& EndGroup() override {
        mLog += "end\n";
        return *this;
    }
    Archive& BeginBlock() override {
        mLog += "{\n";
        return *this;
    }
    Archive& EndBlock() override {
        mLog += "}\n";
        return *this;
    }
    Archive& SetPropertyName(PropertyDecl* decl) override {
        mName = decl->name;
        mHelp = decl->help ? decl->help : "";
        return *this;
    }
    bool HasValue() const override { return !IsLoading() || mEdits.count(mName) != 0; }
    Archive& SerializeString(String& value) override { return Value(value.CStr(), [&](const std::string& s) { value = String(s.c_str()); }); }
    Archive& SerializeFloat(float& value) override {
        char text[32];
        std::snprintf(text, sizeof text, "%g", double(value));
        return Value(text, [&](const std::string& s) { value = std::stof(s); });
    }
    Archive& SerializeBool(bool& value) override {
        return Value(value ? "true" : "false", [&](const std::string& s) { value = s == "true"; });
    }
    Archive& SerializeSymbol(Symbol& value) override { return Value(value.GetText(), [](const std::string&) {}); }
    Archive& SerializeVector4(float& x, float& y, float& z, float&) override {
        char text[64];
        std::snprintf(text, sizeof text, "(%g,%g,%g)", double(x), double(y), double(z));
        return Value(text, [](const std::string&) {});
    }

private:
    template <class F>
    Archive& Value(const char* shown, F read) {
        mLog += mName + " [" + mHelp + "] = " + shown + "\n";
        if (IsLoading() && mEdits.count(mName)) read(mEdits[mName]);
        return *this;
    }
    std::string mName, mHelp;
};

ViewArchive* sArchive = nullptr;

int Stop(lua_State* L) {
    ScriptStopInfo info;
    lua_getstack(L, 1, &info.mDebug);
    info.mLua = L;
    info.mPath = "/root/Scripts/View.lua";
    info.mFlags = ScriptStopInfo::kBreakpointFlags;
    info.Serialize(*sArchive);
    return 0;
}

int Light(lua_State* L) {
    lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(0x12AB)));
    return 1;
}

using StopViewsTest = ScriptMgrFixture;

}  // namespace

TEST(StopViewNames, SanitizedNames) {
    EXPECT_STREQ(SanitizeVariableName("(for index)", 3).CStr(), "_for_index__3");
    EXPECT_STREQ(SanitizeVariableName("plain_1", 7).CStr(), "plain_1");
}

TEST_F(StopViewsTest, ViewsOfAStoppedThread) {
    lua_register(L, "Stop", Stop);
    lua_register(L, "Light", Light);
    SmartPtr<Script> s = MakeScript("/Scripts/View.lua",
                                    "Speed = 3\nfunction Go()\n  local a, b = 1, 'two'\n  for i = 1, 1 do\n"
                                    "    local p = Light()\n    Stop()\n  end\n  _T.a = a\n  _T.b = b\nend\n");
    ASSERT_EQ(Exec("_T.n = 2 _T.x = 3 _T[true] = 1 _T.t = {} _T.f = print"), "");
    ViewArchive save(kArchiveSave);
    sArchive = &save;
    ScriptCall call;
    ASSERT_TRUE(Start(call, s, "Go"));
    const std::string& log = save.mLog;
    EXPECT_EQ(log.rfind("group View.lua 2\ngroup Upvalues 8\nend\ngroup DataDriven 12\n{\n", 0), 0u) << log;
    EXPECT_NE(log.find("Speed [number] = 3\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Go ["), std::string::npos) << "functions are skipped in the module view";
    EXPECT_NE(log.find("group Locals 8\na [number] = 1\nb [string] = two\n_for_index__3 [number] = 1\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("p [userdata] = {0x000012AB}\n"), std::string::npos) << log;
    EXPECT_NE(log.find("group Globals (_T) 8\n"), std::string::npos);
    EXPECT_NE(log.find("x [number] = 3\n"), std::string::npos);
    EXPECT_NE(log.find("t [table] = t\n"), std::string::npos) << "a nested table shows its key";
    EXPECT_EQ(log.find("f ["), std::string::npos) << "functions are skipped in _T";

    // Edits of locals come back into the thread.
    ViewArchive load(kArchiveLoad);
    load.mEdits["a"] = "42";
    load.mEdits["b"] = "edited";
    sArchive = &load;
    ASSERT_TRUE(Start(call, s, "Go"));
    EXPECT_EQ(Exec("assert(_T.a == 42 and _T.b == 'edited')"), "");
    sArchive = nullptr;
}

TEST(StopViewCompile, CompileFailureHasOnlyItsPlaceholder) {
    ViewArchive save(kArchiveSave);
    ScriptStopInfo info;
    info.mFlags = ScriptStopInfo::kCompileFailureFlags;
    info.Serialize(save);
    EXPECT_EQ(save.mLog, "group Compile Failure 4\nNo Stack [{compile}] = {No Stack}\nend\n");
    EXPECT_FALSE(info.HasStack());
    EXPECT_FALSE(info.IsBreakpoint());
}
