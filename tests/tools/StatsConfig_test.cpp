#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Base/ByteBuffer.h"
#include "Base/Memory.h"
#include "Base/Stats.h"
#include "tools/StatsConfig.h"
#include "Base/Timer.h"
#include "tools/StatsCommands.h"
#include "types/ByteArrayArchive.h"
#include "types/ObjectType.h"

namespace {

// Records the structure an object gives an archive (groups, blocks, kinds 2
// and 11, bool values as "Block.Name=0/1"), and when loading, answers bool
// properties from a table by the same key; keys missing from the table are
// absent values.
class ScriptedArchive : public Archive {
public:
    explicit ScriptedArchive(int32 mode) { mMode = mode; }

    Archive& BeginGroup(const char* name, int32) override {
        mEvents.push_back(std::string("group ") + name);
        return *this;
    }
    Archive& EndGroup() override {
        mEvents.push_back("end group");
        return *this;
    }
    Archive& BeginBlock() override {
        mBlock = mName;
        mEvents.push_back("block " + mName);
        return *this;
    }
    Archive& EndBlock() override {
        mBlock.clear();
        mEvents.push_back("end block");
        return *this;
    }
    Archive& SetPropertyName(PropertyDecl* decl) override {
        mName = decl->Resolve();
        return *this;
    }
    Archive& SetPropertyInfo(PropertyInfo* info) override {
        if (info->kind == PropertyInfo::kEnum || info->kind == PropertyInfo::kBlock)
            mEvents.push_back("kind " + std::to_string(info->kind));
        return *this;
    }
    bool HasValue() const override { return !IsLoading() || mValues.count(Key()) != 0; }
    Archive& SerializeBool(bool& value) override {
        if (IsLoading()) {
            auto it = mValues.find(Key());
            if (it != mValues.end()) value = it->second;
        } else {
            mEvents.push_back(Key() + "=" + (value ? "1" : "0"));
        }
        return *this;
    }

    std::string Key() const { return mBlock.empty() ? mName : mBlock + "." + mName; }

    std::vector<std::string> mEvents;
    std::map<std::string, bool> mValues;
    std::string mName;
    std::string mBlock;
};

// The configuration's part of every change notification: records the
// setting's full name.
std::vector<std::string>* gChanges = nullptr;
bool RecordChange(Setting& setting) {
    if (gChanges) gChanges->push_back(setting.GetFullName().GetText());
    return true;
}

// The five settings back at their defaults, without announcing anything.
void ResetStatsSettings() {
    gStatsVisible.mValue = false;
    gStatsVisibleGroups.mValue.Clear();
    gStatsGraphingValues.mValue.Clear();
    gStatsSampleMode.mValue = kStatCurrent;
    gStatsClockMode.mValue = kStatMilliseconds;
}

// Registered with their defaults (runs before any test below changes them).
TEST(StatsSettingsTest, RegisteredWithTheirDefaults) {
    struct Case {
        const char* key;
        const Setting* setting;
    };
    const Case cases[] = {{"Visible", &gStatsVisible},
                          {"VisibleGroups", &gStatsVisibleGroups},
                          {"GraphingValues", &gStatsGraphingValues},
                          {"SampleMode", &gStatsSampleMode},
                          {"ClockMode", &gStatsClockMode}};
    for (const Case& c : cases) EXPECT_EQ(FindSetting("Stats", c.key), c.setting) << c.key;
    EXPECT_FALSE(gStatsVisible.Get());
    EXPECT_TRUE(gStatsVisibleGroups.Get().IsEmpty());
    EXPECT_TRUE(gStatsGraphingValues.Get().IsEmpty());
    EXPECT_EQ(gStatsSampleMode.GetValueName(), "CURRENT");
    EXPECT_EQ(gStatsClockMode.GetValueName(), "MILLISECONDS");
    EXPECT_EQ(gStatsSampleMode.GetCount(), kStatsSampleModeCount);
    EXPECT_EQ(gStatsClockMode.GetCount(), kStatsClockModeCount);
    EXPECT_TRUE(gStatsVisible.IsBool());
    EXPECT_TRUE(gStatsVisibleGroups.IsString());
}

class StatsConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(GetStatsMgr(), nullptr);
        Mgr().Start();
        Mgr().SetGroupOrder("Frame", 0);
        Mgr().SetGroupOrder("Draw", 2);
        ResetView();
        ResetStatsSettings();
        gChanges = &mChanges;
        SetSettingChangedHook(RecordChange);
    }
    void TearDown() override {
        SetSettingChangedHook(nullptr);
        gChanges = nullptr;
        ResetStatsSettings();
        ResetView();
    }

    static StatsMgr& Mgr() { return *GetStatsMgr(); }
    static void ResetView() {
        Mgr().ResetToDefaultView();
        Mgr().SetVisible(false);
        for (StatGroup* group : Mgr().GetGroups()) group->SetVisibility(false);
        Mgr().RequestReset(true);
    }
    static bool GroupShown(const char* name) { return Mgr().FindGroup(name)->GetVisibleFlag(); }

    void Frame(double ms) {
        CheckedStopwatch frame;
        frame.Start();
        mClock.AdvanceTicks(int64(ms * 10000.0 + 0.5));
        Mgr().Update(frame);
    }

    FakeTimerClock mClock;
    StatCounter mDrawCalls{"Draw", "Calls", ""};
    StatCounter mNoGraph{"NoGraph", "Value", "", kStatResetEachSample, 0, false};
    std::vector<std::string> mChanges;
};

// ---------------------------------------------------------------------------
// Defaults and the registered type

TEST_F(StatsConfigTest, DefaultsGiveTheStartUpView) {
    ApplyStatsSettings();
    EXPECT_FALSE(Mgr().IsVisible());
    EXPECT_EQ(Mgr().GetSampleMode(), uint32(kStatCurrent));
    EXPECT_EQ(Mgr().GetClockMode(), int32(kStatMilliseconds));
    EXPECT_EQ(Mgr().GetGraphList().Size(), 0u);
    EXPECT_TRUE(mChanges.empty());
}

TEST_F(StatsConfigTest, RegisteredTypeCreatesAlignedConfigWithSectionsOff) {
    ObjectType* type = StatsConfig::GetTypeDesc();
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->GetClassName(), "StatsConfig");
    EXPECT_EQ(type->GetPath(), "/NE/Types/Engine/StatsConfig");
    EXPECT_TRUE(type->IsA(Object::GetTypeDesc()));

    SmartPtr<Object> object;
    type->Create(object, &gHeapBase);
    StatsConfig* config = ObjectCast<StatsConfig>(object.Get());
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr>(config) % 16, 0u);
    EXPECT_FALSE(config->mShowSections);

    // A new config writes only the Object part.
    ScriptedArchive saving(kArchiveSave);
    config->SerializeProperties(saving);
    EXPECT_EQ(saving.mEvents, (std::vector<std::string>{"group Object", "end group"}));
}

// ---------------------------------------------------------------------------
// Properties

TEST_F(StatsConfigTest, PropertiesDescribeTextAndGraphDisplays) {
    StatsConfig config;
    config.mShowSections = true;
    Mgr().SetGroupVisibility("Draw", true);
    Mgr().SetVisible(true);
    Mgr().SetGroupVisibility("Frame", true);
    Mgr().SetGraphing("Frame", "Time", true);

    ScriptedArchive saving(kArchiveSave);
    config.SerializeProperties(saving);
    const std::vector<std::string> expected = {
        "group Object", "end group",
        "group Text Displays", "Frame=1", "Draw=1", "CurFrame=0", "NoGraph=0", "end group",
        "group Graph Displays",
        "kind 11", "block Frame", "Frame.Rate=0", "Frame.Time=1", "end block",
        "kind 11", "block Draw", "Draw.Calls=0", "end block",
        "kind 11", "block CurFrame", "CurFrame.Rate=0", "CurFrame.Time=0", "end block",
        "end group",
    };
    EXPECT_EQ(saving.mEvents, expected);

    // With the display hidden no group counts as shown.
    Mgr().SetVisible(false);
    ScriptedArchive hidden(kArchiveSave);
    config.SerializeProperties(hidden);
    EXPECT_EQ(hidden.mEvents[3], "Frame=0");
    EXPECT_EQ(hidden.mEvents[4], "Draw=0");
}

TEST_F(StatsConfigTest, LoadingShowsTheDisplayForTheFirstShownGroup) {
    StatsConfig config;
    config.mShowSections = true;

    ScriptedArchive loading(kArchiveLoad);
    loading.mValues = {{"Draw", true}, {"Draw.Calls", true}, {"Frame.Time", true}};
    config.SerializeProperties(loading);
    EXPECT_TRUE(Mgr().IsVisible());
    EXPECT_TRUE(GroupShown("Draw"));
    EXPECT_FALSE(GroupShown("Frame"));  // absent: unchanged, and not forced on
    EXPECT_TRUE(gStatsVisible.Get());
    EXPECT_EQ(mChanges, (std::vector<std::string>{"Stats.Visible"}));
    EXPECT_TRUE(mDrawCalls.IsGraphing());
    EXPECT_TRUE(GetFrameTimeStat().IsGraphing());
    EXPECT_FALSE(GetFrameRateStat().IsGraphing());
    EXPECT_EQ(Mgr().GetGraphList().Size(), 2u);

    // No true value at all: the display is hidden again.
    mChanges.clear();
    ScriptedArchive off(kArchiveLoad);
    off.mValues = {{"Draw", false}, {"Frame.Time", false}};
    config.SerializeProperties(off);
    EXPECT_FALSE(Mgr().IsVisible());
    EXPECT_FALSE(GroupShown("Draw"));
    EXPECT_FALSE(gStatsVisible.Get());
    EXPECT_EQ(mChanges, (std::vector<std::string>{"Stats.Visible"}));
    EXPECT_FALSE(GetFrameTimeStat().IsGraphing());
    EXPECT_TRUE(mDrawCalls.IsGraphing());  // absent: unchanged
}

TEST_F(StatsConfigTest, LoadingWithSectionsOffChangesNothing) {
    StatsConfig config;
    ScriptedArchive loading(kArchiveLoad);
    loading.mValues = {{"Draw", true}, {"Frame.Time", true}};
    config.SerializeProperties(loading);
    EXPECT_FALSE(Mgr().IsVisible());
    EXPECT_FALSE(GroupShown("Draw"));
    EXPECT_FALSE(GetFrameTimeStat().IsGraphing());
}

TEST_F(StatsConfigTest, PropertiesRoundTripThroughBinaryData) {
    StatsConfig config;
    config.mShowSections = true;
    Mgr().SetGroupVisibility("Draw", true);
    Mgr().SetVisible(true);
    Mgr().SetGraphing("Frame", "Rate", true);
    Mgr().SetGraphing("Draw", "Calls", true);

    ByteBuffer bytes;
    ByteArrayWriter writer;
    writer.mMode = kArchiveSave;
    writer.Begin(bytes);
    config.SerializeProperties(writer);
    writer.End();

    ResetView();
    ASSERT_FALSE(GroupShown("Draw"));
    ASSERT_FALSE(mDrawCalls.IsGraphing());

    ByteArrayReader reader;
    reader.mMode = kArchiveLoad;
    reader.SetBuffer(bytes);
    config.SerializeProperties(reader);
    EXPECT_EQ(reader.GetError(), int32(kArchiveOk));
    EXPECT_TRUE(reader.IsAtEnd());
    EXPECT_TRUE(Mgr().IsVisible());
    EXPECT_TRUE(GroupShown("Draw"));
    EXPECT_FALSE(GroupShown("Frame"));
    EXPECT_TRUE(GetFrameRateStat().IsGraphing());
    EXPECT_TRUE(mDrawCalls.IsGraphing());
    EXPECT_FALSE(GetFrameTimeStat().IsGraphing());

    // Truncated data: what could not be read is left as it is.
    ResetView();
    ByteArrayReader truncated;
    truncated.mMode = kArchiveLoad;
    truncated.SetBuffer(bytes.Data(), 6);
    config.SerializeProperties(truncated);
    EXPECT_EQ(truncated.GetError(), int32(kArchiveTruncated));
    EXPECT_FALSE(mDrawCalls.IsGraphing());
}

// ---------------------------------------------------------------------------
// Settings at start and shutdown

TEST_F(StatsConfigTest, ApplyReadsModesGroupsAndGraphs) {
    gStatsVisible.mValue = true;
    gStatsVisibleGroups.mValue = "\"Draw\" , noGraph,Missing";
    gStatsGraphingValues.mValue = "Frame.Time,frame.RATE,Frame,Missing.Time,Draw.";
    gStatsSampleMode.mValue = kStatPeak;
    gStatsClockMode.mValue = kStatPercentage;
    ApplyStatsSettings();

    EXPECT_TRUE(Mgr().IsVisible());
    EXPECT_TRUE(GroupShown("Draw"));
    EXPECT_TRUE(GroupShown("NoGraph"));
    EXPECT_FALSE(GroupShown("Frame"));  // other groups were chosen
    EXPECT_TRUE(GetFrameTimeStat().IsGraphing());
    EXPECT_TRUE(GetFrameRateStat().IsGraphing());
    EXPECT_EQ(Mgr().GetGraphList().Size(), 2u);
    EXPECT_EQ(Mgr().GetSampleMode(), uint32(kStatPeak));
    EXPECT_EQ(Mgr().GetClockMode(), int32(kStatPercentage));
    EXPECT_TRUE(mChanges.empty());  // applying changes no setting
}

TEST_F(StatsConfigTest, AppliedPeakModeShowsPeaksFromTheFirstFrame) {
    gStatsSampleMode.mValue = kStatPeak;
    ApplyStatsSettings();
    Frame(30.0);
    Frame(10.0);
    char text[64];
    GetCurFrameTimeStat().GetText(text, sizeof(text));
    EXPECT_STREQ(text, "30.0ms");
}

TEST_F(StatsConfigTest, ApplyWithDisplayOffKeepsGroupChoices) {
    gStatsVisibleGroups.mValue = "Draw";
    ApplyStatsSettings();
    EXPECT_FALSE(Mgr().IsVisible());
    EXPECT_TRUE(GroupShown("Draw"));
}

TEST_F(StatsConfigTest, SaveStoresTheManagersStateAndAnnouncesChanges) {
    Mgr().SetGroupVisibility("Draw", true);
    Mgr().SetGroupVisibility("Frame", true);
    Mgr().SetVisible(true);
    Mgr().SetGraphing("Frame", "Time", true);
    Mgr().SetGraphing("Frame", "Rate", true);
    Mgr().SetGraphing("Draw", "Calls", true);
    Mgr().SetSampleMode(kStatAverage);

    SaveStatsSettings();
    EXPECT_EQ(gStatsVisibleGroups.Get(), "Frame,Draw");  // in group order
    EXPECT_EQ(gStatsGraphingValues.Get(), "Draw.Calls,Frame.Rate,Frame.Time");  // by unit, order, name
    EXPECT_TRUE(gStatsVisible.Get());
    EXPECT_EQ(gStatsSampleMode.Get(), int32(kStatAverage));
    EXPECT_EQ(gStatsClockMode.Get(), int32(kStatMilliseconds));
    EXPECT_EQ(mChanges, (std::vector<std::string>{"Stats.SampleMode", "Stats.VisibleGroups",
                                                  "Stats.GraphingValues", "Stats.Visible"}));

    // Nothing differs: nothing is announced.
    mChanges.clear();
    SaveStatsSettings();
    EXPECT_TRUE(mChanges.empty());

    // A hidden display stores no groups.
    Mgr().SetVisible(false);
    SaveStatsSettings();
    EXPECT_EQ(gStatsVisibleGroups.Get(), "");
    EXPECT_FALSE(gStatsVisible.Get());
    EXPECT_EQ(mChanges, (std::vector<std::string>{"Stats.VisibleGroups", "Stats.Visible"}));
}

TEST_F(StatsConfigTest, SavedSettingsRestoreTheViewAtTheNextStart) {
    Mgr().SetGroupVisibility("Draw", true);
    Mgr().SetVisible(true);
    Mgr().SetGraphing("Frame", "Time", true);
    Mgr().SetClockMode(kStatPercentage);
    SaveStatsSettings();

    ResetView();
    Mgr().SetClockMode(kStatMilliseconds);
    ApplyStatsSettings();
    EXPECT_TRUE(Mgr().IsVisible());
    EXPECT_TRUE(GroupShown("Draw"));
    EXPECT_FALSE(GroupShown("Frame"));
    EXPECT_TRUE(GetFrameTimeStat().IsGraphing());
    EXPECT_EQ(Mgr().GetClockMode(), int32(kStatPercentage));
}

// ---------------------------------------------------------------------------
// Pieces

TEST(StatsListTest, SplitsItems) {
    struct Case {
        const char* text;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {"", {}},
        {"Frame", {"Frame"}},
        {"Frame,Draw", {"Frame", "Draw"}},
        {" Frame , Draw ,", {"Frame", "Draw"}},
        {",,", {}},
        {"\"A,B\",C", {"A,B", "C"}},
        {"\"\",x", {"x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Array<String> out;
        SplitStatsList(c.text, out);
        std::vector<std::string> got;
        for (const String& s : out) got.push_back(s.CStr());
        EXPECT_EQ(got, c.items);
    }
}

TEST(StatsEnumSettingTest, ModesTravelAsEnumerationsAndBadValuesAreRefused) {
    ResetStatsSettings();
    gStatsSampleMode.mValue = kStatPeak;
    gStatsClockMode.mValue = kStatPercentage;
    ByteBuffer bytes;
    ByteArrayWriter writer;
    writer.mMode = kArchiveSave;
    writer.Begin(bytes);
    gStatsSampleMode.Serialize(writer);
    gStatsClockMode.Serialize(writer);
    writer.End();
    ASSERT_EQ(bytes.Size(), 8u);

    ResetStatsSettings();
    ByteArrayReader reader;
    reader.mMode = kArchiveLoad;
    reader.SetBuffer(bytes);
    gStatsSampleMode.Serialize(reader);
    gStatsClockMode.Serialize(reader);
    EXPECT_EQ(gStatsSampleMode.Get(), int32(kStatPeak));
    EXPECT_EQ(gStatsClockMode.Get(), int32(kStatPercentage));
    EXPECT_EQ(reader.GetError(), int32(kArchiveOk));

    const uint8 bad[4] = {9, 0, 0, 0};
    ByteArrayReader badReader;
    badReader.mMode = kArchiveLoad;
    badReader.SetBuffer(bad, sizeof(bad));
    gStatsSampleMode.mValue = kStatAverage;
    gStatsSampleMode.Serialize(badReader);
    EXPECT_EQ(gStatsSampleMode.Get(), int32(kStatAverage));
    EXPECT_EQ(badReader.GetError(), int32(kArchiveWarnings));
    EXPECT_FALSE(gStatsSampleMode.Set(int32(kStatsSampleModeCount)));
    EXPECT_EQ(gStatsSampleMode.Get(), int32(kStatAverage));

    // The setting's full name, then the value; with option bit 0 the value
    // sits in a block of its own.
    ScriptedArchive plain(kArchiveSave);
    gStatsClockMode.Serialize(plain);
    EXPECT_EQ(plain.mName, "Stats.ClockMode");
    EXPECT_EQ(plain.mEvents, (std::vector<std::string>{"kind 2"}));
    EnumSetting blockMode("Zzz", "Mode", Setting::kOptionBlock, kStatsSampleModeNames, kStatPeak);
    ScriptedArchive described(kArchiveSave);
    blockMode.Serialize(described);
    EXPECT_EQ(described.mEvents, (std::vector<std::string>{"kind 11", "block Zzz.Mode", "kind 2", "end block"}));
    ResetStatsSettings();
}

TEST(StatsCommandsTest, CommandsDriveTheManager) {
    StatsMgr& mgr = *GetStatsMgr();
    mgr.ResetToDefaultView();
    CmdToggleStats::Execute();
    EXPECT_FALSE(mgr.IsVisible());
    CmdToggleStats::Execute();
    EXPECT_TRUE(mgr.IsVisible());

    CmdStatsDisplaySample peak{kStatPeak};
    EXPECT_FALSE(peak.IsSelected());
    peak.Execute();
    EXPECT_TRUE(peak.IsSelected());
    EXPECT_EQ(mgr.GetSampleMode(), uint32(kStatPeak));
    CmdStatsDisplayTime percent{kStatPercentage};
    percent.Execute();
    EXPECT_TRUE(percent.IsSelected());

    CmdResetStats::Execute();
    EXPECT_TRUE(mgr.IsResetRequested());
    mgr.RequestReset(true);

    EXPECT_TRUE(ToggleStatsGroup("curframe"));
    EXPECT_TRUE(mgr.FindGroup("CurFrame")->GetVisibleFlag());
    EXPECT_TRUE(ToggleStatsGroup("CurFrame"));
    EXPECT_FALSE(mgr.FindGroup("CurFrame")->GetVisibleFlag());
    EXPECT_FALSE(ToggleStatsGroup("NoSuchGroup"));

    CmdDefaultStatsView::Execute();
    EXPECT_EQ(mgr.GetSampleMode(), uint32(kStatCurrent));
    EXPECT_EQ(mgr.GetClockMode(), int32(kStatMilliseconds));
    mgr.SetVisible(false);
    mgr.FindGroup("Frame")->SetVisibility(false);
}

}  // namespace
