#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "input/InputFilter.h"
#include "input/InputMgrImpl.h"
#include "support/InputRig.h"
#include "types/Setting.h"

namespace {

using Rig = InputRig<InputMgrWin>;
using Events = std::vector<Received>;

// Device indices of the rig: keyboard 0, mouse 1, pads 2-5, controller 6.
constexpr int32 kJoystickIndex = 6;

struct FrameCase {
    const char* what;
    std::vector<std::pair<InputAction, const char*>> bindings;
    std::function<void(Rig&)> script;  // runs the frames (rig.Step())
    Events expected;
    std::function<void(Rig&)> check;   // optional, after the script
};

Received B(int32 frame, InputAction action, float value, bool synthetic = false) {
    return {frame, kInputButton, action, value, -1, synthetic};
}

}  // namespace

TEST(InputMgrFrames, ScriptedFramesDeliverArbitratedActions) {
    const FrameCase cases[] = {
        {"two devices on one action: the first to press owns it",
         {{24, "KEY_A JOY_B0"}},
         [](Rig& r) {
             r.platform.PressKey(kKeyA);
             r.Step();  // 1
             r.platform.SetJoystickButton(0, 0, true);
             r.Step();  // 2: ignored
             r.platform.SetJoystickButton(0, 0, false);
             r.Step();  // 3: ignored
             r.platform.ReleaseKey(kKeyA);
             r.Step();  // 4
             r.platform.SetJoystickButton(0, 0, true);
             r.Step();  // 5: free again
         },
         {B(1, 24, 1), B(4, 24, 0), B(5, 24, 1)}},
        {"the primary device takes an owned action over",
         {{24, "KEY_A JOY_B0"}},
         [](Rig& r) {
             r.mgr->SetPrimaryDevice(kJoystickIndex);
             r.platform.PressKey(kKeyA);
             r.Step();
             r.platform.SetJoystickButton(0, 0, true);
             r.Step();
         },
         {B(1, 24, 1), B(2, 24, 1)}},
        {"opposite halves of an analog action sum to 0",
         {{0, "KEY_D KEY_A:INVERT=1"}},
         [](Rig& r) {
             r.platform.PressKey(kKeyD);
             r.Step();
             r.platform.PressKey(kKeyA);
             r.Step();
             r.platform.ReleaseKey(kKeyD);
             r.Step();
             r.platform.ReleaseKey(kKeyA);
             r.Step();
         },
         {B(1, 0, 1), B(2, 0, 0), B(3, 0, -1), B(4, 0, 0)},
         [](Rig& r) { EXPECT_EQ(r.mgr->GetActionState(0).type, -1); }},
        {"a button action stays 1 while either of two keys is held",
         {{24, "KEY_A KEY_S"}},
         [](Rig& r) {
             r.platform.PressKey(kKeyA);
             r.Step();
             r.platform.PressKey(kKeyS);
             r.Step();
             r.platform.ReleaseKey(kKeyA);
             r.Step();
             r.platform.ReleaseKey(kKeyS);
             r.Step();
         },
         {B(1, 24, 1), B(2, 24, 1), B(3, 24, 1), B(4, 24, 0)}},
        {"modifiers: one at a time and never delivered",
         {{kActionShift, "KEY_LSHIFT"}, {kActionCtrl, "KEY_LCONTROL"}},
         [](Rig& r) {
             r.platform.PressKey(kKeyLShift);
             r.Step();
             EXPECT_EQ(r.mgr->GetActiveModifier(), kModifierShift);
             r.platform.PressKey(kKeyLCtrl);
             r.Step();
             EXPECT_EQ(r.mgr->GetActiveModifier(), kModifierShift);
             r.platform.ReleaseKey(kKeyLCtrl);
             r.Step();
             EXPECT_EQ(r.mgr->GetActiveModifier(), kModifierShift);
             r.platform.ReleaseKey(kKeyLShift);
             r.Step();
         },
         {},
         [](Rig& r) { EXPECT_EQ(r.mgr->GetActiveModifier(), 0); }},
        {"a relative axis returns to 0 one frame after the last movement",
         {{3, "MOUSE_X"}},
         [](Rig& r) {
             r.platform.MoveMouse(10, 0);
             r.Step();
             r.platform.MoveMouse(-4, 0);
             r.Step();
             EXPECT_EQ(r.mgr->GetActionState(3).value, -4.0f);
             r.Step();
         },
         {{1, kInputRelative, 3, 10, -1, false}, {2, kInputRelative, 3, -4, -1, false}},
         [](Rig& r) { EXPECT_EQ(r.mgr->GetActionState(3).type, -1); }},
        {"a tap injected during a poll arrives first in the next update",
         {{24, "KEY_A"}, {25, "KEY_S"}},
         [](Rig& r) {
             r.listener->onAction = [&r](const InputEvent& e) {
                 if (e.mAction == 24 && e.mData > 0) r.mgr->InjectActionTap(35);
             };
             r.platform.PressKey(kKeyA);
             r.Step();
             r.platform.PressKey(kKeyS);
             r.Step();
         },
         {B(1, 24, 1), B(2, 35, 1), B(2, 35, 0), B(2, 25, 1)}},
        {"controller axes sort ahead of the frame's other input",
         {{24, "KEY_A"}, {0, "JOY_X"}},
         [](Rig& r) {
             r.platform.PressKey(kKeyA);
             r.platform.SetJoystickAxis(0, 0, 5000);
             r.Step();
         },
         {{1, kInputAbsolute, 0, 0.5f, -1, false}, B(1, 24, 1)}},
        {"a control bound to an action the filter hides reaches nobody",
         {{26, "KEY_A"}},
         [](Rig& r) {
             r.platform.PressKey(kKeyA);
             r.Step();
         },
         {}},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        for (const auto& b : c.bindings) rig.Bind(b.first, b.second);
        if (std::string(c.what).find("filter hides") != std::string::npos) rig.filter = MakeFilter({24});
        rig.Push();
        c.script(rig);
        EXPECT_EQ(rig.Take(), c.expected);
        if (c.check) c.check(rig);
    }
}

TEST(InputMgrListeners, ANewTopSeesHeldInputAsSyntheticPresses) {
    Rig rig;
    rig.Bind(24, "KEY_A");
    rig.Push();
    rig.platform.PressKey(kKeyA);
    rig.Step();

    SmartPtr<RecordingListener> second = MakeSmart<RecordingListener>();
    second->frame = &rig.frame;
    InputActionHandler secondHandler(second, &RecordingListener::OnAction);
    rig.mgr->PushActionListener(secondHandler, rig.filter);
    EXPECT_EQ(rig.Take(), (Events{B(1, 24, 1), B(1, 24, 0, true)}));
    EXPECT_EQ(second->events, (Events{B(1, 24, 1, true)}));
    second->events.clear();

    // Removal resets every action state first, so the leaving listener gets
    // no release; the new top sees the held key as a fresh press.
    rig.mgr->RemoveActionListener(secondHandler);
    EXPECT_TRUE(second->events.empty());
    EXPECT_EQ(rig.Take(), (Events{B(1, 24, 1, true)}));
    rig.platform.ReleaseKey(kKeyA);
    rig.Step();
    EXPECT_EQ(rig.Take(), (Events{B(2, 24, 0)}));
    EXPECT_EQ(rig.mgr->GetListenerCount(), 1u);
}

TEST(InputMgrListeners, RemovingItselfInItsHandlerTakesEffectAfterThePoll) {
    Rig rig;
    rig.Bind(24, "KEY_A");
    rig.Bind(25, "KEY_S");
    rig.Push();
    InputActionHandler handler = rig.Handler();
    rig.listener->onAction = [&](const InputEvent& e) {
        if (e.mAction == 24) rig.mgr->RemoveActionListener(handler);
    };
    rig.platform.PressKey(kKeyA);
    rig.platform.PressKey(kKeyS);
    rig.Step();
    EXPECT_EQ(rig.Take(), (Events{B(1, 24, 1), B(1, 25, 1)}));
    EXPECT_EQ(rig.mgr->GetListenerCount(), 1u);  // still there until the next update applies it
    rig.Step();
    EXPECT_EQ(rig.mgr->GetListenerCount(), 0u);
    // The removal reset the states: only the key pressed after it is released.
    EXPECT_EQ(rig.Take(), (Events{B(2, 25, 0, true)}));
}

TEST(InputMgrListeners, DeadListenersArePrunedAndNoFilterMeansNotMapped) {
    Rig rig;
    rig.Bind(24, "KEY_A");
    {
        SmartPtr<RecordingListener> gone = MakeSmart<RecordingListener>();
        rig.mgr->PushActionListener(InputActionHandler(gone, &RecordingListener::OnAction), rig.filter);
    }
    // A listener without a filter on top: raw events only.
    rig.mgr->PushListener(rig.Handler(), SmartPtr<InputFilter>(), rig.RawHandler());
    EXPECT_EQ(rig.mgr->GetListenerCount(), 1u);
    rig.platform.PressKey(kKeyA);
    rig.Step();
    EXPECT_TRUE(rig.Take().empty());
    EXPECT_EQ(rig.listener->raw, (std::vector<std::string>{"KEY_A+"}));
}

TEST(InputMgrListeners, FilterChangeRepressesForTheNewFilter) {
    Rig rig;
    rig.Bind(24, "KEY_A");
    rig.Bind(25, "KEY_A");
    rig.filter = MakeFilter({25});
    rig.Push();
    rig.platform.PressKey(kKeyA);
    rig.Step();
    rig.mgr->SetListenerFilter(rig.Handler(), MakeFilter({24}), SmartPtr<ToolMenu>(), SmartPtr<KeyBindings>());
    EXPECT_EQ(rig.Take(), (Events{B(1, 25, 1), B(1, 25, 0, true), B(1, 24, 1, true)}));
}

TEST(InputMgrBindings, BindingTextNotesAFilteredOutAction) {
    Rig rig;
    rig.Bind(24, "KEY_A CTRL+KEY_B");
    rig.filter = MakeFilter({25});
    rig.Push();
    struct Case {
        InputAction action;
        bool firstOnly, noNote;
        const char* text;
    } cases[] = {{24, false, false, "KEY_A CTRL+KEY_B <CURRENTLY FILTERED OUT>"},
                 {24, true, false, "KEY_A"},
                 {24, false, true, "KEY_A CTRL+KEY_B"},
                 {25, false, false, ""},
                 {23, false, false, ""}};
    for (const Case& c : cases) {
        String out("stale");
        EXPECT_STREQ(rig.mgr->GetActionBindingText(out, c.action, c.firstOnly, c.noNote).CStr(), c.text);
    }
    SmartPtr<KeyBindings> source = NewObject<KeyBindings>(KeyBindings::GetTypeDesc());
    source->SetBinding(25, "KEY_Q");
    rig.mgr->CopyKeyBindings(*source);
    String out;
    EXPECT_STREQ(rig.mgr->GetActionBindingText(out, 25, false, false).CStr(), "KEY_Q");
    EXPECT_STREQ(rig.mgr->GetActionBindingText(out, 24, false, false).CStr(), "");
}

TEST(InputMgrInit, NullWindowGivesNoDevicesAndDefaultAnswers) {
    SmartPtr<InputMgrWin> mgr = NewObject<InputMgrWin>(InputMgrWin::GetTypeDesc());
    EXPECT_TRUE(mgr->Init(nullptr));
    EXPECT_EQ(mgr->GetDeviceCount(), 0u);
    SmartPtr<RecordingListener> listener = MakeSmart<RecordingListener>();
    int32 frame = 0;
    listener->frame = &frame;
    mgr->PushActionListener(InputActionHandler(listener, &RecordingListener::OnAction), MakeAllowAllFilter());
    for (int32 i = 0; i < 3; ++i) mgr->Update(1.0f / 60.0f);
    EXPECT_TRUE(listener->events.empty());
    int32 x = 5, y = 5;
    mgr->GetCursorPosition(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(mgr->GetWheelDelta(), 0);
    EXPECT_TRUE(mgr->IsActive(true));
    EXPECT_FALSE(mgr->IsDeviceActive(0));
    EXPECT_FALSE(mgr->IsRecorderActive());
    String out;
    EXPECT_STREQ(mgr->GetGenericControlName(out, 0, String("XBOX_A")).CStr(), "XBOX_A");
}

TEST(InputMgrFocus, DeactivationReleasesAndActivationReacquires) {
    Rig rig;
    rig.Bind(24, "KEY_A");
    rig.Push();
    rig.platform.PressKey(kKeyA);
    rig.Step();
    rig.mgr->Deactivate();
    EXPECT_FALSE(rig.mgr->IsActive(false));
    EXPECT_EQ(rig.Take(), (Events{B(1, 24, 1), B(1, 24, 0)}));
    rig.Step();  // inactive: nothing
    rig.mgr->Activate();
    rig.Step();  // reacquires
    rig.platform.ReleaseKey(kKeyA);
    rig.platform.PressKey(kKeyS);
    rig.Step();
    EXPECT_TRUE(rig.Take().empty());  // the stale release is not delivered
    EXPECT_TRUE(rig.mgr->IsDeviceActive(-1));
}

// ---------------------------------------------------------------------------
// Rumble

namespace {

class RumbleTest : public ::testing::Test {
protected:
    RumbleTest() {
        rig.platform.ConnectPad(0, true);
        rig.platform.ConnectPad(1, true);
        // Missing pads are probed about once a second.
        for (int32 i = 0; i < 90 && !rig.mgr->IsDeviceActive(1); ++i) rig.Step();
        EXPECT_TRUE(rig.mgr->IsDeviceActive(0));
        EXPECT_TRUE(rig.mgr->IsDeviceActive(1));
    }
    ~RumbleTest() override { Setting(true); }
    static void Setting(bool on) {
        static_cast<BoolSetting*>(FindSetting("Input", "EnableForceFeedback"))->Set(on);
    }
    SmartPtr<ForceFeedbackEffect> Effect(float duration, float low, float high) {
        SmartPtr<ForceFeedbackEffect> e = NewObject<ForceFeedbackEffect>(ForceFeedbackEffect::GetTypeDesc());
        e->mDuration = duration;
        e->mLowFrequencyMagnitude = low;
        e->mHighFrequencyMagnitude = high;
        e->SetState(kResourceLoaded);
        return e;
    }
    Rig rig;
};

}  // namespace

TEST_F(RumbleTest, AWeakerNinthRequestIsDroppedAStrongerOneReplacesTheFirstWeakerSlot) {
    // Each request is weaker than the one before, so each takes an empty slot.
    for (int32 i = 0; i < 8; ++i) rig.mgr->SetVibration(0.17f - 0.01f * float(i), 0.1f, 1.0f);
    rig.mgr->SetVibration(0.05f, 0.05f, 1.0f);
    for (uint32 i = 0; i < kRumbleSlotCount; ++i)
        EXPECT_FLOAT_EQ(rig.mgr->GetRumbleSlot(i).low, 0.17f - 0.01f * float(i));
    rig.mgr->SetVibration(0.125f, 0.1f, 1.0f);  // beats slots 5, 6 and 7: the first of them goes
    EXPECT_FLOAT_EQ(rig.mgr->GetRumbleSlot(4).low, 0.13f);
    EXPECT_FLOAT_EQ(rig.mgr->GetRumbleSlot(5).low, 0.125f);
    EXPECT_FLOAT_EQ(rig.mgr->GetRumbleSlot(6).low, 0.11f);
}

TEST_F(RumbleTest, MixGoesToThePrimaryDeviceOrTheActiveController) {
    // No primary device, no active controller: a device of id -1 (the
    // keyboard, without force feedback) gets it, so no pad vibrates.
    rig.mgr->SetVibration(0.5f, 0.25f, 1.0f);
    rig.Step();
    EXPECT_EQ(rig.platform.GetPadMotors(0).changes, 0u);
    rig.mgr->StopVibration();

    rig.mgr->SetActiveController(0);
    rig.mgr->SetVibration(0.5f, 0.25f, 1.0f);
    rig.Step();
    EXPECT_EQ(rig.platform.GetPadMotors(0).left, 32767);
    EXPECT_EQ(rig.platform.GetPadMotors(0).right, 16383);
    EXPECT_EQ(rig.platform.GetPadMotors(1).changes, 0u);
    rig.mgr->StopVibration();

    rig.mgr->SetPrimaryDevice(3);  // the pad of user index 1
    rig.mgr->SetVibration(1.0f, 0.0f, 1.0f);
    rig.Step();
    EXPECT_EQ(rig.platform.GetPadMotors(1).left, 65535);
}

TEST_F(RumbleTest, EffectsPlayScaledAndStopWhenTheirTimeRunsOut) {
    rig.mgr->SetActiveController(0);
    rig.mgr->PlayForceFeedbackEffect(Effect(0.5f, 1.0f, 0.0f), 0.5f);
    rig.Step();
    EXPECT_EQ(rig.platform.GetPadMotors(0).left, 32767);
    EXPECT_EQ(rig.platform.GetPadMotors(0).right, 0);
    int32 frames = 1;
    while (rig.platform.GetPadMotors(0).left != 0 && frames < 100) {
        rig.Step();
        ++frames;
    }
    EXPECT_EQ(frames, 30);  // 0.5 s at 60 frames a second

    struct Case {
        const char* what;
        float scale;
        bool setting;
    } silent[] = {{"scale 0", 0.0f, true}, {"scale above 1", 1.5f, true}, {"force feedback off", 0.5f, false}};
    for (const Case& c : silent) {
        SCOPED_TRACE(c.what);
        Setting(c.setting);
        uint32 before = rig.platform.GetPadMotors(0).changes;
        rig.mgr->PlayForceFeedbackEffect(Effect(0.5f, 1.0f, 0.0f), c.scale);
        rig.Step();
        EXPECT_EQ(rig.platform.GetPadMotors(0).changes, before);
        EXPECT_EQ(rig.mgr->GetMixedLow(), 0.0f);
    }
}

// Action events carry the held modifier; a tool command's event does not
// (its binding already took the modifier), so the command is not held back.
TEST(InputMgrModifiers, ActionEventsCarryTheHeldModifierButToolCommandsDoNot) {
    Rig rig;
    rig.Bind(kActionCtrl, "KEY_LCONTROL");
    rig.Bind(0, "KEY_D");
    rig.Push();
    std::vector<std::pair<InputAction, int32>> seen;
    rig.listener->onAction = [&seen](const InputEvent& e) { seen.push_back({e.mAction, int32(e.mModifiers)}); };
    rig.platform.PressKey(kKeyD);
    rig.Step();
    rig.platform.ReleaseKey(kKeyD);
    rig.platform.PressKey(kKeyLCtrl);
    rig.Step();
    rig.platform.PressKey(kKeyD);
    rig.Step();
    SmartPtr<ToolMenuCommand> command = NewObject<ToolMenuCommand>(ToolMenuCommand::GetTypeDesc());
    rig.mgr->InjectCommandTap(command);
    rig.platform.ReleaseKey(kKeyD);
    rig.platform.ReleaseKey(kKeyLCtrl);
    rig.Step();
    rig.platform.PressKey(kKeyD);
    rig.Step();
    const std::vector<std::pair<InputAction, int32>> expected = {
        {0, 0}, {0, 0},                                          // D alone, pressed and released
        {0, kModifierCtrl},                                      // D with CTRL held
        {kActionToolMenuInput, 0}, {kActionToolMenuInput, 0},    // the command's press and release
        {0, kModifierCtrl},                                      // D released while CTRL still counted
        {0, 0},                                                  // D again, CTRL gone
    };
    EXPECT_EQ(seen, expected);
}

TEST(InputMgrDebug, StatisticsTextShowsModifierHeldCountsAndActionValues) {
    Rig rig;
    rig.Bind(kActionShift, "KEY_LSHIFT");
    rig.Bind(0, "KEY_D");
    rig.Push();
    rig.platform.PressKey(kKeyLShift);
    rig.platform.PressKey(kKeyD);
    rig.Step();
    String text;
    rig.mgr->ComposeDebugText(text);
    EXPECT_NE(std::strstr(text.CStr(), "\nCTRL:0, SHIFT:1, ALT:0\n 01 00 00 00 00 00 00"), nullptr) << text.CStr();
    EXPECT_NE(std::strstr(text.CStr(), "\nMOVE_X:+1.00\nMOVE_Y:+0.00"), nullptr);
    EXPECT_NE(std::strstr(text.CStr(), "\nINV_SLOT_2:+0.00"), nullptr);
    EXPECT_EQ(std::strstr(text.CStr(), "INV_SLOT_3"), nullptr);
}
