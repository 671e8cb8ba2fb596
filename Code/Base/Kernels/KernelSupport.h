#pragma once
// Small helpers shared by the job kernels: the choice between the plain and
// the SSE version of a kernel, explicit little-endian access to byte streams,
// and a per-job random generator.
#include <cstring>

#include "Base/Types.h"

// Which implementation of a kernel runs. Both give the same results; the
// plain one is the reference the SSE one is checked against.
enum class KernelPath : uint8 {
    kPlain = 0,  // one value at a time, scalar floats
    kSimd = 1,   // SSE2, four lanes at a time (what the registered kernels use)
};

// Scale of an 8-bit channel to [0, 1].
constexpr float kInv255 = 1.0f / 255.0f;

// Little-endian reads and writes at any alignment (byte streams that other
// code builds: light command streams, settings blocks, clip key data).
inline uint16 LoadLE16(const void* p) {
    const uint8* b = static_cast<const uint8*>(p);
    return uint16(b[0] | (uint32(b[1]) << 8));
}
inline uint32 LoadLE32(const void* p) {
    const uint8* b = static_cast<const uint8*>(p);
    return uint32(b[0]) | (uint32(b[1]) << 8) | (uint32(b[2]) << 16) | (uint32(b[3]) << 24);
}
inline int16 LoadLE16Signed(const void* p) { return int16(LoadLE16(p)); }
inline float LoadLEFloat(const void* p) {
    const uint32 bits = LoadLE32(p);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}
inline void StoreLE16(void* p, uint16 value) {
    uint8* b = static_cast<uint8*>(p);
    b[0] = uint8(value);
    b[1] = uint8(value >> 8);
}
inline void StoreLE32(void* p, uint32 value) {
    uint8* b = static_cast<uint8*>(p);
    b[0] = uint8(value);
    b[1] = uint8(value >> 8);
    b[2] = uint8(value >> 16);
    b[3] = uint8(value >> 24);
}
inline void StoreLEFloat(void* p, float value) {
    uint32 bits;
    std::memcpy(&bits, &value, 4);
    StoreLE32(p, bits);
}

// The engine's uniform generator (the same sequence as Base/Random.h for the
// same seed) with its state owned by one job, so that jobs running on several
// workers at once neither race on a shared state nor depend on each other.
struct KernelRandom {
    uint32 mState;

    explicit KernelRandom(uint32 seed) : mState(seed) {}
    // 0..32767
    uint32 Raw() {
        mState = mState * 1103515245u + 12345u;
        return (mState >> 16) & 32767u;
    }
    // [0, 1]
    float Float() { return float(Raw()) * (1.0f / 32767.0f); }
};
