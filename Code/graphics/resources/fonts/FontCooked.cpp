#include "graphics/resources/fonts/FontCooked.h"

#include <algorithm>
#include <cstring>

#include "Base/ByteBuffer.h"
#include "Base/Log.h"
#include "graphics/resources/materials/Material.h"
#include "graphics/resources/textures/TextureTypes.h"
#include "resources/ResourceMgr.h"
#include "types/Archive.h"
#include "types/ByteArrayArchive.h"
#include "types/ObjectType.h"
#include "types/ResourceBase.h"
#include "types/Serializers.h"

namespace {

// The least bytes one element of a stored list takes.
constexpr uint32 kFontMinSymbolBytes = 4;
constexpr uint32 kFontMinStringBytes = 4;
constexpr uint32 kFontRectBytes = 16;
constexpr uint32 kFontMetricsBytes = 28;
constexpr uint32 kFontReservedBytes = 16;
constexpr uint32 kFontBlockAlignment = 32;
constexpr uint32 kFontCodeAlignment = 16;

void LogFontDamaged(const ObjectType* owner, const char* what) {
    gLogResources.Print(kLogError, "Cached font data of %s is damaged: %s", owner ? owner->GetPath().CStr() : "?",
                        what);
}

uint64 FontHeaderBytesLeft(Archive& archive) {
    uint64 room = archive.GetElementRoom();
    if (const auto* reader = dynamic_cast<const ByteArrayReader*>(&archive))
        room = std::min<uint64>(room, reader->GetRemaining());
    return room;
}

// A list's count; when loading, refused when the bytes left cannot hold it.
bool SerializeFontCount(Archive& archive, uint32& count, uint32 elementBytes, const ObjectType* owner,
                        const char* what) {
    archive.SerializeUInt32(count);
    if (archive.HasFailed()) return false;
    if (archive.IsLoading() && uint64(count) * elementBytes > FontHeaderBytesLeft(archive)) {
        LogFontDamaged(owner, what);
        archive.Fail(kArchiveFailed);
        count = 0;
        return false;
    }
    return true;
}

template <class T, class Transfer>
bool SerializeFontList(Archive& archive, Array<T>& list, uint32 elementBytes, const ObjectType* owner,
                       const char* what, Transfer&& transfer) {
    uint32 count = uint32(list.Size());
    if (!SerializeFontCount(archive, count, elementBytes, owner, what)) {
        if (archive.IsLoading()) list.Clear();
        return false;
    }
    if (archive.IsLoading()) list.Resize(count);
    for (T& element : list) {
        transfer(element);
        if (archive.HasFailed()) return false;
    }
    return true;
}

bool SerializeFontUInt32s(Archive& archive, Array<uint32>& list, const ObjectType* owner, const char* what) {
    return SerializeFontList(archive, list, 4, owner, what, [&](uint32& value) { archive.SerializeUInt32(value); });
}

bool SerializeFontStrings(Archive& archive, Array<String>& list, const ObjectType* owner, const char* what) {
    return SerializeFontList(archive, list, kFontMinStringBytes, owner, what,
                             [&](String& value) { archive.SerializeString(value); });
}

void SerializeFontRef(Archive& archive, TypeRes& reference, const ObjectType* required) {
    ObjectType* type = reference.GetType();
    SerializeTypePtr(archive, type, required);
    if (!archive.IsLoading()) return;
    if (type) reference.AssignType(required, type);
    else reference.Reset();
}

void AlignFontStream(Array<uint8>& out, uint32 alignment) {
    while (out.Size() % alignment) out.PushBack(0);
}

void PutFontU32(Array<uint8>& out, uint32 value) {
    for (uint32 i = 0; i < 4; ++i) out.PushBack(uint8(value >> (8 * i)));
}
void PutFontFloat(Array<uint8>& out, float value) {
    uint32 bits;
    std::memcpy(&bits, &value, 4);
    PutFontU32(out, bits);
}

// A reader over the data stream: alignment is counted from its start.
struct FontStreamReader {
    const uint8* mBytes;
    size_t mSize;
    size_t mAt = 0;

    // Padding past the end only matters when something is read after it
    // (Has then refuses).
    bool Align(uint32 alignment) {
        mAt = std::min(mSize, (mAt + alignment - 1) / alignment * alignment);
        return true;
    }
    bool Has(uint64 bytes) const { return bytes <= mSize - mAt; }
    uint32 U32() {
        uint32 value = uint32(mBytes[mAt]) | (uint32(mBytes[mAt + 1]) << 8) | (uint32(mBytes[mAt + 2]) << 16) |
                       (uint32(mBytes[mAt + 3]) << 24);
        mAt += 4;
        return value;
    }
    uint16 U16() {
        uint16 value = uint16(mBytes[mAt] | (mBytes[mAt + 1] << 8));
        mAt += 2;
        return value;
    }
    float Float() {
        uint32 bits = U32();
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
};

}  // namespace

bool SerializeFontHeader(Archive& archive, Array<Symbol>& languages, FontData& data, const ObjectType* owner) {
    if (!SerializeFontList(archive, languages, kFontMinSymbolBytes, owner, "language list",
                           [&](Symbol& symbol) { archive.SerializeSymbol(symbol); }))
        return false;
    archive.SerializeUInt32(data.mSize);
    archive.SerializeBool(data.mBold);
    archive.SerializeBool(data.mItalic);
    archive.SerializeBool(data.mOnlyJP);
    archive.SerializeBool(data.mDropShadow);
    archive.SerializeBool(data.mAntialiased);
    archive.SerializeBool(data.mGenerateDebugCharacters);
    if (archive.HasFailed()) return false;
    if (!SerializeFontUInt32s(archive, data.mGlyphCounts, owner, "glyph counts") ||
        !SerializeFontUInt32s(archive, data.mMetricsCounts, owner, "metrics counts") ||
        !SerializeFontUInt32s(archive, data.mReservedCounts, owner, "reserved counts") ||
        !SerializeFontUInt32s(archive, data.mFallbacks, owner, "fallback glyphs") ||
        !SerializeFontStrings(archive, data.mFacePaths, owner, "face paths"))
        return false;
    const ObjectType* material = Material::GetTypeDesc();
    const ObjectType* texture = FontTexture::GetTypeDesc();
    SerializeFontRef(archive, data.mGlyphMaterial, material);
    SerializeFontRef(archive, data.mShadowMaterial, material);
    SerializeFontRef(archive, data.mGlyphTexture, texture);
    SerializeFontRef(archive, data.mShadowTexture, texture);
    archive.SerializeUInt32(data.mShadowSize);
    archive.SerializeFloat(data.mShadowRadius);
    SerializeColor(archive, data.mShadowColor);
    archive.SerializeUInt32(data.mKerningCount);
    if (archive.HasFailed()) return false;
    if (!SerializeFontStrings(archive, data.mLanguageFiles, owner, "language files")) return false;
    if (!archive.IsLoading()) return true;

    const size_t languageCount = languages.Size();
    const char* damage = nullptr;
    if (data.mGlyphCounts.Size() != languageCount || data.mMetricsCounts.Size() != languageCount ||
        data.mReservedCounts.Size() != languageCount || data.mFallbacks.Size() != languageCount ||
        data.mFacePaths.Size() != languageCount)
        damage = "per-language tables do not match the language list";
    for (size_t i = 0; !damage && i < languageCount; ++i)
        if (data.mMetricsCounts[i] != data.mGlyphCounts[i]) damage = "metrics count differs from the glyph count";
    if (!damage && data.mKerningCount != 0 && data.mKerningCount != kKerningEntries)
        damage = "kerning count is neither 0 nor 3364";
    if (damage) {
        LogFontDamaged(owner, damage);
        archive.Fail(kArchiveFailed);
        return false;
    }
    return true;
}

void WriteFontTables(const FontData& data, const FontTables& tables, Array<uint8>& out) {
    out.Clear();
    for (size_t language = 0; language < data.mGlyphCounts.Size(); ++language) {
        const uint32 glyphs = data.mGlyphCounts[language];
        if (glyphs) {
            AlignFontStream(out, kFontBlockAlignment);
            for (uint32 k = 0; k < glyphs; ++k) {
                const GlyphRect& rect = tables.mRects[language][k];
                PutFontFloat(out, rect.mLeft);
                PutFontFloat(out, rect.mTop);
                PutFontFloat(out, rect.mRight);
                PutFontFloat(out, rect.mBottom);
            }
        }
        if (data.mMetricsCounts[language]) {
            AlignFontStream(out, kFontBlockAlignment);
            for (uint32 k = 0; k < data.mMetricsCounts[language]; ++k) {
                const GlyphMetrics& metrics = tables.mMetrics[language][k];
                PutFontFloat(out, metrics.mLeftOffset);
                PutFontFloat(out, metrics.mBaseline);
                PutFontFloat(out, metrics.mWidthScale);
                PutFontFloat(out, metrics.mHeightScale);
                PutFontFloat(out, metrics.mXOffset);
                PutFontFloat(out, metrics.mAdvance);
                PutFontU32(out, metrics.mReserved);
            }
        }
        if (data.mReservedCounts[language]) {
            AlignFontStream(out, kFontBlockAlignment);
            for (uint32 k = 0; k < data.mReservedCounts[language]; ++k)
                for (uint8 byte : tables.mReserved[language][k].mBytes) out.PushBack(byte);
        }
        AlignFontStream(out, kFontCodeAlignment);
        for (uint32 k = 0; k < glyphs; ++k) {
            const uint16 code = tables.mCodes[language][k];
            out.PushBack(uint8(code));
            out.PushBack(uint8(code >> 8));
        }
    }
    AlignFontStream(out, kFontCodeAlignment);
    for (uint32 k = 0; k < data.mKerningCount; ++k) {
        const uint16 value = uint16(tables.mKerning[k]);
        out.PushBack(uint8(value));
        out.PushBack(uint8(value >> 8));
    }
}

bool ReadFontTables(const uint8* bytes, size_t size, const FontData& data, FontTables& tables,
                    const ObjectType* owner) {
    tables = FontTables();
    static const uint8 kNoBytes[1] = {};
    FontStreamReader reader{bytes ? bytes : kNoBytes, bytes ? size : 0};
    const size_t languages = data.mGlyphCounts.Size();
    const bool shaped = data.mMetricsCounts.Size() == languages && data.mReservedCounts.Size() == languages;
    bool ok = shaped;
    if (ok) {
        tables.mRects.Resize(languages);
        tables.mMetrics.Resize(languages);
        tables.mReserved.Resize(languages);
        tables.mCodes.Resize(languages);
    }
    for (size_t language = 0; ok && language < languages; ++language) {
        const uint32 glyphs = data.mGlyphCounts[language];
        const uint32 metrics = data.mMetricsCounts[language];
        const uint32 reserved = data.mReservedCounts[language];
        if (glyphs) {
            ok = reader.Align(kFontBlockAlignment) && reader.Has(uint64(glyphs) * kFontRectBytes);
            if (!ok) break;
            tables.mRects[language].Resize(glyphs);
            for (GlyphRect& rect : tables.mRects[language])
                rect = GlyphRect{reader.Float(), reader.Float(), reader.Float(), reader.Float()};
        }
        if (metrics) {
            ok = reader.Align(kFontBlockAlignment) && reader.Has(uint64(metrics) * kFontMetricsBytes);
            if (!ok) break;
            tables.mMetrics[language].Resize(metrics);
            for (GlyphMetrics& m : tables.mMetrics[language]) {
                m.mLeftOffset = reader.Float();
                m.mBaseline = reader.Float();
                m.mWidthScale = reader.Float();
                m.mHeightScale = reader.Float();
                m.mXOffset = reader.Float();
                m.mAdvance = reader.Float();
                m.mReserved = reader.U32();
            }
        }
        if (reserved) {
            ok = reader.Align(kFontBlockAlignment) && reader.Has(uint64(reserved) * kFontReservedBytes);
            if (!ok) break;
            tables.mReserved[language].Resize(reserved);
            for (FontReservedRecord& record : tables.mReserved[language]) {
                std::memcpy(record.mBytes, reader.mBytes + reader.mAt, kFontReservedBytes);
                reader.mAt += kFontReservedBytes;
            }
        }
        ok = reader.Align(kFontCodeAlignment) && reader.Has(uint64(glyphs) * 2);
        if (!ok) break;
        tables.mCodes[language].Resize(glyphs);
        for (uint16& code : tables.mCodes[language]) code = reader.U16();
    }
    if (ok) ok = reader.Align(kFontCodeAlignment) && reader.Has(uint64(data.mKerningCount) * 2);
    if (ok) {
        tables.mKerning.Resize(data.mKerningCount);
        for (int16& value : tables.mKerning) value = int16(reader.U16());
    }
    if (!ok) {
        LogFontDamaged(owner, "the data is shorter than its counts");
        tables = FontTables();
    }
    return ok;
}

bool LoadThroughOwnCook(ResourceBase& resource, Array<uint8>& pendingBody) {
    ByteBuffer header;
    ByteArrayWriter writer;
    writer.Begin(header);
    CacheHeaderWriters writers;
    writers.mArchives[0] = &writer;
    const bool built = resource.WriteCacheHeaders(writers) && !writer.HasFailed();
    writer.End();
    if (!built) return false;
    const Array<uint8> body = resource.GetCookedCacheBody(0);
    ByteArrayReader reader;
    reader.SetBuffer(header);
    if (!resource.SerializeCacheHeader(reader)) return false;
    pendingBody = body;
    return resource.FinishCacheLoad();
}
