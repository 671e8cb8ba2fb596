#pragma once
// A manager over the virtual platform, with bindings, an allow-all filter and
// a listener that keeps what it receives, for the input tests.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "input/InputFilter.h"
#include "input/InputMgrImpl.h"
#include "input/KeyBindings.h"
#include "input/devices/VirtualInput.h"

// Keyboard codes used by the tests.
enum : uint32 {
    kKeyA = 30,
    kKeyD = 32,
    kKeyE = 18,
    kKeyW = 17,
    kKeyS = 31,
    kKeyF4 = 62,
    kKeyReturn = 28,
    kKeyLCtrl = 29,
    kKeyLShift = 42,
    kKeySpace = 57,
};

struct Received {
    int32 frame;
    int32 type;
    InputAction action;
    float value;
    int32 deviceId;
    bool synthetic;
    bool operator==(const Received& o) const {
        return frame == o.frame && type == o.type && action == o.action && value == o.value && synthetic == o.synthetic;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Received& r) {
    return out << "{frame " << r.frame << ", type " << r.type << ", action " << r.action << ", " << r.value
               << (r.synthetic ? ", synthetic}" : "}");
}

class RecordingListener {
public:
    void OnAction(const InputEvent& e) {
        events.push_back({*frame, e.mType, e.mAction, e.mData, e.mDeviceId, e.mSynthetic != 0});
        if (onAction) onAction(e);
    }
    void OnRaw(const RawInputEvent& e) { raw.push_back(std::string(e.mControl.CStr()) + (e.mPressed ? "+" : "-")); }

    std::vector<Received> events;
    std::vector<std::string> raw;
    const int32* frame = nullptr;
    std::function<void(const InputEvent&)> onAction;
};

inline SmartPtr<InputFilter> MakeFilter(std::initializer_list<InputAction> allowed) {
    SmartPtr<InputFilter> filter = NewObject<InputFilter>(InputFilter::GetTypeDesc());
    for (InputAction a : allowed) filter->SetAllowed(a, true);
    return filter;
}

inline SmartPtr<InputFilter> MakeAllowAllFilter() {
    SmartPtr<InputFilter> filter = NewObject<InputFilter>(InputFilter::GetTypeDesc());
    for (InputAction a = 0; a < kNamedActionCount; ++a) filter->SetAllowed(a, true);
    return filter;
}

template <class Mgr = InputMgrWin>
struct InputRig {
    explicit InputRig(uint32 joysticks = 1, SmartPtr<Mgr> manager = SmartPtr<Mgr>()) : platform(joysticks, true) {
        mgr = manager ? manager : NewObject<Mgr>(Mgr::GetTypeDesc());
        mgr->SetPlatform(&platform);
        bindings = NewObject<KeyBindings>(KeyBindings::GetTypeDesc());
        mgr->SetKeyBindings(bindings);
        static int sWindow = 0;
        mgr->Init(&sWindow);
        listener = MakeSmart<RecordingListener>();
        listener->frame = &frame;
        filter = MakeAllowAllFilter();
        mgr->Update(1.0f / 60.0f);  // devices acquire in their first update
    }
    ~InputRig() { mgr->Shutdown(); }

    InputActionHandler Handler() { return InputActionHandler(listener, &RecordingListener::OnAction); }
    RawInputHandler RawHandler() { return RawInputHandler(listener, &RecordingListener::OnRaw); }
    void Bind(InputAction action, const char* text) { mgr->SetActionBinding(action, String(text)); }
    void Push() { mgr->PushActionListener(Handler(), filter); }
    void Step(float dt = 1.0f / 60.0f) {
        ++frame;
        mgr->Update(dt);
    }
    std::vector<Received> Take() {
        std::vector<Received> out;
        out.swap(listener->events);
        return out;
    }

    VirtualInputPlatform platform;
    SmartPtr<Mgr> mgr;
    SmartPtr<KeyBindings> bindings;
    SmartPtr<InputFilter> filter;
    SmartPtr<RecordingListener> listener;
    int32 frame = 0;
};
