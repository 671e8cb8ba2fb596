#include "physics/descriptors/DebugRenderOptions.h"

#include "types/Archive.h"
#include "types/Serializers.h"

NS_IMPLEMENT_CLASS(DebugRenderOptions, Object, "/NE/Types/Physics/")

DebugRenderOptions::DebugRenderOptions() = default;
DebugRenderOptions::~DebugRenderOptions() = default;

void DebugRenderOptions::SerializeProperties(Archive& archive) {
    Object::SerializeProperties(archive);
    const bool shapesBefore = mShowCollisionShapes;
    const bool statsBefore = mCalculateStats;
    NS_PROPERTY(archive, mShowCollisionAABBs, "Show collision axis aligned bounding boxes");
    NS_PROPERTY(archive, mShowCollisionShapes, "Show collision shapes");
    {
        EditLevelScope level(archive, mShowCollisionShapes, 2);
        NS_PROPERTY(archive, mCollisionFilter, "Filter by collision types",
                    PropEnum("CF_ALL, CF_COLLISION, CF_RAYCAST, CF_OVERLAP, CF_TRIGGER"));
        NS_PROPERTY(archive, mCollisionShapesFilter, "Filter by collision shape types",
                    PropEnum("CSF_ALL, CSF_MESH, CSF_CONVEX, CSF_PRIMITIVE"));
        NS_PROPERTY(archive, mPhysicsFilter, "Filter by physics types",
                    PropEnum("PF_ALL, PF_STATIC, PF_KINEMATIC, PF_DYNAMIC, PF_CONTROLLER"));
        NS_PROPERTY(archive, mSelectionFilter, "Filter by selection (use RenderDebugPhysics entity flag)",
                    PropEnum("SF_VISIBLE, SF_SELECTED"));
    }
    archive.BeginGroup("Axes", 1);
    NS_PROPERTY(archive, mShowWorldAxes, "Show world axes");
    NS_PROPERTY(archive, mShowBodyAxes, "Show body axes");
    NS_PROPERTY(archive, mShowActorAxes, "Show actor axes");
    NS_PROPERTY(archive, mShowCollisionAxes, "Show collision axes");
    archive.EndGroup();
    archive.BeginGroup("Mesh/Convex", 1);
    NS_PROPERTY(archive, mShowCollisionVNormals, "Show collision vertex normals (mesh/convex)");
    NS_PROPERTY(archive, mShowCollisionFNormals, "Show collision face normals (mesh/convex)");
    NS_PROPERTY(archive, mShowCollisionEdges, "Show active edges (mesh)");
    archive.EndGroup();
    archive.BeginGroup("Joint", 1);
    NS_PROPERTY(archive, mShowJoint, "Show joint info");
    archive.EndGroup();
    archive.BeginGroup("Contact", 1);
    NS_PROPERTY(archive, mShowContactPoint, "Show contact points");
    NS_PROPERTY(archive, mShowContactNormal, "Show contact normals");
    archive.EndGroup();
    archive.BeginGroup("Velocity", 1);
    NS_PROPERTY(archive, mShowLinearVelocity, "Show linear velocity");
    NS_PROPERTY(archive, mShowAngularVelocity, "Show angular velocity");
    archive.EndGroup();
    archive.BeginGroup("Stats", 1);
    NS_PROPERTY(archive, mCalculateStats, "Calculate stats");
    {
        EditLevelScope level(archive, mCalculateStats, 2);
        NS_PROPERTY(archive, mStatsSource, "Where to calculate stats", PropEnum("ST_CLIENT, ST_SERVER"));
    }
    archive.EndGroup();
    if (archive.IsLoading() && (shapesBefore != mShowCollisionShapes || statsBefore != mCalculateStats))
        archive.mStructureChanged = true;
}
