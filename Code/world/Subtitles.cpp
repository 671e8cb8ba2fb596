#include "world/Subtitles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kMarkerOpen = "\r\n[";
constexpr std::string_view kMarkerClose = "]\r\n";
constexpr float kShortestLine = 0.5f;

SubtitleLine MakeLine(std::string_view text, float endTime, const WeakPtr<Object>& instance, int32 priority) {
    SubtitleLine line;
    line.mEndTime = endTime;
    line.mText = String(text.data(), text.data() + text.size());
    line.mInstance = instance;
    line.mPriority = priority;
    return line;
}

// The marker's time, read as a C library's decimal conversion would (leading
// blanks, the longest number that parses, 0 for none). False when it is not
// a finite number.
bool ReadMarkerTime(std::string_view text, float& out) {
    const std::string copy(text);
    const double value = std::strtod(copy.c_str(), nullptr);
    out = float(value);
    return std::isfinite(out);
}

// The timed form; false when a marker is malformed.
bool AppendTimed(Array<SubtitleLine>& out, std::string_view text, const WeakPtr<Object>& instance, int32 priority) {
    size_t marker = text.find(kMarkerOpen);
    while (marker != std::string_view::npos) {
        const size_t timeStart = marker + kMarkerOpen.size();
        const size_t close = text.find(kMarkerClose, timeStart);
        const size_t next = text.find(kMarkerOpen, timeStart);
        // The closing bracket must come before the next marker opens.
        if (close == std::string_view::npos || (next != std::string_view::npos && next < close)) return false;
        float endTime = 0.0f;
        if (!ReadMarkerTime(text.substr(timeStart, close - timeStart), endTime)) return false;
        const size_t lineStart = close + kMarkerClose.size();
        marker = text.find(kMarkerOpen, lineStart);
        const size_t lineEnd = marker == std::string_view::npos ? text.size() : marker;
        out.PushBack(MakeLine(text.substr(lineStart, lineEnd - lineStart), endTime, instance, priority));
    }
    return true;
}

void AppendSegments(Array<SubtitleLine>& out, std::string_view text, const WeakPtr<Object>& instance,
                    float duration, int32 priority, float readingRate) {
    float endTime = 0.0f;
    size_t pos = 0;
    bool more = true;
    while (more) {
        // One segment: its characters (";;" gives one ';') and how many
        // characters of the text it took up, its separator included.
        std::string segment;
        const size_t start = pos;
        more = false;
        while (pos < text.size()) {
            const char ch = text[pos];
            if (ch != ';') {
                segment += ch;
                ++pos;
            } else if (pos + 1 < text.size() && text[pos + 1] == ';') {
                segment += ';';
                pos += 2;
            } else {
                ++pos;
                more = true;
                break;
            }
        }
        const size_t consumed = pos - start;
        const float share = duration > 0.0f
                                ? duration * float(consumed) / float(text.size())
                                : std::max(float(segment.size()) / readingRate, kShortestLine);
        endTime += share;
        out.PushBack(MakeLine(segment, endTime, instance, priority));
    }
}

}  // namespace

float SubtitleReadingRate(const char* languageCode) {
    return languageCode && std::strcmp(languageCode, "jp") == 0 ? 5.0f : 10.0f;
}

void AppendSubtitleLines(Array<SubtitleLine>& out, const String& text, const WeakPtr<Object>& instance,
                         float duration, int32 priority, float readingRate) {
    const std::string_view view(text.c_str(), text.Length());
    if (view.find(kMarkerOpen) != std::string_view::npos) {
        if (!AppendTimed(out, view, instance, priority)) out.Clear();
        return;
    }
    if (view.find(';') != std::string_view::npos) {
        AppendSegments(out, view, instance, duration, priority, readingRate);
        return;
    }
    const float endTime =
        duration > 0.0f ? duration : std::max(float(view.size()) / readingRate, kShortestLine);
    out.PushBack(MakeLine(view, endTime, instance, priority));
}
