#include "input/devices/SdlInput.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "input/devices/VirtualInput.h"

uint32 KeyCodeFromScancode(int32 scancode) {
    static const uint32* sTable = [] {
        static uint32 table[SDL_NUM_SCANCODES] = {};
        const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        // Keyboard codes of A..Z.
        static const uint8 kLetterCodes[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                               49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
        for (int32 i = 0; letters[i]; ++i) table[SDL_SCANCODE_A + i] = kLetterCodes[i];
        for (int32 i = 0; i < 9; ++i) table[SDL_SCANCODE_1 + i] = 2 + i;
        table[SDL_SCANCODE_0] = 11;
        for (int32 i = 0; i < 10; ++i) table[SDL_SCANCODE_F1 + i] = 59 + i;
        const struct {
            int32 scancode;
            uint32 code;
        } pairs[] = {
            {SDL_SCANCODE_ESCAPE, 1},        {SDL_SCANCODE_MINUS, 12},       {SDL_SCANCODE_EQUALS, 13},
            {SDL_SCANCODE_BACKSPACE, 14},    {SDL_SCANCODE_TAB, 15},         {SDL_SCANCODE_LEFTBRACKET, 26},
            {SDL_SCANCODE_RIGHTBRACKET, 27}, {SDL_SCANCODE_RETURN, 28},      {SDL_SCANCODE_LCTRL, 29},
            {SDL_SCANCODE_SEMICOLON, 39},    {SDL_SCANCODE_APOSTROPHE, 40},  {SDL_SCANCODE_GRAVE, 41},
            {SDL_SCANCODE_LSHIFT, 42},       {SDL_SCANCODE_BACKSLASH, 43},   {SDL_SCANCODE_COMMA, 51},
            {SDL_SCANCODE_PERIOD, 52},       {SDL_SCANCODE_SLASH, 53},       {SDL_SCANCODE_RSHIFT, 54},
            {SDL_SCANCODE_KP_MULTIPLY, 55},  {SDL_SCANCODE_LALT, 56},        {SDL_SCANCODE_SPACE, 57},
            {SDL_SCANCODE_CAPSLOCK, 58},     {SDL_SCANCODE_NUMLOCKCLEAR, 69}, {SDL_SCANCODE_SCROLLLOCK, 70},
            {SDL_SCANCODE_KP_7, 71},         {SDL_SCANCODE_KP_8, 72},        {SDL_SCANCODE_KP_9, 73},
            {SDL_SCANCODE_KP_MINUS, 74},     {SDL_SCANCODE_KP_4, 75},        {SDL_SCANCODE_KP_5, 76},
            {SDL_SCANCODE_KP_6, 77},         {SDL_SCANCODE_KP_PLUS, 78},     {SDL_SCANCODE_KP_1, 79},
            {SDL_SCANCODE_KP_2, 80},         {SDL_SCANCODE_KP_3, 81},        {SDL_SCANCODE_KP_0, 82},
            {SDL_SCANCODE_KP_PERIOD, 83},    {SDL_SCANCODE_NONUSBACKSLASH, 86}, {SDL_SCANCODE_F11, 87},
            {SDL_SCANCODE_F12, 88},          {SDL_SCANCODE_F13, 100},        {SDL_SCANCODE_F14, 101},
            {SDL_SCANCODE_F15, 102},         {SDL_SCANCODE_KP_EQUALS, 141},  {SDL_SCANCODE_AUDIONEXT, 153},
            {SDL_SCANCODE_KP_ENTER, 156},    {SDL_SCANCODE_RCTRL, 157},      {SDL_SCANCODE_MUTE, 160},
            {SDL_SCANCODE_CALCULATOR, 161},  {SDL_SCANCODE_AUDIOPLAY, 162},  {SDL_SCANCODE_AUDIOSTOP, 164},
            {SDL_SCANCODE_VOLUMEDOWN, 174},  {SDL_SCANCODE_VOLUMEUP, 176},   {SDL_SCANCODE_AC_HOME, 178},
            {SDL_SCANCODE_KP_COMMA, 179},    {SDL_SCANCODE_KP_DIVIDE, 181},  {SDL_SCANCODE_SYSREQ, 183},
            {SDL_SCANCODE_PRINTSCREEN, 183}, {SDL_SCANCODE_RALT, 184},       {SDL_SCANCODE_PAUSE, 197},
            {SDL_SCANCODE_HOME, 199},        {SDL_SCANCODE_UP, 200},         {SDL_SCANCODE_PAGEUP, 201},
            {SDL_SCANCODE_LEFT, 203},        {SDL_SCANCODE_RIGHT, 205},      {SDL_SCANCODE_END, 207},
            {SDL_SCANCODE_DOWN, 208},        {SDL_SCANCODE_PAGEDOWN, 209},   {SDL_SCANCODE_INSERT, 210},
            {SDL_SCANCODE_DELETE, 211},      {SDL_SCANCODE_LGUI, 219},       {SDL_SCANCODE_RGUI, 220},
            {SDL_SCANCODE_APPLICATION, 221}, {SDL_SCANCODE_POWER, 222},      {SDL_SCANCODE_SLEEP, 223},
            {SDL_SCANCODE_AC_SEARCH, 229},   {SDL_SCANCODE_AC_BOOKMARKS, 230}, {SDL_SCANCODE_AC_REFRESH, 231},
            {SDL_SCANCODE_AC_STOP, 232},     {SDL_SCANCODE_AC_FORWARD, 233}, {SDL_SCANCODE_AC_BACK, 234},
            {SDL_SCANCODE_COMPUTER, 235},    {SDL_SCANCODE_MAIL, 236},       {SDL_SCANCODE_MEDIASELECT, 237},
            {SDL_SCANCODE_INTERNATIONAL1, 115}, {SDL_SCANCODE_INTERNATIONAL2, 112}, {SDL_SCANCODE_INTERNATIONAL3, 125},
            {SDL_SCANCODE_INTERNATIONAL4, 121}, {SDL_SCANCODE_INTERNATIONAL5, 123}, {SDL_SCANCODE_LANG1, 112},
            {SDL_SCANCODE_LANG2, 148},
        };
        for (const auto& p : pairs) table[p.scancode] = p.code;
        return table;
    }();
    return scancode >= 0 && scancode < SDL_NUM_SCANCODES ? sTable[scancode] : 0;
}

namespace {

constexpr uint32 kSubsystems = SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER;

class SdlInputPlatform final : public InputPlatform {
public:
    explicit SdlInputPlatform(SDL_Window* window) : mWindow(window) {
        mKeyboard = std::make_unique<BufferedSource>(*this, kKeyboardCodeCount, 256);
        SetupKeyboardSource(*mKeyboard);
        mMouse = std::make_unique<BufferedSource>(*this, kMouseCodeCount, 256);
        SetupMouseSource(*mMouse);
        int32 count = SDL_NumJoysticks();
        for (int32 i = 0; i < count; ++i) {
            if (SDL_IsGameController(i)) {
                if (mPadCount < kPadCount) {
                    if (SDL_GameController* pad = SDL_GameControllerOpen(i)) mPads[mPadCount++].controller = pad;
                }
                continue;
            }
            SDL_Joystick* joystick = SDL_JoystickOpen(i);
            if (!joystick) continue;
            auto source = std::make_unique<BufferedSource>(*this, kJoystickCodeCount, 256);
            uint32 axes = 0;
            for (int32 a = 0; a < std::min(SDL_JoystickNumAxes(joystick), 8); ++a) axes |= 1u << a;
            SetupJoystickSource(*source, axes, uint32(std::max(0, SDL_JoystickNumHats(joystick))),
                                uint32(std::max(0, SDL_JoystickNumButtons(joystick))));
            const char* name = SDL_JoystickName(joystick);
            source->SetProductName(name ? name : "");
            mJoysticks.push_back({joystick, SDL_JoystickInstanceID(joystick), std::move(source)});
        }
    }

    ~SdlInputPlatform() override {
        for (Pad& pad : mPads)
            if (pad.controller) SDL_GameControllerClose(pad.controller);
        for (Joystick& j : mJoysticks) SDL_JoystickClose(j.handle);
        if (mWindow) SDL_SetRelativeMouseMode(SDL_FALSE);
        SDL_QuitSubSystem(kSubsystems);
    }

    void Pump() override {
        SDL_PumpEvents();
        SDL_Event events[64];
        // Key and pointer events only; text input stays for the text code.
        for (auto range : {std::pair{SDL_KEYDOWN, SDL_KEYUP}, std::pair{SDL_MOUSEMOTION, SDL_MOUSEWHEEL}}) {
            for (;;) {
                int32 n = SDL_PeepEvents(events, 64, SDL_GETEVENT, range.first, range.second);
                if (n <= 0) break;
                for (int32 i = 0; i < n; ++i) Handle(events[i]);
            }
        }
        SDL_FlushEvents(SDL_JOYAXISMOTION, SDL_CONTROLLERDEVICEREMAPPED);  // read as state below
        for (Joystick& j : mJoysticks) {
            for (int32 a = 0; a < std::min(SDL_JoystickNumAxes(j.handle), 8); ++a) {
                int32 raw = SDL_JoystickGetAxis(j.handle, a);
                j.source->SetValue(uint32(4 * a), int32(std::lround(raw * 10000.0 / 32767.0)));
            }
            for (int32 h = 0; h < std::min(SDL_JoystickNumHats(j.handle), 4); ++h)
                j.source->SetValue(uint32(32 + 4 * h), HatAngle(SDL_JoystickGetHat(j.handle, h)));
            for (int32 b = 0; b < std::min(SDL_JoystickNumButtons(j.handle), 32); ++b)
                j.source->SetByte(uint32(48 + b), SDL_JoystickGetButton(j.handle, b) ? 0x80 : 0);
        }
        for (Pad& pad : mPads) ReadPad(pad);
    }

    uint32 GetTimeStamp() const override { return SDL_GetTicks(); }
    BufferedSource* GetKeyboard() override { return mKeyboard.get(); }
    BufferedSource* GetMouse() override { return mMouse.get(); }
    uint32 GetJoystickCount() const override { return uint32(mJoysticks.size()); }
    BufferedSource* GetJoystick(uint32 index) override { return mJoysticks[index].source.get(); }
    bool HasPads() const override { return true; }

    bool GetPadState(uint32 userIndex, PadState& out) override {
        if (userIndex >= kPadCount || !mPads[userIndex].controller ||
            !SDL_GameControllerGetAttached(mPads[userIndex].controller))
            return false;
        out = mPads[userIndex].state;
        return true;
    }

    void SetPadMotors(uint32 userIndex, uint16 left, uint16 right) override {
        if (userIndex < kPadCount && mPads[userIndex].controller)
            SDL_GameControllerRumble(mPads[userIndex].controller, left, right, (left || right) ? 60000 : 0);
    }

    ModifierMask GetAsyncModifiers() const override {
        SDL_Keymod mod = SDL_GetModState();
        ModifierMask mask = 0;
        if (mod & KMOD_CTRL) mask |= kModifierCtrl;
        if (mod & KMOD_SHIFT) mask |= kModifierShift;
        if (mod & KMOD_ALT) mask |= kModifierAlt;
        return mask;
    }

    bool GetClientSize(int32& width, int32& height) const override {
        if (!mWindow) return false;
        SDL_GetWindowSize(mWindow, &width, &height);
        return true;
    }
    bool GetSystemCursor(int32& x, int32& y) const override {
        if (!mWindow) return false;
        SDL_GetMouseState(&x, &y);
        return true;
    }
    bool SetSystemCursor(int32 x, int32 y) override {
        if (!mWindow) return false;
        SDL_WarpMouseInWindow(mWindow, x, y);
        return true;
    }
    void SetCaptured(bool captured) override {
        mCaptured = captured;
        SDL_SetRelativeMouseMode(captured ? SDL_TRUE : SDL_FALSE);
    }
    bool IsCaptured() const override { return mCaptured; }
    void SetClipped(bool clipped) override {
        if (mWindow) SDL_SetWindowGrab(mWindow, clipped ? SDL_TRUE : SDL_FALSE);
    }
    void SetCursorShown(bool shown) override { SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); }

private:
    struct Joystick {
        SDL_Joystick* handle;
        SDL_JoystickID id;
        std::unique_ptr<BufferedSource> source;
    };
    struct Pad {
        SDL_GameController* controller = nullptr;
        PadState state;
    };

    static int32 HatAngle(uint8 hat) {
        switch (hat) {
            case SDL_HAT_UP: return 0;
            case SDL_HAT_RIGHTUP: return 4500;
            case SDL_HAT_RIGHT: return 9000;
            case SDL_HAT_RIGHTDOWN: return 13500;
            case SDL_HAT_DOWN: return 18000;
            case SDL_HAT_LEFTDOWN: return 22500;
            case SDL_HAT_LEFT: return 27000;
            case SDL_HAT_LEFTUP: return 31500;
            default: return -1;
        }
    }

    void ReadPad(Pad& pad) {
        if (!pad.controller) return;
        SDL_GameController* c = pad.controller;
        PadState s = pad.state;
        static const struct {
            SDL_GameControllerButton button;
            uint16 mask;
        } kButtons[] = {{SDL_CONTROLLER_BUTTON_DPAD_UP, kPadUp},       {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kPadDown},
                        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kPadLeft},   {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kPadRight},
                        {SDL_CONTROLLER_BUTTON_START, kPadStart},      {SDL_CONTROLLER_BUTTON_BACK, kPadBack},
                        {SDL_CONTROLLER_BUTTON_LEFTSTICK, kPadLeftThumb}, {SDL_CONTROLLER_BUTTON_RIGHTSTICK, kPadRightThumb},
                        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kPadLB},  {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kPadRB},
                        {SDL_CONTROLLER_BUTTON_A, kPadA},              {SDL_CONTROLLER_BUTTON_B, kPadB},
                        {SDL_CONTROLLER_BUTTON_X, kPadX},              {SDL_CONTROLLER_BUTTON_Y, kPadY}};
        s.buttons = 0;
        for (const auto& b : kButtons)
            if (SDL_GameControllerGetButton(c, b.button)) s.buttons |= b.mask;
        auto trigger = [c](SDL_GameControllerAxis axis) {
            return uint8(std::clamp(SDL_GameControllerGetAxis(c, axis) * 255 / 32767, 0, 255));
        };
        s.leftTrigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT);
        s.rightTrigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
        s.thumbLX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
        // The pad record counts up as up; SDL counts down as positive.
        s.thumbLY = int16(std::clamp(-int32(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY)), -32768, 32767));
        s.thumbRX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
        s.thumbRY = int16(std::clamp(-int32(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY)), -32768, 32767));
        bool changed = s.buttons != pad.state.buttons || s.leftTrigger != pad.state.leftTrigger ||
                       s.rightTrigger != pad.state.rightTrigger || s.thumbLX != pad.state.thumbLX ||
                       s.thumbLY != pad.state.thumbLY || s.thumbRX != pad.state.thumbRX || s.thumbRY != pad.state.thumbRY;
        if (changed) ++s.packet;
        pad.state = s;
    }

    void Handle(const SDL_Event& e) {
        switch (e.type) {
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                if (e.key.repeat) break;
                if (uint32 code = KeyCodeFromScancode(e.key.keysym.scancode))
                    mKeyboard->SetByte(code, e.type == SDL_KEYDOWN ? 0x80 : 0);
                break;
            case SDL_MOUSEMOTION:
                mMouse->AddMovement(0, e.motion.xrel);
                mMouse->AddMovement(4, e.motion.yrel);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                static const uint32 kButtonIndex[] = {0, 0, 2, 1, 3, 4};  // left, middle, right, x1, x2
                uint32 index = e.button.button <= 5 ? kButtonIndex[e.button.button] : e.button.button - 1;
                if (index < 8) mMouse->SetByte(12 + index, e.type == SDL_MOUSEBUTTONDOWN ? 0x80 : 0);
                break;
            }
            case SDL_MOUSEWHEEL:
                mMouse->AddMovement(8, e.wheel.y * 120);
                break;
            default:
                break;
        }
    }

    SDL_Window* mWindow;
    std::unique_ptr<BufferedSource> mKeyboard;
    std::unique_ptr<BufferedSource> mMouse;
    std::vector<Joystick> mJoysticks;
    Pad mPads[kPadCount];
    uint32 mPadCount = 0;
    bool mCaptured = false;
};

}  // namespace

std::unique_ptr<InputPlatform> CreateSdlInputPlatform(SDL_Window* window) {
    if (SDL_InitSubSystem(kSubsystems) != 0) return nullptr;
    return std::make_unique<SdlInputPlatform>(window);
}
