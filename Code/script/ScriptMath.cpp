#include "script/ScriptMath.h"

#include <algorithm>
#include <cmath>

#include "Base/Format.h"
#include "Base/Math/Matrix.h"
#include "Base/Math/Numeric.h"
#include "Base/Math/Quaternion.h"
#include "Base/Random.h"

namespace ScriptMath {

namespace {
bool Near(float a, float b) {
    const float scale = std::max({1.0f, std::fabs(a), std::fabs(b)});
    return std::fabs(a - b) <= 1e-6f * scale;
}
Vector3 Sub(const Vector3& a, const Vector3& b) { return Vector3(a.x - b.x, a.y - b.y, a.z - b.z); }
Vector3 Scale(const Vector3& a, float s) { return Vector3(a.x * s, a.y * s, a.z * s); }
// The part of v across the unit direction e.
Vector3 Across(const Vector3& v, const Vector3& e) { return Sub(v, Scale(e, Dot(v, e))); }
double Shape(double x) {
    return x < 1 ? x - 1 + std::exp(-x) : (1 - std::exp(-(x - 1))) * (1 - std::exp(-1.0)) + std::exp(-1.0);
}
}  // namespace

bool VectorsEqual(const Vector3& a, const Vector3& b) { return Near(a.x, b.x) && Near(a.y, b.y) && Near(a.z, b.z); }
float Length(const Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

void Normalize(Vector3& v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (len > 1e-6f) {
        const float inv = 1.0f / len;
        v = Vector3(v.x * inv, v.y * inv, v.z * inv);
    } else {
        v = Vector3(0, 0, 0);
    }
}

float Lerp(float a, float b, float t) { return a + (b - a) * t; }
Vector3 LerpVector(const Vector3& a, const Vector3& b, float t) {
    return Vector3((b.x - a.x) * t + a.x, (b.y - a.y) * t + a.y, (b.z - a.z) * t + a.z);
}
Euler LerpRotation(const Euler& a, const Euler& b, float t) {
    const Quaternion qa = Quaternion::FromEuler(a.heading, a.pitch, a.bank);
    const Quaternion qb = Quaternion::FromEuler(b.heading, b.pitch, b.bank);
    Quaternion out;
    Quaternion::Slerp(out, qa, qb, t);
    return out.ToEuler();
}
void Randomize(Vector3& v) {
    const float x = 2 * RandomFloat() - 1;
    const float y = 2 * RandomFloat() - 1;
    const float z = 2 * RandomFloat() - 1;
    v = Vector3(x, y, z);
}
float Distance(const Vector3& a, const Vector3& b) { return Length(Sub(a, b)); }

float AngleTo(const Vector3& position, const Euler& rotation, const Vector3& target) {
    const Quaternion q = Quaternion::FromEuler(rotation.heading, rotation.pitch, rotation.bank);
    const Matrix44 m = Matrix44::FromQuaternion(Vector(position), q);
    Matrix44 inverse;
    Matrix44::InverseOrthonormal(m, inverse);
    Vector local = Matrix44::TransformCoord(inverse, Vector(target.x, target.y, target.z, 1.0f));
    local.y = 0;
    local.w = 0;
    local.Normalize();
    const float z = std::clamp(local.z, -1.0f, 1.0f);
    const float angle = std::acos(z) * 57.295776f;
    return local.x < 0 ? -angle : angle;
}

Euler LookTo(const Vector3& from, const Vector3& to) {
    return Matrix44::LookAt(Vector(from), Vector(to), Vector(0, 1, 0)).ToEuler();
}

float Noise(float x) { return FractalNoise(GetNoisePermutation(), 4, 1.0f, x, 0, 0); }
float AbsNoise(float x) { return TurbulenceNoise(GetNoisePermutation(), 4, 1.0f, x, 0, 0); }

float Random(float a, float b) {
    const float lo = std::min(a, b), hi = std::max(a, b);
    return lo + RandomFloat() * (hi - lo);
}

int64 RandomInt(int64 a, int64 b) {
    const int64 lo = std::min(a, b), hi = std::max(a, b);
    if (lo == hi) return lo;
    const uint64 span = uint64(hi - lo) + 1;  // 0 only for the full 64-bit range
    const uint64 draw = (uint64(RandomRaw()) << 30) ^ (uint64(RandomRaw()) << 15) ^ uint64(RandomRaw());
    return span ? lo + int64(draw % span) : int64(draw);
}

float Sin(float x) { return std::sin(x * 3.1415927f); }
float Cos(float x) { return std::cos(x * 3.1415927f); }
float Clamp(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }
float Frac(float x) { return x - std::trunc(x); }
float Abs(float x) { return std::fabs(x); }
float Mod(float a, float b) { return std::fmod(a, b); }
float Pow(float a, float b) { return std::pow(a, b); }
float SmoothStep(float t) { return t * t * (3 - 2 * t); }

bool Barycentric(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c, Vector3& out) {
    Vector3 e = Sub(b, a);
    e = Scale(e, 1.0f / Length(e));
    const Vector3 h = Across(Sub(c, a), e);
    const float s = Dot(Across(Sub(p, a), e), h);
    const float hh = Dot(h, h);
    if (!(s >= 0 && s <= hh)) return false;
    out.z = s / hh;
    Vector3 f = Sub(c, b);
    f = Scale(f, 1.0f / Length(f));
    const Vector3 g = Across(Sub(a, b), f);
    const float r = Dot(Across(Sub(p, b), f), g);
    const float gg = Dot(g, g);
    if (!(r >= 0 && r <= gg)) return false;
    out.x = r / gg;
    out.y = 1 - out.x - out.z;
    return out.y >= 0;
}

Vector3 AngleToDirection(const Euler& rotation) {
    const Matrix44 m = Matrix44::FromEuler(rotation);
    return Vector3(m.row[2].x, m.row[2].y, m.row[2].z);
}

float Sqrt(float x) { return std::sqrt(x); }

float Pulse(float t, float k) {
    if (t >= 1) return 1;
    if (t <= 0) return 0;
    k = std::clamp(k, 0.1f, 100.0f);
    const double inv = 1.0 / Shape(k);
    return float(Shape(double(t) * k) * inv);
}

void StringTokens(const String& text, const String& delimiters, Array<String>& out) {
    out.Clear();
    SplitTokens(text, delimiters, out);
}

}  // namespace ScriptMath
