// Applies arbitrary bytes as the property text of a radial-damage request,
// strictly and leniently, then writes the request and reads that text into a
// fresh one: both must hold the same values, and writing the fresh one gives
// the same text again (floats are written to six digits).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "types/PropertyTextReader.h"
#include "types/PropertyTextWriter.h"
#include "world/RadialDamageParams.h"

namespace {

bool Same(const RadialDamageParams& a, const RadialDamageParams& b) {
    return a.amount == b.amount && a.type == b.type &&
           a.ignoreSource == b.ignoreSource && a.forceNoFalloffAndNoCover == b.forceNoFalloffAndNoCover &&
           a.stunAmount == b.stunAmount && a.severLimbOnDeath == b.severLimbOnDeath &&
           a.hitEffect.GetType() == b.hitEffect.GetType();
}

String Write(RadialDamageParams& params) {
    PropertyTextWriter writer;
    writer.Begin();
    params.SerializeProperties(writer);
    writer.Finish();
    return writer.GetText();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    const String text(reinterpret_cast<const char*>(data), uint32(size));
    for (uint32 options : {0u, uint32(PTF_LENIENT)}) {
        PropertyTextReader reader;
        reader.Begin(text, options);
        RadialDamageParams params;
        params.SerializeProperties(reader);
        reader.Finish();
        if ((reader.GetMessageCount() == 0) != (reader.GetError() == kArchiveOk)) __builtin_trap();
        const String written = Write(params);
        PropertyTextReader back;
        back.Begin(written, 0);
        RadialDamageParams reread;
        reread.SerializeProperties(back);
        back.Finish();
        if (back.GetError() != kArchiveOk || !Same(params, reread)) __builtin_trap();
        if (!(Write(reread) == written)) __builtin_trap();
    }
    return 0;
}
