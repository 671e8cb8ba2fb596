#include "graphics/resources/fonts/Font.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/ByteBuffer.h"
#include "Base/Log.h"
#include "Base/Platform/FileSystem.h"
#include "Base/RunEnv.h"
#include "graphics/resources/fonts/CharacterCodesCache.h"
#include "graphics/resources/fonts/FontRules.h"
#include "graphics/resources/fonts/TTF.h"
#include "graphics/resources/materials/Material.h"
#include "graphics/resources/textures/TextureTypes.h"
#include "resources/LocFiles.h"
#include "resources/ResourceLoad.h"
#include "resources/ResourceMgr.h"
#include "resources/cache/CacheMgr.h"
#include "types/Archive.h"
#include "types/ByteArrayArchive.h"
#include "types/ObjectType.h"
#include "types/ObjectTypeRegistry.h"
#include "types/Serializers.h"

NS_IMPLEMENT_CLASS(Font, ResourceBase, "/NE/Types/GraphicsRes/")
NS_IMPLEMENT_CLASS(SyntheticFont, Font, "/NE/Types/GraphicsRes/")

namespace {

const char* const kFontGlyphName = "Glyph";
const char* const kFontShadowName = "Shadow";
const char* const kFontEnglish = "_en";
constexpr uint16 kFontFallbackCode = 42;  // "*"
// The type-record flag the registry leaves on types it made for a caller.
constexpr uint16 kFontTypeFlagCreated = 0x0004;

// A reference property: binary property data keeps the named type in the
// type-pointer form; every other archive the typed reference form.
Archive& SerializeFontTypeRef(Archive& archive, TypeRes& reference, const ObjectType* required) {
    if (archive.mIndexedTypes == 0 || archive.HasObjectMap()) {
        ResourceMgr::SerializeTypeRes(archive, reference, required);
        return archive;
    }
    ObjectType* type = reference.GetType();
    SerializeTypePtr(archive, type, required);
    if (archive.IsLoading()) {
        if (type) reference.AssignType(required, type);
        else reference.Reset();
    }
    return archive;
}

bool FontSymbolIs(Symbol symbol, const char* text) {
    return std::strcmp(symbol.GetText() ? symbol.GetText() : "", text) == 0;
}

void ClearFontCreatedFlag(ObjectType* type) {
    if (type && (type->mTypeFlags & kFontTypeFlagCreated)) type->mTypeFlags &= uint16(~kFontTypeFlagCreated);
}

// A loaded resource of the type is reloaded (one not loaded reads its new
// data when it is first loaded).
void ReloadFontResource(ObjectType* type) {
    ResourceMgr& manager = ResourceMgr::Get();
    if (type && manager.IsLoaded(type)) manager.Reload(type);
}

// Writes an image to a texture's file unless the file already holds it;
// the texture is reloaded when the file changed.
void WriteFontTextureFile(ObjectType* texture, const Bitmap& image) {
    if (!texture) return;
    const String path = MakeSystemPath(texture->GetPath());
    if (path.IsEmpty()) return;
    Bitmap present;
    if (present.Load(path) && !(present != image)) return;
    CreateDirectoryPath(path);
    if (!image.Save(path)) gLogResources.Print(kLogError, "Font texture %s could not be written", path.CStr());
    ReloadFontResource(texture);
}

// Grows the alpha of an image (BGRA8) by size pixels: the largest alpha
// within a square of side 2 x size + 1.
void GrowFontAlpha(Array<uint8>& alpha, int32 width, int32 height, int32 size) {
    if (size <= 0) return;
    Array<uint8> row(alpha);
    for (int32 y = 0; y < height; ++y)
        for (int32 x = 0; x < width; ++x) {
            uint8 best = 0;
            for (int32 dx = std::max(0, x - size); dx <= std::min(width - 1, x + size); ++dx)
                best = std::max(best, alpha[size_t(y) * width + dx]);
            row[size_t(y) * width + x] = best;
        }
    for (int32 y = 0; y < height; ++y)
        for (int32 x = 0; x < width; ++x) {
            uint8 best = 0;
            for (int32 dy = std::max(0, y - size); dy <= std::min(height - 1, y + size); ++dy)
                best = std::max(best, row[size_t(dy) * width + x]);
            alpha[size_t(y) * width + x] = best;
        }
}

// A box blur of the given radius, horizontal then vertical.
void BlurFontAlpha(Array<uint8>& alpha, int32 width, int32 height, int32 radius) {
    if (radius <= 0) return;
    Array<uint8> pass(alpha);
    const uint32 span = uint32(2 * radius + 1);
    for (int32 y = 0; y < height; ++y)
        for (int32 x = 0; x < width; ++x) {
            uint32 sum = 0;
            for (int32 dx = x - radius; dx <= x + radius; ++dx)
                if (dx >= 0 && dx < width) sum += alpha[size_t(y) * width + dx];
            pass[size_t(y) * width + x] = uint8(sum / span);
        }
    for (int32 y = 0; y < height; ++y)
        for (int32 x = 0; x < width; ++x) {
            uint32 sum = 0;
            for (int32 dy = y - radius; dy <= y + radius; ++dy)
                if (dy >= 0 && dy < height) sum += pass[size_t(dy) * width + x];
            alpha[size_t(y) * width + x] = uint8(sum / span);
        }
}

}  // namespace

void DropShadowProps::Serialize(Archive& archive) {
    NS_PROPERTY_NAMED(archive, "Size", mSize, "");
    NS_PROPERTY_NAMED(archive, "Radius", mRadius, "");
    NS_PROPERTY_NAMED(archive, "XOffset", mXOffset, "");
    NS_PROPERTY_NAMED(archive, "YOffset", mYOffset, "");
    NS_PROPERTY_NAMED(archive, "Color", mColor, "");
}

void MakeDropShadowAtlas(const Bitmap& atlas, uint32 size, float radius, Bitmap& out) {
    const int32 width = atlas.GetWidth();
    const int32 height = atlas.GetHeight();
    out.Allocate(BITMAP_BGRA8, width, height);
    if (atlas.GetKind() != BITMAP_BGRA8 || atlas.IsEmpty()) return;
    Array<uint8> alpha;
    alpha.Resize(atlas.GetPixelCount());
    for (uint32 i = 0; i < alpha.Size(); ++i) alpha[i] = uint8(atlas.mPixels8[i] >> 24);
    GrowFontAlpha(alpha, width, height, int32(std::min<uint32>(size, 64)));
    BlurFontAlpha(alpha, width, height, int32(std::lround(std::clamp(radius, 0.0f, 64.0f))));
    for (uint32 i = 0; i < alpha.Size(); ++i) out.mPixels8[i] = 0x00FFFFFFu | (uint32(alpha[i]) << 24);
}

// ---------------------------------------------------------------------------

Font::Font() = default;
Font::~Font() = default;

void Font::SerializeProperties(Archive& archive) {
    archive.BeginGroup("ResourceBase", 2);
    ResourceBase::SerializeProperties(archive);
    archive.EndGroup();
    NS_PROPERTY(archive, mSize, "The height [pixels]", PropRange(9.0f, 72.0f));
    NS_PROPERTY(archive, mBold, "");
    NS_PROPERTY(archive, mItalic, "");
    NS_PROPERTY(archive, mOnlyJP, "", PropLevel(1));
    {
        static constinit PropertyDecl cache = PropertyDecl::Member("mCharacterCodesCache", "");
        archive.PushLevel(1);
        archive.SetPropertyName(&cache);
        SerializeFontTypeRef(archive, mCharacterCodesCache, CharacterCodesCache::GetTypeDesc());
        archive.PopLevel();
    }
    NS_PROPERTY(archive, mDropShadow, "");
    // Kept out of the plain view while the font has no drop shadow.
    if (!mDropShadow) archive.PushLevel(1);
    NS_PROPERTY(archive, mDropShadowProps, "Filter properties for creating the drop shadow", PropBlocks());
    if (!mDropShadow) archive.PopLevel();
    NS_PROPERTY(archive, mAntialiased, "Antialiasing may not occur for size < 12)");
    NS_PROPERTY(archive, mGenerateDebugCharacters, "Automatically import characters 32 to 127");
    NS_PROPERTY(archive, mEnableExtendedCharacters, "Enable Extended Characters(disable for debug fonts)");
    NS_PROPERTY(archive, mSpecificLanguageFiles, "Leave empty to import characters from all language files");
    {
        static constinit PropertyDecl glyph = PropertyDecl::Member("mGlyphMaterialTemplate", "Font glyph material template");
        static constinit PropertyDecl shadow =
            PropertyDecl::Member("mDropShadowMaterialTemplate", "Font drop shadow material template");
        static constinit PropertyDecl ttf = PropertyDecl::Member("mTTF", "TTF");
        archive.SetPropertyName(&glyph);
        ReadMaterialRes(mGlyphMaterialTemplate, archive);
        archive.SetPropertyName(&shadow);
        ReadMaterialRes(mDropShadowMaterialTemplate, archive);
        archive.SetPropertyName(&ttf);
        SerializeFontTypeRef(archive, mTTF, TTF::GetTypeDesc());
    }
}

const char* const* Font::GetSourceExtensions() const { return nullptr; }

uint32 Font::GetDataMemorySize(int32) const {
    uint64 bytes = mTables.mKerning.Capacity() * sizeof(int16);
    for (const auto& list : mTables.mRects) bytes += list.Capacity() * sizeof(GlyphRect);
    for (const auto& list : mTables.mMetrics) bytes += list.Capacity() * sizeof(GlyphMetrics);
    for (const auto& list : mTables.mReserved) bytes += list.Capacity() * sizeof(FontReservedRecord);
    for (const auto& list : mTables.mCodes) bytes += list.Capacity() * sizeof(uint16);
    return uint32(std::min<uint64>(bytes, 0xFFFFFFFFu));
}

int32 Font::GetLoadPriority() const { return 20; }
bool Font::IsCached() const { return true; }
uint32 Font::GetVersion() const { return kVersion; }

TTF* Font::GetTTF() const {
    TTF* ttf = mTTF.GetAs<TTF>();
    return ttf;
}

String Font::GetFontPath() const {
    const ObjectType* type = GetType();
    return type ? type->GetPath() : String();
}

String Font::GetFacePathOf(int32 face) const {
    TTF* ttf = GetTTF();
    return ttf ? ttf->GetFacePath(face) : String();
}

void Font::ResolveTTF() {}

bool Font::GatherSourceFiles(Array<ScopedPath>& files) {
    ResolveTTF();
    if (TTF* ttf = GetTTF()) {
        List<String> paths;
        ttf->GetLanguageTTFPaths(paths);
        for (const String& path : paths)
            if (!path.IsEmpty()) files.PushBack(ScopedPath(path, Symbol("/")));
    }
    files.PushBack(ScopedPath(kLocCacheTextPath, Symbol("/")));
    for (const String& name : mSpecificLanguageFiles) {
        String path("/Language/");
        path.Append(name);
        path.AppendCStr(".loc");
        files.PushBack(ScopedPath(path, Symbol("/")));
    }
    return true;
}

void Font::CollectCharacterCodes() {
    const CacheSymbolList& suffixes = GetLanguageSuffixes();
    mTables.mCodes.Clear();
    mTables.mCodes.Resize(suffixes.Size());
    if (mSpecificLanguageFiles.IsEmpty()) {
        CharacterCodesCache* cache = mCharacterCodesCache.GetAs<CharacterCodesCache>();
        if (!cache) return;
        if (cache->GetState() == kResourceUnloaded || cache->GetState() == kResourceNew) cache->Load();
        if (cache->GetState() == kResourceLoading)
            if (ResourceEntry* entry = ResourceMgr::Get().FindEntry(cache->GetType())) WaitForAsyncLoad(*entry);
        if (cache->GetState() != kResourceLoaded) return;
        for (uint32 i = 0; i < suffixes.Size(); ++i)
            cache->GetCharacterCodes(mTables.mCodes[i], suffixes[i], mGenerateDebugCharacters, mEnableExtendedCharacters);
        return;
    }
    Array<String> paths;
    for (const String& name : mSpecificLanguageFiles) {
        String path = GetRootDir();
        path.AppendCStr("Language/");
        path.Append(name);
        path.AppendCStr(".loc");
        paths.PushBack(path);
    }
    Array<Symbol> languages;
    for (Symbol suffix : suffixes) languages.PushBack(suffix);
    LocFileSet files;
    LoadLocFileSet(paths, languages, files);
    for (uint32 i = 0; i < suffixes.Size(); ++i) {
        uint32 count = 0;
        BuildCharacterCodes(mTables.mCodes[i], count, mEnableExtendedCharacters, mGenerateDebugCharacters, i, files);
    }
}

ObjectType* Font::CreateFontTexture(const String& name) {
    String path("/Temp");
    path.Append(GetFontPath());
    path.Append(name);
    path.AppendCStr("_f.tga");
    ObjectType* type =
        ObjectTypeRegistry::Get().FindOrCreateType(path, FontTexture::GetTypeDesc(), kFontTypeFlagCreated, 1, true);
    if (!type) return nullptr;
    ClearFontCreatedFlag(type);
    ReloadFontResource(type);
    return type;
}

namespace {

ObjectType* MakeFontMaterial(const String& fontPath, const char* kind, ObjectType* base, ObjectType* texture) {
    if (!base || !texture) return nullptr;
    String path("/Temp");
    path.Append(fontPath);
    path.AppendCStr(kind);
    path.AppendCStr("FontMaterial");
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    ObjectType* type = registry.FindOrCreateType(path, base, kFontTypeFlagCreated, 1, true);
    if (!type) return nullptr;
    if (type->GetParent() != base && type != base) type->SetParent(base);
    ClearFontCreatedFlag(type);
    if (!type->IsA(base)) return nullptr;
    String text("TX:DiffuseMap=");
    text.Append(texture->GetPath());
    registry.SetTypeText(type, text, false);
    ReloadFontResource(type);
    return type;
}

}  // namespace

ObjectType* Font::CreateGlyphMaterial(ObjectType* texture) {
    return MakeFontMaterial(GetFontPath(), kFontGlyphName, mGlyphMaterialTemplate.GetType(), texture);
}

ObjectType* Font::CreateShadowMaterial(ObjectType* texture) {
    return MakeFontMaterial(GetFontPath(), kFontShadowName, mDropShadowMaterialTemplate.GetType(), texture);
}

bool Font::IsLanguageSkipped(uint32 language) const {
    if (!mEnableExtendedCharacters) return false;
    const CacheSymbolList& suffixes = GetLanguageSuffixes();
    const bool japanese = language < suffixes.Size() && FontSymbolIs(suffixes[language], "_jp");
    return mOnlyJP ? !japanese : japanese;
}

bool Font::GenerateLanguage(uint32 language, int32 face, ObjectType* glyphTexture, ObjectType* shadowTexture) {
    if (language >= mTables.mCodes.Size()) return false;
    mTables.mRects.Resize(std::max<size_t>(mTables.mRects.Size(), mTables.mCodes.Size()));
    mTables.mMetrics.Resize(std::max<size_t>(mTables.mMetrics.Size(), mTables.mCodes.Size()));
    mTables.mReserved.Resize(std::max<size_t>(mTables.mReserved.Size(), mTables.mCodes.Size()));
    const String facePath = GetFacePathOf(face);
    if (IsLanguageSkipped(language)) {
        mTables.mCodes[language].Clear();
        mTables.mRects[language].Clear();
        mTables.mMetrics[language].Clear();
        if (facePath.IsEmpty()) return false;
        Bitmap empty;
        MakeEmptyGlyphAtlas(4, 4, empty);
        WriteFontTextureFile(glyphTexture, empty);
        if (shadowTexture) WriteFontTextureFile(shadowTexture, empty);
        return true;
    }
    if (facePath.IsEmpty()) return false;
    const String systemPath = MakeSystemPath(facePath);
    const Array<uint16>& codes = mTables.mCodes[language];
    mTables.mKerning.Clear();

    GlyphRasterSettings settings;
    settings.mPixelSize = mSize;
    if (TTF* ttf = GetTTF()) {
        const uint32 largest = ttf->GetMaxPointSize(face);
        if (largest != 0 && largest < settings.mPixelSize) settings.mPixelSize = largest;
    }
    settings.mBold = mBold;
    settings.mItalic = mItalic;
    settings.mAntialiased = mAntialiased;
    RasterisedGlyphs glyphs;
    Bitmap atlas;
    Array<GlyphRect>& rects = mTables.mRects[language];
    Array<GlyphMetrics>& metrics = mTables.mMetrics[language];
    rects.Resize(codes.Size());
    metrics.Resize(codes.Size());
    if (RasteriseGlyphs(systemPath, codes.Data(), uint32(codes.Size()), settings, glyphs)) {
        Array<int32> positions;
        int32 width = 0;
        int32 height = 0;
        String error;
        if (!PackGlyphImages(glyphs.mImages, positions, width, height, error)) {
            const CacheSymbolList& suffixes = GetLanguageSuffixes();
            gLogResources.Print(kLogError, "Font %s: language %s cannot be packed: %s", GetFontPath().CStr(),
                                language < suffixes.Size() ? suffixes[language].GetText() : "?", error.CStr());
            rects.Clear();
            metrics.Clear();
            return false;
        }
        Array<GlyphRect> packed;
        BuildGlyphAtlas(glyphs.mImages, positions, width, height, atlas, packed);
        metrics = glyphs.mMetrics;
        rects = packed;
        mTables.mKerning = glyphs.mKerning;
    } else {
        MakeEmptyGlyphAtlas(128, 2, atlas);
    }
    WriteFontTextureFile(glyphTexture, atlas);
    if (shadowTexture) {
        Bitmap shadow;
        MakeDropShadowAtlas(atlas, mDropShadowProps.mSize, mDropShadowProps.mRadius, shadow);
        WriteFontTextureFile(shadowTexture, shadow);
    }
    return true;
}

bool Font::WriteCacheHeaders(const CacheHeaderWriters& writers) {
    if (!ResourceBase::WriteCacheHeaders(writers)) return false;
    mCookedBody.Clear();
    const String fontPath = GetFontPath();
    if (!mGlyphMaterialTemplate.GetType() || (mDropShadow && !mDropShadowMaterialTemplate.GetType())) {
        gLogResources.Print(kLogError, "Font %s has no %s material template", fontPath.CStr(),
                            mGlyphMaterialTemplate.GetType() ? "drop shadow" : "glyph");
        return false;
    }
    ResolveTTF();
    const CacheSymbolList& suffixes = GetLanguageSuffixes();
    const uint32 count = uint32(suffixes.Size());
    mLanguages.Clear();
    for (Symbol suffix : suffixes) mLanguages.PushBack(suffix);
    FontData& data = mFontData;
    data = FontData();
    data.mGlyphCounts.Resize(count);
    data.mMetricsCounts.Resize(count);
    data.mReservedCounts.Resize(count);
    data.mFallbacks.Resize(count);
    data.mFacePaths.Resize(count);
    for (uint32 i = 0; i < count; ++i)
        data.mGlyphCounts[i] = data.mMetricsCounts[i] = data.mReservedCounts[i] = data.mFallbacks[i] = 0;
    mTables = FontTables();
    mTables.mRects.Resize(count);
    mTables.mMetrics.Resize(count);
    mTables.mReserved.Resize(count);
    CollectCharacterCodes();
    mTables.mCodes.Resize(count);

    TTF* ttf = GetTTF();
    const int32 defaultFace = ttf ? ttf->FindLanguage(kFontEnglish) : 0;
    String glyphName(kFontGlyphName);
    glyphName.AppendCStr(kFontEnglish);
    ObjectType* glyphTexture = CreateFontTexture(glyphName);
    ObjectType* shadowTexture = nullptr;
    if (mDropShadow) {
        String shadowName(kFontShadowName);
        shadowName.AppendCStr(kFontEnglish);
        shadowTexture = CreateFontTexture(shadowName);
        if (!shadowTexture) return false;
    }
    if (!glyphTexture || count == 0 || !GenerateLanguage(0, defaultFace, glyphTexture, shadowTexture)) {
        gLogResources.Print(kLogError, "Font %s: its default language cannot be generated", fontPath.CStr());
        return false;
    }
    data.mGlyphTexture = TypeRes(glyphTexture);
    if (shadowTexture) data.mShadowTexture = TypeRes(shadowTexture);
    ObjectType* glyphMaterial = CreateGlyphMaterial(glyphTexture);
    ObjectType* shadowMaterial = mDropShadow ? CreateShadowMaterial(shadowTexture) : nullptr;
    if (!glyphMaterial || (mDropShadow && !shadowMaterial)) {
        gLogResources.Print(kLogError, "Font %s: its materials cannot be made", fontPath.CStr());
        return false;
    }
    data.mGlyphMaterial = TypeRes(glyphMaterial);
    if (shadowMaterial) data.mShadowMaterial = TypeRes(shadowMaterial);

    for (uint32 i = 0; i < count; ++i) {
        const Symbol suffix = suffixes[i];
        String name(kFontGlyphName);
        name.AppendCStr(suffix.GetText());
        ObjectType* languageGlyph = CreateFontTexture(name);
        ObjectType* languageShadow = nullptr;
        if (mDropShadow) {
            String shadowName(kFontShadowName);
            shadowName.AppendCStr(suffix.GetText());
            languageShadow = CreateFontTexture(shadowName);
        }
        if (!languageGlyph || (mDropShadow && !languageShadow)) return false;
        const int32 face = ttf ? ttf->FindLanguage(suffix.GetText()) : 0;
        // The face path is stored whatever the outcome, so that a language
        // that failed does not make the cooked data read as outdated.
        data.mFacePaths[i] = GetFacePathOf(face);
        // Language 0 in the default face was generated above.
        const bool done = i == 0 && face == defaultFace && languageGlyph == glyphTexture;
        if (!done && !GenerateLanguage(i, face, languageGlyph, languageShadow)) {
            mTables.mCodes[i].Clear();
            mTables.mRects[i].Clear();
            mTables.mMetrics[i].Clear();
            mTables.mReserved[i].Clear();
            if (i + 1 == count) return false;
            continue;
        }
        const Array<uint16>& codes = mTables.mCodes[i];
        // Codes and rectangles are read by the same count.
        if (mTables.mRects[i].Size() != codes.Size() || mTables.mMetrics[i].Size() != codes.Size()) {
            mTables.mRects[i].Resize(codes.Size());
            mTables.mMetrics[i].Resize(codes.Size());
        }
        data.mGlyphCounts[i] = uint32(mTables.mRects[i].Size());
        data.mMetricsCounts[i] = uint32(mTables.mMetrics[i].Size());
        data.mReservedCounts[i] = uint32(mTables.mReserved[i].Size());
        const uint32 fallback = FindGlyphIndex(codes.Data(), uint32(codes.Size()), kFontFallbackCode, kNoGlyph);
        data.mFallbacks[i] = fallback != kNoGlyph ? fallback : uint32(codes.Size()) - 1;
    }

    data.mSize = mSize;
    data.mBold = mBold;
    data.mItalic = mItalic;
    data.mOnlyJP = mOnlyJP;
    data.mDropShadow = mDropShadow;
    data.mAntialiased = mAntialiased;
    data.mGenerateDebugCharacters = mGenerateDebugCharacters;
    data.mShadowSize = mDropShadowProps.mSize;
    data.mShadowRadius = mDropShadowProps.mRadius;
    data.mShadowColor = mDropShadowProps.mColor;
    data.mLanguageFiles = mSpecificLanguageFiles;
    data.mKerningCount = uint32(mTables.mKerning.Size());

    for (Archive* archive : writers.mArchives) {
        if (!archive) continue;
        SerializeFontHeader(*archive, mLanguages, data, GetType());
    }
    WriteFontTables(data, mTables, mCookedBody);
    return true;
}

void Font::ClearTables() {
    mTables = FontTables();
    mPendingBody.Clear();
    mCurrentLanguage = 0;
}

bool Font::SerializeCacheHeader(Archive& archive) {
    if (!archive.IsLoading()) return ResourceBase::SerializeCacheHeader(archive);
    ClearTables();
    mLanguages.Clear();
    mFontData = FontData();
    ResolveTTF();
    if (!ResourceBase::SerializeCacheHeader(archive)) return false;
    if (!mGlyphMaterialTemplate.GetType() || (mDropShadow && !mDropShadowMaterialTemplate.GetType())) return false;
    // The textures and materials the font draws with exist in this run too
    // (before the header names them).
    String glyphName(kFontGlyphName);
    glyphName.AppendCStr(kFontEnglish);
    if (ObjectType* glyphTexture = CreateFontTexture(glyphName)) CreateGlyphMaterial(glyphTexture);
    if (mDropShadow) {
        String shadowName(kFontShadowName);
        shadowName.AppendCStr(kFontEnglish);
        if (!CreateShadowMaterial(CreateFontTexture(shadowName))) return false;
    }
    FontData stored;
    if (!SerializeFontHeader(archive, mLanguages, stored, GetType())) return false;

    bool current = stored.mGlyphMaterial.GetType() && stored.mGlyphTexture.GetType() &&
                   (!mDropShadow || (stored.mShadowMaterial.GetType() && stored.mShadowTexture.GetType()));
    current = current && stored.mSize == mSize && stored.mBold == mBold && stored.mItalic == mItalic &&
              stored.mOnlyJP == mOnlyJP && stored.mDropShadow == mDropShadow && stored.mAntialiased == mAntialiased &&
              stored.mGenerateDebugCharacters == mGenerateDebugCharacters;
    const float a = stored.mShadowRadius;
    const float b = mDropShadowProps.mRadius;
    current = current && stored.mShadowSize == mDropShadowProps.mSize && stored.mShadowColor == mDropShadowProps.mColor &&
              std::fabs(a - b) <= 1e-6f * std::max({1.0f, std::fabs(a), std::fabs(b)});
    current = current && stored.mLanguageFiles.Size() == mSpecificLanguageFiles.Size();
    for (uint32 i = 0; current && i < mSpecificLanguageFiles.Size(); ++i)
        current = stored.mLanguageFiles[i] == mSpecificLanguageFiles[i];

    const Symbol running = GetLanguageSuffix();
    int32 index = -1;
    for (uint32 i = 0; i < mLanguages.Size(); ++i)
        if (index < 0 && mLanguages[i] == running) index = int32(i);
    if (current && IsStrippedInstallation()) {
        current = index >= 0;
    } else if (current) {
        const CacheSymbolList& suffixes = GetLanguageSuffixes();
        for (Symbol suffix : suffixes)
            current = current && std::find(mLanguages.begin(), mLanguages.end(), suffix) != mLanguages.end();
        // A running language the stored list lacks makes the data outdated
        // when a build would add it (it is in the game's list); a running
        // "_en", or one the game does not list, reads as language 0.
        if (index < 0 && !FontSymbolIs(running, kFontEnglish) &&
            std::find(suffixes.begin(), suffixes.end(), running) != suffixes.end())
            current = false;
        TTF* ttf = GetTTF();
        for (uint32 i = 0; current && i < mLanguages.Size(); ++i) {
            const String face = ttf ? ttf->GetFacePath(ttf->FindLanguage(mLanguages[i].GetText())) : String();
            current = stored.mFacePaths[i] == face;
        }
    }
    if (!current) {
        mLanguages.Clear();
        archive.Fail(kArchiveOutdated);
        return false;
    }
    mCurrentLanguage = index >= 0 && uint32(index) < mLanguages.Size() ? index : 0;
    mFontData = stored;
    return true;
}

bool Font::ReadCacheBody(CacheHandle* body) {
    mPendingBody.Clear();
    if (!body) return true;
    const uint32 size = body->GetSize();
    if (size == 0) return true;
    mPendingBody.Resize(size);
    return body->Read(mPendingBody.Data(), size) != kCacheReadFailed;
}

bool Font::FinishCacheLoad() {
    const bool read = ReadFontTables(mPendingBody.Data(), mPendingBody.Size(), mFontData, mTables, GetType());
    mPendingBody.Clear();
    if (!read) return false;
    if (!mFontData.mGlyphMaterial.GetType() || (mFontData.mDropShadow && !mFontData.mShadowMaterial.GetType())) {
        mTables = FontTables();
        return false;
    }
    return true;
}

FontGlyph Font::FindGlyph(uint16 code) const {
    FontGlyph glyph;
    glyph.mLanguage = mCurrentLanguage;
    const uint32 language = uint32(mCurrentLanguage);
    if (language >= mTables.mCodes.Size() || language >= mFontData.mFallbacks.Size()) return glyph;
    const Array<uint16>& codes = mTables.mCodes[language];
    glyph.mGlyph = FindGlyphIndex(codes.Data(), uint32(codes.Size()), code, mFontData.mFallbacks[language]);
    if (glyph.mGlyph >= codes.Size()) glyph.mGlyph = kNoGlyph;
    return glyph;
}

float Font::GetKerning(uint16 left, uint16 right) const {
    return GetKerningFromTable(mTables.mKerning.Data(), uint32(mTables.mKerning.Size()), left, right);
}

void Font::GetDropShadowOffset(int32& x, int32& y) const {
    x = mDropShadowProps.mXOffset;
    y = mDropShadowProps.mYOffset;
}

void Font::GetRenderResources(TypeRes*& glyphMaterial, TypeRes*& shadowMaterial, TypeRes*& glyphTexture,
                              TypeRes*& shadowTexture) {
    glyphMaterial = &mFontData.mGlyphMaterial;
    shadowMaterial = &mFontData.mShadowMaterial;
    glyphTexture = &mFontData.mGlyphTexture;
    shadowTexture = &mFontData.mShadowTexture;
}

const Array<GlyphRect>& Font::GetGlyphRects(uint32 language) const {
    static const Array<GlyphRect> kNone;
    return language < mTables.mRects.Size() ? mTables.mRects[language] : kNone;
}

const Array<GlyphMetrics>& Font::GetGlyphMetrics(uint32 language) const {
    static const Array<GlyphMetrics> kNone;
    return language < mTables.mMetrics.Size() ? mTables.mMetrics[language] : kNone;
}

const Array<uint16>& Font::GetCharacterCodes(uint32 language) const {
    static const Array<uint16> kNone;
    return language < mTables.mCodes.Size() ? mTables.mCodes[language] : kNone;
}

// ---------------------------------------------------------------------------

SyntheticFont::SyntheticFont() = default;
SyntheticFont::~SyntheticFont() = default;

const char* const* SyntheticFont::GetSourceExtensions() const {
    static const char* const kExtensions[] = {".syn", nullptr};
    return kExtensions;
}

void SyntheticFont::ResolveTTF() {
    const ObjectType* type = GetType();
    if (!type) return;
    String name(type->GetName().c_str());
    if (const char* dot = std::strrchr(name.CStr(), '.')) name = String(name.CStr(), uint32(dot - name.CStr()));
    SyntheticFontStyle style;
    style.mSize = mSize;
    ParseSyntheticFontName(name, style);
    mSize = style.mSize;
    mBold = style.mBold;
    mItalic = style.mItalic;
    mOnlyJP = style.mOnlyJP;
    mAntialiased = style.mAntialiased;
    const String file = FindTrueTypeFileByFaceName(style.mFaceName);
    const String engine = file.IsEmpty() ? String() : MakeEnginePath(file);
    if (engine.IsEmpty()) return;
    TypeRes found;
    ResourceMgr::Get().ResolveByPath(found, engine, TTF::GetTypeDesc());
    if (found.GetType()) mTTF = found;
}

bool Font::LoadFromSource() { return LoadThroughOwnCook(*this, mPendingBody); }
