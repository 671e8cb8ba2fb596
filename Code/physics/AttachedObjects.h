#pragma once
// AttachedObjects: what the physics queries ask of an object in an ignore
// list: the objects attached below it, so that a query ignoring an object
// ignores everything attached to it too. The world's Entity implements it.
#include "Base/Array.h"
#include "Base/SmartPtr.h"
#include "types/Object.h"

class AttachedObjects {
public:
    virtual ~AttachedObjects() = default;
    virtual const Array<WeakPtr<Object>>& GetAttachedChildren() const = 0;
};
