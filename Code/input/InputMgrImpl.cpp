// The input manager: listeners, arbitration, polling, rumble and bindings.
#include "input/InputMgrImpl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Base/Log.h"
#include "input/InputFilter.h"
#include "input/KeyBindings.h"
#include "input/devices/SdlInput.h"
#include "types/ToolMenu.h"
#include "types/Config.h"
#include "types/ObjectType.h"
#include "types/ObjectTypeRegistry.h"
#include "types/Setting.h"

NS_IMPLEMENT_ABSTRACT_CLASS(InputMgr, ResourceDriver, "/NE/Types/Drivers/")
NS_IMPLEMENT_CLASS(NullInputMgr, InputMgr, "/NE/Types/Input/")
NS_IMPLEMENT_CLASS(InputMgrImpl, InputMgr, "/NE/Types/Input/")
NS_IMPLEMENT_CLASS(InputMgrWin, InputMgrImpl, "/NE/Types/Drivers/")

LogChannel gLogInput("Input");

namespace {

BoolSetting gEnableForceFeedback("Input", "EnableForceFeedback", 0, true);

constexpr float kTiny = 1e-6f;

}  // namespace

SmartPtr<InputMgr> CreateInputMgr() {
    SmartPtr<Object> object = Registry::Create(String("/NE/Types/Drivers/InputMgrWin"));
    return ObjectHandleCast<InputMgr>(object);
}

InputMgrImpl::InputMgrImpl() = default;

InputMgrImpl::~InputMgrImpl() { InputMgrImpl::Shutdown(); }

bool InputMgrImpl::Init(void* /*window*/) {
    mShutDown = false;
    if (!mKeyBindings) {
        // The configuration's key bindings until others are set (the plain
        // type when the configuration has none).
        String configured(kConfigScope);
        configured += "KeyBindings";
        mKeyBindings = ObjectHandleCast<KeyBindings>(Registry::Create(configured));
        if (!mKeyBindings) mKeyBindings = ObjectHandleCast<KeyBindings>(Registry::Create(String(kKeyBindingsClassPath)));
    }
    RebuildBindings();
    return true;
}

void InputMgrImpl::Shutdown() {
    if (mShutDown) return;
    StopVibration();
    Deactivate();
    mShutDown = true;
    mDevices.clear();
    mPendingPushes.clear();
    mPendingRemovals.clear();
    mQueue.clear();
}

SmartPtr<InputDevice> InputMgrImpl::AddDevice(const SmartPtr<InputDevice>& device) {
    if (!device || !device->IsAvailable()) return SmartPtr<InputDevice>();
    mDevices.push_back(device);
    return device;
}

// ---------------------------------------------------------------------------
// One frame

void InputMgrImpl::Update(float dt) {
    if (!mActive) return;
    UpdateRumble(dt);
    ApplyListenerChanges();
    std::vector<InputEvent> queued;
    queued.swap(mQueue);
    for (InputEvent& e : queued) ApplyInjected(e);
    for (ActionState& s : mStates)
        if (s.type == kInputRelative) s = ActionState{};
    for (const SmartPtr<InputDevice>& device : mDevices) device->Update(dt);
    Poll();
    if (mDebugDisplay) {
        String text;
        ComposeDebugText(text);
        gLogInput.Print(kLogDebug, "%s", text.CStr());
    }
}

void InputMgrImpl::ComposeDebugText(String& out) const {
    char line[96];
    std::snprintf(line, sizeof(line), "\nCTRL:%d, SHIFT:%d, ALT:%d", mActiveModifier == kModifierCtrl ? 1 : 0,
                  mActiveModifier == kModifierShift ? 1 : 0, mActiveModifier == kModifierAlt ? 1 : 0);
    out = line;
    out += "\n";
    for (const SmartPtr<InputDevice>& device : mDevices) {
        std::snprintf(line, sizeof(line), " %02d", device->GetHeldCount());
        out += line;
    }
    auto actionLine = [&](InputAction a) {
        if (!IsNamedInputAction(a)) return;
        std::snprintf(line, sizeof(line), "\n%s:%+.2f", GetInputActionName(a), double(mStates[a].value));
        out += line;
    };
    for (InputAction a = 0; a <= 40; ++a) actionLine(a);
    for (InputAction a = 73; a <= 75; ++a) actionLine(a);
}

void InputMgrImpl::Poll() {
    mPolling = true;
    bool wantActions = true;
    bool wantRaw = false;
    if (const InputListener* top = Top()) {
        wantActions = top->mAction.IsValid();
        wantRaw = top->mRaw.IsValid();
    }
    std::vector<InputRecordEntry> list;
    for (size_t i = 0; i < mDevices.size(); ++i) mDevices[i]->ReadEvents(list, wantActions, wantRaw, int32(i));
    // A defined order for items of equal sequence number: device index, then
    // the order the device produced them, so replays deliver identically.
    std::stable_sort(list.begin(), list.end(), [](const InputRecordEntry& a, const InputRecordEntry& b) {
        if (a.mSequence != b.mSequence) return a.mSequence < b.mSequence;
        return a.mDeviceIndex < b.mDeviceIndex;
    });
    for (InputRecordEntry& entry : list) {
        if (wantActions && Arbitrate(entry.mEvent, entry.mDeviceIndex) && !HandleModifierEvent(entry.mEvent) &&
            mDeviceInputEnabled)
            DispatchActionEvent(entry.mEvent);
        if (wantRaw && mDeviceInputEnabled) DispatchRawEvent(entry.mRaw);
    }
    mPolling = false;

    if (mDeferredDeactivate) {
        mDeferredDeactivate = false;
        Deactivate();
    }
    if (mDeferredSwap) {
        mDeferredSwap = false;
        if (!mStack.empty()) SwapFilter(mStack.size() - 1);
        return;
    }
    if (mDeferredRebuild) {
        mDeferredRebuild = false;
        ReleaseHeld();
        RebuildBindings();
        PressHeld();
    }
}

bool InputMgrImpl::Arbitrate(InputEvent& e, int32 d) {
    if (e.mAction < 0 || e.mAction >= kInputActionCount) return false;
    ActionState& s = mStates[e.mAction];
    const int32 id = d == kInjectedDeviceIndex || d < 0 || d >= int32(mDevices.size()) ? -1 : mDevices[d]->GetDeviceId();
    const bool clampButton = e.mAction > 23 && e.mType == kInputButton;
    auto rewrite = [&](float value) {
        e.mData = value;
        e.mDeviceId = id;
        e.mNegative = 0;
    };
    if (s.device == d && s.type == e.mType) {
        bool pressing = e.mNegative ? e.mData < 0.0f : e.mData > 0.0f;
        if (e.mType == kInputButton) s.held += pressing ? 1 : -1;
        float value = e.mType == kInputAbsolute ? e.mData : s.value + e.mData;
        // A button action reads 1 while any of its controls is held.
        if (clampButton) value = s.held > 0 ? 1.0f : 0.0f;
        s.value = value;
        rewrite(value);
        bool idle = e.mType == kInputButton ? s.held <= 0 : std::fabs(value) <= kTiny;
        if (idle) s = ActionState{};
        return true;
    }
    if (s.type != -1 && s.device != -1 && d != mPrimaryDevice) return false;
    bool pressing = e.mType == kInputButton ? (e.mNegative ? e.mData < 0.0f : e.mData > 0.0f) : std::fabs(e.mData) > kTiny;
    if (!pressing) return false;
    float value = e.mData;
    if (clampButton && value < 0.0f) value = 0.0f;
    s.device = d;
    s.type = e.mType;
    s.value = value;
    rewrite(value);
    if (e.mType == kInputButton) ++s.held;
    return true;
}

bool InputMgrImpl::HandleModifierEvent(InputEvent& e) {
    int32 modifier = 0;
    switch (e.mAction) {
        case kActionCtrl: modifier = kModifierCtrl; break;
        case kActionShift: modifier = kModifierShift; break;
        case kActionAlt: modifier = kModifierAlt; break;
        default: return false;
    }
    int32 before = mActiveModifier;
    if (std::fabs(e.mData) <= kTiny) {
        if (mActiveModifier == modifier) mActiveModifier = 0;
    } else if (mActiveModifier == 0) {
        mActiveModifier = modifier;
    }
    if (before != mActiveModifier)
        for (const SmartPtr<InputDevice>& device : mDevices) device->SetModifierState(mActiveModifier);
    return true;
}

bool InputMgrImpl::DispatchActionEvent(InputEvent& e) {
    if (e.mAction == kActionNotMapped) return false;
    // Listeners see which modifier is held. A tool command keeps the event
    // as it came: the held modifier already chose its binding, and the
    // command must still run.
    if (e.mAction != kActionToolMenuInput) e.mModifiers = uint8(mActiveModifier);
    if (mStack.empty()) return true;
    // The handler is copied: it may change the stack while it runs.
    InputActionHandler handler = mStack.back().mAction;
    handler.Call(e);
    return true;
}

bool InputMgrImpl::DispatchRawEvent(RawInputEvent& e) {
    if (mStack.empty()) return true;
    RawInputHandler handler = mStack.back().mRaw;
    handler.Call(e);
    return true;
}

void InputMgrImpl::ResetStates() {
    for (ActionState& s : mStates) s = ActionState{};
}

void InputMgrImpl::ReleaseHeld() {
    for (const SmartPtr<InputDevice>& device : mDevices) device->ResetState(true);
    Poll();
}

void InputMgrImpl::PressHeld() {
    for (const SmartPtr<InputDevice>& device : mDevices) device->ResetState(false);
    Poll();
}

// ---------------------------------------------------------------------------
// Listeners

void InputMgrImpl::PushListener(const InputActionHandler& action, const SmartPtr<InputFilter>& filter,
                                const RawInputHandler& raw) {
    InputListener listener;
    listener.mAction = action;
    listener.mFilter = filter;
    listener.mRaw = raw;
    mPendingPushes.push_back(listener);
    if (!mPolling) ApplyListenerChanges();
}

void InputMgrImpl::PushRawListener(const RawInputHandler& raw) {
    PushListener(InputActionHandler(), SmartPtr<InputFilter>(), raw);
}

void InputMgrImpl::PushActionListener(const InputActionHandler& action, const SmartPtr<InputFilter>& filter) {
    PushListener(action, filter, RawInputHandler());
}

void InputMgrImpl::RemoveListener(const InputActionHandler& action, const RawInputHandler& raw) {
    ResetStates();
    bool onStack = false;
    for (const InputListener& l : mStack) onStack = onStack || l.IsSame(action, raw);
    if (onStack) {
        bool queued = false;
        for (const InputListener& l : mPendingRemovals) queued = queued || l.IsSame(action, raw);
        if (!queued) {
            InputListener listener;
            listener.mAction = action;
            listener.mRaw = raw;
            mPendingRemovals.push_back(listener);
        }
        if (!mPolling) ApplyListenerChanges();
        return;
    }
    for (auto it = mPendingPushes.begin(); it != mPendingPushes.end(); ++it) {
        if (it->IsSame(action, raw)) {
            mPendingPushes.erase(it);
            return;
        }
    }
}

void InputMgrImpl::RemoveRawListener(const RawInputHandler& raw) { RemoveListener(InputActionHandler(), raw); }

void InputMgrImpl::RemoveActionListener(const InputActionHandler& action) { RemoveListener(action, RawInputHandler()); }

void InputMgrImpl::ApplyListenerChanges() {
    bool changed = false;
    if (!mPendingRemovals.empty()) {
        ReleaseHeld();
        InputListener top = mStack.empty() ? InputListener{} : mStack.back();
        std::vector<InputListener> removals;
        removals.swap(mPendingRemovals);
        for (const InputListener& r : removals) {
            for (auto it = mStack.begin(); it != mStack.end(); ++it) {
                if (it->IsSame(r.mAction, r.mRaw)) {
                    mStack.erase(it);
                    break;
                }
            }
        }
        if (mStack.empty() || !mStack.back().IsSame(top.mAction, top.mRaw)) RebuildBindings();
        PressHeld();
        changed = true;
    }
    while (!mPendingPushes.empty()) {
        InputListener listener = mPendingPushes.front();
        mPendingPushes.erase(mPendingPushes.begin());
        ReleaseHeld();
        mStack.push_back(listener);
        RebuildBindings();
        PressHeld();
        changed = true;
    }
    if (!changed) return;
    bool anyDead = false;
    for (const InputListener& l : mStack) anyDead = anyDead || l.IsDead();
    if (!anyDead) return;
    ReleaseHeld();
    mStack.erase(std::remove_if(mStack.begin(), mStack.end(), [](const InputListener& l) { return l.IsDead(); }),
                 mStack.end());
    RebuildBindings();
    PressHeld();
}

void InputMgrImpl::SetListenerFilter(const InputActionHandler& action, const SmartPtr<InputFilter>& filter,
                                     const SmartPtr<ToolMenu>& toolMenu, const SmartPtr<KeyBindings>& bindings) {
    SetKeyBindings(bindings);
    size_t index = mStack.size();
    for (size_t i = 0; i < mStack.size(); ++i)
        if (CallbacksEqual(mStack[i].mAction, action)) {
            index = i;
            break;
        }
    if (index == mStack.size()) return;
    InputListener& entry = mStack[index];
    if (entry.mFilter.Get() == filter.Get()) return;
    mPendingToolMenu = toolMenu;
    const bool isTop = index + 1 == mStack.size();
    if (!isTop && mPolling) {
        entry.mFilter = filter;
        mDeferredSwap = true;
        return;
    }
    entry.mPendingFilter = filter;
    entry.mHasPendingFilter = true;
    if (mPolling)
        mDeferredSwap = true;
    else
        SwapFilter(index);
}

void InputMgrImpl::SwapFilter(size_t index) {
    if (index >= mStack.size() || !mStack[index].mHasPendingFilter) return;
    ReleaseHeld();
    if (index >= mStack.size()) return;  // a handler removed it meanwhile
    InputListener& entry = mStack[index];
    entry.mFilter = entry.mPendingFilter;
    entry.mPendingFilter.Reset();
    entry.mHasPendingFilter = false;
    mToolMenu = mPendingToolMenu;
    mPendingToolMenu.Reset();
    RebuildBindings();
    PressHeld();
}

// ---------------------------------------------------------------------------
// Bindings

void InputMgrImpl::RebuildBindings() {
    if (mPolling) {
        mDeferredRebuild = true;
        return;
    }
    const InputListener* top = Top();
    const InputFilter* filter = top ? top->mFilter.Get() : nullptr;
    const ToolMenu* menu = top ? mToolMenu.Get() : nullptr;
    for (const SmartPtr<InputDevice>& device : mDevices) device->ApplyBindings(mKeyBindings.Get(), filter, menu);
}

void InputMgrImpl::SetKeyBindings(const SmartPtr<KeyBindings>& bindings) {
    if (!bindings || bindings.Get() == mKeyBindings.Get()) return;
    mKeyBindings = bindings;
    mDeferredRebuild = true;
}

void InputMgrImpl::SetActionBinding(InputAction action, String text) {
    if (!mKeyBindings) return;
    mKeyBindings->SetBinding(action, text);
    RebuildBindings();
}

void InputMgrImpl::CopyKeyBindings(const KeyBindings& source) {
    if (!mKeyBindings) return;
    ObjectType* type = mKeyBindings->GetType();
    const bool namedInstance = type && type->IsNamed();
    for (InputAction a = 0; a < kInputActionCount; ++a) {
        if (!IsNamedInputAction(a)) continue;  // unnamed actions have no line
        const String& text = source.GetBinding(a);
        SetActionBinding(a, text);
        if (!namedInstance) continue;
        // The text goes into the configuration between quotation marks; a
        // text that could end them early is not written.
        bool safe = true;
        for (uint32 i = 0; i < text.Length(); ++i) {
            char c = text[i];
            safe = safe && c != '"' && c != '\\' && uint8(c) >= 0x20;
        }
        if (!safe) {
            gLogInput.Print(kLogError, "Key binding of %s not written to the configuration: it holds a quotation "
                            "mark, a backslash or a control character", GetInputActionName(a));
            continue;
        }
        String line(GetInputActionName(a));
        line += "=\"";
        line += text;
        line += "\"";
        ObjectTypeRegistry::Get().MergeTypeText(type, line);
    }
}

String& InputMgrImpl::GetActionBindingText(String& out, InputAction action, bool firstOnly, bool noFilterNote) const {
    out = String();
    if (!mKeyBindings) return out;
    out = mKeyBindings->GetBinding(action);
    if (out.IsEmpty()) return out;
    if (firstOnly) {
        const char* blank = std::strchr(out.CStr(), ' ');
        if (blank) out = String(out.CStr(), blank);
        return out;
    }
    if (noFilterNote) return out;
    const InputListener* top = Top();
    if (top && top->mFilter && !top->mFilter->IsAllowed(action)) out += " <CURRENTLY FILTERED OUT>";
    return out;
}

// ---------------------------------------------------------------------------
// Injected events

void InputMgrImpl::ApplyInjected(InputEvent event) {
    if (Arbitrate(event, kInjectedDeviceIndex) && !HandleModifierEvent(event)) DispatchActionEvent(event);
}

void InputMgrImpl::InjectTap(InputAction action, const SmartPtr<ToolMenuCommand>& command) {
    for (float value : {1.0f, -1.0f}) {
        InputEvent e;
        e.mType = kInputButton;
        e.mAction = action;
        e.mData = value;
        e.mCommand = command;
        if (mPolling)
            mQueue.push_back(e);
        else
            ApplyInjected(e);
    }
}

void InputMgrImpl::InjectActionTap(InputAction action) { InjectTap(action, SmartPtr<ToolMenuCommand>()); }

void InputMgrImpl::InjectCommandTap(const SmartPtr<ToolMenuCommand>& command) {
    InjectTap(kActionToolMenuInput, command);
}

// ---------------------------------------------------------------------------
// Focus and devices

void InputMgrImpl::Deactivate() {
    if (mPolling) {
        mDeferredDeactivate = true;
        return;
    }
    for (const SmartPtr<InputDevice>& device : mDevices) device->ReleaseAll();
    Poll();
    StopVibration();
    for (const SmartPtr<InputDevice>& device : mDevices) device->FlushBuffer();
    for (const SmartPtr<InputDevice>& device : mDevices) device->Unacquire();
    ResetStates();
    mActive = false;
}

bool InputMgrImpl::IsActive(bool requireAllDevices) const {
    if (requireAllDevices)
        for (const SmartPtr<InputDevice>& device : mDevices)
            if (!device->IsConnected()) return false;
    return mActive;
}

bool InputMgrImpl::IsDeviceActive(int32 deviceId) const {
    if (!mActive) return false;
    for (const SmartPtr<InputDevice>& device : mDevices)
        if (device->GetDeviceId() == deviceId) return device->IsConnected();
    return false;
}

void InputMgrImpl::ResyncDevices(bool release) {
    if (mStack.empty()) return;
    for (const SmartPtr<InputDevice>& device : mDevices) device->ResetState(release);
    Poll();
}

String& InputMgrImpl::GetGenericControlName(String& out, int32 deviceId, const String& control) const {
    for (const SmartPtr<InputDevice>& device : mDevices)
        if (device->GetDeviceId() == deviceId) return out = device->GetGenericControlName(control);
    return out = control;
}

String& InputMgrImpl::GetDeviceControlName(String& out, int32 deviceId, const String& generic) const {
    for (const SmartPtr<InputDevice>& device : mDevices)
        if (device->GetDeviceId() == deviceId) return out = device->GetDeviceControlName(generic);
    return out = generic;
}

// ---------------------------------------------------------------------------
// Rumble

void InputMgrImpl::SetVibration(float low, float high, float seconds) {
    if (!gEnableForceFeedback || !mVibrationEnabled || !mActive) return;
    const float energy = (low + high) * seconds;
    for (RumbleSlot& slot : mRumble) {
        if ((slot.low + slot.high) * slot.remaining < energy) {
            slot = RumbleSlot{low, high, seconds};
            return;
        }
    }
}

void InputMgrImpl::PlayForceFeedbackEffect(const SmartPtr<ForceFeedbackEffect>& effect, float scale) {
    if (!effect) return;
    if (effect->GetState() == kResourceUnloaded || effect->GetState() == kResourceLoading) effect->Load();
    if (effect->GetState() != kResourceLoaded) return;
    if (scale < kTiny || scale > 1.0f) return;
    SetVibration(effect->mLowFrequencyMagnitude * scale, effect->mHighFrequencyMagnitude * scale, effect->mDuration);
}

void InputMgrImpl::UpdateRumble(float dt) {
    float low = 0.0f, high = 0.0f, longest = 0.0f;
    bool running = false;
    for (RumbleSlot& slot : mRumble) {
        slot.remaining -= dt;
        if (slot.remaining > 0.0f) {
            running = true;
            low += slot.low;
            high += slot.high;
            longest = std::max(longest, slot.remaining);
        }
    }
    const bool wasRunning = mLongest > 0.0f;
    const bool changed = std::fabs(mMixedLow - low) >= 0.01f || std::fabs(mMixedHigh - high) >= 0.01f ||
                         std::fabs((mLongest - dt) - longest) >= 0.01f;
    if (running && changed) {
        InputDevice* target = nullptr;
        if (mPrimaryDevice >= 0 && mPrimaryDevice < int32(mDevices.size())) {
            target = mDevices[mPrimaryDevice].Get();
        } else {
            for (const SmartPtr<InputDevice>& device : mDevices)
                if (device->IsConnected() && device->GetDeviceId() == mActiveController) {
                    target = device.Get();
                    break;
                }
        }
        if (target) target->SetVibration(std::clamp(low, 0.0f, 1.0f), std::clamp(high, 0.0f, 1.0f), longest);
    }
    if (!running && wasRunning) StopVibration();
    mMixedLow = low;
    mMixedHigh = high;
    mLongest = longest;
}

void InputMgrImpl::StopVibration() {
    for (RumbleSlot& slot : mRumble) slot = RumbleSlot{};
    mMixedLow = mMixedHigh = mLongest = 0.0f;
    for (const SmartPtr<InputDevice>& device : mDevices) device->StopVibration();
}

// ---------------------------------------------------------------------------
// InputMgrWin

bool IsPadProductName(const String& name) {
    const char* text = name.CStr();
    return std::strstr(text, "XBOX 360") || std::strstr(text, "XNA") || std::strstr(text, "Xbox 360");
}

InputMgrWin::InputMgrWin() = default;

InputMgrWin::~InputMgrWin() { InputMgrWin::Shutdown(); }

bool InputMgrWin::Init(void* window) {
    if (!window) return true;  // a windowless process reads no input
    mWindow = window;
    mPlatform = mExternalPlatform;
    if (!mPlatform) {
        mOwnedPlatform = CreateSdlInputPlatform(static_cast<SDL_Window*>(window));
        mPlatform = mOwnedPlatform.get();
    }
    if (!mPlatform) {
        gLogInput.Print(kLogError, "Input could not be initialised: no input platform");
        return false;
    }
    ClearDevices();
    SmartPtr<InputDevice> keyboard =
        AddDevice(SmartPtr<InputDevice>(MakeSmart<KeyboardDeviceWin>(mPlatform, mPlatform->GetKeyboard())));
    if (!keyboard) return false;
    SmartPtr<MouseDeviceWin> mouse = MakeSmart<MouseDeviceWin>(mPlatform, mPlatform->GetMouse());
    if (!AddDevice(SmartPtr<InputDevice>(mouse))) return false;
    mMouse = mouse.Get();
    if (mPlatform->HasPads()) {
        SmartPtr<JoystickButtonMap> map = FindGamepadMap();
        for (uint32 i = 0; i < kPadCount; ++i) AddDevice(SmartPtr<InputDevice>(MakeSmart<GamepadDeviceXBox360>(mPlatform, i, map)));
    }
    SmartPtr<JoystickTypeList> list = FindJoystickTypeList();
    for (uint32 j = 0; j < mPlatform->GetJoystickCount(); ++j) {
        BufferedSource* source = mPlatform->GetJoystick(j);
        if (!source || IsPadProductName(source->GetProductName())) continue;
        AddDevice(SmartPtr<InputDevice>(MakeSmart<JoystickDeviceWin>(mPlatform, source, list.Get())));
    }
    return InputMgrImpl::Init(window);
}

void InputMgrWin::Shutdown() {
    InputMgrImpl::Shutdown();
    mMouse = nullptr;
    mOwnedPlatform.reset();
    mPlatform = nullptr;
}

void InputMgrWin::Update(float dt) {
    if (mActive && mPlatform) mPlatform->Pump();
    InputMgrImpl::Update(dt);
}

void InputMgrWin::Activate() {
    InputMgrImpl::Activate();
    if (mPlatform) mPlatform->SetCursorShown(false);
}

void InputMgrWin::SetCursorLocked(bool locked) {
    if (mMouse) mMouse->SetLocked(locked);
}

void InputMgrWin::GetCursorPosition(int32& x, int32& y) const {
    if (mMouse)
        mMouse->GetCursorPosition(x, y);
    else
        InputMgrImpl::GetCursorPosition(x, y);
}

void InputMgrWin::SetCursorPosition(int32 x, int32 y) {
    InputMgrImpl::SetCursorPosition(x, y);
    if (mMouse) mMouse->SetCursorPosition(x, y);
}

int32 InputMgrWin::GetWheelDelta() const { return mMouse ? mMouse->GetWheelDelta() : 0; }
