#include "net/steam/StandInVoice.h"

#include <vector>

#include "net/steam/SteamworksApi.h"

namespace {

constexpr uint32 kStandInVoiceMaxGroups = 3;

uint32 StandInVoiceZigzag(int32 delta) { return delta >= 0 ? uint32(delta) << 1 : (uint32(-delta) << 1) - 1; }

int32 StandInVoiceUnzigzag(uint32 value) { return (value & 1) ? -int32((value + 1) >> 1) : int32(value >> 1); }

uint32 StandInVoiceGroups(uint32 value) {
    uint32 groups = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++groups;
    }
    return groups;
}

}  // namespace

uint32 StandInVoiceSize(const int16* samples, uint32 count) {
    uint32 size = 0;
    int32 previous = 0;
    for (uint32 i = 0; i < count; ++i) {
        size += StandInVoiceGroups(StandInVoiceZigzag(int32(samples[i]) - previous));
        previous = samples[i];
    }
    return size;
}

uint32 EncodeStandInVoice(const int16* samples, uint32 count, uint8* out, uint32 capacity, uint32& written) {
    written = 0;
    int32 previous = 0;
    uint32 taken = 0;
    for (; taken < count; ++taken) {
        uint32 value = StandInVoiceZigzag(int32(samples[taken]) - previous);
        if (written + StandInVoiceGroups(value) > capacity) break;
        while (value >= 0x80) {
            out[written++] = uint8(value | 0x80);
            value >>= 7;
        }
        out[written++] = uint8(value);
        previous = samples[taken];
    }
    return taken;
}

int32 DecodeStandInVoice(const uint8* data, uint32 size, uint8* out, uint32 capacity, uint32& written,
                         uint32 sampleRate) {
    written = 0;
    if (sampleRate < kStandInVoiceMinRate || sampleRate > kStandInVoiceMaxRate || (size && !data))
        return kSteamVoiceDataCorrupted;
    std::vector<int16> samples;
    samples.reserve(size);
    int32 previous = 0;
    uint32 at = 0;
    while (at < size) {
        uint32 value = 0;
        uint32 groups = 0;
        for (;;) {
            if (at >= size || groups == kStandInVoiceMaxGroups) return kSteamVoiceDataCorrupted;
            const uint8 byte = data[at++];
            value |= uint32(byte & 0x7F) << (7 * groups);
            ++groups;
            if (!(byte & 0x80)) break;
        }
        const int32 sample = previous + StandInVoiceUnzigzag(value);
        if (sample < -32768 || sample > 32767) return kSteamVoiceDataCorrupted;
        samples.push_back(int16(sample));
        previous = sample;
    }
    const uint64 outCount = uint64(samples.size()) * sampleRate / kStandInVoiceRate;
    const uint64 needed = outCount * 2;
    if (needed > capacity) {
        written = uint32(needed);
        return kSteamVoiceBufferTooSmall;
    }
    for (uint64 i = 0; i < outCount; ++i) {
        const uint16 sample = uint16(samples[size_t(i * kStandInVoiceRate / sampleRate)]);
        out[2 * i] = uint8(sample & 0xFF);
        out[2 * i + 1] = uint8(sample >> 8);
    }
    written = uint32(needed);
    return kSteamVoiceOK;
}
