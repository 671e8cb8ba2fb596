#pragma once
// Clocks: a monotonic performance counter with a fixed 10 MHz tick, wall-clock
// FILETIME values (100 ns units since 1601-01-01 UTC) and sleeping.
#include "Base/Types.h"

namespace Platform {

constexpr int64 kPerfFrequency = 10000000;  // ticks per second

int64 QueryPerformanceCounter();   // monotonic, kPerfFrequency ticks per second
int64 QueryPerformanceFrequency(); // always kPerfFrequency
uint32 GetTickCount();             // milliseconds since an arbitrary start, wraps
uint64 GetSystemTimeAsFileTime();  // UTC now as a FILETIME value
uint64 UnixTimeToFileTime(int64 seconds, int64 nanoseconds);
void FileTimeToUnixTime(uint64 fileTime, int64* seconds, int64* nanoseconds);

struct LocalTime {
    int year, month, day, hour, minute, second, milliseconds, dayOfWeek;
};
LocalTime GetLocalTime();

void SleepMs(uint32 milliseconds);

}  // namespace Platform
