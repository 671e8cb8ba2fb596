// The cache manager: names, languages, configuration, handles and delivery.
// The tests run the manager over an in-memory backend (support/
// FakeCacheBackend.h) so that every request is handed back when the test
// says; CacheMgrFiles_test.cpp runs it over the cache thread and real files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/System/CmdLine.h"
#include "Base/Platform/Clock.h"
#include "resources/cache/CacheMgr.h"
#include "resources/cache/CacheThread.h"
#include "support/FakeCacheBackend.h"
#include "support/TempFolder.h"

namespace {

std::string Text(const String& s) { return std::string(s.CStr(), s.Length()); }

// ---- Names and languages ---------------------------------------------------------------

TEST(CacheNames, KeyTextAndPlatformNames) {
    const struct {
        int32 platform;
        const char* cacheName;
        const char* scope;
        const char* name;
        const char* text;
    } cases[] = {
        {0, "H.Misc", "/Levels/", "Door", "/Windows/H.Misc/Levels/Door"},
        {1, "B.Misc", "/A/", "b", "/Xbox360/B.Misc/A/b"},
        {2, "F.Font_fr", "/", "x", "/PS3/F.Font_fr/x"},
        {3, "H.Misc", "/", "y", "/iOS/H.Misc/y"},
        {4, "H.Misc", "/", "y", "/Android/H.Misc/y"},
        {5, "H.Misc", "", "z", "/Dx9/H.Miscz"},
        {6, "H.Misc", "/S/", "z", "/Dx11/H.Misc/S/z"},
        {7, "H.Misc", "/S/", "z", "/OGL/H.Misc/S/z"},
        {8, "H.Misc", "/S/", "z", "//H.Misc/S/z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CacheKey key{c.platform, Symbol(c.cacheName), Symbol(c.scope), Symbol(c.name)};
        EXPECT_EQ(Text(CacheKeyToString(key)), c.text);
        String prefixed("key ");
        CacheKeyToString(prefixed, key);
        EXPECT_EQ(Text(prefixed), std::string("key ") + c.text);
    }
    EXPECT_EQ(Text(GetPlatformName(-1)), "");
    EXPECT_EQ(GetMiscHeaderName(), Symbol("H.Misc"));
    EXPECT_EQ(GetMiscBodyName(), Symbol("B.Misc"));
    EXPECT_EQ(GetMiscExtraName(), Symbol("F.Misc"));
    EXPECT_TRUE(IsBigEndianCachePlatform(1));
    EXPECT_TRUE(IsBigEndianCachePlatform(2));
    EXPECT_FALSE(IsBigEndianCachePlatform(0));
    EXPECT_FALSE(IsBigEndianCachePlatform(5));
}

std::vector<std::string> Texts(const CacheSymbolList& list) {
    std::vector<std::string> out;
    for (const Symbol& s : list) out.push_back(s.GetText());
    return out;
}

TEST(CacheLanguages, ConfiguredSuffixListKeepsTwoLowerCaseLettersAndAlwaysEnglish) {
    const struct {
        std::vector<const char*> codes;
        std::vector<std::string> suffixes;
    } cases[] = {
        {{"fr", "EN", "english"}, {"_fr", "_en"}},
        {{}, {"_en"}},
        {{"de", "en", "it"}, {"_de", "_en", "_it"}},
        {{"e1", "fR", "", "x"}, {"_en"}},
        {{"ru", "ru"}, {"_ru", "_ru", "_en"}},
    };
    for (const auto& c : cases) {
        std::vector<Symbol> codes;
        for (const char* code : c.codes) codes.push_back(Symbol(code));
        CacheSymbolList out;
        out.PushBack(Symbol("_stale"));
        BuildLanguageSuffixes(out, codes.data(), codes.size());
        EXPECT_EQ(Texts(out), c.suffixes);
    }
}

TEST(CacheLanguages, FindLanguageSuffixInFileNames) {
    CacheSymbolList suffixes;
    for (const char* s : {"_fr", "_en", "_it", "_de"}) suffixes.PushBack(Symbol(s));
    const struct {
        const char* name;
        const char* suffix;
    } cases[] = {
        {"door_fr.png", "_fr"},
        {"door_fr_normal.png", "_fr"},
        {"door_normal.png", ""},
        {"door_de_it.png", "_it"},  // both rules match: the one before the extension wins
        {"door_de_xx.png", "_de"},  // the last part is no listed language
        {"door_fr", "_fr"},         // no extension: the end of the name
        {"door_jp.png", ""},        // not configured
        {"_fr_x.png", ""},          // the first underscore starts the name
        {"a_fr_b.png", "_fr"},
        {"door.png", ""},
        {"", ""},
        {"door_fr.tar.gz", ""},     // the last "." decides
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(FindLanguageSuffix(c.name, suffixes).GetText(), c.suffix);
    }
    EXPECT_TRUE(FindLanguageSuffix(nullptr, suffixes).IsEmpty());
}

TEST(CacheLanguages, BuiltInListsAndIndexes) {
    EXPECT_EQ(Texts(GetLanguageCodes()), (std::vector<std::string>{"en", "fr", "jp", "es", "it", "de", "ru"}));
    EXPECT_EQ(Texts(GetLanguageSuffixList()),
              (std::vector<std::string>{"_en", "_fr", "_jp", "_es", "_it", "_de", "_ru"}));
    const struct {
        const char* suffix;
        int32 index;
    } cases[] = {{"_de", 5}, {"_en", 0}, {"_ru", 6}, {"_xx", 0}, {"", 0}, {"de", 0}};
    for (const auto& c : cases) EXPECT_EQ(GetLanguageIndex(Symbol(c.suffix)), c.index) << c.suffix;
}

// ---- The manager over the in-memory backend ----------------------------------------------

FakeCacheBackend* gCacheMgrFake = nullptr;

CacheThread* CacheMgrMakeFake(const String&, Symbol) {
    gCacheMgrFake = new FakeCacheBackend();
    return gCacheMgrFake;
}

struct CacheMgrListenerCall {
    std::string key;
    uint32 size;
    std::vector<uint8> bytes;
    int32 compressed;
    int32 outcome;
};
std::vector<CacheMgrListenerCall> gCacheMgrCalls;

void CacheMgrRecordWrite(const CacheKey& key, uint32 size, const ByteBuffer& bytes, int32 compressed, int32 outcome) {
    gCacheMgrCalls.push_back({Text(CacheKeyToString(key)), size, std::vector<uint8>(bytes.begin(), bytes.end()), compressed,
                      outcome});
}

struct CacheMgrCallbackLog {
    std::vector<std::pair<int, bool>> calls;  // (tag, success)
};
struct CallbackTag {
    CacheMgrCallbackLog* log;
    int tag;
};
void CacheMgrOnRead(bool success, void* user) {
    CallbackTag* t = static_cast<CallbackTag*>(user);
    t->log->calls.push_back({t->tag, success});
}

std::vector<uint8> Pattern(size_t n, uint32 seed) {
    std::vector<uint8> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = uint8((i * 7 + seed + (i >> 9)) & 0xFF);
    return out;
}

class CacheMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        CmdLine::SetStrippedInstallationForTesting(0);
        mPrevious = SetCacheBackendFactory(&CacheMgrMakeFake);
        SetCacheRootFolder(mFolder.Str());
        gCacheMgrCalls.clear();
        mgr = CacheMgr::Get();
        fake = gCacheMgrFake;
        mgr->AddWriteListener(&CacheMgrRecordWrite);
    }
    void TearDown() override {
        ShutdownCache();
        SetCacheBackendFactory(mPrevious);
        SetCacheRootFolder(String());
        CmdLine::SetStrippedInstallationForTesting(-1);
        gCacheMgrFake = nullptr;
    }

    void Configure(std::vector<uint8> compress, uint32 budgetMb = 64, std::vector<const char*> codes = {}) {
        uint8 active[8] = {1, 1, 1, 0, 0, 1, 0, 0};
        uint8 comp[8] = {};
        for (size_t i = 0; i < compress.size() && i < 8; ++i) comp[i] = compress[i];
        std::vector<Symbol> symbols;
        for (const char* c : codes) symbols.push_back(Symbol(c));
        CacheMgr::Configure(active, comp, budgetMb, 3, symbols.data(), symbols.size());
    }

    void WriteEntry(const CacheKey& key, const std::vector<uint8>& bytes, int32 compression = 1) {
        CacheHandle* h = mgr->OpenWrite(key, 77, compression);
        h->Write(bytes.data(), uint32(bytes.size()), 0);
        h->Close();
    }

    TempFolder mFolder;
    CacheBackendFactory mPrevious = nullptr;
    CacheMgr* mgr = nullptr;
    FakeCacheBackend* fake = nullptr;
};

const CacheKey kDoor{0, Symbol("H.Misc"), Symbol("/Levels/"), Symbol("Door")};

TEST_F(CacheMgrTest, ConfigureAppliesSettingsAndMakesPlatformFolders) {
    Configure({1, 0, 1}, 2, {"fr", "EN", "english"});
    EXPECT_TRUE(IsCacheConfigured());
    EXPECT_EQ(CacheMgr::Get(), mgr);  // the existing manager is kept
    EXPECT_EQ(GetCacheWriteBudget(), 2u * 1048576u);
    EXPECT_EQ(fake->throttle, 3u);
    EXPECT_EQ(Texts(GetLanguageSuffixes()), (std::vector<std::string>{"_fr", "_en"}));
    EXPECT_EQ(GetActivePlatforms()[5], 1);
    EXPECT_EQ(GetCompressPlatforms()[2], 1);
    // Folders for the active platforms 0..4 only.
    EXPECT_TRUE(mFolder.Has("Cache.Windows"));
    EXPECT_TRUE(mFolder.Has("Cache.Xbox360"));
    EXPECT_TRUE(mFolder.Has("Cache.PS3"));
    EXPECT_FALSE(mFolder.Has("Cache.iOS"));
    EXPECT_FALSE(mFolder.Has("Cache.Dx9"));

    Configure({}, 1, {});
    EXPECT_EQ(Texts(GetLanguageSuffixes()), (std::vector<std::string>{"_en"}));
}

TEST_F(CacheMgrTest, StrippedInstallationKeepsWindowsAndDx9AndMakesNoFolders) {
    CmdLine::SetStrippedInstallationForTesting(1);
    Configure({1, 1});
    const uint8* active = GetActivePlatforms();
    for (int32 i = 0; i < 8; ++i) EXPECT_EQ(active[i], (i == 0 || i == 5) ? 1 : 0) << i;
    EXPECT_FALSE(mFolder.Has("Cache.Windows"));
}

// Write, update, then a synchronous and an asynchronous read return the same
// bytes, with compression on and off.
TEST_F(CacheMgrTest, WriteThenReadBackSynchronouslyAndAsynchronously) {
    for (int compress = 0; compress <= 1; ++compress) {
        SCOPED_TRACE(compress);
        Configure({uint8(compress)});
        gCacheMgrCalls.clear();
        const std::vector<uint8> data = Pattern(50000, compress);
        WriteEntry(kDoor, data);
        EXPECT_GT(mgr->GetBytesInFlight(), 0u);
        mgr->Update(~uint64(0));
        EXPECT_EQ(mgr->GetBytesInFlight(), 0u);
        ASSERT_EQ(gCacheMgrCalls.size(), 1u);
        EXPECT_EQ(gCacheMgrCalls[0].key, "/Windows/H.Misc/Levels/Door");
        EXPECT_EQ(gCacheMgrCalls[0].size, data.size());
        EXPECT_EQ(gCacheMgrCalls[0].outcome, kCacheWriteApplied);
        EXPECT_EQ(gCacheMgrCalls[0].compressed, compress);
        if (compress) {
            // The listener gets the stored form, trimmed to its real size.
            EXPECT_LT(gCacheMgrCalls[0].bytes.size(), data.size());
            DecompStream stream;
            std::vector<uint8> unpacked(data.size());
            uint32 out = uint32(unpacked.size());
            uint32 in = uint32(gCacheMgrCalls[0].bytes.size());
            ASSERT_TRUE(stream.Decompress(nullptr, unpacked.data(), out, gCacheMgrCalls[0].bytes.data(), in));
            EXPECT_EQ(unpacked, data);
        } else {
            EXPECT_EQ(gCacheMgrCalls[0].bytes, data);
        }

        EXPECT_TRUE(mgr->Exists(kDoor));
        ASSERT_EQ(mgr->GetSize(kDoor), int32(data.size()));
        CacheHandle* sync = mgr->OpenRead(kDoor);
        EXPECT_TRUE(sync->IsSynchronous());
        EXPECT_FALSE(sync->IsMissing());
        std::vector<uint8> first(data.size());
        EXPECT_EQ(sync->Read(first.data(), 1000), kCacheReadDone);
        EXPECT_EQ(sync->Read(first.data() + 1000, uint32(data.size() - 1000)), kCacheReadDone);
        EXPECT_TRUE(sync->IsComplete());
        sync->Close();
        EXPECT_EQ(first, data);
        EXPECT_EQ(fake->contextsOut, 0u);

        CacheMgrCallbackLog log;
        CallbackTag tag{&log, 1};
        CacheHandle* async = mgr->OpenReadAsync(kDoor, &CacheMgrOnRead, &tag, 1);
        std::vector<uint8> second(data.size());
        EXPECT_EQ(async->Read(second.data(), uint32(data.size())), kCacheReadPending);
        EXPECT_EQ(async->GetPendingCount(), 1);
        EXPECT_TRUE(log.calls.empty());
        mgr->Update(~uint64(0));
        ASSERT_EQ(log.calls.size(), 1u);
        EXPECT_TRUE(log.calls[0].second);
        EXPECT_TRUE(async->IsComplete());
        async->Close();
        EXPECT_EQ(second, data);
    }
}

TEST_F(CacheMgrTest, CompressionOnlyForCompressingPlatforms) {
    Configure({1, 0, 0, 0, 0, 0});
    const CacheKey dx9{5, Symbol("B.Misc"), Symbol("/"), Symbol("Tex")};
    CacheHandle* h = mgr->OpenWrite(dx9, 0, 1);
    EXPECT_FALSE(h->IsCompressed());
    const std::vector<uint8> zeros(40000, 0);
    h->Write(zeros.data(), uint32(zeros.size()), 0);
    h->Close();
    mgr->Update(~uint64(0));
    ASSERT_EQ(gCacheMgrCalls.size(), 1u);
    EXPECT_EQ(gCacheMgrCalls[0].compressed, 0);
    EXPECT_EQ(gCacheMgrCalls[0].bytes.size(), zeros.size());

    // Precompressed data is passed on as it is, flagged compressed.
    CacheHandle* pre = mgr->OpenWrite(dx9, 0, 0);
    pre->SetPrecompressed(1234);
    const uint8 stored[3] = {9, 8, 7};
    pre->Write(stored, 3, 0);
    EXPECT_TRUE(pre->IsCompressed());
    pre->Close();
    mgr->Update(~uint64(0));
    ASSERT_EQ(gCacheMgrCalls.size(), 2u);
    EXPECT_EQ(gCacheMgrCalls[1].size, 1234u);
    EXPECT_EQ(gCacheMgrCalls[1].compressed, 1);
    EXPECT_EQ(gCacheMgrCalls[1].bytes, (std::vector<uint8>{9, 8, 7}));
}

TEST_F(CacheMgrTest, WriteSwapsUnitsForBigEndianPlatforms) {
    const struct {
        int32 platform;
        int32 swapBits;
        std::vector<uint8> in;
        std::vector<uint8> stored;
    } cases[] = {
        {2, 32, {1, 2, 3, 4}, {4, 3, 2, 1}},
        {0, 32, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {1, 16, {1, 2, 3, 4}, {2, 1, 4, 3}},
        {2, 64, {1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}},
        {1, 8, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {2, 0, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {5, 16, {1, 2}, {1, 2}},
        {2, 32, {1, 2, 3, 4, 5, 6}, {4, 3, 2, 1, 5, 6}},  // a short tail is left as it is
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.platform * 100 + c.swapBits);
        CacheKey key{c.platform, Symbol("B.Misc"), Symbol("/"), Symbol("Swap")};
        CacheHandle* h = mgr->OpenWrite(key, 0, 0);
        h->Write(c.in.data(), uint32(c.in.size()), c.swapBits);
        EXPECT_EQ(h->GetSize(), c.in.size());
        EXPECT_EQ(h->GetSourceSize(), c.in.size());
        h->Close();
    }
    mgr->Update(~uint64(0));
    ASSERT_EQ(gCacheMgrCalls.size(), sizeof(cases) / sizeof(cases[0]));
    size_t i = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(gCacheMgrCalls[i].outcome, kCacheWriteApplied);
        EXPECT_EQ(gCacheMgrCalls[i].bytes, c.stored) << c.platform << " " << c.swapBits;
        ++i;
    }
}

TEST_F(CacheMgrTest, CancelledWriteIsReportedAndTheOldEntryIsStillDeleted) {
    fake->Put(kDoor, {1, 2, 3});
    CacheHandle* h = mgr->OpenWrite(kDoor, 0, 0);
    const uint8 bytes[2] = {5, 6};
    h->Write(bytes, 2, 0);
    EXPECT_TRUE(h->Cancel());
    ASSERT_EQ(gCacheMgrCalls.size(), 1u);
    EXPECT_EQ(gCacheMgrCalls[0].size, 0u);
    EXPECT_TRUE(gCacheMgrCalls[0].bytes.empty());
    EXPECT_EQ(gCacheMgrCalls[0].compressed, 0);
    EXPECT_EQ(gCacheMgrCalls[0].outcome, kCacheWriteDiscarded);
    EXPECT_TRUE(mgr->Exists(kDoor));
    mgr->Update(~uint64(0));
    EXPECT_FALSE(mgr->Exists(kDoor));
    EXPECT_EQ(mgr->GetSize(kDoor), -1);
    EXPECT_EQ(mgr->GetTimeStamp(kDoor), 0u);
    EXPECT_EQ(gCacheMgrCalls.size(), 1u);  // a delete tells no listener
}

TEST_F(CacheMgrTest, FailedWritesReachTheListenersAsFailures) {
    fake->failWrites = true;
    WriteEntry(kDoor, {1, 2, 3, 4}, 0);
    mgr->Update(~uint64(0));
    ASSERT_EQ(gCacheMgrCalls.size(), 1u);
    EXPECT_EQ(gCacheMgrCalls[0].outcome, kCacheWriteFailed);
    EXPECT_EQ(gCacheMgrCalls[0].size, 4u);
    EXPECT_FALSE(mgr->Exists(kDoor));
    EXPECT_EQ(mgr->GetBytesInFlight(), 0u);
}

TEST_F(CacheMgrTest, WriteBudgetHoldsASecondWriteUntilTheFirstIsApplied) {
    Configure({}, 1);
    fake->holdUpdates = 3;  // the first write stays in flight for three updates
    const std::vector<uint8> big(800 * 1024, 0x5A);
    WriteEntry(kDoor, big, 0);
    EXPECT_EQ(mgr->GetBytesInFlight(), big.size());
    EXPECT_TRUE(gCacheMgrCalls.empty());
    const CacheKey other{0, Symbol("H.Misc"), Symbol("/Levels/"), Symbol("Window")};
    WriteEntry(other, big, 0);
    // Close returned only after the first write had been applied.
    ASSERT_GE(gCacheMgrCalls.size(), 1u);
    EXPECT_EQ(gCacheMgrCalls[0].key, "/Windows/H.Misc/Levels/Door");
    EXPECT_GE(fake->updates, 4u);
    EXPECT_EQ(mgr->GetBytesInFlight(), big.size());
    mgr->Update(~uint64(0));
    EXPECT_EQ(gCacheMgrCalls.size(), 2u);
    EXPECT_EQ(mgr->GetBytesInFlight(), 0u);

    // A write that alone exceeds the budget still goes.
    const std::vector<uint8> huge(3 * 1024 * 1024, 1);
    WriteEntry(kDoor, huge, 0);
    mgr->Update(~uint64(0));
    EXPECT_EQ(gCacheMgrCalls.size(), 3u);
}

TEST_F(CacheMgrTest, MissingKeysOpenAsMissingAndNeverRead) {
    const CacheKey missing{0, Symbol("H.Misc"), Symbol("/Levels/"), Symbol("Nowhere")};
    CacheHandle* sync = mgr->OpenRead(missing);
    EXPECT_TRUE(sync->IsMissing());
    EXPECT_EQ(sync->GetSize(), 0u);
    EXPECT_FALSE(sync->IsCompressed());
    uint8 buffer[16] = {};
    EXPECT_EQ(sync->Read(buffer, 16), kCacheReadFailed);
    EXPECT_TRUE(sync->HasFailed());
    EXPECT_EQ(fake->contextsOut, 0u);  // no read context for a missing entry
    sync->Close();

    CacheMgrCallbackLog log;
    CallbackTag tag{&log, 1};
    CacheHandle* async = mgr->OpenReadAsync(missing, &CacheMgrOnRead, &tag, 2);
    EXPECT_TRUE(async->IsMissing());
    EXPECT_EQ(async->Read(buffer, 4), kCacheReadFailed);
    async->Close();
    EXPECT_EQ(fake->queuedReads, 0u);
    mgr->Update(~uint64(0));
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(CacheMgrTest, ReadsPastTheEntryAreRefused) {
    fake->Put(kDoor, Pattern(10, 1));
    CacheHandle* h = mgr->OpenRead(kDoor);
    uint8 buffer[16] = {};
    const struct {
        uint32 seek;
        uint32 length;
        uint8 result;
    } cases[] = {{0, 11, kCacheReadFailed}, {8, 4, kCacheReadFailed}, {12, 0, kCacheReadFailed},
                 {8, 2, kCacheReadDone},    {10, 0, kCacheReadDone},   {0, 10, kCacheReadDone}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seek * 100 + c.length);
        h->Seek(c.seek);
        EXPECT_EQ(h->Read(buffer, c.length), c.result);
    }
    EXPECT_EQ(fake->queuedReads, 2u);
    h->Close();
}

TEST_F(CacheMgrTest, DeliveryOrderAndTheLowPriorityDeadline) {
    fake->Put(kDoor, Pattern(64, 3));
    fake->holdReads = true;
    CacheMgrCallbackLog log;
    CallbackTag tags[4] = {{&log, 0}, {&log, 1}, {&log, 2}, {&log, 3}};
    const int32 priorities[4] = {2, 2, 1, 0};
    uint8 buffers[4][64];
    CacheHandle* handles[4];
    for (int i = 0; i < 4; ++i) {
        handles[i] = mgr->OpenReadAsync(kDoor, &CacheMgrOnRead, &tags[i], priorities[i]);
        EXPECT_EQ(handles[i]->Read(buffers[i], 64), kCacheReadPending);
    }
    mgr->Update(~uint64(0));
    EXPECT_TRUE(log.calls.empty());
    fake->holdReads = false;
    // A deadline already past: normal and high are drained, low stops after one.
    mgr->Update(uint64(Platform::QueryPerformanceCounter() - 1));
    ASSERT_EQ(log.calls.size(), 3u);
    EXPECT_EQ(log.calls[0].first, 3);
    EXPECT_EQ(log.calls[1].first, 2);
    EXPECT_EQ(log.calls[2].first, 0);
    mgr->Update(~uint64(0));
    ASSERT_EQ(log.calls.size(), 4u);
    EXPECT_EQ(log.calls[3].first, 1);
    for (CacheHandle* h : handles) h->Close();
}

TEST_F(CacheMgrTest, UpdateAllHoldsCallbacksBack) {
    fake->Put(kDoor, Pattern(32, 4));
    CacheMgrCallbackLog log;
    CallbackTag tag{&log, 7};
    CacheHandle* h = mgr->OpenReadAsync(kDoor, &CacheMgrOnRead, &tag, 1);
    uint8 buffer[32];
    h->Read(buffer, 32);
    mgr->UpdateAll();
    EXPECT_TRUE(log.calls.empty());
    EXPECT_FALSE(h->IsComplete());
    mgr->Update(~uint64(0));
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_TRUE(log.calls[0].second);
    h->Close();
}

TEST_F(CacheMgrTest, WaitDeliversWithoutTheFilterAndPutsItBack) {
    fake->Put(kDoor, Pattern(100, 5));
    CacheFilter movie;
    movie.mFirst = Symbol("Movie");
    ASSERT_TRUE(mgr->SetFilter(movie));
    CacheMgrCallbackLog log;
    CallbackTag tag{&log, 1};
    CacheHandle* h = mgr->OpenReadAsync(kDoor, &CacheMgrOnRead, &tag, 2);
    std::vector<uint8> buffer(100);
    h->Read(buffer.data(), 50);
    h->Read(buffer.data() + 50, 50);
    EXPECT_EQ(h->GetPendingCount(), 2);
    h->Wait();
    EXPECT_EQ(h->GetPendingCount(), 0);
    EXPECT_EQ(fake->boosts, 1u);
    EXPECT_EQ(fake->GetFilter().mFirst, Symbol("Movie"));
    ASSERT_EQ(log.calls.size(), 1u);  // once, for the last block
    EXPECT_EQ(buffer, Pattern(100, 5));
    h->Close();
    mgr->ClearFilter();
}

TEST_F(CacheMgrTest, CancelledReadsReportFailureAndCloseNeverLeavesBytesInFlight) {
    fake->Put(kDoor, Pattern(64, 6));
    fake->holdReads = true;
    CacheMgrCallbackLog log;
    CallbackTag tag{&log, 1};
    CacheHandle* h = mgr->OpenReadAsync(kDoor, &CacheMgrOnRead, &tag, 0);
    uint8 buffer[64] = {};
    h->Read(buffer, 64);
    EXPECT_TRUE(h->Cancel());
    mgr->Update(~uint64(0));
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_FALSE(log.calls[0].second);  // the bytes never came
    h->Close();

    // Closing with a block in flight: cancelled and taken in before Close
    // returns; no callback for a closed handle.
    CallbackTag second{&log, 2};
    h = mgr->OpenReadAsync(kDoor, &CacheMgrOnRead, &second, 0);
    h->Read(buffer, 64);
    h->Close();
    EXPECT_EQ(fake->cancels, 2u);
    EXPECT_TRUE(fake->IsIdle());
    fake->holdReads = false;
    mgr->Update(~uint64(0));
    EXPECT_EQ(log.calls.size(), 1u);
}

TEST_F(CacheMgrTest, ListenersAddedTwiceAreCalledTwiceAndRemovedOneAtATime) {
    mgr->AddWriteListener(&CacheMgrRecordWrite);  // twice now
    WriteEntry(kDoor, {1}, 0);
    mgr->Update(~uint64(0));
    EXPECT_EQ(gCacheMgrCalls.size(), 2u);
    mgr->RemoveWriteListener(&CacheMgrRecordWrite);
    WriteEntry(kDoor, {2}, 0);
    mgr->Update(~uint64(0));
    EXPECT_EQ(gCacheMgrCalls.size(), 3u);
    mgr->RemoveWriteListener(&CacheMgrRecordWrite);
    mgr->RemoveWriteListener(&CacheMgrRecordWrite);  // not registered: nothing
    WriteEntry(kDoor, {3}, 0);
    mgr->Update(~uint64(0));
    EXPECT_EQ(gCacheMgrCalls.size(), 3u);
}

TEST_F(CacheMgrTest, SynchronousReadWaitsForLateBytes) {
    fake->Put(kDoor, Pattern(4096, 8));
    fake->holdUpdates = 5;
    CacheHandle* h = mgr->OpenRead(kDoor);
    std::vector<uint8> buffer(4096);
    EXPECT_EQ(h->Read(buffer.data(), 4096), kCacheReadDone);
    EXPECT_EQ(buffer, Pattern(4096, 8));
    EXPECT_GE(fake->updates, 6u);
    h->Close();
}

TEST_F(CacheMgrTest, ShutdownDeliversPendingWritesAndIdleWaitResumes) {
    mgr->Pause();
    mgr->Pause();
    EXPECT_TRUE(WaitForCacheIdle(false, 0));
    EXPECT_FALSE(fake->IsPaused());
    WriteEntry(kDoor, {4, 5}, 0);
    FlushCache();
    EXPECT_EQ(gCacheMgrCalls.size(), 1u);
    WriteEntry(kDoor, {6}, 0);
    ShutdownCache();
    EXPECT_EQ(gCacheMgrCalls.size(), 2u);
    EXPECT_EQ(CacheMgr::GetIfCreated(), nullptr);
    EXPECT_FALSE(IsCacheConfigured());
    // Entry points do nothing without a manager.
    CacheUpdate(~uint64(0));
    FlushCache();
    EXPECT_TRUE(WaitForCacheIdle(true, 0));
}

TEST_F(CacheMgrTest, ExtraCacheNamesUseTheirOwnPools) {
    const CacheKey extra{0, Symbol("F.Misc"), Symbol("/"), Symbol("Movie")};
    fake->Put(extra, Pattern(10, 9));
    CacheHandle* a = mgr->OpenRead(extra);
    EXPECT_TRUE(a->mExtraPool);
    uint8 buffer[10];
    EXPECT_EQ(a->Read(buffer, 10), kCacheReadDone);
    a->Close();
    CacheHandle* b = mgr->OpenRead(kDoor);
    EXPECT_FALSE(b->mExtraPool);
    b->Close();
    mgr->Purge();
    // Pools still work after their idle chunks went back.
    CacheHandle* c = mgr->OpenRead(extra);
    EXPECT_EQ(c->Read(buffer, 10), kCacheReadDone);
    c->Close();
}

}  // namespace
