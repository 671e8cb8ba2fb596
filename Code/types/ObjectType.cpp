#include "types/ObjectType.h"

#include <cstring>

ObjectType::ObjectType(const char* scopePath, const char* className, ObjectType* parent)
    : mScopePath(scopePath ? scopePath : ""),
      mClassName(className ? className : ""),
      mParent(parent),
      mEditorInfo(nullptr),
      mFlags(0),
      mNamed(false) {}

ObjectType::~ObjectType() = default;

bool ObjectType::IsA(const ObjectType* type) const {
    if (!type) return false;
    for (const ObjectType* t = this; t; t = t->mParent)
        if (t == type) return true;
    return false;
}

uint32 ObjectType::FormatPath(char* buffer, uint32 size) const {
    size_t scope = std::strlen(mScopePath);
    size_t name = std::strlen(mClassName);
    size_t total = scope + name;
    if (buffer && size > 0) {
        size_t room = size - 1;
        size_t a = scope < room ? scope : room;
        std::memcpy(buffer, mScopePath, a);
        size_t b = name < room - a ? name : room - a;
        std::memcpy(buffer + a, mClassName, b);
        buffer[a + b] = 0;
    }
    return uint32(total);
}
