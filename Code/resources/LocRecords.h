#pragma once
// The stored records of the localisation: string-table entries and tables,
// the header every localisation stream begins with, the storage of their
// arrays, and the argument sets messages are formatted with.
//
// Stored form of one entry (binary archives): uint32 name length, the name,
// uint32 number, uint32 text length, the text, uint32 argument count, one
// byte for the bad-placeholder flag. A table record is its name, its number,
// its entry count and the entries. A stream starts with the header words 17
// (the format number of every cache stream) and 15 (the localisation
// layout).
#include <cstdint>

#include "Base/Array.h"
#include "Base/Memory.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Types.h"

class Archive;

NS_DECLARE_HEAP(gHeapLocalizer);  // "Localizer": localisation tables and entries

// Array storage from the "Localizer" heap: n elements at once, begin and end
// at the start and the capacity end n elements further. A request whose size
// overflows is refused (null, with a log line) instead of wrapping.
struct LocalizerHeap {
    static void* Allocate(size_t bytes, size_t alignment);
    static void Free(void* block, size_t bytes);
};

// Logs a refused localisation array size.
void LogLocalizerOverflow(size_t n, size_t size);

template <class T>
struct LocalizerAllocator {
    // Room for n elements; null when n × sizeof(T) does not fit.
    static T* Allocate(size_t n) {
        if (n != 0 && n > SIZE_MAX / sizeof(T)) {
            LogLocalizerOverflow(n, sizeof(T));
            return nullptr;
        }
        return static_cast<T*>(LocalizerHeap::Allocate(n * sizeof(T), alignof(T)));
    }
    // The count is not needed to give the block back.
    static void Free(T* block, size_t) { LocalizerHeap::Free(block, 0); }
};

// One string of a table.
struct LocEntry {
    Symbol name;              // the key inside its table ("Generic_Error" of "Menu/Generic_Error")
    uint32 number = 0;        // handed back with the text by a lookup
    String text;              // placeholders between two "|"
    uint32 argumentCount = 0; // distinct placeholder names (case-insensitive)
    bool badPlaceholder = false;
};

using LocEntryArray = HeapArray<LocEntry, LocalizerHeap>;

// One table of entries.
struct LocTable {
    Symbol name;   // the part of a key before "/"
    uint32 number = 0;
    LocEntryArray entries;
};

using LocTableArray = HeapArray<LocTable, LocalizerHeap>;

// Transfers and checks the two header words. A mismatch sets the archive's
// error to 2 (outdated) and answers false; a first word that does not match
// stops before the second is read.
bool SerializeLocCacheHeader(Archive& archive);

// Transfers count consecutive entries from first, either direction. The
// caller transfers the count and sizes the array before loading.
void SerializeLocEntries(Archive& archive, LocEntry* first, uint32 count);

// Transfers one table record (name, number, entry count, entries). Loading
// checks the count against the bytes the archive has left (an entry takes at
// least 17) before the array is sized; a count that cannot be right is an
// archive error (3) and leaves the table's entries empty. Answers whether the
// archive is still sound.
bool SerializeLocTable(Archive& archive, LocTable& table);

// An argument set of localised messages: fills the named arguments of one
// message from an archive. The registering constructor enters it into the
// process list of argument sets; the destructor takes it out and clears the
// name.
class LocArgs {
public:
    explicit LocArgs(const char* name);
    virtual ~LocArgs();
    LocArgs(const LocArgs&) = delete;
    LocArgs& operator=(const LocArgs&) = delete;

    virtual void Fill(Archive& archive);

    const char* GetName() const { return mName; }
    // The registered sets, newest first (NextRegistered walks on).
    static LocArgs* FirstRegistered();
    LocArgs* NextRegistered() const { return mNext; }
    static LocArgs* FindRegistered(const char* name);

    int16 mId = -1;
    const char* mName = nullptr;

private:
    LocArgs* mNext = nullptr;
};

// The argument set of messages without arguments: "NoArgs", fills nothing.
LocArgs& GetNoArgs();

// A localised message: what it serialises and the argument set it uses.
class LocalizedMessage {
public:
    virtual ~LocalizedMessage() = default;
    virtual void Serialize(Archive& archive) = 0;
    virtual LocArgs* GetArgs() = 0;
};

// The message without arguments: its key; its arguments are "NoArgs".
class PlainLocalizedMessage : public LocalizedMessage {
public:
    PlainLocalizedMessage() = default;
    explicit PlainLocalizedMessage(const String& key) : mKey(key) {}
    void Serialize(Archive& archive) override;
    LocArgs* GetArgs() override { return &GetNoArgs(); }

    String mKey;
};
