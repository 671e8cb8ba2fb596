#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "App/System/CmdLine.h"
#include "Base/Platform/FileSystem.h"
#include "resources/ResourceLoad.h"
#include "resources/ResourceMgr.h"
#include "resources/cache/CacheMgr.h"
#include "support/DevelopmentRoot.h"
#include "support/FakeCacheBackend.h"
#include "support/TempFolder.h"
#include "types/ObjectTypeRegistry.h"
#include "types/ResourceBase.h"
#include "types/TextFile.h"
#include "types/TypeList.h"
#include "support/FileEnvironment.h"

namespace rftest {

// Loads from its ".card" source: "OK" is valid, anything else is malformed.
class CardRes : public ResourceBase {
    NS_DECLARE_CLASS(CardRes, ResourceBase)
public:
    static int sReleased;
    static int sDestroyed;
    ~CardRes() override { ++sDestroyed; }
    const char* const* GetSourceExtensions() const override {
        static const char* const kExt[] = {".card", nullptr};
        return kExt;
    }
    bool LoadFromSource() override {
        String content;
        String system = MakeSystemPath(GetType()->GetPath());
        return !system.IsEmpty() && ReadTextFile(content, system) && std::strncmp(content.CStr(), "OK", 2) == 0;
    }
    void ReleaseData() override {
        ++sReleased;
        ResourceBase::ReleaseData();
    }
};
int CardRes::sReleased = 0;
int CardRes::sDestroyed = 0;

}  // namespace rftest

NS_IMPLEMENT_CLASS(rftest::CardRes, ResourceBase, "/NE/Types/RfTest/")

namespace rftest {

TempFolder* gRoot = nullptr;
CacheThread* MakeFake(const String&, Symbol) { return new FakeCacheBackend(); }

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        gRoot = CreateDevelopmentRoot({Object::GetTypeDesc(), ResourceBase::GetTypeDesc(), CardRes::GetTypeDesc()});
        gRoot->Write("NE/Cards/.keep", "");
    }
    void TearDown() override {
        delete gRoot;
        gRoot = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment* const gEnvironment = AddFileEnvironment(new Environment);

// Each test runs on a fresh manager with its own flush bound.
class ResourceFlushTest : public ::testing::Test {
protected:
    void SetUp() override {
        mPrevious = SetCacheBackendFactory(&MakeFake);
        mLimit = ResourceMgr::GetFlushQueueLimit();
        CacheMgr::Get();
        ResourceMgr::Get().Init();
        CardRes::sReleased = 0;
        CardRes::sDestroyed = 0;
    }
    void TearDown() override {
        mRefs.clear();
        ResourceMgr::Get().Shutdown();
        ShutdownCache();
        SetCacheBackendFactory(mPrevious);
        ResourceMgr::SetFlushQueueLimit(mLimit);
    }

    static ResourceMgr& Mgr() { return ResourceMgr::Get(); }
    static std::string PathOf(int i) {
        char name[64];
        std::snprintf(name, sizeof name, "/NE/Cards/c%03d.card", i);
        return name;
    }
    // Writes the source of card i and returns a loaded, counted reference to it.
    TypeRes* Acquire(int i, const char* content = "OK") {
        const std::string path = PathOf(i);
        gRoot->Write(path.substr(1), content);
        auto reference = std::make_unique<TypeRes>();
        Mgr().ResolveByPath(*reference, String(path.c_str()), nullptr);
        if (ResourceEntry* entry = Mgr().FindEntry(reference->GetType()))
            if (entry->mStatus == kEntryNotLoaded && entry->mObject)
                Mgr().Load(entry->mObject, true, false, false, false);
        mRefs.push_back(std::move(reference));
        return mRefs.back().get();
    }
    static ResourceEntry* EntryOf(const TypeRes& reference) { return Mgr().FindEntry(reference.GetType()); }
    static ResourceEntry* EntryOf(int i) {
        return Mgr().FindEntry(ObjectTypeRegistry::Get().FindTypeInScope(ScopedPath(String(PathOf(i).c_str()), Symbol("/"))));
    }
    static bool Loaded(const ResourceEntry* entry) {
        return entry && entry->mStatus == kEntryLoaded && entry->mObject.IsValid();
    }

    std::vector<std::unique_ptr<TypeRes>> mRefs;
    CacheBackendFactory mPrevious = nullptr;
    int32 mLimit = 0;
};

TEST_F(ResourceFlushTest, BoundedQueueUnloadsOnlyTheOldestReleased) {
    ResourceMgr::SetFlushQueueLimit(128);
    constexpr int kCount = 200;
    std::vector<TypeRes*> refs;
    std::vector<ResourceEntry*> entries;
    for (int i = 0; i < kCount; ++i) {
        refs.push_back(Acquire(i));
        entries.push_back(EntryOf(*refs.back()));
        ASSERT_TRUE(Loaded(entries.back())) << PathOf(i);
    }
    EXPECT_EQ(Mgr().GetLoadedCount(), uint32(kCount));
    const int destroyedBefore = CardRes::sDestroyed;
    for (TypeRes* reference : refs) reference->Reset();

    int unloaded = 0;
    for (int i = 0; i < kCount; ++i) {
        const bool expectUnloaded = i < 73;
        EXPECT_EQ(!Loaded(entries[i]), expectUnloaded) << PathOf(i);
        if (expectUnloaded) {
            EXPECT_EQ(entries[i]->mStatus, kEntryNotLoaded);
            EXPECT_FALSE(entries[i]->mObject.IsValid()) << "the object is destroyed";
        }
        unloaded += Loaded(entries[i]) ? 0 : 1;
    }
    EXPECT_EQ(unloaded, 73);
    EXPECT_EQ(CardRes::sDestroyed - destroyedBefore, 73);
    EXPECT_EQ(CardRes::sReleased, 73);
    EXPECT_EQ(Mgr().GetFlushQueueSize(), 127u);
    EXPECT_EQ(Mgr().GetLoadedCount(), 127u);

    // A full pass empties the queue and purges the records that hold nothing.
    const uint32 before = Mgr().GetEntryCount();
    Mgr().Flush(true);
    EXPECT_EQ(Mgr().GetFlushQueueSize(), 0u);
    EXPECT_EQ(Mgr().GetLoadedCount(), 0u);
    EXPECT_EQ(CardRes::sDestroyed - destroyedBefore, kCount);
    EXPECT_EQ(Mgr().GetEntryCount(), before - uint32(kCount));
    EXPECT_EQ(EntryOf(0), nullptr);
}

TEST_F(ResourceFlushTest, UnboundedQueueUnloadsAndPurgesAtOnce) {
    ResourceMgr::SetFlushQueueLimit(0);
    TypeRes* reference = Acquire(1);
    ASSERT_TRUE(Loaded(EntryOf(*reference)));
    const uint32 before = Mgr().GetEntryCount();
    const int destroyedBefore = CardRes::sDestroyed;
    reference->Reset();
    EXPECT_EQ(CardRes::sDestroyed - destroyedBefore, 1);
    EXPECT_EQ(EntryOf(1), nullptr) << "the emptied entry is purged";
    EXPECT_EQ(Mgr().GetEntryCount(), before - 1);
    EXPECT_EQ(Mgr().GetFlushQueueSize(), 0u);
    // Asking again builds a fresh entry and loads again.
    TypeRes* again = Acquire(1);
    EXPECT_TRUE(Loaded(EntryOf(*again)));
}

TEST_F(ResourceFlushTest, ReferencedAgainWhileQueuedStaysLoaded) {
    ResourceMgr::SetFlushQueueLimit(3);
    TypeRes* kept = Acquire(0);
    ResourceEntry* keptEntry = EntryOf(*kept);
    kept->Reset();  // queued: 1 of 3
    TypeRes* back = Acquire(0);  // referenced again before it reaches the front
    ASSERT_EQ(EntryOf(*back), keptEntry);
    TypeRes* a = Acquire(1);
    TypeRes* b = Acquire(2);
    TypeRes* c = Acquire(3);
    a->Reset();
    b->Reset();  // 3 queued: the pass drops the stale occurrence of the referenced one
    EXPECT_TRUE(Loaded(keptEntry));
    EXPECT_EQ(keptEntry->mFlushQueued, 0);
    EXPECT_TRUE(Loaded(EntryOf(1)));
    EXPECT_EQ(Mgr().GetFlushQueueSize(), 2u);
    c->Reset();  // 3 queued again: card 1, the oldest, goes
    EXPECT_FALSE(Loaded(EntryOf(1)));
    EXPECT_TRUE(Loaded(EntryOf(2)));
    EXPECT_TRUE(Loaded(EntryOf(3)));
    EXPECT_TRUE(Loaded(keptEntry)) << "still referenced";
    EXPECT_EQ(Mgr().GetFlushQueueSize(), 2u);
}

TEST_F(ResourceFlushTest, FragileAndLoadingEntriesArePutBackAndThePassEnds) {
    ResourceMgr::SetFlushQueueLimit(2);
    TypeRes* fragile = Acquire(10);
    TypeRes* busy = Acquire(11);
    ResourceEntry* fragileEntry = EntryOf(*fragile);
    ResourceEntry* busyEntry = EntryOf(*busy);
    fragileEntry->mType->mTypeFlags |= ObjectType::kFlagFragile;
    fragile->Reset();
    busy->Reset();  // 2 queued: the bounded pass puts back the fragile one, unloads the other
    EXPECT_TRUE(Loaded(fragileEntry));
    EXPECT_FALSE(Loaded(busyEntry));
    EXPECT_EQ(fragileEntry->mFlushQueued, 1);

    // A load in progress survives even a full pass, which still terminates.
    TypeRes* loading = Acquire(12);
    ResourceEntry* loadingEntry = EntryOf(*loading);
    loadingEntry->mStatus = kEntryLoadingSource;
    loading->Reset();  // the bounded pass puts both back and stops where it began
    EXPECT_TRUE(Loaded(fragileEntry));
    EXPECT_EQ(Mgr().GetFlushQueueSize(), 2u);
    Mgr().Flush(true);
    EXPECT_TRUE(loadingEntry->mObject.IsValid());
    EXPECT_EQ(loadingEntry->mFlushQueued, 1);
    EXPECT_EQ(Mgr().GetFlushQueueSize(), 1u);
    EXPECT_FALSE(fragileEntry->mObject.IsValid()) << "a full pass unloads fragile types";
    fragileEntry = nullptr;  // purged
    loadingEntry->mStatus = kEntryLoaded;
    Mgr().Flush(true);
    EXPECT_EQ(Mgr().GetFlushQueueSize(), 0u);
    EXPECT_EQ(EntryOf(12), nullptr);
}

TEST_F(ResourceFlushTest, SuspendedFlushingKeepsEverything) {
    ResourceMgr::SetFlushQueueLimit(0);
    TypeRes* reference = Acquire(20);
    ResourceEntry* entry = EntryOf(*reference);
    Mgr().SetFlushSuspended(true);
    reference->Reset();
    EXPECT_TRUE(Loaded(entry));
    Mgr().SetFlushSuspended(false);
    Mgr().Flush(false);
    EXPECT_EQ(EntryOf(20), nullptr);
}

TEST_F(ResourceFlushTest, UnloadWithoutDestroyResetsTheObjectInPlace) {
    TypeRes* reference = Acquire(30);
    ResourceEntry* entry = EntryOf(*reference);
    Object* object = entry->mObject.Get();
    entry->mDependencies.PushBack(String("/NE/Cards/other.card"));
    struct Case {
        bool destroy;
        bool objectKept;
    } cases[] = {{false, true}, {true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destroy ? "destroy" : "keep");
        if (entry->mStatus != kEntryLoaded) Mgr().Load(entry->mObject, true, false, false, false);
        Mgr().Unload(*entry, c.destroy);
        EXPECT_EQ(entry->mStatus, kEntryNotLoaded);
        EXPECT_TRUE(entry->mDependencies.IsEmpty());
        EXPECT_EQ(entry->mObject.IsValid(), c.objectKept);
        if (c.objectKept) {
            EXPECT_EQ(entry->mObject.Get(), object) << "same object, reset in place";
            EXPECT_EQ(ObjectCast<ResourceBase>(entry->mObject.Get())->GetState(), kResourceUnloaded);
        }
    }
    EXPECT_EQ(Mgr().GetLoadedCount(), 0u);
}

TEST_F(ResourceFlushTest, FailedResourceLoadsAgainOnlyAfterClearFailure) {
    TypeRes* reference = Acquire(40, "broken");
    ResourceEntry* entry = EntryOf(*reference);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->mStatus, kEntryFailed);
    gRoot->Write(PathOf(40).substr(1), "OK");
    Mgr().Load(entry->mObject, true, false, false, false);
    EXPECT_EQ(entry->mStatus, kEntryFailed) << "a failure sticks";
    EXPECT_FALSE(Mgr().ClearFailure(String("/NE/Cards/unknown.card"), nullptr));
    EXPECT_TRUE(Mgr().ClearFailure(String(PathOf(40).c_str()), nullptr));
    EXPECT_EQ(entry->mStatus, kEntryNotLoaded);
    EXPECT_EQ(ObjectCast<ResourceBase>(entry->mObject.Get())->GetState(), kResourceUnloaded);
    Mgr().Load(entry->mObject, true, false, false, false);
    EXPECT_TRUE(Loaded(entry));
}

}  // namespace rftest
