// Fonts and the character-codes cache over a small project written by the
// tests: DejaVu faces (fonts-dejavu-core) copied into "Proj/Menus/Fonts",
// language files written as UTF-16 text, and a package of fonts, templates
// and the cache, cooked into a fresh content cache and loaded back.
#include "graphics/resources/fonts/Font.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <utime.h>
#include <vector>

#include "Base/ByteBuffer.h"
#include "Base/Log.h"
#include "Base/RunEnv.h"
#include "graphics/resources/fonts/CharacterCodesCache.h"
#include "graphics/resources/fonts/FontTypes.h"
#include "graphics/resources/fonts/TTF.h"
#include "graphics/resources/images/BitmapPlugin.h"
#include "graphics/resources/materials/MaterialTypes.h"
#include "graphics/resources/shaders/Shader.h"
#include "graphics/resources/shaders/ShaderPermutation.h"
#include "graphics/resources/textures/TextureTypes.h"
#include "resources/LocFiles.h"
#include "resources/cache/CacheMgr.h"
#include "resources/PackageFile.h"
#include "resources/SourceCooker.h"
#include "support/CachedResourceTest.h"
#include "support/DevelopmentRoot.h"
#include "support/FileEnvironment.h"
#include "support/TempFolder.h"
#include "tools/cook/ContentCookers.h"
#include "types/ByteArrayArchive.h"
#include "types/PropertyTextWriter.h"

namespace fontrestest {

const char* const kFrDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kFrDejaVuMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

TempFolder* gFrRoot = nullptr;
PackageFileHooks gFrHooks;
bool gFrHaveFaces = false;

std::string FrReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A language file: UTF-16 little-endian with its byte-order mark.
std::string FrLocFile(const std::u16string& text) {
    std::string bytes("\xff\xfe", 2);
    for (char16_t unit : text) {
        bytes += char(unit & 0xFF);
        bytes += char(unit >> 8);
    }
    return bytes;
}

// Rewrites a file of the root and moves its time on, so that a rebuild sees
// the change whatever the file system's time resolution.
void FrWriteNewer(const std::string& relative, const std::string& bytes) {
    static long sStep = 0;
    gFrRoot->Write(relative, bytes);
    struct utimbuf times;
    times.actime = times.modtime = time(nullptr) + 10 * ++sStep;
    utime((*gFrRoot / relative).c_str(), &times);
}

const char* const kFrPackage =
    "[Codes,/NE/Types/GraphicsRes/CharacterCodesCache]\n"
    "\n"
    "[GlyphTemplate,/NE/Types/GraphicsRes/Material]\n"
    "\n"
    "[Menu,/NE/Types/GraphicsRes/Font]\n"
    "Size=24\n"
    "GenerateDebugCharacters=0\n"
    "CharacterCodesCache=/Fonts/Codes\n"
    "GlyphMaterialTemplate=/Fonts/GlyphTemplate\n"
    "TTF=/Proj/Menus/Fonts/DejaVuSans.ttf\n"
    "\n"
    "[Mono,/NE/Types/GraphicsRes/Font]\n"
    "Size=24\n"
    "GenerateDebugCharacters=0\n"
    "CharacterCodesCache=/Fonts/Codes\n"
    "GlyphMaterialTemplate=/Fonts/GlyphTemplate\n"
    "TTF=/Proj/Menus/Fonts/DejaVuSansMono.ttf\n"
    "\n"
    "[NoTemplate,/NE/Types/GraphicsRes/Font]\n"
    "CharacterCodesCache=/Fonts/Codes\n"
    "TTF=/Proj/Menus/Fonts/DejaVuSans.ttf\n"
    "\n"
    "[Shadowed,/NE/Types/GraphicsRes/Font]\n"
    "Size=16\n"
    "DropShadow=1\n"
    "DropShadowProps={\n"
    "    Size=1\n"
    "    Radius=1\n"
    "    XOffset=2\n"
    "    YOffset=3\n"
    "    Color={0,0,0,200}\n"
    "}\n"
    "CharacterCodesCache=/Fonts/Codes\n"
    "GlyphMaterialTemplate=/Fonts/GlyphTemplate\n"
    "DropShadowMaterialTemplate=/Fonts/GlyphTemplate\n"
    "TTF=/Proj/Menus/Fonts/DejaVuSans.ttf\n"
    "\n"
    "[DejaVuSans_30_b_hjp,/NE/Types/GraphicsRes/SyntheticFont]\n"
    "Size=11\n"
    "CharacterCodesCache=/Fonts/Codes\n"
    "GlyphMaterialTemplate=/Fonts/GlyphTemplate\n";

const std::u16string kFrGameText = u"[Title]\nEn=AV Hello\n\n[Menu]\nEn=Caf\u00e9\n";

class FrEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        TypeList list;
        list.AddType(Object::GetTypeDesc());
        list.AddType(ResourceBase::GetTypeDesc());
        AddTextureTypes(list);
        AddBitmapPluginTypes(list);
        list.AddType(Material::GetTypeDesc());
        AddMaterialTypes(list);
        list.AddType(Shader::GetTypeDesc());
        list.AddType(ShaderPermutation::GetTypeDesc());
        AddFontTypes(list);
        ObjectTypeRegistry::Get().SetHooks(&gFrHooks);
        gFrRoot = new TempFolder();
        SetRootDirForTesting(gFrRoot->Str());
        CmdLine::SetStrippedInstallationForTesting(0);
        ObjectTypeRegistry::Get().RegisterTypes(list);
        list.Release();
        ObjectTypeRegistry::Get().Init();
        gFrHaveFaces = std::ifstream(kFrDejaVuSans).good() && std::ifstream(kFrDejaVuMono).good();
        if (gFrHaveFaces) {
            gFrRoot->Write("Proj/Menus/Fonts/DejaVuSans.ttf", FrReadFile(kFrDejaVuSans));
            gFrRoot->Write("Proj/Menus/Fonts/DejaVuSansMono.ttf", FrReadFile(kFrDejaVuMono));
        }
        gFrRoot->Write("Proj/Language/Game.loc", FrLocFile(kFrGameText));
        gFrRoot->Write("Fonts/!index.npkg", kFrPackage);
    }
    void TearDown() override {
        ObjectTypeRegistry::Get().SetHooks(nullptr);
        delete gFrRoot;
        gFrRoot = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment* const gFrEnvironment = AddFileEnvironment(new FrEnvironment);

std::vector<uint16> FrCodes(const Array<uint16>& codes) { return std::vector<uint16>(codes.begin(), codes.end()); }

bool FrCaptured(const LogCaptureList& log, const char* text) {
    for (const String& line : log)
        if (std::strstr(line.CStr(), text)) return true;
    return false;
}

// ---- character codes from language files ------------------------------------

TEST(FontCharacterCodesFiles, ListsComeFromEveryFileInTheLanguage) {
    gFrRoot->Write("Lists/A.loc", FrLocFile(u"[K]\nEn=Hello\nFr=Caf\u00e9\n"));
    gFrRoot->Write("Lists/B.loc", FrLocFile(u"[L]\nEn=\u00e9\n"));
    Array<String> paths;
    paths.PushBack(gFrRoot->Str("Lists/A.loc"));
    paths.PushBack(gFrRoot->Str("Lists/B.loc"));
    paths.PushBack(gFrRoot->Str("Lists/Missing.loc"));  // contributes nothing
    Array<Symbol> languages;
    languages.PushBack(Symbol("_fr"));
    languages.PushBack(Symbol("_en"));
    LocFileSet files;
    LoadLocFileSet(paths, languages, files);
    struct Case {
        uint32 language;
        bool extended, debug;
        std::vector<uint16> expected;
    };
    std::vector<uint16> debug;
    for (uint16 c = 32; c < 128; ++c) debug.push_back(c);
    std::vector<uint16> debugExtended = debug;
    debugExtended.push_back(233);
    const Case cases[] = {
        {1, false, false, {42, 72, 101, 108, 111}},
        {1, true, false, {42, 72, 101, 108, 111, 233}},
        {1, false, true, debug},
        {1, true, true, debugExtended},
        // French: its own text, and English where it has none (file B).
        {0, false, false, {42, 67, 97, 102}},
        {0, true, false, {42, 67, 97, 102, 233}},
    };
    for (const Case& c : cases) {
        Array<uint16> out;
        uint32 count = 0;
        BuildCharacterCodes(out, count, c.extended, c.debug, c.language, files);
        EXPECT_EQ(FrCodes(out), c.expected) << c.language << c.extended << c.debug;
        EXPECT_EQ(count, out.Size());
    }
}

TEST(FontCharacterCodesFiles, CookedHeaderRoundTripsAndDamageIsRefused) {
    CharacterCodesHeader header;
    header.mNumLanguages = 2;
    for (Array<uint32>* list : {&header.mNumGlyphs, &header.mNumGlyphsExt, &header.mNumGlyphsDg,
                                &header.mNumGlyphsDgExt}) {
        list->PushBack(3);
        list->PushBack(0);
    }
    header.mLangFileNames.PushBack(String("/x/Language/Game.loc"));
    Array<Symbol> languages;
    languages.PushBack(Symbol("_en"));
    languages.PushBack(Symbol("_jp"));
    ByteBuffer bytes;
    ByteArrayWriter writer;
    writer.Begin(bytes);
    ASSERT_TRUE(SerializeCharacterCodesHeader(writer, languages, header, "test"));
    writer.End();

    ByteArrayReader reader;
    reader.SetBuffer(bytes);
    Array<Symbol> readLanguages;
    CharacterCodesHeader read;
    ASSERT_TRUE(SerializeCharacterCodesHeader(reader, readLanguages, read, "test"));
    EXPECT_EQ(read.mNumLanguages, 2u);
    EXPECT_EQ(read.mNumGlyphsDgExt[0], 3u);
    EXPECT_STREQ(read.mLangFileNames[0].CStr(), "/x/Language/Game.loc");

    // Every cut of the header is refused with a log line, never read past.
    for (size_t cut = 0; cut < bytes.Size(); cut += 3) {
        ByteBuffer part;
        for (size_t i = 0; i < cut; ++i) part.PushBack(bytes[i]);
        ByteArrayReader cutReader;
        cutReader.SetBuffer(part);
        Array<Symbol> cutLanguages;
        CharacterCodesHeader cutHeader;
        EXPECT_FALSE(SerializeCharacterCodesHeader(cutReader, cutLanguages, cutHeader, "test")) << cut;
    }
    // A language count that disagrees with the list.
    ByteBuffer wrong = bytes;
    uint32 at = 4 + 2 * 8;  // after the list of two symbols "_en", "_jp"
    wrong[at] = 7;
    ByteArrayReader wrongReader;
    wrongReader.SetBuffer(wrong);
    LogCaptureList log;
    {
        ScopedLogCapture capture(&log);
        EXPECT_FALSE(SerializeCharacterCodesHeader(wrongReader, readLanguages, read, "test"));
    }
    EXPECT_TRUE(FrCaptured(log, "damaged"));

    // The body: lists at alignment 16; a short body is refused.
    Array<Array<uint16>> tables[4];
    for (Array<Array<uint16>>& table : tables) {
        table.Resize(2);
        for (uint16 code : {42, 65, 66}) table[0].PushBack(code);
    }
    Array<uint8> body;
    WriteCharacterCodesBody(header, tables, body);
    EXPECT_EQ(body.Size(), 16u * 3 + 6);
    Array<Array<uint16>> back[4];
    ASSERT_TRUE(ReadCharacterCodesBody(body.Data(), body.Size(), header, back, "test"));
    EXPECT_EQ(FrCodes(back[3][0]), (std::vector<uint16>{42, 65, 66}));
    EXPECT_FALSE(ReadCharacterCodesBody(body.Data(), body.Size() - 1, header, back, "test"));
    EXPECT_TRUE(back[0].IsEmpty());
}

// ---- the cache and the fonts through the resource manager -------------------

class FontResourceTest : public CachedResourceTest {
protected:
    void SetUp() override {
        CachedResourceTest::SetUp();
        SourceCookerSeam::Install(&GetContentCookers());
        FrWriteNewer("Proj/Language/Game.loc", FrLocFile(kFrGameText));
        std::remove((*gFrRoot / "Proj/Language/Extra.loc").c_str());
    }
    void TearDown() override {
        SourceCookerSeam::Install(nullptr);
        CachedResourceTest::TearDown();
    }
};

TEST_F(FontResourceTest, CacheCooksAndPicksUpChangedAndRemovedFiles) {
    CharacterCodesCache* cache = Loaded<CharacterCodesCache>("/Fonts/Codes");
    ASSERT_NE(cache, nullptr);
    ASSERT_EQ(cache->GetState(), kResourceLoaded);
    Array<uint16> codes;
    cache->GetCharacterCodes(codes, Symbol("_en"), false, false);
    EXPECT_EQ(FrCodes(codes), (std::vector<uint16>{32, 42, 65, 67, 72, 86, 97, 101, 102, 108, 111}));
    cache->GetCharacterCodes(codes, Symbol("_en"), false, true);
    EXPECT_EQ(codes.Size(), 12u);
    EXPECT_EQ(codes[11], 233);
    cache->GetCharacterCodes(codes, Symbol("_de"), false, true);
    EXPECT_TRUE(codes.IsEmpty());
    // The readable copy: a UTF-8 mark, then property text.
    const std::string text = FrReadFile(*gFrRoot / "Temp/LocCache.lch");
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text.substr(0, 3), "\xef\xbb\xbf");
    EXPECT_NE(text.find("CharacterCodesExtendedString"), std::string::npos);

    // Read again from the cache: nothing cooked.
    Restart();
    cache = Loaded<CharacterCodesCache>("/Fonts/Codes");
    ASSERT_EQ(cache->GetState(), kResourceLoaded);
    EXPECT_EQ(GetResourceLoadCounters().mCooks + GetResourceLoadCounters().mRebuilds, 0u);

    // A changed file.
    FrWriteNewer("Proj/Language/Game.loc", FrLocFile(u"[Title]\nEn=Zz\n"));
    Restart();
    cache = Loaded<CharacterCodesCache>("/Fonts/Codes");
    ASSERT_EQ(cache->GetState(), kResourceLoaded);
    cache->GetCharacterCodes(codes, Symbol("_en"), false, false);
    EXPECT_EQ(FrCodes(codes), (std::vector<uint16>{42, 90, 122}));

    // A file added, then removed: the entry is outdated each time.
    FrWriteNewer("Proj/Language/Extra.loc", FrLocFile(u"[X]\nEn=Q\n"));
    Restart();
    cache = Loaded<CharacterCodesCache>("/Fonts/Codes");
    cache->GetCharacterCodes(codes, Symbol("_en"), false, false);
    EXPECT_EQ(FrCodes(codes), (std::vector<uint16>{42, 81, 90, 122}));
    std::remove((*gFrRoot / "Proj/Language/Extra.loc").c_str());
    Restart();
    cache = Loaded<CharacterCodesCache>("/Fonts/Codes");
    ASSERT_EQ(cache->GetState(), kResourceLoaded);
    EXPECT_GE(GetResourceLoadCounters().mRebuilds, 1u);
    cache->GetCharacterCodes(codes, Symbol("_en"), false, false);
    EXPECT_EQ(FrCodes(codes), (std::vector<uint16>{42, 90, 122}));
}

TEST_F(FontResourceTest, FontCooksAndAnswersGlyphAndKerningQueries) {
    if (!gFrHaveFaces) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    Font* font = Loaded<Font>("/Fonts/Menu");
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->GetState(), kResourceLoaded);
    ASSERT_EQ(font->GetLanguages().Size(), 1u);
    const Array<uint16>& codes = font->GetCharacterCodes(0);
    // The extended list (the font's default), without debug characters.
    EXPECT_EQ(FrCodes(codes), (std::vector<uint16>{32, 42, 65, 67, 72, 86, 97, 101, 102, 108, 111, 233}));
    EXPECT_EQ(font->GetGlyphRects(0).Size(), codes.Size());
    EXPECT_EQ(font->GetGlyphMetrics(0).Size(), codes.Size());

    struct Case {
        uint16 code;
        uint32 glyph;
    };
    const Case cases[] = {{'A', 2}, {'V', 5}, {233, 11}, {'*', 1},
                          // Codes the language lacks fall back to "*".
                          {'Z', 1}, {0x4E00, 1}, {0, 1}};
    for (const Case& c : cases) {
        const FontGlyph glyph = font->FindGlyph(c.code);
        EXPECT_EQ(glyph.mLanguage, 0) << c.code;
        EXPECT_EQ(glyph.mGlyph, c.glyph) << c.code;
    }
    // Rectangles lie in the atlas; "A" is drawn with advance.
    for (const GlyphRect& rect : font->GetGlyphRects(0)) {
        EXPECT_GE(rect.mLeft, -0.01f);
        EXPECT_LE(rect.mRight, 1.01f);
        EXPECT_LT(rect.mLeft, rect.mRight);
        EXPECT_LT(rect.mTop, rect.mBottom);
    }
    EXPECT_GT(font->GetGlyphMetrics(0)[2].mAdvance, 10.0f);

    EXPECT_LT(font->GetKerning('A', 'V'), 0.0f);
    EXPECT_EQ(font->GetKerning('A', '1'), 0.0f) << "outside A..z";
    EXPECT_EQ(font->GetKerning(233, 'V'), 0.0f);

    // The glyph texture and material were made under /Temp.
    TypeRes* glyphMaterial;
    TypeRes* shadowMaterial;
    TypeRes* glyphTexture;
    TypeRes* shadowTexture;
    font->GetRenderResources(glyphMaterial, shadowMaterial, glyphTexture, shadowTexture);
    ASSERT_NE(glyphTexture->GetType(), nullptr);
    EXPECT_STREQ(glyphTexture->GetType()->GetPath().CStr(), "/Temp/Fonts/MenuGlyph_en_f.tga");
    ASSERT_NE(glyphMaterial->GetType(), nullptr);
    EXPECT_STREQ(glyphMaterial->GetType()->GetPath().CStr(), "/Temp/Fonts/MenuGlyphFontMaterial");
    EXPECT_EQ(shadowMaterial->GetType(), nullptr);

    // The atlas holds "A"'s coverage inside its rectangle.
    Bitmap atlas;
    ASSERT_TRUE(atlas.Load(gFrRoot->Str("Temp/Fonts/MenuGlyph_en_f.tga")));
    const GlyphRect& a = font->GetGlyphRects(0)[2];
    const int32 left = int32(a.mLeft * atlas.GetWidth() + 0.5f);
    const int32 top = int32(a.mTop * atlas.GetHeight() + 0.5f);
    const int32 right = int32(a.mRight * atlas.GetWidth() - 0.5f);
    const int32 bottom = int32(a.mBottom * atlas.GetHeight() - 0.5f);
    uint64 inside = 0;
    for (int32 y = top; y < bottom; ++y)
        for (int32 x = left; x < right; ++x) inside += atlas.mPixels8[uint32(x + y * atlas.GetWidth())] >> 24;
    RasterisedGlyphs direct;
    const uint16 letter = 'A';
    GlyphRasterSettings settings;
    settings.mPixelSize = 24;
    ASSERT_TRUE(RasteriseGlyphs(gFrRoot->Str("Proj/Menus/Fonts/DejaVuSans.ttf"), &letter, 1, settings, direct));
    uint64 expected = 0;
    for (uint32 pixel : direct.mImages[0].mPixels8) expected += pixel >> 24;
    EXPECT_GT(expected, 0u);
    EXPECT_EQ(inside, expected);

    // A monospaced face has no kerning.
    Font* mono = Loaded<Font>("/Fonts/Mono");
    ASSERT_NE(mono, nullptr);
    ASSERT_EQ(mono->GetState(), kResourceLoaded);
    EXPECT_TRUE(mono->GetKerningTable().IsEmpty());
    EXPECT_EQ(mono->GetKerning('A', 'V'), 0.0f);
}

TEST_F(FontResourceTest, ASecondBuildRewritesNoGlyphTexture) {
    if (!gFrHaveFaces) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    ASSERT_EQ(Loaded<Font>("/Fonts/Menu")->GetState(), kResourceLoaded);
    const std::string path = *gFrRoot / "Temp/Fonts/MenuGlyph_en_f.tga";
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    // Back-date the file so that a rewrite would show.
    struct utimbuf old;
    old.actime = old.modtime = before.st_mtime - 100;
    utime(path.c_str(), &old);
    Drop("/Fonts/Menu", kStreamHeader);
    Restart();
    Font* font = Loaded<Font>("/Fonts/Menu");
    ASSERT_EQ(font->GetState(), kResourceLoaded);
    EXPECT_GE(GetResourceLoadCounters().mCooks, 1u);
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtime, old.modtime);
}

TEST_F(FontResourceTest, DamagedCookedFontIsRefusedWithALogLineAndRebuilt) {
    if (!gFrHaveFaces) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    ASSERT_EQ(Loaded<Font>("/Fonts/Menu")->GetState(), kResourceLoaded);
    std::vector<uint8>* body = Stored("/Fonts/Menu", kStreamBody);
    ASSERT_NE(body, nullptr);
    const std::vector<uint8> whole = *body;
    struct Case {
        const char* what;
        size_t keep;  // bytes of the body kept
    };
    const Case cases[] = {{"cut in the codes", whole.size() - 40}, {"cut in the rectangles", 20}, {"empty", 0}};
    for (const Case& c : cases) {
        body = Stored("/Fonts/Menu", kStreamBody);
        ASSERT_NE(body, nullptr) << c.what;
        body->assign(whole.begin(), whole.begin() + long(c.keep));
        Restart();
        LogCaptureList log;
        Font* font;
        {
            ScopedLogCapture capture(&log);
            font = Loaded<Font>("/Fonts/Menu");
        }
        EXPECT_TRUE(FrCaptured(log, "damaged")) << c.what;
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->GetState(), kResourceLoaded) << c.what;
        EXPECT_EQ(GetResourceLoadCounters().mRebuilds, 1u) << c.what;
        EXPECT_EQ(font->FindGlyph('A').mGlyph, 2u) << c.what;
    }
}

TEST_F(FontResourceTest, FontWithoutTemplateFailsAndSyntheticFontReadsItsName) {
    if (!gFrHaveFaces) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    Font* broken = Loaded<Font>("/Fonts/NoTemplate");
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->GetState(), kResourceFailed);

    Font* synthetic = Loaded<Font>("/Fonts/DejaVuSans_30_b_hjp");
    ASSERT_NE(synthetic, nullptr);
    EXPECT_EQ(synthetic->mSize, 30u);
    EXPECT_TRUE(synthetic->mBold);
    EXPECT_FALSE(synthetic->mItalic);
    EXPECT_TRUE(synthetic->mOnlyJP);
    EXPECT_TRUE(synthetic->mAntialiased);
    ASSERT_NE(synthetic->mTTF.GetType(), nullptr);
    EXPECT_STREQ(synthetic->mTTF.GetType()->GetPath().CStr(), "/Proj/Menus/Fonts/DejaVuSans.ttf");
    // Japanese only: English is skipped, with a 4 x 4 transparent texture.
    ASSERT_EQ(synthetic->GetState(), kResourceLoaded);
    EXPECT_TRUE(synthetic->GetCharacterCodes(0).IsEmpty());
    EXPECT_EQ(synthetic->FindGlyph('A').mGlyph, kNoGlyph);
    Bitmap empty;
    ASSERT_TRUE(empty.Load(gFrRoot->Str("Temp/Fonts/DejaVuSans_30_b_hjpGlyph_en_f.tga")));
    EXPECT_EQ(empty.GetWidth(), 4);
    EXPECT_EQ(empty.GetHeight(), 4);
    for (uint32 pixel : empty.mPixels8) EXPECT_EQ(pixel >> 24, 0u);
}

// English and Japanese configured, Japanese running; restored afterwards.
class FontLanguagesTest : public FontResourceTest {
protected:
    void SetUp() override {
        FontResourceTest::SetUp();
        const uint8 active[8] = {1, 0, 0, 0, 0, 0, 0, 0};
        const uint8 compress[8] = {};
        const Symbol codes[] = {Symbol("en"), Symbol("jp")};
        CacheMgr::Configure(active, compress, 64, 0, codes, 2);
        SelectLanguage("jp");
        FrWriteNewer("Proj/Language/Game.loc",
                     FrLocFile(u"[Title]\nEn=AV Hello\nJp=\u65e5\u672c AV\n\n[Menu]\nEn=Caf\u00e9\n"));
    }
    void TearDown() override {
        const uint8 active[8] = {1, 0, 0, 0, 0, 0, 0, 0};
        const uint8 compress[8] = {};
        CacheMgr::Configure(active, compress, 64, 0, nullptr, 0);
        SelectLanguage("en");
        FontResourceTest::TearDown();
    }
    static void SelectLanguage(const char* code) {
        LanguageSelection selection{};
        selection.mLanguage = Symbol(code);
        SetLanguage(selection);
    }
};

TEST_F(FontLanguagesTest, EachLanguageGetsItsOwnTablesAndSkippedOnesAreEmpty) {
    if (!gFrHaveFaces) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    // A plain font with extended characters leaves Japanese out.
    Font* menu = Loaded<Font>("/Fonts/Menu");
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->GetState(), kResourceLoaded);
    ASSERT_EQ(menu->GetLanguages().Size(), 2u);
    EXPECT_EQ(menu->GetCurrentLanguage(), 1);
    EXPECT_FALSE(menu->GetCharacterCodes(0).IsEmpty());
    EXPECT_TRUE(menu->GetCharacterCodes(1).IsEmpty());
    EXPECT_EQ(menu->FindGlyph('A').mGlyph, kNoGlyph);
    Bitmap skipped;
    ASSERT_TRUE(skipped.Load(gFrRoot->Str("Temp/Fonts/MenuGlyph_jp_f.tga")));
    EXPECT_EQ(skipped.GetWidth(), 4);

    // A Japanese-only font: English empty, Japanese with characters the face
    // lacks as well as ones it has.
    Font* japanese = Loaded<Font>("/Fonts/DejaVuSans_30_b_hjp");
    ASSERT_NE(japanese, nullptr);
    ASSERT_EQ(japanese->GetState(), kResourceLoaded);
    EXPECT_TRUE(japanese->GetCharacterCodes(0).IsEmpty());
    const Array<uint16>& codes = japanese->GetCharacterCodes(1);
    ASSERT_FALSE(codes.IsEmpty());
    EXPECT_EQ(codes[codes.Size() - 1], 0x672C);
    EXPECT_EQ(japanese->GetGlyphRects(1).Size(), codes.Size());
    EXPECT_EQ(japanese->FindGlyph(0x65E5).mGlyph, uint32(codes.Size() - 2));
    EXPECT_EQ(japanese->FindGlyph('A').mGlyph, uint32('A' - 32)) << "debug characters 32..127 come first";
    EXPECT_EQ(japanese->FindGlyph(0x4E00).mGlyph, uint32('*' - 32));
    for (const GlyphRect& rect : japanese->GetGlyphRects(1)) {
        EXPECT_GE(rect.mLeft, -0.01f);
        EXPECT_LE(rect.mRight, 1.01f);
    }
}

TEST_F(FontResourceTest, DropShadowFontMakesItsShadowTextureAndMaterial) {
    if (!gFrHaveFaces) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    Font* font = Loaded<Font>("/Fonts/Shadowed");
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->GetState(), kResourceLoaded);
    EXPECT_TRUE(font->HasDropShadow());
    int32 x = 0, y = 0;
    font->GetDropShadowOffset(x, y);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 3);
    TypeRes* glyphMaterial;
    TypeRes* shadowMaterial;
    TypeRes* glyphTexture;
    TypeRes* shadowTexture;
    font->GetRenderResources(glyphMaterial, shadowMaterial, glyphTexture, shadowTexture);
    ASSERT_NE(shadowMaterial->GetType(), nullptr);
    EXPECT_STREQ(shadowMaterial->GetType()->GetPath().CStr(), "/Temp/Fonts/ShadowedShadowFontMaterial");
    ASSERT_NE(shadowTexture->GetType(), nullptr);
    Bitmap glyphs;
    Bitmap shadow;
    ASSERT_TRUE(glyphs.Load(gFrRoot->Str("Temp/Fonts/ShadowedGlyph_en_f.tga")));
    ASSERT_TRUE(shadow.Load(gFrRoot->Str("Temp/Fonts/ShadowedShadow_en_f.tga")));
    EXPECT_EQ(shadow.GetWidth(), glyphs.GetWidth());
    EXPECT_EQ(shadow.GetHeight(), glyphs.GetHeight());
    uint64 glyphCover = 0;
    uint64 shadowCover = 0;
    for (uint32 pixel : glyphs.mPixels8) glyphCover += pixel >> 24;
    for (uint32 pixel : shadow.mPixels8) shadowCover += pixel >> 24;
    EXPECT_GT(shadowCover, glyphCover) << "grown by one pixel";

    // A radius change within the tolerance keeps the cooked data.
    Restart();
    font = Loaded<Font>("/Fonts/Shadowed");
    ASSERT_EQ(font->GetState(), kResourceLoaded);
    EXPECT_EQ(GetResourceLoadCounters().mCooks + GetResourceLoadCounters().mRebuilds, 0u);
}

TEST(FontProperties, DropShadowPropertiesRoundTripThroughText) {
    SmartPtr<Object> written;
    Font::GetTypeDesc()->Create(written, &gHeapBase);
    Font& font = *ObjectCast<Font>(written.Get());
    font.mSize = 18;
    font.mBold = true;
    font.mDropShadow = true;
    font.mDropShadowProps.mSize = 2;
    font.mDropShadowProps.mRadius = 1.5f;
    font.mDropShadowProps.mXOffset = -3;
    font.mDropShadowProps.mColor = Color{10, 20, 30, 40};
    font.mSpecificLanguageFiles.PushBack(String("Menu"));
    PropertyTextWriter writer(3);
    writer.Begin();
    font.SerializeProperties(writer);
    writer.Finish();
    const std::string text = writer.GetText().CStr();
    EXPECT_NE(text.find("Radius"), std::string::npos) << text;

    SmartPtr<Object> read;
    Font::GetTypeDesc()->Create(read, &gHeapBase);
    ObjectTypeRegistry::Get().ParsePropertyText(Font::GetTypeDesc(), writer.GetText(), read.Get(), 0);
    const Font& back = *ObjectCast<Font>(read.Get());
    EXPECT_EQ(back.mSize, 18u);
    EXPECT_TRUE(back.mBold);
    EXPECT_TRUE(back.mDropShadow);
    EXPECT_EQ(back.mDropShadowProps.mSize, 2u);
    EXPECT_FLOAT_EQ(back.mDropShadowProps.mRadius, 1.5f);
    EXPECT_EQ(back.mDropShadowProps.mXOffset, -3);
    EXPECT_TRUE(back.mDropShadowProps.mColor == (Color{10, 20, 30, 40}));
    ASSERT_EQ(back.mSpecificLanguageFiles.Size(), 1u);
    EXPECT_STREQ(back.mSpecificLanguageFiles[0].CStr(), "Menu");
}

TEST(FontDropShadow, KeepsTheLayoutAndGrowsAndBlursTheCoverage) {
    Bitmap atlas;
    MakeEmptyGlyphAtlas(16, 8, atlas);
    atlas.mPixels8[5 + 4 * 16] = 0xFFFFFFFFu;
    struct Case {
        uint32 size;
        float radius;
        std::vector<std::vector<uint32>> alphaAt;  // x, y, alpha
    };
    const Case cases[] = {
        {0, 0.0f, {{5, 4, 255}, {6, 4, 0}}},
        {1, 0.0f, {{4, 3, 255}, {6, 5, 255}, {7, 4, 0}, {5, 6, 0}}},
        // A 3 x 3 block blurred over one pixel: the centre keeps it all, a
        // corner of the block four ninths, the pixel two beyond one ninth.
        {1, 1.0f, {{5, 4, 255}, {4, 3, 113}, {3, 4, 85}, {2, 4, 0}}},
    };
    for (const Case& c : cases) {
        Bitmap shadow;
        MakeDropShadowAtlas(atlas, c.size, c.radius, shadow);
        ASSERT_EQ(shadow.GetWidth(), 16);
        ASSERT_EQ(shadow.GetHeight(), 8);
        for (const std::vector<uint32>& at : c.alphaAt) {
            const uint32 pixel = shadow.mPixels8[at[0] + at[1] * 16];
            EXPECT_EQ(pixel >> 24, at[2]) << c.size << " " << c.radius << " at " << at[0] << "," << at[1];
            EXPECT_EQ(pixel & 0xFFFFFFu, 0xFFFFFFu);
        }
    }
}

}  // namespace fontrestest
