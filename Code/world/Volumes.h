#pragma once
// Placed volumes:
//   VolumeEntity ("/NE/Types/Engine/VolumeEntity"): an oriented box with an
//     enable state, debug drawing and a box collision shape; the base of
//     triggers and traversal volumes.
//   Trigger ("/NE/Types/Engine/Trigger"): a volume the level logic reacts
//     to; control zones find their no-fly and push-up areas among them.
//   ControlZone ("/NE/Types/Engine/ControlZone"): an ellipsoid (semi-axes
//     mDimensions) that keeps flying vehicles and agents inside an area.
// A semi-axis at or below 1e-6 makes a control zone contain nothing and
// leaves points unclamped (the ellipsoid tests divide by the semi-axes).
#include "Base/Math/Geometry.h"
#include "resources/ResourceRef.h"
#include "types/ReplicatedVar.h"
#include "world/Entity.h"

class ProceduralDraw;

class VolumeEntity : public Entity {
    NS_DECLARE_CLASS(VolumeEntity, Entity)
public:
    VolumeEntity();
    ~VolumeEntity() override;

    void RegisterPorts() override;
    void SerializeProperties(Archive& archive) override;
    void Replicate(Archive& archive) override;
    void OnAddedToRegion() override;
    void OnRegistered() override;
    void OnPropertiesChanged(int32 reason) override;
    void GetBounds(Box& out) const override;
    // With mDebugDraw the box is drawn every replica update (through the
    // world's visualisation, for half a second).
    void UpdateReplica(float dt) override;
    bool WantsReplicaUpdate() const override;
    void DebugDraw(ProceduralDraw& draw) override;
    bool GetPrimitiveShape(PhysicsEntityDesc& desc) const override;

    virtual void Enable();
    virtual void Disable();
    virtual void Toggle();
    virtual void SetDimensions(const Vector& dimensions);
    virtual bool IsEnabled() const;
    virtual bool ContainsPoint(const Vector& point) const;
    virtual void DestroyIfMaster();
    virtual void SetEnabled(bool value);
    // Once the physics representation exists: a disabled volume turns it off.
    void RegisterPhysicsCallbacks() override;
    // The box collision shape: half extents and centre; false when the mesh
    // is used for collision.
    bool GetPrimitiveShape(Vector& halfExtents, Vector& centre) const;
    // The box outline in mDebugColor (raised by half its height when
    // base-oriented), placed by the world matrix; then the box as a solid
    // white mesh with the editor's selection-highlight material.
    void DrawVolume(ProceduralDraw& draw) const;

    Vector mDimensions{0, 0, 0, 0};
    Color mDebugColor{192, 192, 192, 255};
    bool mUseMeshCollision = false;
    bool mIsCenterBaseOriented = false;
    bool mDebugDraw = false;
    ReplicatedVar<bool> mEnabled{true};

private:
    void OnEnabledChanged(const bool& value, const bool& old);
};

class Trigger : public VolumeEntity {
    NS_DECLARE_CLASS(Trigger, VolumeEntity)
public:
    Trigger();
    ~Trigger() override;
    void SerializeProperties(Archive& archive) override;

    // The default answer of the trigger's entity filter (volumes that only
    // carry data clear it).
    bool mFiltersEntities = true;
};

class ControlZone : public Entity {
    NS_DECLARE_CLASS(ControlZone, Entity)
public:
    ControlZone();
    ~ControlZone() override;

    void SerializeProperties(Archive& archive) override;
    void GetBounds(Box& out) const override;

    virtual const Vector* GetDimensions() const { return &mDimensions; }
    bool ContainsPoint(const Vector& point) const;
    void ClampToZone(Vector& out, const Vector& point, float scale) const;
    // Raises point over every no-fly trigger of the region that contains it.
    void LiftOverNoFlyTriggers(Vector& point) const;
    // The three axis ellipses around the position; nothing when suppressed.
    // DebugDraw draws them in cyan, the editor representation in light blue.
    void DrawEllipses(ProceduralDraw& draw, const Color& color, bool suppress) const;
    void DebugDraw(ProceduralDraw& draw, bool suppress) const { DrawEllipses(draw, Color(0, 255, 255, 255), suppress); }
    void DebugDraw(ProceduralDraw& draw) override {
        Entity::DebugDraw(draw);
        DebugDraw(draw, false);
    }
    // The editor representation draws the ellipses in light blue, then the
    // zone's own debug view.
    void RegisterEditorGizmo() override;

    Vector mDimensions{30, 10, 30, 0};
    TypeRes mNoFlyZoneType;
    TypeRes mPushUpZoneType;
    bool mUsePushUpLerp = true;
    float mPushUpLerp = 0.01f;
    float mPushUpSpeed = 4.0f;
};
