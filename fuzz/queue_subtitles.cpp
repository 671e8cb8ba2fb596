// Turns arbitrary text into subtitle lines as the region queues a translated
// subtitle: every line's text must be a piece of the input, the lines may
// not hold more characters than the input, and without a duration every end
// time is finite and segment end times never go down.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "world/Subtitles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    // The first byte picks the duration and the reading rate.
    const float duration = float(data[0] & 0x0F);
    const float rate = (data[0] & 0x10) ? 5.0f : 10.0f;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const std::string_view input(text, size - 1);
    Array<SubtitleLine> lines;
    AppendSubtitleLines(lines, String(text, uint32(size - 1)), WeakPtr<Object>(), duration, 3, rate);

    size_t characters = 0;
    const bool timed = input.find("\r\n[") != std::string_view::npos;
    float previous = 0.0f;
    for (const SubtitleLine& line : lines) {
        const std::string_view piece(line.mText.c_str(), line.mText.Length());
        characters += piece.size();
        if (!line.mActive || line.mPriority != 3 || !std::isfinite(line.mEndTime)) __builtin_trap();
        // Segments turn ";;" into ';', so only whole pieces of other forms are searched for.
        if (piece.find(';') == std::string_view::npos && input.find(piece) == std::string_view::npos) __builtin_trap();
        if (!timed) {
            if (line.mEndTime < previous) __builtin_trap();
            previous = line.mEndTime;
        }
    }
    if (characters > input.size()) __builtin_trap();
    return 0;
}
