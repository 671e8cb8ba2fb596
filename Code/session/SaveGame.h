#pragma once
// Save-game files: their names, their byte layout and the SaveGame record a
// file becomes when it is read.
//
// A file is the header, then the body, written by the binary byte-array
// archive (types/ByteArrayArchive.h), little-endian, no names stored:
//
//   header  int32 version (19), String level path, String title,
//           save date (low 32 bits), int32 play seconds, int32 chapter,
//           bool hardest difficulty
//   body    saved objects of the first kind (roles other than 3 and 4),
//           saved objects of the second kind (roles 3 and 4),
//           deleted-object names, level-object placements,
//           inventory names, then the save extension's own data
//
// Each list is a uint32 count and its elements. A saved object is its type
// (scoped name as a String), its property text, its scope and its instance
// number (uint32); a placement its type, position, rotation, scope and
// instance number.
//
// Reading is bounded: a count larger than the bytes left could hold, a
// String over 2,097,152 bytes, or a saved object whose type is not a class
// that saves (the "+save" flag, or an entity, whose instances choose) makes
// the file damaged; a version other than 19 makes it outdated (error 2) and
// nothing after the header is read. The record then keeps its error and the
// reason, and whatever was read before the fault is dropped.
#include "Base/Array.h"
#include "Base/ByteBuffer.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Types.h"
#include "resources/LevelRecords.h"
#include "types/Object.h"
#include "types/TypeDecl.h"

class Archive;

constexpr int32 kSaveGameVersion = 19;
// Written by every save.
constexpr const char* kContinueSaveName = "CONTINUE.SAV";

struct SaveGameHeader {
    int32 version = kSaveGameVersion;
    int32 chapterNumber = 0;
    int64 saveDate = 0;
    String originalLevel;  // scoped path of the level that was running
    String title;          // the level's title, empty without one
    int32 playTime = 0;    // whole seconds of play
    bool brutal = false;   // the hardest difficulty was played

    // The header in file order, for writing and reading alike. Reading a
    // version other than 19 stops at once with the archive's error 2.
    static void Serialize(Archive& archive, SaveGameHeader& header);
};

// The game's own data appended to a save. The world's game provides it; a
// save without one carries nothing after the inventory names.
class SaveExtension : public Object {
    NS_DECLARE_CLASS(SaveExtension, Object)
public:
    ~SaveExtension() override = default;
    // Writes or reads the extension's part of the file.
    virtual void SerializeSaveData(Archive& archive) = 0;
};

// Everything a save file holds besides the extension's data.
struct SaveGameContent {
    SaveGameHeader header;
    Array<ObjectRecord> savedObjects;        // first kind
    Array<ObjectRecord> secondKindObjects;   // roles 3 and 4
    Array<ScopedName> deletedObjects;
    Array<PlacedObjectRecord> placements;
    Array<ScopedName> inventoryNames;
};

// Appends the file's bytes to the writer's target.
void WriteSaveGameFile(Archive& writer, SaveGameContent& content, SaveExtension* extension);

// Reads a file's bytes into content (and the extension's part into the
// extension). Returns the archive's error (0 when the file is sound); reason
// tells what was wrong. On error content holds the header as far as it was
// read and empty lists.
int32 ReadSaveGameFile(const uint8* data, size_t size, SaveGameContent& content, SaveExtension* extension,
                       String& reason);

// True for a type whose objects a save may hold.
bool IsSaveableClass(const ObjectType* type);

// ---- file names ----

// "%02d.SAV" of a chapter number ("07.SAV", "12.SAV", "123.SAV").
String MakeChapterSaveName(uint32 chapter);
// The file name of a level without a chapter: its path without the first
// character and the extension, "/" turned into "-", upper-cased, ".SAV"
// appended ("/Levels/Chapter1/Docks.level" gives "LEVELS-CHAPTER1-DOCKS.SAV").
// A name longer than maxLength becomes the CRC-32 of the whole name as 8
// upper-case hex digits, "-", and the name's last characters up to
// maxLength, so two long paths that share their ends still differ.
String MakeLevelSaveName(const String& levelPath, uint32 maxLength);

// ---- the record a file becomes ----

class SaveGame : public Object {
    NS_DECLARE_CLASS(SaveGame, Object)
public:
    SaveGame();
    ~SaveGame() override;

    // Keeps the bytes and the extension and reads the bytes. name is the
    // file's name for the log: a damaged file is logged as
    // "Save file <name> is damaged: <reason>".
    void Parse(const ByteBuffer& bytes, const SmartPtr<SaveExtension>& extension, const String& name);

    // Makes a SaveGame from bytes (never null).
    static SmartPtr<SaveGame> Make(const ByteBuffer& bytes, const SmartPtr<SaveExtension>& extension,
                                   const String& name);

    int32 GetError() const { return mError; }
    bool IsUsable() const { return mError == 0; }
    const String& GetDamage() const { return mDamage; }

    SaveGameHeader mHeader;
    // What the server applies: every saved object, the placements and the
    // deleted names.
    LevelSaveState mFirstState;
    // What clients are sent: the objects of roles 3 and 4 and the deleted
    // names.
    LevelSaveState mSecondState;
    Array<ScopedName> mInventoryNames;
    ByteBuffer mBytes;
    SmartPtr<SaveExtension> mExtension;

private:
    int32 mError = 0;
    String mDamage;
};
