#include "Base/Math/Quaternion.h"

#include <cmath>

#include "Base/Math/Euler.h"

Quaternion::Quaternion(const Euler& e) { *this = FromEuler(e.heading, e.pitch, e.bank); }

Quaternion Quaternion::FromEuler(float heading, float pitch, float bank) {
    const double h = double(heading * kDegToRad) * 0.5;
    const double p = double(pitch * kDegToRad) * 0.5;
    const double b = double(bank * kDegToRad) * 0.5;
    const double sh = std::sin(h), ch = std::cos(h);
    const double sp = std::sin(p), cp = std::cos(p);
    const double sb = std::sin(b), cb = std::cos(b);
    return Quaternion(float(sp * ch * cb + cp * sh * sb), float(cp * sh * cb - sp * ch * sb),
                      float(cp * ch * sb - sp * sh * cb), float(cp * ch * cb + sp * sh * sb));
}

Euler Quaternion::ToEuler() const {
    const float bankSin = 2.0f * (x * y + w * z);  // cos(pitch) * sin(bank)
    float a = w * w - x * x + y * y - z * z;       // cos(pitch) * cos(bank)
    if (std::fabs(a) <= kMathEpsilon) a = 0.0f;

    const float s = Clamp(2.0f * (w * x - y * z), -1.0f, 1.0f);
    const double pitch = std::asin(double(s));

    double heading, bank;
    if (a == 0.0f && std::fabs(bankSin) <= kMathEpsilon) {
        // Pitch of +-90: cos(pitch) is gone from every other term, and only
        // heading - bank (pitch +90) or heading + bank (pitch -90) is defined.
        // Put all of it into the heading so that the angles still describe
        // this rotation.
        const float sign = s < 0.0f ? -1.0f : 1.0f;
        heading = std::atan2(double(sign * 2.0f * (x * y - w * z)), double(w * w + x * x - y * y - z * z));
        bank = 0.0;
    } else {
        bank = std::atan2(double(bankSin), double(a));
        float b = w * w - x * x - y * y + z * z;
        if (std::fabs(b) <= kMathEpsilon) b = 0.0f;
        heading = std::atan2(double(2.0f * (w * y + x * z)), double(b));
    }

    Euler e(float(heading) * kRadToDeg, float(pitch) * kRadToDeg, float(bank) * kRadToDeg);
    e.Normalize();
    return e;
}

void Quaternion::AlignSign(Quaternion& q, const Quaternion& reference) {
    const Vector a = q.AsVector(), r = reference.AsVector();
    const Vector sum = a + r, diff = a - r;
    if (Vector::Dot4(sum, sum) < Vector::Dot4(diff, diff)) q = -q;
}

Quaternion Quaternion::FromAxisAngle(const Vector& axis, float angle) {
    const double half = double(angle) * 0.5;
    const float s = float(std::sin(half));
    return Quaternion(axis.x * s, axis.y * s, axis.z * s, float(std::cos(half)));
}

void Quaternion::ToAxisAngle(const Quaternion& q, Vector& axis, float& angle) {
    if (std::fabs(q.w) >= 0.999998987f) {
        angle = 0.0f;
        axis = Vector(1.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
    angle = 2.0f * float(std::acos(double(q.w)));
    const float inv = 1.0f / std::sqrt(1.0f - q.w * q.w);
    axis = Vector(q.x * inv, q.y * inv, q.z * inv, 0.0f);
}

Quaternion Quaternion::FromTo(const Vector& from, const Vector& to) {
    const float f = Vector::Dot(from, to);
    const float af = std::fabs(f);
    if (std::fabs(-1.0f - f) <= (af > 1.0f ? af : 1.0f) * kMathEpsilon) return Quaternion(0.0f, 1.0f, 0.0f, 0.0f);
    const Vector c = Vector::Cross(from, to);
    Quaternion q(c.x * 0.5f, c.y * 0.5f, c.z * 0.5f, (1.0f + f) * 0.5f);
    q.NormalizeFast();
    return q;
}

void Quaternion::Slerp(Quaternion& out, const Quaternion& q0, const Quaternion& q1, float t) {
    Quaternion a = q0;
    float d = Dot(q0, q1);
    if (d < 0.0f) {
        a = -a;
        d = -d;
    }
    float w0, w1;
    if (d < 0.999f) {
        const double theta = std::acos(double(d < 1.0f ? d : 1.0f));
        const double s = std::sin(theta);
        w0 = float(std::sin((1.0 - double(t)) * theta) / s);
        w1 = float(std::sin(double(t) * theta) / s);
    } else {
        w0 = 1.0f - t;
        w1 = t;
    }
    out = Quaternion(a.AsVector() * w0 + q1.AsVector() * w1);
}

Quaternion Quaternion::GetNormalized() const {
    const float s = Dot(*this, *this);
    if (s == 0.0f) return Quaternion(0.0f, 0.0f, 0.0f, 0.0f);
    const float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(s)));
    const float r1 = r + r * (0.5f - 0.5f * s * r * r);
    return Quaternion(AsVector() * r1);
}

void Quaternion::NormalizeFast() {
    const float s = Dot(*this, *this);
    if (!(s > 0.0f)) return;
    const float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(s)));
    Store(_mm_mul_ps(Load(), _mm_set1_ps(r)));
}

bool IsValidRotation(const Quaternion& q) {
    if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w)) return false;
    return std::fabs(q.x) > kMathEpsilon || std::fabs(q.y) > kMathEpsilon || std::fabs(q.z) > kMathEpsilon ||
           std::fabs(q.w) > kMathEpsilon;
}
