// Reads arbitrary bytes as a font's cooked header followed by its data
// stream, as loading a damaged or hostile cache entry would. The first two
// input bytes give the header's length. An accepted header must describe
// per-language tables as long as its language list, with metrics counts
// equal to glyph counts and a kerning count of 0 or 3364; accepted tables
// must hold exactly what the counts say; a header the writer makes always
// reads back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Base/ByteBuffer.h"
#include "Base/Log.h"
#include "graphics/resources/fonts/FontCooked.h"
#include "types/ByteArrayArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        SetLogOutput(LogOutputDiscard);
        return true;
    }();
    (void)quiet;
    if (size < 2) return 0;
    size_t headerSize = std::min<size_t>(size - 2, size_t(data[0]) | (size_t(data[1]) << 8));
    ByteBuffer header;
    for (size_t i = 0; i < headerSize; ++i) header.PushBack(data[2 + i]);
    const uint8_t* stream = data + 2 + headerSize;
    const size_t streamSize = size - 2 - headerSize;

    ByteArrayReader reader;
    reader.SetBuffer(header);
    Array<Symbol> languages;
    FontData font;
    const bool accepted = SerializeFontHeader(reader, languages, font, nullptr);
    if (accepted != (reader.GetError() == kArchiveOk || reader.GetError() == kArchiveWarnings)) std::abort();
    if (!accepted) return 0;
    const size_t count = languages.Size();
    if (font.mGlyphCounts.Size() != count || font.mMetricsCounts.Size() != count ||
        font.mReservedCounts.Size() != count || font.mFallbacks.Size() != count || font.mFacePaths.Size() != count)
        std::abort();
    for (size_t i = 0; i < count; ++i)
        if (font.mMetricsCounts[i] != font.mGlyphCounts[i]) std::abort();
    if (font.mKerningCount != 0 && font.mKerningCount != 3364) std::abort();

    FontTables tables;
    if (ReadFontTables(stream, streamSize, font, tables, nullptr)) {
        for (size_t i = 0; i < count; ++i)
            if (tables.mCodes[i].Size() != font.mGlyphCounts[i] || tables.mRects[i].Size() != font.mGlyphCounts[i] ||
                tables.mMetrics[i].Size() != font.mMetricsCounts[i])
                std::abort();
        if (tables.mKerning.Size() != font.mKerningCount) std::abort();
        // Written back, the tables read again.
        Array<uint8> again;
        WriteFontTables(font, tables, again);
        FontTables back;
        if (!ReadFontTables(again.Data(), again.Size(), font, back, nullptr)) std::abort();
    }

    ByteBuffer written;
    ByteArrayWriter writer;
    writer.Begin(written);
    if (!SerializeFontHeader(writer, languages, font, nullptr)) std::abort();
    writer.End();
    ByteArrayReader back;
    back.SetBuffer(written);
    Array<Symbol> backLanguages;
    FontData backFont;
    if (!SerializeFontHeader(back, backLanguages, backFont, nullptr)) std::abort();
    return 0;
}
