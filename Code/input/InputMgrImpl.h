#pragma once
// InputMgrImpl ("/NE/Types/Input/InputMgrImpl"): the platform-neutral input
// manager: listener stack, action states and arbitration, the polling loop,
// the queue of injected events, rumble mixing and the bindings plumbing. It
// owns a list of devices but creates none. InputMgrWin
// ("/NE/Types/Drivers/InputMgrWin") creates them over an input platform: the
// SDL platform for a real window, or a platform set beforehand (the virtual
// one in tests and headless runs).
#include <memory>
#include <vector>

#include "input/InputMgr.h"
#include "input/devices/InputDevice.h"

class InputPlatform;
class MouseDeviceWin;

struct InputListener {
    InputActionHandler mAction;
    SmartPtr<InputFilter> mFilter;
    SmartPtr<InputFilter> mPendingFilter;
    bool mHasPendingFilter = false;
    RawInputHandler mRaw;

    bool IsSame(const InputActionHandler& action, const RawInputHandler& raw) const {
        return CallbacksEqual(mAction, action) && CallbacksEqual(mRaw, raw);
    }
    bool IsDead() const { return !mAction.IsValid() && !mRaw.IsValid(); }
};

struct ActionState {
    int32 type = -1;  // -1: idle
    float value = 0.0f;
    int32 device = -1;
    int32 held = 0;
};

struct RumbleSlot {
    float low = 0.0f;
    float high = 0.0f;
    float remaining = 0.0f;
};

constexpr int32 kInjectedDeviceIndex = -2;
constexpr uint32 kRumbleSlotCount = 8;

class InputMgrImpl : public InputMgr {
    NS_DECLARE_CLASS(InputMgrImpl, InputMgr)
public:
    InputMgrImpl();
    ~InputMgrImpl() override;

    void RegisterResourceHandlers(ResourceHandlerMap&) override {}
    void ReservedHook(int32) override {}
    bool Init(void* window) override;
    void Shutdown() override;
    void Update(float dt) override;
    void PushListener(const InputActionHandler& action, const SmartPtr<InputFilter>& filter,
                      const RawInputHandler& raw) override;
    void PushRawListener(const RawInputHandler& raw) override;
    void PushActionListener(const InputActionHandler& action, const SmartPtr<InputFilter>& filter) override;
    void RemoveListener(const InputActionHandler& action, const RawInputHandler& raw) override;
    void RemoveRawListener(const RawInputHandler& raw) override;
    void RemoveActionListener(const InputActionHandler& action) override;
    void SetListenerFilter(const InputActionHandler& action, const SmartPtr<InputFilter>& filter,
                           const SmartPtr<ToolMenu>& toolMenu, const SmartPtr<KeyBindings>& bindings) override;
    void Activate() override { mActive = true; }
    void Deactivate() override;
    void SetCursorLocked(bool) override {}
    void SetUserFlag(bool flag) override { mUserFlag = flag; }
    bool GetUserFlag() const override { return mUserFlag; }
    void GetCursorPosition(int32& x, int32& y) const override {
        x = mCursorX;
        y = mCursorY;
    }
    void SetCursorPosition(int32 x, int32 y) override {
        mCursorX = x;
        mCursorY = y;
    }
    int32 GetWheelDelta() const override { return 0; }
    bool IsActive(bool requireAllDevices) const override;
    bool IsDeviceActive(int32 deviceId) const override;
    void RebuildBindings() override;
    const SmartPtr<KeyBindings>& GetKeyBindings() const override { return mKeyBindings; }
    void SetKeyBindings(const SmartPtr<KeyBindings>& bindings) override;
    void SetActionBinding(InputAction action, String text) override;
    void CopyKeyBindings(const KeyBindings& source) override;
    void EnableDeviceInput() override { mDeviceInputEnabled = true; }
    void DisableDeviceInput() override { mDeviceInputEnabled = false; }
    String& GetActionBindingText(String& out, InputAction action, bool firstOnly, bool noFilterNote) const override;
    void SetActionBindingText(InputAction action, const String& text) override { SetActionBinding(action, text); }
    void InjectActionTap(InputAction action) override;
    void InjectCommandTap(const SmartPtr<ToolMenuCommand>& command) override;
    void SetVibration(float low, float high, float seconds) override;
    void PlayForceFeedbackEffect(const SmartPtr<ForceFeedbackEffect>& effect, float scale) override;
    bool IsRecorderActive() const override { return GetRecorderModeValue() != kRecorderDisabled; }
    bool HasRecordedInput() const override { return false; }
    void GetRecorderMode(int32& mode) const override { mode = kRecorderDisabled; }
    void SetRecorderMode(int32) override {}
    int32 GetRecorderPosition() const override { return 0; }
    int32 GetRecordCount() const override { return 0; }
    void SetPrimaryDevice(int32 deviceIndex) override { mPrimaryDevice = deviceIndex; }
    String& GetGenericControlName(String& out, int32 deviceId, const String& control) const override;
    String& GetDeviceControlName(String& out, int32 deviceId, const String& generic) const override;
    void StopVibration() override;
    void SetVibrationEnabled(bool enabled) override { mVibrationEnabled = enabled; }
    bool IsVibrationEnabled() const override { return mVibrationEnabled; }
    void ResyncDevices(bool release) override;
    void SetActiveController(int32 deviceId) override { mActiveController = deviceId; }
    int32 GetActiveController() const override { return mActiveController; }
    bool DispatchActionEvent(InputEvent& event) override;
    bool DispatchRawEvent(RawInputEvent& event) override;
    bool HandleModifierEvent(InputEvent& event) override;

    // ---- device side ----
    // Appends the device when it is available; the null handle otherwise.
    SmartPtr<InputDevice> AddDevice(const SmartPtr<InputDevice>& device);
    uint32 GetDeviceCount() const { return uint32(mDevices.size()); }
    InputDevice* GetDevice(uint32 index) const { return mDevices[index].Get(); }

    // The statistics display: the active modifier, every device's held
    // count and the values of actions 0-40 and 73-75, written to the debug
    // log every frame while switched on.
    void SetDebugDisplay(bool on) { mDebugDisplay = on; }
    void ComposeDebugText(String& out) const;

    // ---- inspection ----
    const ActionState& GetActionState(InputAction action) const { return mStates[action]; }
    int32 GetActiveModifier() const { return mActiveModifier; }
    uint32 GetListenerCount() const { return uint32(mStack.size()); }
    bool IsPolling() const { return mPolling; }
    const RumbleSlot& GetRumbleSlot(uint32 index) const { return mRumble[index]; }
    float GetMixedLow() const { return mMixedLow; }
    float GetMixedHigh() const { return mMixedHigh; }
    bool IsDeviceInputEnabled() const { return mDeviceInputEnabled; }

protected:
    // Applies one event from device index d to its action state; false when
    // rejected.
    bool Arbitrate(InputEvent& event, int32 deviceIndex);
    void Poll();
    void ApplyListenerChanges();
    void ApplyInjected(InputEvent event);
    // A press and a release, queued while polling, else applied at once.
    void InjectTap(InputAction action, const SmartPtr<ToolMenuCommand>& command);
    void UpdateRumble(float dt);
    void ResetStates();
    void ReleaseHeld();  // every device ResetState(release), then a poll
    void PressHeld();    // every device ResetState(press), then a poll
    void SwapFilter(size_t index);
    const InputListener* Top() const { return mStack.empty() ? nullptr : &mStack.back(); }
    void ClearDevices() { mDevices.clear(); }

    bool mDeviceInputEnabled = true;
    bool mUserFlag = false;
    int32 mPrimaryDevice = -1;
    SmartPtr<ToolMenu> mToolMenu;
    SmartPtr<ToolMenu> mPendingToolMenu;
    std::vector<InputListener> mStack;
    std::vector<InputListener> mPendingPushes;
    std::vector<InputListener> mPendingRemovals;
    std::vector<SmartPtr<InputDevice>> mDevices;
    bool mActive = true;
    int32 mActiveModifier = 0;
    bool mPolling = false;
    bool mDeferredDeactivate = false;
    bool mDeferredRebuild = false;
    bool mDeferredSwap = false;
    ActionState mStates[kInputActionCount];
    std::vector<InputEvent> mQueue;
    SmartPtr<KeyBindings> mKeyBindings;
    int32 mCursorX = 0;
    int32 mCursorY = 0;
    RumbleSlot mRumble[kRumbleSlotCount];
    float mMixedLow = 0.0f;
    float mMixedHigh = 0.0f;
    float mLongest = 0.0f;
    bool mVibrationEnabled = true;
    int32 mActiveController = -1;
    bool mShutDown = false;
    bool mDebugDisplay = false;
};

class InputMgrWin : public InputMgrImpl {
    NS_DECLARE_CLASS(InputMgrWin, InputMgrImpl)
public:
    InputMgrWin();
    ~InputMgrWin() override;

    // The platform the devices are created over (not owned; it must outlive
    // the manager's devices). Without one, Init creates the SDL platform.
    void SetPlatform(InputPlatform* platform) { mExternalPlatform = platform; }
    InputPlatform* GetPlatform() const { return mPlatform; }

    bool Init(void* window) override;
    void Shutdown() override;
    void Update(float dt) override;
    void Activate() override;
    void SetCursorLocked(bool locked) override;
    void GetCursorPosition(int32& x, int32& y) const override;
    void SetCursorPosition(int32 x, int32 y) override;
    int32 GetWheelDelta() const override;

private:
    InputPlatform* mExternalPlatform = nullptr;
    std::unique_ptr<InputPlatform> mOwnedPlatform;
    InputPlatform* mPlatform = nullptr;
    void* mWindow = nullptr;
    MouseDeviceWin* mMouse = nullptr;  // one of the devices
};

// The product names of pads read through the pad layer; such controllers
// are not added as game controllers.
bool IsPadProductName(const String& name);
