#include "graphics/resources/fonts/TTF.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "Base/Platform/FileSystem.h"
#include "Base/Platform/ChildProcess.h"
#include "Base/RunEnv.h"
#include "resources/cache/CacheMgr.h"
#include "types/Archive.h"
#include "types/ObjectType.h"
#include "types/Serializers.h"

NS_IMPLEMENT_CLASS(TTF, ResourceBase, "/NE/Types/GraphicsRes/")

void TTFLanguageEntry::Serialize(Archive& archive) {
    static constinit PropertyDecl language = {PropertyDecl::kPlainName, "Language", ""};
    static constinit PropertyDecl ttf = {PropertyDecl::kPlainName, "TTF", ""};
    static constinit PropertyDecl faceName = {PropertyDecl::kPlainName, "FaceName", ""};
    static constinit PropertyDecl maxPointSize = {PropertyDecl::kPlainName, "MaxPointSize", ""};
    archive.SetPropertyName(&language);
    archive.SerializeString(mLanguage);
    archive.SetPropertyName(&ttf);
    SerializeResourceRef(archive, mTTF, TTF::GetTypeDesc());
    archive.SetPropertyName(&faceName);
    archive.SerializeString(mFaceName);
    archive.SetPropertyName(&maxPointSize);
    archive.SerializeUInt32(mMaxPointSize);
}

TTF::TTF() = default;
TTF::~TTF() = default;

void TTF::SerializeProperties(Archive& archive) {
    archive.BeginGroup("ResourceBase", 2);
    ResourceBase::SerializeProperties(archive);
    archive.EndGroup();
    NS_PROPERTY(archive, mLanguageTTF, "Language to TTF mapping (non-specified languages default to 'en')",
                PropBlocks());
}

const char* const* TTF::GetSourceExtensions() const {
    static const char* const kExtensions[] = {".ttf", nullptr};
    return kExtensions;
}

int32 TTF::FindLanguage(const char* suffix) const {
    // The first "_" goes ("_jp" is jp).
    String code(suffix ? suffix : "");
    if (const char* mark = std::strchr(code.CStr(), '_')) {
        uint32 at = uint32(mark - code.CStr());
        String rest = code.Substr(at + 1, code.Length() - at - 1);
        code = code.Substr(0, at);
        code.Append(rest);
    }
    int32 english = -1;
    for (uint32 i = 0; i < mLanguageTTF.Size(); ++i) {
        const String& language = mLanguageTTF[i].mLanguage;
        if (english < 0 && language == "en") english = int32(i);
        if (language == code) return int32(i);
    }
    return english >= 0 ? english : 0;
}

String TTF::GetOwnPath() const {
    const ObjectType* type = GetType();
    return type ? type->GetPath() : String();
}

String TTF::GetTTFPath(Symbol suffix) const {
    int32 index = FindLanguage(suffix.GetText());
    if (IsInTable(index) && mLanguageTTF[uint32(index)].mTTF.GetType())
        return mLanguageTTF[uint32(index)].mTTF.GetType()->GetPath();
    String own = GetOwnPath();
    return std::strstr(own.CStr(), ".ttf") ? own : String();
}

String TTF::GetFacePath(int32 index) const {
    if (IsInTable(index) && mLanguageTTF[uint32(index)].mTTF.GetType())
        return mLanguageTTF[uint32(index)].mTTF.GetType()->GetPath();
    return GetOwnPath();
}

uint32 TTF::GetMaxPointSize(int32 index) const {
    return IsInTable(index) ? mLanguageTTF[uint32(index)].mMaxPointSize : 0;
}

void TTF::GetLanguageTTFPaths(List<String>& out) const {
    for (Symbol suffix : GetLanguageSuffixes()) {
        String path = GetTTFPath(suffix);
        bool known = false;
        for (const String& have : out)
            if (have == path) known = true;
        if (!known) out.PushBack(path);
    }
}

String TTF::GetFaceName(int32 index) const {
    return IsInTable(index) ? mLanguageTTF[uint32(index)].mFaceName : String();
}

const TTFLanguageEntry* TTF::GetEntry(int32 index) const {
    return IsInTable(index) ? &mLanguageTTF[uint32(index)] : nullptr;
}

int32 TTF::GetLanguageCount() const { return int32(mLanguageTTF.Size()); }

// ---------------------------------------------------------------------------
// TrueType name table

namespace {

constexpr size_t kTrueTypeOffsetTableBytes = 12;
constexpr size_t kTrueTypeTableRecordBytes = 16;
constexpr size_t kTrueTypeNameHeaderBytes = 6;
constexpr size_t kTrueTypeNameRecordBytes = 12;
// A name is read into a zeroed 256-byte buffer of which at most 254 bytes
// are taken, so the text always stays terminated.
constexpr size_t kTrueTypeNameMaxBytes = 254;
// TrueType files larger than this are not read for their names.
constexpr uint64 kTrueTypeMaxFileBytes = 256ull << 20;

uint16 TrueTypeU16(const uint8* p) { return uint16((p[0] << 8) | p[1]); }
uint32 TrueTypeU32(const uint8* p) { return (uint32(p[0]) << 24) | (uint32(p[1]) << 16) | (uint32(p[2]) << 8) | p[3]; }

void AppendUtf8Unit(String& out, uint32 code) {
    char bytes[3];
    if (code < 0x80) {
        bytes[0] = char(code);
        out.Append(bytes, 1);
    } else if (code < 0x800) {
        bytes[0] = char(0xC0 | (code >> 6));
        bytes[1] = char(0x80 | (code & 0x3F));
        out.Append(bytes, 2);
    } else {
        bytes[0] = char(0xE0 | (code >> 12));
        bytes[1] = char(0x80 | ((code >> 6) & 0x3F));
        bytes[2] = char(0x80 | (code & 0x3F));
        out.Append(bytes, 3);
    }
}

}  // namespace

void ReadTrueTypeFamilyNames(const uint8* data, size_t size, Array<String>& out) {
    if (!data || size < kTrueTypeOffsetTableBytes) return;
    uint32 numTables = TrueTypeU16(data + 4);
    size_t nameTable = SIZE_MAX;
    for (uint32 i = 0; i < numTables; ++i) {
        size_t record = kTrueTypeOffsetTableBytes + size_t(i) * kTrueTypeTableRecordBytes;
        if (record + kTrueTypeTableRecordBytes > size) return;
        if (strncasecmp(reinterpret_cast<const char*>(data + record), "name", 4) == 0) {
            nameTable = TrueTypeU32(data + record + 8);
            break;
        }
    }
    if (nameTable == SIZE_MAX || nameTable > size || size - nameTable < kTrueTypeNameHeaderBytes) return;
    const uint8* table = data + nameTable;
    uint32 count = TrueTypeU16(table + 2);
    size_t strings = nameTable + TrueTypeU16(table + 4);
    for (uint32 i = 0; i < count; ++i) {
        size_t at = nameTable + kTrueTypeNameHeaderBytes + size_t(i) * kTrueTypeNameRecordBytes;
        if (at + kTrueTypeNameRecordBytes > size) return;
        const uint8* record = data + at;
        uint16 platform = TrueTypeU16(record);
        uint16 nameId = TrueTypeU16(record + 6);
        size_t length = TrueTypeU16(record + 8);
        size_t offset = TrueTypeU16(record + 10);
        if (nameId != 1 || length == 0) continue;
        if (platform != 0 && platform != 1 && platform != 3) continue;
        size_t start = strings + offset;
        if (start >= size) continue;
        // Cut to the buffer and to the file.
        length = std::min({length, kTrueTypeNameMaxBytes, size - start});
        const uint8* text = data + start;
        String name;
        if (platform == 1) {
            size_t n = 0;
            while (n < length && text[n]) ++n;  // the buffer is read as terminated text
            name.Append(reinterpret_cast<const char*>(text), uint32(n));
        } else {
            for (size_t k = 0; k + 1 < length; k += 2) {
                uint32 unit = TrueTypeU16(text + k);
                if (unit == 0) break;
                AppendUtf8Unit(name, unit);
            }
        }
        out.PushBack(name);
    }
}

void ReadTrueTypeFamilyNamesFromFile(const String& path, Array<String>& out) {
    FileHandle file = OpenFile(path, 0);
    if (!file) return;
    uint64 size = GetFileSizeByHandle(file);
    Array<uint8> bytes;
    if (size > 0 && size <= kTrueTypeMaxFileBytes) {
        bytes.Resize(uint32(size));
        if (!ReadFileExact(file, bytes.Data(), size)) bytes.Clear();
    }
    CloseHandleAndClear(file);
    ReadTrueTypeFamilyNames(bytes.Data(), bytes.Size(), out);
}

namespace {

// A listing sorted by name, byte order (the file system's order is arbitrary).
void ListSortedByName(const String& folder, const char* pattern, bool folders, Array<String>& out) {
    List<String> found;
    FindFiles(folder, String(pattern), found, folders);
    for (const String& path : found)
        if (!folders || IsDirectory(path)) out.PushBack(path);
    std::sort(out.begin(), out.end(),
              [](const String& a, const String& b) { return std::strcmp(a.CStr(), b.CStr()) < 0; });
}

String TrueTypeStem(const String& path) {
    const char* text = path.CStr();
    const char* slash = std::strrchr(text, '/');
    const char* name = slash ? slash + 1 : text;
    const char* dot = std::strrchr(name, '.');
    return String(name, uint32(dot ? dot - name : std::strlen(name)));
}

}  // namespace

String FindTrueTypeFileInFolder(const String& folder, const String& faceName) {
    Array<String> files;
    ListSortedByName(folder, "*.ttf", false, files);
    for (const String& file : files) {
        if (strcasecmp(TrueTypeStem(file).CStr(), faceName.CStr()) == 0) return file;
        Array<String> families;
        ReadTrueTypeFamilyNamesFromFile(file, families);
        for (const String& family : families) {
            String regular = family;
            regular.AppendCStr(" Regular");
            if (family == faceName || regular == faceName) return file;
        }
    }
    return String();
}

String FindTrueTypeFileByFaceName(const String& faceName) {
    Array<String> projects;
    ListSortedByName(GetRootDir(), "*", true, projects);
    for (const String& project : projects) {
        String folder = project;
        folder.AppendCStr("/Menus/Fonts");
        String found = FindTrueTypeFileInFolder(folder, faceName);
        if (found.Length()) return found;
    }
    return String();
}
