#include <gtest/gtest.h>

#include "input/InputRecCommands.h"
#include "input/InputRecorder.h"
#include "session/Client.h"
#include "support/InputRig.h"

namespace {

// A view publishing a client whose input manager is the one under test.
class RecorderCommandTest : public ::testing::Test {
protected:
    RecorderCommandTest() {
        view = MakeSmart<ToolMenuView>();
        client = NewObject<NullClient>(NullClient::GetTypeDesc());
        view->SetSharedObject(kSharedObjectClient, SmartPtr<Object>(client));
        context.mTargetView = view;
    }
    void Use(const SmartPtr<InputMgr>& mgr) { client->mInputMgr = mgr; }
    String Change(int32 mode) {
        SmartPtr<CmdInputRecChangeMode> command = NewObject<CmdInputRecChangeMode>(CmdInputRecChangeMode::GetTypeDesc());
        command->mMode = mode;
        command->Execute(context);
        return client->mMessages.empty() ? String() : client->mMessages.back().text;
    }

    SmartPtr<ToolMenuView> view;
    SmartPtr<NullClient> client;
    ToolMenuContext context;
};

}  // namespace

TEST_F(RecorderCommandTest, StoppingARecordingReportsItsEventCount) {
    SmartPtr<InputRecorder> recorder = CreateInputRecorder(String("unused.inr"), kRecorderStop);
    Use(recorder);
    EXPECT_STREQ(Change(kRecorderRecord).CStr(), "Input Recording Mode: RECORD\n");  // from STOP: no count
    for (int32 i = 0; i < 60; ++i) recorder->InjectActionTap(24);  // 120 events
    EXPECT_EQ(recorder->GetRecordCount(), 120);
    recorder->SetFileName(String());  // stop without writing a file
    EXPECT_STREQ(Change(kRecorderStop).CStr(), "Input Recording Mode: STOP\nRecorded 120 events\n");
    EXPECT_EQ(client->mMessages.back().kind, 0);
    EXPECT_FLOAT_EQ(client->mMessages.back().seconds, 3.0f);
    EXPECT_EQ(client->mRefreshCount, 2u);
}

TEST_F(RecorderCommandTest, PlaybackStopReportsPlayedAndRefusalsNameBothModes) {
    SmartPtr<InputRecord> record = NewObject<InputRecord>(InputRecord::GetTypeDesc());
    for (int32 i = 0; i < 3; ++i) {
        InputRecordItem item;
        item.mTag = kRecordDelta;
        item.mDelta = 1.0f;
        record->mRecords.PushBack(item);
    }
    record->SetState(kResourceLoaded);
    Use(CreateInputRecorderForPlayback(record, kRecorderStop));
    EXPECT_STREQ(Change(kRecorderPlay).CStr(), "Input Recording Mode: PLAY\n");
    EXPECT_STREQ(Change(kRecorderStop).CStr(), "Input Recording Mode: STOP\nPlayed 3 events\n");

    // A recorder without a file name cannot record.
    Use(CreateInputRecorder(String(), kRecorderStop));
    EXPECT_STREQ(Change(kRecorderRecord).CStr(), "Could Not Change Input Recording to RECORD from STOP\n");

    // A plain manager has no recorder at all.
    Use(NewObject<InputMgrWin>(InputMgrWin::GetTypeDesc()));
    EXPECT_STREQ(Change(kRecorderRecord).CStr(), "Could Not Change Input Recording to RECORD from DISABLED\n");
}

TEST_F(RecorderCommandTest, ConditionsAndCheckedEntryFollowTheRecorder) {
    SmartPtr<InputRecord> record = NewObject<InputRecord>(InputRecord::GetTypeDesc());
    InputRecordItem item;
    item.mTag = kRecordDelta;
    item.mDelta = 100.0f;
    record->mRecords.PushBack(item);
    record->SetState(kResourceLoaded);

    CndInputRecorderEnabled enabled;
    CndInputRecorderHasData hasData;
    CndInputRecorderIsActive active;
    CndInputRecorderReadOnly readOnly;
    struct Case {
        const char* what;
        std::function<SmartPtr<InputMgr>()> make;
        bool enabled, hasData, active, readOnly;
    } cases[] = {
        {"no input manager", [] { return SmartPtr<InputMgr>(); }, false, false, false, false},
        {"plain manager", [] { return SmartPtr<InputMgr>(NewObject<InputMgrWin>(InputMgrWin::GetTypeDesc())); },
         false, false, false, false},
        {"stopped recorder without data",
         [] { return SmartPtr<InputMgr>(CreateInputRecorder(String("x.inr"), kRecorderStop)); }, true, false, false,
         false},
        {"recording recorder",
         [] {
             SmartPtr<InputRecorder> r = CreateInputRecorder(String("x.inr"), kRecorderStop);
             r->StartRecording();
             r->InjectActionTap(24);
             r->SetFileName(String());
             return SmartPtr<InputMgr>(r);
         },
         true, true, true, false},
        {"playing a loaded recording",
         [&record] {
             SmartPtr<InputRecorder> r = CreateInputRecorderForPlayback(record, kRecorderStop);
             r->StartPlayback();
             return SmartPtr<InputMgr>(r);
         },
         true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Use(c.make());
        EXPECT_EQ(enabled.IsTrue(context), c.enabled);
        EXPECT_EQ(hasData.IsTrue(context), c.hasData);
        EXPECT_EQ(active.IsTrue(context), c.active);
        EXPECT_EQ(readOnly.IsTrue(context), c.readOnly);
        SmartPtr<CmdInputRecChangeMode> entry = NewObject<CmdInputRecChangeMode>(CmdInputRecChangeMode::GetTypeDesc());
        int32 checked = -1;
        for (int32 mode = 0; mode <= kRecorderStop; ++mode) {
            entry->mMode = mode;
            if (entry->IsChecked(context)) checked = mode;
        }
        EXPECT_EQ(checked, client->mInputMgr ? client->mInputMgr->GetRecorderModeValue() : -1);
    }

    // Without a view the command and the conditions are silent.
    ToolMenuContext none;
    EXPECT_FALSE(enabled.IsTrue(none));
    SmartPtr<CmdInputRecChangeMode> command = NewObject<CmdInputRecChangeMode>(CmdInputRecChangeMode::GetTypeDesc());
    size_t before = client->mMessages.size();
    command->mMode = kRecorderStop;
    command->Execute(none);
    EXPECT_EQ(client->mMessages.size(), before);
}
