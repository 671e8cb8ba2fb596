// Cache writer and reader over the cache manager (in-memory backend).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/System/CmdLine.h"
#include "resources/cache/CacheArchive.h"
#include "support/FakeCacheBackend.h"
#include "types/ArchiveServices.h"

namespace {

FakeCacheBackend* gFake = nullptr;
CacheThread* MakeFake(const String&, Symbol) {
    gFake = new FakeCacheBackend();
    return gFake;
}

std::vector<std::vector<uint8>> gWritten;
void RecordWrite(const CacheKey&, uint32, const ByteBuffer& bytes, int32, int32) {
    gWritten.emplace_back(bytes.begin(), bytes.end());
}

Symbol gPackageScope;
Symbol PackageScope() { return gPackageScope; }

class CacheArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        CmdLine::SetStrippedInstallationForTesting(0);
        mPrevious = SetCacheBackendFactory(&MakeFake);
        mgr = CacheMgr::Get();
        fake = gFake;
        gWritten.clear();
        mgr->AddWriteListener(&RecordWrite);
        ArchiveServices services;
        services.defaultScope = &PackageScope;
        SetArchiveServices(services);
        gPackageScope = Symbol();
    }
    void TearDown() override {
        SetArchiveServices(ArchiveServices());
        ShutdownCache();
        SetCacheBackendFactory(mPrevious);
        CmdLine::SetStrippedInstallationForTesting(-1);
    }

    CacheBackendFactory mPrevious = nullptr;
    CacheMgr* mgr = nullptr;
    FakeCacheBackend* fake = nullptr;
};

CacheKey Key(int32 platform, const char* name) { return CacheKey{platform, Symbol("B.Misc"), Symbol("/T/"), Symbol(name)}; }

TEST_F(CacheArchiveTest, WriterUsesTheEntrysByteOrder) {
    const struct {
        int32 platform;
        std::vector<uint8> bytes;
        bool valueByValue;
    } cases[] = {
        {2, {0, 0, 0, 0x11}, true},
        {1, {0, 0, 0, 0x11}, true},
        {0, {0x11, 0, 0, 0}, false},
        {3, {0x11, 0, 0, 0}, true},
        {6, {0x11, 0, 0, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.platform);
        gWritten.clear();
        CacheWriter writer;
        writer.Open(Key(c.platform, "Value"), 5);
        EXPECT_EQ(writer.mValueByValue, c.valueByValue);
        uint32 value = 17;
        uint64 skipped = 99;
        writer.SerializeUInt32(value).SerializeUInt64As32(skipped);
        EXPECT_EQ(writer.GetPosition(), 4);
        writer.Close();
        EXPECT_FALSE(writer.IsOpen());
        mgr->Update(~uint64(0));
        ASSERT_EQ(gWritten.size(), 1u);
        EXPECT_EQ(gWritten[0], c.bytes);  // nothing compresses: the platforms do not
    }
}

TEST_F(CacheArchiveTest, ValuesRoundTripThroughTheCache) {
    const CacheKey key = Key(0, "Record");
    {
        CacheWriter writer;
        writer.Open(key, 0);
        uint32 count = 3;
        String text("crate");
        float f = 2.5f;
        writer.SerializeUInt32(count).SerializeString(text).SerializeFloat(f);
        // Destruction closes the handle and queues the write.
    }
    mgr->Update(~uint64(0));
    ASSERT_TRUE(mgr->Exists(key));

    CacheReader reader;
    const uint8* start = reader.Open(key, false);
    ASSERT_NE(start, nullptr);
    uint32 count = 0;
    String text;
    float f = 0;
    uint64 untouched = 5;
    reader.SerializeUInt32(count).SerializeString(text).SerializeUInt64As32(untouched).SerializeFloat(f);
    EXPECT_EQ(reader.GetError(), kArchiveOk);
    EXPECT_EQ(count, 3u);
    EXPECT_STREQ(text.CStr(), "crate");
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(untouched, 5u);
    EXPECT_TRUE(reader.IsAtEnd());
    // Reading on past the entry is refused, bounded by the buffer.
    uint32 more = 8;
    reader.SerializeUInt32(more);
    EXPECT_EQ(more, 8u);
    EXPECT_EQ(reader.GetError(), kArchiveTruncated);
    reader.Close();
    EXPECT_FALSE(reader.IsOpen());
}

struct AsyncResult {
    int calls = 0;
    bool success = false;
};
void OnReady(bool success, void* user) {
    AsyncResult* r = static_cast<AsyncResult*>(user);
    ++r->calls;
    r->success = success;
}

TEST_F(CacheArchiveTest, AsynchronousReads) {
    // An empty entry calls back at once with success.
    const CacheKey empty = Key(0, "Empty");
    fake->Put(empty, {});
    AsyncResult emptyResult;
    CacheReader reader;
    EXPECT_NE(reader.OpenAsync(empty, &OnReady, &emptyResult, 1, false), nullptr);
    EXPECT_EQ(emptyResult.calls, 1);
    EXPECT_TRUE(emptyResult.success);
    EXPECT_TRUE(reader.IsAtEnd());
    EXPECT_EQ(reader.GetError(), kArchiveOk);
    CacheReader sync;
    EXPECT_NE(sync.Open(empty, false), nullptr);
    EXPECT_TRUE(sync.IsAtEnd());
    uint32 none = 4;
    reader.SerializeUInt32(none);
    EXPECT_EQ(none, 4u);

    // A real entry: the callback comes from the manager's update.
    const CacheKey key = Key(0, "Later");
    fake->Put(key, {7, 0, 0, 0});
    AsyncResult later;
    EXPECT_NE(reader.OpenAsync(key, &OnReady, &later, 2, false), nullptr);
    EXPECT_EQ(reader.GetError(), kArchiveOk);  // the last entry's error is gone
    EXPECT_EQ(later.calls, 0);
    mgr->Update(~uint64(0));
    EXPECT_EQ(later.calls, 1);
    EXPECT_TRUE(later.success);
    uint32 value = 0;
    reader.SerializeUInt32(value);
    EXPECT_EQ(value, 7u);
    reader.Close();
}

TEST_F(CacheArchiveTest, MissingEntriesNeverReadAsData) {
    const CacheKey missing = Key(0, "Nowhere");
    CacheReader reader;
    EXPECT_EQ(reader.Open(missing, false), nullptr);
    EXPECT_EQ(reader.GetError(), kArchiveIncomplete);
    uint32 value = 3;
    reader.SerializeUInt32(value);
    EXPECT_EQ(value, 3u);

    AsyncResult result;
    CacheReader async;
    EXPECT_EQ(async.OpenAsync(missing, &OnReady, &result, 1, false), nullptr);
    EXPECT_EQ(result.calls, 1);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(async.GetError(), kArchiveIncomplete);
    EXPECT_EQ(fake->queuedReads, 0u);
}

std::vector<std::string> PathTexts(const CacheReferenceSet& set) {
    std::vector<std::string> out;
    for (const ScopedPath& p : set) out.push_back(p.ToString().CStr());
    std::sort(out.begin(), out.end());
    return out;
}

// Writes one reference of each situation; returns through the archive.
void WriteReferences(Archive& a) {
    PropertyInfo typeRes(PropertyInfo::kTypeRes);
    PropertyInfo typePtr(PropertyInfo::kTypePtr);
    typePtr.flags = PropertyInfo::kFlagType;
    PropertyInfo levelTypes(PropertyInfo::kTypePtr);
    levelTypes.flags = PropertyInfo::kFlagType | PropertyInfo::kFlagTwoComponents;
    PropertyInfo plain(PropertyInfo::kPlain);

    ScopedPath res(Symbol("/Meshes/"), Symbol("Crate"));
    ScopedPath cls(Symbol("/NE/Types/"), Symbol("Door"));
    ScopedPath used(Symbol("/NE/Types/"), Symbol("Light"));
    ScopedPath unnamed(Symbol("/Meshes/"), Symbol());
    ScopedPath relative(Symbol(), Symbol("Local"));
    ScopedPath notARef(Symbol("/Other/"), Symbol("Text"));
    a.SetPropertyInfo(&typeRes).SerializeScopedPath(res);
    a.SetPropertyInfo(&typePtr).SerializeScopedPath(cls);
    a.SetPropertyInfo(&levelTypes).SerializeScopedPath(used);
    a.SetPropertyInfo(&typeRes).SerializeScopedPath(unnamed);
    a.SetPropertyInfo(&typeRes).SerializeScopedPath(relative);
    a.SetPropertyInfo(&plain).SerializeScopedPath(notARef);
}

TEST_F(CacheArchiveTest, WriterAndReaderRecordTypeReferencesByKind) {
    const CacheKey key = Key(0, "Refs");
    gPackageScope = Symbol("/Pkg/");
    CacheWriter writer;
    writer.Open(key, 0);
    WriteReferences(writer);
    EXPECT_EQ(PathTexts(writer.GetReferences(1)), (std::vector<std::string>{"/Meshes/Crate", "/Pkg/Local"}));
    EXPECT_EQ(PathTexts(writer.GetReferences(2)), (std::vector<std::string>{"/NE/Types/Door"}));
    EXPECT_EQ(PathTexts(writer.GetReferences(3)), (std::vector<std::string>{"/NE/Types/Light"}));
    writer.Close();
    mgr->Update(~uint64(0));

    // The reader records only when asked; with no package the root scope
    // completes a scope-less path.
    gPackageScope = Symbol();
    for (bool record : {false, true}) {
        SCOPED_TRACE(record);
        CacheReader reader;
        ASSERT_NE(reader.Open(key, record), nullptr);
        WriteReferences(reader);  // the same calls read the values back
        EXPECT_EQ(reader.GetError(), kArchiveOk);
        if (!record) {
            for (int kind = 1; kind <= 3; ++kind) EXPECT_TRUE(reader.GetReferences(kind).empty());
            continue;
        }
        EXPECT_EQ(PathTexts(reader.GetReferences(1)), (std::vector<std::string>{"/Local", "/Meshes/Crate"}));
        EXPECT_EQ(PathTexts(reader.GetReferences(2)), (std::vector<std::string>{"/NE/Types/Door"}));
        EXPECT_EQ(PathTexts(reader.GetReferences(3)), (std::vector<std::string>{"/NE/Types/Light"}));
        // The reader's sets keep what earlier entries recorded.
        ASSERT_NE(reader.Open(key, true), nullptr);
        EXPECT_EQ(reader.GetReferences(2).size(), 1u);
    }

    // The writer's next Open starts with empty sets.
    writer.Open(Key(0, "Other"), 0);
    for (int kind = 1; kind <= 3; ++kind) EXPECT_TRUE(writer.GetReferences(kind).empty());
    writer.Close();
}

TEST(CacheReferences, KindsAndCompletion) {
    const struct {
        int32 kind;
        int32 flags;
        int32 expected;
    } cases[] = {
        {PropertyInfo::kTypeRes, 0, 1},
        {PropertyInfo::kTypePtr, PropertyInfo::kFlagType, 2},
        {PropertyInfo::kTypePtr, PropertyInfo::kFlagTwoComponents, 3},
        {PropertyInfo::kTypeRes, PropertyInfo::kFlagType | PropertyInfo::kFlagTwoComponents, 3},
        {PropertyInfo::kPlain, PropertyInfo::kFlagType, 0},
        {PropertyInfo::kInstanceRef, 0, 0},
    };
    for (const auto& c : cases) {
        PropertyInfo info(c.kind);
        info.flags = c.flags;
        EXPECT_EQ(CacheReferenceKind(info), c.expected) << c.kind << " " << c.flags;
    }
    SetArchiveServices(ArchiveServices());
    EXPECT_STREQ(CompleteReferencePath(ScopedPath(Symbol("Sub/"), Symbol("N"))).ToString().CStr(), "/Sub/N");
    EXPECT_STREQ(CompleteReferencePath(ScopedPath(Symbol("/Abs/"), Symbol("N"))).ToString().CStr(), "/Abs/N");
}

}  // namespace
