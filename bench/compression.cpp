// LZF block decoding: the decompression stream against calling liblzf on the
// same blocks directly. The stream should cost less than 10% over the raw
// loop when fed whole resources or 64 KB cache pages.
#include <benchmark/benchmark.h>

#include <liblzf/lzf.h>

#include <cstring>
#include <random>
#include <vector>

#include "resources/cache/Compression.h"

namespace {

// A resource of words mixed with noise: about 1.6:1, many short matches.
const std::vector<uint8>& Resource() {
    static const std::vector<uint8> data = [] {
        static const char* kWords[] = {"mesh ", "texture ", "/Levels/Town/", "Crate", "0.25 ", "vertex ", "\n", "{ }"};
        std::mt19937 rng(1);
        std::vector<uint8> out;
        const size_t n = 4u << 20;
        out.reserve(n);
        while (out.size() < n) {
            const char* w = kWords[rng() % 8];
            for (; *w && out.size() < n; ++w) out.push_back(uint8(*w));
            for (int i = 0; i < 3 && out.size() < n; ++i) out.push_back(uint8(rng()));
        }
        return out;
    }();
    return data;
}

const std::vector<uint8>& Stored() {
    static const std::vector<uint8> stored = [] {
        const std::vector<uint8>& data = Resource();
        std::vector<uint8> out(size_t(CompressBound(uint32(data.size()))));
        uint32 size = uint32(out.size());
        if (!CompressBlocks(nullptr, out.data(), size, data.data(), uint32(data.size()))) std::abort();
        out.resize(size);
        return out;
    }();
    return stored;
}

void RawLzf(benchmark::State& state) {
    const std::vector<uint8>& stored = Stored();
    std::vector<uint8> out(Resource().size());
    for (auto _ : state) {
        size_t in = 0;
        size_t produced = 0;
        while (in + 4 <= stored.size()) {
            const uint32 s = uint32(stored[in] << 8 | stored[in + 1]);
            const uint32 r = uint32(stored[in + 2] << 8 | stored[in + 3]);
            if (s < r)
                lzf_decompress(stored.data() + in + 4, s, out.data() + produced, r);
            else
                std::memcpy(out.data() + produced, stored.data() + in + 4, r);
            in += 4 + s;
            produced += r;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(RawLzf);

void StreamWhole(benchmark::State& state) {
    const std::vector<uint8>& stored = Stored();
    std::vector<uint8> out(Resource().size());
    DecompStream stream;
    for (auto _ : state) {
        stream.Reset();
        uint32 outSize = uint32(out.size());
        uint32 inSize = uint32(stored.size());
        if (!stream.Decompress(nullptr, out.data(), outSize, stored.data(), inSize)) state.SkipWithError("damaged");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(StreamWhole);

// As the cache thread feeds it: 64 KB pages, each into the rest of the buffer.
void StreamPages(benchmark::State& state) {
    const std::vector<uint8>& stored = Stored();
    std::vector<uint8> out(Resource().size());
    DecompStream stream;
    const uint32 page = uint32(state.range(0));
    for (auto _ : state) {
        stream.Reset();
        size_t in = 0;
        size_t produced = 0;
        while (produced < out.size()) {
            uint32 inSize = uint32(std::min<size_t>(page, stored.size() - in));
            uint32 outSize = uint32(out.size() - produced);
            if (!stream.Decompress(nullptr, out.data() + produced, outSize, stored.data() + in, inSize)) {
                state.SkipWithError("damaged");
                break;
            }
            in += inSize;
            produced += outSize;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(StreamPages)->Arg(65536)->Arg(4096);

// Validation: the stream gives the resource back.
void StreamCheck(benchmark::State& state) {
    std::vector<uint8> out(Resource().size());
    DecompStream stream;
    uint32 outSize = uint32(out.size());
    uint32 inSize = uint32(Stored().size());
    const bool ok = stream.Decompress(nullptr, out.data(), outSize, Stored().data(), inSize) && out == Resource();
    for (auto _ : state) benchmark::DoNotOptimize(ok);
    if (!ok) state.SkipWithError("round trip failed");
    state.counters["ratio"] = double(Resource().size()) / double(Stored().size());
}
BENCHMARK(StreamCheck)->Iterations(1);

}  // namespace
