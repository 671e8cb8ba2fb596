#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <unistd.h>
#include <vector>
#include <sys/stat.h>
#include <utime.h>

#include "App/System/CmdLine.h"
#include "Base/Log.h"
#include "Base/Platform/FileSystem.h"
#include "Base/RunEnv.h"
#include "resources/ScrambledText.h"
#include "support/TempFolder.h"
#include "types/Archive.h"
#include "types/ObjectTypeRegistry.h"
#include "resources/PackageFile.h"
#include "types/PropertyDecl.h"
#include "types/TypeDecl.h"
#include "types/TypeList.h"
#include "support/FileEnvironment.h"

namespace pkgtest {

class Gadget : public Object {
    NS_DECLARE_CLASS(Gadget, Object)
    int32 mHealth = 100;
    String mLabel;
    void SerializeProperties(Archive& archive) override {
        Object::SerializeProperties(archive);
        PropertyDecl health = PropertyDecl::Member("mHealth", "Hit points");
        archive.SetPropertyName(&health);
        archive.SerializeInt32(mHealth);
        PropertyDecl label = PropertyDecl::Member("mLabel", "Shown name");
        archive.SetPropertyName(&label);
        archive.SerializeString(mLabel);
    }
};

}  // namespace pkgtest

NS_IMPLEMENT_CLASS(pkgtest::Gadget, Object, "/NE/Types/PkgTest/")

namespace pkgtest {

// Package files and texts, no dependency database.
struct TestHooks : PackageFileHooks {
    void* CreateDependencyDatabase(ObjectTypeRegistry&) override { return nullptr; }
    void DestroyDependencyDatabase(void*) override {}
};

TestHooks gHooks;
TempFolder* gRoot = nullptr;

class PackageEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        gRoot = new TempFolder();
        ASSERT_TRUE(gRoot->IsValid());
        gRoot->MakeFolder("NE");  // a development installation
        SetRootDirForTesting(gRoot->Str());
        CmdLine::SetStrippedInstallationForTesting(-1);
        ASSERT_FALSE(gCmdLine.Stripped());
        ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
        registry.SetHooks(&gHooks);
        TypeList list;
        list.AddType(Object::GetTypeDesc());
        list.AddType(Gadget::GetTypeDesc());
        registry.RegisterTypes(list);
        list.Release();
        registry.Init();
    }
    void TearDown() override {
        delete gRoot;
        gRoot = nullptr;
    }
};

[[maybe_unused]] ::testing::Environment* const gEnvironment =
    AddFileEnvironment(new PackageEnvironment);

ObjectTypeRegistry& Reg() { return ObjectTypeRegistry::Get(); }

int32 HealthOf(const SmartPtr<Object>& object) {
    Gadget* gadget = ObjectCast<Gadget>(object.Get());
    return gadget ? gadget->mHealth : -1;
}

Package* PackageOf(const char* scope) { return Reg().FindPackage(Symbol(scope)); }

constexpr const char* kToolsText =
    "+nowarning\n"
    "+help=Tools\n"
    "+version=5\n"
    "\n"
    "[Hammer,/NE/Types/PkgTest/Gadget]\n"
    "+placeable\n"
    "-editor\n"
    "Health=5\n"
    "Label=steel\n"
    "\n"
    "[Mallet,Hammer]\n"
    "+server-only\n"
    "Health=7\n"
    "\n"
    "[Plain,/NE/Types/PkgTest/Gadget]\n"
    "\n";

TEST(PackageFile, LoadSaveLoadGivesTheSameText) {
    gRoot->Write("Game/Tools/!index.npkg", kToolsText);
    Package* package = PackageOf("/Game/Tools/");
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(package->GetTypeCount(), 3u);
    EXPECT_FALSE(package->mFlags & Package::kShowWarnings);
    EXPECT_TRUE(package->mFlags & Package::kVersioned);
    EXPECT_STREQ(package->mHelpPage.c_str(), "Tools");

    SmartPtr<Object> mallet = Reg().CreateInstance(String("/Game/Tools/Mallet"));
    ASSERT_TRUE(mallet.IsValid());
    EXPECT_EQ(HealthOf(mallet), 7);
    EXPECT_EQ(ObjectCast<Gadget>(mallet.Get())->mLabel, "steel") << "inherited from Hammer";
    ObjectType* hammer = Reg().FindType(String("/Game/Tools/Hammer"));
    ASSERT_NE(hammer, nullptr);
    EXPECT_TRUE(hammer->mTypeFlags & ObjectType::kFlagPlaceable);
    EXPECT_FALSE(hammer->mTypeFlags & ObjectType::kFlagEditor);
    EXPECT_EQ(Reg().FindType(String("/Game/Tools/Mallet"))->mReplication, ObjectType::kReplicationServerOnly);

    // Saved from the built types, then read again into a fresh scope.
    package->SetDirty(true);
    ASSERT_TRUE(Reg().SavePackage(package));
    EXPECT_FALSE(package->IsDirty());
    const std::string saved = gRoot->Read("Game/Tools/!index.npkg");
    EXPECT_EQ(saved, kToolsText);

    gRoot->Write("Game/Copy/!index.npkg", saved);
    Package* copy = PackageOf("/Game/Copy/");
    ASSERT_NE(copy, nullptr);
    copy->SetDirty(true);
    ASSERT_TRUE(Reg().SavePackage(copy));
    EXPECT_EQ(gRoot->Read("Game/Copy/!index.npkg"), saved);
    EXPECT_FALSE(gRoot->Has("Game/Copy/NewPackage.tmp"));
}

TEST(PackageFile, UnchangedPackageKeepsItsFileTime) {
    gRoot->Write("Game/Still/!index.npkg", "[Anvil,/NE/Types/PkgTest/Gadget]\nHealth=9\n\n");
    Package* package = PackageOf("/Game/Still/");
    ASSERT_NE(package, nullptr);
    const std::string path = *gRoot / "Game/Still/!index.npkg";
    struct utimbuf old = {1000000000, 1000000000};
    ASSERT_EQ(utime(path.c_str(), &old), 0);
    const uint64 before = GetFileWriteTime(String(path.c_str()));

    package->SetDirty(true);
    EXPECT_TRUE(Reg().SavePackage(package));
    EXPECT_FALSE(package->IsDirty());
    EXPECT_EQ(GetFileWriteTime(String(path.c_str())), before);

    // A changed type replaces the file.
    ObjectType* anvil = Reg().FindType(String("/Game/Still/Anvil"));
    ASSERT_NE(anvil, nullptr);
    EXPECT_FALSE(Reg().SetTypeText(anvil, String("Health=11\n"), true));
    EXPECT_TRUE(package->IsDirty());
    EXPECT_TRUE(Reg().SavePackage(package));
    EXPECT_EQ(gRoot->Read("Game/Still/!index.npkg"), "[Anvil,/NE/Types/PkgTest/Gadget]\nHealth=11\n\n");
    EXPECT_NE(GetFileWriteTime(String(path.c_str())), before);
}

TEST(PackageFile, WhiteSpaceOnlyPackageWritesNoFile) {
    Package* package = Reg().CreatePackage(String(), Symbol("/Game/Empty/"));
    ASSERT_NE(package, nullptr);
    package->SetDirty(true);
    EXPECT_TRUE(Reg().WritePackageFile(package, String(" \n\t\n")));
    EXPECT_FALSE(package->IsDirty());
    EXPECT_FALSE(gRoot->Has("Game/Empty/!index.npkg"));
}

struct VersionCase {
    const char* scope;
    const char* text;
    bool loads;
};

TEST(PackageFile, VersionLineDecidesWhetherTheLoadGoesOn) {
    const VersionCase cases[] = {
        {"/Ver/Five/", "+version=5\n[A,Gadget]\nHealth=1\n", true},
        {"/Ver/Upper/", "+VERSION=5\n[A,Gadget]\nHealth=1\n", true},
        {"/Ver/None/", "[A,Gadget]\nHealth=1\n", true},
        {"/Ver/Four/", "+version=4\n[A,Gadget]\nHealth=1\n", false},
        {"/Ver/Junk/", "+version=5x\n[A,Gadget]\nHealth=1\n", false},
    };
    for (const VersionCase& c : cases) {
        std::string folder = std::string(c.scope).substr(1);
        gRoot->Write(folder + "!index.npkg", c.text);
        Package* package = PackageOf(c.scope);
        ASSERT_NE(package, nullptr) << c.scope;
        EXPECT_EQ(package->GetTypeCount(), c.loads ? 1u : 0u) << c.scope;
        String path(c.scope);
        path.AppendCStr("A");
        EXPECT_EQ(Reg().CreateInstance(path).IsValid(), c.loads) << c.scope;
    }
}

TEST(PackageFile, ConfigurationNeedsVersionBeforeItsFirstEntry) {
    gRoot->Write("Configs/Good.cfg", "+version=5\n\n[Section,/NE/Types/PkgTest/Gadget]\nHealth=3\n\n");
    gRoot->Write("Configs/Bad.cfg", "[Section,/NE/Types/PkgTest/Gadget]\n+version=5\nHealth=3\n");
    EXPECT_EQ(HealthOf(Reg().CreateInstance(String("/Configs/Good.cfg/Section"))), 3);
    Package* bad = PackageOf("/Configs/Bad.cfg/");
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->GetTypeCount(), 0u);
}

TEST(PackageFile, SelfAndMutualBasesEndFailed) {
    gRoot->Write("Loop/!index.npkg",
                 "[Self,Self]\n"
                 "[Ping,Pong]\n"
                 "[Pong,Ping]\n"
                 "[Orphan]\n"
                 "[Child,Ping]\n"
                 "[Good,Gadget]\nHealth=2\n");
    const char* failing[] = {"/Loop/Self", "/Loop/Ping", "/Loop/Pong", "/Loop/Orphan", "/Loop/Child"};
    for (const char* path : failing) {
        SmartPtr<Object> object = Reg().CreateInstance(String(path));
        EXPECT_FALSE(object.IsValid()) << path;
        ObjectType* type = Reg().FindType(String(path));
        ASSERT_NE(type, nullptr) << path;
        EXPECT_TRUE(type->IsFailed()) << path;
    }
    EXPECT_EQ(HealthOf(Reg().CreateInstance(String("/Loop/Good"))), 2);
}

TEST(PackageFile, NamesThatLeaveTheRootAreRefused) {
    gRoot->Write("Names/!index.npkg",
                 "[..,Gadget]\n"
                 "[.,Gadget]\n"
                 "[a/b,Gadget]\n"
                 "[Up,../../Etc/Gadget]\n"
                 "[Back,..\\Gadget]\n"
                 "[Drive,C:/Gadget]\n"
                 "[Dot,./Gadget]\n"
                 "[Fine.v2,Gadget]\nHealth=4\n"
                 "[Relative,Sub/Base]\n");
    Package* package = PackageOf("/Names/");
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(package->GetTypeCount(), 2u);
    EXPECT_EQ(HealthOf(Reg().CreateInstance(String("/Names/Fine.v2"))), 4);
    ObjectType* relative = package->FindType(Symbol("Relative"));
    ASSERT_NE(relative, nullptr);
    EXPECT_STREQ(relative->mBaseScope.c_str(), "/Names/Sub/");
    EXPECT_STREQ(relative->mBaseName.c_str(), "Base");
    EXPECT_FALSE(Reg().FindType(String("/Names/../Names/Fine.v2")));
}

TEST(PackageFile, CommentsFlagsAndIndentedLines) {
    gRoot->Write("Lines/!index.npkg",
                 "; a comment\n"
                 "stray line before entries\n"
                 "[Box,Gadget]\n"
                 "  ; indented comment\n"
                 "+EDITOR\n"
                 "+help=Box page\n"
                 "Health=6\n"
                 "[NoClose,Gadget\n"
                 "Label=\"kept\"\n");
    Package* package = PackageOf("/Lines/");
    ASSERT_NE(package, nullptr);
    ObjectType* box = package->FindType(Symbol("Box"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetPropertyText(), "Health=6\nLabel=\"kept\"\n");
    EXPECT_STREQ(box->mHelpPage.c_str(), "Box page");
    SmartPtr<Object> object = Reg().CreateInstance(String("/Lines/Box"));
    EXPECT_EQ(HealthOf(object), 6);
    EXPECT_TRUE(box->mTypeFlags & ObjectType::kFlagEditor);
}

TEST(PackageFile, ScrambledPackageIsDecoded) {
    const String text("[Safe,Gadget]\nHealth=13\n");
    ScrambleKey key;
    MakePackageScrambleKey(key, String("!index.npkg"));
    ByteBuffer block;
    ASSERT_TRUE(EncodeText(key, text, block));
    gRoot->Write("Hidden/!index.npkg", std::string(reinterpret_cast<const char*>(block.Data()), block.Size()));
    EXPECT_EQ(HealthOf(Reg().CreateInstance(String("/Hidden/Safe"))), 13);
}

TEST(PackageFile, SingleFileFormAndScopeForFile) {
    gRoot->Write("Solo.npkg", "[One,Gadget]\nHealth=21\n");
    EXPECT_EQ(HealthOf(Reg().CreateInstance(String("/Solo/One"))), 21);

    struct ScopeCase {
        std::string path;
        const char* scope;
    };
    const ScopeCase cases[] = {
        {*gRoot / "NE/Types/Base/!index.npkg", "/NE/Types/Base/"},
        {*gRoot / "NE/Types/Base.npkg", "/NE/Types/Base/"},
        {"/elsewhere/NE/Types/Base.npkg", "/"},
        {*gRoot / "NE/../x.npkg", "/"},
    };
    for (const ScopeCase& c : cases) {
        Symbol scope;
        ObjectTypeRegistry::GetPackageScopeForFile(String(c.path.c_str()), scope);
        EXPECT_STREQ(scope.c_str(), c.scope) << c.path;
    }
}

TEST(PackageFile, ReloadPicksUpChangedText) {
    gRoot->Write("Live/!index.npkg", "[Lamp,Gadget]\nHealth=1\n");
    SmartPtr<Object> lamp = Reg().CreateInstance(String("/Live/Lamp"));
    ASSERT_EQ(HealthOf(lamp), 1);
    gRoot->Write("Live/!index.npkg", "[Lamp,Gadget]\nHealth=2\n");
    const std::string path = *gRoot / "Live/!index.npkg";
    struct utimbuf later = {4000000000, 4000000000};
    ASSERT_EQ(utime(path.c_str(), &later), 0);
    Array<ScopedPath> none;
    Reg().ReloadAndRefresh(none);
    EXPECT_EQ(HealthOf(lamp), 2);
    EXPECT_EQ(HealthOf(Reg().CreateInstance(String("/Live/Lamp"))), 2);
}

TEST(PackageFile, LocalizedVariantNames) {
    const std::pair<const char*, bool> cases[] = {
        {"Door", false},   {"Door_fr", true}, {"Door_fr.tga", true}, {"Door_fr_A", true},
        {"Door_en", false}, {"Door_en.tga", false}, {"Door_A", false}, {"Door_xx", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsLocalizedVariantName(c.first), c.second) << c.first;
}



TEST(PackageFile, RunEndedThroughExitCodeTwoKeepsEveryStoredValue) {
    // After a stop request or a failed start, new instances get no property
    // data; a save then must not rebuild the types' texts from such instances.
    const char* text =
        "+version=5\n\n"
        "[Derived,Section]\nHealth=43\n\n"
        "[Section,/NE/Types/PkgTest/Gadget]\nHealth=42\nLabel=\"user's\"\n\n";
    gRoot->Write("Configs/Stopped.cfg", text);
    Package* package = PackageOf("/Configs/Stopped.cfg/");
    ASSERT_NE(package, nullptr);
    ASSERT_EQ(HealthOf(Reg().CreateInstance(String("/Configs/Stopped.cfg/Derived"))), 43);
    SetExitCode(2);
    EXPECT_EQ(HealthOf(Reg().CreateInstance(String("/Configs/Stopped.cfg/Derived"))), 100)
        << "the fixture needs instances without property data";
    package->SetDirty(true);
    const bool saved = Reg().SavePackage(package);
    ResetExitCodeForTesting();
    ASSERT_TRUE(saved);
    EXPECT_EQ(gRoot->Read("Configs/Stopped.cfg"), text);
}

TEST(PackageFile, ConfigurationSectionThatFailsToBuildKeepsItsText) {
    // A hand-edited section that no longer parses must survive a save of its file.
    const char* text =
        "+version=5\n\n"
        "[Broken,/NE/Types/PkgTest/Gadget]\nHealth={\n\n"
        "[Fine,/NE/Types/PkgTest/Gadget]\nHealth=3\n\n";
    gRoot->Write("Configs/Edited.cfg", text);
    Package* package = PackageOf("/Configs/Edited.cfg/");
    ASSERT_NE(package, nullptr);
    ObjectType* broken = Reg().FindType(String("/Configs/Edited.cfg/Broken"));
    ASSERT_NE(broken, nullptr);
    Reg().CreateInstance(String("/Configs/Edited.cfg/Broken"));
    ASSERT_TRUE(broken->IsFailed()) << "the fixture needs a section that fails to build";
    package->SetDirty(true);
    ASSERT_TRUE(Reg().SavePackage(package));
    const std::string saved = gRoot->Read("Configs/Edited.cfg");
    EXPECT_NE(saved.find("[Broken,"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Health={"), std::string::npos) << saved;
    EXPECT_NE(saved.find("[Fine,"), std::string::npos) << saved;
}

// ---- configuration files a user or another program left behind ----

// Collects the log lines written while it lives.
class LogLines {
public:
    LogLines() { AddLogSink(&Collect, &mLines); }
    ~LogLines() { RemoveLogSink(&Collect, &mLines); }
    // The first line holding every piece, or "".
    std::string Find(std::initializer_list<std::string> pieces) const {
        for (const std::string& line : mLines) {
            bool all = true;
            for (const std::string& piece : pieces) all = all && line.find(piece) != std::string::npos;
            if (all) return line;
        }
        return std::string();
    }
    std::string All() const {
        std::string out;
        for (const std::string& line : mLines) out += line;
        return out;
    }

private:
    static void Collect(void* context, const char* line) { static_cast<std::vector<std::string>*>(context)->push_back(line); }
    std::vector<std::string> mLines;
};

std::string Utf16(const std::string& text) {
    std::string out("\xFF\xFE", 2);
    for (char c : text) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

constexpr const char* kUserSection = "+version=5\n\n[Section,/NE/Types/PkgTest/Gadget]\nHealth=42\n\n";

// A configuration file that is refused when read is never written over, and
// the log says so at Warning level; the byte-order mark of an editor is no
// reason to refuse one.
TEST(PackageFile, RefusedConfigurationFileIsNeverWrittenOver) {
    struct Case {
        const char* name;
        std::string text;
        bool read;
    };
    std::string garbage;
    for (int i = 0; i < 4096; ++i) garbage.push_back(char((i * 131 + 7) & 0xFF));
    const Case cases[] = {
        {"Bom", "\xEF\xBB\xBF" + std::string(kUserSection), true},
        {"NoVersion", "[Section,/NE/Types/PkgTest/Gadget]\nHealth=42\n", false},
        {"NewerVersion", "+version=99\n\n[Section,/NE/Types/PkgTest/Gadget]\nHealth=42\n", false},
        {"Utf16", Utf16(kUserSection), false},
        {"Garbage", garbage, false},
        {"Braces", std::string(10 * 1024 * 1024, '{'), false},
    };
    for (const Case& c : cases) {
        const std::string file = std::string("Configs/User") + c.name + ".cfg";
        const std::string scope = "/" + file + "/";
        gRoot->Write(file, c.text);
        LogLines log;
        Package* package = PackageOf(scope.c_str());
        ASSERT_NE(package, nullptr) << c.name;
        EXPECT_EQ(HealthOf(Reg().CreateInstance(String((scope + "Section").c_str()))), c.read ? 42 : -1) << c.name;
        const std::string refusal = log.Find({"[Warning]", file, "refused", "will not be written over"});
        EXPECT_EQ(refusal.empty(), c.read) << c.name << ": " << log.All().substr(0, 2000);

        // The run made the section anew (as a missing one is) and saves the file.
        ObjectType* section = Reg().FindOrCreateType(String((scope + "Section").c_str()), Gadget::GetTypeDesc(), 0, 0,
                                                     false);
        ASSERT_NE(section, nullptr) << c.name;
        package->SetDirty(true);
        const bool saved = Reg().SavePackage(package);
        if (c.read) {
            EXPECT_TRUE(saved) << c.name;
            EXPECT_NE(gRoot->Read(file).find("Health=42"), std::string::npos) << c.name;
        } else {
            EXPECT_FALSE(saved) << c.name;
            EXPECT_TRUE(gRoot->Read(file) == c.text) << c.name << ": the user's file was changed";
            EXPECT_FALSE(log.Find({"[Warning]", file, "not written over"}).empty()) << c.name;
        }
    }
}

TEST(PackageFile, UnreadableConfigurationFileIsRefused) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop the superuser from reading";
    gRoot->Write("Configs/Locked.cfg", kUserSection);
    chmod(((*gRoot) / "Configs/Locked.cfg").c_str(), 0);
    LogLines log;
    Package* package = PackageOf("/Configs/Locked.cfg/");
    ASSERT_NE(package, nullptr);
    EXPECT_FALSE(log.Find({"[Warning]", "Configs/Locked.cfg", "cannot be read"}).empty()) << log.All();
    package->SetDirty(true);
    EXPECT_FALSE(Reg().SavePackage(package));
    chmod(((*gRoot) / "Configs/Locked.cfg").c_str(), 0644);
    EXPECT_EQ(gRoot->Read("Configs/Locked.cfg"), kUserSection);
}

// Saving through a symbolic link writes the file it names, keeps the link
// and the file's permissions.
TEST(PackageFile, SavingWritesThroughALinkAndKeepsTheFileMode) {
    gRoot->Write("Configs/Real/Linked.cfg", kUserSection);
    const std::string real = (*gRoot) / "Configs/Real/Linked.cfg";
    const std::string link = (*gRoot) / "Configs/Linked.cfg";
    ASSERT_EQ(chmod(real.c_str(), 0600), 0);
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    Package* package = PackageOf("/Configs/Linked.cfg/");
    ASSERT_NE(package, nullptr);
    SmartPtr<Object> section = Reg().CreateInstance(String("/Configs/Linked.cfg/Section"));
    ASSERT_EQ(HealthOf(section), 42);
    ASSERT_NE(Reg().FindOrCreateType(String("/Configs/Linked.cfg/Second"), Gadget::GetTypeDesc(), 0, 0, false),
              nullptr);
    package->SetDirty(true);
    ASSERT_TRUE(Reg().SavePackage(package));
    struct stat info = {};
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link was replaced by a plain file";
    ASSERT_EQ(stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(gRoot->Read("Configs/Real/Linked.cfg").find("[Second,"), std::string::npos);
}

// A failed write names the file being saved; temporaries of runs that no
// longer run are removed when the folder is next saved, a running one's stay.
TEST(PackageFile, WriteFailuresNameTheTargetAndStaleTemporariesGo) {
    gRoot->Write("Configs/Temps.cfg", kUserSection);
    Package* package = PackageOf("/Configs/Temps.cfg/");
    ASSERT_NE(package, nullptr);
    // A process id above the largest the system hands out never runs.
    const std::string stale = "Configs/NewPackage.4194999.tmp";
    const std::string alive = "Configs/NewPackage.1.tmp";  // init runs for ever
    gRoot->Write(stale, "half a file");
    gRoot->Write(alive, "another run saving now");
    // This process's own temporary cannot be made: a folder holds its name.
    const std::string own = "Configs/NewPackage." + std::to_string(getpid()) + ".tmp";
    gRoot->MakeFolder(own);
    LogLines log;
    package->SetDirty(true);
    EXPECT_FALSE(Reg().SavePackage(package));
    EXPECT_FALSE(log.Find({"Configs/Temps.cfg", "could not be written"}).empty()) << log.All();
    EXPECT_FALSE(gRoot->Has(stale));
    EXPECT_TRUE(gRoot->Has(alive));
    rmdir(((*gRoot) / own).c_str());
    EXPECT_TRUE(Reg().SavePackage(package));
    EXPECT_FALSE(gRoot->Has(own));
}

// An installed copy (its run folder not writable) reads the run folder's own
// configuration until it has saved one in the per-user folder.
TEST(PackageFile, InstalledCopyReadsTheRunFoldersConfiguration) {
    gRoot->Write("Configs/Installed.cfg", kUserSection);
    CmdLine::SetStrippedInstallationForTesting(1);
    Package* package = PackageOf("/Configs/Installed.cfg/");
    ASSERT_NE(package, nullptr);
    const String userFile = Reg().GetPackageFilePath(package);
    const int health = HealthOf(Reg().CreateInstance(String("/Configs/Installed.cfg/Section")));
    const String readFrom = Reg().GetPackageReadPath(package, userFile);
    CmdLine::SetStrippedInstallationForTesting(0);
    EXPECT_EQ(health, 42);
    EXPECT_STREQ(readFrom.CStr(), ((*gRoot) / "Configs/Installed.cfg").c_str()) << userFile.CStr();
}

}  // namespace pkgtest
