#include "Base/Math/Numeric.h"

#include <cmath>
#include <cstring>

#include "Base/Math/Approx.h"
#include "Base/Random.h"

// ---- Range ------------------------------------------------------------------

float Range::Rand() const { return minValue + RandomFloat() * (maxValue - minValue); }

float Range::RandGaussian(const Range& range, float t) {
    const float span = range.maxValue - range.minValue;
    const float mean = range.minValue + span * t;
    const float v = RandomGaussian(mean, span * 0.16666667f, span * 0.5f);
    if (v < range.minValue) return range.minValue;
    if (v > range.maxValue) return range.maxValue;
    return v;
}

// ---- Approximations -----------------------------------------------------------

void SinCosVector(float sines[4], float cosines[4], const float angles[4]) {
    for (int i = 0; i < 4; ++i) {
        const double a = double(angles[i]);
        sines[i] = float(std::sin(a));
        cosines[i] = float(std::cos(a));
    }
}

// ---- Half floats ----------------------------------------------------------------

namespace {
inline uint32 FloatBits(float f) {
    uint32 u;
    std::memcpy(&u, &f, 4);
    return u;
}
inline float BitsFloat(uint32 u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
}  // namespace

float HalfToFloat(uint16 h) {
    const uint32 sign = uint32(h & 0x8000u) << 16;
    const uint32 e = (h >> 10) & 0x1Fu;
    const uint32 m = h & 0x3FFu;
    if (e == 31) return BitsFloat(sign | 0x7F800000u | (m != 0 ? 1u : 0u));
    if (e == 0) {
        if (m == 0) return BitsFloat(sign);
        const float v = float(m) * (1.0f / 16777216.0f);  // m * 2^-24, exact
        return sign ? -v : v;
    }
    return BitsFloat(sign | ((e + 112u) << 23) | (m << 13));
}

uint16 FloatToHalf(float f) {
    const uint32 bits = FloatBits(f);
    const uint32 sign = (bits >> 16) & 0x8000u;
    const uint32 e = (bits >> 23) & 0xFFu;
    const uint32 m = bits & 0x7FFFFFu;
    if (e <= 102) return uint16(sign);
    if (e == 103) return uint16(sign | 1u);
    if (e <= 112) return uint16(sign | ((m + 0x800000u) >> (126u - e)));
    if (e <= 142) return uint16(sign | ((e - 112u) << 10) | (m >> 13));
    if (e <= 254) return uint16(sign | 0x7C00u);
    return uint16(sign | (m == 0 ? 0x7C00u : 0x7C01u));
}

// ---- Smoothing ------------------------------------------------------------------

float SmoothDamp(float current, float target, float& velocity, float smoothTime, float deltaTime) {
    if (!(smoothTime >= 1e-6f)) smoothTime = 1e-6f;
    const float omega = 2.0f / smoothTime;
    const float x = omega * deltaTime;
    const float decay = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    const float change = current - target;
    const float temp = (velocity + omega * change) * deltaTime;
    velocity = (velocity - omega * temp) * decay;
    return target + (change + temp) * decay;
}

void SmoothDamp(Vector& out, const Vector& current, const Vector& target, Vector& velocity, float smoothTime,
                float deltaTime) {
    if (!(smoothTime >= 1e-6f)) smoothTime = 1e-6f;
    const float omega = 2.0f / smoothTime;
    const float x = omega * deltaTime;
    const float decay = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    const Vector change = current - target;
    const Vector temp = (velocity + change * omega) * deltaTime;
    velocity = (velocity - temp * omega) * decay;
    out = target + (change + temp) * decay;
}

// ---- Noise ----------------------------------------------------------------------

namespace {

// The permutation of the improved-noise reference, stored twice in a row so
// that lookups of index + 1 never wrap. Built at compile time, so it is ready
// before any other static initialiser can ask for it.
constexpr uint8 kPermutation[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,
    69,  142, 8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,
    94,  252, 219, 203, 117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136,
    171, 168, 68,  175, 74,  165, 71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122,
    60,  211, 133, 230, 220, 105, 92,  41,  55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161,
    1,   216, 80,  73,  209, 76,  132, 187, 208, 89,  18,  169, 200, 196, 135, 130, 116, 188, 159, 86,
    164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250, 124, 123, 5,   202, 38,  147, 118, 126,
    255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189, 28,  42,  223, 183, 170, 213,
    119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,   129, 22,  39,  253,
    19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,  242, 193,
    238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,
    222, 114, 67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

struct NoiseTable {
    int32 p[512];
    constexpr NoiseTable() : p() {
        for (int i = 0; i < 256; ++i) p[i] = p[i + 256] = kPermutation[i];
    }
};

constinit const NoiseTable gNoiseTable;

inline float Fade(float t) {
    const float f = t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
    return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}

inline float Lerp(float a, float b, float t) { return a + t * (b - a); }

inline float Grad(int32 hash, float x, float y, float z) {
    const int32 h = hash & 15;
    const float a = h < 8 ? x : y;
    const float b = h < 4 ? y : (h == 12 || h == 14 ? x : z);
    return ((h & 1) ? -a : a) + ((h & 2) ? -b : b);
}

// Lattice cell index mod 256 of an integral float of any magnitude.
inline int32 CellIndex(float integral) { return int32(std::fmod(integral, 256.0f)) & 255; }

}  // namespace

const int32* GetNoisePermutation() { return gNoiseTable.p; }

float PerlinNoise(const int32* p, float x, float y, float z) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return 0.0f;
    const float fxI = std::floor(x), fyI = std::floor(y), fzI = std::floor(z);
    const float fx = x - fxI, fy = y - fyI, fz = z - fzI;
    const int32 X = CellIndex(fxI), Y = CellIndex(fyI), Z = CellIndex(fzI);
    const float u = Fade(fx), v = Fade(fy), w = Fade(fz);

    const int32 A = p[X] + Y, B = p[X + 1] + Y;
    const int32 AA = p[A] + Z, AB = p[A + 1] + Z;
    const int32 BA = p[B] + Z, BB = p[B + 1] + Z;

    const float near = Lerp(Lerp(Grad(AA, fx, fy, fz), Grad(BA, fx - 1, fy, fz), u),
                            Lerp(Grad(AB, fx, fy - 1, fz), Grad(BB, fx - 1, fy - 1, fz), u), v);
    const float far = Lerp(Lerp(Grad(AA + 1, fx, fy, fz - 1), Grad(BA + 1, fx - 1, fy, fz - 1), u),
                           Lerp(Grad(AB + 1, fx, fy - 1, fz - 1), Grad(BB + 1, fx - 1, fy - 1, fz - 1), u), v);
    return Lerp(near, far, w);
}

float FractalNoise(const int32* table, int32 octaves, float persistence, float x, float y, float z) {
    float sum = 0.0f, amplitude = 1.0f, scale = 1.0f;
    for (int32 i = 0; i < octaves; ++i) {
        sum += amplitude * PerlinNoise(table, x * scale, y * scale, z * scale);
        amplitude *= persistence;
        scale *= 2.0f;
    }
    return sum;
}

float TurbulenceNoise(const int32* table, int32 octaves, float persistence, float x, float y, float z) {
    float sum = 0.0f, amplitude = 1.0f, scale = 1.0f;
    for (int32 i = 0; i < octaves; ++i) {
        sum += amplitude * std::fabs(PerlinNoise(table, x * scale, y * scale, z * scale));
        amplitude *= persistence;
        scale *= 2.0f;
    }
    return sum;
}

// ---- Random colours -----------------------------------------------------------

void RandomColorBetween(Color& out, const Color& a, const Color& b) {
    const float r = RandomFloat();
    for (int i = 0; i < 4; ++i) {
        const float fa = float(a[i]), fb = float(b[i]);
        out[i] = uint8(int32((fb - fa) * r + fa));
    }
}

// ---- Timed samples --------------------------------------------------------------

void TimedSampleRing::Reset() {
    for (int32 i = 0; i < kCount; ++i) {
        samples[i] = Vector();
        times[i] = -4.0f;
    }
    next = 0;
}

void TimedSampleRing::Add(float deltaTime, const Vector& sample) {
    for (int32 i = 0; i < kCount; ++i) times[i] -= deltaTime;
    times[next] = 0.0f;
    samples[next] = sample;
    next = (next + 1) % kCount;
}

// ---- Spherical harmonics --------------------------------------------------------

const float* EvaluateSH(SHEvaluator& ev, float x, float y, float z) {
    ev.x = x;
    ev.y = y;
    ev.z = z;
    const float c = Clamp(z, -1.0f, 1.0f);
    const float s = std::sqrt(1.0f - c * c);
    const double phi = std::atan2(double(y), double(x));
    const float sinP = float(std::sin(phi)), cosP = float(std::cos(phi));
    const float sin2P = float(std::sin(2.0 * phi)), cos2P = float(std::cos(2.0 * phi));
    float* Y = ev.coefficients;
    Y[0] = 0.2820948f;
    Y[1] = -0.48860252f * s * sinP;
    Y[2] = 0.48860252f * c;
    Y[3] = -0.48860252f * s * cosP;
    Y[4] = 0.18209141f * (3.0f - 3.0f * c * c) * sin2P;
    Y[5] = -3.0f * 0.36418283f * s * c * sinP;
    Y[6] = 0.63078314f * (1.5f * c * c - 0.5f);
    Y[7] = -3.0f * 0.36418283f * s * c * cosP;
    Y[8] = 0.18209141f * (3.0f - 3.0f * c * c) * cos2P;
    return Y;
}

void DirectionalLightToSH(SHLightingConstants& out, const Vector& direction) {
    SHEvaluator ev;
    const float* e = EvaluateSH(ev, direction.x, direction.y, direction.z);
    float Y[SHEvaluator::kCount];
    for (int i = 0; i < SHEvaluator::kCount; ++i) Y[i] = e[i] * 2.956793f;
    const Vector A(-0.32573497f * Y[3], -0.32573497f * Y[1], 0.32573497f * Y[2],
                   0.28209478f * Y[0] - 0.07884789f * Y[6]);
    const Vector B(0.273137093f * Y[4], -0.273137093f * Y[5], 0.236543685f * Y[6], -0.273137093f * Y[7]);
    const Vector C(0.136568546f * Y[8], 0.0f, 0.0f, 0.0f);
    using K = SHLightingConstants;
    out.v[K::kAr] = out.v[K::kAg] = out.v[K::kAb] = A;
    out.v[K::kBr] = out.v[K::kBg] = out.v[K::kBb] = B;
    out.v[K::kC] = C;
}

void ScaleSHByColor(const Vector& color, SHLightingConstants& k) {
    using K = SHLightingConstants;
    k.v[K::kAr] *= color.x;
    k.v[K::kBr] *= color.x;
    k.v[K::kAg] *= color.y;
    k.v[K::kBg] *= color.y;
    k.v[K::kAb] *= color.z;
    k.v[K::kBb] *= color.z;
    k.v[K::kC] = color * k.v[K::kC].x;
}

void AddDirectionalLightSH(const Vector& direction, const Vector& color, SHLightingConstants& constants) {
    SHLightingConstants light;
    DirectionalLightToSH(light, direction);
    ScaleSHByColor(color, light);
    for (int i = 0; i < SHLightingConstants::kCount; ++i) constants.v[i] += light.v[i];
}

void EvaluatePackedSH(Vector& out, const SHLightingConstants& k, const Vector& n) {
    using K = SHLightingConstants;
    const Vector a(n.x, n.y, n.z, 1.0f);
    const Vector q(n.x * n.y, n.y * n.z, n.z * n.z, n.x * n.z);
    Vector r(Vector::Dot4(k.v[K::kAr], a) + Vector::Dot4(k.v[K::kBr], q),
             Vector::Dot4(k.v[K::kAg], a) + Vector::Dot4(k.v[K::kBg], q),
             Vector::Dot4(k.v[K::kAb], a) + Vector::Dot4(k.v[K::kBb], q), 0.0f);
    const float d = n.x * n.x - n.y * n.y;
    const Vector& c = k.v[K::kC];
    r.x += d * c.x;
    r.y += d * c.y;
    r.z += d * c.z;
    out = r;
}
