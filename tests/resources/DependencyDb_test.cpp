#include "resources/DependencyDb.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "App/System/CmdLine.h"
#include "resources/cache/CacheMgr.h"
#include "support/FakeCacheBackend.h"
#include "support/TempFolder.h"
#include "types/ByteArrayArchive.h"

namespace {

ScopedPath P(const char* scope, const char* name) { return ScopedPath(Symbol(scope), Symbol(name)); }
ScopedPath T(const char* name) { return P("/T/", name); }

DependencyNameList L(std::initializer_list<ScopedPath> names) {
    DependencyNameList out;
    for (const ScopedPath& n : names) out.PushBack(n);
    return out;
}

std::vector<std::string> Names(const DependencyNameList& list) {
    std::vector<std::string> out;
    for (const ScopedPath& p : list) out.push_back(p.ToString().CStr());
    return out;
}
std::vector<std::string> Names(const DependencyNameSet& set) {
    std::vector<std::string> out;
    for (const ScopedPath& p : set) out.push_back(p.ToString().CStr());
    return out;
}

// An in-memory cache for the database.
class MemoryStore : public DependencyStore {
public:
    static std::string Text(const CacheKey& key) { return CacheKeyToString(key).CStr(); }
    bool Exists(const CacheKey& key) override { return mEntries.count(Text(key)) != 0; }
    bool Read(const CacheKey& key, ByteBuffer& out) override {
        auto it = mEntries.find(Text(key));
        if (it == mEntries.end() || mFailReads) return false;
        out.Clear();
        out.Append(it->second.data(), it->second.size());
        return true;
    }
    bool Write(const CacheKey& key, const ByteBuffer& bytes, uint64 stamp) override {
        mEntries[Text(key)] = std::vector<uint8>(bytes.begin(), bytes.end());
        mStamps[Text(key)] = stamp;
        return true;
    }
    void GetActivePlatforms(uint8 out[5]) override {
        for (int i = 0; i < 5; ++i) out[i] = mActive[i];
    }
    bool IsStripped() override { return mStripped; }
    uint64 GetCurrentFileTime() override { return 0x01D0000000000000ull; }
    bool WriteGraphDump(const String& text) override {
        mDump = text.CStr();
        ++mDumps;
        return true;
    }

    std::map<std::string, std::vector<uint8>> mEntries;
    std::map<std::string, uint64> mStamps;
    uint8 mActive[5] = {1, 0, 0, 0, 0};
    bool mStripped = false;
    bool mFailReads = false;
    std::string mDump;
    int mDumps = 0;
};

class DependencyDbTest : public ::testing::Test {
protected:
    MemoryStore mStore;
    ResourceDependencyDb mDb{&mStore};

    // A: S edges to B and C; B: S edge to C.
    void MakeChain() {
        mDb.UpdateObjectEdges(T("A"), L({T("B"), T("C")}), {}, {});
        mDb.UpdateObjectEdges(T("B"), L({T("C")}), {}, {});
    }
    std::vector<std::string> Gather(const ScopedPath& name, bool all = false) {
        DependencyNameList out;
        mDb.GatherOne(name, out, all);
        return Names(out);
    }
};

TEST_F(DependencyDbTest, GatherListsDependenciesFirstAndOnce) {
    MakeChain();
    EXPECT_EQ(Gather(T("A")), (std::vector<std::string>{"/T/C", "/T/B", "/T/A"}));
    // Marks are cleared: a second call sees the same graph.
    EXPECT_EQ(Gather(T("A")), (std::vector<std::string>{"/T/C", "/T/B", "/T/A"}));
    // Several names: each node once per call; unknown names are returned as themselves.
    DependencyNameList out;
    mDb.GatherDependencies(L({T("B"), P("/U/", "Missing"), T("A")}), out, false);
    EXPECT_EQ(Names(out), (std::vector<std::string>{"/T/C", "/T/B", "/U/Missing", "/T/A"}));
}

TEST_F(DependencyDbTest, WeakEdgesOnlyWithAll) {
    mDb.UpdateObjectEdges(T("A"), {}, L({T("W")}), {});
    mDb.UpdateResourceEdges(T("W"), L({T("X")}), {}, {});
    EXPECT_EQ(Gather(T("A")), (std::vector<std::string>{"/T/A"}));
    EXPECT_EQ(Gather(T("A"), true), (std::vector<std::string>{"/T/X", "/T/W", "/T/A"}));
}

TEST_F(DependencyDbTest, ExcludedTargetsAreHiddenFromTheOwnersTraversal) {
    // N: EO X, SO Y; Y: SO X.
    mDb.UpdateObjectEdges(T("N"), L({T("Y")}), {}, L({T("X")}));
    mDb.UpdateObjectEdges(T("Y"), L({T("X")}), {}, {});
    EXPECT_EQ(Gather(T("N")), (std::vector<std::string>{"/T/Y", "/T/N"}));
    DependencyNameSet roots{T("N")}, evictable;
    mDb.CollectEvictable(roots, evictable);
    EXPECT_EQ(Names(evictable), (std::vector<std::string>{"/T/X"}));

    // M: SR Y from its resource data, EO X inherited from its parent: the
    // inherited E edge follows the SR edge, so X is reached through Y.
    mDb.UpdateObjectEdges(T("Parent"), {}, {}, L({T("X")}));
    mDb.UpdateResourceEdges(T("M"), L({T("Y")}), {}, {});
    mDb.InheritObjectEdges(T("M"), T("Parent"));
    EXPECT_EQ(Gather(T("M")), (std::vector<std::string>{"/T/X", "/T/Y", "/T/M"}));
    DependencyNameSet rootsM{T("M")}, evictableM;
    mDb.CollectEvictable(rootsM, evictableM);
    EXPECT_TRUE(evictableM.empty());

    // Boundary from N: S edges are walked, the E target X is the border.
    DependencyNameSet boundary;
    mDb.CollectBoundary(T("N"), boundary);
    EXPECT_EQ(Names(boundary), (std::vector<std::string>{"/T/X"}));
}

TEST_F(DependencyDbTest, RemoveNodeDropsEdgesAndFreesItsSlot) {
    MakeChain();
    uint32 idC = 0;
    ASSERT_TRUE(mDb.FindNode(T("C"), idC));
    mDb.RemoveNode(T("C"));
    uint32 ignored;
    EXPECT_FALSE(mDb.FindNode(T("C"), ignored));
    EXPECT_EQ(mDb.GetEdgeCount(T("A")), 1);
    EXPECT_EQ(mDb.GetEdgeCount(T("B")), 0);
    EXPECT_EQ(mDb.GetEdgeCount(T("C")), -1);
    EXPECT_EQ(Gather(T("A")), (std::vector<std::string>{"/T/B", "/T/A"}));
    // The next new name of the scope takes the freed slot.
    EXPECT_EQ(mDb.FindOrAddNode(T("D")), idC);
    DependencyNameSet referrers;
    mDb.FindReferrers(T("B"), referrers);
    EXPECT_EQ(Names(referrers), (std::vector<std::string>{"/T/A"}));
}

TEST_F(DependencyDbTest, UpdatesReplaceOnlyTheirOwnClass) {
    mDb.UpdateResourceEdges(T("A"), L({T("R1")}), L({T("R2")}), {});
    mDb.UpdateObjectEdges(T("A"), L({T("O1")}), {}, {});
    mDb.SetModified(false);
    // The same sets again: nothing changes.
    mDb.UpdateObjectEdges(T("A"), L({T("O1")}), {}, {});
    mDb.UpdateResourceEdges(T("A"), L({T("R1")}), L({T("R2")}), {});
    EXPECT_FALSE(mDb.IsModified());
    // A different object set keeps the resource edges.
    mDb.UpdateObjectEdges(T("A"), L({T("O2")}), L({T("O3")}), {});
    EXPECT_TRUE(mDb.IsModified());
    DependencyNameSet set;
    mDb.GetStrongDependencies(T("A"), set);
    EXPECT_EQ(Names(set), (std::vector<std::string>{"/T/O2", "/T/R1"}));
    mDb.GetWeakDependencies(T("A"), set);
    EXPECT_EQ(Names(set), (std::vector<std::string>{"/T/O3", "/T/R2"}));
    mDb.GetDirectDependencies(T("A"), set);
    EXPECT_EQ(set.size(), 4u);
}

TEST_F(DependencyDbTest, GraphDumpLines) {
    mDb.UpdateObjectEdges(T("A"), L({P("/U/", "B")}), {}, L({T("X")}));
    mDb.UpdateResourceEdges(T("A"), {}, L({T("W")}), {});
    String dump;
    mDb.BuildGraphDump(dump);
    EXPECT_STREQ(dump.CStr(),
                 "digraph \"Resource Deps\" {\n"
                 "\t\"/T/A\" -> \"/T/X\" // <EO>\n"
                 "\t\"/T/A\" -> \"/U/B\" // <SO>\n"
                 "\t\"/T/A\" -> \"/T/W\" // <WR>\n"
                 "}\n\n");
}

TEST_F(DependencyDbTest, FlushAndLoadRoundTrip) {
    MakeChain();
    mDb.UpdateResourceEdges(T("A"), {}, {}, L({P("/U/", "E")}));
    mDb.RemoveNode(T("Gone"));  // unknown: nothing
    mStore.mActive[1] = 1;
    mDb.Flush();
    ASSERT_EQ(mStore.mEntries.size(), 2u);
    const std::string key0 = MemoryStore::Text(ResourceDependencyDb::GetKey(0));
    const std::string key1 = MemoryStore::Text(ResourceDependencyDb::GetKey(1));
    EXPECT_EQ(key0, "/Windows/H.Misc/Dependancies.cs");
    // Only platform 0's copy carries the five platform bytes.
    EXPECT_EQ(mStore.mEntries[key0].size(), mStore.mEntries[key1].size() + 5);
    EXPECT_EQ(mStore.mStamps[key0], 0x01D0000000000000ull);
    EXPECT_EQ(mStore.mDumps, 1);

    ResourceDependencyDb loaded(&mStore);
    loaded.Load();
    DependencyNameList a, b;
    mDb.ListNames(a);
    loaded.ListNames(b);
    EXPECT_EQ(Names(a), Names(b));
    DependencyNameList gathered;
    loaded.GatherOne(T("A"), gathered, false);
    EXPECT_EQ(Names(gathered), (std::vector<std::string>{"/T/C", "/T/B", "/T/A"}));
    DependencyNameSet direct;
    loaded.GetDirectDependencies(T("A"), direct);
    EXPECT_EQ(Names(direct), (std::vector<std::string>{"/T/B", "/T/C", "/U/E"}));
    EXPECT_EQ(loaded.GetPlatforms()[0], 1);
    EXPECT_EQ(loaded.GetPlatforms()[1], 1);

    // Not modified and nothing new active: no write. A stripped run writes nothing.
    mStore.mEntries.clear();
    mDb.SetModified(false);
    mDb.Flush();
    EXPECT_TRUE(mStore.mEntries.empty());
    mStore.mStripped = true;
    mDb.SetModified(true);
    mDb.Flush();
    EXPECT_TRUE(mStore.mEntries.empty());
}

// A database is written when it changed, not on every flush: a stored copy
// that was loaded whole and left alone is not written again.
TEST_F(DependencyDbTest, UnchangedDatabaseIsWrittenOnce) {
    MakeChain();
    mDb.Flush();
    EXPECT_EQ(mStore.mDumps, 1);
    EXPECT_FALSE(mDb.IsModified());
    mDb.Flush();  // nothing changed since
    EXPECT_EQ(mStore.mDumps, 1);

    ResourceDependencyDb loaded(&mStore);
    loaded.Load();
    EXPECT_EQ(loaded.GetScopeCount(), mDb.GetScopeCount());
    EXPECT_FALSE(loaded.IsModified());
    loaded.Flush();
    EXPECT_EQ(mStore.mDumps, 1);

    // A change, or a platform that became active, writes again.
    loaded.UpdateObjectEdges(T("D"), L({T("A")}), {}, {});
    loaded.Flush();
    EXPECT_EQ(mStore.mDumps, 2);
    mStore.mActive[2] = 1;
    loaded.Flush();
    EXPECT_EQ(mStore.mDumps, 3);
    EXPECT_EQ(mStore.mEntries.count(MemoryStore::Text(ResourceDependencyDb::GetKey(2))), 1u);
}

TEST_F(DependencyDbTest, DeltaRoundTrip) {
    MakeChain();
    DependencyNameSet names{T("A"), T("B"), T("C")};
    mDb.WriteDelta(String("/Pkg/Sub/"), names, true);
    EXPECT_FALSE(mDb.IsModified());
    const CacheKey key = ResourceDependencyDb::GetDeltaKey(0, String("/Pkg/Sub/"));
    EXPECT_STREQ(key.mScope.c_str(), "/Pkg/Sub/");
    EXPECT_STREQ(key.mName.c_str(), "Dependancies.cs");

    ResourceDependencyDb mounted(&mStore);
    mounted.MountDelta(String("/Pkg/Sub/"));
    DependencyNameList out;
    mounted.GatherOne(T("A"), out, false);
    EXPECT_EQ(Names(out), (std::vector<std::string>{"/T/C", "/T/B", "/T/A"}));
    // A damaged partial copy is refused whole.
    auto& bytes = mStore.mEntries[MemoryStore::Text(key)];
    bytes.resize(bytes.size() - 3);
    ResourceDependencyDb refused(&mStore);
    refused.MountDelta(String("/Pkg/Sub/"));
    EXPECT_EQ(refused.GetScopeCount(), 0u);
}

// ---- damaged stored databases ------------------------------------------------------------

struct Damage {
    const char* name;
    std::function<void(std::vector<uint8>&)> apply;
    int32 error;
};

void PutU32(std::vector<uint8>& b, size_t at, uint32 v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8(v >> (8 * i));
}

TEST(DependencyDbLoad, DamagedDatabaseIsRefused) {
    // Valid image: 17, 72, 5 platform bytes, 1 edge, 1 scope "/T/" with 2 nodes.
    MemoryStore store;
    ResourceDependencyDb db(&store);
    db.UpdateObjectEdges(T("A"), L({T("B")}), {}, {});
    ByteBuffer image;
    ByteArrayWriter writer;
    writer.Begin(image);
    db.Write(writer, true);
    const std::vector<uint8> valid(image.begin(), image.end());
    // Offsets: edge count 13, edge 17, scope count 21, scope len 25, "/T/" 29,
    // node count 32, first node name len 36, "A" 40, first edge 41, count 45.
    ASSERT_EQ(valid.size(), 32u + 4 + (4 + 1 + 4 + 2 + 2) * 2);

    const Damage cases[] = {
        {"version", [](auto& b) { PutU32(b, 0, 16); }, kArchiveOutdated},
        {"second version", [](auto& b) { PutU32(b, 4, 71); }, kArchiveOutdated},
        {"empty", [](auto& b) { b.clear(); }, kArchiveTruncated},
        {"cut in edges", [](auto& b) { b.resize(19); }, kArchiveTruncated},
        {"cut in nodes", [](auto& b) { b.resize(b.size() - 3); }, kArchiveTruncated},
        {"huge edge count", [](auto& b) { PutU32(b, 13, 0xFFFFFFF0u); }, kArchiveTruncated},
        {"edge target scope", [](auto& b) { PutU32(b, 17, 0xA0000000u | 5u); }, kArchiveFailed},
        {"edge target node", [](auto& b) { PutU32(b, 17, 0xA0000000u | (9u << 14)); }, kArchiveFailed},
        {"edge kind", [](auto& b) { PutU32(b, 17, 0xE0000000u | (1u << 14)); }, kArchiveFailed},
        {"scope count", [](auto& b) { PutU32(b, 21, 20000); }, kArchiveFailed},
        {"node count", [](auto& b) { PutU32(b, 32, 40000); }, kArchiveFailed},
        {"edge run", [](auto& b) { PutU32(b, 41, 1); }, kArchiveFailed},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8> bytes = valid;
        c.apply(bytes);
        ResourceDependencyDb target(&store);
        target.UpdateObjectEdges(T("Old"), L({T("Thing")}), {}, {});
        ByteArrayReader reader;
        reader.SetBuffer(bytes.data(), bytes.size());
        EXPECT_FALSE(target.Read(reader, true));
        EXPECT_EQ(reader.GetError(), c.error);
        EXPECT_EQ(target.GetScopeCount(), 0u);
        EXPECT_EQ(target.GetEdgeArraySize(), 0u);
        // Through Load: refused, left empty and marked for rewriting.
        store.mEntries[MemoryStore::Text(ResourceDependencyDb::GetKey(0))] = bytes;
        ResourceDependencyDb loaded(&store);
        loaded.Load();
        EXPECT_EQ(loaded.GetScopeCount(), 0u);
    }
    // The undamaged image loads.
    ResourceDependencyDb good(&store);
    ByteArrayReader reader;
    reader.SetBuffer(valid.data(), valid.size());
    EXPECT_TRUE(good.Read(reader, true));
    EXPECT_EQ(good.GetEdgeCount(T("A")), 1);
}

TEST(DependencyDbLoad, MissingOrUnreadableEntryLeavesEmpty) {
    MemoryStore store;
    ResourceDependencyDb db(&store);
    db.Load();
    EXPECT_EQ(db.GetScopeCount(), 0u);
    store.mEntries[MemoryStore::Text(ResourceDependencyDb::GetKey(0))] = {17, 0, 0, 0};
    store.mFailReads = true;
    db.Load();
    EXPECT_EQ(db.GetScopeCount(), 0u);
}

TEST(DependencyDbCompact, DropsOldRunsAndDeletedTargets) {
    MemoryStore store;
    ResourceDependencyDb db(&store);
    db.UpdateObjectEdges(T("A"), L({T("B")}), {}, {});
    db.UpdateObjectEdges(T("A"), L({T("B"), T("C"), T("D")}), {}, {});  // grows: new run
    db.RemoveNode(T("C"));
    EXPECT_GT(db.GetEdgeArraySize(), 2u);
    db.Compact();
    EXPECT_EQ(db.GetEdgeArraySize(), 2u);
    DependencyNameSet direct;
    db.GetDirectDependencies(T("A"), direct);
    EXPECT_EQ(Names(direct), (std::vector<std::string>{"/T/B", "/T/D"}));
}

// ---- through the content cache -----------------------------------------------------------
// The default store over the real cache manager (in-memory backend) in a
// development root: what Flush writes is what Load reads back.

FakeCacheBackend* gDependencyDbFake = nullptr;
CacheThread* DependencyDbMakeFake(const String&, Symbol) {
    gDependencyDbFake = new FakeCacheBackend();
    return gDependencyDbFake;
}

class DependencyDbCacheTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sRoot = new TempFolder();
        ASSERT_TRUE(sRoot->IsValid());
        sRoot->MakeFolder("NE");  // a development installation
        SetRootDirForTesting(sRoot->Str());
        CmdLine::SetStrippedInstallationForTesting(0);
        SetCacheRootFolder(sRoot->Str());
        sPreviousFactory = SetCacheBackendFactory(&DependencyDbMakeFake);
        uint8 active[8] = {1, 1, 0, 0, 0, 0, 0, 0};
        CacheMgr::Configure(active, nullptr, 64, 0, nullptr, 0);
        ASSERT_NE(gDependencyDbFake, nullptr);
    }
    static void TearDownTestSuite() {
        ShutdownCache();
        SetCacheBackendFactory(sPreviousFactory);
        CmdLine::SetStrippedInstallationForTesting(-1);
        gDependencyDbFake = nullptr;
        delete sRoot;
        sRoot = nullptr;
    }
    void SetUp() override {
        CacheMgr::Get()->Flush();
        gDependencyDbFake->mEntries.clear();
        gDependencyDbFake->failWrites = false;
    }

    // A: S edges to B and C, an E resource edge to /U/E; B: S edge to C.
    static void Fill(ResourceDependencyDb& db) {
        db.UpdateObjectEdges(T("A"), L({T("B"), T("C")}), {}, {});
        db.UpdateObjectEdges(T("B"), L({T("C")}), {}, {});
        db.UpdateResourceEdges(T("A"), {}, {}, L({P("/U/", "E")}));
    }
    static std::vector<std::string> Gathered(ResourceDependencyDb& db, const char* name) {
        DependencyNameList out;
        db.GatherOne(T(name), out, false);
        return Names(out);
    }
    static const FakeCacheBackend::Entry* Stored(const CacheKey& key) { return gDependencyDbFake->Find(key); }

    static TempFolder* sRoot;
    static CacheBackendFactory sPreviousFactory;
    ResourceDependencyDb mDb;  // the default store
};

TempFolder* DependencyDbCacheTest::sRoot = nullptr;
CacheBackendFactory DependencyDbCacheTest::sPreviousFactory = nullptr;

TEST_F(DependencyDbCacheTest, FlushWritesEveryActivePlatformAndLoadReadsItBack) {
    ASSERT_EQ(&mDb.GetStore(), &GetDefaultDependencyStore());
    Fill(mDb);
    mDb.Flush();
    CacheMgr::Get()->Flush();

    const FakeCacheBackend::Entry* full = Stored(ResourceDependencyDb::GetKey(0));
    const FakeCacheBackend::Entry* second = Stored(ResourceDependencyDb::GetKey(1));
    ASSERT_NE(full, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Stored(ResourceDependencyDb::GetKey(2)), nullptr);
    EXPECT_EQ(full->bytes.size(), second->bytes.size() + 5);
    EXPECT_GT(full->modified, 1u);  // stamped with the current file time
    EXPECT_EQ(full->bytes[0], 17);
    EXPECT_TRUE(sRoot->Has("Temp/ResourceDeps.dot"));

    ResourceDependencyDb loaded;
    loaded.Load();
    EXPECT_EQ(Gathered(loaded, "A"), (std::vector<std::string>{"/T/C", "/T/B", "/T/A"}));
    DependencyNameSet direct;
    loaded.GetDirectDependencies(T("A"), direct);
    EXPECT_EQ(Names(direct), (std::vector<std::string>{"/T/B", "/T/C", "/U/E"}));
    EXPECT_EQ(loaded.GetPlatforms()[0], 1);
    EXPECT_EQ(loaded.GetPlatforms()[1], 1);
}

TEST_F(DependencyDbCacheTest, MissingDamagedOrOutdatedEntriesLeaveTheDatabaseEmpty) {
    Fill(mDb);
    mDb.Flush();
    CacheMgr::Get()->Flush();
    const std::vector<uint8> good = Stored(ResourceDependencyDb::GetKey(0))->bytes;

    struct Case {
        const char* name;
        std::function<void(std::vector<uint8>&)> damage;  // null: no entry at all
    };
    const Case cases[] = {
        {"missing", nullptr},
        {"truncated", [](std::vector<uint8>& b) { b.resize(b.size() - 2); }},
        {"empty", [](std::vector<uint8>& b) { b.clear(); }},
        {"outdated", [](std::vector<uint8>& b) { b[0] = 16; }},
        {"edge count past the end", [](std::vector<uint8>& b) { PutU32(b, 13, 0x10000000u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CacheMgr::Get()->Flush();
        gDependencyDbFake->mEntries.clear();
        if (c.damage) {
            std::vector<uint8> bytes = good;
            c.damage(bytes);
            gDependencyDbFake->Put(ResourceDependencyDb::GetKey(0), bytes);
        }
        ResourceDependencyDb loaded;
        loaded.Load();
        EXPECT_EQ(loaded.GetScopeCount(), 0u);
        EXPECT_EQ(loaded.GetEdgeArraySize(), 0u);
    }
}

TEST_F(DependencyDbCacheTest, PartialCopyRoundTripsThroughTheCache) {
    Fill(mDb);
    const String prefix("/Pkg/Sub/");
    mDb.WriteDelta(prefix, DependencyNameSet{T("A"), T("B")}, true);
    CacheMgr::Get()->Flush();
    EXPECT_NE(Stored(ResourceDependencyDb::GetDeltaKey(0, prefix)), nullptr);
    EXPECT_NE(Stored(ResourceDependencyDb::GetDeltaKey(1, prefix)), nullptr);

    ResourceDependencyDb mounted;
    mounted.MountDelta(prefix);
    EXPECT_EQ(Gathered(mounted, "A"), (std::vector<std::string>{"/T/C", "/T/B", "/T/A"}));
    // A package without a partial copy mounts nothing.
    ResourceDependencyDb other;
    other.MountDelta(String("/Other/"));
    EXPECT_EQ(other.GetScopeCount(), 0u);
}

TEST_F(DependencyDbCacheTest, StrippedInstallationWritesNothing) {
    Fill(mDb);
    CmdLine::SetStrippedInstallationForTesting(1);
    mDb.Flush();
    CmdLine::SetStrippedInstallationForTesting(0);
    CacheMgr::Get()->Flush();
    EXPECT_TRUE(gDependencyDbFake->mEntries.empty());
}

}  // namespace
