#pragma once
// Writes zoning trees and probe grids for layouts of box rooms: each room is
// one cluster (its index) and one six-plane leaf; the rooms are separated by
// axis planes through their walls. Rooms must not overlap (touching is fine)
// and must be separable by such planes, as rooms on a grid are. Used by the
// tests and benchmarks and to write ".bsp" and ".lpd" sources for levels
// built from box rooms.
#include "Base/Array.h"
#include "Base/Math/Geometry.h"

class ZoningBsp;
class LightProbeData;

// Fills tree from rooms; false (tree left empty) when some set of rooms has
// no separating axis plane or the tree would need more than 65536 nodes.
bool BuildBoxRoomTree(ZoningBsp& tree, const Array<Box>& rooms);
// A grid of samples spaced step apart inside box, indexed by the bounds tree.
void BuildProbeGrid(LightProbeData& data, const Box& box, float step);
