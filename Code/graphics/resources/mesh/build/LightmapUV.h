#pragma once
// Automatic lightmap coordinates (UV set 1) from the first UV set.
//
// The triangles are gathered into charts that follow the UV0 islands (a chart
// never overlaps itself), each chart is turned to its tightest box, wasteful
// charts are cut in two, tiny ones enlarged, all are packed into a square
// layout, spread into the free space around them, shrunk by the gutter, and
// every corner's UV1 is written normalised to [0, 1]. UV0 is left as it was.
#include "Base/Array.h"
#include "Base/Math/Vector.h"
#include "Base/Types.h"

// What the generation reads and writes of one triangle.
struct LightmapTriangle {
    Vector3 mPositions[3];  // corner positions (read)
    Vector3 mNormal;        // the triangle's unit normal (read)
    float mUv0[3][2] = {};  // corner UV0 (read; unchanged on return)
    float mUv1[3][2] = {};  // corner UV1 (written)
};

// Packing modes, the values of the mesh's UV1 setting.
enum class LightmapPackMode : uint32 {
    Automatic = 0,     // free-rectangle packer
    Disabled = 1,      // nothing is generated
    BinPack = 2,       // shelf packer
    QuadtreePack = 3,  // free-rectangle packer
};

// Generates UV1 for every triangle in place. gutter and minSize are in units
// of a 1024 layout (minSize below 2 counts as 1); charts whose fill of their
// box is below splitStrength are cut where a cut improves it (0 or less:
// never). An empty array is left alone; Disabled writes nothing.
void GenerateLightmapUVs(Array<LightmapTriangle>& triangles, uint32 mode, uint32 gutter, uint32 minSize,
                         float splitStrength);
