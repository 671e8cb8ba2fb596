#pragma once
// Process-wide random numbers for gameplay, effects and AI.
//
// One generator state, values 0..32767 like the C library's rand(), but with a
// generator of our own so that a seed gives the same sequence on every C
// library. The state is not locked: draw random numbers on the main thread.
#include "Base/Types.h"

constexpr uint32 kRandomMax = 32767;
constexpr uint32 kRandomTimeSeed = 0xFFFFFFFFu;  // SeedRandom: choose a seed from the clock

// Seeds the generator and returns the seed used. kRandomTimeSeed asks for a
// seed derived from the current time.
uint32 SeedRandom(uint32 seed);

// Next raw value, 0..32767.
uint32 RandomRaw();

// RandomRaw() mod n; 0 when n is 0.
uint32 RandomInt(uint32 n);
// A float in [0, 1] (1 is reached when the raw value is 32767).
float RandomFloat();
// A float between a and b inclusive.
float RandomRange(float a, float b);
// A normal value mean + z * deviation, clamped to [mean - limit, mean + limit].
float RandomGaussian(float mean, float deviation, float limit);

// Seed derived from a time value in seconds (as SeedRandom(kRandomTimeSeed)
// does with the current time); never kRandomTimeSeed.
uint32 SeedFromTime(int64 seconds);
