// Walks arbitrary bytes as a voice datagram: every chunk handed on lies
// inside the datagram, is not empty, and the chunks handed on follow one
// another without gaps or overlaps.
#include <cstddef>
#include <cstdint>

#include "net/VoiceMgrCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kVoiceReceiveSize) return 0;
    const uint8* next = data;
    WalkVoiceDatagram(data, uint32(size), [&](uint8 id, const uint8* voice, uint32 length) {
        if (length == 0 || voice < data || voice + length > data + size) __builtin_trap();
        if (voice != next + kVoiceChunkHeader) __builtin_trap();
        next = voice + length;
        return id != 0xEE;  // one id stands for a talker nobody knows
    });
    return 0;
}
