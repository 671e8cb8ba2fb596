#pragma once
// BaseEntity ("/NE/Types/Base/BaseEntity"): the placed, transformable object.
// It adds to Object a replicated position and rotation, the world matrix
// built from them, world bounds, velocities, seven component handles for its
// subclasses and the flags that tell the world that the transform or the
// bounds changed. The world framework's Entity derives from it and overrides
// most of its virtual operations; BaseEntity gives their defaults, the
// property form of the transform ("Position", "Rotation", "PhysicsSleep") and
// its network form.
//
// Instances hold SIMD vectors and are allocated aligned to 16 bytes (the
// type's create operation and Object's aligned operator new both do so).
#include "Base/Array.h"
#include "Base/Math/Matrix.h"
#include "Base/Math/Quaternion.h"
#include "Base/Math/Vector.h"
#include "Base/SmartPtr.h"
#include "types/Object.h"
#include "types/ReplicatedVar.h"
#include "types/TypeDecl.h"

class Archive;
class TypeRes;
struct Box;
class RenderObject;
class RenderObjectDesc;
struct DrawDesc;

// Something an entity owns through one of its component handles (render
// record, spatial registration, animation player, editor gizmo, physics
// registration, region data...). Destroyed with the last strong handle.
class EntityComponent {
public:
    virtual ~EntityComponent();

    static void* operator new(size_t size);
    static void operator delete(void* block);
};

// The hit-part query a projectile hands to the entity it hit: the entity (or
// the controller it forwards to) fills the part and sets mResolved.
struct HitPartQuery {
    Vector mOrigin;
    Vector mDirection;
    Vector mPoint;
    float mMaxDistance = -1.0f;  // below 0: no limit
    WeakPtr<Object> mHitObject;
    int32 mPartIndex = -1;
    Symbol mPartName;
    bool mResolved = false;
};

class BaseEntity : public Object {
    NS_DECLARE_CLASS(BaseEntity, Object)
public:
    static constexpr uint32 kComponentCount = 7;
    // Bounds corners moving less than this (on every axis) are not a change.
    static constexpr float kBoundsTolerance = 0.1f;

    BaseEntity();
    ~BaseEntity() override;

    // ---- Object operations ----
    void SerializeProperties(Archive& archive) override;
    void Replicate(Archive& archive) override;

    // ---- virtual operations of BaseEntity, in slot order ----
    virtual bool GetOptionalId(int32& id) const;                            // 23 false
    // The transform in network form; true.
    virtual bool ReplicateTransform(Archive& archive);                      // 24
    virtual void RegisterInScene();                                         // 25 nothing
    virtual void GetBounds(Box& out) const;                                 // 26 (position, position)
    virtual bool GfxIsVisible() const;                                      // 27 false
    virtual void BuildRenderObject(RenderObjectDesc* desc, int32 full);    // 28 nothing
    virtual void UpdateRenderObject(DrawDesc* desc, uint32 mask);          // 29 nothing
    // The mesh reference; null: the entity has no mesh.
    virtual const TypeRes* GetMeshRef() const;                              // 30 null
    // Copies the mesh reference into out; the base leaves out as it is (the
    // caller's null reference).
    virtual void GetMesh(TypeRes& out) const;                               // 31
    // Sets position and rotation, velocities; rebuilds matrix and bounds.
    virtual void SetTransform(const Vector& position, const Quaternion& rotation, const Vector& linearVelocity,
                              const Vector& angularVelocity);               // 32
    virtual void NotifyChanged();                                           // 33 nothing
    virtual void GetZone(WeakPtr<Object>& out) const;                       // 34 null handle
    virtual void GetAttachParent(WeakPtr<Object>& out) const;               // 35 null handle
    // Clears the query's resolved flag; true.
    virtual bool PreparePhysicsDesc(HitPartQuery& query);                   // 36
    virtual bool IsAnimated() const;                                        // 37 false
    virtual bool IsQueryA() const;                                          // 38 true
    virtual bool IsQueryB() const;                                          // 39 false
    virtual bool OnlyRegisterBounds() const;                                // 40 false
    virtual void GetOverrideMaterials(Array<TypeRes*>& out) const;          // 41 nothing
    virtual void SetWorldTransform(const Vector& position, const Quaternion& rotation);  // 42 nothing
    virtual void SetWorldMatrix(const Matrix44& matrix);                    // 43 nothing
    virtual bool NeedsPersistentName() const;                               // 44 false
    virtual bool IsQueryC(int32 kind) const;                                // 45 true
    virtual bool BakesShadowsOnLightMaps() const;                           // 46 false
    virtual void OnMeshStateChanged(int32 kind);                            // 47 nothing
    // Told whenever the transform or the bounds were marked changed.
    virtual void OnTransformChanged();                                      // 48 nothing
    virtual bool IsQueryD() const;                                          // 49 false

    // ---- non-virtual operations ----
    const Vector& GetPosition() const { return mPosition.mValue; }
    const Quaternion& GetRotation() const { return mRotation.mValue; }
    const Matrix44& GetWorldMatrix() const { return mWorldMatrix; }
    const Vector& GetLinearVelocity() const { return mLinearVelocity; }
    const Vector& GetAngularVelocity() const { return mAngularVelocity; }
    const Vector& GetBoundsMin() const { return mBoundsMin; }
    const Vector& GetBoundsMax() const { return mBoundsMax; }

    // Sets mBoundsChanged and tells OnTransformChanged.
    void TransformChanged();
    // Sets mTransformChanged and tells OnTransformChanged.
    void MarkTransformChanged();
    // Both bounds become the position, mBoundsChanged is cleared, then
    // GetBounds fills them.
    void ResetBounds();
    // Takes new bounds when IsFlagged asks for it or a corner moved by more
    // than kBoundsTolerance on some axis; then sets mBoundsChanged and tells
    // OnTransformChanged. Otherwise nothing changes.
    void UpdateBounds(const Box& bounds);
    // mWorldMatrix from position and rotation.
    void RebuildWorldMatrix();

    void SetFlagB(bool value) { mFlagB = value; }
    bool IsFlagged() const { return mFlagA || mFlagB; }

    SmartPtr<EntityComponent>& GetComponent(uint32 index) { return mComponents[index]; }

    // ---- members ----
    ReplicatedVector mPosition;
    ReplicatedQuaternion mRotation;
    Matrix44 mWorldMatrix;
    Vector mLinearVelocity;
    Vector mAngularVelocity;
    Vector mBoundsMin;
    Vector mBoundsMax;
    SmartPtr<EntityComponent> mComponents[kComponentCount];
    bool mTransformChanged;
    bool mBoundsChanged;
    bool mPhysicsSleep;
    bool mSkipNextTransform;
    bool mFlagA;
    bool mFlagB;
};

// True when the sum of the squared differences of all four components of a
// and b is at most d * d.
bool IsWithinDistance(const Vector& a, const Vector& b, float d);
// Sum of the four squared components.
float LengthSquared4(const Vector& v);
// x, y and z of a each at most those of b.
bool AllLessOrEqual3(const Vector& a, const Vector& b);
