#pragma once
// Modal messages to the user outside the game's own interface: a plain message
// box with an icon and an Ok button, and a message dialog whose buttons are
// chosen by a bit set. Silent and smoke runs ("-silent", "-smoke") and runs
// without a display never show anything: the text goes to the log and the
// dialog returns its default answer.
#include "Base/Array.h"
#include "Base/String.h"
#include "Base/Types.h"

using WindowHandle = void*;

enum MessageBoxKind : int32 {
    MSGBOX_INFO = 0,
    MSGBOX_WARNING = 1,
    MSGBOX_ERROR = 2,
};

enum MessageButton : uint32 {
    MSGBTN_OK = 1,
    MSGBTN_YES = 2,
    MSGBTN_YESTOALL = 4,
    MSGBTN_NO = 8,
    MSGBTN_NOTOALL = 16,
    MSGBTN_CANCEL = 32,
};

void ShowMessageBox(WindowHandle owner, int32 kind, const String& caption, const String& text);
// Returns the flag of the chosen button. Escape and closing the dialog choose
// Cancel when shown, else No, else Ok; with none of them the dialog stays open.
// Returns defaults at once when nothing may be shown, and 0 when the dialog
// could not be shown at all.
uint32 ShowMessageDialog(WindowHandle owner, const String& caption, const String& text, uint32 buttons,
                         uint32 defaults);

// The window that owns messages when the caller gives none: the one registered
// by the client frame, or null.
WindowHandle FindTopLevelWindow();
void SetTopLevelWindow(WindowHandle window);

// The button's control id (2000..2005) and label ("&Ok", ...); 0 / null for
// anything but a single known flag.
int32 GetMessageButtonId(uint32 flag);
const char* GetMessageButtonLabel(uint32 flag);
// The answer of Escape or closing: Cancel, else No, else Ok when shown; 0 when
// none of them is shown.
uint32 GetMessageDialogCancelAnswer(uint32 buttons);
// True when nothing may be shown in this run (silent, smoke, no display).
bool AreMessageBoxesSuppressed();

// One button of a message dialog, in the order shown (left to right).
struct MessageDialogButton {
    uint32 mFlag;
    int32 mId;              // control id 2000..2005
    const char* mLabel;     // with its "&" access-key mark
    WindowHandle mWindow;   // the button's control while the dialog is shown
};

// Where the parts of a message dialog go, in pixels of its client area.
struct MessageDialogLayout {
    int32 mClientWidth = 0, mClientHeight = 0;
    int32 mTextX = 0, mTextY = 0, mTextWidth = 0, mTextHeight = 0;
    int32 mButtonWidth = 0, mButtonHeight = 0, mButtonY = 0;
    int32 mButtonX[6] = {};
};

// One shown message dialog (on the caller's stack while it is shown).
struct MessageDialog {
    MessageDialog(const String& caption, const String& text, uint32 buttons, uint32 defaults);

    // The answer to a chosen control id: the button's flag, 0 for an id that
    // belongs to no button.
    uint32 AnswerFor(int32 id) const;
    // Escape or closing: Cancel when shown, else No, else Ok; 0: stays open.
    uint32 GetCancelAnswer() const { return GetMessageDialogCancelAnswer(mButtons); }
    // The layout for a text of the measured size, with the dialog's units
    // (average character width and height of its font, in pixels): buttons
    // 37 x 11 units, a margin of 7 horizontal units, 6 vertical units between
    // buttons, the row centred under the text.
    MessageDialogLayout ComputeLayout(int32 textWidth, int32 textHeight, int32 baseUnitX, int32 baseUnitY) const;

    String mCaption;
    String mText;
    uint32 mButtons;
    uint32 mDefault;
    WindowHandle mWindow = nullptr;
    Array<MessageDialogButton> mButtonList;  // in flag order, lowest bit first
    void* mFont = nullptr;
};
