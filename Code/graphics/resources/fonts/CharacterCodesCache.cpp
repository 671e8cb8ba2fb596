#include "graphics/resources/fonts/CharacterCodesCache.h"

#include <algorithm>
#include <cstring>

#include "Base/ByteBuffer.h"
#include "Base/Log.h"
#include "Base/Platform/ChildProcess.h"
#include "Base/Platform/FileSystem.h"
#include "Base/Platform/ReplaceFile.h"
#include "graphics/resources/fonts/FontCooked.h"
#include "graphics/resources/fonts/FontRules.h"
#include "resources/LocFiles.h"
#include "resources/ResourceMgr.h"
#include "resources/cache/CacheMgr.h"
#include "types/Archive.h"
#include "types/ByteArrayArchive.h"
#include "types/ObjectType.h"
#include "types/PropertyTextWriter.h"
#include "types/Serializers.h"

NS_IMPLEMENT_CLASS(CharacterCodesCache, ResourceBase, "/NE/Types/GraphicsRes/")

const char* const kLocCacheTextPath = "/Temp/LocCache.lch";

namespace {

// A list holds each 16-bit code at most once.
constexpr uint32 kCodesMaxPerList = 65536;
constexpr uint32 kCodesListAlignment = 16;
// The least bytes a stored symbol or string takes (its length word).
constexpr uint32 kCodesMinStoredBytes = 4;

void LogCodesDamaged(const char* owner, const char* what) {
    gLogResources.Print(kLogError, "Cached character codes of %s are damaged: %s", owner ? owner : "?", what);
}

uint64 CodesHeaderBytesLeft(Archive& archive) {
    uint64 room = archive.GetElementRoom();
    if (const auto* reader = dynamic_cast<const ByteArrayReader*>(&archive))
        room = std::min<uint64>(room, reader->GetRemaining());
    return room;
}

// A stored list: its count (checked against the bytes left when loading),
// then each element.
template <class T, class Transfer>
bool SerializeCodesList(Archive& archive, Array<T>& list, uint32 elementBytes, const char* owner, const char* what,
                        Transfer&& transfer) {
    uint32 count = uint32(list.Size());
    archive.SerializeUInt32(count);
    if (archive.HasFailed()) return false;
    if (archive.IsLoading()) {
        if (uint64(count) * elementBytes > CodesHeaderBytesLeft(archive)) {
            LogCodesDamaged(owner, what);
            archive.Fail(kArchiveFailed);
            list.Clear();
            return false;
        }
        list.Resize(count);
    }
    for (T& element : list) {
        transfer(element);
        if (archive.HasFailed()) return false;
    }
    return true;
}

void AppendCodesUtf8(String& out, uint16 code) { out.AppendWideChar(code); }

void AlignCodesStream(Array<uint8>& out) {
    while (out.Size() % kCodesListAlignment) out.PushBack(0);
}

String GetCodesOwnerName(const Object& object) {
    const ObjectType* type = object.GetType();
    return type ? type->GetPath() : String("?");
}

bool ReadWholeCodesFile(const String& path, Array<uint8>& out) {
    out.Clear();
    FileHandle file = OpenFile(path, 0);
    if (!file) return false;
    const uint64 size = GetFileSizeByHandle(file);
    bool read = size < (64ull << 20);
    if (read && size) {
        out.Resize(size_t(size));
        read = ReadFileExact(file, out.Data(), size);
    }
    CloseHandleAndClear(file);
    return read;
}

}  // namespace

// ---------------------------------------------------------------------------
// The shared pieces

void CharacterCodesHeader::Serialize(Archive& archive) {
    NS_PROPERTY(archive, mNumLanguages, "");
    NS_PROPERTY(archive, mNumGlyphs, "");
    NS_PROPERTY(archive, mNumGlyphsExt, "");
    NS_PROPERTY(archive, mNumGlyphsDg, "");
    NS_PROPERTY(archive, mNumGlyphsDgExt, "");
    NS_PROPERTY(archive, mSpecificProjects, "");
    NS_PROPERTY(archive, mLangFileNames, "");
}

void LoadLocFileSet(const Array<String>& paths, const Array<Symbol>& languages, LocFileSet& out) {
    out.mLanguages = languages;
    out.mFiles.Clear();
    out.mEnglishIndex = -1;
    for (uint32 i = 0; i < languages.Size(); ++i)
        if (out.mEnglishIndex < 0 && std::strcmp(languages[i].GetText() ? languages[i].GetText() : "", "_en") == 0)
            out.mEnglishIndex = int32(i);
    for (const String& path : paths) {
        Array<LocRow>& rows = out.mFiles.EmplaceBack();
        LoadLocFile(path, languages.Data(), languages.Size(), rows);
    }
}

void BuildCharacterCodes(Array<uint16>& out, uint32& count, bool extended, bool debug, uint32 language,
                         const LocFileSet& files) {
    CharacterCodeCollector collector;
    for (const Array<LocRow>& rows : files.mFiles)
        for (const LocRow& row : rows) {
            const String& text = GetEntryText(row, language, files.mEnglishIndex);
            collector.AddText(text.CStr(), text.Length(), extended);
        }
    collector.Finish(debug, out);
    count = uint32(out.Size());
}

bool SerializeCharacterCodesHeader(Archive& archive, Array<Symbol>& languages, CharacterCodesHeader& header,
                                   const char* owner) {
    if (!SerializeCodesList(archive, languages, kCodesMinStoredBytes, owner, "language list",
                            [&](Symbol& symbol) { archive.SerializeSymbol(symbol); }))
        return false;
    archive.SerializeUInt32(header.mNumLanguages);
    if (archive.HasFailed()) return false;
    Array<uint32>* counts[4] = {&header.mNumGlyphs, &header.mNumGlyphsExt, &header.mNumGlyphsDg,
                                &header.mNumGlyphsDgExt};
    for (Array<uint32>* list : counts)
        if (!SerializeCodesList(archive, *list, 4, owner, "glyph counts",
                                [&](uint32& value) { archive.SerializeUInt32(value); }))
            return false;
    if (!SerializeCodesList(archive, header.mSpecificProjects, kCodesMinStoredBytes, owner, "project list",
                            [&](String& value) { archive.SerializeString(value); }) ||
        !SerializeCodesList(archive, header.mLangFileNames, kCodesMinStoredBytes, owner, "language file list",
                            [&](String& value) { archive.SerializeString(value); }))
        return false;
    if (!archive.IsLoading()) return true;

    const char* damage = nullptr;
    if (header.mNumLanguages != languages.Size()) damage = "the language count differs from the language list";
    for (Array<uint32>* list : counts) {
        if (damage) break;
        if (list->Size() != header.mNumLanguages) damage = "a count table does not match the language count";
        for (uint32 value : *list)
            if (value > kCodesMaxPerList) damage = "a list is longer than the code space";
    }
    if (damage) {
        LogCodesDamaged(owner, damage);
        archive.Fail(kArchiveFailed);
        return false;
    }
    return true;
}

void WriteCharacterCodesBody(const CharacterCodesHeader& header, const Array<Array<uint16>> (&tables)[4],
                             Array<uint8>& out) {
    out.Clear();
    for (uint32 language = 0; language < header.mNumLanguages; ++language)
        for (const Array<Array<uint16>>& table : tables) {
            if (table[language].IsEmpty()) continue;
            AlignCodesStream(out);
            for (uint16 code : table[language]) {
                out.PushBack(uint8(code));
                out.PushBack(uint8(code >> 8));
            }
        }
}

bool ReadCharacterCodesBody(const uint8* bytes, size_t size, const CharacterCodesHeader& header,
                            Array<Array<uint16>> (&tables)[4], const char* owner) {
    const Array<uint32>* counts[4] = {&header.mNumGlyphs, &header.mNumGlyphsExt, &header.mNumGlyphsDg,
                                      &header.mNumGlyphsDgExt};
    for (uint32 kind = 0; kind < 4; ++kind) {
        tables[kind].Clear();
        if (counts[kind]->Size() != header.mNumLanguages) {
            LogCodesDamaged(owner, "a count table does not match the language count");
            return false;
        }
        tables[kind].Resize(header.mNumLanguages);
    }
    size_t at = 0;
    bool ok = true;
    for (uint32 language = 0; ok && language < header.mNumLanguages; ++language)
        for (uint32 kind = 0; ok && kind < 4; ++kind) {
            const uint32 count = (*counts[kind])[language];
            if (count == 0) continue;
            at = (at + kCodesListAlignment - 1) / kCodesListAlignment * kCodesListAlignment;
            ok = at <= size && uint64(count) * 2 <= size - at;
            if (!ok) break;
            Array<uint16>& list = tables[kind][language];
            list.Resize(count);
            for (uint32 k = 0; k < count; ++k, at += 2) list[k] = uint16(bytes[at] | (bytes[at + 1] << 8));
        }
    if (!ok) {
        LogCodesDamaged(owner, "the data is shorter than its counts");
        for (Array<Array<uint16>>& table : tables) table.Clear();
    }
    return ok;
}

// ---------------------------------------------------------------------------
// The resource

CharacterCodesCache::CharacterCodesCache() = default;
CharacterCodesCache::~CharacterCodesCache() = default;

void CharacterCodesCache::SerializeProperties(Archive& archive) {
    archive.BeginGroup("ResourceBase", 2);
    ResourceBase::SerializeProperties(archive);
    archive.EndGroup();
    NS_PROPERTY(archive, mSpecificProjects, "Leave empty to import characters from all language files");
}

const char* const* CharacterCodesCache::GetSourceExtensions() const {
    static const char* const kExtensions[] = {".lch", nullptr};
    return kExtensions;
}

uint32 CharacterCodesCache::GetDataMemorySize(int32) const {
    uint64 bytes = 0;
    for (const Array<Array<uint16>>& table : mTables)
        for (const Array<uint16>& list : table) bytes += list.Size() * sizeof(uint16);
    return uint32(std::min<uint64>(bytes, 0xFFFFFFFFu));
}

bool CharacterCodesCache::IsCached() const { return true; }
uint32 CharacterCodesCache::GetVersion() const { return kVersion; }

void CharacterCodesCache::CollectLanguageFiles(const Array<String>& projects, Array<String>& out) {
    out.Clear();
    if (projects.IsEmpty()) {
        CollectLocFiles(out, String());
        return;
    }
    // Each listed project's folder, then the root's own once.
    for (const String& project : projects) {
        if (project.IsEmpty()) continue;
        Array<String> files;
        CollectLocFiles(files, project);
        for (const String& file : files) {
            bool known = false;
            for (const String& have : out) known = known || have == file;
            if (!known) out.PushBack(file);
        }
    }
}

bool CharacterCodesCache::GatherSourceFiles(Array<ScopedPath>& files) {
    Array<String> paths;
    CollectLanguageFiles(mSpecificProjects, paths);
    for (const String& path : paths) {
        String engine = MakeEnginePath(path);
        if (!engine.IsEmpty()) files.PushBack(ScopedPath(engine, Symbol("/")));
    }
    return true;
}

void CharacterCodesCache::ClearTables() {
    for (Array<Array<uint16>>& table : mTables) table.Clear();
}

bool CharacterCodesCache::WriteCacheHeaders(const CacheHeaderWriters& writers) {
    if (!ResourceBase::WriteCacheHeaders(writers)) return false;
    mCookedBody.Clear();
    CharacterCodesHeader& header = mHeader;
    header = CharacterCodesHeader();
    CollectLanguageFiles(mSpecificProjects, header.mLangFileNames);
    const CacheSymbolList& suffixes = GetLanguageSuffixes();
    mLanguages.Clear();
    for (Symbol suffix : suffixes) mLanguages.PushBack(suffix);
    LocFileSet files;
    LoadLocFileSet(header.mLangFileNames, mLanguages, files);

    const uint32 count = uint32(mLanguages.Size());
    header.mNumLanguages = count;
    header.mSpecificProjects = mSpecificProjects;
    Array<uint32>* counts[kKindCount] = {&header.mNumGlyphs, &header.mNumGlyphsExt, &header.mNumGlyphsDg,
                                         &header.mNumGlyphsDgExt};
    for (uint32 kind = 0; kind < kKindCount; ++kind) {
        mTables[kind].Clear();
        mTables[kind].Resize(count);
        counts[kind]->Resize(count);
    }
    for (uint32 language = 0; language < count; ++language)
        for (uint32 kind = 0; kind < kKindCount; ++kind) {
            const bool extended = kind == kExtended || kind == kDebugExtended;
            const bool debug = kind == kDebug || kind == kDebugExtended;
            BuildCharacterCodes(mTables[kind][language], (*counts[kind])[language], extended, debug, language, files);
        }

    const String owner = GetCodesOwnerName(*this);
    for (Archive* archive : writers.mArchives) {
        if (!archive) continue;
        SerializeCharacterCodesHeader(*archive, mLanguages, header, owner.CStr());
    }
    WriteCharacterCodesBody(header, mTables, mCookedBody);

    // The readable copy, which the fonts list among their sources.
    PropertyTextWriter text(3);
    text.Begin();
    NS_PROPERTY_NAMED(text, "mLanguageSuffixes", mLanguages, "");
    header.Serialize(text);
    for (uint32 language = 0; language < count; ++language) {
        String lists[kKindCount];
        for (uint32 kind = 0; kind < kKindCount; ++kind)
            for (uint16 code : mTables[kind][language]) AppendCodesUtf8(lists[kind], code);
        NS_PROPERTY_NAMED(text, "mCharacterCodesString", lists[kNormal], "");
        NS_PROPERTY_NAMED(text, "mCharacterCodesExtendedString", lists[kExtended], "");
        NS_PROPERTY_NAMED(text, "mCharacterCodesDebugString", lists[kDebug], "");
        NS_PROPERTY_NAMED(text, "mCharacterCodesDebugExtendedString", lists[kDebugExtended], "");
    }
    text.Finish();
    Array<uint8> bytes;
    bytes.PushBack(0xEF);
    bytes.PushBack(0xBB);
    bytes.PushBack(0xBF);
    const String& body = text.GetText();
    for (uint32 i = 0; i < body.Length(); ++i) bytes.PushBack(uint8(body.CStr()[i]));
    const String path = MakeSystemPath(String(kLocCacheTextPath));
    Array<uint8> present;
    if (!path.IsEmpty() && !(ReadWholeCodesFile(path, present) && present.Size() == bytes.Size() &&
                             std::memcmp(present.Data(), bytes.Data(), bytes.Size()) == 0)) {
        CreateDirectoryPath(path);
        String error;
        if (!ReplaceFileContent(path, bytes.Data(), bytes.Size(), &error))
            gLogResources.Print(kLogError, "Character codes of %s: %s could not be written: %s", owner.CStr(),
                                path.CStr(), error.CStr());
    }
    return true;
}

bool CharacterCodesCache::SerializeCacheHeader(Archive& archive) {
    if (!archive.IsLoading()) return ResourceBase::SerializeCacheHeader(archive);
    ClearTables();
    mPendingBody.Clear();
    mLanguages.Clear();
    mHeader = CharacterCodesHeader();
    if (!ResourceBase::SerializeCacheHeader(archive)) return false;
    const String owner = GetCodesOwnerName(*this);
    if (!SerializeCharacterCodesHeader(archive, mLanguages, mHeader, owner.CStr())) return false;

    bool current = mHeader.mSpecificProjects.Size() == mSpecificProjects.Size();
    for (uint32 i = 0; current && i < mSpecificProjects.Size(); ++i)
        current = mHeader.mSpecificProjects[i] == mSpecificProjects[i];
    const CacheSymbolList& suffixes = GetLanguageSuffixes();
    current = current && mLanguages.Size() == suffixes.Size();
    for (uint32 i = 0; current && i < suffixes.Size(); ++i)
        current = std::find(mLanguages.begin(), mLanguages.end(), suffixes[i]) != mLanguages.end();
    if (current) {
        Array<String> files;
        CollectLanguageFiles(mSpecificProjects, files);
        current = files.Size() == mHeader.mLangFileNames.Size();
        for (uint32 i = 0; current && i < files.Size(); ++i) {
            bool listed = false;
            for (const String& name : mHeader.mLangFileNames) listed = listed || name == files[i];
            current = listed;
        }
    }
    if (!current) {
        archive.Fail(kArchiveOutdated);
        return false;
    }
    return true;
}

bool CharacterCodesCache::ReadCacheBody(CacheHandle* body) {
    mPendingBody.Clear();
    if (!body) return true;
    const uint32 size = body->GetSize();
    if (size == 0) return true;
    mPendingBody.Resize(size);
    return body->Read(mPendingBody.Data(), size) != kCacheReadFailed;
}

bool CharacterCodesCache::ReadBodyBytes(const uint8* bytes, size_t size) {
    const String owner = GetCodesOwnerName(*this);
    return ReadCharacterCodesBody(bytes, size, mHeader, mTables, owner.CStr());
}

bool CharacterCodesCache::FinishCacheLoad() {
    const bool read = ReadBodyBytes(mPendingBody.Data(), mPendingBody.Size());
    mPendingBody.Clear();
    return read;
}

void CharacterCodesCache::GetCharacterCodes(Array<uint16>& out, Symbol language, bool debug, bool extended) const {
    out.Clear();
    const uint32 kind = debug ? (extended ? kDebugExtended : kDebug) : (extended ? kExtended : kNormal);
    for (uint32 i = 0; i < mLanguages.Size(); ++i)
        if (mLanguages[i] == language) {
            if (i < mTables[kind].Size()) out = mTables[kind][i];
            return;
        }
}

bool CharacterCodesCache::LoadFromSource() { return LoadThroughOwnCook(*this, mPendingBody); }
