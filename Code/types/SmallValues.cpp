#include "types/SmallValues.h"

#include "types/Archive.h"
#include "types/PropertyDecl.h"

namespace {

void Describe(Archive& ar, int32 kind, int32 components) {
    PropertyInfo info(kind);
    info.count = components;
    info.min = PropertyInfo::kLowest;
    info.max = PropertyInfo::kHighest;
    ar.SetPropertyInfo(&info);
}

}  // namespace

Archive& SerializeFloat4Record(Archive& ar, float values[4]) {
    Describe(ar, PropertyInfo::kVector, 4);
    return ar.SerializeVector4(values[0], values[1], values[2], values[3]);
}

Archive& SerializeFloat4Separately(Archive& ar, float values[4]) {
    Describe(ar, PropertyInfo::kVector, 4);
    for (int i = 0; i < 4; ++i) ar.SerializeFloat(values[i]);
    return ar;
}

Archive& SerializeIntFloatPair(Archive& ar, int32& first, float& second) {
    Describe(ar, PropertyInfo::kPair, 0);
    ar.SerializeInt32(first);
    return ar.SerializeFloat(second);
}
