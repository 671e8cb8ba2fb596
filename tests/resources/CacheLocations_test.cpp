// The catalogue of cache locations: naming of scanned files, read order,
// scanning, lookups, table loading and broken tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "App/System/CmdLine.h"
#include "Base/Platform/FileSystem.h"
#include "Base/Timer.h"
#include "resources/cache/CacheFile.h"
#include "resources/cache/CacheLocations.h"
#include "support/TempFolder.h"

namespace {

// Writes resources into one cache file and its table with the real writer.
struct CacheBuilder {
    String mPath;
    CacheTocEntries mEntries;
    CacheTocEntries mFree;
    CacheTocScopes mScopes;

    explicit CacheBuilder(const std::string& path) : mPath(path.c_str()) { CreateDirectoryPath(mPath); }
    CacheTocEntry Add(const char* scope, const char* name, uint32 size, uint8 fill = 0x5A) {
        std::vector<uint8> bytes(size, fill);
        CacheTocEntry entry;
        entry.mScope = Symbol(scope);
        entry.mName = Symbol(name);
        entry.mStoredSize = size;
        entry.mUnpackedSize = size;
        entry.mModified = 1000 + size;
        EXPECT_TRUE(AllocateCacheEntry(mPath, entry, bytes.data(), mFree, mScopes, 0));
        InsertCacheTocEntry(mEntries, entry);
        return entry;
    }
};

CacheKey Key(int32 platform, const char* cacheName, const char* scope, const char* name) {
    CacheKey key;
    key.mPlatform = platform;
    key.mCacheName = Symbol(cacheName);
    key.mScope = Symbol(scope);
    key.mName = Symbol(name);
    return key;
}

class CacheCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override { CmdLine::SetStrippedInstallationForTesting(0); }
    void TearDown() override { CmdLine::SetStrippedInstallationForTesting(-1); }
    TempFolder mRoot;
};

std::vector<std::string> FileNames(CacheLocation& location) {
    std::vector<std::string> out;
    for (const CacheFile& file : location.mFiles)
        out.push_back(std::to_string(file.mPlatform) + ":" + file.mCacheName.c_str());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(CacheFileNaming, NamesFollowFolderEndingAndLanguageSuffix) {
    struct Case {
        int32 folder;
        const char* stem;
        int32 platform;
        const char* cacheName;
    } cases[] = {
        {0, "Shaders_fr", 0, "Shaders_fr"},
        {0, "ShadersDx11", 6, "Shaders"},
        {0, "ShadersDx11_fr", 6, "Shaders_fr"},
        {0, "ShadersDX9", 0, "ShadersDX9"},  // the ending is compared case-sensitively
        {0, "Dx9", 0, "Dx9"},                // the ending must be shorter than the name
        {0, "B.MiscOGL_de", 7, "B.Misc_de"},
        {0, "ab_c", 0, "ab_c"},              // one character after "_": no suffix
        {0, "ab_cd", 0, "ab_cd"},
        {2, "B.MiscDx9", 2, "B.MiscDx9"},    // platform folders take the name as it is
        {4, "H.Misc_jp", 4, "H.Misc_jp"},
    };
    for (const Case& c : cases) {
        int32 platform = -1;
        String name;
        NameCacheFile(c.folder, c.stem, platform, name);
        EXPECT_EQ(platform, c.platform) << c.stem;
        EXPECT_STREQ(name.CStr(), c.cacheName) << c.stem;
    }
}

TEST(CacheFileNaming, WriteTargetPaths) {
    struct Case {
        int32 platform;
        const char* cacheName;
        const char* path;
    } cases[] = {
        {0, "B.Misc", "/c/Cache.Windows/B.Misc.cache"},
        {2, "B.Misc_fr", "/c/Cache.PS3/B.Misc_fr.cache"},
        {6, "Shaders_fr", "/c/Cache.Windows/ShadersDx11_fr.cache"},
        {5, "Shaders", "/c/Cache.Windows/ShadersDx9.cache"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(MakeCacheFilePath(String("/c/"), c.platform, Symbol(c.cacheName)).CStr(), c.path);
        // A location given without its final "/" gets one.
        EXPECT_STREQ(MakeCacheFilePath(String("/c"), c.platform, Symbol(c.cacheName)).CStr(), c.path);
    }
    // What scanning makes of the written name gives the key back.
    int32 platform;
    String name;
    NameCacheFile(0, "ShadersDx11_fr", platform, name);
    EXPECT_EQ(platform, 6);
    EXPECT_STREQ(name.CStr(), "Shaders_fr");
}

TEST(CacheEntryOrderTest, SortsByPlatformThenNameRules) {
    struct Entry {
        const char* name;
        int32 kind;
    };
    // Expected ascending order.
    std::vector<Entry> expected = {
        {"B.Misc", 1},      // kind 1 ranks 1: before everything of platform 0 (255)
        {"B.Misc_fr", 0},   // "_" first
        {"F.Misc", 0},      // "F" first
        {"H.Zeta", 0},      // other groups: greater label first
        {"B.Alpha", 0},
        {"H.Alpha", 0},     // same label: "B" before "H"
        {"X.Alpha", 0},
        {"B.Font", 0},
        {"B.Script", 0},
        {"B.Misc", 0},
        {"H.Misc", 0},
    };
    std::vector<Entry> shuffled(expected.rbegin(), expected.rend());
    std::rotate(shuffled.begin(), shuffled.begin() + 4, shuffled.end());
    CacheEntryOrder order;
    std::stable_sort(shuffled.begin(), shuffled.end(),
                     [&](const Entry& a, const Entry& b) { return order(a.name, a.kind, b.name, b.kind); });
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_STREQ(shuffled[i].name, expected[i].name) << i;
        EXPECT_EQ(shuffled[i].kind, expected[i].kind) << i;
    }
    // A strict order: nothing goes before itself.
    for (const Entry& e : expected) EXPECT_FALSE(order(e.name, e.kind, e.name, e.kind));
}

TEST_F(CacheCatalogueTest, ScanningCataloguesEveryPlatformFolder) {
    mRoot.Write("Cache.Windows/B.Misc.cache", "");
    mRoot.Write("Cache.Windows/ShadersDx11_fr.cache", "");
    mRoot.Write("Cache.Windows/notes.txt", "");
    mRoot.Write("Cache.Windows/Upper.CACHE", "");  // the extension must be exactly ".cache"
    mRoot.Write("Cache.PS3/B.Misc.cache", "");
    mRoot.Write("Cache.Android/H.Misc_de.cache", "");
    mRoot.Write("Cache.Dx9/B.Misc.cache", "");  // not a scanned folder

    CacheCatalogue catalogue(mRoot.Str());
    catalogue.ScanLocation(catalogue.GetFirstLocation());
    EXPECT_EQ(FileNames(catalogue.GetFirstLocation()),
              (std::vector<std::string>{"0:B.Misc", "2:B.Misc", "4:H.Misc_de", "6:Shaders_fr"}));
    for (const CacheFile& file : catalogue.GetFirstLocation().mFiles) {
        EXPECT_FALSE(file.mTocLoaded);
        EXPECT_EQ(file.mHandle, nullptr);
        EXPECT_EQ(file.mSortKey, 0u);  // no cache name registered yet
    }
}

TEST_F(CacheCatalogueTest, StrippedInstallationScansOnlyTheWindowsFolder) {
    CmdLine::SetStrippedInstallationForTesting(1);
    mRoot.Write("Cache.Windows/B.Misc.cache", "");
    mRoot.Write("Cache.PS3/B.Misc.cache", "");
    CacheCatalogue catalogue(mRoot.Str());
    catalogue.ScanLocation(catalogue.GetFirstLocation());
    EXPECT_EQ(FileNames(catalogue.GetFirstLocation()), (std::vector<std::string>{"0:B.Misc"}));
}

TEST_F(CacheCatalogueTest, RegisteredNamesSetSortKeys) {
    mRoot.Write("Cache.Windows/B.Misc.cache", "");
    mRoot.Write("Cache.PS3/B.Misc.cache", "");
    mRoot.Write("Cache.Windows/H.Misc.cache", "");
    CacheCatalogue catalogue(mRoot.Str());
    catalogue.ScanLocation(catalogue.GetFirstLocation());
    catalogue.RegisterCacheName(Symbol("B.Misc"), 0x0300);
    for (const CacheFile& file : catalogue.GetFirstLocation().mFiles) {
        if (file.mCacheName == Symbol("B.Misc"))
            EXPECT_EQ(file.mSortKey, 0x0300u | (uint32(file.mPlatform) << 16));
        else
            EXPECT_EQ(file.mSortKey, 0u);  // still unregistered
    }
    // Once the table is not empty, unregistered names get their platform only.
    EXPECT_EQ(catalogue.ComputeSortKey(Symbol("H.Misc"), 2), 0x20000u);
    catalogue.RegisterCacheName(Symbol("B.Misc"), 7);  // replaced
    EXPECT_EQ(catalogue.ComputeSortKey(Symbol("B.Misc"), 1), 0x10007u);
}

TEST_F(CacheCatalogueTest, LookupsFollowLocationPrecedence) {
    TempFolder extra;
    CacheBuilder base(mRoot / "Cache.Windows/B.Misc.cache");
    base.Add("/Levels/", "Door", 100);
    base.Add("/Levels/", "Crate", 300);
    CacheBuilder patch(extra / "Cache.Windows/B.Misc.cache");
    patch.Add("/Levels/", "Door", 150);

    CacheCatalogue catalogue(mRoot.Str());
    catalogue.ScanLocation(catalogue.GetFirstLocation());
    EXPECT_TRUE(catalogue.HasSingleLocation());
    catalogue.AddLocation(extra.Str());
    EXPECT_FALSE(catalogue.HasSingleLocation());

    CacheFile* file = nullptr;
    const CacheTocEntry* door = catalogue.FindEntry(Key(0, "B.Misc", "/Levels/", "Door"), true, &file);
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->mUnpackedSize, 150u);  // the added location comes first
    EXPECT_EQ(std::string(file->mPath.CStr()), extra / "Cache.Windows/B.Misc.cache");
    // Only the first location: Crate is not there.
    EXPECT_EQ(catalogue.FindEntry(Key(0, "B.Misc", "/Levels/", "Crate"), false), nullptr);
    EXPECT_NE(catalogue.FindEntry(Key(0, "B.Misc", "/Levels/", "Crate"), true), nullptr);
    EXPECT_EQ(catalogue.FindEntry(Key(1, "B.Misc", "/Levels/", "Crate"), true), nullptr);  // other platform

    String path;
    uint64 offset = 77;
    EXPECT_TRUE(catalogue.GetLocation(path, offset, Key(0, "B.Misc", "/Levels/", "Crate")));
    EXPECT_EQ(std::string(path.CStr()), mRoot / "Cache.Windows/B.Misc.cache");
    EXPECT_EQ(offset, 100u);
    EXPECT_FALSE(catalogue.GetLocation(path, offset, Key(0, "B.Misc", "/Levels/", "Gone")));

    // Removing a location that is not listed changes nothing.
    EXPECT_FALSE(catalogue.RemoveLocation(String("/no/such/place/")));
    EXPECT_EQ(catalogue.GetLocations().size(), 2u);
    EXPECT_TRUE(catalogue.RemoveLocation(extra.Str()));
    EXPECT_EQ(catalogue.FindEntry(Key(0, "B.Misc", "/Levels/", "Door"), true)->mUnpackedSize, 100u);
    catalogue.CloseFiles();
}

TEST_F(CacheCatalogueTest, TablesLoadOnTheCacheThreadAndParseOnTheMainThread) {
    CacheBuilder misc(mRoot / "Cache.Windows/B.Misc.cache");
    misc.Add("/", "A", 10);
    CacheBuilder ps3(mRoot / "Cache.PS3/B.Misc.cache");
    ps3.Add("/", "A", 20);

    CacheCatalogue catalogue(mRoot.Str());
    catalogue.ScanLocation(catalogue.GetFirstLocation());
    catalogue.QueueTocLoads();
    EXPECT_EQ(catalogue.GetTocLoadQueueSize(), 2u);

    bool waiting = false;
    EXPECT_EQ(catalogue.ResolveFile(Key(0, "B.Misc", "/", "A"), &waiting), nullptr);
    EXPECT_TRUE(waiting);  // the table is not loaded yet

    // Platform 0 is read first.
    ASSERT_TRUE(catalogue.LoadNextToc());
    EXPECT_EQ(catalogue.GetTocParseQueueSize(), 1u);
    EXPECT_TRUE(catalogue.ParseReadyTocs(Deadline::Never()));
    CacheFile* file = catalogue.ResolveFile(Key(0, "B.Misc", "/", "A"), &waiting);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->mPlatform, 0);
    EXPECT_FALSE(waiting);
    EXPECT_EQ(catalogue.ResolveFile(Key(2, "B.Misc", "/", "A"), &waiting), nullptr);
    EXPECT_TRUE(waiting);

    ASSERT_TRUE(catalogue.LoadNextToc());
    EXPECT_FALSE(catalogue.LoadNextToc());
    // A passed deadline parses nothing.
    EXPECT_FALSE(catalogue.ParseReadyTocs(Deadline::AtTicks(0)));
    EXPECT_TRUE(catalogue.ParseReadyTocs(Deadline::Never()));
    EXPECT_NE(catalogue.ResolveFile(Key(2, "B.Misc", "/", "A"), &waiting), nullptr);
    // A resource no loaded table lists: missing, not waiting.
    EXPECT_EQ(catalogue.ResolveFile(Key(0, "B.Misc", "/", "Nope"), &waiting), nullptr);
    EXPECT_FALSE(waiting);
}

TEST_F(CacheCatalogueTest, BrokenTableDeletesTheFilesOfThatName) {
    CacheBuilder good(mRoot / "Cache.Windows/B.Misc.cache");
    good.Add("/", "A", 10);
    CacheBuilder other(mRoot / "Cache.Windows/H.Misc.cache");
    other.Add("/", "A", 10);
    mRoot.Write("Cache.Windows/B.Misc.toc", "broken table");

    CacheCatalogue catalogue(mRoot.Str());
    catalogue.ScanLocation(catalogue.GetFirstLocation());
    EXPECT_FALSE(catalogue.FindEntry(Key(0, "B.Misc", "/", "A"), true));
    EXPECT_FALSE(mRoot.Has("Cache.Windows/B.Misc.cache"));
    EXPECT_FALSE(mRoot.Has("Cache.Windows/B.Misc.toc"));
    EXPECT_TRUE(mRoot.Has("Cache.Windows/H.Misc.cache"));
    EXPECT_NE(catalogue.FindEntry(Key(0, "H.Misc", "/", "A"), true), nullptr);
}

TEST_F(CacheCatalogueTest, StrippedInstallationKeepsABrokenTable) {
    CmdLine::SetStrippedInstallationForTesting(1);
    CacheBuilder good(mRoot / "Cache.Windows/B.Misc.cache");
    good.Add("/", "A", 10);
    mRoot.Write("Cache.Windows/B.Misc.toc", "broken table");
    CacheCatalogue catalogue(mRoot.Str());
    catalogue.ScanLocation(catalogue.GetFirstLocation());
    EXPECT_EQ(catalogue.FindEntry(Key(0, "B.Misc", "/", "A"), true), nullptr);
    EXPECT_TRUE(mRoot.Has("Cache.Windows/B.Misc.cache"));
    EXPECT_TRUE(mRoot.Has("Cache.Windows/B.Misc.toc"));
}

TEST_F(CacheCatalogueTest, ListKeysInOffsetOrderOfTheConstructionLocation) {
    CacheBuilder misc(mRoot / "Cache.Windows/B.Misc.cache");
    misc.Add("/", "Zebra", 10);
    misc.Add("/", "Apple", 10);
    misc.Add("/Levels/", "Middle", 10);
    CacheBuilder ps3(mRoot / "Cache.PS3/B.Misc.cache");
    ps3.Add("/", "Other", 10);

    CacheCatalogue catalogue(mRoot.Str());
    catalogue.ScanLocation(catalogue.GetFirstLocation());
    uint8 flags[kCachePlatformCount] = {1, 0, 0, 0, 0, 0, 0, 0};
    Array<CacheKey> keys;
    catalogue.ListKeys(keys, flags);
    ASSERT_EQ(keys.Size(), 3u);
    EXPECT_STREQ(keys[0].mName.c_str(), "Zebra");
    EXPECT_STREQ(keys[1].mName.c_str(), "Apple");
    EXPECT_STREQ(keys[2].mName.c_str(), "Middle");
    EXPECT_STREQ(keys[2].mScope.c_str(), "/Levels/");

    Array<String> paths;
    flags[2] = 1;
    catalogue.ListCacheFilePaths(paths, flags);
    EXPECT_EQ(paths.Size(), 2u);
}

TEST_F(CacheCatalogueTest, WritesAndDeletesUpdateFileAndTable) {
    CacheCatalogue catalogue(mRoot.Str());
    catalogue.ScanLocation(catalogue.GetFirstLocation());
    // No file yet: the write target is made in the first location.
    CacheFile* target = catalogue.FindOrCreateWriteTarget(6, Symbol("Shaders_fr"));
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(std::string(target->mPath.CStr()), mRoot / "Cache.Windows/ShadersDx11_fr.cache");
    EXPECT_TRUE(target->mTocLoaded);

    const char data[] = "0123456789";
    EXPECT_TRUE(catalogue.ApplyWrite(*target, Symbol("/"), Symbol("Sky"), data, 10, 10, 0));
    // Listed already: nothing written.
    EXPECT_FALSE(catalogue.ApplyWrite(*target, Symbol("/"), Symbol("Sky"), data, 10, 10, 0));
    const CacheTocEntry* entry = catalogue.FindEntry(Key(6, "Shaders_fr", "/", "Sky"), true);
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(entry->mModified, 0u);  // 0 means now
    EXPECT_EQ(mRoot.Read("Cache.Windows/ShadersDx11_fr.cache").substr(0, 10), "0123456789");

    // A fresh catalogue finds the written file under the same key.
    {
        CacheCatalogue again(mRoot.Str());
        again.ScanLocation(again.GetFirstLocation());
        EXPECT_NE(again.FindEntry(Key(6, "Shaders_fr", "/", "Sky"), true), nullptr);
    }

    EXPECT_TRUE(catalogue.ApplyDelete(*target, Symbol("/"), Symbol("Sky")));
    EXPECT_EQ(catalogue.FindEntry(Key(6, "Shaders_fr", "/", "Sky"), true), nullptr);
    EXPECT_FALSE(catalogue.ApplyDelete(*target, Symbol("/"), Symbol("Sky")));
}

TEST_F(CacheCatalogueTest, SourceFileWritesSwapUnitsForBigEndianPlatforms) {
    const String savedRoot = GetRootDir();
    SetRootDirForTesting(mRoot.Str());
    mRoot.Write("Data/Table.bin", std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
    CacheCatalogue catalogue(mRoot.Str());
    struct Case {
        int32 platform;
        const char* cacheName;
        int32 width;
        std::string expected;
    } cases[] = {
        {2, "B.Data", 32, std::string("\x04\x03\x02\x01\x08\x07\x06\x05", 8)},
        {1, "B.Data", 16, std::string("\x02\x01\x04\x03\x06\x05\x08\x07", 8)},
        {0, "B.Data", 32, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},  // little-endian platform
        {2, "B.Data8", 8, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},  // other widths copy
    };
    for (const Case& c : cases) {
        CacheFile* target = catalogue.FindOrCreateWriteTarget(c.platform, Symbol(c.cacheName));
        ASSERT_TRUE(catalogue.ApplySourceWrite(*target, Symbol("/Data/"), Symbol("Table.bin"), c.width, 5))
            << c.platform << "/" << c.width;
        const CacheTocEntry* entry = catalogue.FindEntry(Key(c.platform, c.cacheName, "/Data/", "Table.bin"), true);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->mStoredSize, 8u);
        EXPECT_EQ(entry->mModified, 5u);
        const std::string path =
            std::string("Cache.") + GetCachePlatformName(c.platform) + "/" + c.cacheName + ".cache";
        EXPECT_EQ(mRoot.Read(path).substr(size_t(entry->mOffset), 8), c.expected) << c.platform << "/" << c.width;
    }
    // A missing source writes nothing.
    CacheFile* target = catalogue.FindOrCreateWriteTarget(0, Symbol("B.Data"));
    EXPECT_FALSE(catalogue.ApplySourceWrite(*target, Symbol("/Data/"), Symbol("Missing.bin"), 1, 0));
    EXPECT_EQ(catalogue.FindEntry(Key(0, "B.Data", "/Data/", "Missing.bin"), true), nullptr);
    SetRootDirForTesting(savedRoot);
}
