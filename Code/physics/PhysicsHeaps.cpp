#include "physics/PhysicsHeaps.h"

// "Physics" itself is the physics layer's (physics/sdk/SdkMemory.cpp).
NS_DEFINE_HEAP(gHeapPhysicsData, "PhysicsData");
