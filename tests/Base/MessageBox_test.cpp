#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "App/System/CmdLine.h"
#include "Base/Platform/MessageBox.h"
#include "Base/Array.h"
#include "Base/Log.h"
#include "Base/String.h"

namespace {

void CollectLine(void* context, const char* line) { static_cast<std::vector<std::string>*>(context)->push_back(line); }

// Collects the log lines written while it lives.
class LogLines {
public:
    LogLines() { AddLogSink(CollectLine, &mLines); }
    ~LogLines() { RemoveLogSink(CollectLine, &mLines); }
    bool Contains(const std::string& a, const std::string& b) const {
        for (const std::string& line : mLines)
            if (line.find(a) != std::string::npos && line.find(b) != std::string::npos) return true;
        return false;
    }
    size_t Count() const { return mLines.size(); }

private:
    std::vector<std::string> mLines;
};

void HideDisplay() {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
}

}  // namespace

TEST(MessageBox, ButtonTable) {
    struct Case {
        uint32 flag;
        int32 id;
        const char* label;
    };
    const Case cases[] = {
        {MSGBTN_OK, 2000, "&Ok"},           {MSGBTN_YES, 2001, "&Yes"}, {MSGBTN_YESTOALL, 2002, "Y&es to all"},
        {MSGBTN_NO, 2003, "&No"},           {MSGBTN_NOTOALL, 2004, "N&o to all"},
        {MSGBTN_CANCEL, 2005, "&Cancel"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetMessageButtonId(c.flag), c.id);
        EXPECT_STREQ(GetMessageButtonLabel(c.flag), c.label);
    }
    EXPECT_EQ(GetMessageButtonId(MSGBTN_OK | MSGBTN_NO), 0);
    EXPECT_EQ(GetMessageButtonLabel(64), nullptr);
}

TEST(MessageBox, EscapeAndCloseAnswers) {
    struct Case {
        uint32 buttons;
        uint32 answer;
    };
    const Case cases[] = {
        {MSGBTN_OK | MSGBTN_CANCEL, MSGBTN_CANCEL},
        {MSGBTN_YES | MSGBTN_NO, MSGBTN_NO},
        {MSGBTN_YES | MSGBTN_NO | MSGBTN_CANCEL, MSGBTN_CANCEL},
        {MSGBTN_OK, MSGBTN_OK},
        {MSGBTN_YES | MSGBTN_YESTOALL, 0},  // no way out: the dialog stays open
    };
    for (const Case& c : cases) EXPECT_EQ(GetMessageDialogCancelAnswer(c.buttons), c.answer) << c.buttons;
}

TEST(MessageBox, WithoutDisplayTheDefaultIsAnsweredAndTheTextLogged) {
    HideDisplay();
    EXPECT_TRUE(AreMessageBoxesSuppressed());
    LogLines lines;
    uint32 answer = ShowMessageDialog(nullptr, String("Revert"), String("Revert all changes?"), MSGBTN_YES | MSGBTN_NO,
                                      MSGBTN_NO);
    EXPECT_EQ(answer, static_cast<uint32>(MSGBTN_NO));
    EXPECT_TRUE(lines.Contains("Revert", "Revert all changes?"));

    LogCaptureList captured;
    {
        ScopedLogCapture capture(&captured);
        ShowMessageBox(nullptr, MSGBOX_ERROR, String("Crash"), String("Something broke"));
        ShowMessageBox(nullptr, MSGBOX_INFO, String("Note"), String("Just saying"));
    }
    ASSERT_EQ(captured.Count(), 1u);  // the error; information is not an error
    EXPECT_NE(std::string(captured[0].CStr()).find("Something broke"), std::string::npos);
    EXPECT_TRUE(lines.Contains("Note", "Just saying"));
}

TEST(MessageBox, UnreachableDisplayFallsBackToTheDefault) {
    if (gCmdLine.Silent() || gCmdLine.Smoke()) GTEST_SKIP() << "a silent run never tries the display";
    setenv("DISPLAY", ":nvs-test-no-such-display", 1);
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_FALSE(AreMessageBoxesSuppressed());
    LogLines lines;
    EXPECT_EQ(ShowMessageDialog(nullptr, String("Unreachable"), String("Nobody sees this"), MSGBTN_YES | MSGBTN_NO,
                                MSGBTN_YES),
              static_cast<uint32>(MSGBTN_YES));
    EXPECT_TRUE(lines.Contains("Unreachable", "Nobody sees this"));
    HideDisplay();
}

TEST(MessageBox, SilentRunsNeverShowAnything) {
    setenv("DISPLAY", ":nvs-test-no-such-display", 1);
    Array<String> messages;
    gCmdLine.Parse(String("-silent"), messages);
    ASSERT_TRUE(gCmdLine.Silent());
    EXPECT_TRUE(AreMessageBoxesSuppressed());
    LogLines lines;
    EXPECT_EQ(ShowMessageDialog(nullptr, String("Save"), String("Save object?"),
                                MSGBTN_YES | MSGBTN_YESTOALL | MSGBTN_NO | MSGBTN_NOTOALL | MSGBTN_CANCEL, MSGBTN_YES),
              static_cast<uint32>(MSGBTN_YES));
    EXPECT_TRUE(lines.Contains("Save", "Save object?"));
    HideDisplay();
}

TEST(MessageBox, SmokeRunsNeverShowAnything) {
    setenv("DISPLAY", ":nvs-test-no-such-display", 1);
    Array<String> messages;
    gCmdLine.Parse(String("-smoke"), messages);
    EXPECT_TRUE(AreMessageBoxesSuppressed());
    EXPECT_EQ(ShowMessageDialog(nullptr, String("Update"), String("Cache update failed"), MSGBTN_OK | MSGBTN_CANCEL,
                                MSGBTN_OK),
              static_cast<uint32>(MSGBTN_OK));
    HideDisplay();
}

TEST(MessageBox, OwnerWindowIsTheRegisteredOne) {
    EXPECT_EQ(FindTopLevelWindow(), nullptr);
    int window = 0;
    SetTopLevelWindow(&window);
    EXPECT_EQ(FindTopLevelWindow(), &window);
    SetTopLevelWindow(nullptr);
}

// The dialog record: its buttons in flag order whatever the caller has in
// mind, their answers, and the row of buttons centred under the text.
TEST(MessageBox, DialogRecordOrdersAnswersAndPlacesItsButtons) {
    MessageDialog dialog(String("Save"), String("Save the level?"), MSGBTN_CANCEL | MSGBTN_NO | MSGBTN_YES, MSGBTN_NO);
    EXPECT_STREQ(dialog.mCaption.CStr(), "Save");
    EXPECT_EQ(dialog.mDefault, uint32(MSGBTN_NO));
    ASSERT_EQ(dialog.mButtonList.Size(), 3u);
    const uint32 order[] = {MSGBTN_YES, MSGBTN_NO, MSGBTN_CANCEL};
    for (uint32 i = 0; i < 3; ++i) {
        EXPECT_EQ(dialog.mButtonList[i].mFlag, order[i]);
        EXPECT_EQ(dialog.mButtonList[i].mId, GetMessageButtonId(order[i]));
        EXPECT_EQ(dialog.AnswerFor(dialog.mButtonList[i].mId), order[i]);
    }
    EXPECT_EQ(dialog.AnswerFor(GetMessageButtonId(MSGBTN_OK)), 0u) << "an id of no shown button";
    EXPECT_EQ(dialog.GetCancelAnswer(), uint32(MSGBTN_CANCEL));

    struct Case {
        int32 textWidth, textHeight;
        int32 clientWidth, clientHeight, firstX;
    };
    // Units of 8 x 16 pixels: buttons 74 x 22, margin 14, gap 12, row 246.
    const Case cases[] = {
        {100, 48, 274, 112, 14},   // three short lines: the row sets the width
        {500, 16, 528, 80, 141},   // one long line: as wide as the line
    };
    for (const Case& c : cases) {
        const MessageDialogLayout layout = dialog.ComputeLayout(c.textWidth, c.textHeight, 8, 16);
        EXPECT_EQ(layout.mClientWidth, c.clientWidth) << c.textWidth;
        EXPECT_EQ(layout.mClientHeight, c.clientHeight) << c.textWidth;
        EXPECT_EQ(layout.mTextX, 14);
        EXPECT_EQ(layout.mTextY, 14);
        EXPECT_EQ(layout.mButtonWidth, 74);
        EXPECT_EQ(layout.mButtonHeight, 22);
        EXPECT_EQ(layout.mButtonY, c.clientHeight - 14 - 22);
        for (int32 i = 0; i < 3; ++i) EXPECT_EQ(layout.mButtonX[i], c.firstX + i * (74 + 12)) << i;
    }
}
