// Decoding a 2048 x 2048 8-bit RGBA PNG from memory through the PNG plug-in
// (DecodePng into a kind-0 bitmap) against the PNG library's simplified API
// decoding the same bytes to B, G, R, A. The goal is the plug-in within 1.1x.
//
// Setup (untimed): the image (smooth gradients with some noise, so that the
// file is neither trivial nor incompressible) is encoded by the plug-in.
#include <benchmark/benchmark.h>

#include <png.h>

#include <vector>

#include "graphics/resources/images/Bitmap.h"
#include "graphics/resources/images/BitmapPlugin.h"

namespace {

const Array<uint8>& GetPngBytes() {
    static const Array<uint8>* sBytes = [] {
        Bitmap image;
        image.Allocate(BITMAP_BGRA8, 2048, 2048);
        uint32 seed = 99;
        for (int32 y = 0; y < 2048; ++y)
            for (int32 x = 0; x < 2048; ++x) {
                seed = seed * 1664525u + 1013904223u;
                image.mPixels8[size_t(y) * 2048 + x] =
                    PackBgra(uint8(x >> 3), uint8(y >> 3), uint8((x + y) >> 4), uint8(200 + ((seed >> 28) & 7)));
            }
        auto* bytes = new Array<uint8>();
        EncodePng(image, *bytes);
        return bytes;
    }();
    return *sBytes;
}

void BM_PngPluginDecode(benchmark::State& state) {
    const Array<uint8>& bytes = GetPngBytes();
    // One bitmap for every decode, as a tool reading many images keeps it.
    Bitmap image;
    for (auto _ : state) {
        if (!DecodePng(bytes.Data(), uint32(bytes.Size()), image)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image.mPixels8.Data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2048 * 2048);
}
BENCHMARK(BM_PngPluginDecode)->Unit(benchmark::kMillisecond);

void BM_PngSimplifiedApiDecode(benchmark::State& state) {
    const Array<uint8>& bytes = GetPngBytes();
    std::vector<uint8> pixels;
    for (auto _ : state) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, bytes.Data(), bytes.Size())) state.SkipWithError("begin failed");
        image.format = PNG_FORMAT_BGRA;
        pixels.resize(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2048 * 2048);
}
BENCHMARK(BM_PngSimplifiedApiDecode)->Unit(benchmark::kMillisecond);

}  // namespace
