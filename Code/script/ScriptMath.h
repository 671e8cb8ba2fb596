#pragma once
// The engine side of the scripts' math library (module "Script"): vector
// arithmetic, distances and angles, interpolation, shaping curves, noise and
// random numbers. Numbers are 32-bit floats.
#include "Base/Array.h"
#include "Base/Math/Euler.h"
#include "Base/Math/Vector.h"
#include "Base/String.h"
#include "Base/Types.h"

namespace ScriptMath {

bool VectorsEqual(const Vector3& a, const Vector3& b);
float Length(const Vector3& v);
float Dot(const Vector3& a, const Vector3& b);
void Normalize(Vector3& v);
float Lerp(float a, float b, float t);
Vector3 LerpVector(const Vector3& a, const Vector3& b, float t);
Euler LerpRotation(const Euler& a, const Euler& b, float t);
void Randomize(Vector3& v);
float Distance(const Vector3& a, const Vector3& b);
float AngleTo(const Vector3& position, const Euler& rotation, const Vector3& target);
Euler LookTo(const Vector3& from, const Vector3& to);
float Noise(float x);
float AbsNoise(float x);
float Random(float a, float b);
int64 RandomInt(int64 a, int64 b);
float Sin(float x);
float Cos(float x);
float Clamp(float x, float lo, float hi);
float Frac(float x);
float Abs(float x);
float Mod(float a, float b);
float Pow(float a, float b);
float SmoothStep(float t);
bool Barycentric(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c, Vector3& out);
Vector3 AngleToDirection(const Euler& rotation);
float Sqrt(float x);
float Pulse(float t, float k);
void StringTokens(const String& text, const String& delimiters, Array<String>& out);

}  // namespace ScriptMath
