#include "resources/LocRecords.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Base/ByteBuffer.h"
#include "types/ByteArrayArchive.h"

namespace {

using Bytes = std::vector<uint8>;

Bytes ToVector(const ByteBuffer& buffer) { return Bytes(buffer.begin(), buffer.end()); }

Bytes Save(void (*write)(Archive&)) {
    ByteBuffer buffer;
    ByteArrayWriter writer;
    writer.Begin(buffer);
    write(writer);
    return ToVector(buffer);
}

TEST(LocCacheHeader, SavesTheTwoWordsAndLoadsOnlyAMatch) {
    ByteBuffer buffer;
    ByteArrayWriter writer;
    writer.Begin(buffer);
    EXPECT_TRUE(SerializeLocCacheHeader(writer));
    EXPECT_EQ(ToVector(buffer), (Bytes{0x11, 0, 0, 0, 0x0F, 0, 0, 0}));

    struct Case {
        Bytes bytes;
        bool ok;
        int32 error;
        int32 consumed;
    };
    const Case cases[] = {
        {{0x11, 0, 0, 0, 0x0F, 0, 0, 0, 0xAA}, true, kArchiveOk, 8},
        {{0x11, 0, 0, 0, 0x0E, 0, 0, 0}, false, kArchiveOutdated, 8},
        // A foreign first word stops before the second is read.
        {{0x10, 0, 0, 0, 0x0F, 0, 0, 0}, false, kArchiveOutdated, 4},
        // A stream cut short is never taken for a matching header.
        {{0x11, 0, 0}, false, kArchiveTruncated, 3},
        {{}, false, kArchiveTruncated, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        ByteArrayReader reader;
        reader.SetBuffer(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(SerializeLocCacheHeader(reader), c.ok);
        EXPECT_EQ(reader.GetError(), c.error);
        EXPECT_EQ(reader.GetPosition(), c.consumed);
    }
}

TEST(LocEntries, StoredFormIsFieldByField) {
    const Bytes bytes = Save([](Archive& a) {
        LocEntry entry;
        entry.name = Symbol("Ok");
        entry.number = 3;
        entry.text = "Fine";
        SerializeLocEntries(a, &entry, 1);
    });
    EXPECT_EQ(bytes, (Bytes{0x02, 0, 0, 0, 0x4F, 0x6B, 0x03, 0, 0, 0, 0x04, 0, 0, 0, 0x46, 0x69, 0x6E, 0x65, 0, 0, 0,
                            0, 0}));
    EXPECT_TRUE(Save([](Archive& a) { SerializeLocEntries(a, nullptr, 0); }).empty());
}

TEST(LocTableRecord, RoundTripsNameNumberAndEntries) {
    LocTable table;
    table.name = Symbol("Menu");
    table.number = 9;
    table.entries.Resize(2);
    table.entries[0].name = Symbol("Generic_Error");
    table.entries[0].text = "Failed |Reason|";
    table.entries[0].argumentCount = 1;
    table.entries[1].name = Symbol("Shared_CRLN");
    table.entries[1].number = 4;
    table.entries[1].badPlaceholder = true;
    ByteBuffer buffer;
    ByteArrayWriter writer;
    writer.Begin(buffer);
    ASSERT_TRUE(SerializeLocTable(writer, table));

    LocTable loaded;
    ByteArrayReader reader;
    reader.SetBuffer(buffer);
    ASSERT_TRUE(SerializeLocTable(reader, loaded));
    EXPECT_TRUE(reader.IsAtEnd());
    EXPECT_STREQ(loaded.name.c_str(), "Menu");
    EXPECT_EQ(loaded.number, 9u);
    ASSERT_EQ(loaded.entries.Size(), 2u);
    EXPECT_STREQ(loaded.entries[0].name.c_str(), "Generic_Error");
    EXPECT_STREQ(loaded.entries[0].text.CStr(), "Failed |Reason|");
    EXPECT_EQ(loaded.entries[0].argumentCount, 1u);
    EXPECT_EQ(loaded.entries[1].number, 4u);
    EXPECT_TRUE(loaded.entries[1].badPlaceholder);
}

// name "T" (5 bytes), number, count, then 40 bytes of anything.
Bytes TableWithCount(uint32 count, size_t tail) {
    Bytes bytes{0x01, 0, 0, 0, 'T', 7, 0, 0, 0};
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8(count >> (8 * i)));
    bytes.resize(bytes.size() + tail, 0);
    return bytes;
}

TEST(LocTableRecord, CountTheStreamCannotHoldIsAnErrorWithNothingAllocated) {
    struct Case {
        uint32 count;
        size_t tail;
        bool ok;
    };
    // 40 bytes hold at most two entries of the least size (17 bytes).
    const Case cases[] = {{0xFFFFFFFFu, 40, false}, {3, 40, false}, {2, 34, true}, {0, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        const Bytes bytes = TableWithCount(c.count, c.tail);
        ByteArrayReader reader;
        reader.SetBuffer(bytes.data(), bytes.size());
        LocTable table;
        FoldHeapCounters();
        const size_t allocsBefore = gHeapLocalizer.mTotalAllocs;
        EXPECT_EQ(SerializeLocTable(reader, table), c.ok);
        FoldHeapCounters();
        if (!c.ok) {
            EXPECT_EQ(reader.GetError(), kArchiveFailed);
            EXPECT_EQ(gHeapLocalizer.mTotalAllocs, allocsBefore);
            EXPECT_TRUE(table.entries.IsEmpty());
        } else {
            EXPECT_EQ(table.entries.Size(), c.count);
        }
    }
}

TEST(LocalizerAllocator, RefusesASizeThatOverflows) {
    EXPECT_EQ(LocalizerAllocator<LocEntry>::Allocate(SIZE_MAX / 8), nullptr);
    FoldHeapCounters();
    const size_t live = gHeapLocalizer.mLiveAllocs;
    LocEntry* block = LocalizerAllocator<LocEntry>::Allocate(4);
    ASSERT_NE(block, nullptr);
    FoldHeapCounters();
    EXPECT_EQ(gHeapLocalizer.mLiveAllocs, live + 1);
    LocalizerAllocator<LocEntry>::Free(block, 123);
    FoldHeapCounters();
    EXPECT_EQ(gHeapLocalizer.mLiveAllocs, live);
}

TEST(LocArgs, PlainMessagesShareNoArgsAndDestroyedSetsLeaveTheList) {
    PlainLocalizedMessage a("Menu/A");
    PlainLocalizedMessage b;
    EXPECT_EQ(a.GetArgs(), b.GetArgs());
    EXPECT_STREQ(a.GetArgs()->GetName(), "NoArgs");
    EXPECT_EQ(a.GetArgs()->mId, -1);
    EXPECT_EQ(LocArgs::FindRegistered("NoArgs"), a.GetArgs());
    {
        LocArgs custom("ScoreArgs");
        EXPECT_EQ(LocArgs::FindRegistered("ScoreArgs"), &custom);
    }
    EXPECT_EQ(LocArgs::FindRegistered("ScoreArgs"), nullptr);
    EXPECT_EQ(LocArgs::FindRegistered("NoArgs"), a.GetArgs());
}

}  // namespace

// A table loaded again over one that already holds entries: the stream's
// entries replace every field of the old ones, and a refused stream leaves
// the table empty rather than holding the previous load.
TEST(LocTableRecord, LoadingAgainReplacesTheOldEntries) {
    LocTable saved;
    saved.name = Symbol("Menu");
    saved.entries.Resize(1);
    saved.entries[0].name = Symbol("Short");
    saved.entries[0].text = "a";
    ByteBuffer buffer;
    ByteArrayWriter writer;
    writer.Begin(buffer);
    ASSERT_TRUE(SerializeLocTable(writer, saved));
    const Bytes refused = TableWithCount(3, 40);

    struct Case {
        const Bytes* bytes;  // null: the saved table
        bool ok;
    };
    const Case cases[] = {{nullptr, true}, {&refused, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ok);
        LocTable table;
        table.entries.Resize(3);
        for (LocEntry& e : table.entries) {
            e.name = Symbol("Old");
            e.number = 5;
            e.text = "an older text, long enough to live outside the string itself";
            e.argumentCount = 2;
            e.badPlaceholder = true;
        }
        ByteArrayReader reader;
        if (c.bytes)
            reader.SetBuffer(c.bytes->data(), c.bytes->size());
        else
            reader.SetBuffer(buffer);
        EXPECT_EQ(SerializeLocTable(reader, table), c.ok);
        if (!c.ok) {
            EXPECT_TRUE(table.entries.IsEmpty());
            continue;
        }
        ASSERT_EQ(table.entries.Size(), 1u);
        const LocEntry& e = table.entries[0];
        EXPECT_STREQ(e.name.c_str(), "Short");
        EXPECT_EQ(e.number, 0u);
        EXPECT_STREQ(e.text.CStr(), "a");
        EXPECT_EQ(e.argumentCount, 0u);
        EXPECT_FALSE(e.badPlaceholder);
    }
}

// Large tables are read in runs of entries; every field of every entry
// arrives whichever run it falls in, and damage anywhere (a name holding a
// NUL, a length past the archive's limit, a stream cut inside an entry)
// refuses the table with the archive's error, as reading entry by entry does.
TEST(LocTableRecord, LongTablesLoadEveryEntryAndRefuseDamageAnywhere) {
    constexpr uint32 kCount = 150;
    LocTable saved;
    saved.name = Symbol("Long");
    saved.entries.Resize(kCount);
    for (uint32 i = 0; i < kCount; ++i) {
        LocEntry& e = saved.entries[i];
        e.name = i == 70 ? Symbol() : Symbol(("Line_" + std::to_string(i % 120)).c_str());
        e.number = i * 3;
        e.text = ("text " + std::to_string(i)).c_str();
        e.argumentCount = i % 4;
        e.badPlaceholder = i % 5 == 0;
    }
    ByteBuffer buffer;
    ByteArrayWriter writer;
    writer.Begin(buffer);
    ASSERT_TRUE(SerializeLocTable(writer, saved));
    const Bytes sound = ToVector(buffer);

    // Offset of entry i's name length in the stream (table name "Long", number, count first).
    auto entryAt = [&](uint32 index) {
        size_t at = 4 + 4 + 4 + 4;
        for (uint32 i = 0; i < index; ++i) {
            at += 4 + saved.entries[i].name.Length() + 4;
            at += 4 + saved.entries[i].text.Length() + 4 + 1;
        }
        return at;
    };
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        int32 error;
    };
    const Case cases[] = {
        {"sound", [](Bytes&) {}, kArchiveOk},
        {"NUL in a name inside a run", [&](Bytes& b) { b[entryAt(90) + 4 + 2] = 0; }, kArchiveFailed},
        {"name length past the limit",
         [&](Bytes& b) {
             const size_t at = entryAt(5);
             b[at + 2] = 0x30;  // 0x300000 and more
         },
         kArchiveFailed},
        {"cut inside the last entry", [&](Bytes& b) { b.resize(b.size() - 3); }, kArchiveTruncated},
        // The last entry's text claims 2 bytes where the stream ends 13 bytes
        // after its number: one byte short of its flag.
        {"text length past the end with only a short tail left",
         [&](Bytes& b) {
             const size_t number = entryAt(kCount - 1) + 4 + saved.entries[kCount - 1].name.Length();
             b.resize(number + 13);
             b[number + 4] = 2;
             b[number + 5] = b[number + 6] = b[number + 7] = 0;
         },
         kArchiveTruncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes damaged = sound;
        c.damage(damaged);
        // A copy holds exactly the stream, so a read past its end leaves the block.
        const Bytes bytes(damaged.begin(), damaged.end());
        ByteArrayReader reader;
        reader.SetBuffer(bytes.data(), bytes.size());
        LocTable loaded;
        const bool ok = SerializeLocTable(reader, loaded);
        EXPECT_EQ(ok, c.error == kArchiveOk);
        EXPECT_EQ(reader.GetError(), c.error);
        if (!ok) {
            EXPECT_TRUE(loaded.entries.IsEmpty());
            continue;
        }
        EXPECT_TRUE(reader.IsAtEnd());
        ASSERT_EQ(loaded.entries.Size(), kCount);
        for (uint32 i = 0; i < kCount; ++i) {
            SCOPED_TRACE(i);
            const LocEntry& e = loaded.entries[i];
            const LocEntry& s = saved.entries[i];
            EXPECT_EQ(e.name, s.name);
            EXPECT_EQ(e.number, s.number);
            EXPECT_STREQ(e.text.CStr(), s.text.CStr());
            EXPECT_EQ(e.argumentCount, s.argumentCount);
            EXPECT_EQ(e.badPlaceholder, s.badPlaceholder);
        }
    }
}
