#pragma once
// ProceduralDraw: the render system's layer of procedural debug shapes that
// world objects ask for while they draw their debug view. NullProceduralDraw
// draws nothing.
#include "Base/Array.h"
#include "Base/Math/Geometry.h"
#include "Base/Math/MathTypes.h"
#include "Base/Math/Matrix.h"
#include "Base/SmartPtr.h"
#include "resources/ResourceRef.h"

class Object;

// One queued line of the procedural drawer, the text layout markers and the
// debug views.
struct ProceduralLine {
    Vector mStart{0, 0, 0, 0};
    Vector mEnd{0, 0, 0, 0};
    Color mColor{0, 0, 0, 0};

    ProceduralLine() = default;
    ProceduralLine(const Vector& start, const Vector& end, const Color& color)
        : mStart(start), mEnd(end), mColor(color) {}
};

// The elements of the procedural drawer's four per-frame item lists. Each
// starts with its placement and holds one counted resource reference, which
// the record releases when it goes; the lists grow and shrink by whole
// records (a new one is a copy of a freshly constructed record).
struct ProceduralBatchRecord {
    Matrix44 mTransform;  // identity
};

// Items with per-item switches and two scales.
struct ProceduralFlaggedBatch : ProceduralBatchRecord {
    uint8 mFlags[6] = {};
    int32 mValueA = 0;
    int32 mValueB = 0;
    float mScaleA = 1.0f;
    float mScaleB = 1.0f;
    RenamedRes mResource;
};

// Items placed at a point.
struct ProceduralPointBatch : ProceduralBatchRecord {
    Vector mPoint{0, 0, 0, 0};
    int32 mValue = 0;
    RenamedRes mResource;
};

// Items drawn with a resource and two caller words.
struct ProceduralValueBatch : ProceduralBatchRecord {
    RenamedRes mResource;
    uintptr mWordA = 0;
    uintptr mWordB = 0;
    float mScale = 0.0f;
    int32 mValue = 0;

    ProceduralValueBatch() = default;
    ProceduralValueBatch(const ProceduralValueBatch&) = default;
    ProceduralValueBatch& operator=(const ProceduralValueBatch&) = default;
    // The words first, then the reference.
    ~ProceduralValueBatch() {
        mWordA = 0;
        mWordB = 0;
        mResource.Reset();
    }
};

// Items drawn with a resource and two linked objects.
struct ProceduralLinkedBatch : ProceduralBatchRecord {
    RenamedRes mResource;
    // Declared after the reference: released before it.
    WeakPtr<Object> mFirst;
    WeakPtr<Object> mSecond;
    uintptr mWord = 0;
    int32 mValueA = -1;
    int32 mValueB = -1;
};

// The third-kind record of a draw: the transform, the two words, the scale
// and the value.
inline ProceduralValueBatch MakeProceduralValueBatch(const Matrix44& transform, const RenamedRes& resource,
                                                     uintptr wordA, uintptr wordB, float scale, int32 value) {
    ProceduralValueBatch record;
    record.mTransform = transform;
    record.mResource = resource;
    record.mWordA = wordA;
    record.mWordB = wordB;
    record.mScale = scale;
    record.mValue = value;
    return record;
}
// The fourth-kind record of a draw.
inline ProceduralLinkedBatch MakeProceduralLinkedBatch(const RenamedRes& resource, const WeakPtr<Object>& first,
                                                       const WeakPtr<Object>& second, const Matrix44& transform,
                                                       uintptr word) {
    ProceduralLinkedBatch record;
    record.mTransform = transform;
    record.mResource = resource;
    record.mFirst = first;
    record.mSecond = second;
    record.mWord = word;
    return record;
}

// A box the render system may use: minimum <= maximum on x, y and z (w is
// not compared).
inline bool IsBoxValid(const Box& box) {
    return box.mMin.x <= box.mMax.x && box.mMin.y <= box.mMax.y && box.mMin.z <= box.mMax.z;
}

// Owned handles: strong handles of a class without a virtual destructor,
// whose object the last strong release takes out of its node and destroys
// directly (exactly once, whatever weak handles keep the node alive).
// Animation players, mesh collision descriptions and a few render objects
// are held this way.
template <class T>
using OwnedHandle = SmartPtr<T>;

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
