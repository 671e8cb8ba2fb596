// Reads arbitrary bytes as a TrueType file's name table. Every family name
// found must fit the 254-byte name buffer once converted (each UTF-16 unit
// becomes at most three UTF-8 bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "graphics/resources/fonts/TTF.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Array<String> names;
    ReadTrueTypeFamilyNames(data, size, names);
    for (const String& name : names)
        if (name.Length() > 254 * 3 / 2) std::abort();
    return 0;
}
