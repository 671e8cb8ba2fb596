// Process-wide random numbers.
//
// The generator is the portable linear congruential generator given as an
// example in the C standard (state * 1103515245 + 12345, 15 bits out), kept
// here so that a seed repeats the same sequence on every C library.
#include "Base/Random.h"

#include "Base/Digest.h"
#include "Base/Platform/Clock.h"

#include <cmath>

namespace {

constexpr float kInvRandomMax = 1.0f / 32767.0f;  // 3.0518509e-5

uint32 sState = 1;  // as after seeding with 1
bool sHaveSpare = false;
float sSpare = 0.0f;

}  // namespace

uint32 SeedFromTime(int64 seconds) {
    const uint32 t = uint32(seconds);
    const uint8 bytes[4] = {uint8(t), uint8(t >> 8), uint8(t >> 16), uint8(t >> 24)};
    uint8 digest[16];
    Md5(bytes, 4, digest);
    uint32 seed = uint32(digest[0]) << 24 | uint32(digest[1]) << 16 | uint32(digest[2]) << 8 | digest[3];
    if (seed == kRandomTimeSeed) seed = 0;
    return seed;
}

uint32 SeedRandom(uint32 seed) {
    if (seed == kRandomTimeSeed) {
        int64 seconds = 0, nanoseconds = 0;
        Platform::FileTimeToUnixTime(Platform::GetSystemTimeAsFileTime(), &seconds, &nanoseconds);
        seed = SeedFromTime(seconds);
    }
    sState = seed;
    sHaveSpare = false;  // a seed restarts the Gaussian pairs as well
    return seed;
}

uint32 RandomRaw() {
    sState = sState * 1103515245u + 12345u;
    return (sState >> 16) & kRandomMax;
}

uint32 RandomInt(uint32 n) {
    const uint32 r = RandomRaw();
    return n ? r % n : 0;
}

float RandomFloat() { return float(RandomRaw()) * kInvRandomMax; }

float RandomRange(float a, float b) { return a + float(RandomRaw()) * kInvRandomMax * (b - a); }

float RandomGaussian(float mean, float deviation, float limit) {
    float z;
    if (sHaveSpare) {
        z = sSpare;
    } else {
        float u, v, s;
        do {
            u = float(RandomRaw()) * kInvRandomMax * 2.0f - 1.0f;
            v = float(RandomRaw()) * kInvRandomMax * 2.0f - 1.0f;
            s = u * u + v * v;
        } while (!(s < 1.0f && s > 0.0f));
        const float c = std::sqrt(-2.0f * std::log(s) / s);
        sSpare = c * v;
        z = c * u;
    }
    sHaveSpare = !sHaveSpare;

    float result = mean + z * deviation;
    if (result < mean - limit) result = mean - limit;
    if (result > mean + limit) result = mean + limit;
    return result;
}
