#pragma once
// A procedural-drawing layer that keeps every shape asked of it, in order.
#include <string>
#include <vector>

#include "Base/Math/Matrix.h"
#include "graphics/ProceduralDraw.h"

class RecordingDraw : public ProceduralDraw {
public:
    struct Shape {
        std::string kind;  // "line", "box", "ellipse", "mesh", "quad"
        Vector a, b, rotation;
        float r1 = 0, r2 = 0;
        Color color;
        Matrix44 matrix;
        std::string material;
        std::vector<ProceduralVertex> vertices;
        std::vector<uint16> indices;
        std::vector<ProceduralQuadVertex> corners;
        const Object* texture = nullptr;
    };
    void DrawLine(const Vector& start, const Vector& end, const Color& color) override {
        mShapes.push_back({"line", start, end, Vector(), 0, 0, color, Matrix44(), "", {}, {}});
    }
    void DrawBoxOutline(const Vector& min, const Vector& max, const Color& color, const Matrix44& matrix) override {
        mShapes.push_back({"box", min, max, Vector(), 0, 0, color, matrix, "", {}, {}});
    }
    void DrawEllipse(const Vector& centre, float r1, float r2, const Color& color, const Vector& rotation) override {
        mShapes.push_back({"ellipse", centre, Vector(), rotation, r1, r2, color, Matrix44(), "", {}, {}});
    }
    void DrawMesh(const char* material, const Array<ProceduralVertex>& vertices, const Array<uint16>& indices,
                  const Matrix44& matrix) override {
        Shape shape{"mesh", Vector(), Vector(), Vector(), 0, 0, Color(), matrix, material, {}, {}};
        shape.vertices.assign(vertices.begin(), vertices.end());
        shape.indices.assign(indices.begin(), indices.end());
        mShapes.push_back(shape);
    }
    void DrawTexturedQuad(const ProceduralQuadVertex (&corners)[4], const TypeRes& texture,
                          const Matrix44& matrix) override {
        Shape shape{"quad", Vector(), Vector(), Vector(), 0, 0, Color(), matrix, "", {}, {}};
        shape.corners.assign(corners, corners + 4);
        shape.texture = texture.GetObject();
        mShapes.push_back(shape);
    }
    std::vector<Shape> mShapes;
};
