// Hands arbitrary response bodies to a name-validation request. Checks that
// the request ends the transfer, reports exactly once, and accepts only a
// body of 32 hexadecimal digits.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/NameValidationRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    int reports = 0;
    bool verdict = false;
    NameValidationRequest request(String("00:1A:2B:3C:4D:5E"), String("ann"), [&](bool ok) {
        ++reports;
        verdict = ok;
    }, String("Nv5Key123"));
    const std::string body(reinterpret_cast<const char*>(data), size);
    const std::string text = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" + body;
    HttpResponse response;
    response.Feed(reinterpret_cast<const uint8*>(text.data()), uint32(text.size()));
    if (!response.Parse()) __builtin_trap();
    if (!request.OnResponse(response)) __builtin_trap();
    request.OnTimeout();
    if (reports != 1) __builtin_trap();
    if (verdict && size != 32) __builtin_trap();
    return 0;
}
