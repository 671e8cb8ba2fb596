#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "App/Frame/ServerStartupArgs.h"
#include "Base/ByteBuffer.h"
#include "types/ByteArrayArchive.h"
#include "types/PropertyTextReader.h"
#include "types/PropertyTextWriter.h"
#include "types/Object.h"
#include "types/Setting.h"

namespace {

// Settings made by static initialisers, declared out of order on purpose.
BoolSetting gTestFlag("Graphics", "TestFlag", 0, true);
UIntSetting gTestCount("Engine", "TestCount", 0, 262144);
IntSetting gTestBias("Engine", "TestBias", 0, -1);
UInt16Setting gTestPort("Net", "TestPort", 0, 3960);
FloatSetting gTestScale("Delta", "TestScale", 0, 0.033333335f);
StringSetting gTestText("App", "TestText", 0, String("-client"));
ColorSetting gTestColor("Game", "TestColor", 0, Color(196, 0, 0, 255));
EnumSetting gTestMode("Engine", "TestMode", 0, "FULL_DUMP, MINI_DUMP", 1);
EnumSetting gTestBlockMode("Stats", "TestBlockMode", Setting::kOptionBlock, "CURRENT, AVERAGE, PEAK, TOTAL", 0);
BoolSetting gTestEarly("Engine", "A_TestEarly", 0, false);

// Records what a setting gives an archive ("name X", "kind N", "block",
// "end block", "value ...") and, when loading, answers values by property
// name from a table; names missing from it are absent.
class RecordingArchive : public Archive {
public:
    explicit RecordingArchive(int32 mode) { mMode = mode; }

    Archive& SetPropertyName(PropertyDecl* decl) override {
        mName = decl->Resolve();
        mEvents.push_back("name " + mName);
        return *this;
    }
    Archive& SetPropertyInfo(PropertyInfo* info) override {
        mEvents.push_back("kind " + std::to_string(info->kind));
        return *this;
    }
    Archive& BeginBlock() override {
        mEvents.push_back("block");
        return *this;
    }
    Archive& EndBlock() override {
        mEvents.push_back("end block");
        return *this;
    }
    bool HasValue() const override { return !IsLoading() || mValues.count(mName) != 0; }
    Archive& SerializeUInt32(uint32& value) override {
        if (IsLoading()) {
            if (HasValue()) value = uint32(std::stoul(mValues[mName]));
        } else {
            mEvents.push_back("value " + std::to_string(value));
        }
        return *this;
    }
    Archive& SerializeBool(bool& value) override {
        if (IsLoading()) {
            if (HasValue()) value = mValues[mName] == "1";
        } else {
            mEvents.push_back(std::string("value ") + (value ? "1" : "0"));
        }
        return *this;
    }

    std::vector<std::string> mEvents;
    std::map<std::string, std::string> mValues;
    std::string mName;
};

// A listener target: counts its calls; can remove its own listener or add
// another one while it is being called.
class Listener : public Object {
public:
    void OnChanged() {
        ++mCalls;
        if (mRemoveFrom) mRemoveFrom->RemoveListener(SettingListener(GetSelf(), &Listener::OnChanged));
        if (mAddTo) mAddTo->AddListener(SettingListener(GetSelf(), &Listener::OnChanged));
    }
    int mCalls = 0;
    Setting* mRemoveFrom = nullptr;
    Setting* mAddTo = nullptr;
};

std::vector<std::string> gHookCalls;
bool gHookAnswer = true;
bool RecordingHook(Setting& setting) {
    gHookCalls.push_back(setting.GetFullName().GetText());
    return gHookAnswer;
}

ByteBuffer Save(Setting& setting) {
    ByteBuffer bytes;
    ByteArrayWriter writer;
    writer.mMode = kArchiveSave;
    writer.Begin(bytes);
    setting.Serialize(writer);
    writer.End();
    return bytes;
}

int32 Load(Setting& setting, const void* data, size_t size) {
    ByteArrayReader reader;
    reader.mMode = kArchiveLoad;
    reader.SetBuffer(data, size);
    setting.Serialize(reader);
    return reader.GetError();
}

int32 Load(Setting& setting, const ByteBuffer& bytes) { return Load(setting, bytes.Data(), bytes.Size()); }

class SettingTest : public ::testing::Test {
protected:
    void TearDown() override {
        SetSettingChangedHook(nullptr);
        gHookCalls.clear();
        gHookAnswer = true;
    }
};

// ---------------------------------------------------------------------------
// The global list

TEST_F(SettingTest, ListIsOrderedBySectionDescendingThenKeyAscending) {
    const SettingList& list = GetSettingList();
    ASSERT_TRUE(list.IsAllocated());
    ASSERT_GE(list.Size(), 10u);
    for (uint32 i = 1; i < list.Size(); ++i) {
        EXPECT_FALSE(SettingList::IsOrderedBefore(*list[i], *list[i - 1]))
            << list[i - 1]->GetFullName().GetText() << " / " << list[i]->GetFullName().GetText();
    }
    auto position = [&](const Setting& setting) {
        for (uint32 i = 0; i < list.Size(); ++i)
            if (list[i] == &setting) return int(i);
        return -1;
    };
    EXPECT_LT(position(gTestFlag), position(gTestCount)) << "Graphics before Engine";
    EXPECT_LT(position(gTestEarly), position(gTestBias)) << "Engine.A_... before Engine.TestBias";
    EXPECT_LT(position(gTestBias), position(gTestCount));
    EXPECT_LT(position(gTestCount), position(gTestMode));
    EXPECT_LT(position(gTestBlockMode), position(gTestPort)) << "Stats before Net";
    EXPECT_GE(position(gTestText), 0);
    EXPECT_GE(position(gServerStartupArgs), 0);
}

TEST_F(SettingTest, CompareUsesByteOrder) {
    struct Case {
        const char* sectionA;
        const char* keyA;
        const char* sectionB;
        const char* keyB;
        int32 expected;
    };
    const Case cases[] = {
        {"Graphics", "X", "Engine", "X", -1},  // sections descending
        {"Engine", "X", "Graphics", "A", 1},
        {"Engine", "A", "Engine", "B", -1},    // keys ascending
        {"Engine", "B", "Engine", "B", 0},
        {"Engine", "B", "Engine", "a", -1},    // upper case sorts before lower case
        {"a", "K", "B", "K", -1},              // ... so section "a" comes first
        {"Ab", "K", "A", "K", -1},             // a longer section is the greater one
        {"Engine", "Key", "Engine", "KeyLonger", -1},
        {"", "", "A", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sectionA) + "." + c.keyA + " vs " + c.sectionB + "." + c.keyB);
        EXPECT_EQ(SettingList::Compare(c.sectionA, c.keyA, c.sectionB, c.keyB), c.expected);
    }
}

TEST_F(SettingTest, FindsSettingsBySectionKeyAndFullName) {
    EXPECT_EQ(FindSetting("Engine", "TestCount"), &gTestCount);
    EXPECT_EQ(FindSetting("Graphics", "TestFlag"), &gTestFlag);
    EXPECT_EQ(FindSetting("App", "ServerStartupArgs"), &gServerStartupArgs);
    EXPECT_EQ(FindSetting("Engine", "testcount"), nullptr) << "case matters";
    EXPECT_EQ(FindSetting("Engine", "NoSuchKey"), nullptr);
    EXPECT_EQ(FindSetting("ZZZ", "TestCount"), nullptr);
    EXPECT_EQ(FindSettingByFullName("Net.TestPort"), &gTestPort);
    EXPECT_EQ(FindSettingByFullName("NetTestPort"), nullptr);
    EXPECT_EQ(FindSettingByFullName(nullptr), nullptr);

    EXPECT_STREQ(gTestScale.GetFullName().GetText(), "Delta.TestScale");
    EXPECT_STREQ(gTestScale.GetSection().GetText(), "Delta");
    EXPECT_STREQ(gTestScale.GetKey().GetText(), "TestScale");
    EXPECT_TRUE(gTestScale.IsRegistered());
}

TEST_F(SettingTest, LocalListInsertsInOrderAndFreesWhenEmpty) {
    // Unregistered copies stand in for settings here.
    Setting* engineB = gTestCount.Clone();    // Engine.TestCount
    Setting* engineA = gTestBias.Clone();     // Engine.TestBias
    Setting* graphics = gTestFlag.Clone();    // Graphics.TestFlag
    Setting* delta = gTestScale.Clone();      // Delta.TestScale

    SettingList list;
    EXPECT_FALSE(list.IsAllocated());
    EXPECT_EQ(list.Find("Engine", "TestBias"), nullptr);
    list.Insert(engineB);
    list.Insert(delta);
    list.Insert(graphics);
    list.Insert(engineA);
    ASSERT_EQ(list.Size(), 4u);
    EXPECT_EQ(list[0], graphics);
    EXPECT_EQ(list[1], engineA);
    EXPECT_EQ(list[2], engineB);
    EXPECT_EQ(list[3], delta);
    EXPECT_EQ(list.Find("Engine", "TestBias"), engineA);
    EXPECT_EQ(list.Find("Delta", "TestScale"), delta);

    EXPECT_TRUE(list.Remove(engineA));
    EXPECT_FALSE(list.Remove(engineA)) << "not listed any more";
    EXPECT_EQ(list[1], engineB);
    EXPECT_TRUE(list.Remove(graphics));
    EXPECT_TRUE(list.Remove(delta));
    EXPECT_TRUE(list.IsAllocated());
    EXPECT_TRUE(list.Remove(engineB));
    EXPECT_FALSE(list.IsAllocated()) << "the last one out frees the list";
    EXPECT_EQ(list.Size(), 0u);

    list.Insert(delta);
    EXPECT_TRUE(list.IsAllocated()) << "a later insertion makes a new one";
    EXPECT_EQ(list[0], delta);
    list.Remove(delta);

    delete engineA;
    delete engineB;
    delete graphics;
    delete delta;
}

TEST_F(SettingTest, SettingsMadeAtRunTimeRegisterAndLeave) {
    const uint32 before = GetSettingList().Size();
    {
        BoolSetting early("Zzz", "Late", 0, false);  // the greatest section: first
        EXPECT_EQ(GetSettingList().Size(), before + 1);
        EXPECT_EQ(GetSettingList()[0], &early);
        EXPECT_EQ(FindSetting("Zzz", "Late"), &early);
    }
    EXPECT_EQ(GetSettingList().Size(), before);
    EXPECT_EQ(FindSetting("Zzz", "Late"), nullptr);
}

// ---------------------------------------------------------------------------
// Values, kinds and copies

TEST_F(SettingTest, TypedSettingsHoldTheirDefaultsAndAnswerTheirKind) {
    EXPECT_TRUE(gTestFlag.Get());
    EXPECT_EQ(gTestCount.Get(), 262144u);
    EXPECT_EQ(gTestBias.Get(), -1);
    EXPECT_EQ(gTestPort.Get(), 3960);
    EXPECT_EQ(gTestScale.Get(), 0.033333335f);
    EXPECT_EQ(gTestText.Get(), "-client");
    EXPECT_EQ(gTestColor.Get(), Color(196, 0, 0, 255));
    EXPECT_EQ(gTestMode.Get(), 1);
    EXPECT_EQ(gTestMode.GetValueName(), "MINI_DUMP");
    EXPECT_EQ(gTestMode.GetCount(), 2u);
    EXPECT_EQ(gServerStartupArgs.Get(), ServerStartupArgs());

    struct Case {
        const Setting* setting;
        bool isBool, isFloat, isSignedInt, isString;
    };
    const Case cases[] = {
        {&gTestFlag, true, false, false, false},  {&gTestCount, false, false, false, false},
        {&gTestBias, false, false, true, false},  {&gTestPort, false, false, false, false},
        {&gTestScale, false, true, false, false}, {&gTestText, false, false, false, true},
        {&gTestColor, false, false, false, false}, {&gTestMode, false, false, false, false},
        {&gServerStartupArgs, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting->GetFullName().GetText());
        EXPECT_EQ(c.setting->IsBool(), c.isBool);
        EXPECT_EQ(c.setting->IsFloat(), c.isFloat);
        EXPECT_EQ(c.setting->IsSignedInt(), c.isSignedInt);
        EXPECT_EQ(c.setting->IsString(), c.isString);
    }
}

TEST_F(SettingTest, CloneIsAnUnlistedCopyWithoutListeners) {
    SmartPtr<Listener> target = NewObject<Listener>(nullptr);
    gTestText.AddListener(SettingListener(target, &Listener::OnChanged));
    const uint32 before = GetSettingList().Size();

    Setting* copies[] = {gTestFlag.Clone(), gTestText.Clone(), gTestMode.Clone(), gTestColor.Clone(),
                         gServerStartupArgs.Clone()};
    for (Setting* copy : copies) {
        ASSERT_NE(copy, nullptr);
        EXPECT_FALSE(copy->IsRegistered());
        EXPECT_EQ(copy->GetListenerCount(), 0u);
        EXPECT_EQ(copy->GetOptions(), 0);
    }
    EXPECT_EQ(GetSettingList().Size(), before);
    EXPECT_EQ(static_cast<StringSetting*>(copies[1])->Get(), "-client");
    EXPECT_EQ(copies[1]->GetFullName(), gTestText.GetFullName());
    EXPECT_EQ(static_cast<EnumSetting*>(copies[2])->Get(), 1);
    EXPECT_STREQ(static_cast<EnumSetting*>(copies[2])->GetNames(), gTestMode.GetNames());
    EXPECT_TRUE(copies[1]->IsString());

    // A copy changes on its own.
    static_cast<StringSetting*>(copies[1])->Set(String("-server"));
    EXPECT_EQ(gTestText.Get(), "-client");
    EXPECT_EQ(target->mCalls, 0);

    for (Setting* copy : copies) delete copy;
    EXPECT_EQ(GetSettingList().Size(), before) << "destroying copies leaves the list alone";
    EXPECT_EQ(FindSetting("App", "TestText"), &gTestText);
    gTestText.RemoveAllListeners();

    // The base class has nothing to copy.
    Setting plain("Zzz", "Plain", 0);
    EXPECT_EQ(plain.Clone(), nullptr);
}

TEST_F(SettingTest, EnumSettingsRefuseValuesOutsideTheirNames) {
    EnumSetting mode("Zzz", "Mode", 0, "VSM_AUTO_SYNC, VSM_ALWAYS_SYNC, VSM_NEVER_SYNC", 0);
    EXPECT_EQ(mode.GetCount(), 3u);
    EXPECT_TRUE(mode.Set(2));
    EXPECT_EQ(mode.GetValueName(), "VSM_NEVER_SYNC");
    EXPECT_FALSE(mode.Set(3));
    EXPECT_FALSE(mode.Set(-1));
    EXPECT_EQ(mode.Get(), 2);
    EXPECT_TRUE(mode.SetByName("VSM_ALWAYS_SYNC"));
    EXPECT_EQ(mode.Get(), 1);
    EXPECT_FALSE(mode.SetByName("VSM_ALWAYS"));
    EXPECT_FALSE(mode.SetByName("NOPE"));
    EXPECT_EQ(mode.Get(), 1);

    // A stored value beyond the table is refused on load with a warning.
    const uint8 bad[4] = {7, 0, 0, 0};
    EXPECT_EQ(Load(mode, bad, sizeof(bad)), int32(kArchiveWarnings));
    EXPECT_EQ(mode.Get(), 1);
    const uint8 good[4] = {0, 0, 0, 0};
    EXPECT_EQ(Load(mode, good, sizeof(good)), int32(kArchiveOk));
    EXPECT_EQ(mode.Get(), 0);
}

// ---------------------------------------------------------------------------
// Change notification

TEST_F(SettingTest, SetNotifiesListenersOnlyWhenTheValueChanges) {
    FloatSetting scale("Zzz", "Scale", 0, 1.0f);
    SmartPtr<Listener> first = NewObject<Listener>(nullptr);
    SmartPtr<Listener> second = NewObject<Listener>(nullptr);
    scale.AddListener(SettingListener(first, &Listener::OnChanged));
    scale.AddListener(SettingListener(second, &Listener::OnChanged));
    scale.AddListener(SettingListener());  // empty: ignored
    EXPECT_EQ(scale.GetListenerCount(), 2u);

    EXPECT_FALSE(scale.Set(1.0f));
    EXPECT_EQ(first->mCalls, 0);
    EXPECT_TRUE(scale.Set(0.5f));
    EXPECT_EQ(scale.Get(), 0.5f);
    EXPECT_EQ(first->mCalls, 1);
    EXPECT_EQ(second->mCalls, 1);

    // Code that stores the value itself announces the change.
    scale.mValue = 2.0f;
    scale.NotifyChanged();
    EXPECT_EQ(first->mCalls, 2);

    // A listener whose target is gone is skipped.
    second.Reset();
    EXPECT_TRUE(scale.Set(3.0f));
    EXPECT_EQ(first->mCalls, 3);

    // Removing by target and function.
    EXPECT_TRUE(scale.RemoveListener(SettingListener(first, &Listener::OnChanged)));
    EXPECT_FALSE(scale.RemoveListener(SettingListener(first, &Listener::OnChanged)));
    EXPECT_TRUE(scale.Set(4.0f));
    EXPECT_EQ(first->mCalls, 3);

    scale.RemoveAllListeners();
    EXPECT_EQ(scale.GetListenerCount(), 0u);
}

TEST_F(SettingTest, ListenersMayChangeTheListenersWhileBeingCalled) {
    BoolSetting flag("Zzz", "Flag", 0, false);
    SmartPtr<Listener> leaving = NewObject<Listener>(nullptr);
    SmartPtr<Listener> adding = NewObject<Listener>(nullptr);
    SmartPtr<Listener> staying = NewObject<Listener>(nullptr);
    leaving->mRemoveFrom = &flag;
    flag.AddListener(SettingListener(leaving, &Listener::OnChanged));
    flag.AddListener(SettingListener(staying, &Listener::OnChanged));
    flag.AddListener(SettingListener(adding, &Listener::OnChanged));
    adding->mAddTo = &flag;

    flag.Set(true);
    EXPECT_EQ(leaving->mCalls, 1);
    EXPECT_EQ(staying->mCalls, 1) << "still called after an earlier listener removed itself";
    EXPECT_EQ(adding->mCalls, 1) << "a listener added during the call waits for the next change";
    EXPECT_EQ(flag.GetListenerCount(), 3u);

    adding->mAddTo = nullptr;
    flag.Set(false);
    EXPECT_EQ(leaving->mCalls, 1);
    EXPECT_EQ(staying->mCalls, 2);
    EXPECT_EQ(adding->mCalls, 3) << "now listed twice";
}

TEST_F(SettingTest, ConfigurationHookSeesChangesAndCanHoldListenersBack) {
    UIntSetting count("Zzz", "Count", 0, 5);
    SmartPtr<Listener> listener = NewObject<Listener>(nullptr);
    count.AddListener(SettingListener(listener, &Listener::OnChanged));
    SetSettingChangedHook(RecordingHook);
    EXPECT_EQ(GetSettingChangedHook(), &RecordingHook);

    count.Set(6);
    EXPECT_EQ(gHookCalls, (std::vector<std::string>{"Zzz.Count"}));
    EXPECT_EQ(listener->mCalls, 1);

    // No configuration loaded: the hook says so and listeners are not called.
    gHookAnswer = false;
    count.Set(7);
    EXPECT_EQ(gHookCalls.size(), 2u);
    EXPECT_EQ(listener->mCalls, 1);
    EXPECT_EQ(count.Get(), 7u);

    count.Set(7);
    EXPECT_EQ(gHookCalls.size(), 2u) << "no change, no notification";
}

// ---------------------------------------------------------------------------
// Archives

TEST_F(SettingTest, SettingsRoundTripThroughBinaryData) {
    // Each setting's bytes are the value only (names write nothing); "other"
    // holds different valid bytes of the same size.
    struct Case {
        Setting* setting;
        std::vector<uint8> other;
    };
    const Case cases[] = {
        {&gTestFlag, {0}},
        {&gTestCount, {1, 0, 0, 0}},
        {&gTestBias, {2, 0, 0, 0}},
        {&gTestPort, {3, 0}},
        {&gTestScale, {0, 0, 0x80, 0x3F}},
        {&gTestText, {7, 0, 0, 0, '-', 's', 'e', 'r', 'v', 'e', 'r'}},
        {&gTestColor, {1, 2, 3, 4}},
        {&gTestMode, {0, 0, 0, 0}},
        {&gTestBlockMode, {3, 0, 0, 0}},
        // The level request (empty level name and spawn, no game rules, the
        // flags migrateServer to silentDisconnect), then the six host fields.
        {&gServerStartupArgs, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0,
                               2, 0, 0, 0, 8, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 50, 0, 0, 0, 0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting->GetFullName().GetText());
        const ByteBuffer bytes = Save(*c.setting);
        ASSERT_EQ(bytes.Size(), c.other.size());

        // A copy given the other values writes them, and reads the originals back.
        Setting* copy = c.setting->Clone();
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(Load(*copy, c.other.data(), c.other.size()), int32(kArchiveOk));
        const ByteBuffer changed = Save(*copy);
        ASSERT_EQ(changed.Size(), c.other.size());
        EXPECT_EQ(std::memcmp(changed.Data(), c.other.data(), c.other.size()), 0);
        EXPECT_NE(std::memcmp(changed.Data(), bytes.Data(), bytes.Size()), 0);

        EXPECT_EQ(Load(*copy, bytes), int32(kArchiveOk));
        const ByteBuffer again = Save(*copy);
        ASSERT_EQ(again.Size(), bytes.Size());
        EXPECT_EQ(std::memcmp(again.Data(), bytes.Data(), bytes.Size()), 0);
        delete copy;
    }
}

// Configuration sections keep settings as property text: a setting written
// there reads back into a copy unchanged, and a setting kept in a block
// closes it, so the entries after it still read.
TEST_F(SettingTest, SettingsRoundTripThroughPropertyText) {
    struct Case {
        Setting* setting;
        const char* written;  // the setting's entry (the default value)
        const char* other;    // the value a copy is given first
    };
    const Case cases[] = {
        {&gTestFlag, "Graphics.TestFlag=1\n", "0"},
        {&gTestCount, "Engine.TestCount=262144\n", "7"},
        {&gTestBias, "Engine.TestBias=-1\n", "5"},
        {&gTestPort, "Net.TestPort=3960\n", "7788"},
        {&gTestText, "App.TestText=-client\n", "-server"},
        {&gTestMode, "Engine.TestMode=MINI_DUMP\n", "FULL_DUMP"},
        {&gTestBlockMode, "Stats.TestBlockMode={\nCURRENT\n}\n", "{\nPEAK\n}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting->GetFullName().GetText());
        PropertyTextWriter writer(PTF_PRETTY);
        writer.Begin();
        c.setting->Serialize(writer);
        writer.Finish();
        const std::string written(writer.GetText().CStr(), writer.GetText().Length());
        EXPECT_EQ(written, c.written);

        // A copy holding another value, read from the written text followed
        // by another entry: it takes the value back and the next entry reads.
        Setting* copy = c.setting->Clone();
        ASSERT_NE(copy, nullptr);
        const std::string other = std::string(c.setting->GetFullName().GetText()) + "=" + c.other + "\n";
        PropertyTextReader otherReader;
        const String otherText(other.c_str());
        otherReader.Begin(otherText, PTF_LENIENT);
        copy->Serialize(otherReader);
        otherReader.Finish();
        ASSERT_EQ(otherReader.GetError(), int32(kArchiveOk)) << (otherReader.GetMessages().IsEmpty() ? "" : otherReader.GetMessages()[0].CStr());
        BoolSetting after("Zzz", "After", 0, false);
        const String text((written + "Zzz.After=1\n").c_str());
        PropertyTextReader reader;
        reader.Begin(text, PTF_LENIENT);
        copy->Serialize(reader);
        after.Serialize(reader);
        reader.Finish();
        EXPECT_EQ(reader.GetError(), int32(kArchiveOk));
        EXPECT_TRUE(after.Get());
        PropertyTextWriter again(PTF_PRETTY);
        again.Begin();
        copy->Serialize(again);
        again.Finish();
        EXPECT_EQ(std::string(again.GetText().CStr(), again.GetText().Length()), written);
        delete copy;
    }
}

TEST_F(SettingTest, BinaryLayoutOfValues) {
    const ByteBuffer text = Save(gTestText);
    const uint8 expectedText[] = {7, 0, 0, 0, '-', 'c', 'l', 'i', 'e', 'n', 't'};
    ASSERT_EQ(text.Size(), sizeof(expectedText));
    EXPECT_EQ(std::memcmp(text.Data(), expectedText, sizeof(expectedText)), 0);

    const ByteBuffer color = Save(gTestColor);
    const uint8 expectedColor[] = {0, 0, 196, 255};  // blue, green, red, alpha
    EXPECT_EQ(std::memcmp(color.Data(), expectedColor, 4), 0);

    const ByteBuffer port = Save(gTestPort);
    EXPECT_EQ(port.Data()[0], 3960 & 0xFF);
    EXPECT_EQ(port.Data()[1], 3960 >> 8);

    // The record: the level request's properties, then matchType,
    // maxPlayers, minPlayers, privateSlots, scoreLimit, timeLimit.
    ServerStartupArgsSetting args("Zzz", "Args", 0);
    const ByteBuffer requestOnly = Save(args);
    ASSERT_GE(requestOnly.Size(), 24u);
    const size_t requestSize = requestOnly.Size() - 24;
    ServerStartupArgs value;
    value.matchType = 2;
    value.maxPlayers = 8;
    value.minPlayers = 2;
    value.privateSlots = 1;
    value.scoreLimit = 50;
    value.timeLimit = 600;
    args.mValue = value;
    const ByteBuffer record = Save(args);
    const uint32 fields[] = {2, 8, 2, 1, 50, 600};
    ASSERT_EQ(record.Size(), requestSize + sizeof(fields));
    EXPECT_EQ(std::memcmp(record.Data(), requestOnly.Data(), requestSize), 0) << "same request, same bytes";
    for (uint32 i = 0; i < 6; ++i) {
        uint32 field = 0;
        std::memcpy(&field, record.Data() + requestSize + 4 * i, 4);
        EXPECT_EQ(field, fields[i]) << i;
    }
}

TEST_F(SettingTest, TruncatedDataLeavesTheValue) {
    StringSetting text("Zzz", "Text", 0, String("keep"));
    const uint8 shortText[] = {9, 0, 0, 0, 'a', 'b'};
    EXPECT_EQ(Load(text, shortText, sizeof(shortText)), int32(kArchiveTruncated));
    EXPECT_EQ(text.Get(), "keep");

    UIntSetting count("Zzz", "Count", 0, 77);
    const uint8 twoBytes[] = {1, 2};
    EXPECT_EQ(Load(count, twoBytes, sizeof(twoBytes)), int32(kArchiveTruncated));
    EXPECT_EQ(count.Get(), 77u);

    // The host fields follow the level request's properties (saved from a
    // default record).
    ServerStartupArgsSetting args("Zzz", "Args", 0);
    const ByteBuffer defaults = Save(args);
    ASSERT_GE(defaults.Size(), 24u);
    const size_t requestSize = defaults.Size() - 24;
    ByteBuffer partial(defaults.Data(), requestSize);
    const uint8 partialHost[] = {1, 0, 0, 0, 4, 0, 0, 0, 9};
    partial.Append(partialHost, sizeof(partialHost));
    EXPECT_EQ(Load(args, partial), int32(kArchiveTruncated));
    EXPECT_EQ(args.Get().matchType, 1);
    EXPECT_EQ(args.Get().maxPlayers, 4u);
    EXPECT_EQ(args.Get().minPlayers, 0u);

    // A match type beyond "NORMAL, RANKED, LAN" is refused.
    ByteBuffer badMatch(defaults.Data(), requestSize);
    const uint8 badHost[24] = {3, 0, 0, 0, 4};
    badMatch.Append(badHost, sizeof(badHost));
    args.mValue = ServerStartupArgs();
    EXPECT_EQ(Load(args, badMatch), int32(kArchiveWarnings));
    EXPECT_EQ(args.Get().matchType, 0);
    EXPECT_EQ(args.Get().maxPlayers, 4u);
}

TEST_F(SettingTest, ArchiveSeesTheFullNameThenTheValue) {
    RecordingArchive plain(kArchiveSave);
    gTestCount.Serialize(plain);
    EXPECT_EQ(plain.mEvents, (std::vector<std::string>{"name Engine.TestCount", "value 262144"}));

    // The enumeration names its table (kind 2) before the value.
    RecordingArchive enumeration(kArchiveSave);
    gTestMode.Serialize(enumeration);
    EXPECT_EQ(enumeration.mEvents, (std::vector<std::string>{"name Engine.TestMode", "kind 2", "value 1"}));

    // With the block option the value sits in a block of its own (kind 11).
    RecordingArchive block(kArchiveSave);
    gTestBlockMode.Serialize(block);
    EXPECT_EQ(block.mEvents, (std::vector<std::string>{"name Stats.TestBlockMode", "kind 11", "block", "kind 2",
                                                       "value 0", "end block"}));

    // Loading a block setting the archive has no value for: nothing more.
    RecordingArchive absent(kArchiveLoad);
    gTestBlockMode.Serialize(absent);
    EXPECT_EQ(absent.mEvents, (std::vector<std::string>{"name Stats.TestBlockMode", "kind 11"}));

    // The base class gives its name only.
    Setting plainSetting("Zzz", "Name", 0);
    RecordingArchive nameOnly(kArchiveSave);
    plainSetting.Serialize(nameOnly);
    EXPECT_EQ(nameOnly.mEvents, (std::vector<std::string>{"name Zzz.Name"}));
}

TEST_F(SettingTest, LoadingByNameChangesOnlyPresentValues) {
    BoolSetting flag("Zzz", "Flag", 0, false);
    UIntSetting count("Zzz", "Count", 0, 3);
    RecordingArchive loading(kArchiveLoad);
    loading.mValues = {{"Zzz.Flag", "1"}};
    flag.Serialize(loading);
    count.Serialize(loading);
    EXPECT_TRUE(flag.Get());
    EXPECT_EQ(count.Get(), 3u);
}

TEST_F(SettingTest, LongFullNamesAreCut) {
    const std::string key(300, 'k');
    BoolSetting wide("Zzz", key.c_str(), 0, false);
    EXPECT_EQ(wide.GetFullName().Length(), Setting::kMaxFullName);
    EXPECT_EQ(std::string(wide.GetFullName().GetText()).substr(0, 5), "Zzz.k");
    EXPECT_EQ(wide.GetKey().Length(), 300u);
}

}  // namespace
