#pragma once
// The resource layer's own registered classes and kernels.
struct TypeList;

// CacheCfg; also puts the content cache's "Decompress" kernel body into the
// job kernel table.
void AddResourceTypes(TypeList& list);

// The resource layer's classes of the "Engine" module: manifests and the
// downloadable-content managers.
void AddEngineResourceTypes(TypeList& list);
