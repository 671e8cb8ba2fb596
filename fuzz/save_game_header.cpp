// Reads arbitrary bytes as a save-game header. A header that reads clean
// writes back into the bytes it was read from; a version other than
// the current one stops the read with the outdated error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Base/ByteBuffer.h"
#include "Base/Log.h"
#include "session/SaveGame.h"
#include "types/ByteArrayArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        SetLogOutput(LogOutputDiscard);
        return true;
    }();
    (void)quiet;
    ByteArrayReader reader;
    reader.SetBuffer(data, size);
    SaveGameHeader header;
    SaveGameHeader::Serialize(reader, header);
    if (reader.GetError() == kArchiveOutdated) {
        if (header.version == kSaveGameVersion || reader.GetPosition() != 4) std::abort();
        return 0;
    }
    if (reader.GetError() != kArchiveOk) return 0;
    const uint32 used = uint32(reader.GetPosition());
    ByteBuffer written;
    ByteArrayWriter writer;
    writer.Begin(written);
    // The date keeps only its low 32 bits, sign-extended when read, so it
    // writes back the same 4 bytes.
    SaveGameHeader::Serialize(writer, header);
    writer.End();
    // The difficulty flag is the last byte: any non-zero byte reads as true
    // and writes back as 1.
    if (written.Size() != used || used == 0 || std::memcmp(written.Data(), data, used - 1) != 0) std::abort();
    if ((written[used - 1] != 0) != (data[used - 1] != 0)) std::abort();
    return 0;
}
