#pragma once
// TypeDatabase: the registry's type database in the content cache.
//
// A stripped installation has no package files: its named types and package
// flags come from one binary cache entry per platform, "/Packages.cs"
// (key {platform 0..4, "H.Misc", "/", "Packages.cs"}). In a development
// installation the same entry records which types were used, so that only
// those are shipped. Content tools also write partial databases,
// prefix + "Packages.cs", holding only what a piece of content adds or
// changes; the downloadable-content manager mounts them.
//
// Full entry (little-endian, through CacheWriter / CacheReader):
//   uint32 17, uint32 19
//   platform 0 only: 5 bytes, the platform flags in force when written
//   uint32 package count, per package: Symbol scope, uint32 flags
//   uint32 text block size, the block: one 0-terminated text per record
//     (leading white space of the text and of every line removed; a text
//     that is not needed is the single 0 byte)
//   uint32 record count, the TypeRecords (their own text empty)
// Partial entry: uint32 17, uint32 19, the package list, the record list
// with the texts inside the records.
//
// A stored database is read and checked whole before anything of it is
// applied: counts are bounded by the bytes left, every record has its text
// in the block, scopes must be package scopes the registry accepts. A
// damaged, truncated or outdated entry is refused with a line in the log and
// leaves the registry as it was.
//
// Main thread only, under the registry's rules.
#include "Base/Array.h"
#include "Base/ByteBuffer.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Types.h"
#include "resources/DependencyDb.h"
#include "resources/cache/CacheLocations.h"
#include "resources/PackageFile.h"

class Archive;
class ObjectType;
class ObjectTypeRegistry;
class Package;

// What the database stores per type, in this order.
struct TypeRecord {
    Symbol mScope;               // scope of the type's package
    Symbol mName;                // the type's name
    uint16 mFlagsSet = 0;        // ObjectType::mTypeFlags
    uint16 mFlagsCleared = 0;    // ObjectType::mClearedFlags
    uint8 mReplication = 0;      // 0..4
    ScopedPath mBase;            // the stored base reference
    String mText;                // property text (empty in the full entry)

    void Serialize(Archive& archive);
    // Same stored values (scope and name included).
    bool SameAs(const TypeRecord& other) const;
};

struct PackageRecord {
    Symbol mScope;
    uint32 mFlags = 0;
    bool operator==(const PackageRecord& o) const { return mScope == o.mScope && mFlags == o.mFlags; }
};

using TypeRecordList = Array<TypeRecord>;
using PackageRecordList = Array<PackageRecord>;
using TypeNameSet = DependencyNameSet;

class TypeDatabase {
public:
    static constexpr uint32 kVersion = 17;
    static constexpr uint32 kSecondVersion = 19;
    static constexpr int32 kPlatformCount = 5;  // platforms 0..4 get an entry
    static constexpr const char* kEntryName = "Packages.cs";

    explicit TypeDatabase(ObjectTypeRegistry& registry);
    ~TypeDatabase();
    TypeDatabase(const TypeDatabase&) = delete;
    TypeDatabase& operator=(const TypeDatabase&) = delete;

    // The key of a platform's entry; with a prefix, of a partial entry.
    static CacheKey GetKey(int32 platform, const String& prefix = String());
    // The text as stored in the text block: leading white space of the text
    // and of every line (empty lines included) removed; stops at a 0 byte.
    static void CutText(const char* text, uint32 length, ByteBuffer& out);

    // ---- whole database ----
    // Writes "/Packages.cs" for every enabled platform (0..4) when the
    // database is dirty (or a platform was enabled since the last write).
    // Nothing in a stripped installation.
    void Save();
    // Reads the running platform's entry (at registry Init). False when
    // nothing was applied (missing, outdated or damaged entry).
    bool Load();
    // The common worker: archives[i] is null for a platform not written.
    // Saving writes the registry's used types; loading (archives[0] only, a
    // binary reader such as CacheReader) reads, checks and then applies.
    // False when a header or the data is bad (nothing applied).
    bool Serialize(Archive* archives[kPlatformCount], ByteBuffer& texts, bool loading);

    // Applies one stored record to the registry.
    void ApplyTypeRecord(const TypeRecord& record);

    // ---- partial databases ----
    // The records (with texts) of every type the database would store and
    // their packages. saveFirst saves the database first; stopTracking turns
    // saving of the type and dependency databases off.
    void SnapshotTypes(TypeRecordList& types, PackageRecordList& packages, bool saveFirst, bool stopTracking);
    // Writes prefix + "Packages.cs" for every enabled platform: the types
    // that are forced or differ from typesBefore, the packages not in
    // packagesBefore. Returns the number of records written.
    uint32 WriteTypeDelta(const String& prefix, const PackageRecordList& packagesBefore,
                          const TypeRecordList& typesBefore, const TypeNameSet& forced, bool clearDirty);
    // Mounts prefix + "Packages.cs" of the running platform: raises the
    // mount counts of the packages and types it names (applying records
    // of types not mounted yet). False when the entry exists but is bad.
    bool MountTypeDelta(const String& prefix, Array<Package*>& mountedPackages, Array<ObjectType*>& mountedTypes);
    // Lowers the counts of what a mount returned; a package whose count
    // reaches 0 gets its flags from before the first mount back, a type
    // whose count reaches 0 stays registered but detached until mounted
    // again.
    void UnmountTypeDelta(const Array<Package*>& mountedPackages, const Array<ObjectType*>& mountedTypes);

    uint32 GetPackageMountCount(const Package* package) const;
    uint32 GetTypeMountCount(const ObjectType* type) const;

    // The record the database would store for a type (text included).
    void MakeRecord(ObjectType* type, TypeRecord& out) const;
    // True for a type the database stores: used, not run-time, not in a
    // configuration package.
    bool IsStored(const ObjectType* type) const;

    ObjectTypeRegistry& GetRegistry() const { return mRegistry; }

private:
    struct MountedPackage {
        Package* mPackage;
        uint32 mCount;
        uint32 mFlagsBefore;
    };
    struct MountedType {
        ObjectType* mType;
        uint32 mCount;
    };
    struct Contents;

    bool ReadHeader(Archive& archive, bool platformTable, uint8* mask);
    bool ReadContents(Archive& archive, bool full, Contents& out);
    bool IsStripped() const;
    void ActivePlatforms(uint8 out[kPlatformCount]) const;
    MountedPackage* FindMountedPackage(const Package* package);
    MountedType* FindMountedType(const ObjectType* type);

    ObjectTypeRegistry& mRegistry;
    Array<MountedPackage> mMountedPackages;
    Array<MountedType> mMountedTypes;
};

// The registry hooks of a development or stripped installation: package
// files, the dependency database and the type database (read at Init,
// written by Flush after the packages).
class TypeDatabaseHooks : public PackageFileHooks {
public:
    explicit TypeDatabaseHooks(ObjectTypeRegistry& registry, DependencyStore* store = nullptr)
        : PackageFileHooks(store), mDatabase(registry) {}
    void LoadTypeDatabase(ObjectTypeRegistry& registry) override;
    void Flush(ObjectTypeRegistry& registry, int32 mode) override;

    TypeDatabase mDatabase;
};
