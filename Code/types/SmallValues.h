#pragma once
// Archive routines for small plain records: each describes the value first
// (kind, component count, full float range, no name) and then transfers the
// fields in order.
#include "Base/Types.h"

class Archive;

// Kind 5 with 4 components, as one four-float value.
Archive& SerializeFloat4Record(Archive& ar, float values[4]);
// Kind 5 with 4 components, as four single floats in order.
Archive& SerializeFloat4Separately(Archive& ar, float values[4]);
// Kind 13: the int32, then the float.
Archive& SerializeIntFloatPair(Archive& ar, int32& first, float& second);
