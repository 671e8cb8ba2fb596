#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "App/System/CmdLine.h"
#include "Base/Platform/FileSystem.h"
#include "Base/Platform/ChildProcess.h"
#include "Base/Log.h"
#include "Base/Platform/Clock.h"
#include "Base/String.h"
#include "support/TempFolder.h"
#include "resources/cache/CacheFile.h"
#include "resources/cache/CacheReport.h"

namespace {

// A table of contents built byte by byte, independently of the writer.
struct TocBytes {
    std::vector<uint8> bytes;

    explicit TocBytes(uint32 magic = kCacheTocMagic, uint32 version = kCacheTocVersion) {
        Put32(magic);
        Put32(version);
    }
    void Put32(uint32 v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8(v >> (8 * i)));
    }
    void Put64(uint64 v) {
        for (int i = 0; i < 8; ++i) bytes.push_back(uint8(v >> (8 * i)));
    }
    void PutName(const std::string& name) {
        for (uint32 i = 0; i < 64; ++i) bytes.push_back(i < name.size() ? uint8(name[i]) : 0);
    }
    TocBytes& Entry(const std::string& name, int32 scope, uint64 offset, uint32 stored, uint64 modified = 1000,
                    uint32 unpacked = 0, uint32 slack = 0) {
        Put64(offset);
        Put64(modified);
        Put32(stored);
        Put32(unpacked ? unpacked : stored);
        Put32(slack);
        Put32(uint32(scope));
        PutName(name);
        return *this;
    }
    TocBytes& Scope(const std::string& name, int32 parent) {
        for (int i = 0; i < 28; ++i) bytes.push_back(0xFF);
        Put32(uint32(parent));
        PutName(name);
        return *this;
    }
};

// /Levels/ (scope 1), /Levels/Town/ (scope 2) and resources in every kind of
// scope, in a data file of 220 bytes.
TocBytes ValidToc() {
    TocBytes t;
    t.Scope("Levels", 0).Scope("Town", 1);
    t.Entry("Crate", 2, 0, 100).Entry("Barrel", 1, 100, 50).Entry("Root", 0, 150, 10).Entry("NoScope", -1, 160, 40);
    t.Entry("Old", 2, 200, 20, 0);
    return t;
}
constexpr uint64 kValidFileSize = 220;

TocBytes EmptyToc() {
    TocBytes t;
    t.bytes.clear();
    return t;
}

struct Parsed {
    bool ok = false;
    CacheTocEntries entries, freeBlocks;
    CacheTocScopes scopes;
};

Parsed Parse(const std::vector<uint8>& bytes, uint64 fileSize) {
    Parsed p;
    p.ok = ReadCacheToc(bytes.data(), bytes.size(), String("test.cache"), fileSize, p.entries, p.freeBlocks, p.scopes);
    return p;
}

}  // namespace

// ---- Reading tables -----------------------------------------------------------

TEST(CacheToc, ParsesEntriesFreeBlocksAndScopes) {
    const Parsed p = Parse(ValidToc().bytes, kValidFileSize);
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.scopes.Size(), 2u);
    EXPECT_STREQ(p.scopes[0].mScope.c_str(), "/Levels/");
    EXPECT_STREQ(p.scopes[1].mScope.c_str(), "/Levels/Town/");
    EXPECT_EQ(p.scopes[1].mTocIndex, 1u);
    ASSERT_EQ(p.entries.Size(), 4u);
    ASSERT_EQ(p.freeBlocks.Size(), 1u);
    EXPECT_STREQ(p.freeBlocks[0].mName.c_str(), "Old");

    const CacheTocEntry* crate = FindCacheTocEntry(p.entries, Symbol("/Levels/Town/"), Symbol("Crate"));
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate->mTocIndex, 2u);
    EXPECT_EQ(crate->mStoredSize, 100u);
    const CacheTocEntry* root = FindCacheTocEntry(p.entries, GetRootScope(), Symbol("Root"));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->mOffset, 150u);
    EXPECT_NE(FindCacheTocEntry(p.entries, Symbol(), Symbol("NoScope")), nullptr);
    EXPECT_EQ(FindCacheTocEntry(p.entries, Symbol("/Levels/"), Symbol("Crate")), nullptr);
    for (size_t i = 1; i < p.entries.Size(); ++i)
        EXPECT_TRUE(CacheTocLess(p.entries[i - 1], p.entries[i].mScope, p.entries[i].mName));
}

TEST(CacheToc, AcceptsTheEdgesOfTheFormat) {
    struct Case {
        const char* what;
        TocBytes toc;
        uint64 fileSize;
        size_t entries, freeBlocks;
    };
    const Case cases[] = {
        {"header only", TocBytes(), 0, 0, 0},
        {"region ending at the end of the file", TocBytes().Entry("a", 0, 100, 20), 120, 1, 0},
        {"empty region at the end", TocBytes().Entry("a", 0, 120, 0), 120, 1, 0},
        {"two free blocks of one resource", TocBytes().Entry("a", 0, 0, 10, 0).Entry("a", 0, 10, 10, 0), 20, 0, 2},
        {"a resource and its free block", TocBytes().Entry("a", 0, 0, 10).Entry("a", 0, 10, 10, 0), 20, 1, 1},
        {"63-character name", TocBytes().Entry(std::string(63, 'n'), -1, 0, 1), 1, 1, 0},
        // Zero-byte table and data file (a full disk): a new cache.
        {"empty table of an empty data file", EmptyToc(), 0, 0, 0},
    };
    LogCaptureList log;
    ScopedLogCapture capture(&log);
    for (const Case& c : cases) {
        const Parsed p = Parse(c.toc.bytes, c.fileSize);
        EXPECT_TRUE(p.ok) << c.what;
        EXPECT_EQ(p.entries.Size(), c.entries) << c.what;
        EXPECT_EQ(p.freeBlocks.Size(), c.freeBlocks) << c.what;
    }
    EXPECT_EQ(log.Count(), 0u) << "a valid table is no error";
}

TEST(CacheToc, RefusesEveryMalformedTable) {
    struct Case {
        const char* what;
        std::function<void(TocBytes&)> damage;
        uint64 fileSize = kValidFileSize;
    };
    const std::vector<Case> cases = {
        {"shorter than the header", [](TocBytes& t) { t.bytes.resize(7); }},
        {"empty", [](TocBytes& t) { t.bytes.clear(); }},
        {"wrong magic", [](TocBytes& t) { t.bytes[0] ^= 1; }},
        {"version 16", [](TocBytes& t) { t.bytes[4] = 16; }},
        {"version 18", [](TocBytes& t) { t.bytes[4] = 18; }},
        {"one byte more", [](TocBytes& t) { t.bytes.push_back(0); }},
        {"one byte less", [](TocBytes& t) { t.bytes.pop_back(); }},
        {"scope parent beyond the scopes read", [](TocBytes& t) { t.Scope("X", 3); }},
        {"entry scope beyond the scopes read", [](TocBytes& t) { t.Entry("X", 3, 0, 1); }},
        {"scope index below -1", [](TocBytes& t) { t.Entry("X", -2, 0, 1); }},
        {"scope record building //", [](TocBytes& t) { t.Scope("", 0); }},
        {"scope record under the empty scope", [](TocBytes& t) { t.Scope("X", -1); }},
        {"scope component with a slash", [](TocBytes& t) { t.Scope("a/b", 0); }},
        {"scope component with a colon", [](TocBytes& t) { t.Scope("C:", 0); }},
        {"same resource twice", [](TocBytes& t) { t.Entry("Crate", 2, 0, 1); }},
        {"region one byte beyond the file", [](TocBytes& t) { t.Entry("Big", 0, 200, 21); }},
        {"offset beyond the file", [](TocBytes& t) { t.Entry("Far", 0, 221, 0); }},
        {"free block beyond the file", [](TocBytes& t) { t.Entry("Gone", 0, 219, 2, 0); }},
        {"region wrapping around", [](TocBytes& t) { t.Entry("Wrap", 0, ~uint64(0) - 5, 10); }},
        {"name without terminator", [](TocBytes& t) { t.Entry(std::string(64, 'n'), 0, 0, 1); }},
        {"data file missing", [](TocBytes&) {}, 0},
    };
    LogCaptureList log;
    ScopedLogCapture capture(&log);
    for (const Case& c : cases) {
        TocBytes t = ValidToc();
        c.damage(t);
        const uint32 before = log.Count();
        const Parsed p = Parse(t.bytes, c.fileSize);
        EXPECT_FALSE(p.ok) << c.what;
        EXPECT_TRUE(p.entries.IsEmpty() && p.freeBlocks.IsEmpty() && p.scopes.IsEmpty()) << c.what;
        EXPECT_GT(log.Count(), before) << c.what;
    }
}

TEST(CacheToc, DamagedTablesNeverYieldRegionsOutsideTheFile) {
    std::mt19937 rng(99);
    const TocBytes valid = ValidToc();
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8> bytes = valid.bytes;
        if (rng() % 3 == 0) bytes.resize(rng() % (bytes.size() + 1));
        const int flips = 1 + int(rng() % 6);
        for (int f = 0; f < flips && !bytes.empty(); ++f) bytes[rng() % bytes.size()] ^= uint8(1u << (rng() % 8));
        PushNoLogCapture();
        const int32 saved = GetDefaultLoggingFilter();
        SetLoggingFilter(nullptr, kLogNone);
        const Parsed p = Parse(bytes, kValidFileSize);
        SetLoggingFilter(nullptr, saved);
        DropLogCapture();
        if (!p.ok) continue;
        for (const CacheTocEntries* list : {&p.entries, &p.freeBlocks})
            for (const CacheTocEntry& e : *list) {
                ASSERT_LE(e.mOffset, kValidFileSize);
                ASSERT_LE(e.mStoredSize, kValidFileSize - e.mOffset);
                ASSERT_LT(e.mTocIndex, (bytes.size() - 8) / 96);
                ASSERT_LE(e.mName.Length(), 63u);
            }
        for (size_t i = 1; i < p.entries.Size(); ++i)
            ASSERT_TRUE(CacheTocLess(p.entries[i - 1], p.entries[i].mScope, p.entries[i].mName));
    }
}

TEST(CacheToc, TocPathReplacesTheExtension) {
    EXPECT_STREQ(GetCacheTocPath(String("/c/Cache.Windows/B.Misc.cache")).CStr(), "/c/Cache.Windows/B.Misc.toc");
    EXPECT_STREQ(GetCacheTocPath(String("/c/Cache.Windows/Shaders")).CStr(), "/c/Cache.Windows/Shaders.toc");
    EXPECT_STREQ(GetCacheTocPath(String("/c/a.b/Shaders")).CStr(), "/c/a.b/Shaders.toc");
}

// ---- Writing tables and placing resources ------------------------------------------------------

class CacheFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.IsValid());
        tmp.MakeFolder("Cache.Windows");
        cachePath = tmp.Str("Cache.Windows/B.Misc.cache");
        SetCacheWriteRetries(2, 0);
    }

    // Places a resource of `size` bytes filled with `fill`; returns success.
    bool Place(const char* scope, const std::string& name, uint32 size, uint32 flags, uint8 fill = 0x11,
               CacheTocEntry* placed = nullptr) {
        CacheTocEntry entry;
        entry.mScope = Symbol(scope);
        entry.mName = Symbol(name.c_str());
        entry.mStoredSize = size;
        entry.mUnpackedSize = size + 7;
        entry.mModified = 0x01D9000000000000ull + size;
        const std::vector<uint8> data(size, fill);
        if (!AllocateCacheEntry(cachePath, entry, data.data(), freeBlocks, scopes, flags)) return false;
        InsertCacheTocEntry(entries, entry);
        if (placed) *placed = entry;
        return true;
    }
    bool Delete(const char* scope, const char* name) {
        return FreeCacheEntry(cachePath, entries, FindCacheTocEntry(entries, Symbol(scope), Symbol(name)), freeBlocks);
    }
    std::string FileBytes() const { return tmp.Read("Cache.Windows/B.Misc.cache"); }
    std::string TocFileBytes() const { return tmp.Read("Cache.Windows/B.Misc.toc"); }

    // The tables on disk say what the arrays in memory say.
    void ExpectDiskMatchesMemory() {
        CacheTocEntries diskEntries, diskFree;
        CacheTocScopes diskScopes;
        ASSERT_TRUE(LoadCacheToc(cachePath, diskEntries, diskFree, diskScopes));
        auto same = [](const CacheTocEntries& a, const CacheTocEntries& b) {
            if (a.Size() != b.Size()) return false;
            for (const CacheTocEntry& x : a) {
                bool found = false;
                for (const CacheTocEntry& y : b)
                    found = found || (x.mScope == y.mScope && x.mName == y.mName && x.mOffset == y.mOffset &&
                                      x.mStoredSize == y.mStoredSize && x.mUnpackedSize == y.mUnpackedSize &&
                                      x.mSlack == y.mSlack && x.mTocIndex == y.mTocIndex &&
                                      x.mModified == y.mModified);
                if (!found) return false;
            }
            return true;
        };
        EXPECT_TRUE(same(entries, diskEntries));
        EXPECT_TRUE(same(freeBlocks, diskFree));
        EXPECT_EQ(diskScopes.Size(), scopes.Size());
    }

    TempFolder tmp;
    String cachePath;
    CacheTocEntries entries, freeBlocks;
    CacheTocScopes scopes;
};

TEST_F(CacheFiles, WrittenTableReadsBackWithScopeRecordsFirst) {
    const char* scopesUsed[] = {"/Levels/Town/", "/Levels/", "/", "", "/Sounds/Voice/En/"};
    uint64 offset = 0;
    for (int i = 0; i < 5; ++i) {
        CacheTocEntry e;
        e.mScope = Symbol(scopesUsed[i]);
        e.mName = Symbol((std::string("R") + char('a' + i)).c_str());
        e.mOffset = offset;
        e.mStoredSize = 10;
        e.mUnpackedSize = 30;
        e.mModified = 100 + i;
        e.mSlack = 2;
        offset += 12;
        InsertCacheTocEntry(entries, e);
    }
    tmp.Write("Cache.Windows/B.Misc.cache", std::string(size_t(offset), 'x'));
    ASSERT_TRUE(WriteCacheToc(GetCacheTocPath(cachePath), entries));
    // 5 entries + scope records /Levels/, /Levels/Town/, /Sounds/, /Sounds/Voice/, /Sounds/Voice/En/.
    EXPECT_EQ(TocFileBytes().size(), 8u + 96u * 10u);
    CacheTocEntries diskEntries, diskFree;
    CacheTocScopes diskScopes;
    ASSERT_TRUE(LoadCacheToc(cachePath, diskEntries, diskFree, diskScopes));
    EXPECT_EQ(diskScopes.Size(), 5u);
    ASSERT_EQ(diskEntries.Size(), entries.Size());
    for (size_t i = 0; i < entries.Size(); ++i) {
        EXPECT_EQ(diskEntries[i].mScope, entries[i].mScope);
        EXPECT_EQ(diskEntries[i].mName, entries[i].mName);
        EXPECT_EQ(diskEntries[i].mTocIndex, entries[i].mTocIndex);
        EXPECT_EQ(diskEntries[i].mSlack, 2u);
        EXPECT_EQ(diskEntries[i].mUnpackedSize, 30u);
    }
}

TEST_F(CacheFiles, ReusesItsFormerBlockWithSlackAndZeroesTheSlack) {
    CacheTocEntry old, placed;
    ASSERT_TRUE(Place("/Levels/", "Crate", 1200, 0, 0xAA, &old));
    ASSERT_TRUE(Delete("/Levels/", "Crate"));
    ASSERT_EQ(freeBlocks.Size(), 1u);
    ASSERT_TRUE(Place("/Levels/", "Crate", 1000, kCacheAllocReserveSlack, 0x11, &placed));
    EXPECT_EQ(placed.mOffset, old.mOffset);
    EXPECT_EQ(placed.mTocIndex, old.mTocIndex);
    EXPECT_EQ(placed.mSlack, 200u);  // wanted 250; waste 200 <= 378
    EXPECT_TRUE(freeBlocks.IsEmpty());
    const std::string bytes = FileBytes();
    ASSERT_EQ(bytes.size(), 1200u);
    EXPECT_EQ(bytes.substr(0, 1000), std::string(1000, '\x11'));
    EXPECT_EQ(bytes.substr(1000), std::string(200, '\0'));
    ExpectDiskMatchesMemory();
}

TEST_F(CacheFiles, WithoutSlackAFormerBlockWastingMoreThan128BytesIsNotReused) {
    ASSERT_TRUE(Place("/Levels/", "Crate", 1200, 0));
    ASSERT_TRUE(Delete("/Levels/", "Crate"));
    CacheTocEntry placed;
    ASSERT_TRUE(Place("/Levels/", "Crate", 1000, 0, 0x22, &placed));
    EXPECT_EQ(placed.mOffset, 1200u);
    EXPECT_EQ(placed.mSlack, 0u);
    EXPECT_EQ(freeBlocks.Size(), 1u);
    EXPECT_EQ(FileBytes().size(), 2200u);
    ExpectDiskMatchesMemory();
}

TEST_F(CacheFiles, NewResourcesAreAppendedWithoutSlack) {
    CacheTocEntry a, b;
    ASSERT_TRUE(Place("/Levels/", "A", 300, kCacheAllocReserveSlack, 1, &a));
    ASSERT_TRUE(Place("/Levels/", "B", 500, kCacheAllocReserveSlack, 2, &b));
    EXPECT_EQ(a.mOffset, 0u);
    EXPECT_EQ(a.mSlack, 0u);
    EXPECT_EQ(a.mTocIndex, 1u);  // after the scope record of /Levels/
    EXPECT_EQ(b.mOffset, 300u);
    EXPECT_EQ(b.mTocIndex, 2u);
    EXPECT_EQ(FileBytes().size(), 800u);
    ExpectDiskMatchesMemory();
}

TEST_F(CacheFiles, TooSmallFormerBlockAppendsWithRoomToGrow) {
    ASSERT_TRUE(Place("/Levels/", "Crate", 900, 0, 0xAA));
    ASSERT_TRUE(Delete("/Levels/", "Crate"));
    CacheTocEntry placed;
    ASSERT_TRUE(Place("/Levels/", "Crate", 1000, kCacheAllocReserveSlack, 0x33, &placed));
    EXPECT_EQ(placed.mOffset, 900u);
    EXPECT_EQ(placed.mSlack, 250u);
    const std::string bytes = FileBytes();
    ASSERT_EQ(bytes.size(), 900u + 1000u + 250u);
    EXPECT_EQ(bytes.substr(900, 1000), std::string(1000, '\x33'));
    EXPECT_EQ(bytes.substr(1900), std::string(250, '\0'));
    ExpectDiskMatchesMemory();
}

TEST_F(CacheFiles, SlackGrowsWithTheNumberOfFormerBlocks) {
    struct Case {
        int former;
        uint32 slack;
    };
    const Case cases[] = {{1, 250}, {2, 500}, {3, 1000}, {4, 2000}, {5, 2000}};
    for (const Case& c : cases) {
        entries.Clear();
        freeBlocks.Clear();
        scopes.Clear();
        DeleteFileForced(cachePath);
        DeleteFileForced(GetCacheTocPath(cachePath));
        // Former places that are all too small for the new version.
        for (int i = 0; i < c.former; ++i) {
            ASSERT_TRUE(Place("/S/", "R", 10 + 190 * uint32(i), 0));
            ASSERT_TRUE(Delete("/S/", "R"));
        }
        CacheTocEntry placed;
        ASSERT_TRUE(Place("/S/", "R", 1000, kCacheAllocReserveSlack, 1, &placed));
        EXPECT_EQ(placed.mSlack, c.slack) << c.former;
        ExpectDiskMatchesMemory();
    }
}

TEST_F(CacheFiles, RootAndEmptyScopesNeverTakeAnotherResourcesBlock) {
    for (const char* scope : {"/", ""}) {
        ASSERT_TRUE(Place(scope, "Other", 1000, 0));
        ASSERT_TRUE(Delete(scope, "Other"));
        CacheTocEntry placed;
        const uint64 end = FileBytes().size();
        ASSERT_TRUE(Place(scope, "Mine", 1000, 0, 5, &placed));
        EXPECT_EQ(placed.mOffset, end) << "scope '" << scope << "'";
        // Its own former block is reused.
        ASSERT_TRUE(Delete(scope, "Mine"));
        ASSERT_TRUE(Place(scope, "Mine", 1000, 0, 6, &placed));
        EXPECT_EQ(placed.mOffset, end);
    }
    ExpectDiskMatchesMemory();
}

TEST_F(CacheFiles, ScopedResourceTakesTheSmallestFittingFreeBlockAfterItsScopeRecord) {
    CacheTocEntry b;
    ASSERT_TRUE(Place("/", "Early", 1000, 0));                  // record 0, before /Levels/
    ASSERT_TRUE(Place("/Levels/", "A", 1100, 0));               // scope record 1, record 2
    ASSERT_TRUE(Place("/Levels/", "B", 1010, 0, 0x11, &b));     // record 3
    ASSERT_TRUE(Place("/Levels/", "C", 1050, 0));               // record 4
    for (const char* name : {"A", "B", "C"}) ASSERT_TRUE(Delete("/Levels/", name));
    ASSERT_TRUE(Delete("/", "Early"));
    CacheTocEntry placed;
    ASSERT_TRUE(Place("/Levels/", "D", 1000, 0, 0x44, &placed));
    EXPECT_EQ(placed.mOffset, b.mOffset);  // capacity 1010 beats 1050 and 1100; Early (1000) lies before the scope
    EXPECT_EQ(placed.mTocIndex, b.mTocIndex);
    EXPECT_EQ(placed.mSlack, 10u);
    ExpectDiskMatchesMemory();

    // A scope that has no record yet takes no other resource's block.
    const uint64 end = FileBytes().size();
    ASSERT_TRUE(Place("/Other/", "X", 1000, 0, 0x55, &placed));
    EXPECT_EQ(placed.mOffset, end);
    ExpectDiskMatchesMemory();
}

TEST_F(CacheFiles, DeletingKeepsTheDataAndTheRecordsOffset) {
    CacheTocEntry placed;
    ASSERT_TRUE(Place("/Levels/", "Crate", 500, 0, 0x77, &placed));
    ASSERT_TRUE(Place("/Levels/", "Barrel", 300, 0, 0x78));
    const std::string dataBefore = FileBytes();
    const std::string tocBefore = TocFileBytes();
    ASSERT_TRUE(Delete("/Levels/", "Crate"));
    EXPECT_EQ(FileBytes(), dataBefore);
    const std::string tocAfter = TocFileBytes();
    ASSERT_EQ(tocAfter.size(), tocBefore.size());
    const size_t record = 8 + 96 * placed.mTocIndex;
    EXPECT_EQ(tocAfter.substr(record, 8), tocBefore.substr(record, 8));
    EXPECT_EQ(tocAfter.substr(record + 8, 8), std::string(8, '\0'));
    EXPECT_EQ(tocAfter.substr(record + 16), tocBefore.substr(record + 16));
    EXPECT_EQ(FindCacheTocEntry(entries, Symbol("/Levels/"), Symbol("Crate")), nullptr);
    ExpectDiskMatchesMemory();
}

TEST_F(CacheFiles, CallerWrittenDataStillReservesItsSlack) {
    ASSERT_TRUE(Place("/Levels/", "Crate", 900, 0));
    ASSERT_TRUE(Delete("/Levels/", "Crate"));
    CacheTocEntry entry;
    entry.mScope = Symbol("/Levels/");
    entry.mName = Symbol("Crate");
    entry.mStoredSize = 1000;
    entry.mUnpackedSize = 1000;
    entry.mModified = 5;
    ASSERT_TRUE(AllocateCacheEntry(cachePath, entry, nullptr, freeBlocks, scopes, kCacheAllocReserveSlack | kCacheAllocNoData));
    InsertCacheTocEntry(entries, entry);
    EXPECT_EQ(entry.mOffset, 900u);
    EXPECT_EQ(entry.mSlack, 250u);
    EXPECT_EQ(FileBytes().size(), 900u + 1000u + 250u);  // the region is reserved to its end
    CacheTocEntry next;
    ASSERT_TRUE(Place("/Levels/", "Next", 10, 0, 1, &next));
    EXPECT_EQ(next.mOffset, 2150u);
    ExpectDiskMatchesMemory();
}

TEST_F(CacheFiles, NamesLongerThan63CharactersAreRefused) {
    LogCaptureList log;
    ScopedLogCapture capture(&log);
    ASSERT_TRUE(Place("/Levels/", std::string(63, 'n'), 10, 0));
    const std::string data = FileBytes();
    const std::string toc = TocFileBytes();
    EXPECT_FALSE(Place("/Levels/", std::string(64, 'n'), 10, 0));
    EXPECT_FALSE(Place(("/" + std::string(64, 's') + "/").c_str(), "short", 10, 0));
    EXPECT_EQ(FileBytes(), data);
    EXPECT_EQ(TocFileBytes(), toc);
    EXPECT_GE(log.Count(), 2u);

    CacheTocEntry longName;
    longName.mScope = GetRootScope();
    longName.mName = Symbol(std::string(64, 'm').c_str());
    longName.mModified = 1;
    InsertCacheTocEntry(entries, longName);
    EXPECT_FALSE(WriteCacheToc(GetCacheTocPath(cachePath), entries));
    EXPECT_EQ(TocFileBytes(), toc);
}

TEST_F(CacheFiles, OpeningForWriteGivesUpAfterBoundedRetries) {
    LogCaptureList log;
    ScopedLogCapture capture(&log);
    tmp.Write("Cache.Windows/held.cache", "x");
    FileHandle holder = OpenFile(tmp.Str("Cache.Windows/held.cache"), 2);  // exclusive
    ASSERT_NE(holder, nullptr);
    SetCacheWriteRetries(3, 0);
    EXPECT_EQ(OpenCacheFileForWrite(tmp.Str("Cache.Windows/held.cache")), nullptr);
    CloseHandleAndClear(holder);
    FileHandle again = OpenCacheFileForWrite(tmp.Str("Cache.Windows/held.cache"));
    EXPECT_NE(again, nullptr);
    CloseHandleAndClear(again);

    EXPECT_EQ(OpenCacheFileForWrite(tmp.Str("Missing/Folder/x.cache")), nullptr);
    EXPECT_FALSE(log.IsEmpty());

    // A placement into a folder that does not exist fails cleanly.
    cachePath = tmp.Str("Missing/B.Misc.cache");
    EXPECT_FALSE(Place("/Levels/", "Crate", 10, 0));
    EXPECT_TRUE(entries.IsEmpty());
}

TEST(WriteBytesToFile, CreatesOrTruncates) {
    TempFolder tmp;
    ASSERT_TRUE(WriteBytesToFile(tmp.Str("a.bin"), "hello world", 11));
    ASSERT_TRUE(WriteBytesToFile(tmp.Str("a.bin"), "bye", 3));
    EXPECT_EQ(tmp.Read("a.bin"), "bye");
    EXPECT_FALSE(WriteBytesToFile(tmp.Str("no/such/a.bin"), "x", 1));
}

// ---- Cache report ---------------------------------------------------------------------

TEST(CacheReport, Savings) {
    struct Case {
        uint32 stored, unpacked, savings;
    };
    const Case cases[] = {{250, 1000, 75}, {1000, 1000, 0}, {0, 0, 0}, {5, 0, 0}, {1, 3, 67}, {4000000000u, 4000000000u, 0}};
    for (const Case& c : cases) EXPECT_EQ(CacheReportSavings(c.stored, c.unpacked), c.savings) << c.stored << "/" << c.unpacked;
}

TEST(CacheReport, PathsAndRows) {
    EXPECT_STREQ(GetCacheReportPath(String("/data/Cache/"), true).CStr(), "/Temp/Cache.csv");
    EXPECT_STREQ(GetCacheReportPath(String("/data/DLC1/"), false).CStr(), "/Temp/DLC1Cache.csv");
    EXPECT_STREQ(GetCacheReportPath(String("/data/DLC2"), false).CStr(), "/Temp/DLC2Cache.csv");

    setenv("TZ", "UTC", 1);
    tzset();
    CacheTocEntries entries;
    CacheTocEntry raw;
    raw.mScope = Symbol("/Levels/Town/");
    raw.mName = Symbol("Crate");
    raw.mStoredSize = raw.mUnpackedSize = 1000;
    raw.mModified = Platform::UnixTimeToFileTime(1709647629, 123000000);  // 2024-03-05 14:07:09.123
    entries.PushBack(raw);
    CacheTocEntry empty;
    empty.mScope = GetRootScope();
    empty.mName = Symbol("Empty");
    empty.mModified = raw.mModified;
    entries.PushBack(empty);

    String text;
    AppendCacheReportHeader(text);
    const CacheReportFile file{"Windows", Symbol("B.Misc"), &entries};
    AppendCacheReportRows(text, file);
    EXPECT_STREQ(text.CStr(),
                 "Platform,Block,File,Original,Compressed,Savings,Modified\n"
                 "Windows,B.Misc,/Levels/Town/Crate,1000,1000,0%,2024/03/05 14:07:09.123\n"
                 "Windows,B.Misc,/Empty,0,0,0%,2024/03/05 14:07:09.123\n");
}

TEST(CacheReport, WritesOneReportPerLocation) {
    TempFolder root;
    ASSERT_TRUE(root.IsValid());
    SetRootDirForTesting(root.Str());
    CacheTocEntries entries;
    CacheTocEntry e;
    e.mScope = GetRootScope();
    e.mName = Symbol("A");
    e.mStoredSize = 10;
    e.mUnpackedSize = 40;
    entries.PushBack(e);
    const CacheReportFile file{"Dx9", Symbol("Shaders"), &entries};
    EXPECT_TRUE(WriteCacheReport(&file, 1, root.Str("Main/"), true));
    EXPECT_TRUE(WriteCacheReport(nullptr, 0, root.Str("DLC1/"), false));
    const std::string main = root.Read("Temp/Cache.csv");
    EXPECT_EQ(main.substr(0, main.find('\n') + 1), "Platform,Block,File,Original,Compressed,Savings,Modified\n");
    EXPECT_NE(main.find("Dx9,Shaders,/A,40,10,75%,"), std::string::npos);
    EXPECT_EQ(root.Read("Temp/DLC1Cache.csv"), "Platform,Block,File,Original,Compressed,Savings,Modified\n");
}
