#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "App/System/CmdLine.h"
#include "Base/Platform/FileSystem.h"
#include "Base/Timer.h"
#include "resources/LoadBatch.h"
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

namespace lbtest {

std::vector<std::string> gOrder;  // names in the order they finished loading

bool ReadSource(ResourceBase& resource) {
    String content;
    String system = MakeSystemPath(resource.GetType()->GetPath());
    if (system.IsEmpty() || !ReadTextFile(content, system) || std::strncmp(content.CStr(), "OK", 2) != 0) return false;
    gOrder.push_back(resource.GetType()->GetName().c_str());
    return true;
}

// Cached, loads first (priority 10).
class FirstRes : public ResourceBase {
    NS_DECLARE_CLASS(FirstRes, ResourceBase)
    const char* const* GetSourceExtensions() const override {
        static const char* const kExt[] = {".first", nullptr};
        return kExt;
    }
    bool IsCached() const override { return true; }
    int32 GetLoadPriority() const override { return 10; }
    bool LoadFromSource() override { return ReadSource(*this); }
    bool ReadCacheBody(CacheHandle*) override {
        gOrder.push_back(GetType()->GetName().c_str());
        return true;
    }
};

// Read from source, loads last (priority 50).
class LastRes : public ResourceBase {
    NS_DECLARE_CLASS(LastRes, ResourceBase)
    const char* const* GetSourceExtensions() const override {
        static const char* const kExt[] = {".last", nullptr};
        return kExt;
    }
    int32 GetLoadPriority() const override { return 50; }
    bool LoadFromSource() override { return ReadSource(*this); }
};

}  // namespace lbtest

NS_IMPLEMENT_CLASS(lbtest::FirstRes, ResourceBase, "/NE/Types/LbTest/")
NS_IMPLEMENT_CLASS(lbtest::LastRes, ResourceBase, "/NE/Types/LbTest/")

namespace lbtest {

TempFolder* gRoot = nullptr;
FakeCacheBackend* gFake = nullptr;
CacheThread* MakeFake(const String&, Symbol) {
    gFake = new FakeCacheBackend();
    return gFake;
}

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        gRoot = CreateDevelopmentRoot({Object::GetTypeDesc(), ResourceBase::GetTypeDesc(), FirstRes::GetTypeDesc(), LastRes::GetTypeDesc()});
    }
    void TearDown() override {
        delete gRoot;
        gRoot = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment* const gEnvironment = AddFileEnvironment(new Environment);

ScopedPath Name(const char* scope, const char* name) { return ScopedPath{Symbol(scope), Symbol(name)}; }

class LoadBatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        mPrevious = SetCacheBackendFactory(&MakeFake);
        CacheMgr::Get();
        ResourceMgr::Get().Init();
        SetLoadingAsynchronously(false);
        gOrder.clear();
    }
    void TearDown() override {
        SetLoadingAsynchronously(true);
        ResourceMgr::Get().Shutdown();
        ShutdownCache();
        SetCacheBackendFactory(mPrevious);
    }
    // A fresh cache header for a FirstRes source file.
    static void Cache(const char* name) {
        std::string file = std::string("Lvl/") + name;
        gRoot->Write(file, "OK");
        ResourceMgr& manager = ResourceMgr::Get();
        ObjectType* type = manager.FindTypeByPath(String((std::string("/") + file).c_str()), nullptr);
        ResourceEntry* entry = manager.FindEntry(type);
        ASSERT_NE(entry, nullptr);
        Array<ScopedPath> sources;
        sources.PushBack(Name("/Lvl/", name));
        Array<uint8> own;
        for (int i = 0; i < 4; ++i) own.PushBack(uint8(ResourceBase::kBaseVersion >> (8 * i)));
        Array<uint8> header;
        BuildResourceHeader(header, 0, sources, String(), own, Array<String>());
        CacheKey key = MakeResourceCacheKey(*entry, kStreamHeader);
        gFake->Put(key, std::vector<uint8>(header.begin(), header.end()));
        gFake->mEntries[FakeCacheBackend::MakeKey(key)].modified =
            GetFileWriteTime(MakeSystemPath(String((std::string("/") + file).c_str())));
    }
    static int32 StateOf(const char* path) {
        ResourceMgr& manager = ResourceMgr::Get();
        ResourceEntry* entry = manager.FindEntry(manager.FindTypeByPath(String(path), nullptr));
        ResourceBase* resource = entry ? ObjectCast<ResourceBase>(entry->mObject.Get()) : nullptr;
        return resource ? resource->GetState() : -1;
    }
    CacheBackendFactory mPrevious = nullptr;
};

TEST_F(LoadBatchTest, GroupKeysOrderByPriorityThenLanguage) {
    EXPECT_LT(ResourceLoadBatch::ComputeGroupKey(10, 0, false), ResourceLoadBatch::ComputeGroupKey(50, 0, false));
    EXPECT_LT(ResourceLoadBatch::ComputeGroupKey(10, 0, true), ResourceLoadBatch::ComputeGroupKey(10, 0, false));
    EXPECT_LT(ResourceLoadBatch::ComputeGroupKey(10, 0, false), ResourceLoadBatch::ComputeGroupKey(10, 5, true));
    EXPECT_EQ(ResourceLoadBatch::ComputeGroupKey(90, 0, false), (90u << 24) + 1u);
}

TEST_F(LoadBatchTest, GroupsLoadInKeyOrderWithinTheFrameBudget) {
    gRoot->Write("Lvl/z.last", "OK");
    gRoot->Write("Lvl/y.last", "OK");
    Cache("a.first");
    Cache("b.first");
    FakeTimerClock clock;
    LoadNameSet names = {Name("/Lvl/", "z.last"), Name("/Lvl/", "a.first"), Name("/Lvl/", "y.last"),
                         Name("/Lvl/", "b.first")};
    SmartPtr<ResourceLoadBatch> batch;
    AcquireLoadBatch(batch, names, kBatchShared, 1);
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->GetProgress(), 0.0f);
    EXPECT_TRUE(IsSharedBatchActive(1));
    // The frame's budget is already spent: every call does exactly one step.
    int frames = 0;
    float last = 0.0f;
    while (IsSharedBatchActive(1) && frames < 200) {
        AdvanceSharedBatches(Deadline(0.0f));
        EXPECT_GE(batch->GetProgress(), last);
        last = batch->GetProgress();
        ++frames;
    }
    EXPECT_TRUE(batch->IsComplete());
    EXPECT_GT(frames, 8);  // one step per frame: many frames, not one
    EXPECT_GE(batch->GetProgress(), 1.0f);
    ASSERT_EQ(gOrder.size(), 4u);
    // Both cached priority-10 resources before both priority-50 ones.
    EXPECT_EQ(gOrder[0].substr(1), ".first");
    EXPECT_EQ(gOrder[1].substr(1), ".first");
    EXPECT_EQ(gOrder[2].substr(1), ".last");
    EXPECT_EQ(gOrder[3].substr(1), ".last");
    ASSERT_EQ(batch->mFinishedGroups.Size(), 2u);
    EXPECT_LT(batch->mFinishedGroups[0], batch->mFinishedGroups[1]);
    batch.Reset();
    EXPECT_FALSE(IsSharedBatchActive(1));
}

TEST_F(LoadBatchTest, BrokenResourcesFailWhileTheOthersLoad) {
    gRoot->Write("Lvl/good.last", "OK");
    gRoot->Write("Lvl/bad.last", "not valid");
    LoadNameSet names = {Name("/Lvl/", "good.last"), Name("/Lvl/", "bad.last"), Name("/Lvl/", "missing.last"),
                         Name("/Lvl/", "nothing")};
    SmartPtr<ResourceLoadBatch> batch;
    AcquireLoadBatch(batch, names, 0, 1);
    batch->Finish();
    EXPECT_TRUE(batch->IsComplete());
    EXPECT_EQ(StateOf("/Lvl/good.last"), kResourceLoaded);
    EXPECT_EQ(StateOf("/Lvl/bad.last"), kResourceFailed);
    EXPECT_EQ(StateOf("/Lvl/missing.last"), kResourceFailed);
}

TEST_F(LoadBatchTest, SharedSlotsJoinAndLoadedNamesAreHeld) {
    gRoot->Write("Lvl/h.last", "OK");
    SmartPtr<ResourceLoadBatch> first, second, ui;
    AcquireLoadBatch(first, {Name("/Lvl/", "h.last")}, kBatchShared, 1);
    first->Finish();
    EXPECT_EQ(StateOf("/Lvl/h.last"), kResourceLoaded);
    // A later request for slot 1 joins the (complete but alive) batch.
    AcquireLoadBatch(second, {Name("/Lvl/", "i.last")}, kBatchShared | kBatchFlush, 1);
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_TRUE(first->Contains(Name("/Lvl/", "i.last")));
    EXPECT_EQ(first->mFlags, uint32(kBatchShared | kBatchFlush));
    // Slot 0 always shares and gives up high priority.
    AcquireLoadBatch(ui, {Name("/Lvl/", "h.last")}, 0, 0);
    EXPECT_FALSE(ui->mPriorityHigh);
    EXPECT_EQ(ui->mHeld.Size(), 1u);  // already loaded: held, not grouped
    EXPECT_TRUE(ui->mGroups.empty());
    EXPECT_TRUE(SharedBatchContains(Name("/Lvl/", "h.last"), 0));
    // A private batch is never shared.
    SmartPtr<ResourceLoadBatch> own;
    AcquireLoadBatch(own, {Name("/Lvl/", "h.last")}, 0, 1);
    EXPECT_NE(own.Get(), first.Get());
}

}  // namespace lbtest
