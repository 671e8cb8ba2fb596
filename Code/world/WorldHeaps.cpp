#include "world/WorldHeaps.h"

NS_DEFINE_HEAP(gHeapFramework, "Framework");
NS_DEFINE_HEAP(gHeapEngine, "Engine");
NS_DEFINE_HEAP(gHeapAnimation, "Animation");
NS_DEFINE_HEAP(gHeapConnectivity, "ConnectivityMgr");
