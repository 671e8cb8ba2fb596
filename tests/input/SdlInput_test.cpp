#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include "input/devices/SdlInput.h"
#include "support/InputRig.h"

TEST(SdlInputKeys, ScancodesMapToKeyboardCodes) {
    struct Case {
        SDL_Scancode scancode;
        const char* name;
    } cases[] = {{SDL_SCANCODE_A, "KEY_A"},         {SDL_SCANCODE_Z, "KEY_Z"},         {SDL_SCANCODE_1, "KEY_1"},
                 {SDL_SCANCODE_0, "KEY_0"},         {SDL_SCANCODE_RETURN, "KEY_RETURN"}, {SDL_SCANCODE_F4, "KEY_F4"},
                 {SDL_SCANCODE_RCTRL, "KEY_RCONTROL"}, {SDL_SCANCODE_KP_ENTER, "KEY_NUMPADENTER"},
                 {SDL_SCANCODE_LEFT, "KEY_LEFT"},   {SDL_SCANCODE_F12, "KEY_F12"}};
    for (const Case& c : cases) {
        const char* name = GetKeyboardControlName(KeyCodeFromScancode(c.scancode));
        ASSERT_NE(name, nullptr) << c.name;
        EXPECT_STREQ(name, c.name);
    }
    EXPECT_EQ(KeyCodeFromScancode(SDL_SCANCODE_UNKNOWN), 0u);
    EXPECT_EQ(KeyCodeFromScancode(-5), 0u);
}

// The SDL platform under the dummy video driver: a real window, no pads or
// controllers; key events pushed into SDL's queue reach the listener.
TEST(SdlInputPlatform, QueuedKeyEventsReachTheListener) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("input", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        SmartPtr<InputMgrWin> mgr = NewObject<InputMgrWin>(InputMgrWin::GetTypeDesc());
        mgr->SetKeyBindings(NewObject<KeyBindings>(KeyBindings::GetTypeDesc()));
        ASSERT_TRUE(mgr->Init(window));
        EXPECT_GE(mgr->GetDeviceCount(), 2u);
        SmartPtr<RecordingListener> listener = MakeSmart<RecordingListener>();
        int32 frame = 0;
        listener->frame = &frame;
        mgr->SetActionBinding(24, String("KEY_A"));
        mgr->PushActionListener(InputActionHandler(listener, &RecordingListener::OnAction), MakeAllowAllFilter());
        mgr->Update(1.0f / 60.0f);  // acquire

        for (Uint32 type : {Uint32(SDL_KEYDOWN), Uint32(SDL_KEYUP)}) {
            SDL_Event e{};
            e.type = type;
            e.key.keysym.scancode = SDL_SCANCODE_A;
            e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
            ASSERT_EQ(SDL_PushEvent(&e), 1);
            ++frame;
            mgr->Update(1.0f / 60.0f);
        }
        EXPECT_EQ(listener->events, (std::vector<Received>{{1, kInputButton, 24, 1, -1, false},
                                                            {2, kInputButton, 24, 0, -1, false}}));
        mgr->Shutdown();
    }
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
