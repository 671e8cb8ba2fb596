// The cache configuration: its stored text, what reaches the cache manager,
// the shared-asset switches and the setters' rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/System/CmdLine.h"
#include "support/FakeCacheBackend.h"
#include "support/TempFolder.h"
#include "resources/CacheCfg.h"
#include "types/ObjectType.h"
#include "types/ObjectTypeRegistry.h"
#include "types/Package.h"
#include "resources/PackageFile.h"
#include "types/TypeList.h"

namespace {

PackageFileHooks gHooks;
FakeCacheBackend* gCacheCfgFake = nullptr;

CacheThread* CacheCfgMakeFake(const String&, Symbol) {
    gCacheCfgFake = new FakeCacheBackend();
    return gCacheCfgFake;
}

std::string Str(const String& s) { return std::string(s.CStr(), s.Length()); }

const char* const kHead = "+version=5\n\n[CacheCfg,/NE/Types/Base/CacheCfg]\n";

// Every test runs in its own development installation with a fresh
// registry (so no configuration from another test is seen) and an
// in-memory cache backend.
class CacheCfgTest : public ::testing::Test {
protected:
    void SetUp() override {
        mPreviousFactory = SetCacheBackendFactory(&CacheCfgMakeFake);
        SetCacheRootFolder(mCacheFolder.Str());
        ASSERT_TRUE(mRoot.IsValid());
        mRoot.MakeFolder("NE");
        SetRootDirForTesting(mRoot.Str());
        CmdLine::SetStrippedInstallationForTesting(0);
        SetUseSharedAssets(false);  // so that an apply must set it
    }
    void TearDown() override {
        ShutdownCache();
        SetCacheBackendFactory(mPreviousFactory);
        SetCacheRootFolder(String());
        if (mStarted) Registry().Shutdown();
        CmdLine::SetStrippedInstallationForTesting(-1);
        gCacheCfgFake = nullptr;
    }

    static ObjectTypeRegistry& Registry() { return ObjectTypeRegistry::Get(); }

    // Starts the registry; a non-empty text is the stored "/Configs/Editor.cfg".
    void Start(const std::string& editorCfg = std::string()) {
        if (!editorCfg.empty()) mRoot.Write("Configs/Editor.cfg", editorCfg);
        ObjectTypeRegistry& registry = Registry();
        registry.SetHooks(&gHooks);
        TypeList list;
        list.AddType(Object::GetTypeDesc());
        list.AddType(CacheCfg::GetTypeDesc());
        registry.RegisterTypes(list);
        list.Release();
        registry.Init();
        mStarted = true;
    }
    // Starts again from what is on disk (a new run).
    void Restart() {
        Registry().Shutdown();
        mStarted = false;
        Start();
    }

    Package* EditorPackage() { return Registry().GetPackageByScope(Symbol("/Configs/Editor.cfg/")); }
    std::string StoredText() {
        ObjectType* type = Registry().FindType(String(kCacheCfgPath));
        return type ? Str(type->GetPropertyText()) : std::string("<missing>");
    }
    // A fresh object of the configured type.
    CacheCfg* Load() {
        mHeld.Reset();
        Registry::Create(mHeld, GetCacheCfgType());
        return ObjectCast<CacheCfg>(mHeld.Get());
    }
    std::vector<int> Active() {
        const uint8* a = GetActivePlatforms();
        return std::vector<int>(a, a + 8);
    }
    std::vector<int> Compressed() {
        const uint8* a = GetCompressPlatforms();
        return std::vector<int>(a, a + 8);
    }
    std::vector<std::string> Suffixes() {
        std::vector<std::string> out;
        for (const Symbol& s : GetLanguageSuffixes()) out.push_back(s.GetText());
        return out;
    }

    TempFolder mRoot;
    TempFolder mCacheFolder;
    CacheBackendFactory mPreviousFactory = nullptr;
    SmartPtr<Object> mHeld;
    bool mStarted = false;
};

using Flags = std::vector<int>;

TEST_F(CacheCfgTest, WithoutStoredConfigurationTheDefaultsReachTheCache) {
    Start();
    ApplyCacheCfg();
    ASSERT_NE(gCacheCfgFake, nullptr);
    EXPECT_TRUE(IsCacheConfigured());
    EXPECT_EQ(Active(), (Flags{1, 0, 0, 0, 0, 1, 0, 0}));  // Windows and Dx9
    EXPECT_EQ(Compressed(), (Flags{1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(GetCacheWriteBudget(), 32u * 1048576u);
    EXPECT_EQ(gCacheCfgFake->throttle, 0u);
    EXPECT_EQ(Suffixes(), (std::vector<std::string>{"_en"}));
    EXPECT_TRUE(IsUsingSharedAssets());
    EXPECT_TRUE(IsHighBandwidthShare());
    EXPECT_FALSE(IsHostingSharedAssets());

    // The configuration was created in the editor package, which now wants
    // saving; it stores nothing beyond the defaults.
    Package* package = EditorPackage();
    ASSERT_NE(package, nullptr);
    EXPECT_TRUE(package->IsDirty());
    ObjectType* type = GetCacheCfgType();
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->GetParent(), CacheCfg::GetTypeDesc());
    EXPECT_EQ(StoredText().find('='), std::string::npos) << StoredText();
}

TEST_F(CacheCfgTest, StoredValuesReachTheCacheButConsolesStayOff) {
    Start(std::string(kHead) +
          "Xbox360=1\n"
          "PS3=1\n"
          "Dx11=1\n"
          "Dx9=0\n"
          "CompressDx11=0\n"
          "CompressWindows=0\n"
          "WriteBufferLimit=64\n"
          "SpeedLimit=12\n"
          "LanguageCodes={\n"
          "    en,\n"
          "    fr\n"
          "}\n"
          "UseSharedAssets=0\n"
          "HighBandwidthShare=0\n"
          "HostSharedAssets=1\n");
    ApplyCacheCfg();
    EXPECT_EQ(Active(), (Flags{1, 0, 0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(Compressed(), (Flags{0, 1, 1, 1, 1, 1, 0, 1}));
    EXPECT_EQ(GetCacheWriteBudget(), 64u * 1048576u);
    ASSERT_NE(gCacheCfgFake, nullptr);
    EXPECT_EQ(gCacheCfgFake->throttle, 12u);
    EXPECT_EQ(Suffixes(), (std::vector<std::string>{"_en", "_fr"}));
    EXPECT_FALSE(IsUsingSharedAssets());
    EXPECT_FALSE(IsHighBandwidthShare());
    EXPECT_TRUE(IsHostingSharedAssets());

    // Only the applied copy loses the console platforms.
    CacheCfg* stored = Load();
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(stored->mPlatforms[kPlatformXbox360]);
    EXPECT_TRUE(stored->mPlatforms[kPlatformPS3]);
}

TEST_F(CacheCfgTest, LimitsOutsideTheirRangesAreClamped) {
    struct Case {
        const char* text;
        uint32 writeBuffer;
        uint32 speed;
    };
    const Case cases[] = {
        {"WriteBufferLimit=5\nSpeedLimit=50\n", 10, 40},
        {"WriteBufferLimit=301\nSpeedLimit=40\n", 300, 40},
        {"WriteBufferLimit=10\nSpeedLimit=0\n", 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Start(std::string(kHead) + c.text);
        CacheCfg* cfg = Load();
        ASSERT_NE(cfg, nullptr);
        EXPECT_EQ(cfg->mWriteBufferLimit, c.writeBuffer);
        EXPECT_EQ(cfg->mSpeedLimit, c.speed);
        mHeld.Reset();
        Registry().Shutdown();
        mStarted = false;
    }
}

TEST_F(CacheCfgTest, WindowsHasNoPropertyAndCannotBeStoredOff) {
    // A hand-written "Windows=0" is not a property of the configuration.
    Start(std::string(kHead) + "Windows=0\nDx11=1\n");
    CacheCfg* cfg = Load();
    ASSERT_NE(cfg, nullptr);
    EXPECT_TRUE(cfg->mPlatforms[kPlatformWindows]);
    EXPECT_TRUE(cfg->mPlatforms[kPlatformDx11]);
}

TEST_F(CacheCfgTest, PlatformSetterRules) {
    struct Case {
        uint32 platform;
        bool enable;
        bool stored;      // the setter stored a change
        bool flagAfter;   // the platform's flag afterwards
        const char* line;  // expected in the stored text, or null for "not mentioned"
    };
    const Case cases[] = {
        {6, true, true, true, "Dx11=1"},
        {7, true, true, true, "OGL=1"},
        {3, true, true, false, nullptr},  // "iOS" cannot be switched on
        {4, true, true, false, nullptr},  // nor "Android"
        {1, true, true, false, nullptr},  // nor "Xbox360"
        {2, true, true, false, nullptr},  // nor "PS3"
        {0, false, false, true, nullptr},  // the Windows cache stays on
        {0, true, true, true, nullptr},
        {5, false, true, false, "Dx9=0"},
        {8, true, false, false, nullptr},  // no such platform
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "platform " << c.platform << " enable " << c.enable);
        Start();
        GetCacheCfgType();
        Package* package = EditorPackage();
        ASSERT_NE(package, nullptr);
        package->SetDirty(false);

        EXPECT_EQ(SetCachePlatformEnabled(c.platform, c.enable), c.stored);
        EXPECT_EQ(package->IsDirty(), c.stored);
        const std::string text = StoredText();
        if (c.line) EXPECT_NE(text.find(c.line), std::string::npos) << text;
        if (c.platform < 8) {
            CacheCfg* cfg = Load();
            ASSERT_NE(cfg, nullptr);
            EXPECT_EQ(cfg->mPlatforms[c.platform], c.flagAfter);
        }
        mHeld.Reset();
        Registry().Shutdown();
        mStarted = false;
    }
}

TEST_F(CacheCfgTest, ASwitchedOffConsoleIsStoredOff) {
    Start(std::string(kHead) + "iOS=1\n");
    ASSERT_TRUE(Load()->mPlatforms[kPlatformIOS]);
    EXPECT_TRUE(SetCachePlatformEnabled(kPlatformIOS, true));
    EXPECT_FALSE(Load()->mPlatforms[kPlatformIOS]);
    EXPECT_EQ(StoredText().find("iOS=1"), std::string::npos) << StoredText();
}

TEST_F(CacheCfgTest, SettersKeepEachOthersChanges) {
    Start();
    ApplyCacheCfg();
    ASSERT_FALSE(IsHostingSharedAssets());
    EXPECT_TRUE(SetCachePlatformEnabled(kPlatformDx11, true));
    EnableHostSharedAssets();
    const Symbol codes[] = {Symbol("en"), Symbol("fr")};
    SetCacheLanguageCodes(codes, 2);

    // Stored, not applied.
    EXPECT_FALSE(IsHostingSharedAssets());
    EXPECT_TRUE(EditorPackage()->IsDirty());

    const std::string text = StoredText();
    EXPECT_NE(text.find("Dx11=1"), std::string::npos) << text;
    EXPECT_NE(text.find("HostSharedAssets=1"), std::string::npos) << text;
    EXPECT_NE(text.find("LanguageCodes="), std::string::npos) << text;
    EXPECT_NE(text.find("fr"), std::string::npos) << text;
    EXPECT_EQ(text.find("WriteBufferLimit"), std::string::npos) << "defaults are not stored:\n" << text;

    ApplyCacheCfg();
    EXPECT_EQ(Active(), (Flags{1, 0, 0, 0, 0, 1, 1, 0}));
    EXPECT_TRUE(IsHostingSharedAssets());
    EXPECT_EQ(Suffixes(), (std::vector<std::string>{"_en", "_fr"}));

    // A shorter list replaces the longer one.
    const Symbol one[] = {Symbol("de")};
    SetCacheLanguageCodes(one, 1);
    CacheCfg* cfg = Load();
    ASSERT_NE(cfg, nullptr);
    ASSERT_EQ(cfg->mLanguageCodes.Size(), 1u);
    EXPECT_EQ(cfg->mLanguageCodes[0], Symbol("de"));
    // And an empty one clears it.
    SetCacheLanguageCodes(one, 0);
    EXPECT_EQ(Load()->mLanguageCodes.Size(), 0u);
}

TEST_F(CacheCfgTest, SavedConfigurationIsReadByTheNextRun) {
    Start();
    EXPECT_TRUE(SetCachePlatformEnabled(kPlatformOGL, true));
    EXPECT_TRUE(SetCachePlatformEnabled(kPlatformDx9, false));
    const Symbol codes[] = {Symbol("en"), Symbol("jp")};
    SetCacheLanguageCodes(codes, 2);
    ASSERT_TRUE(Registry().SaveModifiedPackages(0));
    ASSERT_TRUE(mRoot.Has("Configs/Editor.cfg"));
    const std::string file = mRoot.Read("Configs/Editor.cfg");
    EXPECT_NE(file.find("[CacheCfg"), std::string::npos) << file;
    EXPECT_NE(file.find("OGL=1"), std::string::npos) << file;
    EXPECT_NE(file.find("Dx9=0"), std::string::npos) << file;
    EXPECT_NE(file.find("\nLanguageCodes={\n    en,\n    jp\n}\n"), std::string::npos) << file;

    Restart();
    ApplyCacheCfg();
    EXPECT_EQ(Active(), (Flags{1, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(Suffixes(), (std::vector<std::string>{"_en", "_jp"}));
    EXPECT_FALSE(EditorPackage()->IsDirty());
}

TEST_F(CacheCfgTest, UseSharedAssetsIsSetDirectlyWithoutStoring) {
    Start();
    GetCacheCfgType();
    EditorPackage()->SetDirty(false);
    SetUseSharedAssets(false);
    EXPECT_FALSE(IsUsingSharedAssets());
    SetUseSharedAssets(true);
    EXPECT_TRUE(IsUsingSharedAssets());
    EXPECT_FALSE(EditorPackage()->IsDirty());
    EXPECT_EQ(StoredText().find("UseSharedAssets"), std::string::npos);
}

TEST_F(CacheCfgTest, WithoutARegistryTheCacheGetsTheDefaults) {
    // Nothing registered: no configuration object can be made.
    ApplyCacheCfg();
    EXPECT_TRUE(IsCacheConfigured());
    EXPECT_EQ(Active(), (Flags{1, 0, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(GetCacheWriteBudget(), 32u * 1048576u);
    EXPECT_TRUE(IsUsingSharedAssets());
    EXPECT_FALSE(SetCachePlatformEnabled(kPlatformDx11, true));
}

}  // namespace
