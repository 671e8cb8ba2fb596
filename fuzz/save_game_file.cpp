// Reads arbitrary bytes as a save-game file. Whatever is accepted must
// write back into a file that reads clean with the same content; whatever
// is refused must leave no half-read lists behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Base/ByteBuffer.h"
#include "Base/Log.h"
#include "session/SaveGame.h"
#include "types/ByteArrayArchive.h"

namespace {

bool SameCounts(const SaveGameContent& a, const SaveGameContent& b) {
    return a.savedObjects.Size() == b.savedObjects.Size() &&
           a.secondKindObjects.Size() == b.secondKindObjects.Size() &&
           a.deletedObjects.Size() == b.deletedObjects.Size() && a.placements.Size() == b.placements.Size() &&
           a.inventoryNames.Size() == b.inventoryNames.Size();
}

bool Empty(const SaveGameContent& c) {
    return c.savedObjects.IsEmpty() && c.secondKindObjects.IsEmpty() && c.deletedObjects.IsEmpty() &&
           c.placements.IsEmpty() && c.inventoryNames.IsEmpty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        SetLogOutput(LogOutputDiscard);
        return true;
    }();
    (void)quiet;
    SaveGameContent content;
    String reason;
    const int32 error = ReadSaveGameFile(data, size, content, nullptr, reason);
    if (error != 0) {
        if (!Empty(content) || reason.IsEmpty()) std::abort();
        return 0;
    }
    ByteBuffer written;
    ByteArrayWriter writer;
    writer.Begin(written);
    WriteSaveGameFile(writer, content, nullptr);
    writer.End();
    SaveGameContent back;
    if (ReadSaveGameFile(written.Data(), written.Size(), back, nullptr, reason) != 0) std::abort();
    if (!SameCounts(content, back)) std::abort();
    if (back.header.originalLevel != content.header.originalLevel || back.header.title != content.header.title ||
        back.header.playTime != content.header.playTime || back.header.chapterNumber != content.header.chapterNumber)
        std::abort();
    return 0;
}
