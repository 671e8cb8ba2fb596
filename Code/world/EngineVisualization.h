#pragma once
// EngineVisualization: a world's debug-drawing service. The world's frame
// updates it every frame; the debug-drawing implementation adds the drawing
// operations. NullVisualization draws nothing: a world gets a fresh one when
// it is made and whenever a level load starts or completes
// (CreateNullVisualization).
#include "Base/Math/MathTypes.h"
#include "Base/Math/Matrix.h"
#include "types/TypeDecl.h"

class Context;

class EngineVisualization : public Object {
    NS_DECLARE_CLASS(EngineVisualization, Object)
public:
    ~EngineVisualization() override = default;
    virtual void Update(float dt) = 0;
    virtual void SetContext(const WeakPtr<Context>& world) = 0;
    virtual bool IsEnabled() const = 0;
    virtual int32 GetPendingCount() const = 0;
    // A box of the half extents placed by the matrix, shown for the duration
    // (seconds).
    virtual void DrawBox(const Vector& halfExtents, const Matrix44& matrix, const Color& color, float duration) = 0;
};

inline ObjectType* EngineVisualization::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<EngineVisualization, true>("/NE/Types/Engine/", "EngineVisualization",
                                                                     &Object::GetTypeDesc);
}

class NullVisualization : public EngineVisualization {
    NS_DECLARE_CLASS(NullVisualization, EngineVisualization)
public:
    NullVisualization() = default;
    void Update(float) override {}
    void SetContext(const WeakPtr<Context>&) override {}
    bool IsEnabled() const override { return false; }
    int32 GetPendingCount() const override { return 0; }
    void DrawBox(const Vector&, const Matrix44&, const Color&, float) override {}
};

inline ObjectType* NullVisualization::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<NullVisualization, false>("/NE/Types/Engine/", "NullVisualization",
                                                                    &EngineVisualization::GetTypeDesc);
}

// Makes a NullVisualization (heap "Engine"), gives it the world and installs
// it as the world's visualisation; the null handle when it cannot be made.
SmartPtr<EngineVisualization> CreateNullVisualization(const SmartPtr<Context>& world);
