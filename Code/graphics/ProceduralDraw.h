#pragma once
// ProceduralDraw: the render system's layer of procedural debug shapes that
// world objects ask for while they draw their debug view. NullProceduralDraw
// draws nothing.
#include "Base/Array.h"
#include "Base/Math/MathTypes.h"
#include "Base/Math/Matrix.h"
#include "resources/ResourceRef.h"

// One vertex of a procedural mesh.
struct ProceduralVertex {
    Vector mPosition{0, 0, 0, 0};
    Color mColor{255, 255, 255, 255};
};

// One corner of a textured quad: position, colour and texture coordinates.
struct ProceduralQuadVertex {
    Vector mPosition{0, 0, 0, 0};
    Color mColor{255, 255, 255, 255};
    float mU = 0.0f;
    float mV = 0.0f;
};

class ProceduralDraw {
public:
    virtual ~ProceduralDraw() = default;
    virtual void DrawLine(const Vector& start, const Vector& end, const Color& color) = 0;
    // The outline of the box from min to max, placed by the matrix.
    virtual void DrawBoxOutline(const Vector& min, const Vector& max, const Color& color, const Matrix44& matrix) = 0;
    // An ellipse of the two radii around the centre, turned by the rotation
    // (heading, pitch, bank in degrees).
    virtual void DrawEllipse(const Vector& centre, float radius1, float radius2, const Color& color,
                             const Vector& rotationDegrees) = 0;
    // A solid triangle list (three indices a triangle) drawn with the
    // material named by its resource path, placed by the matrix.
    virtual void DrawMesh(const char* materialPath, const Array<ProceduralVertex>& vertices,
                          const Array<uint16>& indices, const Matrix44& matrix) = 0;
    // A quad of four corners (in order around it) with the texture, placed
    // by the matrix.
    virtual void DrawTexturedQuad(const ProceduralQuadVertex (&corners)[4], const TypeRes& texture,
                                  const Matrix44& matrix) = 0;
};

class NullProceduralDraw : public ProceduralDraw {
public:
    void DrawLine(const Vector&, const Vector&, const Color&) override {}
    void DrawBoxOutline(const Vector&, const Vector&, const Color&, const Matrix44&) override {}
    void DrawEllipse(const Vector&, float, float, const Color&, const Vector&) override {}
    void DrawMesh(const char*, const Array<ProceduralVertex>&, const Array<uint16>&, const Matrix44&) override {}
    void DrawTexturedQuad(const ProceduralQuadVertex (&)[4], const TypeRes&, const Matrix44&) override {}
};
