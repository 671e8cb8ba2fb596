#include "resources/SourceCooker.h"

#include <gtest/gtest.h>

#include <string>

#include "resources/ResourceLoad.h"
#include "resources/ResourceMgr.h"
#include "resources/cache/CacheMgr.h"
#include "support/CachedResourceTest.h"
#include "support/DevelopmentRoot.h"
#include "support/FileEnvironment.h"
#include "support/TempFolder.h"
#include "types/Archive.h"
#include "types/ResourceBase.h"

namespace sctest {

// A cached class that cannot cook its own ".conv" sources.
class ConvertedRes : public ResourceBase {
    NS_DECLARE_CLASS(ConvertedRes, ResourceBase)
public:
    uint32 mMarker = 0;
    std::string mBody;
    const char* const* GetSourceExtensions() const override {
        static const char* const kExt[] = {".conv", nullptr};
        return kExt;
    }
    bool IsCached() const override { return true; }
    bool CooksAtLoad() const override { return true; }
    bool WriteCacheHeaders(const CacheHeaderWriters&) override { return false; }
    bool LoadFromSource() override { return false; }
    bool SerializeCacheHeader(Archive& archive) override {
        if (!ResourceBase::SerializeCacheHeader(archive)) return false;
        archive.SerializeUInt32(mMarker);
        return archive.mError == kArchiveOk;
    }
    bool ReadCacheBody(CacheHandle* body) override {
        mBody.clear();
        if (!body) return true;
        mBody.assign(body->GetSize(), '\0');
        return mBody.empty() || body->Read(mBody.data(), uint32(mBody.size())) == kCacheReadDone;
    }
};

// Converts every ConvertedRes: version, marker 77, a body naming the sources.
class FakeConverter : public SourceCooker {
public:
    bool mAccept = true;
    uint32 mCalls = 0;
    int32 mPlatform = -1;
    std::string mSources;
    bool CanCook(const ResourceBase& resource) const override { return ObjectCast<ConvertedRes>(&resource); }
    bool Cook(ResourceBase& resource, const Array<ScopedPath>& sources, int32 platform, Archive& header,
              Array<uint8>& body, Array<uint8>&) override {
        ++mCalls;
        mPlatform = platform;
        mSources.clear();
        for (const ScopedPath& source : sources) mSources += source.ToString().CStr();
        if (!mAccept) return false;
        uint32 version = resource.GetVersion();
        uint32 marker = 77;
        header.SerializeUInt32(version);
        header.SerializeUInt32(marker);
        for (char c : std::string("converted")) body.PushBack(uint8(c));
        return true;
    }
};

}  // namespace sctest

NS_IMPLEMENT_CLASS(sctest::ConvertedRes, ResourceBase, "/NE/Types/ScTest/")

namespace sctest {

TempFolder* gConvRoot = nullptr;

class ConvEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        gConvRoot =
            CreateDevelopmentRoot({Object::GetTypeDesc(), ResourceBase::GetTypeDesc(), ConvertedRes::GetTypeDesc()});
    }
    void TearDown() override {
        delete gConvRoot;
        gConvRoot = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment* const gConvEnvironment = AddFileEnvironment(new ConvEnvironment);

class SourceCookerTest : public CachedResourceTest {
protected:
    void SetUp() override {
        CachedResourceTest::SetUp();
        gConvRoot->Write("Conv/a.conv", "source");
    }
    void TearDown() override {
        SourceCookerSeam::Install(nullptr);
        CachedResourceTest::TearDown();
    }
    static constexpr const char* kPath = "/Conv/a.conv";
};

TEST_F(SourceCookerTest, TheInstalledCookerMakesTheEntryOfAClassThatCannotCookItself) {
    FakeConverter converter;
    SourceCookerSeam::Install(&converter);
    ConvertedRes* loaded = Loaded<ConvertedRes>(kPath);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetState(), kResourceLoaded);
    EXPECT_EQ(loaded->mMarker, 77u);
    EXPECT_EQ(loaded->mBody, "converted");
    EXPECT_EQ(converter.mCalls, 1u);
    EXPECT_EQ(converter.mPlatform, 0);
    EXPECT_EQ(converter.mSources, kPath);
    EXPECT_EQ(GetResourceLoadCounters().mCooks, 1u);
    ASSERT_NE(Stored(kPath, kStreamBody), nullptr);

    // The next run reads the entry without converting again.
    Restart();
    ConvertedRes* again = Loaded<ConvertedRes>(kPath);
    ASSERT_EQ(again->GetState(), kResourceLoaded);
    EXPECT_EQ(again->mMarker, 77u);
    EXPECT_EQ(converter.mCalls, 1u);
    EXPECT_EQ(GetResourceLoadCounters().mCooks, 0u);
}

TEST_F(SourceCookerTest, WithoutAConverterOrWhenItRefusesNoEntryIsMade) {
    FakeConverter refusing;
    refusing.mAccept = false;
    for (SourceCooker* cooker : {static_cast<SourceCooker*>(nullptr), static_cast<SourceCooker*>(&refusing)}) {
        SCOPED_TRACE(cooker ? "refusing" : "none");
        SourceCookerSeam::Install(cooker);
        Restart();
        ConvertedRes* loaded = Loaded<ConvertedRes>(kPath);
        ASSERT_NE(loaded, nullptr);
        EXPECT_NE(loaded->GetState(), kResourceLoaded);
        EXPECT_EQ(Stored(kPath, kStreamHeader), nullptr);
        EXPECT_EQ(Stored(kPath, kStreamBody), nullptr);
        EXPECT_EQ(GetResourceLoadCounters().mCooks, 0u);
    }
    EXPECT_EQ(refusing.mCalls, 1u);
}

}  // namespace sctest
