#pragma once
// Small pieces shared by the resource-manager tests: a dependency database
// store that keeps nothing, and the reader of the tests' "OK <text>" source
// files.
#include <cstring>
#include <string>

#include "Base/Platform/FileSystem.h"
#include "resources/DependencyDb.h"
#include "types/ObjectType.h"
#include "types/ResourceBase.h"
#include "types/TextFile.h"

// The registry's dependency database starts empty and is never written
// anywhere (every write "succeeds").
class MemoryOnlyDependencyStore : public DependencyStore {
public:
    bool Exists(const CacheKey&) override { return false; }
    bool Read(const CacheKey&, ByteBuffer&) override { return false; }
    bool Write(const CacheKey&, const ByteBuffer&, uint64) override { return true; }
    void GetActivePlatforms(uint8 out[5]) override {
        for (int i = 0; i < 5; ++i) out[i] = 0;
    }
    bool IsStripped() override { return true; }
    uint64 GetCurrentFileTime() override { return 0; }
    bool WriteGraphDump(const String&) override { return true; }
};

// Reads a resource's own source file (its type path under the root): "OK
// <text>" is valid and gives <text>; anything else, or no file, is not.
inline bool ReadOkSource(const ResourceBase& resource, std::string& text) {
    String content;
    const String system = MakeSystemPath(resource.GetType()->GetPath());
    if (system.IsEmpty() || !ReadTextFile(content, system)) return false;
    if (std::strncmp(content.CStr(), "OK ", 3) != 0) return false;
    text = content.CStr() + 3;
    return true;
}
