#pragma once
// PrefabIndexLinks: what an object of a level's prepared list implements when
// it names other objects of the same list by their index there (a joint and
// its two bodies, an attachment or hit proxy and its owner). After the whole
// list is created and registered, the region hands it the created objects,
// indexed like the list (null where an entry yielded nothing).
#include "Base/Array.h"
#include "Base/SmartPtr.h"

class Object;

class PrefabIndexLinks {
public:
    virtual ~PrefabIndexLinks() = default;
    virtual void LinkPrefabObjects(const Array<SmartPtr<Object>>& instances) = 0;
};
