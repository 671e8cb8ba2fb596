#pragma once
// The named heaps of the physics managers.
#include "Base/Memory.h"

NS_DECLARE_HEAP(gHeapPhysics);      // "Physics": managers, their records and query lists
NS_DECLARE_HEAP(gHeapPhysicsData);  // "PhysicsData": batched ray requests
