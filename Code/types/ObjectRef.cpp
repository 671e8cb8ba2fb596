#include "types/ObjectRef.h"

#include <new>

#include "Base/Memory.h"
#include "types/Object.h"
#include "types/ObjectType.h"

ObjectRef::~ObjectRef() {
    mType = nullptr;
    mExtra = nullptr;
    mObject.Reset();
}

bool ObjectRef::IsValid() const { return mObject.IsValid() || mType || mExtra; }

bool ObjectRef::IsLess(const ObjectRef& other) const {
    SmartPtrNode* a = mObject.GetNode();
    SmartPtrNode* b = other.mObject.GetNode();
    if (a != b && (a->mObject || b->mObject)) return reinterpret_cast<uintptr>(a) < reinterpret_cast<uintptr>(b);
    if (mType != other.mType) return reinterpret_cast<uintptr>(mType) < reinterpret_cast<uintptr>(other.mType);
    if (mExtra != other.mExtra) return reinterpret_cast<uintptr>(mExtra) < reinterpret_cast<uintptr>(other.mExtra);
    return mName < other.mName;
}

Symbol& ObjectRef::GetName(Symbol& out) const {
    if (Object* object = mObject.Get())
        out = object->GetScope();
    else if (mType)
        out = mType->GetName();
    else if (mExtra)
        out = mExtra->GetName();
    else
        out = Symbol();
    return out;
}

void* ObjectRef::operator new(size_t size) {
    void* block = MemAlloc(&gHeapBase, size, true);
    if (!block) throw std::bad_alloc();
    return block;
}

void ObjectRef::operator delete(void* block) { MemFree(nullptr, block); }
