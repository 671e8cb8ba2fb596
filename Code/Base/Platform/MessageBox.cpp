// Message boxes and the message dialog.
#include "Base/Platform/MessageBox.h"

#include "Base/RunEnv.h"
#include "Base/Log.h"
#include "Base/Platform/Dialog.h"
#include "Base/String.h"

namespace {

struct ButtonKind {
    uint32 flag;
    int32 id;
    const char* label;
};

// In the order they appear, left to right.
constexpr ButtonKind kButtons[] = {
    {MSGBTN_OK, 2000, "&Ok"},          {MSGBTN_YES, 2001, "&Yes"}, {MSGBTN_YESTOALL, 2002, "Y&es to all"},
    {MSGBTN_NO, 2003, "&No"},          {MSGBTN_NOTOALL, 2004, "N&o to all"}, {MSGBTN_CANCEL, 2005, "&Cancel"},
};

WindowHandle gTopLevelWindow = nullptr;

// The label as shown: the "&" that marks the access key is dropped.
String ShownLabel(const char* label) {
    String shown;
    for (const char* p = label; *p; ++p)
        if (*p != '&') shown.AppendChar(*p);
    return shown;
}

int32 LogLevelOfKind(int32 kind) {
    switch (kind) {
        case MSGBOX_WARNING: return kLogWarning;
        case MSGBOX_ERROR: return kLogError;
        default: return kLogInfo;
    }
}

String DescribeButtons(uint32 flags) {
    String text;
    for (const ButtonKind& b : kButtons) {
        if (!(flags & b.flag)) continue;
        if (!text.IsEmpty()) text += ", ";
        text += ShownLabel(b.label);
    }
    return text.IsEmpty() ? String("none") : text;
}

}  // namespace

int32 GetMessageButtonId(uint32 flag) {
    for (const ButtonKind& b : kButtons)
        if (b.flag == flag) return b.id;
    return 0;
}

const char* GetMessageButtonLabel(uint32 flag) {
    for (const ButtonKind& b : kButtons)
        if (b.flag == flag) return b.label;
    return nullptr;
}

uint32 GetMessageDialogCancelAnswer(uint32 buttons) {
    if (buttons & MSGBTN_CANCEL) return MSGBTN_CANCEL;
    if (buttons & MSGBTN_NO) return MSGBTN_NO;
    if (buttons & MSGBTN_OK) return MSGBTN_OK;
    return 0;
}

bool AreMessageBoxesSuppressed() { return GetRunSwitches().mSilent || GetRunSwitches().mSmoke || !Platform::HasDisplay(); }

WindowHandle FindTopLevelWindow() { return gTopLevelWindow; }
void SetTopLevelWindow(WindowHandle window) { gTopLevelWindow = window; }

void ShowMessageBox(WindowHandle owner, int32 kind, const String& caption, const String& text) {
    if (!AreMessageBoxesSuppressed()) {
        Platform::DialogIcon icon = kind == MSGBOX_INFO      ? Platform::DialogIcon::Information
                                    : kind == MSGBOX_WARNING ? Platform::DialogIcon::Warning
                                    : kind == MSGBOX_ERROR   ? Platform::DialogIcon::Error
                                                             : Platform::DialogIcon::None;
        String ok = ShownLabel("&Ok");
        Platform::DialogButton button = {GetMessageButtonId(MSGBTN_OK), ok.CStr(), true, true};
        if (!owner) owner = FindTopLevelWindow();
        if (Platform::ShowDialogBox(owner, icon, caption.CStr(), text.CStr(), &button, 1) != -2) return;
    }
    // Unattended or not showable: the message still reaches the log.
    gLogSys.Begin(LogLevelOfKind(kind)) << "Message box \"" << caption << "\": " << text << "\n";
}

MessageDialog::MessageDialog(const String& caption, const String& text, uint32 buttons, uint32 defaults)
    : mCaption(caption), mText(text), mButtons(buttons), mDefault(defaults) {
    mButtonList.Reserve(6);
    for (const ButtonKind& b : kButtons)
        if (buttons & b.flag) mButtonList.PushBack(MessageDialogButton{b.flag, b.id, b.label, nullptr});
}

uint32 MessageDialog::AnswerFor(int32 id) const {
    for (const MessageDialogButton& button : mButtonList)
        if (button.mId == id) return button.mFlag;
    return 0;
}

MessageDialogLayout MessageDialog::ComputeLayout(int32 textWidth, int32 textHeight, int32 baseUnitX,
                                                 int32 baseUnitY) const {
    // Dialog units: 4 per average character width, 8 per character height.
    auto toX = [baseUnitX](int32 units) { return units * baseUnitX / 4; };
    auto toY = [baseUnitY](int32 units) { return units * baseUnitY / 8; };
    MessageDialogLayout out;
    out.mButtonWidth = toX(37);
    out.mButtonHeight = toY(11);
    const int32 margin = toX(7);
    const int32 gap = toY(6);
    const int32 count = int32(mButtonList.Size());
    const int32 rowWidth = count > 0 ? count * out.mButtonWidth + (count - 1) * gap : 0;
    out.mClientWidth = (rowWidth > textWidth ? rowWidth : textWidth) + 2 * margin;
    out.mClientHeight = textHeight + out.mButtonHeight + 3 * margin;
    out.mTextX = margin;
    out.mTextY = margin;
    out.mTextWidth = textWidth;
    out.mTextHeight = textHeight;
    out.mButtonY = out.mClientHeight - margin - out.mButtonHeight;
    int32 x = (out.mClientWidth - rowWidth) / 2;
    for (int32 i = 0; i < count && i < 6; ++i, x += out.mButtonWidth + gap) out.mButtonX[i] = x;
    return out;
}

uint32 ShowMessageDialog(WindowHandle owner, const String& caption, const String& text, uint32 buttons,
                         uint32 defaults) {
    MessageDialog dialog(caption, text, buttons, defaults);
    if (!AreMessageBoxesSuppressed()) {
        String labels[6];
        Platform::DialogButton shown[6];
        int32 count = 0;
        const uint32 cancelAnswer = dialog.GetCancelAnswer();
        for (const MessageDialogButton& b : dialog.mButtonList) {
            labels[count] = ShownLabel(b.mLabel);
            shown[count] = {b.mId, labels[count].CStr(), (dialog.mDefault & b.mFlag) != 0, b.mFlag == cancelAnswer};
            ++count;
        }
        if (!owner) owner = FindTopLevelWindow();
        for (;;) {
            const int32 chosen = Platform::ShowDialogBox(owner, Platform::DialogIcon::None, dialog.mCaption.CStr(),
                                                         dialog.mText.CStr(), shown, count);
            if (chosen == -2) break;  // could not be shown: answer as an unattended run does
            if (chosen == -1) {
                // Closed without a button: only a dialog with a way out may close.
                if (cancelAnswer) return cancelAnswer;
                continue;
            }
            return dialog.AnswerFor(chosen);
        }
    }
    gLogSys.Begin(kLogInfo) << "Message dialog \"" << dialog.mCaption << "\": " << dialog.mText << " ["
                            << DescribeButtons(dialog.mButtons) << "] -> " << DescribeButtons(dialog.mDefault) << "\n";
    return dialog.mDefault;
}
