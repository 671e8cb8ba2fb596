#pragma once
// Marker polygons: while a mesh is built, triangles and imported polygons
// whose surface flags mark a special surface are collected into seven lists
// of convex polygons (indices 0 to 6). Coplanar neighbours of the mergeable
// kinds are merged into larger convex polygons as they arrive, as long as
// the merged polygon passes validation.
//
// Routing by flags: 0 or exactly 4 is an ordinary surface (nothing stored);
// otherwise 0x10 stores nothing, and the polygon goes to list 6 for 0x900,
// list 0 for 0x1, list 3 for 0x20, list 2 for 0x8 and list 5 for 0x80 (one
// polygon may go to several lists).
#include "Base/Array.h"
#include "Base/Math/ConvexPolygon.h"
#include "Base/Types.h"

constexpr int32 kMarkerPolygonListCount = 7;

struct PolygonRules {
    int32 mMinVertices = 3;
    int32 mMaxVertices = 0;  // 0: no validation at all
    uint8 mSpare = 0;
    uint8 mMergeable = 0;
    float mMinDiameter = 0.0f;    // metres
    float mMinEdgeLength = 0.0f;  // metres
    float mMaxNonplanar = 0.0f;   // metres; the largest float: unlimited
    float mMinAngle = 0.0f;       // degrees
    float mMinDiameterSq = 0.0f;
    float mMinEdgeLengthSq = 0.0f;
    float mMinAngleSinSq = 0.0f;

    // Fills the derived squares from the limits.
    void Derive();
};

// Validation failure codes.
enum PolygonFailure : int32 {
    kPolygonBadVertexCount = 0,
    kPolygonBadDiameter = 1,
    kPolygonBadEdge = 2,
    kPolygonBadPlane = 3,
    kPolygonBadCorner = 4,
};

// The rule set of a flag word (0x29, then 0x900, then 0x8080); null when
// none applies.
const PolygonRules* FindPolygonRules(uint32 flags);

// Checks the vertex loop; on success fills out (vertices, count, fitted
// plane). On failure writes the code and the message (bounded by
// messageSize, always terminated when messageSize > 0).
bool ValidatePolygon(const PolygonRules& rules, const Vector* vertices, uint32 count, int32* outCode,
                     char* message, uint32 messageSize, ConvexPolygon* out);

struct MarkerPolygonLists {
    Array<ConvexPolygon> mLists[kMarkerPolygonListCount];
    // The most recent polygon that failed validation on its way in.
    const char* mLastFailureSource = nullptr;
    int32 mLastFailureList = -1;
};

// Routes a polygon by flags; outPlain tells whether it is an ordinary surface.
void AddFlaggedPolygon(MarkerPolygonLists& lists, const ConvexPolygon& polygon, bool* outPlain, uint32 flags,
                       const char* sourceId);
// A triangle (three corners and its normal) as a three-vertex polygon whose
// plane is the normalised normal through corner 0, then routed the same way.
void AddFlaggedTriangle(MarkerPolygonLists& lists, const Vector* corners, const Vector& normal, bool* outPlain,
                        uint32 flags, const char* sourceId);
