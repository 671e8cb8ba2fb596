#include "session/SaveGame.h"

#include "Base/Digest.h"
#include "Base/Format.h"
#include "Base/Log.h"
#include "types/Archive.h"
#include "types/ByteArrayArchive.h"
#include "types/ObjectType.h"
#include "world/Entity.h"

NS_IMPLEMENT_CLASS(SaveExtension, Object, "/NE/Types/Engine/")
NS_IMPLEMENT_CLASS(SaveGame, Object, "/NE/Types/Engine/")

namespace {

// The fewest bytes one element of each list takes in a file: every String
// and number has its 4-byte length or value, a placement its two 16-byte
// vectors too. A count that the bytes left cannot hold is refused before
// anything is read.
constexpr uint32 kMinSavedObjectBytes = 16;
constexpr uint32 kMinNameBytes = 4;
constexpr uint32 kMinPlacementBytes = 44;

// Reading state shared by the lists of one file.
struct BodyReading {
    uint32 totalSize = 0;
    String* reason = nullptr;
};

void SetReason(BodyReading* reading, const char* format, ...) NS_PRINTF_FORMAT(2, 3);
void SetReason(BodyReading* reading, const char* format, ...) {
    if (!reading || !reading->reason || !reading->reason->IsEmpty()) return;
    char text[256];
    va_list args;
    va_start(args, format);
    FormatStringV(text, sizeof(text), format, args);
    va_end(args);
    *reading->reason = text;
}

// One list: its uint32 count, then the elements. Reading (reading set)
// checks the count against the bytes left and stops at the first fault.
template <class T, class Transfer>
bool TransferList(Archive& archive, Array<T>& list, uint32 minBytes, const char* what, BodyReading* reading,
                  Transfer&& transfer) {
    uint32 count = uint32(list.Size());
    const uint32 mark = archive.RefusedMark();
    archive.SerializeUInt32(count);
    if (!archive.IsLoading()) {
        for (T& element : list) transfer(archive, element);
        return true;
    }
    list.Clear();
    if (!archive.LoadDelivered(mark)) {
        SetReason(reading, "the data ends before the count of %s", what);
        return false;
    }
    const uint32 position = uint32(archive.GetPosition());
    const uint32 left = reading && reading->totalSize > position ? reading->totalSize - position : 0;
    if (count > left / minBytes) {
        archive.Fail(kArchiveTruncated);
        SetReason(reading, "%u %s cannot fit in the %u bytes left", count, what, left);
        return false;
    }
    list.Reserve(count);
    for (uint32 i = 0; i < count; ++i) {
        list.EmplaceBack();
        if (!transfer(archive, list.Back()) || archive.HasFailed()) {
            list.PopBack();
            SetReason(reading, "%s %u of %u is cut short or malformed", what, i + 1, count);
            if (!archive.HasFailed()) archive.Fail(kArchiveFailed);
            return false;
        }
    }
    return true;
}

bool TransferSavedObjects(Archive& archive, Array<ObjectRecord>& list, const char* what, BodyReading* reading) {
    return TransferList(archive, list, kMinSavedObjectBytes, what, reading, [&](Archive& a, ObjectRecord& record) {
        record.Serialize(a);
        if (!a.IsLoading() || a.HasFailed() || !record.type || IsSaveableClass(record.type)) return true;
        a.Fail(kArchiveFailed);
        SetReason(reading, "a saved object names the type %s, which is not saved in save games",
                  record.type->GetPath().CStr());
        return false;
    });
}

bool TransferNames(Archive& archive, Array<ScopedName>& list, const char* what, BodyReading* reading) {
    return TransferList(archive, list, kMinNameBytes, what, reading, [](Archive& a, ScopedName& name) {
        a.SerializeScopedName(name);
        return true;
    });
}

bool TransferPlacements(Archive& archive, Array<PlacedObjectRecord>& list, BodyReading* reading) {
    return TransferList(archive, list, kMinPlacementBytes, "level-object placements", reading,
                        [](Archive& a, PlacedObjectRecord& record) {
                            record.Serialize(a);
                            return true;
                        });
}

// The body after the header, symmetric for writing and reading.
bool TransferBody(Archive& archive, SaveGameContent& content, SaveExtension* extension, BodyReading* reading) {
    if (!TransferSavedObjects(archive, content.savedObjects, "saved objects", reading)) return false;
    if (!TransferSavedObjects(archive, content.secondKindObjects, "shared saved objects", reading)) return false;
    if (!TransferNames(archive, content.deletedObjects, "deleted-object names", reading)) return false;
    if (!TransferPlacements(archive, content.placements, reading)) return false;
    if (!TransferNames(archive, content.inventoryNames, "inventory names", reading)) return false;
    if (extension) extension->SerializeSaveData(archive);
    if (archive.HasFailed()) {
        SetReason(reading, "the game's data at the end is cut short or malformed");
        return false;
    }
    return true;
}

void ClearLists(SaveGameContent& content) {
    content.savedObjects.Clear();
    content.secondKindObjects.Clear();
    content.deletedObjects.Clear();
    content.placements.Clear();
    content.inventoryNames.Clear();
}

}  // namespace

void SaveGameHeader::Serialize(Archive& archive, SaveGameHeader& header) {
    const uint32 mark = archive.RefusedMark();
    archive.SerializeInt32(header.version);
    if (archive.IsLoading()) {
        if (!archive.LoadDelivered(mark)) return;
        if (header.version != kSaveGameVersion) {
            archive.Fail(kArchiveOutdated);
            return;
        }
    }
    archive.SerializeString(header.originalLevel);
    archive.SerializeString(header.title);
    archive.SerializeInt64As32(header.saveDate);
    archive.SerializeInt32(header.playTime);
    archive.SerializeInt32(header.chapterNumber);
    archive.SerializeBool(header.brutal);
}

void WriteSaveGameFile(Archive& writer, SaveGameContent& content, SaveExtension* extension) {
    SaveGameHeader::Serialize(writer, content.header);
    TransferBody(writer, content, extension, nullptr);
}

int32 ReadSaveGameFile(const uint8* data, size_t size, SaveGameContent& content, SaveExtension* extension,
                       String& reason) {
    reason.Clear();
    ClearLists(content);
    ByteArrayReader reader;
    reader.SetBuffer(data, size);
    SaveGameHeader::Serialize(reader, content.header);
    if (reader.GetError() == kArchiveOutdated) {
        char text[96];
        FormatString(text, sizeof(text), "format version %d, not %d", content.header.version, kSaveGameVersion);
        reason = text;
        return kArchiveOutdated;
    }
    if (reader.HasFailed()) {
        reason = reader.GetError() == kArchiveFailed ? "a text of the header is too long" : "the header is cut short";
        return reader.GetError();
    }
    BodyReading reading;
    reading.totalSize = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32(size);
    reading.reason = &reason;
    if (!TransferBody(reader, content, extension, &reading)) {
        ClearLists(content);
        if (reason.IsEmpty()) reason = "the data is malformed";
        return reader.HasFailed() ? reader.GetError() : int32(kArchiveFailed);
    }
    return kArchiveOk;
}

bool IsSaveableClass(const ObjectType* type) {
    if (!type) return false;
    return (type->mTypeFlags & ObjectType::kFlagSaveInSaveGame) != 0 || type->IsA(Entity::GetTypeDesc());
}

// ---------------------------------------------------------------------------
// File names

String MakeChapterSaveName(uint32 chapter) {
    char text[24];
    FormatString(text, sizeof(text), "%02u.SAV", chapter);
    return String(text);
}

String MakeLevelSaveName(const String& levelPath, uint32 maxLength) {
    String name;
    if (levelPath.Length() > 1) {
        uint32 end = levelPath.Length();
        for (uint32 i = end; i > 1; --i) {
            const char c = levelPath.CStr()[i - 1];
            if (c == '/') break;
            if (c == '.') {
                end = i - 1;
                break;
            }
        }
        name.Assign(levelPath.CStr() + 1, end - 1);
    }
    for (uint32 i = 0; i < name.Length(); ++i)
        if (name.mData[i] == '/') name.mData[i] = '-';
    name.ToUpper();
    name += ".SAV";
    if (name.Length() <= maxLength) return name;
    // Too long: keep the tail, and make the name unique again with the
    // checksum of the whole.
    constexpr uint32 kPrefix = 9;  // 8 hex digits and "-"
    if (maxLength <= kPrefix) return name.Substr(name.Length() - maxLength, maxLength);
    char prefix[16];
    FormatString(prefix, sizeof(prefix), "%08X-", Crc32(name.CStr(), name.Length()));
    String shortened(prefix);
    const uint32 tail = maxLength - kPrefix;
    shortened.Append(name.CStr() + name.Length() - tail, tail);
    return shortened;
}

// ---------------------------------------------------------------------------
// SaveGame

SaveGame::SaveGame() = default;
SaveGame::~SaveGame() = default;

void SaveGame::Parse(const ByteBuffer& bytes, const SmartPtr<SaveExtension>& extension, const String& name) {
    mBytes = bytes;
    mExtension = extension;
    mFirstState.clear();
    mSecondState.clear();
    mInventoryNames.Clear();
    mHeader = SaveGameHeader();

    SaveGameContent content;
    mError = ReadSaveGameFile(bytes.Data(), bytes.Size(), content, extension.Get(), mDamage);
    mHeader = content.header;
    if (mError != kArchiveOk) {
        gLogSys.Print(kLogError, "Save file %s is damaged: %s", name.CStr(), mDamage.CStr());
        return;
    }
    // The first state holds every saved object; the second the shared ones.
    mFirstState.savedObjects = content.savedObjects;
    for (const ObjectRecord& record : content.secondKindObjects) mFirstState.savedObjects.PushBack(record);
    mSecondState.savedObjects = content.secondKindObjects;
    mFirstState.deletedObjects = content.deletedObjects;
    mSecondState.deletedObjects = content.deletedObjects;
    mFirstState.movedObjects = content.placements;
    mInventoryNames = content.inventoryNames;
}

SmartPtr<SaveGame> SaveGame::Make(const ByteBuffer& bytes, const SmartPtr<SaveExtension>& extension,
                                  const String& name) {
    SmartPtr<SaveGame> save = NewObject<SaveGame>(SaveGame::GetTypeDesc());
    save->Parse(bytes, extension, name);
    return save;
}
