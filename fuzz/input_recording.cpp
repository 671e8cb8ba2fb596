// Reads arbitrary bytes as an input recording. A recording that loads must
// hold only sound items, write back to text that loads to the same items,
// and that text must be stable when written again.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "input/InputRecorder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const String text(reinterpret_cast<const char*>(data), uint32(size));
    InputRecordItems items;
    String error;
    if (!ParseInputRecordingText(text, items, error)) {
        if (error.IsEmpty() || !items.IsEmpty()) __builtin_trap();  // refused with a reason, nothing kept
        return 0;
    }
    if (items.IsEmpty()) __builtin_trap();
    for (const InputRecordItem& item : items) {
        if (item.mTag == kRecordDelta && !(item.mDelta >= 0.0f && std::isfinite(item.mDelta))) __builtin_trap();
        if (item.mTag == kRecordEvent) {
            int32 type = item.mEvent.mType;
            if (type != kInputButton && type != kInputAbsolute && type != kInputRelative) __builtin_trap();
            if (item.mEvent.mAction < 0 || item.mEvent.mAction > kActionNotMapped) __builtin_trap();
        }
        if (item.mTag < kRecordNone || item.mTag > kRecordEvent) __builtin_trap();
    }
    String written;
    WriteInputRecordingText(items, written);
    InputRecordItems again;
    if (!ParseInputRecordingText(written, again, error)) __builtin_trap();
    if (again.Size() != items.Size()) __builtin_trap();
    for (size_t i = 0; i < items.Size(); ++i)
        if (again[i].mTag != items[i].mTag || again[i].mEvent.mAction != items[i].mEvent.mAction) __builtin_trap();
    String rewritten;
    WriteInputRecordingText(again, rewritten);
    if (!(rewritten == written)) __builtin_trap();
    return 0;
}
