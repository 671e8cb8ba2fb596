#include "graphics/PostProcessInfo.h"

#include "Base/Array.h"
#include "types/Archive.h"
#include "types/Serializers.h"

void PostProcessInfo::Serialize(Archive& archive) {
    Array<float> values;
    for (float value : mParameters) values.PushBack(value);
    NS_PROPERTY_NAMED(archive, "Parameters", values, "Post-processing parameters");
    if (!archive.IsLoading()) return;
    for (uint32 i = 0; i < kParameterCount; ++i) mParameters[i] = i < values.Size() ? values[i] : 0.0f;
}
