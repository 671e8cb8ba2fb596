// Font building and glyph look-up.
//
// Build: rasterising 1,000 character codes of DejaVu Sans at 24 pixels
// (RasteriseGlyphs: each glyph rendered once, the face's extent measured
// over them, and the kerning), packing them and making the atlas, against
// a plain FreeType loop of FT_Load_Char (FT_LOAD_RENDER) over the same codes. The goal is the build within 2.5x.
//
// Look-up: FindGlyphIndex over a language's 1,000 ascending codes against
// std::lower_bound on the same table, for the same sequence of codes (most
// present, some not). The goal is within 1.2x.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <fstream>
#include <vector>

#include "graphics/resources/fonts/FontRules.h"
#include "graphics/resources/fonts/GlyphAtlas.h"

namespace {

const char* const kBenchFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// 1,000 codes the face covers: Latin, Greek and Cyrillic ranges.
const std::vector<uint16>& GetBenchCodes() {
    static const std::vector<uint16> codes = [] {
        std::vector<uint16> out;
        for (uint16 c = 32; c < 0x0530 && out.size() < 1000; ++c) out.push_back(c);
        return out;
    }();
    return codes;
}

bool HaveBenchFace() { return std::ifstream(kBenchFace).good(); }

void BM_FontBuild(benchmark::State& state) {
    if (!HaveBenchFace()) {
        state.SkipWithError("fonts-dejavu-core is not installed");
        return;
    }
    const std::vector<uint16>& codes = GetBenchCodes();
    GlyphRasterSettings settings;
    settings.mPixelSize = 24;
    for (auto _ : state) {
        RasterisedGlyphs glyphs;
        RasteriseGlyphs(String(kBenchFace), codes.data(), uint32(codes.size()), settings, glyphs);
        Array<int32> positions;
        int32 width = 0;
        int32 height = 0;
        String error;
        Bitmap atlas;
        Array<GlyphRect> rects;
        if (PackGlyphImages(glyphs.mImages, positions, width, height, error))
            BuildGlyphAtlas(glyphs.mImages, positions, width, height, atlas, rects);
        benchmark::DoNotOptimize(atlas.mPixels8.Data());
    }
}
BENCHMARK(BM_FontBuild)->Unit(benchmark::kMillisecond);

void BM_FreeTypeRenderLoop(benchmark::State& state) {
    if (!HaveBenchFace()) {
        state.SkipWithError("fonts-dejavu-core is not installed");
        return;
    }
    const std::vector<uint16>& codes = GetBenchCodes();
    for (auto _ : state) {
        FT_Library library;
        FT_Init_FreeType(&library);
        FT_Face face;
        FT_New_Face(library, kBenchFace, 0, &face);
        FT_Set_Pixel_Sizes(face, 0, 24);
        uint64 coverage = 0;
        for (uint16 code : codes)
            if (FT_Load_Char(face, code, FT_LOAD_RENDER) == 0) coverage += face->glyph->bitmap.rows;
        benchmark::DoNotOptimize(coverage);
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
}
BENCHMARK(BM_FreeTypeRenderLoop)->Unit(benchmark::kMillisecond);

// Every 7th code of the range, so that some asked for are missing.
struct LookupTable {
    std::vector<uint16> codes;
    std::vector<uint16> asked;
};

const LookupTable& GetLookupTable() {
    static const LookupTable table = [] {
        LookupTable t;
        for (uint32 i = 0; t.codes.size() < 1000; ++i)
            if (i % 7 != 3) t.codes.push_back(uint16(32 + i));
        uint32 seed = 17;
        for (uint32 i = 0; i < 4096; ++i) {
            seed = seed * 1664525u + 1013904223u;
            t.asked.push_back(uint16(32 + (seed >> 16) % 1200));
        }
        return t;
    }();
    return table;
}

void BM_FindGlyphIndex(benchmark::State& state) {
    const LookupTable& table = GetLookupTable();
    for (auto _ : state) {
        uint32 sum = 0;
        for (uint16 code : table.asked)
            sum += FindGlyphIndex(table.codes.data(), uint32(table.codes.size()), code, 0);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_FindGlyphIndex);

void BM_StdLowerBound(benchmark::State& state) {
    const LookupTable& table = GetLookupTable();
    for (auto _ : state) {
        uint32 sum = 0;
        for (uint16 code : table.asked) {
            auto found = std::lower_bound(table.codes.begin(), table.codes.end(), code);
            sum += found != table.codes.end() && *found == code ? uint32(found - table.codes.begin()) : 0;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_StdLowerBound);

}  // namespace
