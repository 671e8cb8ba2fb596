#pragma once
// Type building and type text: the registry's operations that turn property
// text into compiled property data and back (ObjectTypeRegistry::GetTypeText,
// SetTypeText, GetObjectText, BuildTypeFromText, ReconstructInstance...),
// declared in types/ObjectTypeRegistry.h and defined in TypeBuild.cpp.
//
// Texts of types are differential: a type's stored text holds only what
// differs from its parent's defaults. Options are the words of
// ObjectTypeRegistry (kTextForPackage...), whose bits 0 to 2 go to the
// PropertyTextWriter.
#include "types/ObjectTypeRegistry.h"

// True when the option word asks for the cached text of a default instance
// (defaults mode together with the writer bits 0x1 and 0x2).
inline bool UsesBuildTextCache(uint32 options) {
    return (options & (ObjectTypeRegistry::kTextDefaults | 3u)) == (ObjectTypeRegistry::kTextDefaults | 3u);
}
