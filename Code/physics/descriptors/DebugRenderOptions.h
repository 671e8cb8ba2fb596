#pragma once
// DebugRenderOptions ("/NE/Types/Physics/DebugRenderOptions"): the switches of
// the physics debug drawing: which visualisations are drawn, which bodies
// are included (by collision use, shape kind, physics type and selection),
// and on which side scene statistics are gathered. A simulating manager
// takes the named instance "/Configs/Editor.cfg/PhysicsDebugRenderOptions",
// or the defaults when it does not exist.
#include "types/TypeDecl.h"

class DebugRenderOptions : public Object {
    NS_DECLARE_CLASS(DebugRenderOptions, Object)
public:
    enum CollisionFilter : int32 { CF_ALL, CF_COLLISION, CF_RAYCAST, CF_OVERLAP, CF_TRIGGER };
    enum CollisionShapeFilter : int32 { CSF_ALL, CSF_MESH, CSF_CONVEX, CSF_PRIMITIVE };
    enum PhysicsTypeFilter : int32 { PF_ALL, PF_STATIC, PF_KINEMATIC, PF_DYNAMIC, PF_CONTROLLER };
    enum SelectionFilter : int32 { SF_VISIBLE, SF_SELECTED };
    enum StatsSource : int32 { ST_CLIENT, ST_SERVER };

    static constexpr const char* kConfigName = "/Configs/Editor.cfg/PhysicsDebugRenderOptions";

    DebugRenderOptions();
    ~DebugRenderOptions() override;
    // Loading raises the archive's changed flag when mShowCollisionShapes or
    // mCalculateStats changed (they decide which other switches apply).
    void SerializeProperties(Archive& archive) override;

    bool mShowCollisionAABBs = false;
    bool mShowCollisionShapes = false;
    CollisionFilter mCollisionFilter = CF_ALL;
    CollisionShapeFilter mCollisionShapesFilter = CSF_ALL;
    PhysicsTypeFilter mPhysicsFilter = PF_ALL;
    SelectionFilter mSelectionFilter = SF_VISIBLE;
    bool mShowWorldAxes = false;
    bool mShowBodyAxes = false;
    bool mShowActorAxes = false;
    bool mShowCollisionAxes = false;
    bool mShowCollisionVNormals = false;
    bool mShowCollisionFNormals = false;
    bool mShowCollisionEdges = false;
    bool mShowJoint = false;
    bool mShowContactPoint = false;
    bool mShowContactNormal = false;
    bool mShowLinearVelocity = false;
    bool mShowAngularVelocity = false;
    bool mCalculateStats = false;
    StatsSource mStatsSource = ST_CLIENT;
};
