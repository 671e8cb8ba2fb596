#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "App/System/CmdLine.h"
#include "Base/Platform/FileSystem.h"
#include "Base/Watchdog.h"
#include "resources/DependencyDb.h"
#include "resources/LoadBatch.h"
#include "resources/ResourceMgr.h"
#include "resources/ResourcePins.h"
#include "resources/cache/CacheMgr.h"
#include "support/DevelopmentRoot.h"
#include "support/FakeCacheBackend.h"
#include "support/ResourceTestSupport.h"
#include "support/TempFolder.h"
#include "types/ObjectTypeRegistry.h"
#include "types/ResourceBase.h"
#include "types/TextFile.h"
#include "support/FileEnvironment.h"

namespace rptest {

// Loads when its ".tile" source holds "OK".
class TileRes : public ResourceBase {
    NS_DECLARE_CLASS(TileRes, ResourceBase)
public:
    const char* const* GetSourceExtensions() const override {
        static const char* const kExt[] = {".tile", nullptr};
        return kExt;
    }
    bool LoadFromSource() override {
        String content;
        const String system = MakeSystemPath(GetType()->GetPath());
        return !system.IsEmpty() && ReadTextFile(content, system) && std::strncmp(content.CStr(), "OK", 2) == 0;
    }
};

}  // namespace rptest

NS_IMPLEMENT_CLASS(rptest::TileRes, ResourceBase, "/NE/Types/RpTest/")

namespace rptest {


MemoryOnlyDependencyStore gStore;
DependencyDbHooks gHooks(&gStore);
TempFolder* gRoot = nullptr;
CacheThread* MakeFake(const String&, Symbol) { return new FakeCacheBackend(); }

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        ObjectTypeRegistry::Get().SetHooks(&gHooks);
        gRoot = CreateDevelopmentRoot({Object::GetTypeDesc(), ResourceBase::GetTypeDesc(), TileRes::GetTypeDesc()});
    }
    void TearDown() override {
        delete gRoot;
        gRoot = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment* const gEnvironment = AddFileEnvironment(new Environment);

ScopedPath Name(const char* scope, const char* name) { return ScopedPath(Symbol(scope), Symbol(name)); }
const ScopedPath kServer = Name("/NE/Types/Engine/", "Server");
const ScopedPath kClient = Name("/NE/Types/Engine/", "Client");
const ScopedPath kRegionMgr = Name("/NE/Types/Framework/", "RegionMgrImpl");
const ScopedPath kMaterials = Name("/NE/Types/Physics/", "MaterialLibrary");

std::vector<std::string> Texts(const LoadNameSet& names) {
    std::vector<std::string> out;
    for (const ScopedPath& name : names) out.push_back(name.ToString().CStr());
    return out;
}

TEST(ResourcePins, FixedNamesAreRootsAndAreNotPinned) {
    // Pinning a fixed name gives nothing but fills the root set.
    SmartPtr<ResourcePin> client = AcquirePin(kClient);
    EXPECT_FALSE(client.IsValid());
    for (const ScopedPath& name : {kServer, kClient, kRegionMgr, kMaterials}) EXPECT_TRUE(IsRootName(name));
    Array<ScopedPath> roots;
    GetRootNames(roots);
    EXPECT_GE(roots.Size(), 11u);
    EXPECT_FALSE(AcquirePin(String()).IsValid());
    EXPECT_FALSE(AcquirePin(ScopedPath()).IsValid());
    EXPECT_FALSE(AcquirePin(String("/NE/Types/Drivers/GfxDriverObj")).IsValid());
}

TEST(ResourcePins, OnePinPerNameUntilItsLastHandleGoes) {
    const ScopedPath level = Name("/NE/Levels/", "one.level");
    const uint32 before = uint32(GetPinList().Size());
    SmartPtr<ResourcePin> first = AcquirePin(String("/NE/Levels/one.level"));
    SmartPtr<ResourcePin> second = AcquirePin(level);
    ASSERT_TRUE(first.IsValid());
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_TRUE(first->mName == level);
    EXPECT_EQ(GetPinList().Size(), before + 1);
    EXPECT_TRUE(IsRootName(level));

    first.Reset();
    EXPECT_TRUE(IsRootName(level)) << "the second handle still pins it";
    EXPECT_EQ(GetPinList().Size(), before + 1);
    second.Reset();
    EXPECT_FALSE(IsRootName(level));
    EXPECT_EQ(GetPinList().Size(), before);

    // A path without a folder is pinned in the root scope; pinning again
    // after release makes a new pin.
    SmartPtr<ResourcePin> bare = AcquirePin(String("bare.level"));
    ASSERT_TRUE(bare.IsValid());
    EXPECT_TRUE(bare->mName == Name("/", "bare.level"));
    SmartPtr<ResourcePin> again = AcquirePin(String("/NE/Levels/one.level"));
    EXPECT_TRUE(IsRootName(level));
    EXPECT_TRUE(IsRootName(kServer)) << "fixed names stay";
}

TEST(ResourcePins, RootNameSetsForBatches) {
    ASSERT_FALSE(gCmdLine.Client());
    LoadNameSet server;
    AddWorldRootNames(server, false);
    EXPECT_EQ(Texts(server),
              (std::vector<std::string>{"/NE/Types/Engine/Server", "/NE/Types/Framework/RegionMgrImpl"}));
    LoadNameSet all;
    AddWorldRootNames(all, true);
    EXPECT_EQ(all.size(), 11u);
    EXPECT_EQ(all.count(kClient), 1u);
    LoadNameSet managers;
    AddManagerRootNames(managers);
    EXPECT_EQ(managers.size(), 8u);
    EXPECT_EQ(managers.count(kServer), 0u);
    EXPECT_EQ(managers.count(kMaterials), 1u);
    LoadNameSet everything;
    AddAllRootNames(everything);
    EXPECT_EQ(everything.size(), 11u);
    EXPECT_GE(ResourceMgr::Get().GetScanRequestCount(), 1u) << "a source scan was asked for";
}

TEST(ResourcePins, NameForPath) {
    gRoot->Write("NE/Tiles/grass.tile", "OK");
    LoadNameSet names;
    AddNameForPath(names, String());
    AddNameForPath(names, String("/NE/Tiles/nothing.unknown"));
    EXPECT_TRUE(names.empty());
    ResourceMgr::Get().Init();
    AddNameForPath(names, String("/NE/Tiles/grass.tile"));  // a source file gets its named type
    AddNameForPath(names, String("/NE/Types/RpTest/TileRes"));
    ResourceMgr::Get().Shutdown();
    EXPECT_EQ(names.size(), 2u);
    EXPECT_EQ(names.count(Name("/NE/Tiles/", "grass.tile")), 1u);
    EXPECT_EQ(names.count(Name("/NE/Types/RpTest/", "TileRes")), 1u);
    EXPECT_NE(ObjectTypeRegistry::Get().FindType("/NE/Tiles/grass.tile"), nullptr);
}

// A manager over a few tiles and a dependency database that evicts them from
// the server root unless something pinned reaches them.
class ResourcePinFlushTest : public ::testing::Test {
protected:
    void SetUp() override {
        mPrevious = SetCacheBackendFactory(&MakeFake);
        mLimit = ResourceMgr::GetFlushQueueLimit();
        ResourceMgr::SetFlushQueueLimit(128);
        mRunFlags = GetRunFlags();
        SetRunFlags(mRunFlags | kRunFlagInTest);
        CacheMgr::Get();
        ResourceMgr::Get().Init();
        mDb = GetRegistryDependencyDb(ObjectTypeRegistry::Get());
        ASSERT_NE(mDb, nullptr);
        for (const char* tile : {"held", "loose", "kept"})
            gRoot->Write(std::string("NE/Tiles/") + tile + ".tile", "OK");
        // The server may evict every tile; the level holds "held" and "loose" strongly.
        mDb->UpdateResourceEdges(kServer, List({}), List({}), List({"held", "loose", "kept"}));
        mDb->UpdateResourceEdges(mLevel, List({"held", "loose"}), List({}), List({}));
    }
    void TearDown() override {
        mRefs.clear();
        mDb->RemoveNode(mLevel);
        mDb->ClearEdges(kServer);
        ResourceMgr::Get().Shutdown();
        ShutdownCache();
        SetCacheBackendFactory(mPrevious);
        ResourceMgr::SetFlushQueueLimit(mLimit);
        SetRunFlags(mRunFlags);
    }

    static ScopedPath Tile(const char* name) { return Name("/NE/Tiles/", (std::string(name) + ".tile").c_str()); }
    static DependencyNameList List(std::initializer_list<const char*> names) {
        DependencyNameList out;
        for (const char* name : names) out.PushBack(Tile(name));
        return out;
    }
    static ResourceEntry* EntryOf(const char* name) {
        return ResourceMgr::Get().FindEntry(ObjectTypeRegistry::Get().FindTypeInScope(Tile(name)));
    }
    static bool Loaded(const char* name) {
        return ResourceMgr::Get().IsLoaded(EntryOf(name) ? EntryOf(name)->mType : nullptr);
    }
    TypeRes* Acquire(const char* name) {
        auto reference = std::make_unique<TypeRes>();
        ResourceMgr::Get().ResolveByName(*reference, Tile(name), nullptr);
        if (ResourceEntry* entry = ResourceMgr::Get().FindEntry(reference->GetType()))
            if (entry->mStatus == kEntryNotLoaded && entry->mObject)
                ResourceMgr::Get().Load(entry->mObject, true, false, false, false);
        mRefs.push_back(std::move(reference));
        return mRefs.back().get();
    }

    const ScopedPath mLevel = Name("/NE/Levels/", "flush.level");
    ResourceDependencyDb* mDb = nullptr;
    std::vector<std::unique_ptr<TypeRes>> mRefs;
    CacheBackendFactory mPrevious = nullptr;
    int32 mLimit = 0;
    uint32 mRunFlags = 0;
};

TEST_F(ResourcePinFlushTest, PinKeepsResourcesAcrossTheFlushAndReleasesThemWhenItGoes) {
    Acquire("held");            // referenced throughout
    Acquire("loose")->Reset();  // loaded, nobody references it (waits in the flush queue)
    Acquire("kept");            // referenced, reached by nothing pinned
    for (const char* name : {"held", "loose", "kept"}) ASSERT_TRUE(Loaded(name)) << name;
    ASSERT_EQ(EntryOf("loose")->mRefCount, 0);

    SmartPtr<ResourcePin> pin = AcquirePin(mLevel);
    uint32 flags = kBatchFlush | kBatchShared;
    RunResourceFlushStep(flags);
    EXPECT_EQ(flags, uint32(kBatchShared)) << "the heavy part runs once per batch";
    EXPECT_TRUE(Loaded("held"));
    EXPECT_TRUE(Loaded("loose"));
    EXPECT_FALSE(Loaded("kept")) << "evictable and not reached from a pin";
    EXPECT_TRUE(EntryOf("kept")->mObject.IsValid()) << "still referenced: the object stays";

    // Without the flush flag nothing is evicted.
    pin.Reset();
    RunResourceFlushStep(flags);
    EXPECT_TRUE(Loaded("held"));
    EXPECT_TRUE(Loaded("loose"));

    flags = kBatchFlush;
    RunResourceFlushStep(flags);
    EXPECT_FALSE(Loaded("held"));
    EXPECT_FALSE(Loaded("loose"));
    EXPECT_TRUE(EntryOf("held")->mObject.IsValid()) << "referenced: kept, its data released";
    ResourceEntry* loose = EntryOf("loose");
    EXPECT_TRUE(loose == nullptr || !loose->mObject.IsValid()) << "the unreferenced one is destroyed";
}

TEST_F(ResourcePinFlushTest, NothingIsEvictedWithoutTheDatabaseSayingSo) {
    Acquire("held");
    mDb->ClearEdges(kServer);
    uint32 flags = kBatchFlush;
    SmartPtr<ResourcePin> other = AcquirePin(String("/NE/Levels/other.level"));
    EXPECT_EQ(CollectEvictable(), 0u);
    RunResourceFlushStep(flags);
    EXPECT_TRUE(Loaded("held"));
}

}  // namespace rptest
