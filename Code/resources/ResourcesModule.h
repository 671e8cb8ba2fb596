#pragma once
// The resource layer's own registered classes and kernels.
struct TypeList;

// CacheCfg; also puts the content cache's "Decompress" kernel body into the
// job kernel table.
void AddResourceTypes(TypeList& list);
