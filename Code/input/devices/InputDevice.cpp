// The device base: binding tables, conversion of axis and hat values, and
// the reading of pending items into poll items.
#include "input/devices/InputDevice.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "input/InputFilter.h"
#include "input/KeyBindings.h"
#include "types/ToolMenu.h"

namespace {

const char* const kModifierKeyNames[] = {"KEY_LSHIFT", "KEY_RSHIFT", "KEY_LCONTROL", "KEY_RCONTROL", "KEY_LALT", "KEY_RALT"};

bool StartsWith(const String& text, const char* prefix) { return std::strncmp(text.CStr(), prefix, std::strlen(prefix)) == 0; }

// Splits text into sequences at spaces (runs of spaces separate once).
void SplitSequences(const String& text, std::vector<String>& out) {
    const char* p = text.CStr();
    const char* end = p + text.Length();
    while (p < end) {
        while (p < end && *p == ' ') ++p;
        const char* start = p;
        while (p < end && *p != ' ') ++p;
        if (p > start) out.emplace_back(start, p);
    }
}

}  // namespace

InputDevice::InputDevice(uint32 codeCount) : mCodeCount(codeCount) {
    mNames.assign(codeCount, String("NULL"));
    mCharacters.assign(codeCount, 0);
    mAxisIndex.assign(codeCount, -1);
    mHatIndex.assign(codeCount, -1);
    for (int32 m = 0; m < kModifierTableCount; ++m) {
        mTables[m].assign(codeCount, BindingEntry{});
        mCommands[m].resize(codeCount);
    }
}

InputDevice::~InputDevice() = default;

void InputDevice::Update(float dt) {
    if (!mRumbleRunning) return;
    if (mRumbleFresh) {
        mRumbleFresh = false;
        return;
    }
    mRumbleRemaining -= dt;
    if (mRumbleRemaining <= 0.0f) {
        mRumbleRunning = false;
        mRumbleRemaining = 0.0f;
        StopVibration();
    }
}

void InputDevice::SetModifierState(ModifierMask mask) {
    mPendingMask = mask;
    if (mHeldCount == 0 && mask != mCurrentMask) mCurrentMask = mask;
}

String InputDevice::GetGenericControlName(const String& control) const {
    return mButtonMap ? mButtonMap->ToGamepadName(control) : control;
}

String InputDevice::GetDeviceControlName(const String& generic) const {
    if (!mButtonMap) return generic;
    String device = mButtonMap->ToDeviceControl(generic);
    return device.IsEmpty() ? generic : device;
}

void InputDevice::SetName(uint32 code, const char* name) {
    if (code < mCodeCount && name) mNames[code] = name;
}

int32 InputDevice::AddAxisRecord(uint32 code, int32 kind) {
    AxisRecord record;
    record.kind = kind;
    mAxes.push_back(record);
    mAxisIndex[code] = int32(mAxes.size() - 1);
    return mAxisIndex[code];
}

int32 InputDevice::AddHatRecord(uint32 code) {
    mHats.push_back(HatRecord{});
    mHatIndex[code] = int32(mHats.size() - 1);
    return mHatIndex[code];
}

const AxisRecord* InputDevice::GetAxisRecord(uint32 code) const {
    return code < mCodeCount && mAxisIndex[code] >= 0 ? &mAxes[mAxisIndex[code]] : nullptr;
}

AxisRecord* InputDevice::EditAxisRecord(uint32 code) {
    return code < mCodeCount && mAxisIndex[code] >= 0 ? &mAxes[mAxisIndex[code]] : nullptr;
}

const HatRecord* InputDevice::GetHatRecord(uint32 code) const {
    return code < mCodeCount && mHatIndex[code] >= 0 ? &mHats[mHatIndex[code]] : nullptr;
}

int32 InputDevice::FindCode(const String& name) const {
    for (uint32 c = 0; c < mCodeCount; ++c)
        if (mNames[c] == name) return int32(c);
    return -1;
}

void InputDevice::ResetCodes() {
    for (uint32 c = 0; c < mCodeCount; ++c) {
        mNames[c] = "NULL";
        mCharacters[c] = 0;
        mAxisIndex[c] = -1;
        mHatIndex[c] = -1;
    }
    mAxes.clear();
    mHats.clear();
    InitControlNames();
    InitCharacterMap();
    BuildAxisMap();
}

// ---------------------------------------------------------------------------
// Bindings

String GatherToolMenuBindings(const ToolMenu* menu, std::vector<String>& sequences,
                              std::vector<SmartPtr<ToolMenuCommand>>& commands) {
    String text;
    if (!menu) return text;
    std::vector<SmartPtr<ToolMenuCommand>> all;
    menu->GatherCommands(all);
    for (const SmartPtr<ToolMenuCommand>& command : all) {
        if (!command) continue;
        String binding = command->GetKeyBinding();
        if (binding.IsEmpty()) continue;
        std::vector<String> parts;
        SplitSequences(binding, parts);
        for (const String& s : parts) {
            bool known = false;
            for (const String& seen : sequences) known = known || seen == s;
            if (known) continue;
            sequences.push_back(s);
            commands.push_back(command);
        }
    }
    for (const String& s : sequences) {
        text += s;
        text += ' ';
    }
    return text;
}

void InputDevice::ApplyBindings(const KeyBindings* bindings, const InputFilter* filter, const ToolMenu* menu) {
    ResetCodes();
    for (int32 m = 0; m < kModifierTableCount; ++m) {
        for (BindingEntry& e : mTables[m]) e = BindingEntry{};
        for (SmartPtr<ToolMenuCommand>& c : mCommands[m]) c.Reset();
    }
    if (!filter) return;

    mModifierKeys.clear();
    for (const char* name : kModifierKeyNames) {
        int32 code = FindCode(String(name));
        if (code >= 0) mModifierKeys.insert(uint32(code));
    }

    for (InputAction a = 0; a < kNamedActionCount; ++a) {
        if (!filter->IsAllowed(a)) continue;
        std::vector<String> menuSequences;
        std::vector<SmartPtr<ToolMenuCommand>> menuCommands;
        String text;
        if (a == kActionToolMenuInput)
            text = GatherToolMenuBindings(menu, menuSequences, menuCommands);
        else if (bindings)
            text = bindings->GetBinding(a);
        if (text.IsEmpty()) continue;
        std::vector<String> sequences;
        SplitSequences(text, sequences);
        for (const String& s : sequences) {
            SmartPtr<ToolMenuCommand> command;
            if (a == kActionToolMenuInput) {
                for (size_t i = 0; i < menuSequences.size(); ++i)
                    if (menuSequences[i] == s) {
                        command = menuCommands[i];
                        break;
                    }
            }
            CompileSequence(a, s, command);
        }
    }

    // A binding without a prefix also acts under the modifier combinations
    // that have no binding of their own; tool-menu bindings only under
    // their exact modifiers.
    for (uint32 c = 0; c < mCodeCount; ++c) {
        if (mNames[c] == "NULL" || mTables[0][c].action == kActionToolMenuInput) continue;
        for (int32 m = 1; m < kModifierTableCount; ++m)
            if (mTables[m][c].action == kActionNotMapped) mTables[m][c] = mTables[0][c];
    }
}

void InputDevice::CompileSequence(InputAction action, const String& sequence, const SmartPtr<ToolMenuCommand>& command) {
    // Modifier prefix: everything up to and including the last "+".
    int32 lastPlus = sequence.FindLastChar('+');
    String prefix = lastPlus >= 0 ? sequence.Substr(0, uint32(lastPlus + 1)) : String();
    String control = lastPlus >= 0 ? sequence.Substr(uint32(lastPlus + 1), sequence.Length() - uint32(lastPlus + 1))
                                   : sequence;

    if (mButtonMap && std::strstr(control.CStr(), "GAMEPAD_")) control = mButtonMap->ToDeviceControl(control);

    // Axis keywords, collected from last to first.
    std::vector<String> items;
    bool threshold = false;
    for (int32 colon = control.FindLastChar(':'); colon >= 0; colon = control.FindLastChar(':')) {
        String item = control.Substr(uint32(colon + 1), control.Length() - uint32(colon + 1));
        if (StartsWith(item, "OVER") || StartsWith(item, "UNDER")) threshold = true;
        items.push_back(item);
        control = control.Substr(0, uint32(colon));
    }

    int32 found = FindCode(control);
    if (found < 0) return;  // a control of another device
    uint32 code = uint32(found);
    ModifierMask mask = 0;
    if (!FindModifierPrefix(prefix, mask)) return;
    if (action <= kLastAnalogAction && mask != 0) return;

    bool isAxis = mAxisIndex[code] >= 0;
    bool isHat = mHatIndex[code] >= 0;
    bool negative = false;
    if (!items.empty() && (action <= kLastAnalogAction || isHat || threshold)) {
        // One slot per keyword; of repeated keywords the last one written
        // (the first collected) wins.
        String slots[kAxisKeywordCount];
        bool filled[kAxisKeywordCount] = {};
        for (const String& item : items) {
            const char* eq = std::strchr(item.CStr(), '=');
            if (!eq) continue;
            int32 slot = 0;
            if (!FindAxisKeyword(item.CStr(), uint32(eq - item.CStr()), slot) || filled[slot]) continue;
            filled[slot] = true;
            slots[slot] = String(eq + 1);
        }
        negative = ApplyAxisModifiers(isAxis, isHat, slots, filled, code, action);
    }

    BindingEntry& entry = mTables[mask][code];
    if (!isAxis && !isHat && entry.action != kActionNotMapped) return;  // first binding wins
    if (isAxis) {
        mAxes[mAxisIndex[code]].action = action;
        entry.action = kActionAxisBinding;
    } else if (isHat) {
        entry.action = kActionHatBinding;
    } else {
        entry.action = action;
    }
    entry.negative = negative;
    if (action == kActionToolMenuInput) mCommands[mask][code] = command;
}

bool InputDevice::ApplyAxisModifiers(bool isAxis, bool isHat, const String* slots, const bool* filled, uint32 code,
                                     InputAction action) {
    bool negative = false;
    AxisRecord* axis = isAxis ? EditAxisRecord(code) : nullptr;
    HatRecord* hat = isHat ? &mHats[mHatIndex[code]] : nullptr;
    for (int32 k = 0; k < kAxisKeywordCount; ++k) {
        if (!filled[k]) continue;
        float v = float(std::strtod(slots[k].CStr(), nullptr));  // not a number: 0
        switch (k) {
            case kAxisScale:
                if (axis) axis->scale = v;
                break;
            case kAxisInvert:
                negative = InputValueIs(v, 1.0f);
                break;
            case kAxisDeadZone:
                if (axis) axis->deadZone = v;
                break;
            case kAxisXAxis:
                if (hat && v >= 1.0f) hat->right = action;
                if (hat && v <= -1.0f) hat->left = action;
                break;
            case kAxisYAxis:
                if (hat && v >= 1.0f) hat->up = action;
                if (hat && v <= -1.0f) hat->down = action;
                break;
            case kAxisOver:
                if (axis) {
                    axis->over = true;
                    axis->overThreshold = v;
                }
                break;
            case kAxisUnder:
                if (axis) {
                    axis->under = true;
                    axis->underThreshold = v;
                }
                break;
        }
    }
    return negative;
}

// ---------------------------------------------------------------------------
// Conversion and reading

ConvertedValue InputDevice::ConvertAxis(uint32 code, int32 raw, bool negative) const {
    ConvertedValue out;
    const AxisRecord* r = GetAxisRecord(code);
    if (!r) return out;
    out.type = r->kind;
    out.action = r->action;
    float v = float(raw);
    if (r->kind == kInputAbsolute) v *= r->unitFactor;
    if (negative) v = -v;
    if (std::fabs(v) <= r->deadZone) {
        v = 0.0f;
    } else if (r->deadZone > 1e-6f && r->deadZone < 1.0f) {
        v = v > 0.0f ? (v - r->deadZone) / (1.0f - r->deadZone) : (v + r->deadZone) / (1.0f - r->deadZone);
        v = std::fmax(-1.0f, std::fmin(1.0f, v));
    }
    out.value = r->scale * v;
    return out;
}

ConvertedValue InputDevice::ConvertHat(uint32 code, int32 raw, ConvertedValue& release) {
    ConvertedValue out;
    release = ConvertedValue{};
    if (code >= mCodeCount || mHatIndex[code] < 0) return out;
    HatRecord& h = mHats[mHatIndex[code]];
    InputAction direction = kActionNotMapped;
    bool isDirection = true;
    switch (raw) {
        case 0: direction = h.up; break;
        case 9000: direction = h.right; break;
        case 18000: direction = h.down; break;
        case 27000: direction = h.left; break;
        default: isDirection = false; break;
    }
    if (isDirection) {
        if (direction == h.held && h.held != kActionNotMapped) return out;  // already pressed
        if (h.held != kActionNotMapped) {
            // Straight to another direction: the earlier one is released.
            release.action = h.held;
            release.value = -1.0f;
        }
        h.held = direction;
        out.action = direction;
        out.value = 1.0f;
        return out;
    }
    if (raw == -1) {
        out.action = h.held;
        out.value = h.held == kActionNotMapped ? 0.0f : -1.0f;
        h.held = kActionNotMapped;
    }
    return out;  // diagonals: nothing
}

void InputDevice::ReadEvents(std::vector<InputRecordEntry>& list, bool wantActions, bool wantRaw, int32 deviceIndex) {
    const int32 id = GetDeviceId();
    while (HasPendingItems()) {
        InputRecordEntry entry;
        entry.mSequence = GetItemSequence();
        entry.mDeviceIndex = deviceIndex;
        uint32 code = 0;
        int32 raw = 0;
        bool synthetic = NextItem(code, raw);
        if (code >= mCodeCount) continue;

        if (code == 9 || code == 10) {
            bool& latch = mLatch[code - 9];
            if (raw != 0) {
                if (latch) continue;  // a second notch before its release
                latch = true;
            } else {
                latch = false;
            }
        }

        ModifierMask mask = 0;
        if (mNames[code] == "KEY_F4" || mNames[code] == "KEY_RETURN") mask = mCurrentMask;
        if (IsModifierKey(code)) mask = 0;

        if (wantRaw) {
            entry.mRaw.mControl = mNames[code];
            entry.mRaw.mPressed = IsPressedValue(uint32(raw));
            entry.mRaw.mDeviceId = id;
            entry.mRaw.mCharacter = int32(mCharacters[code]);
            entry.mRaw.mSynthetic = synthetic ? 1 : 0;
            entry.mRaw.mModifiers = mask;
        }

        const BindingEntry& e = mTables[mask][code];
        ConvertedValue value;
        value.type = kInputButton;
        value.action = e.action;
        if (e.action == kActionAxisBinding) {
            value = ConvertAxis(code, raw, e.negative);
        } else if (e.action == kActionHatBinding) {
            ConvertedValue release;
            value = ConvertHat(code, raw, release);
            if (release.action != kActionNotMapped && wantActions) {
                InputRecordEntry released = entry;
                released.mEvent.mType = kInputButton;
                released.mEvent.mAction = release.action;
                released.mEvent.mData = release.value;
                released.mEvent.mDeviceId = id;
                released.mEvent.mSynthetic = synthetic ? 1 : 0;
                list.push_back(released);
            }
        } else if (e.action == kActionNotMapped) {
            value.value = 0.0f;
        } else {
            bool pressed = IsPressedValue(uint32(raw));
            value.value = pressed == e.negative ? -1.0f : 1.0f;
            if (e.action != kActionCtrl && e.action != kActionShift && e.action != kActionAlt) {
                if (pressed)
                    ++mHeldCount;
                else if (mHeldCount > 0)
                    --mHeldCount;
                if (mHeldCount == 0 && mPendingMask != mCurrentMask) mCurrentMask = mPendingMask;
            }
        }

        if (wantActions) {
            entry.mEvent.mType = value.type;
            entry.mEvent.mAction = value.action;
            entry.mEvent.mData = value.value;
            entry.mEvent.mDeviceId = id;
            entry.mEvent.mSynthetic = synthetic ? 1 : 0;
            entry.mEvent.mNegative = e.negative ? 1 : 0;
            if (value.action == kActionToolMenuInput) entry.mEvent.mCommand = mCommands[mask][code];
        }
        list.push_back(entry);
    }
}
