#pragma once
// The named heaps that a world's managers come from.
#include "Base/Memory.h"
#include "physics/PhysicsHeaps.h"

NS_DECLARE_HEAP(gHeapFramework);  // "Framework": context, range searching, NPCs, illumination
NS_DECLARE_HEAP(gHeapEngine);          // "Engine": effects, visualisation
NS_DECLARE_HEAP(gHeapAnimation);       // "Animation"
NS_DECLARE_HEAP(gHeapConnectivity);    // "ConnectivityMgr": the spatial database
