#pragma once
// The collision part of a cooked mesh until the physics module builds
// collision volumes from mesh geometry: the build record (the collision
// kinds the volumes were built for, the default physics material, the
// fallback material index, the extra memory figure) and a volume count of
// 0. The stored form is the one the volumes will extend, so a mesh cooked
// now reads the same once volumes are built.
#include "Base/String.h"
#include "Base/Types.h"

class Archive;

constexpr uint32 kMeshCollisionVersion = 58;

// Copied into the mesh summary: the two collision kinds the record was
// built for, the default physics material (path, empty: none), the
// fallback material index and the memory figure.
struct MeshCollisionSummary {
    uint32 mVolumeCollision = 0;
    uint32 mRayCollision = 0;
    String mDefaultMaterial;
    int32 mDefaultMaterialIndex = -1;
    uint32 mMemoryFigure = 0;

    void Serialize(Archive& archive);
};

struct MeshCollisionRecord {
    // Current settings ("DEFAULT" = 0 for both kinds).
    uint32 mVolumeCollision = 0;
    uint32 mRayCollision = 0;
    MeshCollisionSummary mBuilt;
    uint32 mVolumeCount = 0;

    // Records the settings the volumes are built for and the fallback
    // section (-1: none). No volumes are made yet.
    void Build(int32 defaultSection);
    // The stored kinds match the current settings.
    bool IsUpToDate(const MeshCollisionSummary& stored) const {
        return stored.mVolumeCollision == mVolumeCollision && stored.mRayCollision == mRayCollision;
    }
    // Header: the build record, then the volume count. Reading refuses a
    // count of volumes (none can be stored yet) with false.
    void WriteHeader(Archive& archive);
    bool ReadHeader(Archive& archive);
    void Clear() { *this = MeshCollisionRecord(); }
};
