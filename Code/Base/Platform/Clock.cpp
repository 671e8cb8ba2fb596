// Clocks over clock_gettime, and sleeping.
#include "Base/Platform/Clock.h"

#include <ctime>
#include <cerrno>

namespace Platform {

namespace {
// FILETIME counts 100 ns units from 1601-01-01; the Unix epoch is 11644473600 s later.
constexpr int64 kUnixEpochInFileTimeSeconds = 11644473600LL;
constexpr int64 kFileTimeUnitsPerSecond = 10000000;
}  // namespace

int64 QueryPerformanceCounter() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    static_assert(kPerfFrequency == 10000000, "ticks are 100 ns");
    return int64(ts.tv_sec) * kPerfFrequency + int64(ts.tv_nsec) / 100;
}

int64 QueryPerformanceFrequency() { return kPerfFrequency; }

uint32 GetTickCount() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint32(uint64(ts.tv_sec) * 1000u + uint64(ts.tv_nsec) / 1000000u);
}

uint64 UnixTimeToFileTime(int64 seconds, int64 nanoseconds) {
    int64 units = (seconds + kUnixEpochInFileTimeSeconds) * kFileTimeUnitsPerSecond + nanoseconds / 100;
    return units < 0 ? 0 : uint64(units);
}

void FileTimeToUnixTime(uint64 fileTime, int64* seconds, int64* nanoseconds) {
    int64 s = int64(fileTime / kFileTimeUnitsPerSecond) - kUnixEpochInFileTimeSeconds;
    int64 ns = int64(fileTime % kFileTimeUnitsPerSecond) * 100;
    if (seconds) *seconds = s;
    if (nanoseconds) *nanoseconds = ns;
}

uint64 GetSystemTimeAsFileTime() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return UnixTimeToFileTime(ts.tv_sec, ts.tv_nsec);
}

LocalTime GetLocalTime() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    time_t secs = ts.tv_sec;
    tm parts;
    localtime_r(&secs, &parts);
    LocalTime out;
    out.year = parts.tm_year + 1900;
    out.month = parts.tm_mon + 1;
    out.day = parts.tm_mday;
    out.hour = parts.tm_hour;
    out.minute = parts.tm_min;
    out.second = parts.tm_sec;
    out.milliseconds = int(ts.tv_nsec / 1000000);
    out.dayOfWeek = parts.tm_wday;  // 0 = Sunday
    return out;
}

void SleepMs(uint32 milliseconds) {
    timespec req;
    req.tv_sec = time_t(milliseconds / 1000u);
    req.tv_nsec = long(milliseconds % 1000u) * 1000000L;
    while (nanosleep(&req, &req) != 0 && errno == EINTR) {
    }
}

}  // namespace Platform
