#pragma once
// Small numeric building blocks: half floats, critically damped smoothing,
// gradient noise, random colours, a ring of timed samples and second-order
// spherical-harmonics lighting constants.
#include "Base/Math/Vector.h"

// ---- Half floats: sign bit 15, exponent bits 10-14 (bias 15), mantissa 0-9.

// Exact for every half; NaNs come back as the NaN with mantissa field 1.
float HalfToFloat(uint16 h);
// Truncates towards zero; values too large for a half (65536 and up) give
// infinity, NaNs give sign | 0x7C01.
uint16 FloatToHalf(float f);

// ---- Critically damped smoothing towards a target (no speed limit, no
// overshoot correction). velocity is carried between calls. smoothTime below
// 1e-6 counts as 1e-6.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float deltaTime);
void SmoothDamp(Vector& out, const Vector& current, const Vector& target, Vector& velocity, float smoothTime,
                float deltaTime);

// ---- Gradient noise.

// 512 entries: the 256-entry permutation of the improved-noise reference
// stored twice in a row.
const int32* GetNoisePermutation();
// Gradient noise at (x, y, z); 0 at integer coordinates. Non-finite
// coordinates give 0.
float PerlinNoise(const int32* table, float x, float y, float z);
// Sum over octaves i of persistence^i * PerlinNoise(2^i * position).
float FractalNoise(const int32* table, int32 octaves, float persistence, float x, float y, float z);
// The same sum over abs(PerlinNoise).
float TurbulenceNoise(const int32* table, int32 octaves, float persistence, float x, float y, float z);

// ---- Random colours: one random factor r in [0, 1]; each byte is the integer
// part of (b - a) * r + a.
void RandomColorBetween(Color& out, const Color& a, const Color& b);

// ---- A ring of the 16 latest samples with their signed ages (0 for the
// newest, more negative for older ones).
struct TimedSampleRing {
    static constexpr int32 kCount = 16;
    Vector samples[kCount];
    float times[kCount];
    int32 next = 0;

    TimedSampleRing() { Reset(); }
    // All samples zero, all times -4, next 0.
    void Reset();
    // Ages every sample by deltaTime, then stores sample as the newest.
    void Add(float deltaTime, const Vector& sample);
    // Index of the newest sample.
    int32 Newest() const { return (next + kCount - 1) % kCount; }
};

// ---- Spherical harmonics, bands 0 to 2 (nine coefficients), z polar axis.
struct SHEvaluator {
    static constexpr int32 kOrder = 2;
    static constexpr int32 kCount = (kOrder + 1) * (kOrder + 1);
    int32 order = kOrder;
    float coefficients[kCount] = {};
    float x = 0.0f, y = 0.0f, z = 1.0f;  // the direction last evaluated
};

// The nine real basis values (with the Condon-Shortley sign on odd m) for a
// unit direction, in the order (0,0), (1,-1), (1,0), (1,1), (2,-2), (2,-1),
// (2,0), (2,1), (2,2). Returns the evaluator's coefficients.
const float* EvaluateSH(SHEvaluator& evaluator, float x, float y, float z);

// Packed lighting constants: Ar, Ag, Ab (linear and constant terms), Br, Bg,
// Bb (quadratic terms), C (the x^2 - y^2 term, lanes r, g, b).
struct SHLightingConstants {
    enum { kAr, kAg, kAb, kBr, kBg, kBb, kC, kCount };
    Vector v[kCount];
};

// The packed constants of a white directional light from direction.
void DirectionalLightToSH(SHLightingConstants& out, const Vector& direction);
// Multiplies the constants by a colour whose lanes are r, g, b, a.
void ScaleSHByColor(const Vector& color, SHLightingConstants& constants);
// Adds a coloured directional light to the constants.
void AddDirectionalLightSH(const Vector& direction, const Vector& color, SHLightingConstants& constants);
// The lighting (r, g, b, 0) for a unit normal.
void EvaluatePackedSH(Vector& out, const SHLightingConstants& constants, const Vector& normal);
