#pragma once
// Cooking of resources whose classes cannot turn their own sources into a
// cache entry (textures, shaders): the converters for images and shader
// texts live with the content tools, above the resources, so the loader
// asks the installed cooker instead.
//
// When a class that cooks at load answers false from WriteCacheHeaders, the
// loader hands the entry to SourceCookerSeam::Get(). The cooker writes the
// class's own header (everything after the resource header's standard part)
// into `header`, the body stream into `body` and, for a class that keeps
// part of its data apart (a texture's streamed levels), the extra stream
// ("F.") into `extra`, for one platform, from the source files the class
// gathered. An empty `extra` means the entry has no extra stream. A false answer means no entry can be made
// (no converter for the class, or sources the converter refused, logged by
// it); nothing is written then.
#include "Base/Array.h"
#include "Base/Seam.h"
#include "Base/Types.h"

class Archive;
class ResourceBase;
struct ScopedPath;

class SourceCooker {
public:
    virtual ~SourceCooker() = default;
    // Whether a converter is installed for the resource's class.
    virtual bool CanCook(const ResourceBase& resource) const = 0;
    virtual bool Cook(ResourceBase& resource, const Array<ScopedPath>& sources, int32 platform, Archive& header,
                      Array<uint8>& body, Array<uint8>& extra) = 0;
};

// Nothing can be cooked: entries of such classes are read from the cache
// only (a stripped run, a server without the tools).
class NullSourceCooker : public SourceCooker {
public:
    bool CanCook(const ResourceBase&) const override { return false; }
    bool Cook(ResourceBase&, const Array<ScopedPath>&, int32, Archive&, Array<uint8>&, Array<uint8>&) override {
        return false;
    }
};

using SourceCookerSeam = Seam<SourceCooker, NullSourceCooker>;
