#pragma once
// "ApplyColorCorrection": bakes a colour-grading lookup table, a cube of
// N x N x N texels (bytes blue, green, red, alpha; red index fastest, then
// green, then blue) that maps an input colour to the graded colour.
//
// Buffers:
//   input 0, settings (little-endian, any alignment): tint float[4] (bytes
//       0..15); 32 bytes not read; offset float[4] (48..63); desaturation
//       float (64); 12 bytes not read; layer count L uint32 (80); table size N
//       uint32 (84); layer weights float[L] (88 on)
//   input 1: the gain table, N floats
//   inputs 2 .. L + 1: the layer tables, N^3 texels each, laid out like the output
//   output 0: N^3 texels of 4 bytes
// Returns 0; -1 (nothing written) when a buffer is missing or too small, L is
// above 8, or N is below 2 or above 1023.
#include "Base/JobKernel.h"
#include "Base/Kernels/KernelSupport.h"

constexpr uint32 kColorCorrectionMaxLayers = 8;
constexpr uint32 kColorCorrectionMaxSize = 1023;  // N^3 texels of 4 bytes stay below 4 GB
constexpr uint32 ColorCorrectionSettingsBytes(uint32 layerCount) { return 88 + 4 * layerCount; }

// The settings block, unpacked.
struct ColorCorrectionSettings {
    float mTint[4] = {1, 1, 1, 1};
    float mOffset[4] = {0, 0, 0, 0};
    float mDesaturation = 0.0f;
    uint32 mLayerCount = 0;
    uint32 mSize = 0;  // N
    float mWeights[kColorCorrectionMaxLayers] = {};
};

// Writes / reads the settings block (ColorCorrectionSettingsBytes(L) bytes).
// Unread bytes are written as 0. Reading fails on a short block or more than
// kColorCorrectionMaxLayers layers.
void WriteColorCorrectionSettings(const ColorCorrectionSettings& settings, uint8* out);
bool ReadColorCorrectionSettings(const uint8* bytes, uint32 size, ColorCorrectionSettings& out);

// Builds the table into out (4 * N^3 bytes). gains: N floats; layers: the
// settings' layer count of tables. The size must be 2..1023.
void BuildColorCorrectionTable(const ColorCorrectionSettings& settings, const float* gains,
                               const uint8* const* layers, uint8* out, KernelPath path);

// The kernel with a chosen implementation.
int32 RunApplyColorCorrection(uint32 outCount, void* const* outPtrs, uint32* outSizes, uint32 inCount,
                              const void* const* inPtrs, const uint32* inSizes, uint32 paramCount,
                              const uint64* params, KernelPath path);
