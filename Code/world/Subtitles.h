#pragma once
// Subtitle lines: how a translated subtitle text becomes the timed lines the
// region presents one after another while its sound plays.
//
// Three forms of text:
//   timed     "\r\n[2.5]\r\nFirst phrase\r\n[4]\r\nSecond phrase": each marker
//             starts a line ending at the marker's time (seconds); text before
//             the first marker is ignored. A marker that is not closed by
//             "]\r\n", or whose time is not a finite number, leaves no lines.
//   segments  "First part;Second part": cut at every ';' (";;" is a literal
//             ';'). With a duration each segment gets its share of it by the
//             characters it takes up; without one it lasts its characters
//             at the reading rate, at least half a second. Lines follow each
//             other: the end times accumulate.
//   single    anything else: one line lasting the duration, or its characters
//             at the reading rate (at least half a second) without one.
#include "Base/Array.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Types.h"

class Object;

struct SubtitleLine {
    bool mActive = true;
    // Seconds on the region's subtitle clock.
    float mEndTime = 0.0f;
    String mText;
    // The instance that speaks the line (may be null).
    WeakPtr<Object> mInstance;
    int32 mPriority = 0;
};

// Characters read per second when a subtitle has no duration of its own: 10,
// or 5 for the language "jp".
float SubtitleReadingRate(const char* languageCode);

// Appends the lines of text to out. duration is the spoken length in seconds
// (0 or less: none); every line is active and carries instance and priority.
// A malformed timed text empties out entirely.
void AppendSubtitleLines(Array<SubtitleLine>& out, const String& text, const WeakPtr<Object>& instance,
                         float duration, int32 priority, float readingRate);
