#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "support/TempFolder.h"
#include "input/InputRecorder.h"
#include "support/InputRig.h"

namespace {

using RecRig = InputRig<InputRecorder>;
using Events = std::vector<Received>;
constexpr float kRecorderFrame = 1.0f / 60.0f;

SmartPtr<InputRecorder> Recorder(const String& file, int32 mode) { return CreateInputRecorder(file, mode); }

InputRecordItem Delta(float seconds) {
    InputRecordItem item;
    item.mTag = kRecordDelta;
    item.mDelta = seconds;
    return item;
}

InputRecordItem Event(InputAction action, float value, int32 type = kInputButton) {
    InputRecordItem item;
    item.mTag = kRecordEvent;
    item.mEvent.mType = type;
    item.mEvent.mAction = action;
    item.mEvent.mData = value;
    return item;
}

SmartPtr<InputRecord> Record(std::initializer_list<InputRecordItem> items) {
    SmartPtr<InputRecord> record = NewObject<InputRecord>(InputRecord::GetTypeDesc());
    for (const InputRecordItem& item : items) record->mRecords.PushBack(item);
    record->SetState(kResourceLoaded);
    return record;
}

class CountingCommand : public ToolMenuCommand {
public:
    bool HasPlaybackOverride() const override { return true; }
};

}  // namespace

TEST(InputRecorderRecording, QuietFramesCollapseIntoOneTimeStep) {
    TempFolder folder;
    RecRig rig(0, Recorder(folder.Str("quiet.inr"), kRecorderRecord));
    rig.Bind(24, "KEY_A");
    rig.Push();
    for (int32 i = 0; i < 3; ++i) rig.Step(0.25f);
    const InputRecordItems& items = rig.mgr->GetRecording();
    ASSERT_EQ(items.Size(), 1u);
    EXPECT_EQ(items[0].mTag, kRecordDelta);
    EXPECT_FLOAT_EQ(items[0].mDelta, kRecorderFrame + 0.75f);  // the rig's first update included

    rig.platform.PressKey(kKeyA);
    rig.Step(0.5f);
    ASSERT_EQ(items.Size(), 2u);  // the step grows, the event follows it
    EXPECT_FLOAT_EQ(items[0].mDelta, kRecorderFrame + 1.25f);
    EXPECT_EQ(items[1].mTag, kRecordEvent);
    EXPECT_EQ(items[1].mEvent.mAction, 24);
    EXPECT_EQ(rig.mgr->GetRecordCount(), 1);  // no record attached: the position
}

TEST(InputRecorderRecording, StoppingWithNothingRecordedWritesNoFile) {
    TempFolder folder;
    SmartPtr<InputRecorder> recorder = Recorder(folder.Str("none.inr"), kRecorderStop);
    recorder->SetRecorderMode(kRecorderRecord);
    EXPECT_EQ(recorder->GetRecorderModeValue(), kRecorderRecord);
    recorder->SetRecorderMode(kRecorderStop);
    EXPECT_EQ(recorder->GetRecorderModeValue(), kRecorderStop);
    EXPECT_TRUE(folder.Read("none.inr").empty());
    // Modes that cannot start change nothing.
    SmartPtr<InputRecorder> unnamed = Recorder(String(), kRecorderStop);
    for (int32 mode : {int32(kRecorderRecord), int32(kRecorderPlay), int32(kRecorderLoop), 9}) {
        unnamed->SetRecorderMode(mode);
        EXPECT_EQ(unnamed->GetRecorderModeValue(), kRecorderStop);
    }
}

TEST(InputRecorderPlayback, ItemsPlayInTheirFrames) {
    SmartPtr<InputRecord> record =
        Record({Delta(kRecorderFrame), Event(24, 1), Event(140, 1), Delta(2 * kRecorderFrame), Event(24, 0), Delta(kRecorderFrame)});
    RecRig rig(0, CreateInputRecorderForPlayback(record, kRecorderPlay));
    rig.Push();
    // The rig's first update played frame 0's items before the listener
    // existed; count the position from there.
    EXPECT_EQ(rig.mgr->GetRecorderPosition(), 2);  // the NOT_MAPPED event counts but is not played
    rig.Step(0.0f);  // a time step of 0 does not advance
    EXPECT_EQ(rig.mgr->GetPlayIndex(), 4);
    rig.Step();
    EXPECT_TRUE(rig.Take().empty());
    rig.Step();
    EXPECT_EQ(rig.Take(), (Events{{3, kInputButton, 24, 0, -1, false}}));
    EXPECT_EQ(rig.mgr->GetRecordCount(), 6);
    rig.Step();
    rig.Step();
    EXPECT_EQ(rig.mgr->GetRecorderModeValue(), kRecorderStop);
}

TEST(InputRecorderPlayback, LiveInputIsSwallowedExceptPlaybackOverrides) {
    SmartPtr<InputRecord> record = Record({Delta(100.0f)});
    RecRig rig(0, CreateInputRecorderForPlayback(record, kRecorderPlay));
    rig.Bind(24, "KEY_A");
    rig.Push();
    rig.platform.PressKey(kKeyA);
    rig.Step();
    EXPECT_TRUE(rig.Take().empty());

    SmartPtr<ToolMenuCommand> plain = NewObject<ToolMenuCommand>(ToolMenuCommand::GetTypeDesc());
    SmartPtr<CountingCommand> overriding = NewObject<CountingCommand>(ToolMenuCommand::GetTypeDesc());
    rig.mgr->InjectCommandTap(plain);
    EXPECT_TRUE(rig.Take().empty());
    rig.mgr->InjectCommandTap(SmartPtr<ToolMenuCommand>(overriding));
    EXPECT_EQ(rig.Take().size(), 2u);
}

TEST(InputRecorderPlayback, LoopStartsAgainAndCountsLoops) {
    SmartPtr<InputRecord> record = Record({Delta(kRecorderFrame), Event(24, 1), Event(24, 0)});
    RecRig rig(0, CreateInputRecorderForPlayback(record, kRecorderLoop));
    rig.Push();
    // The rig's first update played the items and reached the end: the play
    // state reset at once.
    EXPECT_EQ(rig.mgr->GetLoopCount(), 1);
    EXPECT_EQ(rig.mgr->GetPlayIndex(), 0);
    EXPECT_EQ(rig.mgr->GetRecorderPosition(), 0);
    rig.Step();  // the first item plays again
    EXPECT_EQ(rig.Take().size(), 2u);
    EXPECT_EQ(rig.mgr->GetLoopCount(), 2);
    EXPECT_EQ(rig.mgr->GetRecorderModeValue(), kRecorderLoop);
    // Start playback while looping keeps looping.
    rig.mgr->SetRecorderMode(kRecorderPlay);
    EXPECT_EQ(rig.mgr->GetRecorderModeValue(), kRecorderLoop);
}

TEST(InputRecorderPlayback, NothingAdvancesWhileDeviceInputIsDisabled) {
    SmartPtr<InputRecord> record = Record({Delta(kRecorderFrame), Event(24, 1)});
    SmartPtr<InputRecorder> recorder = CreateInputRecorderForPlayback(record, kRecorderPlay);
    recorder->DisableDeviceInput();
    RecRig rig(0, recorder);
    rig.Push();
    for (int32 i = 0; i < 5; ++i) rig.Step();
    EXPECT_EQ(rig.mgr->GetPlayIndex(), 0);
    rig.mgr->EnableDeviceInput();
    rig.Step();
    EXPECT_EQ(rig.Take().size(), 1u);
}

// ---------------------------------------------------------------------------
// A whole session

namespace {

// 3,600 frames of scripted play on the virtual devices; the listener keeps
// what it was handed.
Events RunSession(RecRig& rig, bool script) {
    rig.Bind(24, "KEY_A");
    rig.Bind(25, "KEY_S MOUSE_B0");
    rig.Bind(0, "KEY_D KEY_A:INVERT=1 XBOX_LX");
    rig.Bind(3, "MOUSE_X");
    rig.Bind(34, "XBOX_A");
    rig.Bind(kActionShift, "KEY_LSHIFT");
    rig.Push();
    rig.platform.ConnectPad(0, true);
    uint32 seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int32 f = 0; f < 3600; ++f) {
        if (script) {
            uint32 r = next();
            switch (r % 11) {
                case 0: rig.platform.PressKey(kKeyA); break;
                case 1: rig.platform.ReleaseKey(kKeyA); break;
                case 2: rig.platform.PressKey(kKeyS); break;
                case 3: rig.platform.ReleaseKey(kKeyS); break;
                case 4: rig.platform.MoveMouse(int32(next() % 21) - 10, 0); break;
                case 5: rig.platform.SetMouseButton(0, (next() & 1) != 0); break;
                case 6: rig.platform.SetPadSticks(0, int16(int32(next() % 60001) - 30000), 0, 0, 0); break;
                case 7: rig.platform.SetPadButtons(0, (next() & 1) ? kPadA : 0); break;
                case 8: rig.platform.PressKey(kKeyD); break;
                case 9: rig.platform.ReleaseKey(kKeyD); break;
                default: rig.platform.PressKey(kKeyLShift), rig.platform.ReleaseKey(kKeyLShift); break;
            }
        }
        rig.Step();
    }
    // Modifier presses reach the listener beside the recording, not in it.
    Events real;
    for (const Received& e : rig.listener->events)
        if (!e.synthetic && (e.action < kActionCtrl || e.action > kActionAlt)) real.push_back(e);
    return real;
}

}  // namespace

TEST(InputRecorderSession, RecordedSessionReplaysFrameForFrameAndWritesStableBytes) {
    TempFolder folder;
    const String file = folder.Str("session.inr");
    Events recorded;
    {
        RecRig rig(0, Recorder(file, kRecorderRecord));
        recorded = RunSession(rig, true);
        rig.mgr->SetRecorderMode(kRecorderStop);
    }
    ASSERT_GT(recorded.size(), 500u);
    const std::string bytes = folder.Read("session.inr");
    ASSERT_FALSE(bytes.empty());

    Events firstPlayback;
    for (int32 pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        SmartPtr<InputRecord> record = NewObject<InputRecord>(InputRecord::GetTypeDesc());
        String error;
        ASSERT_TRUE(LoadInputRecordingFile(file, record->mRecords, error)) << error.CStr();
        record->SetState(kResourceLoaded);
        RecRig rig(0, CreateInputRecorderForPlayback(record, kRecorderPlay));
        Events played = RunSession(rig, pass == 1);  // live input, when there is some, is swallowed
        // Values come back as the text stored them: six significant digits.
        ASSERT_EQ(played.size(), recorded.size());
        for (size_t i = 0; i < played.size(); ++i) {
            const Received& p = played[i];
            const Received& r = recorded[i];
            const bool same = p.frame == r.frame && p.type == r.type && p.action == r.action &&
                              p.synthetic == r.synthetic &&
                              std::fabs(p.value - r.value) <= 1e-5f * std::max(1.0f, std::fabs(r.value));
            if (!same) {
                ADD_FAILURE() << "event " << i << ": played " << p << ", recorded " << r;
                break;
            }
        }
        if (pass == 0)
            firstPlayback = played;
        else
            EXPECT_EQ(played, firstPlayback);  // two playbacks agree exactly
    }

    // Recording the same session again gives the same bytes.
    {
        RecRig rig(0, Recorder(folder.Str("again.inr"), kRecorderRecord));
        RunSession(rig, true);
    }
    EXPECT_EQ(folder.Read("again.inr"), bytes);

    // Reading and writing a recording again leaves its bytes unchanged.
    InputRecordItems items;
    String error;
    ASSERT_TRUE(LoadInputRecordingFile(file, items, error));
    String text;
    WriteInputRecordingText(items, text);
    EXPECT_EQ(std::string(text.CStr(), text.Length()), bytes);
}

TEST(InputRecorderFiles, BadRecordingsAreRefusedWithTheFileAndItem) {
    TempFolder folder;
    struct Case {
        const char* what;
        const char* text;
        const char* reason;
    } cases[] = {
        {"unknown tag", "Records={\n{\nTag=JUMP\n}\n}\n", "Records.[0].Tag"},
        {"missing tag", "Records={\n{\nTag=DELTA\nDelta=0.1\n},\n{\nDelta=0.5\n}\n}\n", "Records.[1]"},
        {"event type 3", "Records={\n{\nTag=EVENT\nEvent={\nType=3\ninputName=ATTACK\nData=1\n}\n}\n}\n",
         "item 0: unknown event type 3"},
        {"negative step", "Records={\n{\nTag=DELTA\nDelta=-1\n}\n}\n", "item 0: the time step"},
        {"truncated", "Records={\n{\nTag=DELTA\nDelta=0.1\n},\n{\nTag=EV", "does not parse"},
        {"garbage", "\x01\x02 this is not a recording {{{", "does not parse"},
        {"no records", "Other=1\n", "does not parse"},
        {"empty", "", "holds no records"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        folder.Write("bad.inr", c.text);
        InputRecordItems items;
        items.PushBack(Delta(1.0f));
        String error;
        EXPECT_FALSE(LoadInputRecordingFile(folder.Str("bad.inr"), items, error));
        EXPECT_NE(std::strstr(error.CStr(), "bad.inr"), nullptr) << error.CStr();
        EXPECT_NE(std::strstr(error.CStr(), c.reason), nullptr) << error.CStr();
        EXPECT_EQ(items.Size(), 1u);  // nothing replaced

        // "-inputrec" naming it stops the start and leaves the file alone.
        String startError;
        EXPECT_FALSE(CreateInputMgrForRecording(folder.Str("bad.inr"), false, false, startError));
        EXPECT_FALSE(startError.IsEmpty());
        EXPECT_EQ(folder.Read("bad.inr"), std::string(c.text));
    }
    String error;
    InputRecordItems items;
    EXPECT_FALSE(LoadInputRecordingFile(folder.Str("missing.inr"), items, error));
    EXPECT_NE(std::strstr(error.CStr(), "cannot be read"), nullptr);
}

TEST(InputRecorderFiles, CommandLineChoosesPlaybackOrRecording) {
    TempFolder folder;
    String error;
    SmartPtr<InputRecorder> recording = CreateInputMgrForRecording(folder.Str("new.inr"), false, false, error);
    ASSERT_TRUE(recording);
    EXPECT_FALSE(recording->IsDeviceInputEnabled());
    EXPECT_FALSE(recording->HasRecordedInput());
    SmartPtr<InputRecorder> stopped = CreateInputMgrForRecording(folder.Str("new.inr"), false, true, error);
    static int sWindow = 0;
    stopped->Init(nullptr);
    EXPECT_EQ(stopped->GetRecorderModeValue(), kRecorderStop);

    InputRecordItems items;
    items.PushBack(Delta(kRecorderFrame));
    items.PushBack(Event(24, 1));
    String text;
    WriteInputRecordingText(items, text);
    ASSERT_TRUE(WriteInputRecordingFile(folder.Str("old.inr"), text));
    SmartPtr<InputRecorder> looping = CreateInputMgrForRecording(folder.Str("old.inr"), true, false, error);
    ASSERT_TRUE(looping) << error.CStr();
    looping->Init(&sWindow);
    EXPECT_EQ(looping->GetRecorderModeValue(), kRecorderLoop);
    EXPECT_TRUE(looping->HasRecordedInput());
    EXPECT_EQ(looping->GetRecordCount(), 2);
    EXPECT_FALSE(WriteInputRecordingFile(folder.Str("no/such/folder/x.inr"), text));
}
