#include "types/Object.h"

#include "Base/Memory.h"
#include "types/ObjectType.h"

namespace {
thread_local ObjectType* tConstructionType = nullptr;
}

ObjectType* Object::GetTypeDesc() {
    static ObjectType sType("/NE/Types/Base/", "Object", nullptr);
    return &sType;
}

void Object::SetConstructionType(ObjectType* type) { tConstructionType = type; }

Object::Object() : mRole(0), mType(tConstructionType ? tConstructionType : GetTypeDesc()) {
    tConstructionType = nullptr;
}

Object::~Object() = default;

void* Object::operator new(size_t size) {
    void* block = MemAlloc(&gHeapBase, size, true);
    if (!block) throw std::bad_alloc();
    return block;
}

void* Object::operator new(size_t size, std::align_val_t alignment) {
    void* block = MemAllocAligned(&gHeapBase, size_t(alignment), size, true);
    if (!block) throw std::bad_alloc();
    return block;
}

void Object::operator delete(void* block) { MemFree(nullptr, block); }

void Object::operator delete(void* block, std::align_val_t) { MemFree(nullptr, block); }

bool Object::IsA(const Object* object, const ObjectType* type) {
    return object && object->mType && object->mType->IsA(type);
}
