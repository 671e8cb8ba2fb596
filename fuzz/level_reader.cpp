// Reads arbitrary bytes as a level file. Whatever is accepted must survive
// a write and a second read unchanged: the writer quotes and escapes every
// line that would otherwise read back differently.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Base/Log.h"
#include "resources/LevelFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        SetLogOutput(LogOutputDiscard);
        return true;
    }();
    (void)quiet;
    const String text(reinterpret_cast<const char*>(data), uint32(size));
    LevelFile file;
    if (!ParseLevelFile(text, file, "fuzz")) return 0;
    if (file.version == 0 || file.version > kLevelFileVersion) std::abort();
    String written;
    if (!WriteLevelFile(file, written)) {
        // Only a class path that cannot stand on one line is refused; the
        // reader never produces one with a line break, but can an empty one.
        bool empty = false;
        for (const LevelFileBlock& block : file.blocks) empty |= block.classPath.IsEmpty();
        if (!empty) std::abort();
        return 0;
    }
    LevelFile back;
    if (!ParseLevelFile(written, back, "fuzz")) std::abort();
    if (back.blocks.Size() != file.blocks.Size()) std::abort();
    for (size_t i = 0; i < file.blocks.Size(); ++i) {
        const LevelFileBlock& a = file.blocks[i];
        const LevelFileBlock& b = back.blocks[i];
        if (std::strcmp(a.classPath.CStr(), b.classPath.CStr()) != 0) std::abort();
        if (a.text.Length() != b.text.Length() || std::memcmp(a.text.CStr(), b.text.CStr(), a.text.Length()) != 0)
            std::abort();
    }
    return 0;
}
