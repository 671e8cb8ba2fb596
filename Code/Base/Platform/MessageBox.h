#pragma once
// Modal messages to the user outside the game's own interface: a plain message
// box with an icon and an Ok button, and a message dialog whose buttons are
// chosen by a bit set. Silent and smoke runs ("-silent", "-smoke") and runs
// without a display never show anything: the text goes to the log and the
// dialog returns its default answer.
#include "Base/Types.h"

class String;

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
