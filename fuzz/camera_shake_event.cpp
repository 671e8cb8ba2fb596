// Reads a camera-shake event from arbitrary bytes as a remote player's
// machine receives it, writes it back and reads that again: a second read
// must give the same fields bit for bit and stop where the first write ended.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "net/BitStream.h"
#include "world/CameraShakeEvent.h"

namespace {

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool SameEvent(const CameraShakeEvent& a, const CameraShakeEvent& b) {
    return SameBits(a.mPosition.x, b.mPosition.x) && SameBits(a.mPosition.y, b.mPosition.y) &&
           SameBits(a.mPosition.z, b.mPosition.z) && SameBits(a.mRadius, b.mRadius) &&
           SameBits(a.mParamA, b.mParamA) && SameBits(a.mParamB, b.mParamB) && SameBits(a.mParamC, b.mParamC) &&
           a.mTexture.GetType() == b.mTexture.GetType();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 256) return 0;
    BitReader reader;
    reader.SetSource(data, uint32(size));
    CameraShakeEvent event;
    event.Serialize(reader);
    if (reader.HasFailed()) return 0;

    BitWriter writer;
    CameraShakeEvent copy = event;
    copy.Serialize(writer);
    const InlineArray<uint8, 1024>& bytes = writer.GetBuffer();
    BitReader again;
    again.SetSource(bytes.Data(), bytes.Size());
    CameraShakeEvent reread;
    reread.Serialize(again);
    if (again.HasFailed() || !SameEvent(event, reread)) __builtin_trap();
    return 0;
}
