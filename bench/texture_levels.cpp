// A cooked 1024 x 1024 DXT1 texture entry (header and full level chain,
// 699,064 body bytes) read the way a loader reads it: the header through the
// texture's SerializeCacheHeader, the levels through ReadTextureLevels, each
// level copied to its destination; against one memcpy of the same body
// (the floor). The goal is the reader within 1.3x of the copy.
//
// Setup (untimed): the header is written by the texture itself, the body
// holds pseudo-random block bytes (their values do not matter to the reader).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Base/ByteBuffer.h"
#include "graphics/resources/textures/TextureTypes.h"
#include "types/ByteArrayArchive.h"

namespace {

struct CookedEntry {
    ByteBuffer header;
    std::vector<uint8> body;
};

const CookedEntry& GetEntry() {
    static const CookedEntry* sEntry = [] {
        auto* entry = new CookedEntry();
        Texture texture;
        texture.mSourceWidth = texture.mWidth = 1024;
        texture.mSourceHeight = texture.mHeight = 1024;
        texture.mFormat = FMT_DXT1;
        texture.mResidentLevels = 11;
        texture.mHeaderFlag = 1;
        ByteArrayWriter writer;
        writer.Begin(entry->header);
        texture.SerializeCacheHeader(writer);
        writer.End();
        entry->body.resize(GetChainByteSize(1024, 1024, FMT_DXT1, true, 0));
        uint32 seed = 12345;
        for (uint8& byte : entry->body) {
            seed = seed * 1664525u + 1013904223u;
            byte = uint8(seed >> 24);
        }
        return entry;
    }();
    return *sEntry;
}

void BM_TextureHeaderAndLevelReader(benchmark::State& state) {
    const CookedEntry& entry = GetEntry();
    std::vector<uint8> destination(entry.body.size());
    Array<TextureLevel> levels;
    for (auto _ : state) {
        Texture texture;
        ByteArrayReader reader;
        reader.SetBuffer(entry.header);
        if (!texture.SerializeCacheHeader(reader)) state.SkipWithError("header refused");
        if (!ReadTextureLevels(texture, entry.body.data(), entry.body.size(), levels))
            state.SkipWithError("levels refused");
        uint8* out = destination.data();
        for (const TextureLevel& level : levels) {
            std::memcpy(out, level.data, level.size);
            out += level.size;
        }
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(entry.body.size()));
}
BENCHMARK(BM_TextureHeaderAndLevelReader);

void BM_TextureBodyMemcpy(benchmark::State& state) {
    const CookedEntry& entry = GetEntry();
    std::vector<uint8> destination(entry.body.size());
    for (auto _ : state) {
        std::memcpy(destination.data(), entry.body.data(), entry.body.size());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(entry.body.size()));
}
BENCHMARK(BM_TextureBodyMemcpy);

}  // namespace
