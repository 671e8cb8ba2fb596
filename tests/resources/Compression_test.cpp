#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "Base/Job.h"
#include "Base/Log.h"
#include "resources/cache/Compression.h"

namespace {

using Bytes = std::vector<uint8>;

// Data that LZF shrinks well: words from a small vocabulary with numbers.
Bytes MakeCompressible(size_t n, uint32 seed) {
    static const char* kWords[] = {"mesh ", "texture ", "/Levels/Town/", "Crate", "0.25 ", "vertex ", "\n", "{ }"};
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(n);
    while (out.size() < n) {
        const char* w = kWords[rng() % 8];
        for (; *w && out.size() < n; ++w) out.push_back(uint8(*w));
        if (rng() % 4 == 0 && out.size() < n) out.push_back(uint8('0' + rng() % 10));
    }
    return out;
}

Bytes MakeRandom(size_t n, uint32 seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (uint8& b : out) b = uint8(rng());
    return out;
}

Bytes Compress(const Bytes& data, const ElementLayout* layout = nullptr) {
    Bytes out(size_t(CompressBound(uint32(data.size()))) + 1);
    uint32 size = uint32(out.size());
    EXPECT_TRUE(CompressBlocks(layout, out.data(), size, data.data(), uint32(data.size())));
    out.resize(size);
    return out;
}

struct BlockHeader {
    uint32 stored;
    uint32 raw;
};

// Walks the block headers of a stored form.
std::vector<BlockHeader> ListBlocks(const Bytes& stored) {
    std::vector<BlockHeader> blocks;
    size_t pos = 0;
    while (pos + 4 <= stored.size()) {
        const BlockHeader h{uint32(stored[pos] << 8 | stored[pos + 1]), uint32(stored[pos + 2] << 8 | stored[pos + 3])};
        blocks.push_back(h);
        pos += 4 + h.stored;
    }
    EXPECT_EQ(pos, stored.size());
    return blocks;
}

struct DecodeResult {
    bool ok = true;
    Bytes out;
    uint32 consumed = 0;
};

// Feeds the stored form in pieces of inStep bytes with outputs of outStep
// bytes (0: whole) until no progress is made.
DecodeResult Decode(DecompStream& stream, const Bytes& stored, size_t expected, uint32 inStep, uint32 outStep,
                    const ElementLayout* layout = nullptr) {
    DecodeResult r;
    r.out.assign(expected, 0);
    size_t inPos = 0;
    size_t outPos = 0;
    for (int guard = 0; guard < 10000000; ++guard) {
        uint32 inSize = uint32(std::min<size_t>(inStep ? inStep : stored.size(), stored.size() - inPos));
        uint32 outSize = uint32(std::min<size_t>(outStep ? outStep : expected, expected - outPos));
        if (outSize == 0) break;
        // An exact-size scratch output so that any write past the room is caught.
        Bytes piece(outSize);
        const uint32 room = outSize;
        r.ok = stream.Decompress(layout, piece.data(), outSize, stored.data() + inPos, inSize);
        EXPECT_LE(outSize, room);
        std::memcpy(r.out.data() + outPos, piece.data(), outSize);
        inPos += inSize;
        outPos += outSize;
        r.consumed += inSize;
        if (!r.ok || (inSize == 0 && outSize == 0)) break;
    }
    r.out.resize(outPos);
    return r;
}

}  // namespace

// ---- Framing ------------------------------------------------------------------

TEST(CompressBlocks, SplitsIntoBlocksOfAtMost16KiB) {
    struct Case {
        uint32 size;
        std::vector<uint32> raws;
    };
    const Case cases[] = {
        {1, {1}},
        {16383, {16383}},
        {16384, {16384}},
        {16385, {16384, 1}},
        {32768, {16384, 16384}},
        {40000, {16384, 16384, 7232}},
    };
    for (const Case& c : cases) {
        const Bytes stored = Compress(MakeCompressible(c.size, c.size));
        const std::vector<BlockHeader> blocks = ListBlocks(stored);
        ASSERT_EQ(blocks.size(), c.raws.size()) << c.size;
        for (size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(blocks[i].raw, c.raws[i]) << c.size << " block " << i;
            EXPECT_LE(blocks[i].stored, blocks[i].raw);
        }
        EXPECT_LE(stored.size(), CompressBound(c.size));
    }
}

TEST(CompressBlocks, HeadersAreBigEndian) {
    const Bytes data = MakeCompressible(16385, 7);
    const Bytes stored = Compress(data);
    const std::vector<BlockHeader> blocks = ListBlocks(stored);
    ASSERT_EQ(blocks.size(), 2u);
    // rawLength 16384 = 0x4000: high byte first.
    EXPECT_EQ(stored[2], 0x40);
    EXPECT_EQ(stored[3], 0x00);
    EXPECT_LT(blocks[0].stored, 16384u);  // compressible data is kept compressed
    // The second block holds one byte, which cannot shrink: {0, 1, 0, 1, byte}.
    const size_t second = 4 + blocks[0].stored;
    ASSERT_EQ(stored.size(), second + 5);
    EXPECT_EQ(Bytes(stored.begin() + second, stored.begin() + second + 4), (Bytes{0, 1, 0, 1}));
    EXPECT_EQ(stored[second + 4], data[16384]);
}

TEST(CompressBlocks, IncompressibleDataIsStoredRawWithinTheBound) {
    for (uint32 size : {1u, 100u, 16384u, 16385u, 50000u}) {
        const Bytes data = MakeRandom(size, size);
        const Bytes stored = Compress(data);
        EXPECT_EQ(stored.size(), CompressBound(size)) << size;
        size_t pos = 0;
        size_t done = 0;
        for (const BlockHeader& b : ListBlocks(stored)) {
            EXPECT_EQ(b.stored, b.raw);
            EXPECT_EQ(0, std::memcmp(stored.data() + pos + 4, data.data() + done, b.raw));
            pos += 4 + b.stored;
            done += b.raw;
        }
        EXPECT_EQ(done, size);
    }
}

TEST(CompressBlocks, FailsWhenTheRoomRunsOut) {
    const Bytes random = MakeRandom(20000, 3);
    Bytes out(100000);
    struct Case {
        uint32 room;
        bool ok;
    };
    const uint32 bound = uint32(CompressBound(20000));
    const Case cases[] = {{bound, true}, {bound - 1, false}, {4, false}, {0, false}, {16388, false}};
    for (const Case& c : cases) {
        uint32 size = c.room;
        EXPECT_EQ(CompressBlocks(nullptr, out.data(), size, random.data(), 20000), c.ok) << c.room;
        if (c.ok) EXPECT_EQ(size, bound);
    }
    uint32 size = 0;
    EXPECT_TRUE(CompressBlocks(nullptr, out.data(), size, random.data(), 0));
    EXPECT_EQ(size, 0u);

    ElementLayout bad;
    bad.mStride = 12;
    bad.mCount = 2;
    bad.mSizes[0] = 4;
    bad.mSizes[1] = 4;  // adds up to 8, not 12
    size = uint32(out.size());
    EXPECT_FALSE(CompressBlocks(&bad, out.data(), size, random.data(), 1200));
}

TEST(CompressBound, AddsFourBytesPerBlock) {
    EXPECT_EQ(CompressBound(0), 0u);
    EXPECT_EQ(CompressBound(1), 5u);
    EXPECT_EQ(CompressBound(16384), 16388u);
    EXPECT_EQ(CompressBound(16385), 16393u);
    EXPECT_EQ(CompressBound(0xFFFFFFFFu), 0xFFFFFFFFull + 4ull * 262144ull);
}

// ---- Decoding -------------------------------------------------------------------

TEST(DecompStream, ChunkingDoesNotChangeTheOutput) {
    struct Case {
        const char* what;
        Bytes data;
    };
    const Case cases[] = {
        {"text", MakeCompressible(20000, 1)},
        {"random", MakeRandom(20000, 2)},
        {"one block", MakeCompressible(16384, 3)},
        {"one byte", Bytes{42}},
        {"zeros", Bytes(20001, 0)},
    };
    DecompStream stream;
    ASSERT_TRUE(stream.HasBuffer());
    struct Feed {
        uint32 in, out;
    };
    const Feed feeds[] = {{0, 0}, {1, 0}, {0, 1}, {7, 13}, {1000, 16383}, {65536, 16384}, {3, 32768}, {16388, 100}};
    for (const Case& c : cases) {
        const Bytes stored = Compress(c.data);
        for (const Feed& f : feeds) {
            stream.Reset();
            const DecodeResult r = Decode(stream, stored, c.data.size(), f.in, f.out);
            EXPECT_TRUE(r.ok) << c.what << " in " << f.in << " out " << f.out;
            EXPECT_TRUE(r.out == c.data) << c.what << " in " << f.in << " out " << f.out;
            EXPECT_EQ(r.consumed, stored.size()) << c.what;
            EXPECT_EQ(stream.GetProduced(), c.data.size());
            EXPECT_EQ(stream.GetConsumed(), stored.size());
        }
    }
}

TEST(DecompStream, ShortOutputGoesThroughTheWindowAcrossCalls) {
    const Bytes data = MakeCompressible(16384, 9);
    const Bytes stored = Compress(data);
    DecompStream stream;
    Bytes out(16383);
    uint32 outSize = 16383;
    uint32 inSize = uint32(stored.size());
    ASSERT_TRUE(stream.Decompress(nullptr, out.data(), outSize, stored.data(), inSize));
    EXPECT_EQ(outSize, 16383u);
    EXPECT_EQ(inSize, stored.size());       // the whole block was taken in
    EXPECT_EQ(stream.GetPendingOutput(), 1u);  // one byte waits in the window
    EXPECT_EQ(0, std::memcmp(out.data(), data.data(), 16383));

    uint8 last = 0;
    outSize = 1;
    inSize = 0;
    ASSERT_TRUE(stream.Decompress(nullptr, &last, outSize, nullptr, inSize));
    EXPECT_EQ(outSize, 1u);
    EXPECT_EQ(last, data[16383]);
    EXPECT_EQ(stream.GetPendingOutput(), 0u);
}

TEST(DecompStream, SeekContinuesAtABlockBoundary) {
    const Bytes data = MakeCompressible(40000, 11);
    const Bytes stored = Compress(data);
    const std::vector<BlockHeader> blocks = ListBlocks(stored);
    const uint32 storedOffset = 4 + blocks[0].stored;
    DecompStream stream;
    stream.Seek(16384, storedOffset);
    Bytes rest(data.size() - 16384);
    uint32 outSize = uint32(rest.size());
    uint32 inSize = uint32(stored.size() - storedOffset);
    ASSERT_TRUE(stream.Decompress(nullptr, rest.data(), outSize, stored.data() + storedOffset, inSize));
    EXPECT_EQ(outSize, rest.size());
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), data.begin() + 16384));
    EXPECT_EQ(stream.GetProduced(), data.size());
    EXPECT_EQ(stream.GetConsumed(), stored.size());
}

// ---- Element layouts ---------------------------------------------------------------

TEST(ElementLayout, Stride12GivesThreePlanes) {
    ElementLayout layout;
    layout.mStride = 12;
    layout.mCount = 3;
    layout.mSizes[0] = layout.mSizes[1] = layout.mSizes[2] = 4;
    ASSERT_TRUE(layout.IsValid());

    Bytes records(1200);
    for (uint32 i = 0; i < 100; ++i)
        for (uint32 j = 0; j < 3; ++j) {
            const uint32 value = 0x01000000u * j + i / 8;  // element j of record i
            std::memcpy(&records[i * 12 + j * 4], &value, 4);
        }
    Bytes planar(1200);
    GatherPlanes(layout, planar.data(), records.data(), 1200);
    for (uint32 j = 0; j < 3; ++j)
        for (uint32 i = 0; i < 100; ++i) {
            uint32 value;
            std::memcpy(&value, &planar[j * 400 + i * 4], 4);
            ASSERT_EQ(value, 0x01000000u * j + i / 8) << "plane " << j << " record " << i;
        }

    // The stored block is planar: decoding without the layout shows the planes,
    // decoding with it restores the records.
    const Bytes stored = Compress(records, &layout);
    ASSERT_EQ(ListBlocks(stored).size(), 1u);
    ASSERT_LT(ListBlocks(stored)[0].stored, 1200u);
    DecompStream stream;
    EXPECT_TRUE(Decode(stream, stored, 1200, 0, 0).out == planar);
    stream.Reset();
    const DecodeResult r = Decode(stream, stored, 1200, 0, 0, &layout);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.out == records);
}

TEST(ElementLayout, RoundTripsAnyElementSizesAndPartialRecords) {
    struct Case {
        uint32 count;
        uint32 sizes[4];
        uint32 dataSize;
    };
    const Case cases[] = {
        {3, {4, 4, 4}, 40000},     // 16384 is not a multiple of 12: 4 bytes trail each block
        {4, {1, 2, 8, 1}, 33000},  // single-value elements of every size
        {3, {3, 5, 4}, 20000},     // odd sizes go byte by byte
        {1, {7}, 1000},
        {2, {16, 16}, 16384},
    };
    for (const Case& c : cases) {
        ElementLayout layout;
        layout.mCount = c.count;
        for (uint32 j = 0; j < c.count; ++j) {
            layout.mSizes[j] = c.sizes[j];
            layout.mStride += c.sizes[j];
        }
        // Records whose elements vary slowly, as vertex data does.
        Bytes data(c.dataSize);
        for (size_t i = 0; i < data.size(); ++i) data[i] = uint8((i / layout.mStride) * (1 + i % layout.mStride) / 7);
        const Bytes stored = Compress(data, &layout);
        for (uint32 outStep : {0u, 1u, 1000u, 16384u}) {
            DecompStream stream;
            const DecodeResult r = Decode(stream, stored, data.size(), 997, outStep, &layout);
            EXPECT_TRUE(r.ok) << "stride " << layout.mStride << " out " << outStep;
            EXPECT_TRUE(r.out == data) << "stride " << layout.mStride << " out " << outStep;
        }
    }
}

TEST(ElementLayout, RawBlocksStayInterleaved) {
    ElementLayout layout;
    layout.mStride = 8;
    layout.mCount = 2;
    layout.mSizes[0] = layout.mSizes[1] = 4;
    const Bytes data = MakeRandom(800, 5);
    const Bytes stored = Compress(data, &layout);
    ASSERT_EQ(stored.size(), 804u);
    EXPECT_TRUE(Bytes(stored.begin() + 4, stored.end()) == data);
    DecompStream stream;
    EXPECT_TRUE(Decode(stream, stored, 800, 0, 0, &layout).out == data);
}

// ---- Damaged data ----------------------------------------------------------------------

TEST(DecompStream, ImpossibleHeadersMarkTheStreamDamaged) {
    struct Case {
        const char* what;
        Bytes block;
    };
    const Case cases[] = {
        {"raw length 0", {0, 1, 0, 0, 7}},
        {"raw length above 16384", {0, 1, 0x40, 0x01, 7}},
        {"stored above raw", {0, 3, 0, 2, 1, 2, 3}},
        {"stored 0", {0, 0, 0, 5}},
        {"lzf data that unpacks short", {0, 2, 0, 9, 0, 'a'}},  // one literal, nine promised
        {"lzf data with a bad back reference", {0, 3, 0, 9, 0xE0, 0x10, 0x00}},
    };
    LogCaptureList log;
    ScopedLogCapture capture(&log);
    for (const Case& c : cases) {
        DecompStream stream;
        Bytes out(16384, 0xCD);
        uint32 outSize = uint32(out.size());
        uint32 inSize = uint32(c.block.size());
        EXPECT_FALSE(stream.Decompress(nullptr, out.data(), outSize, c.block.data(), inSize)) << c.what;
        EXPECT_EQ(outSize, 0u) << c.what;
        EXPECT_TRUE(stream.IsDamaged()) << c.what;
        // Damage sticks until the stream is reset.
        outSize = uint32(out.size());
        inSize = 0;
        EXPECT_FALSE(stream.Decompress(nullptr, out.data(), outSize, nullptr, inSize));
        stream.Reset();
        EXPECT_FALSE(stream.IsDamaged());
    }
    EXPECT_GE(log.Count(), uint32(std::size(cases)));
}

TEST(DecompStream, GoodBlocksBeforeADamagedOneAreDelivered) {
    const Bytes data = MakeCompressible(40000, 21);
    Bytes stored = Compress(data);
    const std::vector<BlockHeader> blocks = ListBlocks(stored);
    // Break the second block's LZF data so it unpacks short: its first
    // control byte becomes a literal run longer than the data left.
    const size_t second = 4 + blocks[0].stored;
    ASSERT_LT(blocks[1].stored, blocks[1].raw);
    stored[second + 4] = 0x1F;
    stored.resize(second + 4 + 3);
    stored[second] = 0;
    stored[second + 1] = 3;

    LogCaptureList log;
    ScopedLogCapture capture(&log);
    DecompStream stream;
    const DecodeResult r = Decode(stream, stored, data.size(), 0, 0);
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.out.size(), 16384u);
    EXPECT_TRUE(std::equal(r.out.begin(), r.out.end(), data.begin()));
    EXPECT_FALSE(log.IsEmpty());
}

// Truncated or flipped stored forms, fed in random pieces into exact-size
// outputs. LZF carries no checksum, so a flipped literal byte can unpack to
// a wrong byte of the right length; what must hold is that every block before
// the first damaged one arrives intact, that a truncated form never completes
// and delivers only good bytes, and that nothing is read or written out of
// bounds (the suite also runs under AddressSanitizer).
TEST(DecompStream, CorruptedInputNeverDeliversWrongBytesBeforeTheDamage) {
    std::mt19937 rng(1234);
    LogCaptureList log;
    ScopedLogCapture capture(&log);
    DecompStream stream;
    for (int round = 0; round < 800; ++round) {
        const size_t size = 1 + rng() % 50000;
        const Bytes data = (rng() % 4 == 0) ? MakeRandom(size, round) : MakeCompressible(size, round);
        Bytes stored = Compress(data);
        // Unpacked offset of the block holding each stored byte.
        std::vector<size_t> blockStart(stored.size());
        {
            size_t pos = 0, unpacked = 0;
            for (const BlockHeader& b : ListBlocks(stored)) {
                std::fill(blockStart.begin() + pos, blockStart.begin() + pos + 4 + b.stored, unpacked);
                pos += 4 + b.stored;
                unpacked += b.raw;
            }
        }
        const bool truncate = rng() % 2 == 0;
        size_t intactPrefix = data.size();
        if (truncate) {
            const size_t cut = rng() % stored.size();
            intactPrefix = data.size();  // checked against the original below
            stored.resize(cut);
        } else {
            const int flips = 1 + int(rng() % 4);
            for (int f = 0; f < flips; ++f) {
                const size_t at = rng() % stored.size();
                stored[at] ^= uint8(1u << (rng() % 8));
                intactPrefix = std::min(intactPrefix, blockStart[at]);
            }
        }
        stream.Reset();
        const uint32 inStep = 1 + rng() % 20000;
        const uint32 outStep = 1 + rng() % 40000;
        const DecodeResult r = Decode(stream, stored, data.size(), inStep, outStep);
        ASSERT_LE(r.out.size(), data.size());
        if (truncate) {
            EXPECT_LT(r.out.size(), data.size()) << "round " << round;
            ASSERT_TRUE(std::equal(r.out.begin(), r.out.end(), data.begin())) << "round " << round;
        } else {
            const size_t checked = std::min(intactPrefix, r.out.size());
            ASSERT_TRUE(std::equal(r.out.begin(), r.out.begin() + checked, data.begin())) << "round " << round;
            if (r.ok && r.out.size() == data.size() && stored.size() == r.consumed && r.out != data) {
                // Undetectable at this level: a flip inside block data. The
                // block lengths still had to agree.
                EXPECT_LT(intactPrefix, data.size());
            }
        }
    }
}

// ---- Running as a job ---------------------------------------------------------------------

TEST(DecompStream, RunsAsAJobOnItsOwnRecordOrACopy) {
    const Bytes data = MakeCompressible(30000, 31);
    const Bytes stored = Compress(data);
    JobType type = {"DecompressStreamTest", &RunDecompressJob, 0, 0};

    // Same record in and out.
    {
        DecompStream stream;
        Bytes out(data.size());
        stream.Prepare(nullptr, out.data(), uint32(out.size()), stored.data(), uint32(stored.size()));
        void* outs[] = {&stream};
        const void* ins[] = {&stream};
        EXPECT_EQ(RunJobNow(&type, 1, outs, nullptr, 1, ins, nullptr, 0, nullptr), 0);
        EXPECT_EQ(stream.GetCallProduced(), data.size());
        EXPECT_EQ(stream.GetCallConsumed(), stored.size());
        EXPECT_TRUE(out == data);
    }
    // A separate job record takes the state, runs one step, and is copied back.
    {
        DecompStream owner;
        DecompStream record;
        Bytes out(data.size());
        owner.Prepare(nullptr, out.data(), 20000, stored.data(), uint32(stored.size()));
        void* outs[] = {&record};
        const void* ins[] = {&owner};
        EXPECT_EQ(RunJobNow(&type, 1, outs, nullptr, 1, ins, nullptr, 0, nullptr), 0);
        EXPECT_EQ(record.GetCallProduced(), 20000u);
        owner.CopyStateFrom(record);
        uint32 outSize = uint32(out.size() - 20000);
        uint32 inSize = uint32(stored.size() - owner.GetConsumed());
        ASSERT_TRUE(owner.Decompress(nullptr, out.data() + 20000, outSize, stored.data() + owner.GetConsumed(), inSize));
        EXPECT_EQ(owner.GetProduced(), data.size());
        EXPECT_TRUE(out == data);
    }
    // Missing buffers are refused.
    void* none[] = {nullptr};
    EXPECT_EQ(RunJobNow(&type, 1, none, nullptr, 1, const_cast<const void**>(none), nullptr, 0, nullptr), -1);
}

TEST(LzfWrappers, ReportFailureAsFalse) {
    const Bytes data = MakeCompressible(1000, 41);
    Bytes packed(1000);
    uint32 size = 10;  // too little room
    EXPECT_FALSE(LzfCompress(packed.data(), size, data.data(), 1000));
    size = uint32(packed.size());
    ASSERT_TRUE(LzfCompress(packed.data(), size, data.data(), 1000));
    Bytes unpacked(1000);
    uint32 room = 999;
    EXPECT_FALSE(LzfDecompress(unpacked.data(), room, packed.data(), size));
    room = 1000;
    ASSERT_TRUE(LzfDecompress(unpacked.data(), room, packed.data(), size));
    EXPECT_EQ(room, 1000u);
    EXPECT_TRUE(unpacked == data);
}
