#include "App/Frame/Framework.h"

#include <new>

#include "App/Frame/ClientFrameworkWin.h"
#include "App/Frame/ServerFramework.h"
#include "Base/Memory.h"
#include "world/WorldHeaps.h"

// The "Framework" heap (gHeapFramework) is defined with the world framework
// (world/WorldHeaps.cpp), the lowest layer that allocates from it.

bool Framework::InitAndStart(const String& arguments, TypeList& types) {
    if (!Init(arguments, types)) return false;
    return Start();
}

namespace {
template <class T>
Framework* NewFrame() {
    void* block = MemAlloc(&gHeapFramework, sizeof(T), true);
    return block ? new (block) T() : nullptr;
}
}  // namespace

Framework* CreateServerFramework() { return NewFrame<ServerFramework>(); }

Framework* CreateClientFramework() { return NewFrame<ClientFrameworkWin>(); }

void DestroyFramework(Framework* frame) {
    if (!frame) return;
    frame->~Framework();
    MemFree(&gHeapFramework, frame);
}
