// Modal message boxes through SDL2.
#include "Base/Platform/Dialog.h"

#include <SDL2/SDL.h>
#include <cstdlib>

namespace Platform {

bool HasDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && x11[0]) || (wayland && wayland[0]);
}

int32 ShowDialogBox(void* owner, DialogIcon icon, const char* caption, const char* text,
                    const DialogButton* buttons, int32 buttonCount) {
    if (buttonCount <= 0 || buttonCount > 16) return -2;
    SDL_MessageBoxButtonData data[16];
    for (int32 i = 0; i < buttonCount; ++i) {
        Uint32 flags = 0;
        if (buttons[i].isDefault) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (buttons[i].isEscape) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        data[i] = {flags, buttons[i].id, buttons[i].label};
    }
    Uint32 flags = SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    switch (icon) {
        case DialogIcon::Information: flags |= SDL_MESSAGEBOX_INFORMATION; break;
        case DialogIcon::Warning: flags |= SDL_MESSAGEBOX_WARNING; break;
        case DialogIcon::Error: flags |= SDL_MESSAGEBOX_ERROR; break;
        case DialogIcon::None: break;
    }
    SDL_MessageBoxData box = {flags,  static_cast<SDL_Window*>(owner), caption ? caption : "", text ? text : "",
                              buttonCount, data, nullptr};
    int chosen = -1;
    if (SDL_ShowMessageBox(&box, &chosen) != 0) return -2;
    return chosen;
}

}  // namespace Platform
