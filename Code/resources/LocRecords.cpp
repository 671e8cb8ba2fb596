#include "resources/LocRecords.h"

#include <cstring>

#include "Base/Log.h"
#include "resources/ResourceMgr.h"
#include "types/Archive.h"
#include "types/ByteArrayArchive.h"

NS_DEFINE_HEAP(gHeapLocalizer, "Localizer");

namespace {

constexpr uint32 kLocFormatWord = 17;
constexpr uint32 kLocLayoutWord = 15;
// The least bytes one stored entry takes: two lengths, the number, the
// argument count and the flag.
constexpr uint32 kLocEntryMinBytes = 17;

// The registered argument sets, newest first. Constant-initialised so sets
// made during static initialisation find it ready.
LocArgs* sFirstArgs = nullptr;

// Passes one header word through the archive; false when a load gave
// another value or nothing.
bool CheckWord(Archive& archive, uint32 expected) {
    uint32 word = expected;
    const uint32 mark = archive.RefusedMark();
    archive.SerializeUInt32(word);
    if (archive.IsLoading() && !archive.LoadDelivered(mark)) return false;
    return word == expected;
}

uint32 LocWord(const uint8* p) {
    return uint32(p[0]) | uint32(p[1]) << 8 | uint32(p[2]) << 16 | uint32(p[3]) << 24;
}

// Where one stored entry's fields stand in a reader's bytes.
struct LocEntrySpan {
    const uint8* number;  // the number; the text's length follows
    const char* text;
    uint32 textLength;
    const uint8* tail;    // the argument count, then the flag
};

// Finds the entry at p when all of it lies before end and the archive calls
// would read every field without an error (lengths within the archive's
// limit, a name without NUL bytes); false otherwise.
bool FindLocEntry(const uint8* p, const uint8* end, const char*& name, uint32& nameLength, LocEntrySpan& span) {
    const uint64 room = uint64(end - p);
    if (room < kLocEntryMinBytes) return false;
    nameLength = LocWord(p);
    if (nameLength > kArchiveMaxStringLength || nameLength > room - kLocEntryMinBytes) return false;
    name = reinterpret_cast<const char*>(p + 4);
    if (!Archive::IsNameText(name, nameLength)) return false;
    span.number = p + 4 + nameLength;
    span.textLength = LocWord(span.number + 4);
    // From the number on: number and text length (8), the text, the argument
    // count and the flag (5). The name check above leaves at least 13 bytes.
    const uint64 afterName = uint64(end - span.number);
    if (span.textLength > kArchiveMaxStringLength || span.textLength > afterName - 13) return false;
    span.text = reinterpret_cast<const char*>(span.number + 8);
    span.tail = span.number + 8 + span.textLength;
    return true;
}

// Loads count entries from a byte array reader, reading each field as
// SerializeLocEntries does. Runs of sound entries are read straight from the
// bytes with their names interned together, so the symbol table's lookups
// overlap; an entry that needs the archive's error handling is read through
// the archive.
void LoadLocEntriesBatched(ByteArrayReader& reader, LocEntry* first, uint32 count) {
    constexpr uint32 kLocRun = 64;
    const char* names[kLocRun];
    uint32 nameLengths[kLocRun];
    LocEntrySpan spans[kLocRun];
    Symbol symbols[kLocRun];
    uint32 done = 0;
    while (done < count && !reader.HasFailed()) {
        const uint8* p = reader.GetCursor();
        uint32 n = 0;
        while (n < kLocRun && done + n < count && FindLocEntry(p, reader.mEnd, names[n], nameLengths[n], spans[n])) {
            p = spans[n].tail + 5;
            ++n;
        }
        if (n == 0) {
            SerializeLocEntries(reader, first + done, 1);
            ++done;
            continue;
        }
        Symbol::InternMany(names, nameLengths, symbols, n);
        for (uint32 j = 0; j < n; ++j) {
            LocEntry& entry = first[done + j];
            const LocEntrySpan& span = spans[j];
            entry.name = symbols[j];
            entry.number = LocWord(span.number);
            entry.text.Assign(span.text, span.textLength);
            entry.argumentCount = LocWord(span.tail);
            entry.badPlaceholder = span.tail[4] != 0;
        }
        reader.Skip(uint32(p - reader.GetCursor()));
        done += n;
    }
    // A failed reader refuses every further read; the entries left keep what they held.
    if (done < count) SerializeLocEntries(reader, first + done, count - done);
}

}  // namespace

void* LocalizerHeap::Allocate(size_t bytes, size_t alignment) {
    return MemAllocAligned(&gHeapLocalizer, alignment < 8 ? 8 : alignment, bytes, true);
}

void LocalizerHeap::Free(void* block, size_t) { MemFree(&gHeapLocalizer, block); }

void LogLocalizerOverflow(size_t n, size_t size) {
    gLogResources.Print(kLogError, "Localisation array of %zu elements of %zu bytes is too large; refused", n,
                        size);
}

bool SerializeLocCacheHeader(Archive& archive) {
    if (!CheckWord(archive, kLocFormatWord) || !CheckWord(archive, kLocLayoutWord)) {
        archive.Fail(kArchiveOutdated);
        return false;
    }
    return true;
}

void SerializeLocEntries(Archive& archive, LocEntry* first, uint32 count) {
    for (uint32 i = 0; i < count; ++i) {
        LocEntry& entry = first[i];
        archive.SerializeSymbol(entry.name);
        archive.SerializeUInt32(entry.number);
        archive.SerializeString(entry.text);
        archive.SerializeUInt32(entry.argumentCount);
        archive.SerializeBool(entry.badPlaceholder);
    }
}

bool SerializeLocTable(Archive& archive, LocTable& table) {
    archive.SerializeSymbol(table.name);
    archive.SerializeUInt32(table.number);
    if (!archive.IsLoading()) {
        uint32 count = uint32(table.entries.Size());
        archive.SerializeUInt32(count);
        SerializeLocEntries(archive, table.entries.Data(), count);
        return !archive.HasFailed();
    }

    uint32 count = 0;
    const uint32 mark = archive.RefusedMark();
    archive.SerializeUInt32(count);
    if (!archive.LoadDelivered(mark) || archive.HasFailed()) {
        table.entries.Resize(0);
        return false;
    }

    if (auto* reader = dynamic_cast<ByteArrayReader*>(&archive)) {
        // Every entry takes bytes: a count the rest of the stream cannot hold
        // is damage, refused before anything is sized from it.
        if (uint64(count) * kLocEntryMinBytes > reader->GetRemaining()) {
            gLogResources.Print(kLogError,
                                "Localisation table %s claims %u entries but only %u bytes are left; refused",
                                table.name.c_str(), count, reader->GetRemaining());
            archive.Fail(kArchiveFailed);
            table.entries.Resize(0);
            return false;
        }
        // A table loaded again keeps its entries and their storage: every
        // field is read over, and the texts reuse the room they already have.
        table.entries.Resize(count);
        LoadLocEntriesBatched(*reader, table.entries.Data(), count);
    } else {
        table.entries.Resize(0);
        // An archive that cannot tell its length: grow one entry at a time
        // and stop at the first that does not arrive.
        for (uint32 i = 0; i < count; ++i) {
            LocEntry& entry = table.entries.EmplaceBack();
            SerializeLocEntries(archive, &entry, 1);
            if (archive.HasFailed()) {
                table.entries.PopBack();
                break;
            }
        }
    }
    if (archive.HasFailed()) {
        table.entries.Clear();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------

LocArgs::LocArgs(const char* name) : mName(name), mNext(sFirstArgs) { sFirstArgs = this; }

LocArgs::~LocArgs() {
    for (LocArgs** link = &sFirstArgs; *link; link = &(*link)->mNext) {
        if (*link == this) {
            *link = mNext;
            break;
        }
    }
    mNext = nullptr;
    mName = nullptr;
}

void LocArgs::Fill(Archive&) {}

LocArgs* LocArgs::FirstRegistered() { return sFirstArgs; }

LocArgs* LocArgs::FindRegistered(const char* name) {
    for (LocArgs* args = sFirstArgs; args; args = args->mNext)
        if (args->mName && name && std::strcmp(args->mName, name) == 0) return args;
    return nullptr;
}

namespace {
// Shared by every message without arguments; registered at start-up.
LocArgs gNoArgs("NoArgs");
}  // namespace

LocArgs& GetNoArgs() { return gNoArgs; }

void PlainLocalizedMessage::Serialize(Archive& archive) { archive.SerializeString(mKey); }
