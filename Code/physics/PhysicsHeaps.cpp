#include "physics/PhysicsHeaps.h"

NS_DEFINE_HEAP(gHeapPhysics, "Physics");
NS_DEFINE_HEAP(gHeapPhysicsData, "PhysicsData");
