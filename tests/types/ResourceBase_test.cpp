#include <gtest/gtest.h>

#include <cstring>

#include "App/System/CmdLine.h"
#include "Base/ByteBuffer.h"
#include "support/TempFolder.h"
#include "types/ByteArrayArchive.h"
#include "types/ObjectType.h"
#include "types/RegistryLock.h"
#include "types/ResourceBase.h"
#include "types/Setting.h"

namespace {

// A data object that reports what the resource forwards to it.
struct FakeData : ResourceData {
    static int sDestroyed;
    uint32 mSize = 0;
    bool mAnswer = true;
    int mBodyReads = 0;
    int mFinishes = 0;
    ~FakeData() override { ++sDestroyed; }
    bool ReadCacheBody(CacheHandle*) override {
        ++mBodyReads;
        return mAnswer;
    }
    bool FinishCacheLoad() override {
        ++mFinishes;
        return mAnswer;
    }
    uint32 GetMemorySize(int32) const override { return mSize; }
};
int FakeData::sDestroyed = 0;

// A resource class that added its own version number to the base's.
struct NewerResource : ResourceBase {
    uint32 GetVersion() const override { return ResourceBase::GetVersion() + 1; }
};

// A resource with source files ("txt").
struct TextResource : ResourceBase {
    const char* const* GetSourceExtensions() const override {
        static const char* const kExtensions[] = {"txt", nullptr};
        return kExtensions;
    }
};

// The resource manager stand-in: counts requests and finishes the load.
int gLoadRequests = 0;
bool gLastLoadNow = false;
void FakeLoad(ResourceBase& resource, bool loadNow) {
    ++gLoadRequests;
    gLastLoadNow = loadNow;
    if (resource.GetState() == kResourceUnloaded || resource.GetState() == kResourceLoading)
        resource.SetState(kResourceLoaded);
}

class ResourceBaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        gLoadRequests = 0;
        FakeData::sDestroyed = 0;
        ResourceLoaderSeam::Install(&mLoader);
    }
    void TearDown() override { ResourceLoaderSeam::Install(nullptr); }

    struct FakeResourceLoader final : ResourceLoader {
        void Load(ResourceBase& resource, bool loadNow) override { FakeLoad(resource, loadNow); }
    } mLoader;
};

TEST_F(ResourceBaseTest, CacheHeaderVersionMustMatchTheClass) {
    // Header written by the base class (version 2).
    SmartPtr<ResourceBase> writer = NewObject<ResourceBase>(nullptr);
    ByteBuffer header;
    ByteArrayWriter archive;
    archive.Begin(header);
    CacheHeaderWriters writers;
    writers.mArchives[0] = &archive;
    EXPECT_TRUE(writer->WriteCacheHeaders(writers));
    archive.End();
    ASSERT_EQ(header.Size(), 4u);

    struct Case {
        const char* what;
        bool newerClass;  // read by a class at version 3
        size_t size;      // bytes offered to the reader
        bool ok;
        int32 error;
    };
    const Case cases[] = {
        {"same version", false, 4, true, kArchiveOk},
        {"class moved on to version 3", true, 4, false, kArchiveOutdated},
        {"truncated header", false, 2, false, kArchiveTruncated},
        {"empty header", true, 0, false, kArchiveTruncated},
    };
    for (const Case& c : cases) {
        SmartPtr<ResourceBase> reader =
            c.newerClass ? SmartPtr<ResourceBase>(NewObject<NewerResource>(nullptr)) : NewObject<ResourceBase>(nullptr);
        ByteArrayReader in;
        in.SetBuffer(header.Data(), c.size);
        EXPECT_EQ(reader->SerializeCacheHeader(in), c.ok) << c.what;
        EXPECT_EQ(in.GetError(), c.error) << c.what;
    }
}

TEST_F(ResourceBaseTest, HeadersGoToEveryPlatformGiven) {
    SmartPtr<NewerResource> resource = NewObject<NewerResource>(nullptr);
    ByteBuffer first, second;
    ByteArrayWriter a, b;
    a.Begin(first);
    b.Begin(second);
    CacheHeaderWriters writers;
    writers.mArchives[0] = &a;
    writers.mArchives[5] = &b;
    EXPECT_TRUE(resource->WriteCacheHeaders(writers));
    const uint8 expected[] = {3, 0, 0, 0};
    ASSERT_EQ(first.Size(), 4u);
    ASSERT_EQ(second.Size(), 4u);
    EXPECT_EQ(std::memcmp(first.Data(), expected, 4), 0);
    EXPECT_EQ(std::memcmp(second.Data(), expected, 4), 0);
}

TEST_F(ResourceBaseTest, GetDataLoadsOnlyKnownResources) {
    struct Case {
        int32 state;
        bool asksLoad;
        bool getsData;
    };
    const Case cases[] = {
        {kResourceNew, false, false},     {kResourceFailed, false, false}, {kResourceUnloaded, true, true},
        {kResourceLoading, true, true},   {kResourceLoaded, false, true},
    };
    for (const Case& c : cases) {
        gLoadRequests = 0;
        SmartPtr<ResourceBase> resource = NewObject<ResourceBase>(nullptr);
        resource->SetData(MakeSmart<FakeData>());
        resource->SetState(c.state);
        SmartPtr<ResourceData> data;
        resource->GetData(data);
        EXPECT_EQ(gLoadRequests, c.asksLoad ? 1 : 0) << "state " << c.state;
        EXPECT_EQ(data.IsValid(), c.getsData) << "state " << c.state;
    }
}

TEST_F(ResourceBaseTest, LoadPassesWhetherLoadingIsSuspended) {
    SmartPtr<ResourceBase> resource = NewObject<ResourceBase>(nullptr);
    RegistryLock& lock = RegistryLock::Get();
    {
        LoadingSuspendedScope suspended;
        resource->Load();
        EXPECT_FALSE(gLastLoadNow);
    }
    lock.PushLoadingSuspended(false);
    resource->Load();
    EXPECT_TRUE(gLastLoadNow);
    lock.PopLoadingSuspended();
    EXPECT_EQ(gLoadRequests, 2);

    ResourceLoaderSeam::Install(nullptr);
    resource->Load();  // no resource manager: nothing happens
    EXPECT_EQ(gLoadRequests, 2);
}

TEST_F(ResourceBaseTest, DataObjectAnswersForTheResource) {
    SmartPtr<ResourceBase> resource = NewObject<ResourceBase>(nullptr);
    EXPECT_TRUE(resource->ReadCacheBody(nullptr)) << "no data object";
    EXPECT_TRUE(resource->FinishCacheLoad());
    EXPECT_EQ(resource->GetMemorySize(false, 0), 0u);

    SmartPtr<FakeData> data = MakeSmart<FakeData>();
    data->mSize = 1000;
    data->mAnswer = false;
    resource->SetData(data);
    resource->SetState(kResourceLoaded);
    EXPECT_FALSE(resource->ReadCacheBody(nullptr));
    EXPECT_FALSE(resource->FinishCacheLoad());
    EXPECT_EQ(data->mBodyReads, 1);
    EXPECT_EQ(data->mFinishes, 1);

    struct Case {
        bool excluded;
        int32 category;
        uint32 size;
    };
    const Case cases[] = {{false, 0, 1000}, {false, 8, 1000}, {false, 1, 0}, {true, 0, 0}, {true, 8, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(resource->GetMemorySize(c.excluded, c.category), c.size) << c.excluded << " " << c.category;

    data.Reset();
    resource->ReleaseData();
    EXPECT_EQ(FakeData::sDestroyed, 1) << "the resource held the last reference";
    EXPECT_FALSE(resource->PeekData().IsValid());
}

TEST_F(ResourceBaseTest, SourceFileIsTheResourceNameUnderTheRoot) {
    TempFolder root;
    ASSERT_TRUE(root.IsValid());
    const String previousRoot = GetRootDir();
    SetRootDirForTesting(root.Str());
    root.Write("Texts/intro.txt", "hello");

    ObjectType intro(Symbol("intro.txt"), ResourceBase::GetTypeDesc());
    ObjectType missing(Symbol("missing.txt"), ResourceBase::GetTypeDesc());
    struct Case {
        ObjectType* type;
        const char* scope;
        bool withSources;
        bool found;
    };
    const Case cases[] = {
        {&intro, "/Texts/", true, true},
        {&intro, "/Texts/", false, false},  // a class without source files
        {&intro, "/Other/", true, false},
        {&missing, "/Texts/", true, false},
        {&intro, "/../", true, false},  // never looks outside the root
    };
    for (const Case& c : cases) {
        SmartPtr<ResourceBase> resource = c.withSources ? SmartPtr<ResourceBase>(NewObject<TextResource>(c.type))
                                                        : NewObject<ResourceBase>(c.type);
        resource->SetScope(Symbol(c.scope));
        Array<ScopedPath> files;
        EXPECT_EQ(resource->GatherSourceFiles(files), c.found) << c.scope << c.type->mName.c_str();
        ASSERT_EQ(files.Size(), c.found ? 1u : 0u);
        if (c.found) {
            EXPECT_EQ(files[0].mName, c.type->mName);
        }
    }
    SetRootDirForTesting(previousRoot);
}

TEST_F(ResourceBaseTest, PurgeSettingDecidesWhetherTempFilesGo) {
    Setting* setting = FindSetting("Engine", "PurgeTempFiles");
    ASSERT_NE(setting, nullptr);
    ASSERT_TRUE(setting->IsBool());
    auto* purge = static_cast<BoolSetting*>(setting);
    EXPECT_TRUE(purge->Get()) << "on by default";

    TempFolder folder;
    folder.Write("kept.tmp", "x");
    folder.Write("gone.tmp", "x");
    purge->Set(false);
    { TempFile holder(folder.Str("kept.tmp")); }
    purge->Set(true);
    { TempFile holder(folder.Str("gone.tmp")); }
    EXPECT_TRUE(folder.Has("kept.tmp"));
    EXPECT_FALSE(folder.Has("gone.tmp"));
}

}  // namespace
