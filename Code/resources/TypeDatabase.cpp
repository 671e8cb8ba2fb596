#include "resources/TypeDatabase.h"

#include <cstring>
#include <map>

#include "Base/RunEnv.h"
#include "Base/Log.h"
#include "Base/Platform/Clock.h"
#include "Base/TextUtil.h"
#include "resources/cache/CacheArchive.h"
#include "resources/cache/CacheMgr.h"
#include "types/Archive.h"
#include "types/ByteArrayArchive.h"
#include "types/ObjectType.h"
#include "types/ObjectTypeRegistry.h"
#include "types/Package.h"

LogChannel gLogTypeDb("TypeDb");

namespace {

// Smallest stored sizes, used to bound counts read from an entry before
// anything is allocated for them.
constexpr uint32 kMinPackageBytes = 4 + 4;               // Symbol length, flags
constexpr uint32 kMinRecordBytes = 4 + 4 + 2 + 2 + 1 + 4 + 4;  // two Symbols, flags, mode, base, text

uint32 Remaining(Archive& archive) {
    if (ByteArrayReader* reader = dynamic_cast<ByteArrayReader*>(&archive)) return reader->GetRemaining();
    return 0;
}

void DescribeKey(const CacheKey& key, String& out) { CacheKeyToString(out, key); }

}  // namespace

// ---- records ----------------------------------------------------------------------------

void TypeRecord::Serialize(Archive& archive) {
    archive.SerializeSymbol(mScope);
    archive.SerializeSymbol(mName);
    archive.SerializeUInt16(mFlagsSet);
    archive.SerializeUInt16(mFlagsCleared);
    archive.SerializeUInt8(mReplication);
    archive.SerializeScopedPath(mBase);
    archive.SerializeString(mText);
}

bool TypeRecord::SameAs(const TypeRecord& o) const {
    return mScope == o.mScope && mName == o.mName && mFlagsSet == o.mFlagsSet && mFlagsCleared == o.mFlagsCleared &&
           mReplication == o.mReplication && mBase.mScope == o.mBase.mScope && mBase.mName == o.mBase.mName &&
           mText == o.mText;
}

// ---- database ---------------------------------------------------------------------------

struct TypeDatabase::Contents {
    PackageRecordList mPackages;
    ByteBuffer mTexts;
    TypeRecordList mRecords;
};

TypeDatabase::TypeDatabase(ObjectTypeRegistry& registry) : mRegistry(registry) {}
TypeDatabase::~TypeDatabase() = default;

CacheKey TypeDatabase::GetKey(int32 platform, const String& prefix) {
    String name(prefix);
    name.AppendCStr(kEntryName);
    return CacheKey{platform, GetMiscHeaderName(), GetRootScope(), Symbol(name)};
}

void TypeDatabase::CutText(const char* text, uint32 length, ByteBuffer& out) {
    bool lineStart = true;
    for (uint32 i = 0; i < length && text[i] != '\0'; ++i) {
        const char c = text[i];
        if (lineStart && IsBlank(c)) continue;
        lineStart = c == '\n';
        out.AppendByte(uint8(c));
    }
    out.AppendByte(0);
}

bool TypeDatabase::IsStripped() const { return IsStrippedInstallation(); }

void TypeDatabase::ActivePlatforms(uint8 out[kPlatformCount]) const {
    const uint8* active = GetActivePlatforms();
    for (int32 i = 0; i < kPlatformCount; ++i) out[i] = active && active[i] ? 1 : 0;
}

bool TypeDatabase::IsStored(const ObjectType* type) const {
    if (!type || !type->mPackage) return false;
    if (type->mOptions & (ObjectType::kOptionUnused | ObjectType::kOptionRuntime)) return false;
    return !type->mPackage->IsConfig();
}

void TypeDatabase::MakeRecord(ObjectType* type, TypeRecord& out) const {
    out.mScope = type->GetScope();
    out.mName = type->mName;
    out.mFlagsSet = type->mTypeFlags;
    out.mFlagsCleared = type->mClearedFlags;
    out.mReplication = uint8(type->mReplication);
    out.mBase = ScopedPath(type->mBaseScope, type->mBaseName);
    out.mText = type->GetPropertyText();
}

// ---- reading --------------------------------------------------------------------------------

bool TypeDatabase::ReadHeader(Archive& archive, bool platformTable, uint8* mask) {
    uint32 version = 0, second = 0;
    archive.SerializeUInt32(version).SerializeUInt32(second);
    if (archive.HasFailed()) return false;
    if (version != kVersion || second != kSecondVersion) {
        archive.Fail(kArchiveOutdated);
        return false;
    }
    if (platformTable) {
        uint8 stored[kPlatformCount] = {};
        for (int32 i = 0; i < kPlatformCount; ++i) archive.SerializeUInt8(stored[i]);
        if (archive.HasFailed()) return false;
        if (mask)
            for (int32 i = 0; i < kPlatformCount; ++i) mask[i] = stored[i] ? 1 : 0;
    }
    return true;
}

bool TypeDatabase::ReadContents(Archive& archive, bool full, Contents& out) {
    uint32 count = 0;
    archive.SerializeUInt32(count);
    if (archive.HasFailed() || count > Remaining(archive) / kMinPackageBytes) {
        archive.Fail(kArchiveFailed);
        return false;
    }
    out.mPackages.Resize(count);
    for (PackageRecord& package : out.mPackages) {
        archive.SerializeSymbol(package.mScope);
        archive.SerializeUInt32(package.mFlags);
        if (archive.HasFailed()) return false;
        if (!ObjectTypeRegistry::IsSafeScope(package.mScope.c_str())) {
            archive.Fail(kArchiveFailed);
            return false;
        }
    }

    uint32 textCount = 0;
    if (full) {
        uint32 size = 0;
        archive.SerializeUInt32(size);
        if (archive.HasFailed() || size > Remaining(archive)) {
            archive.Fail(kArchiveTruncated);
            return false;
        }
        out.mTexts.Resize(size);
        if (size) archive.SerializeBytes(out.mTexts.Data(), size);
        if (archive.HasFailed()) return false;
        // Every text ends in a 0 byte: a block that does not is damaged.
        if (size && out.mTexts[size - 1] != 0) {
            archive.Fail(kArchiveFailed);
            return false;
        }
        for (uint32 i = 0; i < size; ++i)
            if (out.mTexts[i] == 0) ++textCount;
    }

    archive.SerializeUInt32(count);
    if (archive.HasFailed() || count > Remaining(archive) / kMinRecordBytes || (full && count > textCount)) {
        archive.Fail(kArchiveFailed);
        return false;
    }
    out.mRecords.Resize(count);
    for (TypeRecord& record : out.mRecords) {
        record.Serialize(archive);
        if (archive.HasFailed()) return false;
        if (!ObjectTypeRegistry::IsSafeScope(record.mScope.c_str()) || record.mName.IsEmpty() ||
            record.mReplication > ObjectType::kReplicationClientOnly) {
            archive.Fail(kArchiveFailed);
            return false;
        }
    }
    return true;
}

// ---- the worker ---------------------------------------------------------------------------

bool TypeDatabase::Serialize(Archive* archives[kPlatformCount], ByteBuffer& texts, bool loading) {
    if (loading) {
        Archive* archive = archives[0];
        if (!archive) return false;
        Contents contents;
        uint8 mask[kPlatformCount] = {};
        if (!ReadHeader(*archive, true, mask) || !ReadContents(*archive, true, contents)) return false;
        // Everything is read and checked: apply it.
        for (int32 i = 0; i < kPlatformCount; ++i) mRegistry.mPlatformMask[i] = mask[i];
        const bool stripped = IsStripped();
        if (stripped) {
            for (const PackageRecord& stored : contents.mPackages) {
                if (Package* package = mRegistry.CreatePackage(String(), stored.mScope)) package->mFlags = stored.mFlags;
            }
        }
        const char* text = reinterpret_cast<const char*>(contents.mTexts.Data());
        const char* end = text + contents.mTexts.Size();
        for (TypeRecord& record : contents.mRecords) {
            const size_t length = std::strlen(text);  // the block's last byte is 0
            if (stripped) record.mText = String(text, uint32(length));
            text += length + 1;
            if (text > end) break;  // cannot happen: counted above
            ApplyTypeRecord(record);
        }
        texts.Clear();
        if (stripped) texts.Swap(contents.mTexts);
        return true;
    }

    for (int32 i = 0; i < kPlatformCount; ++i) {
        if (!archives[i]) continue;
        uint32 version = kVersion, second = kSecondVersion;
        archives[i]->SerializeUInt32(version).SerializeUInt32(second);
        if (i == 0)
            for (int32 p = 0; p < kPlatformCount; ++p) archives[i]->SerializeUInt8(mRegistry.mPlatformMask[p]);
    }

    Array<ObjectType*> types;
    PackageRecordList packages;
    texts.Clear();
    for (ObjectType* type : mRegistry.mTypes) {
        if (!IsStored(type)) continue;
        types.PushBack(type);
        Package* package = type->mPackage;
        bool known = false;
        for (const PackageRecord& p : packages) known = known || p.mScope == package->mScope;
        if (!known) packages.PushBack(PackageRecord{package->mScope, package->mFlags});
        const bool needsText =
            type->IsFailed() || (type->mTypeFlags & ObjectType::kFlagHasDerived) || !type->GetClassMark();
        if (needsText) {
            const String text = type->GetPropertyText();
            CutText(text.CStr(), text.Length(), texts);
        } else {
            texts.AppendByte(0);
        }
    }

    for (int32 i = 0; i < kPlatformCount; ++i) {
        Archive* archive = archives[i];
        if (!archive) continue;
        uint32 count = uint32(packages.Size());
        archive->SerializeUInt32(count);
        for (PackageRecord& p : packages) {
            archive->SerializeSymbol(p.mScope);
            archive->SerializeUInt32(p.mFlags);
        }
        uint32 size = uint32(texts.Size());
        archive->SerializeUInt32(size);
        if (size) archive->SerializeBytes(texts.Data(), size);
        count = uint32(types.Size());
        archive->SerializeUInt32(count);
        for (ObjectType* type : types) {
            TypeRecord record;
            MakeRecord(type, record);
            record.mText.Clear();
            record.Serialize(*archive);
        }
    }
    return true;
}

// ---- applying --------------------------------------------------------------------------------

void TypeDatabase::ApplyTypeRecord(const TypeRecord& record) {
    Package* package = mRegistry.FindPackage(record.mScope);
    if (!package) return;
    ObjectType* type = package->FindType(record.mName);
    if (!IsStripped()) {
        if (!type) return;
        type->mOptions &= uint8(~ObjectType::kOptionUnused);
        type->mTypeFlags |= uint16(record.mFlagsSet & ObjectType::kFlagHasDerived);
        return;
    }
    if (!type) {
        // Named-instance record: the registry makes no plain records from outside.
        type = mRegistry.CreateNamedType(package, record.mName, record.mBase.mScope, record.mBase.mName);
        if (!type) return;
        type->mState = uint8((type->mState | ObjectType::kStateFromPackage) & ~ObjectType::kStateBuilt);
    } else if (!type->mPackage) {
        if (package->AddType(type)) type->mPackage = package;
    }
    type->mTypeFlags = record.mFlagsSet;
    type->mClearedFlags = record.mFlagsCleared;
    type->mReplication = record.mReplication & 7;
    type->mBaseScope = record.mBase.mScope;
    type->mBaseName = record.mBase.mName;
    type->mOptions &= uint8(~ObjectType::kOptionUnused);
    if (!record.mText.IsEmpty()) type->SetPropertyText(record.mText);
    if (type->mIndex < 0) mRegistry.RegisterType(type);
}

// ---- whole database --------------------------------------------------------------------------

void TypeDatabase::Save() {
    if (IsStripped()) return;
    uint8 active[kPlatformCount];
    ActivePlatforms(active);
    for (int32 i = 0; i < kPlatformCount; ++i) {
        if (active[i] && !mRegistry.mPlatformMask[i]) mRegistry.mTypeDatabaseDirty = 1;
        mRegistry.mPlatformMask[i] = active[i];
    }
    if (!mRegistry.mTypeDatabaseDirty || !mRegistry.mSaveTypeDatabase) return;

    const uint64 now = Platform::GetSystemTimeAsFileTime();
    CacheWriter writers[kPlatformCount];
    Archive* archives[kPlatformCount] = {};
    for (int32 i = 0; i < kPlatformCount; ++i) {
        if (!active[i]) continue;
        writers[i].Open(GetKey(i), now);
        archives[i] = &writers[i];
    }
    ByteBuffer texts;
    Serialize(archives, texts, false);
    for (CacheWriter& writer : writers)
        if (writer.IsOpen()) writer.Close();
    mRegistry.mTypeDatabaseDirty = 0;
}

bool TypeDatabase::Load() {
    const CacheKey key = GetKey(0);
    CacheMgr* mgr = CacheMgr::Get();
    if (!mgr || !mgr->Exists(key)) return false;
    mRegistry.mTypeDatabaseTime = mgr->GetTimeStamp(key);

    CacheReader reader;
    bool applied = false;
    if (reader.Open(key, false)) {
        Archive* archives[kPlatformCount] = {&reader};
        ByteBuffer texts;
        applied = Serialize(archives, texts, true);
    }
    if (!applied) {
        String name;
        DescribeKey(key, name);
        if (reader.GetError() == kArchiveOutdated)
            gLogTypeDb.Print(kLogWarning, "Type database %s is outdated and was not used", name.CStr());
        else
            gLogTypeDb.Print(kLogError, "Type database %s is damaged and was not used (error %d)", name.CStr(),
                            reader.GetError());
        reader.Close();
        return false;
    }
    reader.Close();

    for (uint32 i = 0; i < mRegistry.GetPackageCount(); ++i) {
        const Package* package = mRegistry.GetPackageByIndex(i);
        if (package->mFileTime != 0 && package->mFileTime > mRegistry.mTypeDatabaseTime)
            mRegistry.mTypeDatabaseDirty = 1;
    }
    return true;
}

// ---- partial databases ---------------------------------------------------------------------

void TypeDatabase::SnapshotTypes(TypeRecordList& types, PackageRecordList& packages, bool saveFirst,
                                 bool stopTracking) {
    if (saveFirst) Save();
    if (stopTracking) {
        mRegistry.mSaveTypeDatabase = 0;
        if (ResourceDependencyDb* deps = GetRegistryDependencyDb(mRegistry)) deps->DisableSaving();
    }
    for (ObjectType* type : mRegistry.mTypes) {
        if (!IsStored(type)) continue;
        MakeRecord(type, types.EmplaceBack());
        const PackageRecord record{type->mPackage->mScope, type->mPackage->mFlags};
        bool known = false;
        for (const PackageRecord& p : packages) known = known || p.mScope == record.mScope;
        if (!known) packages.PushBack(record);
    }
}

uint32 TypeDatabase::WriteTypeDelta(const String& prefix, const PackageRecordList& packagesBefore,
                                    const TypeRecordList& typesBefore, const TypeNameSet& forced, bool clearDirty) {
    std::map<ScopedPath, const TypeRecord*, ScopedPathLess> before;
    for (const TypeRecord& record : typesBefore) before[ScopedPath(record.mScope, record.mName)] = &record;

    TypeRecordList written;
    PackageRecordList packages;
    TypeNameSet changed;
    for (ObjectType* type : mRegistry.mTypes) {
        if (!IsStored(type)) continue;
        TypeRecord record;
        MakeRecord(type, record);
        const ScopedPath name(record.mScope, record.mName);
        const auto it = before.find(name);
        if (forced.count(name) || it == before.end() || !record.SameAs(*it->second)) {
            changed.insert(name);
            written.PushBack(record);
        }
        const PackageRecord package{type->mPackage->mScope, type->mPackage->mFlags};
        bool listed = false;
        for (const PackageRecord& p : packagesBefore) listed = listed || p == package;
        for (const PackageRecord& p : packages) listed = listed || p == package;
        if (!listed) packages.PushBack(package);
    }

    uint8 active[kPlatformCount];
    ActivePlatforms(active);
    const uint64 now = Platform::GetSystemTimeAsFileTime();
    for (int32 i = 0; i < kPlatformCount; ++i) {
        if (!active[i]) continue;
        CacheWriter writer;
        writer.Open(GetKey(i, prefix), now);
        uint32 version = kVersion, second = kSecondVersion;
        writer.SerializeUInt32(version).SerializeUInt32(second);
        uint32 count = uint32(packages.Size());
        writer.SerializeUInt32(count);
        for (PackageRecord& p : packages) {
            writer.SerializeSymbol(p.mScope);
            writer.SerializeUInt32(p.mFlags);
        }
        count = uint32(written.Size());
        writer.SerializeUInt32(count);
        for (TypeRecord& record : written) record.Serialize(writer);
        writer.Close();
    }
    if (clearDirty) mRegistry.mTypeDatabaseDirty = 0;
    if (ResourceDependencyDb* deps = GetRegistryDependencyDb(mRegistry)) deps->WriteDelta(prefix, changed, clearDirty);
    return uint32(written.Size());
}

TypeDatabase::MountedPackage* TypeDatabase::FindMountedPackage(const Package* package) {
    for (MountedPackage& m : mMountedPackages)
        if (m.mPackage == package) return &m;
    return nullptr;
}

TypeDatabase::MountedType* TypeDatabase::FindMountedType(const ObjectType* type) {
    for (MountedType& m : mMountedTypes)
        if (m.mType == type) return &m;
    return nullptr;
}

uint32 TypeDatabase::GetPackageMountCount(const Package* package) const {
    for (const MountedPackage& m : mMountedPackages)
        if (m.mPackage == package) return m.mCount;
    return 0;
}

uint32 TypeDatabase::GetTypeMountCount(const ObjectType* type) const {
    for (const MountedType& m : mMountedTypes)
        if (m.mType == type) return m.mCount;
    return 0;
}

bool TypeDatabase::MountTypeDelta(const String& prefix, Array<Package*>& mountedPackages,
                                  Array<ObjectType*>& mountedTypes) {
    ResourceDependencyDb* deps = GetRegistryDependencyDb(mRegistry);
    const CacheKey key = GetKey(0, prefix);
    CacheMgr* mgr = CacheMgr::Get();
    if (!mgr || !mgr->Exists(key)) {
        if (deps) deps->MountDelta(prefix);
        return true;
    }
    CacheReader reader;
    Contents contents;
    if (!reader.Open(key, false) || !ReadHeader(reader, false, nullptr) || !ReadContents(reader, false, contents)) {
        String name;
        DescribeKey(key, name);
        gLogTypeDb.Print(kLogError, "Partial type database %s could not be mounted (error %d)", name.CStr(),
                        reader.GetError());
        reader.Close();
        return false;
    }
    reader.Close();

    const bool stripped = IsStripped();
    for (const PackageRecord& stored : contents.mPackages) {
        Package* package = mRegistry.GetPackageByScope(stored.mScope);
        if (!package && stripped) {
            if (Package* created = mRegistry.CreatePackage(String(), stored.mScope)) created->mFlags = stored.mFlags;
            continue;
        }
        if (!package) package = mRegistry.FindPackage(stored.mScope);
        if (!package) continue;
        if (MountedPackage* mounted = FindMountedPackage(package)) {
            if (mounted->mCount == 0) mounted->mFlagsBefore = package->mFlags;
            ++mounted->mCount;
        } else {
            mMountedPackages.PushBack(MountedPackage{package, 1, package->mFlags});
        }
        mountedPackages.PushBack(package);
        package->mFlags = stored.mFlags;
    }

    for (const TypeRecord& record : contents.mRecords) {
        Package* package = mRegistry.FindPackage(record.mScope);
        ObjectType* type = package ? package->FindType(record.mName) : nullptr;
        if (type) mRegistry.ResolveType(type);
        if (MountedType* mounted = type ? FindMountedType(type) : nullptr) {
            if (mounted->mCount == 0) {
                type->mOptions &= uint8(~ObjectType::kOptionDetached);
                if (!(type->mOptions & ObjectType::kOptionRuntime)) {
                    if (type->mPackage) type->mPackage->SetDirty(true);
                    mRegistry.mTypeDatabaseDirty = 1;
                }
            }
            ++mounted->mCount;
            mountedTypes.PushBack(type);
            continue;
        }
        ApplyTypeRecord(record);
        if (!type) {
            package = mRegistry.GetPackageByScope(record.mScope);
            type = package ? package->FindType(record.mName) : nullptr;
        }
        if (!type) continue;
        if (MountedType* mounted = FindMountedType(type))
            ++mounted->mCount;
        else
            mMountedTypes.PushBack(MountedType{type, 1});
        mountedTypes.PushBack(type);
    }

    mRegistry.ResolveAllTypes();
    if (deps) deps->MountDelta(prefix);
    return true;
}

void TypeDatabase::UnmountTypeDelta(const Array<Package*>& mountedPackages, const Array<ObjectType*>& mountedTypes) {
    for (Package* package : mountedPackages) {
        MountedPackage* mounted = FindMountedPackage(package);
        if (!mounted || mounted->mCount == 0) continue;
        if (--mounted->mCount == 0) package->mFlags = mounted->mFlagsBefore;
    }
    // A type whose count returns to 0 stays in the registry (objects may
    // still use it) but is detached until it is mounted again.
    for (ObjectType* type : mountedTypes) {
        MountedType* mounted = FindMountedType(type);
        if (!mounted || mounted->mCount == 0) continue;
        if (--mounted->mCount == 0) type->mOptions |= ObjectType::kOptionDetached;
    }
}

// ---- hooks ------------------------------------------------------------------------------------

void TypeDatabaseHooks::LoadTypeDatabase(ObjectTypeRegistry&) { mDatabase.Load(); }

void TypeDatabaseHooks::Flush(ObjectTypeRegistry& registry, int32 mode) {
    PackageFileHooks::Flush(registry, mode);
    mDatabase.Save();
}
