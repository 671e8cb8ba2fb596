// Reads arbitrary bytes as a localisation stream: the header, then table
// records until the data ends or goes bad. Checks that no table is sized
// beyond what the bytes could hold and that a table read cleanly writes back
// to as many bytes as it came from, stably.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Base/ByteBuffer.h"
#include "resources/LocRecords.h"
#include "types/ByteArrayArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    ByteArrayReader reader;
    reader.SetBuffer(data, size);
    if (!SerializeLocCacheHeader(reader)) {
        if (reader.GetError() == kArchiveOk) __builtin_trap();
        return 0;
    }
    for (int tables = 0; tables < 64 && !reader.IsAtEnd(); ++tables) {
        const uint32 start = uint32(reader.GetPosition());
        LocTable table;
        if (!SerializeLocTable(reader, table)) {
            if (!table.entries.IsEmpty()) __builtin_trap();
            break;
        }
        const uint32 end = uint32(reader.GetPosition());
        if (table.entries.Size() * 17 > end - start) __builtin_trap();
        // Written back, the table is as long as what it was read from, and
        // reading and writing that again changes nothing.
        ByteBuffer again;
        ByteArrayWriter writer;
        writer.Begin(again);
        SerializeLocTable(writer, table);
        if (again.Size() != end - start) __builtin_trap();
        ByteArrayReader second;
        second.SetBuffer(again);
        LocTable copy;
        if (!SerializeLocTable(second, copy)) __builtin_trap();
        ByteBuffer third;
        ByteArrayWriter thirdWriter;
        thirdWriter.Begin(third);
        SerializeLocTable(thirdWriter, copy);
        if (third.Size() != again.Size() || std::memcmp(third.Data(), again.Data(), again.Size()) != 0)
            __builtin_trap();
    }
    return 0;
}
