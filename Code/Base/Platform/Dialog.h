#pragma once
// Modal message boxes of the operating-system layer (SDL2 where a display
// exists). Engine code uses Base/Platform/MessageBox.h.
#include "Base/Types.h"

namespace Platform {

// True when a graphical display is reachable (X11 or Wayland).
bool HasDisplay();

enum class DialogIcon : int32 { Information, Warning, Error, None };

struct DialogButton {
    int32 id;           // returned when the button is chosen
    const char* label;  // shown as given
    bool isDefault;     // chosen by the Return key
    bool isEscape;      // chosen by the Escape key
};

// Shows a modal box and waits. Returns the chosen button's id, -1 when the box
// was closed without a button, and -2 when it could not be shown. owner may be
// null (an SDL window otherwise).
int32 ShowDialogBox(void* owner, DialogIcon icon, const char* caption, const char* text,
                    const DialogButton* buttons, int32 buttonCount);

}  // namespace Platform
