#pragma once
// The SDL input platform: the keyboard, the mouse (relative mode and grab
// while acquired), joysticks (axes -10000..10000, hats in hundredths of a
// degree, -1 centred, SDL's name as product name) and game controllers as
// the pads of user indices 0-3 (a per-pad change counter as packet number,
// rumble through SDL). Key codes are the keyboard layout's codes, mapped
// from SDL scancodes.
#include <memory>

#include "input/devices/InputPlatform.h"

struct SDL_Window;

// Creates the platform for an SDL window; null when SDL's input cannot be
// initialised.
std::unique_ptr<InputPlatform> CreateSdlInputPlatform(SDL_Window* window);

// The keyboard code of an SDL scancode; 0 for keys without one.
uint32 KeyCodeFromScancode(int32 scancode);
