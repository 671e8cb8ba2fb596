#pragma once
// The content tools' converters from source files to cache entries, one per
// resource class that cannot cook itself (see resources/SourceCooker.h).
// The frame installs the set at start; tests install it around a cook.
#include "resources/SourceCooker.h"

class ContentCookers : public SourceCooker {
public:
    using HandlesFn = bool (*)(const ResourceBase& resource);
    using CookFn = bool (*)(ResourceBase& resource, const Array<ScopedPath>& sources, int32 platform, Archive& header,
                            Array<uint8>& body, Array<uint8>& extra);

    // Most converters a set holds (their table is fixed: the set lives for
    // the whole process and holds no heap block).
    static constexpr uint32 kMaxConverters = 8;

    // Adds a converter; the first whose HandlesFn accepts a resource cooks it.
    // False when the set is full.
    bool Add(HandlesFn handles, CookFn cook);

    bool CanCook(const ResourceBase& resource) const override;
    bool Cook(ResourceBase& resource, const Array<ScopedPath>& sources, int32 platform, Archive& header,
              Array<uint8>& body, Array<uint8>& extra) override;

private:
    struct Converter {
        HandlesFn mHandles;
        CookFn mCook;
    };
    const Converter* Find(const ResourceBase& resource) const;
    Converter mConverters[kMaxConverters] = {};
    uint32 mCount = 0;
};

// The set with every converter of the tools (made once).
ContentCookers& GetContentCookers();
