#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Callback.h"
#include "Base/Log.h"
#include "Base/RunEnv.h"
#include "input/KeyBindings.h"
#include "support/TempFolder.h"
#include "types/Archive.h"
#include "types/Config.h"
#include "types/ObjectTypeRegistry.h"
#include "types/Package.h"
#include "resources/PackageFile.h"
#include "types/PropertyText.h"
#include "types/PropertyTextReader.h"
#include "types/Setting.h"
#include "types/TypeList.h"
#include "support/FileEnvironment.h"

// The settings of this test program. The program links only the layers the
// configuration files need, so the frame's settings of the same names are
// never linked beside these.
StringSetting gTestCmdLine("App", "DefaultCmdLine", 0, String("-log -test -testSlow -window"));
BoolSetting gTestFullScreen("Graphics", "FullScreen", 0, false);
BoolSetting gTestAutoDetect("Graphics", "AutoDetectGraphicsSettings", 0, false);
UIntSetting gTestVolume("Sound", "Volume", 0, 80u);

namespace {

// The hooks of a development installation: package files below the root.
PackageFileHooks gHooks;
TempFolder* gRoot = nullptr;

class ConfigEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        gRoot = new TempFolder();
        Start();
    }
    static void Start() {
        ASSERT_TRUE(gRoot->IsValid());
        gRoot->MakeFolder("NE");  // a development installation
        SetRootDirForTesting(gRoot->Str());
        SetStrippedInstallationForTesting(0);
        ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
        registry.SetHooks(&gHooks);
        TypeList list;
        list.AddType(Object::GetTypeDesc());
        list.AddType(Config::GetTypeDesc());
        list.AddType(KeyBindings::GetTypeDesc());
        registry.RegisterTypes(list);
        list.Release();
        registry.Init();
    }
    void TearDown() override {
        ShutdownConfig();
        delete gRoot;
        gRoot = nullptr;
    }
};

const ::testing::Environment* const gEnvironment = AddFileEnvironment(new ConfigEnvironment);

std::string TextOf(const char* path) {
    ObjectType* type = ObjectTypeRegistry::Get().FindType(String(path));
    return type ? std::string(type->GetPropertyText().CStr()) : std::string("<missing>");
}

std::string Str(const String& s) { return std::string(s.CStr(), s.Length()); }

// Gives a section a stored text as its package file would (before it is built).
void SetStoredText(ObjectType* section, const char* text) {
    section->SetPropertyText(String(text));
    section->mState &= uint8(~(ObjectType::kStateBuilt | ObjectType::kStateFailed));
    section->mPropertyData.Clear();
}

// Back to "no configuration loaded, every setting at its default".
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        ShutdownConfig();
        SetStrippedInstallationForTesting(0);
    }
    void TearDown() override { SetStrippedInstallationForTesting(0); }
};

constexpr const char* kHead =
    "; This is the default config listed in a comment; your actual config is at the bottom\n"
    "; of this file (look for Windows_Config).\n"
    ";\n"
    "; CHANGING THE VALUES PRECEEDED WITH A SEMI-COLON WILL HAVE NO EFFECT!\n"
    ";\n"
    "; As you will see at the bottom, we store configs differentially; that is, we only\n"
    "; save values that have been changed from the defaults. This means that most configs\n"
    "; are very small. This comment-block here serves are as a reference for people who\n"
    "; really want to edit their configs by hand.\n"
    ";\n"
    "; To change your config using the GUI:\n"
    ";\n"
    ";     1) Load up the game or editor\n"
    ";     2) If in-game press tilde (~) to show your mouse\n"
    ";     3) Under the View menu, select Show Config\n"
    ";     4) Change settings\n"
    ";\n"
    "; To change your config in a text-editor:\n"
    ";\n"
    ";     1) Copy the value you want to change in the comment-block\n"
    ";     2) Paste below the Windows_Config section at the bottom\n"
    ";     3) Remove leading semi-colon\n"
    ";     4) Change value\n"
    ";\n"
    "; Default config values:\n"
    ";\n";

}  // namespace

TEST_F(ConfigTest, FirstStartCreatesSectionsBindingsAndComment) {
    LoadConfig(String(kDefaultConfigPath));
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();

    ObjectType* windows = registry.FindType(String("/Configs/NE.cfg/Windows_Config"));
    ASSERT_NE(windows, nullptr);
    EXPECT_EQ(windows->GetParent(), Config::GetTypeDesc());
    EXPECT_EQ(GetCurrentConfigType(), windows);

    ObjectType* bindings = registry.FindType(String("/Configs/NE.cfg/KeyBindings"));
    ASSERT_NE(bindings, nullptr);
    EXPECT_EQ(bindings->GetParent(), KeyBindings::GetTypeDesc());
    for (const char* console : {"/Configs/NE.cfg/Xbox360_Config", "/Configs/NE.cfg/PS3_Config"}) {
        ObjectType* section = registry.FindType(String(console));
        ASSERT_NE(section, nullptr) << console;
        EXPECT_EQ(section->GetParent(), windows) << console;
    }

    // The command line is stored quoted with "-nop " in front and is live.
    EXPECT_EQ(TextOf("/Configs/NE.cfg/Windows_Config"), "App.DefaultCmdLine=\"-nop -log -test -testSlow -window\"\n");
    EXPECT_EQ(Str(gTestCmdLine.Get()), "-nop -log -test -testSlow -window");
    // The console sections inherit it.
    SmartPtr<Object> xbox = registry.CreateInstance(String("/Configs/NE.cfg/Xbox360_Config"));
    Config* xboxConfig = ObjectCast<Config>(xbox.Get());
    ASSERT_NE(xboxConfig, nullptr);
    auto* inherited = static_cast<StringSetting*>(xboxConfig->FindPrivateSetting("App.DefaultCmdLine"));
    ASSERT_NE(inherited, nullptr);
    EXPECT_EQ(Str(inherited->Get()), "-nop -log -test -testSlow -window");

    // The comment block: the fixed head, then the defaults sorted by full name.
    Package* package = windows->GetPackage();
    ASSERT_NE(package, nullptr);
    EXPECT_TRUE(package->IsConfig());
    const std::string comment = Str(package->mHeaderText);
    ASSERT_EQ(comment.rfind(kHead, 0), 0u) << comment;
    EXPECT_EQ(comment.find("Instance="), std::string::npos);
    EXPECT_EQ(comment.find("Replicated="), std::string::npos);
    const size_t cmd = comment.find("; App.DefaultCmdLine=\"-log -test -testSlow -window\"\n");
    const size_t auto_ = comment.find("; Graphics.AutoDetectGraphicsSettings=0\n");
    const size_t full = comment.find("; Graphics.FullScreen=0\n");
    const size_t volume = comment.find("; Sound.Volume=80\n");
    ASSERT_NE(cmd, std::string::npos) << comment;
    ASSERT_NE(auto_, std::string::npos) << comment;
    ASSERT_NE(full, std::string::npos) << comment;
    ASSERT_NE(volume, std::string::npos) << comment;
    EXPECT_LT(cmd, auto_);
    EXPECT_LT(auto_, full);
    EXPECT_LT(full, volume);
    EXPECT_NE(comment.find(";\n; Default KeyBindings:\n;\n"), std::string::npos);
    EXPECT_EQ(comment.back(), '\n');

    // A second load of the same section creates nothing new.
    const uint32 types = registry.GetTypeCount();
    LoadConfig(String(kDefaultConfigPath));
    EXPECT_EQ(registry.GetTypeCount(), types);
    EXPECT_EQ(TextOf("/Configs/NE.cfg/Windows_Config"), "App.DefaultCmdLine=\"-nop -log -test -testSlow -window\"\n");
}

TEST_F(ConfigTest, ChangedSettingIsSavedDifferentiallyAndSurvivesRestart) {
    LoadConfig(String(kDefaultConfigPath));
    ObjectType* section = GetCurrentConfigType();
    ASSERT_NE(section, nullptr);
    Package* package = section->GetPackage();
    ASSERT_NE(package, nullptr);
    package->SetDirty(false);

    int calls = 0;
    struct Counter : Object {
        int* mCalls = nullptr;
        void Changed() { ++*mCalls; }
    };
    SmartPtr<Counter> counter = NewObject<Counter>(nullptr);
    counter->mCalls = &calls;
    gTestVolume.AddListener(SettingListener(counter, &Counter::Changed));

    EXPECT_TRUE(gTestVolume.Set(55u));
    EXPECT_TRUE(package->IsDirty()) << "a change marks the configuration file modified";
    EXPECT_EQ(calls, 1);

    SaveConfig();
    EXPECT_EQ(TextOf("/Configs/NE.cfg/Windows_Config"),
              "Sound.Volume=55\nApp.DefaultCmdLine=\"-nop -log -test -testSlow -window\"\n");

    // Restart: the settings return to their defaults, listeners go.
    ShutdownConfig();
    EXPECT_EQ(gTestVolume.Get(), 80u);
    EXPECT_EQ(Str(gTestCmdLine.Get()), "-log -test -testSlow -window");
    EXPECT_EQ(gTestVolume.GetListenerCount(), 0u);
    EXPECT_EQ(GetCurrentConfig(), nullptr);
    LoadConfig(String(kDefaultConfigPath));
    EXPECT_EQ(gTestVolume.Get(), 55u);
    EXPECT_EQ(Str(gTestCmdLine.Get()), "-nop -log -test -testSlow -window");

    // Back to the default value: the line leaves the section on save, the
    // user's other value stays.
    gTestVolume.Set(80u);
    SaveConfig();
    EXPECT_EQ(TextOf("/Configs/NE.cfg/Windows_Config"), "App.DefaultCmdLine=\"-nop -log -test -testSlow -window\"\n");

    // Everything at its default: the section's text is empty.
    gTestCmdLine.Set(String("-log -test -testSlow -window"));
    SaveConfig();
    EXPECT_EQ(TextOf("/Configs/NE.cfg/Windows_Config"), "");
    // Put the first-start value back for the other tests.
    gTestCmdLine.Set(String("-nop -log -test -testSlow -window"));
    SaveConfig();
}

TEST_F(ConfigTest, NoNotificationWorkWithoutConfiguration) {
    int calls = 0;
    struct Counter : Object {
        int* mCalls = nullptr;
        void Changed() { ++*mCalls; }
    };
    SmartPtr<Counter> counter = NewObject<Counter>(nullptr);
    counter->mCalls = &calls;
    LoadConfig(String(kDefaultConfigPath));
    ShutdownConfig();
    gTestFullScreen.AddListener(SettingListener(counter, &Counter::Changed));
    gTestFullScreen.Set(true);
    EXPECT_EQ(calls, 0) << "listeners are not told while no configuration is loaded";
    gTestFullScreen.Set(false);
    gTestFullScreen.RemoveAllListeners();
}

TEST_F(ConfigTest, StrippedInstallationPreparesCommandLineAndDisplay) {
    SetStrippedInstallationForTesting(1);
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    ObjectType* section = registry.FindOrCreateTypeByName(
        ScopedPath(Symbol("/Configs/NE.cfg/"), Symbol("Stripped_Config")), Config::GetTypeDesc(), 0, 0, false);
    ASSERT_NE(section, nullptr);
    EnsureDefaultCommandLine(section);
    EXPECT_EQ(TextOf("/Configs/NE.cfg/Stripped_Config"),
              "Graphics.AutoDetectGraphicsSettings=1\n"
              "Graphics.FullScreen=1\n"
              "App.DefaultCmdLine=\"-nop -silent -log -window\"\n");
}

TEST_F(ConfigTest, UnknownSettingIsDroppedOnSaveOthersApply) {
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    ObjectType* section = registry.FindOrCreateTypeByName(
        ScopedPath(Symbol("/Configs/NE.cfg/"), Symbol("Legacy_Config")), Config::GetTypeDesc(), 0, 0, false);
    ASSERT_NE(section, nullptr);
    SetStoredText(section, "Gone.Setting=3\nSound.Volume=7\n");
    LoadConfig(String("/Configs/NE.cfg/Legacy_Config"));
    EXPECT_EQ(GetCurrentConfigType(), section);
    EXPECT_EQ(gTestVolume.Get(), 7u);
    SaveConfig();
    EXPECT_EQ(TextOf("/Configs/NE.cfg/Legacy_Config"), "Sound.Volume=7\n");
}

TEST_F(ConfigTest, BrokenSectionKeepsUserTextAndUsesDefaults) {
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    ObjectType* section = registry.FindOrCreateTypeByName(
        ScopedPath(Symbol("/Configs/NE.cfg/"), Symbol("Broken_Config")), Config::GetTypeDesc(), 0, 0, false);
    ASSERT_NE(section, nullptr);
    const char* userText = "Sound.Volume={{\n";
    SetStoredText(section, userText);
    LoadConfig(String("/Configs/NE.cfg/Broken_Config"));
    EXPECT_EQ(GetCurrentConfigType(), Config::GetTypeDesc());
    EXPECT_EQ(gTestVolume.Get(), 80u);
    gTestVolume.Set(12u);
    SaveConfig();
    EXPECT_EQ(TextOf("/Configs/NE.cfg/Broken_Config"), userText) << "the user's text is never replaced";
    gTestVolume.Set(80u);
}

TEST_F(ConfigTest, RefusedOrForeignPathsGiveDefaultsAndCreateNothing) {
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    const struct {
        const char* path;
        bool safe;
    } cases[] = {
        {"/Configs/NE.cfg/../../../etc/passwd", false},
        {"/Configs/NE.cfg/./Windows_Config", false},
        {"C:/Configs/NE.cfg/Windows_Config", false},
        {"/Configs/NE.cfg\\Windows_Config", false},
        {"Configs/NE.cfg/Windows_Config", false},
        {"/Configs//NE.cfg/Windows_Config", false},
        {"/Configs/NE.cfg/", false},
        {"", false},
        {"/Configs/Other.cfg/Missing_Config", true},
        {"/NE/Types/Base/NoSuchConfig", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsSafeConfigPath(String(c.path)), c.safe) << c.path;
        const uint32 types = registry.GetTypeCount();
        LoadConfig(String(c.path));
        EXPECT_EQ(GetCurrentConfigType(), Config::GetTypeDesc()) << c.path;
        EXPECT_EQ(registry.GetTypeCount(), types) << c.path << ": nothing is created";
        EXPECT_EQ(gTestVolume.Get(), 80u) << c.path;
        SaveConfig();  // writes nothing for the class itself
        EXPECT_EQ(registry.GetTypeCount(), types) << c.path;
    }
    // A type that is not a configuration is not used as one (loading the
    // default section first makes the "KeyBindings" instance exist).
    LoadConfig(String(kDefaultConfigPath));
    ASSERT_NE(registry.FindType(String("/Configs/NE.cfg/KeyBindings")), nullptr);
    LoadConfig(String("/Configs/NE.cfg/KeyBindings"));
    EXPECT_EQ(GetCurrentConfigType(), Config::GetTypeDesc());
}

// Runs last in its suite: restarts the registry from the files on disk.
TEST_F(ConfigTest, ZFileOnDiskKeepsUserSettingsAcrossRestart) {
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    LoadConfig(String(kDefaultConfigPath));
    gTestVolume.Set(33u);
    ShutdownConfig();  // saves the section
    ASSERT_TRUE(registry.SaveModifiedPackages(0));
    ASSERT_TRUE(gRoot->Has("Configs/NE.cfg"));
    const std::string file = gRoot->Read("Configs/NE.cfg");
    EXPECT_NE(file.find(kHead), std::string::npos) << file;
    for (const char* entry : {"[Windows_Config", "[KeyBindings", "[Xbox360_Config", "[PS3_Config"})
        EXPECT_NE(file.find(entry), std::string::npos) << entry << " in\n" << file;
    EXPECT_NE(file.find("\nApp.DefaultCmdLine=\"-nop "), std::string::npos) << file;
    EXPECT_NE(file.find("\nSound.Volume=33\n"), std::string::npos) << file;
    EXPECT_EQ(gTestVolume.Get(), 80u);

    // A new run reads the file: the user's value is back, and a save at
    // shutdown keeps it.
    registry.Shutdown();
    ConfigEnvironment::Start();
    LoadConfig(String(kDefaultConfigPath));
    EXPECT_EQ(gTestVolume.Get(), 33u);
    EXPECT_EQ(Str(gTestCmdLine.Get()), "-nop -log -test -testSlow -window");
    ShutdownConfig();
    ASSERT_TRUE(registry.SaveModifiedPackages(0));
    const std::string again = gRoot->Read("Configs/NE.cfg");
    EXPECT_NE(again.find("\nSound.Volume=33\n"), std::string::npos) << again;
    EXPECT_EQ(again.find("Sound.Volume=33"), again.rfind("Sound.Volume=33")) << "the section is not duplicated";
}

TEST(ConfigText, CommentOutSkipsEmptyAndBaseObjectLines) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"A.B=1\n", "; A.B=1\n"},
        {"A.B=1", "; A.B=1\n"},
        {"Instance=3\nReplicated=1\n\nA.B=1\n\n", "; A.B=1\n"},
        {"X={\n    y\n}\n", "; X={\n;     y\n; }\n"},
    };
    for (const auto& c : cases) {
        String out("keep\n");
        CommentOut(out, String(c.in));
        EXPECT_EQ(Str(out), std::string("keep\n") + c.out) << c.in;
    }
}

TEST(ConfigText, DiffKeepsChangedEntriesWithTheirBlocks) {
    const struct {
        const char* text;
        const char* defaults;
        const char* diff;
    } cases[] = {
        {"A=1\nB=2\n", "A=1\nB=3\n", "B=2\n"},
        {"A=1\nB=2\n", "A=1\nB=2\n", ""},
        {"A={\n    1,\n    2\n}\nB=2\n", "A={\n    1\n}\nB=2\n", "A={\n    1,\n    2\n}\n"},
        {"S=\"a}\\\"{\"\nB=1\n", "S=\"x\"\nB=1\n", "S=\"a}\\\"{\"\n"},
        {"A=1", "", "A=1\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(Str(DiffPropertyText(String(c.text), String(c.defaults))), c.diff) << c.text;
}

TEST(ConfigText, MakePropertyInfoFillsRange) {
    PropertyInfo info = MakePropertyInfo(PropertyInfo::kBounded, 1.0f, 5.0f, 0x20);
    EXPECT_EQ(info.kind, PropertyInfo::kBounded);
    EXPECT_EQ(info.flags, 0x20);
    EXPECT_EQ(info.min, 1.0f);
    EXPECT_EQ(info.max, 5.0f);
    EXPECT_EQ(info.refType, nullptr);
    EXPECT_EQ(info.first, -1);
    EXPECT_EQ(info.second, -1);
    EXPECT_EQ(info.names, nullptr);
}

namespace {

void CollectLine(void* context, const char* line) { static_cast<std::vector<std::string>*>(context)->push_back(line); }

}  // namespace

// A section of a configuration file that does not read is explained at
// Warning level: the file, the line and the reader's reason. Unknown keys
// and lines cut short are named the same way, and the rest still applies.
TEST_F(ConfigTest, SectionProblemsNameFileLineAndReason) {
    struct Case {
        const char* name;
        std::string line;
        ConfigLoadResult result;
        const char* reason;
    };
    const Case cases[] = {
        // A bad value fails the section or only its entry, as the value's
        // reader decides; either way it is named.
        {"Banana", "Sound.Volume=banana", ConfigLoadResult(-1), "Error parsing Sound.Volume"},
        {"Braces", "}}}{{", ConfigLoadResult::kFailed, "brace"},
        {"Deep", "Sound.Volume=" + std::string(300, '{') + std::string(300, '}'), ConfigLoadResult::kFailed, ""},
        {"Unknown", "NoSuch.Key=1", ConfigLoadResult::kLoaded, "Unknown property: NoSuch.Key"},
        {"Cut", "Sound.Vol", ConfigLoadResult::kLoaded, "Sound.Vol"},
    };
    for (const Case& c : cases) {
        ShutdownConfig();
        const std::string file = std::string("Configs/Hand") + c.name + ".cfg";
        gRoot->Write(file, "+version=5\n\n[Hand_Config,/NE/Types/Base/Config]\nSound.Volume=7\n" + c.line + "\n\n");
        const std::string path = "/" + file + "/Hand_Config";
        std::vector<std::string> lines;
        AddLogSink(&CollectLine, &lines);
        const ConfigLoadResult result = LoadConfig(String(path.c_str()));
        RemoveLogSink(&CollectLine, &lines);
        if (int(c.result) >= 0) EXPECT_EQ(int(result), int(c.result)) << c.name;
        bool named = false;
        for (const std::string& line : lines)
            named = named || (line.find("[Warning]") != std::string::npos &&
                              line.find(file + " line 5 ") != std::string::npos &&
                              line.find(c.reason) != std::string::npos);
        std::string all;
        for (const std::string& line : lines) all += line;
        EXPECT_TRUE(named) << c.name << ":\n" << all;
        if (c.result == ConfigLoadResult::kLoaded) EXPECT_EQ(gTestVolume.Get(), 7u) << c.name;
    }
    ShutdownConfig();
    gTestVolume.Set(80u);
}
