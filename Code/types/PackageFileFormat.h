#pragma once
// What the package file format's reader (resources/PackageFile.cpp) and the
// registry's writer (types/ObjectTypeRegistryPackages.cpp) share: the flag
// keywords in the order they are written, the replication keywords by mode,
// and which entry names are localised variants.
#include "Base/Types.h"
#include "types/ObjectType.h"

struct PackageFlagName {
    const char* keyword;
    uint16 bit;
};

// Flag keywords in the order they are written.
inline constexpr PackageFlagName kPackageFlagNames[] = {
    {"editor", ObjectType::kFlagEditor},         {"dll", ObjectType::kFlagDll},
    {"censored", ObjectType::kFlagCensored},     {"placeable", ObjectType::kFlagPlaceable},
    {"fragile", ObjectType::kFlagFragile},       {"volatile", ObjectType::kFlagVolatile},
    {"save", ObjectType::kFlagSaveInSaveGame},   {"lazy-loader", ObjectType::kFlagLazyLoader},
    {"ephemeral", ObjectType::kFlagEphemeral},   {"flyweight", ObjectType::kFlagFlyweight},
    {"Localize-Override", ObjectType::kFlagLocalizeOverride},
};

inline constexpr const char* kPackageReplicationNames[] = {nullptr, "replicated", "autonomous", "server-only",
                                                           "client-only"};

// True when the type's name carries a language code other than English
// ("_fr" ... before the extension or before the last "_"): such localised
// variants are not written into package files.
bool IsLocalizedVariantName(const char* name);
