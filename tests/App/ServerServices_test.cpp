// The server frame's smaller services: the session update, the loading
// queries, the resource checks of long runs and the language packs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "App/Frame/ServerFramework.h"
#include "Base/String.h"
#include "support/TempFolder.h"
#include "App/support/SessionTestTypes.h"
#include "input/InputMgr.h"
#include "net/NullNetDriver.h"
#include "net/UDPDriver.h"
#include "session/Session.h"
#include "support/RecordingServer.h"
#include "world/NullContext.h"
#include "support/FileEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gServerServicesEnvironment =
    AddFileEnvironment(new SessionTypesEnvironment);

// A long-run monitor whose handle count and memory footprint are given by
// the test and which counts its usage reports instead of writing them.
class CountingMonitor : public LongRunMonitor {
public:
    using LongRunMonitor::LongRunMonitor;
    uint32 CountLiveHandles() const override { return mHandles; }
    uint64 GetMemoryFootprint() const override { return mFootprint; }
    void DumpUsageReports() override { ++mDumps; }
    uint32 mHandles = 0;
    uint64 mFootprint = 0;
    int mDumps = 0;
};

TEST(ResourceLimits, FirstCheckSetsTheLimitsLaterChecksReport) {
    ServerFramework owner;
    CountingMonitor monitor(owner);
    EXPECT_EQ(monitor.GetHandleLimit(), -1);
    EXPECT_EQ(monitor.GetMemoryLimit(), -1);

    // The first check only sets the limits, however much is in use.
    monitor.mHandles = 50000;
    monitor.mFootprint = 0xFFFFFFFFull;
    monitor.CheckResourceLimits();
    EXPECT_EQ(monitor.GetHandleLimit(), 40000);
    EXPECT_EQ(uint32(monitor.GetMemoryLimit()), 0x8FFFFFFFu);
    EXPECT_EQ(monitor.mDumps, 0);

    struct Case {
        uint32 handles;
        uint64 footprint;
        int dumps;
    };
    const Case cases[] = {
        {40000, 0x8FFFFFFFull, 0},        // at the limits
        {40001, 0x10000000ull, 1},        // one handle too many
        {100, 0x90000000ull, 1},          // over the memory limit
        {100, 0x40000000ull, 0},          // 1 GB is well below it (compared unsigned)
        {40001, 0x90000000ull, 2},        // both
    };
    for (const Case& c : cases) {
        monitor.mDumps = 0;
        monitor.mHandles = c.handles;
        monitor.mFootprint = c.footprint;
        monitor.CheckResourceLimits();
        EXPECT_EQ(monitor.mDumps, c.dumps) << c.handles << " handles, " << c.footprint << " bytes";
    }
    EXPECT_EQ(monitor.GetHandleLimit(), 40000) << "limits stay once set";
}

TEST(ResourceLimits, RealCountsAreReadable) {
    ServerFramework frame;
    SmartPtr<Object> held;
    ObjectTypeRegistry::Get().CreateInstance(held, Object::GetTypeDesc());
    EXPECT_GE(frame.GetMonitor().CountLiveHandles(), 1u);
    EXPECT_GT(frame.GetMonitor().GetMemoryFootprint(), 0u);
}

TEST(ResourceCheck, DueWhenTheTimerRunsOutAndPostponedByBusyChanges) {
    ServerFramework frame;
    LongRunMonitor& monitor = frame.GetMonitor();
    monitor.SetResourceCheckTimer(-1.0f);
    EXPECT_FALSE(monitor.IsResourceCheckDue()) << "no Server";

    frame.GetNetChoice().CreateServer(false);
    RecordingServer* server = RecordingServer::Of(frame.GetServer());
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(monitor.IsResourceCheckDue());
    monitor.SetResourceCheckTimer(2.0f);
    EXPECT_FALSE(monitor.IsResourceCheckDue());

    // A level load begins: no check while busy, and the next one waits 300 s.
    server->mPendingWork = true;
    monitor.SetResourceCheckTimer(-1.0f);
    EXPECT_FALSE(monitor.IsResourceCheckDue());
    EXPECT_EQ(monitor.GetResourceCheckTimer(), 300.0f);
    monitor.SetResourceCheckTimer(-1.0f);
    EXPECT_FALSE(monitor.IsResourceCheckDue()) << "still busy";

    // It ends: postponed again.
    server->mPendingWork = false;
    EXPECT_FALSE(monitor.IsResourceCheckDue());
    EXPECT_EQ(monitor.GetResourceCheckTimer(), 300.0f);
    monitor.SetResourceCheckTimer(-0.5f);
    EXPECT_TRUE(monitor.IsResourceCheckDue());
}

TEST(Reports, DueWhenTheirTimersRunOut) {
    ServerFramework frame;
    EXPECT_FALSE(frame.GetMonitor().IsReportDue());
    EXPECT_FALSE(frame.GetMonitor().IsMemoryReportDue());
    frame.GetMonitor().SetReportTimer(-0.1f);
    frame.GetMonitor().SetMemoryReportTimer(-0.1f);
    EXPECT_TRUE(frame.GetMonitor().IsReportDue());
    EXPECT_TRUE(frame.GetMonitor().IsMemoryReportDue());
}

// An input source whose recorder position the test moves.
class ReportGateInput : public NullInputMgr {
public:
    int32 GetRecorderPosition() const override { return mPosition; }
    int32 mPosition = 0;
};

TEST(Reports, PlayingRecordingHoldsADueReportUntilItMovesOn) {
    ServerFramework frame;
    LongRunMonitor& monitor = frame.GetMonitor();
    ReportGateInput input;
    input.mPosition = 7;
    monitor.SetReportRecorder(&input);
    EXPECT_FALSE(monitor.IsReportDue()) << "timer still running";
    monitor.SetReportTimer(-0.1f);
    EXPECT_FALSE(monitor.IsReportDue()) << "first due call only remembers the position";
    EXPECT_FALSE(monitor.IsReportDue()) << "the recording has not moved";
    input.mPosition = 8;
    EXPECT_TRUE(monitor.IsReportDue());
    // The position was forgotten: the next due report waits again.
    EXPECT_FALSE(monitor.IsReportDue());
    input.mPosition = 9;
    EXPECT_TRUE(monitor.IsReportDue());
    monitor.SetReportRecorder(nullptr);
    EXPECT_TRUE(monitor.IsReportDue()) << "without a recorder the timer alone decides";
}

// A world that counts what the frame asks of it.
class CountingWorld : public NullContext {
public:
    bool IsLoading() const override { return mLoading; }
    void AdvanceLoading(int64 deadline, bool lowPriority) override {
        mDeadline = deadline;
        mLowPriority = lowPriority;
        ++mAdvances;
    }
    void BeginFrame() override { ++mFrameStarts; }
    bool mLoading = false;
    int64 mDeadline = 0;
    bool mLowPriority = false;
    int mAdvances = 0;
    int mFrameStarts = 0;
};

TEST(SessionUpdate, ServerAndWorldStepOncePerFrame) {
    ServerFramework frame;
    frame.UpdateServices();  // nothing to update
    EXPECT_TRUE(frame.AreWorldsReady());
    frame.AdvanceLoading(5, true);

    frame.GetNetChoice().CreateServer(false);
    RecordingServer* server = RecordingServer::Of(frame.GetServer());
    ASSERT_NE(server, nullptr);
    frame.UpdateServices();
    EXPECT_EQ(server->mUpdateCount, 1u);

    CountingWorld world;
    server->mWorld = &world;
    frame.UpdateServices();
    EXPECT_EQ(server->mUpdateCount, 2u);
    EXPECT_EQ(world.mFrameStarts, 2) << "before and after the server update";

    frame.AdvanceLoading(1234, true);
    EXPECT_EQ(world.mAdvances, 1);
    EXPECT_EQ(world.mDeadline, 1234);
    EXPECT_TRUE(world.mLowPriority);

    struct Case {
        bool pending, loading, ready;
    };
    const Case cases[] = {{false, false, true}, {true, false, false}, {false, true, false}, {true, true, false}};
    for (const Case& c : cases) {
        server->mPendingWork = c.pending;
        world.mLoading = c.loading;
        EXPECT_EQ(frame.AreWorldsReady(), c.ready) << c.pending << c.loading;
    }
    server->mWorld = nullptr;
}

TEST(Refresh, RequestMarksAChangeAndRefreshSucceeds) {
    ServerFramework frame;
    EXPECT_EQ(frame.GetFileChangeState(), 0u);
    frame.RequestRefresh();
    EXPECT_EQ(frame.GetFileChangeState(), 1u);
    EXPECT_TRUE(frame.RefreshPackages());
}

// ---------------------------------------------------------------------------
// Language packs

TEST(LanguagePack, DetectedFromTheCachesPresent) {
    struct Case {
        std::vector<const char*> caches;
        int32 pack;
    };
    const Case cases[] = {
        {{}, 5},
        {{"fr"}, 5},
        {{"fr", "es"}, 1},
        {{"fr", "es", "de"}, 2},
        {{"fr", "es", "de", "it"}, 0},
        {{"ru"}, 0},
        {{"it"}, 3},
        {{"it", "de"}, 3},
        {{"jp"}, 4},
        {{"jp", "de"}, 4},
        {{"de"}, 6},
        {{"es", "de"}, 6},
    };
    for (const Case& c : cases) {
        TempFolder root;
        ASSERT_TRUE(root.IsValid());
        std::string names;
        for (const char* code : c.caches) {
            root.Write(std::string("Cache.Windows/H.Misc_") + code + ".cache", "x");
            names += std::string(code) + " ";
        }
        EXPECT_EQ(ServerFramework::DetectLanguagePack(root.Str()), c.pack) << names;
    }
}

TEST(LanguagePack, CacheFileNames) {
    TempFolder root;
    ASSERT_TRUE(root.IsValid());
    root.Write("Cache.Windows/H.Misc_fr.cache", "x");
    root.Write("Cache.Windows/H.Misc_.cache", "x");
    root.Write("H.Misc_de.cache", "x");
    EXPECT_TRUE(ServerFramework::LanguageCacheExists(root.Str(), String("en"))) << "always present";
    EXPECT_TRUE(ServerFramework::LanguageCacheExists(root.Str(), String("fr")));
    EXPECT_FALSE(ServerFramework::LanguageCacheExists(root.Str(), String("de"))) << "outside the cache folder";
    EXPECT_FALSE(ServerFramework::LanguageCacheExists(root.Str(), String(""))) << "no code";
    EXPECT_FALSE(ServerFramework::LanguageCacheExists(root.Str(), String("../Cache.Windows/H.Misc_fr")));
    // The root may be given without its final separator.
    std::string bare = root.Path();
    bare.pop_back();
    EXPECT_TRUE(ServerFramework::LanguageCacheExists(String(bare.c_str()), String("fr")));
}

TEST(LanguagePack, LocalisedLanguages) {
    struct Case {
        const char* code;
        bool localised;
    };
    const Case cases[] = {{"en", false}, {"jp", false}, {"fr", true}, {"de", true}, {"", true}, {"EN", true}};
    for (const Case& c : cases) EXPECT_EQ(ServerFramework::IsLocalisedLanguage(String(c.code)), c.localised) << c.code;
}

TEST(StreamingStateNames, SplitOnceIntoFiveNames) {
    const char* const* names = ServerFramework::SplitEnumNames();
    const char* const expected[] = {"TSS_NORMAL", "TSS_PREFETCHING", "TSS_REDUCING", "TSS_REDUCED", "TSS_DISABLED"};
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(names[i], expected[i]) << i;
    EXPECT_EQ(ServerFramework::SplitEnumNames(), names);
    EXPECT_STREQ(ServerFramework::SplitEnumNames()[4], "TSS_DISABLED");
}

TEST(TypePaths, ObjectsAndLevelsByName) {
    SmartPtr<Object> driver = ServerFramework::CreateObjectByTypePath("/NE/Types/Net/UDPDriver");
    ASSERT_TRUE(driver);
    EXPECT_NE(ObjectCast<UDPDriver>(driver.Get()), nullptr);
    EXPECT_STREQ(driver->GetType()->GetPath().CStr(), "/NE/Types/Net/UDPDriver");
    EXPECT_FALSE(ServerFramework::CreateObjectByTypePath("/NE/Types/Net/NoSuchDriver"));
    EXPECT_FALSE(ServerFramework::CreateObjectByTypePath(""));
    EXPECT_FALSE(ServerFramework::CreateObjectByTypePath(nullptr));

    TypeRes level;
    LevelOpener::FindLevel(level, String("/Levels/Missing.level"));
    EXPECT_EQ(level.GetType(), nullptr);
    // A class is not a level resource.
    LevelOpener::FindLevel(level, String("/NE/Types/GraphicsRes/Level"));
    EXPECT_EQ(level.GetType(), nullptr);
    TypeRes config;
    LevelOpener::LoadGameConfigByName(config, String("/QV/Types/GameRules/GameConfig"));
    EXPECT_EQ(config.GetType(), nullptr) << "no game configuration class in this build";
}

}  // namespace
