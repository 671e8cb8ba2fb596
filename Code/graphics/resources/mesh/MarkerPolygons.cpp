#include "graphics/resources/mesh/MarkerPolygons.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

namespace {

PolygonRules MakeMarkerRules(int32 minVertices, int32 maxVertices, bool mergeable, float minDiameter,
                             float minEdge, float maxNonplanar, float minAngle) {
    PolygonRules r;
    r.mMinVertices = minVertices;
    r.mMaxVertices = maxVertices;
    r.mMergeable = mergeable ? 1 : 0;
    r.mMinDiameter = minDiameter;
    r.mMinEdgeLength = minEdge;
    r.mMaxNonplanar = maxNonplanar;
    r.mMinAngle = minAngle;
    r.Derive();
    return r;
}

const PolygonRules kMarkerRulesSurface = MakeMarkerRules(3, 8, true, 0.01f, 0.01f, 0.001f, 10.0f);
const PolygonRules kMarkerRulesCollision = MakeMarkerRules(3, 16, true, 0.01f, 0.01f, 0.001f, 0.0f);
const PolygonRules kMarkerRulesFine = MakeMarkerRules(3, 32, false, 0.001f, 0.001f, 0.001f, 0.0f);

void MarkerMessage(char* message, uint32 messageSize, const char* format, double a, double b) {
    if (message && messageSize > 0) std::snprintf(message, messageSize, format, a, b);
}

void MarkerText(char* message, uint32 messageSize, const char* text) {
    if (message && messageSize > 0) std::snprintf(message, messageSize, "%s", text);
}

bool MarkerFail(int32* outCode, int32 code) {
    if (outCode) *outCode = code;
    return false;
}

void AddMarkerPolygonToList(MarkerPolygonLists& lists, const ConvexPolygon& polygon, int32 list, uint32 flags,
                            const char* sourceId) {
    const PolygonRules* rules = FindPolygonRules(flags);
    int32 code = 0;
    char message[128];
    if (rules && !ValidatePolygon(*rules, polygon.mVertices, polygon.mNumVertices, &code, message, sizeof(message),
                                  nullptr)) {
        if (lists.mLastFailureSource != sourceId || lists.mLastFailureList != list) {
            lists.mLastFailureSource = sourceId;
            lists.mLastFailureList = list;
        }
    }
    Array<ConvexPolygon>& target = lists.mLists[list];
    if (rules && rules->mMergeable && polygon.mNumVertices < ConvexPolygon::kMaxVertices) {
        for (size_t i = 0; i < target.Size(); ++i) {
            ConvexPolygon merged(target[i]);
            if (!ConvexPolygon::Merge(merged, polygon, true, 0.001f)) continue;
            if (!ValidatePolygon(*rules, merged.mVertices, merged.mNumVertices, &code, message, sizeof(message),
                                 nullptr))
                continue;
            target.Erase(target.begin() + i, target.begin() + i + 1);
            AddMarkerPolygonToList(lists, merged, list, flags, sourceId);
            return;
        }
    }
    target.PushBack(polygon);
}

}  // namespace

void PolygonRules::Derive() {
    mMinDiameterSq = mMinDiameter * mMinDiameter;
    mMinEdgeLengthSq = mMinEdgeLength * mMinEdgeLength;
    const float s = std::sin(mMinAngle * float(M_PI) / 180.0f);
    mMinAngleSinSq = s * s;
}

const PolygonRules* FindPolygonRules(uint32 flags) {
    if (flags & 0x29) return &kMarkerRulesSurface;
    if (flags & 0x900) return &kMarkerRulesCollision;
    if (flags & 0x8080) return &kMarkerRulesFine;
    return nullptr;
}

bool ValidatePolygon(const PolygonRules& rules, const Vector* v, uint32 count, int32* outCode, char* message,
                     uint32 messageSize, ConvexPolygon* out) {
    if (rules.mMaxVertices == 0) return true;
    if (int64(count) < rules.mMinVertices) {
        if (message && messageSize > 0)
            std::snprintf(message, messageSize, "Vertex count is %d (min %d).", int32(count), rules.mMinVertices);
        return MarkerFail(outCode, kPolygonBadVertexCount);
    }
    if (int64(count) > rules.mMaxVertices || count > ConvexPolygon::kMaxVertices) {
        if (message && messageSize > 0)
            std::snprintf(message, messageSize, "Vertex count is %d (max %d).", int32(count),
                          rules.mMaxVertices < int32(ConvexPolygon::kMaxVertices) ? rules.mMaxVertices
                                                                                  : int32(ConvexPolygon::kMaxVertices));
        return MarkerFail(outCode, kPolygonBadVertexCount);
    }
    float diameterSq = 0.0f;
    for (uint32 i = 0; i < count; ++i)
        for (uint32 j = i + 1; j < count; ++j) {
            const float d = Vector::DistanceSquared(v[i], v[j]);
            if (d > diameterSq) diameterSq = d;
        }
    if (diameterSq < rules.mMinDiameterSq) {
        MarkerMessage(message, messageSize, "polygon diameter %.4f meters (min %.4f).", std::sqrt(diameterSq),
                      rules.mMinDiameter);
        return MarkerFail(outCode, kPolygonBadDiameter);
    }
    for (uint32 i = 0; i < count; ++i) {
        const float lengthSq = Vector::DistanceSquared(v[i], v[(i + 1) % count]);
        if (lengthSq < rules.mMinEdgeLengthSq) {
            MarkerMessage(message, messageSize, "Edge length %.4f meters (min %.4f).", std::sqrt(lengthSq),
                          rules.mMinEdgeLength);
            return MarkerFail(outCode, kPolygonBadEdge);
        }
    }
    Vector sum;
    for (uint32 i = 0; i < count; ++i) {
        Vector a = v[(i + 1) % count] - v[i];
        Vector b = v[(i + 2) % count] - v[i];
        const float la = a.Length(), lb = b.Length();
        a = la > 0.0f ? a * (1.0f / la) : Vector();
        b = lb > 0.0f ? b * (1.0f / lb) : Vector();
        const Vector c = Vector::Cross(a, b);
        if (c.Length() < 1e-6f) MarkerText(message, messageSize, "Polygon has degenerate normal.");
        sum += c;
    }
    const float sumLength = sum.Length();
    if (!(sumLength >= 1e-6f)) {
        MarkerText(message, messageSize, "Polygon has degenerate normal.");
        return MarkerFail(outCode, kPolygonBadPlane);
    }
    const Vector n = sum * (1.0f / sumLength);
    float dMin = FLT_MAX, dMax = -FLT_MAX, dSum = 0.0f;
    for (uint32 i = 0; i < count; ++i) {
        const float d = Vector::Dot(n, v[i]);
        dMin = d < dMin ? d : dMin;
        dMax = d > dMax ? d : dMax;
        dSum += d;
    }
    const float offset = dSum / float(count);
    if (count != 3 && dMax - dMin > rules.mMaxNonplanar) {
        MarkerMessage(message, messageSize, "Nonplanar extension %.4f meters (max %.4f)", dMax - dMin,
                      rules.mMaxNonplanar);
        return MarkerFail(outCode, kPolygonBadPlane);
    }
    for (uint32 i = 0; i < count; ++i) {
        const Vector a = v[i] - v[(i + count - 1) % count];
        const Vector b = v[(i + 1) % count] - v[i];
        const Vector c = Vector::Cross(a, b);
        const float cSq = c.LengthSquared();
        if (rules.mMinAngleSinSq * a.LengthSquared() * b.LengthSquared() > cSq) {
            const float la = a.Length(), lb = b.Length();
            float s = la > 0.0f && lb > 0.0f ? Vector::Cross(a * (1.0f / la), b * (1.0f / lb)).Length() : 0.0f;
            s = s > 1.0f ? 1.0f : s;
            MarkerMessage(message, messageSize, "Vertex angle %.4f degrees (min %.4f).",
                          std::asin(s) * 180.0 / M_PI, rules.mMinAngle);
            return MarkerFail(outCode, kPolygonBadCorner);
        }
        if (cSq > 1e-24f) {
            if (Vector::Dot(c * (1.0f / std::sqrt(cSq)), n) < -1e-6f && rules.mMaxNonplanar < FLT_MAX) {
                MarkerText(message, messageSize, "Polygon nonconvex.");
                return MarkerFail(outCode, kPolygonBadCorner);
            }
            if (Vector::Cross(b, n).LengthSquared() < 1e-12f) {
                MarkerText(message, messageSize, "Edge near-parallel to normal.");
                return MarkerFail(outCode, kPolygonBadCorner);
            }
        }
    }
    if (out) {
        out->mNumVertices = 0;
        for (uint32 i = 0; i < count; ++i) out->AddVertex(v[i]);
        out->mPlane = Plane(n, offset);
    }
    return true;
}

void AddFlaggedPolygon(MarkerPolygonLists& lists, const ConvexPolygon& polygon, bool* outPlain, uint32 flags,
                       const char* sourceId) {
    const bool plain = flags == 0 || flags == 4;
    if (outPlain) *outPlain = plain;
    if (plain || (flags & 0x10)) return;
    if (flags & 0x900) AddMarkerPolygonToList(lists, polygon, 6, flags, sourceId);
    if (flags & 0x1) AddMarkerPolygonToList(lists, polygon, 0, flags, sourceId);
    if (flags & 0x20) AddMarkerPolygonToList(lists, polygon, 3, flags, sourceId);
    if (flags & 0x8) AddMarkerPolygonToList(lists, polygon, 2, flags, sourceId);
    if (flags & 0x80) AddMarkerPolygonToList(lists, polygon, 5, flags, sourceId);
}

void AddFlaggedTriangle(MarkerPolygonLists& lists, const Vector* corners, const Vector& normal, bool* outPlain,
                        uint32 flags, const char* sourceId) {
    ConvexPolygon polygon;
    for (int32 i = 0; i < 3; ++i) polygon.AddVertex(corners[i]);
    const float length = normal.Length();
    const Vector n = length > 0.0f ? normal * (1.0f / length) : Vector();
    polygon.mPlane = Plane(n, Vector::Dot(n, corners[0]));
    AddFlaggedPolygon(lists, polygon, outPlain, flags, sourceId);
}
