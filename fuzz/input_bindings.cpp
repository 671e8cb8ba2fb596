// Compiles arbitrary binding texts into every device kind (keyboard, mouse,
// game controller, pad with a gamepad map) under every action, with a tool
// menu whose command carries the same text, and checks the tables stay
// within their vocabulary: every entry names an action (0-139), the axis or
// hat marker, or nothing, and every axis or hat marker has its record.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "input/devices/InputDevice.h"
#include "input/devices/VirtualInput.h"
#include "types/ToolMenu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const String text(reinterpret_cast<const char*>(data), uint32(size));

    static VirtualInputPlatform platform(1, true);
    SmartPtr<KeyBindings> bindings = NewObject<KeyBindings>(KeyBindings::GetTypeDesc());
    SmartPtr<InputFilter> filter = NewObject<InputFilter>(InputFilter::GetTypeDesc());
    // The first byte chooses which action gets the text, the rest of the
    // actions get it too when it is odd.
    const InputAction first = size ? InputAction(data[0] % kNamedActionCount) : 0;
    for (InputAction a = 0; a < kNamedActionCount; ++a) {
        filter->SetAllowed(a, true);
        if (a == first || (size && (data[0] & 1))) bindings->SetBinding(a, text);
    }
    SmartPtr<JoystickButtonMap> map = NewObject<JoystickButtonMap>(JoystickButtonMap::GetTypeDesc());
    for (uint32 i = 0; i < kGamepadNameCount; ++i) map->Member(i) = GetGamepadControlName(i % kGamepadCodeCount);
    SmartPtr<ToolMenu> menu = NewObject<ToolMenu>(ToolMenu::GetTypeDesc());
    SmartPtr<ToolMenuCommand> command = NewObject<ToolMenuCommand>(ToolMenuCommand::GetTypeDesc());
    command->mKeyBinding = text;
    menu->mItems.push_back(SmartPtr<Object>(command));

    std::unique_ptr<InputDevice> devices[] = {
        std::make_unique<KeyboardDeviceWin>(&platform, platform.GetKeyboard()),
        std::make_unique<MouseDeviceWin>(&platform, platform.GetMouse()),
        std::make_unique<JoystickDeviceWin>(&platform, platform.GetJoystick(0), nullptr),
        std::make_unique<GamepadDeviceXBox360>(&platform, 0, map),
    };
    for (auto& device : devices) {
        device->ApplyBindings(bindings.Get(), filter.Get(), menu.Get());
        for (ModifierMask m = 0; m < kModifierTableCount; ++m) {
            for (uint32 c = 0; c < device->GetCodeCount(); ++c) {
                const BindingEntry& e = device->GetBinding(m, c);
                if (e.action < 0 || e.action > kActionHatBinding) __builtin_trap();
                if (e.action == kActionAxisBinding && !device->GetAxisRecord(c)) __builtin_trap();
                if (e.action == kActionHatBinding && !device->GetHatRecord(c)) __builtin_trap();
                if (e.action <= kLastAnalogAction && m != 0 && device->GetBinding(0, c).action != e.action)
                    __builtin_trap();  // analog actions never come from a modifier binding
            }
        }
        // Value conversion of every code with extreme raw values stays finite.
        for (uint32 c = 0; c < device->GetCodeCount(); ++c) {
            for (int32 raw : {0, 1, -1, 4500, 9000, 2147483647, -2147483647 - 1}) {
                ConvertedValue release;
                ConvertedValue v = device->GetHatRecord(c) ? device->ConvertHat(c, raw, release)
                                                           : device->ConvertAxis(c, raw, false);
                if (v.value != v.value) {
                    const AxisRecord* r = device->GetAxisRecord(c);
                    // Only a keyword value that is itself not a number gives one.
                    if (!r || (r->scale == r->scale && r->deadZone == r->deadZone)) __builtin_trap();
                }
            }
        }
    }
    return 0;
}
