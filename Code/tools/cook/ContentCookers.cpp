#include "tools/cook/ContentCookers.h"

#include "tools/cook/ShaderCooker.h"
#include "tools/cook/TextureCooker.h"

bool ContentCookers::Add(HandlesFn handles, CookFn cook) {
    if (mCount == kMaxConverters) return false;
    mConverters[mCount++] = Converter{handles, cook};
    return true;
}

const ContentCookers::Converter* ContentCookers::Find(const ResourceBase& resource) const {
    for (uint32 i = 0; i < mCount; ++i)
        if (mConverters[i].mHandles(resource)) return &mConverters[i];
    return nullptr;
}

bool ContentCookers::CanCook(const ResourceBase& resource) const { return Find(resource) != nullptr; }

bool ContentCookers::Cook(ResourceBase& resource, const Array<ScopedPath>& sources, int32 platform, Archive& header,
                          Array<uint8>& body, Array<uint8>& extra) {
    const Converter* converter = Find(resource);
    return converter && converter->mCook(resource, sources, platform, header, body, extra);
}

ContentCookers& GetContentCookers() {
    static ContentCookers* sCookers = [] {
        auto* cookers = new ContentCookers();
        // Converters are added here, one line per resource class.
        cookers->Add(&HandlesShaderSources, &CookShaderSource);
        cookers->Add(&IsCookableTexture, &CookTexture);
        return cookers;
    }();
    return *sCookers;
}
