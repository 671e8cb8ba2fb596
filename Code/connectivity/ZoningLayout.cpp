#include "connectivity/ZoningLayout.h"

#include "connectivity/ConnectivityResources.h"
#include "connectivity/ZoningBsp.h"

namespace {

// Appends the subtree over rooms[indices]; false when no plane separates them.
bool BuildNode(ZoningBsp& tree, const Array<Box>& rooms, const Array<uint32>& indices) {
    if (tree.mNodes.Size() >= 0x10000u) return false;
    const uint32 at = uint32(tree.mNodes.Size());
    tree.mNodes.EmplaceBack();
    if (indices.Size() == 1) {
        tree.mNodes[at].flags = ZoningBspNode::kLeaf;
        tree.mNodes[at].index = uint16(indices[0]);
        return true;
    }
    for (int axis = 0; axis < 3; ++axis) {
        for (uint32 candidate : indices) {
            const float c = rooms[candidate].mMin[axis];
            Array<uint32> front, back;
            bool clean = true;
            for (uint32 i : indices) {
                if (rooms[i].mMin[axis] >= c) front.PushBack(i);
                else if (rooms[i].mMax[axis] <= c) back.PushBack(i);
                else clean = false;
            }
            if (!clean || front.IsEmpty() || back.IsEmpty()) continue;
            Vector normal(0, 0, 0, 0);
            normal[axis] = 1.0f;
            tree.mNodes[at].plane = Plane(normal, c);
            tree.mNodes[at].flags = ZoningBspNode::kFront | ZoningBspNode::kBack;
            if (!BuildNode(tree, rooms, front)) return false;
            if (tree.mNodes.Size() >= 0x10000u) return false;
            tree.mNodes[at].index = uint16(tree.mNodes.Size());
            return BuildNode(tree, rooms, back);
        }
    }
    return false;
}

}  // namespace

bool BuildBoxRoomTree(ZoningBsp& tree, const Array<Box>& rooms) {
    tree.mNodes.Clear();
    tree.mLeaves.Clear();
    tree.mClusterBounds.Clear();
    tree.mBounds = Box::Empty();
    if (rooms.IsEmpty() || rooms.Size() > 0x10000u) return false;
    Array<uint32> all;
    for (uint32 i = 0; i < rooms.Size(); ++i) {
        all.PushBack(i);
        ZoningBspLeaf& leaf = tree.mLeaves.EmplaceBack();
        leaf.pv = ConvexVolume(rooms[i]);
        leaf.clusterIndex = int32(i);
        leaf.bounds = rooms[i];
        tree.mClusterBounds.PushBack(rooms[i]);
        tree.mBounds.ExtendByPoint(rooms[i].mMin);
        tree.mBounds.ExtendByPoint(rooms[i].mMax);
    }
    if (!BuildNode(tree, rooms, all)) {
        tree.mNodes.Clear();
        tree.mLeaves.Clear();
        tree.mClusterBounds.Clear();
        return false;
    }
    return true;
}

void BuildProbeGrid(LightProbeData& data, const Box& box, float step) {
    data.mTree.Clear();
    if (!(step > 0.0f)) return;
    for (float x = box.mMin.x; x <= box.mMax.x; x += step)
        for (float y = box.mMin.y; y <= box.mMax.y; y += step)
            for (float z = box.mMin.z; z <= box.mMax.z; z += step) {
                LightProbeSample& s = data.mTree.mElements.EmplaceBack();
                s.position = Vector(x, y, z, 1.0f);
                s.shCoefficients[0] = Vector(x, y, z, 0.0f);
            }
    data.mTree.Rebuild();
}
