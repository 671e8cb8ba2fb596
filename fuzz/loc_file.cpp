// Parses arbitrary bytes as a localisation source file (UTF-16 records).
// Accepted input must be of even length and begin with a byte-order mark;
// every row has one value per language, and a row's key is never empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "resources/LocFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    static const Symbol languages[] = {Symbol("_en"), Symbol("_fr"), Symbol("_jp")};
    Array<LocRow> rows;
    const bool accepted = ParseLocFileBytes(data, size, languages, 3, rows);
    if (!accepted) {
        if (!rows.IsEmpty()) std::abort();
        return 0;
    }
    if (size % 2) std::abort();
    for (const LocRow& row : rows) {
        if (row.mKey.IsEmpty() || row.mValues.Size() != 3) std::abort();
        (void)GetEntryText(row, 2, 0);
    }
    return 0;
}
