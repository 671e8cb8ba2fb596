#pragma once
// What the type system's dependency records need of meshes until the
// geometry module brings its own: the dependency name of the mesh a type's
// "Mesh" entry names. The default takes the entry's value as the mesh
// resource's path; the geometry module installs its own link.
#include "Base/String.h"
#include "Base/Symbol.h"

class MeshLink {
public:
    virtual ~MeshLink();
    // The scoped name of the mesh that a "Mesh" value names; false when the
    // value names none (empty, "None").
    virtual bool GetMeshName(const String& value, ScopedPath& out) const;
};

// The default link above.
class NullMeshLink : public MeshLink {};

// The installed link (the default one when none or null was installed).
MeshLink& GetMeshLink();
void SetMeshLink(MeshLink* link);
