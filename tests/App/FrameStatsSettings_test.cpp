// The statistics display outlives the run: the frame's Start applies the
// ("Stats", ...) settings to the statistics manager and its Shutdown copies
// the manager's state back into them, so the configuration file keeps them
// for the next run. Each run is a child process on a development root of its
// own (the frame owns process-wide services).
#include <gtest/gtest.h>

#include <cstring>

#include "App/Frame/Framework.h"
#include "App/Modules/ModuleRegistry.h"
#include "App/System/CmdLine.h"
#include "Base/Stats.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"
#include "types/TypeList.h"

namespace {

enum class Step { kChangeDisplay, kCheckDisplay, kCheckDefaults };

constexpr int kFrameStatsSettingsOk = 0;
constexpr int kFrameStatsSettingsStartFailed = 10;
constexpr int kNoStats = 11;
constexpr int kNotVisible = 12;
constexpr int kWrongSampleMode = 13;
constexpr int kGroupHidden = 14;
constexpr int kNotDefault = 15;

bool IsGroupVisible(StatsMgr& stats, const char* name) {
    for (const StatGroup* group : stats.GetGroups())
        if (std::strcmp(group->GetName(), name) == 0) return group->GetVisibleFlag();
    return false;
}

int RunFrame(const TempFolder& root, Step step, int exitCode) {
    SetRootDirForTesting(root.Str());
    CmdLine::SetStrippedInstallationForTesting(0);
    TypeList types;
    RegisterModule("resources", types);  // the configuration classes
    Framework* frame = CreateServerFramework();
    const bool started = frame->InitAndStart(String("-silent -nolog"), types);
    types.Release();
    int result = started ? kFrameStatsSettingsOk : kFrameStatsSettingsStartFailed;
    StatsMgr* stats = GetStatsMgr();
    if (started && !stats) result = kNoStats;
    if (result == kFrameStatsSettingsOk) {
        switch (step) {
            case Step::kChangeDisplay:
                stats->SetVisible(true);
                stats->SetGroupVisibility("Frame", true);
                stats->SetSampleMode(kStatPeak);
                break;
            case Step::kCheckDisplay:
                if (!stats->IsVisible()) result = kNotVisible;
                else if (stats->GetSampleMode() != kStatPeak) result = kWrongSampleMode;
                else if (!IsGroupVisible(*stats, "Frame")) result = kGroupHidden;
                break;
            case Step::kCheckDefaults:
                if (stats->IsVisible() || stats->GetSampleMode() != kStatCurrent) result = kNotDefault;
                break;
        }
    }
    SetExitCode(started ? exitCode : 2);
    frame->Shutdown();
    DestroyFramework(frame);
    return result;
}

class FrameStatsSettings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mRoot.IsValid());
        mRoot.MakeFolder("NE");  // a development installation
    }
    TempFolder mRoot;
};

TEST_F(FrameStatsSettings, DisplayChangedInARunIsBackAfterARestart) {
    ASSERT_EQ(RunInChild([&] { return RunFrame(mRoot, Step::kChangeDisplay, 1); }), kFrameStatsSettingsOk);
    const std::string config = mRoot.Read("Configs/NE.cfg");
    EXPECT_NE(config.find("\nStats.Visible=1"), std::string::npos) << config;
    EXPECT_NE(config.find("\nStats.SampleMode=PEAK"), std::string::npos) << config;
    EXPECT_NE(config.find("\nStats.VisibleGroups=Frame"), std::string::npos) << config;
    EXPECT_EQ(RunInChild([&] { return RunFrame(mRoot, Step::kCheckDisplay, 1); }), kFrameStatsSettingsOk) << config;
}

TEST_F(FrameStatsSettings, OnlyANormalEndStoresTheDisplay) {
    // Exit status 2 (a failure): the display is not stored.
    ASSERT_EQ(RunInChild([&] { return RunFrame(mRoot, Step::kChangeDisplay, 2); }), kFrameStatsSettingsOk);
    EXPECT_EQ(mRoot.Read("Configs/NE.cfg").find("\nStats.Visible=1"), std::string::npos);
    EXPECT_EQ(RunInChild([&] { return RunFrame(mRoot, Step::kCheckDefaults, 1); }), kFrameStatsSettingsOk);
}

}  // namespace
