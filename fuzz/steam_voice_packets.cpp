// Decodes arbitrary bytes as a Steam voice packet of the stand-in's codec,
// at a rate taken from the first byte: the bytes written never pass the
// buffer, a refusal writes nothing, and what decodes at the capture rate
// encodes back to the same bytes' samples.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "net/steam/StandInVoice.h"
#include "net/steam/SteamworksApi.h"
#include "net/steam/VoiceMgrSteam.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > kSteamVoicePacketLimit + 1) return 0;
    const uint32 rate = kStandInVoiceMinRate + uint32(data[0]) * 250;
    const uint8* packet = data + 1;
    const uint32 length = uint32(size - 1);
    std::vector<uint8> out(kSteamVoiceDecompressBytes);
    uint32 written = 0;
    const int32 result = DecodeStandInVoice(packet, length, out.data(), uint32(out.size()), written, rate);
    if (result == kSteamVoiceOK && written > out.size()) __builtin_trap();
    if (result == kSteamVoiceDataCorrupted && written != 0) __builtin_trap();

    written = 0;
    if (DecodeStandInVoice(packet, length, out.data(), uint32(out.size()), written, kStandInVoiceRate) !=
        kSteamVoiceOK)
        return 0;
    std::vector<int16> samples(written / 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16(uint16(out[2 * i] | (out[2 * i + 1] << 8)));
    std::vector<uint8> again(3 * samples.size() + 1);
    uint32 encoded = 0;
    if (EncodeStandInVoice(samples.data(), uint32(samples.size()), again.data(), uint32(again.size()), encoded) !=
        samples.size())
        __builtin_trap();
    std::vector<uint8> back(out.size());
    uint32 backWritten = 0;
    if (DecodeStandInVoice(again.data(), encoded, back.data(), uint32(back.size()), backWritten, kStandInVoiceRate) !=
            kSteamVoiceOK ||
        backWritten != written || !std::equal(back.begin(), back.begin() + written, out.begin()))
        __builtin_trap();
    return 0;
}
