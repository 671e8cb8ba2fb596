#pragma once
// TTF ("/NE/Types/GraphicsRes/TTF"): a TrueType face as fonts see it. A TTF
// resource is either a TrueType file itself (source ".ttf", empty language
// table) or a table that names, per language, another TTF resource, the face
// name and the largest pixel size to use, so that a language can use another
// file than the rest. Languages the table does not name use its "en" entry.
//
// Also here: reading the family names of a TrueType file (its "name" table,
// bounded by the file's bytes) and finding a project's TrueType file by face
// name, which synthetic fonts use.
//
// Main thread only.
#include "Base/Array.h"
#include "Base/List.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "resources/ResourceRef.h"
#include "types/ResourceBase.h"

class Archive;

// One row of the language table.
struct TTFLanguageEntry {
    String mLanguage;  // language code without the leading "_" (en, jp)
    RenamedRes mTTF;   // a TTF resource
    String mFaceName;
    uint32 mMaxPointSize = 0;  // 0: no limit

    void Serialize(Archive& archive);
};

class TTF : public ResourceBase {
    NS_DECLARE_CLASS(TTF, ResourceBase)
public:
    TTF();
    ~TTF() override;

    // ---- Object / ResourceBase ----
    void SerializeProperties(Archive& archive) override;
    const char* const* GetSourceExtensions() const override;

    // ---- own virtual operations ----
    // The entry of a language suffix ("_jp"): the first entry of that
    // language, else the first "en" entry, else 0 (also for an empty table).
    virtual int32 FindLanguage(const char* suffix) const;
    // The TrueType path for a language: the engine path of its entry's
    // resource; without one, this resource's own path when it names a
    // ".ttf" file, else empty.
    virtual String GetTTFPath(Symbol suffix) const;
    // The path of entry index's resource; this resource's own path outside
    // the table or for an entry without a resource.
    virtual String GetFacePath(int32 index) const;
    // Entry index's largest pixel size; 0 outside the table.
    virtual uint32 GetMaxPointSize(int32 index) const;
    // Appends the distinct TrueType paths of the configured languages, in
    // language order.
    virtual void GetLanguageTTFPaths(List<String>& out) const;
    // Entry index's face name; empty outside the table.
    virtual String GetFaceName(int32 index) const;
    // Entry index, or null outside the table.
    virtual const TTFLanguageEntry* GetEntry(int32 index) const;
    virtual int32 GetLanguageCount() const;

    Array<TTFLanguageEntry> mLanguageTTF;

private:
    String GetOwnPath() const;
    bool IsInTable(int32 index) const { return index >= 0 && index < int32(mLanguageTTF.Size()); }
};

// The family names (name id 1) of a TrueType file's bytes, in record order.
// Platforms 0 and 3 hold UTF-16 big-endian text (converted to UTF-8),
// platform 1 8-bit text; others are skipped. A name is cut to 254 bytes;
// tables, records and strings outside the bytes are left out, so damaged or
// hostile files give fewer names, never a read past the end.
void ReadTrueTypeFamilyNames(const uint8* data, size_t size, Array<String>& out);
// The same over a file; an unreadable file gives no names.
void ReadTrueTypeFamilyNamesFromFile(const String& path, Array<String>& out);

// The first "*.ttf" file of folder (listed in byte order of the names) whose
// name without extension equals faceName ignoring case, or one of whose
// family names equals faceName, or equals it once " Regular" is appended;
// empty when none does.
String FindTrueTypeFileInFolder(const String& folder, const String& faceName);
// The same search over "<project>/Menus/Fonts" of every project folder of the
// root (sub-folders of the root, in byte order of their names); the first
// match wins. A system path, or empty.
String FindTrueTypeFileByFaceName(const String& faceName);
