#include "graphics/GraphicsDriver.h"

#include <cmath>

void ComputeTargetTransform(float x, float y, uint32 width, uint32 height, bool snap, bool scale, bool pixelUnits,
                            Matrix44& out) {
    if (width == 0 || height == 0) {
        // No pixels to map onto: 2 / 0 would fill the matrix with infinities.
        out.SetIdentity();
        return;
    }
    const float sx = 2.0f / float(width);
    const float sy = 2.0f / float(height);
    float ox = pixelUnits ? x * sx : 2.0f * x;
    float oy = pixelUnits ? y * sy : 2.0f * y;
    if (snap) {
        ox = std::floor(ox / sx) * sx;
        oy = std::floor(oy / sy) * sy;
    }
    out = Matrix44::MakeTranslation(Vector(ox - 1.0f, 1.0f - oy, 0.0f));
    if (scale) Matrix44::Multiply(out, out, Matrix44::MakeScale(Vector(sx, sy, 1.0f)));
}

void GraphicsDriver::GetTargetTransform(float x, float y, Object* target, bool snap, bool scale, bool pixelUnits,
                                        Matrix44& out) const {
    uint32 width = 0, height = 0;
    GetTargetSize(width, height, target);
    ComputeTargetTransform(x, y, width, height, snap, scale, pixelUnits, out);
}
