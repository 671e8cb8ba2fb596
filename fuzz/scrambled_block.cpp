// Feeds arbitrary bytes to the scrambled-block decoder (with and without a
// checksum, with and without a terminator) and checks that a result is either
// empty or sized within what the block can hold. Then encodes the bytes and
// checks that decoding gives them back exactly.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Base/Log.h"
#include "resources/ScrambledText.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

const ScrambleKey& Key() {
    static ScrambleKey key = [] {
        ScrambleKey k;
        k.AddPart(String("FuzzKeyPartNumberOne"));
        k.AddPart(String("file.npkg"));
        return k;
    }();
    return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        SetLogOutput(LogOutputDiscard);
        return true;
    }();
    (void)quiet;
    ByteBuffer block(data, size);
    for (int mode = 0; mode < 4; ++mode) {
        const bool checksum = (mode & 1) != 0;
        const bool terminate = (mode & 2) != 0;
        ByteBuffer out;
        const bool ok = DecodeBlock(Key(), block, out, checksum, terminate);
        if (!ok) {
            Check(out.IsEmpty());
            continue;
        }
        // LZF expands at most 88-fold.
        Check(out.Size() <= 90 * size + 64 + 1);
        if (terminate) Check(!out.IsEmpty() && out.Back() == 0);
    }
    if (size <= 4096) {
        for (bool checksum : {false, true}) {
            ByteBuffer encoded;
            if (!EncodeBlock(Key(), block, encoded, checksum)) continue;
            ByteBuffer decoded;
            Check(DecodeBlock(Key(), encoded, decoded, checksum, false));
            Check(decoded.Size() == size && (size == 0 || std::memcmp(decoded.Data(), data, size) == 0));
        }
    }
    return 0;
}
