// Feeds arbitrary bytes to an HTTP response in pieces whose sizes the input
// chooses, then parses it and looks headers up. Checks that a parsed body
// lies inside the received bytes and is exactly its announced length, and
// that the response never holds more than its limit.
#include <cstddef>
#include <cstdint>

#include "net/HttpTransfer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 65536) return 0;
    const uint32 limit = 64 + uint32(data[0]) * 64;
    const uint32 piece = 1 + data[1] % 37;
    HttpResponse response(limit);
    size_t at = 2;
    bool complete = false;
    while (at < size && !complete) {
        const size_t n = size - at < piece ? size - at : piece;
        complete = response.Feed(data + at, uint32(n));
        at += n;
        if (response.GetSize() > limit) __builtin_trap();
    }
    uint32 length = 0;
    const bool announced = response.GetHeaderUInt("Content-Length", length);
    String value;
    response.GetHeader("Content-Type", value);
    response.GetHeader("Content-Disposition", value);
    if (response.Parse()) {
        if (!announced || response.GetBodyLength() != length) __builtin_trap();
        const uint8* body = response.GetBody();
        if (!body || body < response.GetData() ||
            body + response.GetBodyLength() != response.GetData() + response.GetSize())
            __builtin_trap();
    } else if (response.GetBody() || response.GetBodyLength() != 0) {
        __builtin_trap();
    }
    return 0;
}
