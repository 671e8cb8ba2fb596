// Reads arbitrary bytes as a force-feedback event's bit form; an event read
// without error must write back to bytes that read back to the same event,
// and its kind must be one of the three shake kinds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "input/ForceFeedbackEvent.h"
#include "net/BitStream.h"

namespace {

std::vector<uint8_t> Write(ForceFeedbackEvent& event) {
    BitWriter writer;
    writer.mForceAll = true;
    event.SerializeBits(writer);
    const auto& bytes = writer.GetBuffer();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 256) return 0;
    BitReader reader;
    reader.mForceAll = true;
    reader.SetSource(data, uint32(size));
    ForceFeedbackEvent event;
    event.SerializeBits(reader);
    if (reader.HasFailed()) return 0;
    if (event.mType < ST_STANDARD || event.mType > ST_IMPACT) __builtin_trap();
    if (event.mOrigin.w != 0.0f) __builtin_trap();
    const std::vector<uint8_t> first = Write(event);
    BitReader again;
    again.mForceAll = true;
    again.SetSource(first.data(), uint32(first.size()));
    ForceFeedbackEvent back;
    back.SerializeBits(again);
    if (again.HasFailed() || Write(back) != first) __builtin_trap();
    return 0;
}
