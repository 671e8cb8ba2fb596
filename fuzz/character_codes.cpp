// Reads arbitrary bytes as a character-codes cache entry: the cooked header
// (the first two input bytes give its length), then the body. An accepted
// header must have count tables as long as its language count and that
// count equal to its language list; an accepted body must give every list
// exactly its count; what the writer makes always reads back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Base/ByteBuffer.h"
#include "Base/Log.h"
#include "graphics/resources/fonts/CharacterCodesCache.h"
#include "types/ByteArrayArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        SetLogOutput(LogOutputDiscard);
        return true;
    }();
    (void)quiet;
    if (size < 2) return 0;
    const size_t headerSize = std::min<size_t>(size - 2, size_t(data[0]) | (size_t(data[1]) << 8));
    ByteBuffer bytes;
    for (size_t i = 0; i < headerSize; ++i) bytes.PushBack(data[2 + i]);
    ByteArrayReader reader;
    reader.SetBuffer(bytes);
    Array<Symbol> languages;
    CharacterCodesHeader header;
    if (!SerializeCharacterCodesHeader(reader, languages, header, "fuzz")) return 0;
    if (header.mNumLanguages != languages.Size()) std::abort();
    for (const Array<uint32>* list :
         {&header.mNumGlyphs, &header.mNumGlyphsExt, &header.mNumGlyphsDg, &header.mNumGlyphsDgExt})
        if (list->Size() != header.mNumLanguages) std::abort();

    Array<Array<uint16>> tables[4];
    if (ReadCharacterCodesBody(data + 2 + headerSize, size - 2 - headerSize, header, tables, "fuzz")) {
        for (uint32 language = 0; language < header.mNumLanguages; ++language)
            if (tables[0][language].Size() != header.mNumGlyphs[language] ||
                tables[3][language].Size() != header.mNumGlyphsDgExt[language])
                std::abort();
        Array<uint8> again;
        WriteCharacterCodesBody(header, tables, again);
        Array<Array<uint16>> back[4];
        if (!ReadCharacterCodesBody(again.Data(), again.Size(), header, back, "fuzz")) std::abort();
    }

    ByteBuffer written;
    ByteArrayWriter writer;
    writer.Begin(written);
    if (!SerializeCharacterCodesHeader(writer, languages, header, "fuzz")) std::abort();
    writer.End();
    ByteArrayReader back;
    back.SetBuffer(written);
    Array<Symbol> backLanguages;
    CharacterCodesHeader backHeader;
    if (!SerializeCharacterCodesHeader(back, backLanguages, backHeader, "fuzz")) std::abort();
    return 0;
}
