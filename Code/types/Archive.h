#pragma once
// Archive: the one interface through which every persistent or transmitted
// form of an object goes (property text, compiled binary property data, cache
// and file data, network bit streams).
//
// A class describes its data once, in SerializeProperties, as a sequence of
// calls per property:
//
//     SetPropertyName(&decl)        name and help (types/PropertyDecl.h)
//     SetPropertyInfo(&info)        optional, may be called several times
//     one value operation           or SerializeArraySize and the elements
//
// The archive's mode decides the direction: the same code saves, loads and
// describes. Groups (BeginGroup/EndGroup), edit levels (PushLevel/PopLevel)
// and quiet runs (PushQuiet/PopQuiet) bracket runs of properties and must be
// balanced. Most classes use the NS_PROPERTY macros of types/Serializers.h
// instead of calling these directly.
//
// The base class implements every typed operation (slots 25 to 42) in terms
// of the raw SerializeBytes (slot 21), little-endian, so a binary archive only
// implements that one and GetPosition; text archives override the typed
// operations to print and parse. Every operation that has no result returns
// the archive, so calls can be chained.
//
// Loading never fails on a missing value: when HasValue() is false the member
// keeps its value. Problems are reported in mError (never cleared by the
// archive itself; the code that started a load tests it afterwards):
//   0 none, 1 truncated data (binary readers), 2 outdated data (a version
//   check failed), 3 error (a string over 2,097,152 bytes, a name holding a
//   NUL byte; text readers: any parse error), 4 warnings only (set only while mError is 0), 5 a read that
//   did not complete (cache readers).
//
// Readers that could not deliver a value (no bytes left, data already known
// bad) leave the member unchanged and count the value in mRefusedReads; code
// that loads into a temporary first (widening reads, enumerations, compact
// forms) stores the temporary back only when LoadDelivered() says so.
#include "Base/InlineArray.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Types.h"
#include "types/PropertyDecl.h"

class Object;
class ObjectType;
class ChangeTracker;
struct Color;
template <class T>
class WeakPtr;
template <class T>
class SmartPtr;

enum ArchiveMode : int32 {
    kArchiveSave = 0,   // write
    kArchiveLoad = 1,   // read
    kArchiveOther = 2,  // passes that only collect or re-connect references
    kArchiveNone = 3,   // not started or closed
};

enum ArchiveError : int32 {
    kArchiveOk = 0,
    kArchiveTruncated = 1,   // binary readers: data ended before a value
    kArchiveOutdated = 2,    // a version check failed
    kArchiveFailed = 3,      // an over-long string, or (text) a parse error
    kArchiveWarnings = 4,    // text readers: warnings only
    kArchiveIncomplete = 5,  // cache readers: a synchronous read did not complete
};

// Longest String or Symbol a loading archive accepts (bytes).
constexpr uint32 kArchiveMaxStringLength = 0x200000;

// One open block: text archives push {empty name, mark true} in BeginBlock; an
// entry {name, false} makes text archives prefix property names with
// "name:" up to the innermost marked entry.
struct ArchiveBlock {
    const char* name;
    bool mark;
};

class Archive {
public:
    Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // ---- virtual operations, in slot order ----
    virtual ~Archive();                                                                           // 0
    // Object handles: only archives with an object map (bit streams) transfer them.
    virtual Archive& SerializeWeakPtr(WeakPtr<Object>& handle, const ObjectType* required);        // 1
    virtual Archive& SerializeSmartPtr(SmartPtr<Object>& handle, const ObjectType* required);      // 2
    // Property info {kind 2} (value, count, names), then the value as uint32.
    virtual Archive& SerializeEnum(EnumValue& value);                                             // 3
    // A reference to a named object met while loading or in another pass;
    // counts it in mNamedRefCount when the name is not empty.
    virtual Archive& AddReference(WeakPtr<Object>& handle, const ScopedName& name, const ObjectType* required);  // 4
    // Writes the reference's full name as a String, relative to mScope when it
    // lies below it.
    virtual Archive& WriteReference(WeakPtr<Object>& handle, const ScopedName& name);             // 5
    virtual bool HasObjectMap() const;                                                            // 6
    virtual Archive& SerializeTypeRef(ObjectType*& type);                                         // 7
    virtual bool IsDescribing() const;                                                            // 8
    virtual bool IsCountingReferences() const;                                                    // 9
    virtual Archive& PushLevel(int32 level);                                                      // 10
    virtual Archive& SetLevel(int32 level);                                                       // 11
    virtual Archive& PopLevel();                                                                  // 12
    virtual Archive& BeginGroup(const char* name, int32 number);                                  // 13
    virtual Archive& EndGroup();                                                                  // 14
    virtual Archive& PushQuiet();                                                                 // 15
    virtual Archive& PopQuiet();                                                                  // 16
    // False while loading when the current property is absent from the source.
    virtual bool HasValue() const;                                                                // 17
    virtual Archive& SerializeArraySize(uint32& count);                                           // 18
    virtual Archive& BeginBlock();                                                                // 19
    virtual Archive& EndBlock();                                                                  // 20
    // The raw transfer every binary archive implements (base: nothing).
    virtual Archive& SerializeBytes(void* data, uint32 size);                                     // 21
    // Describing writers return a nested writer for an array's element prototype.
    virtual Archive* GetPrototypeArchive();                                                       // 22
    virtual Archive& EndPrototype(PropertyInfo& info);                                            // 23
    // Bytes written or read so far (binary archives); -1 otherwise.
    virtual int32 GetPosition() const;                                                            // 24
    virtual Archive& SerializeVector4(float& x, float& y, float& z, float& w);                    // 25
    // Four bytes as stored (B, G, R, A); text archives show them R, G, B, A.
    virtual Archive& SerializeColor(Color& color);                                                // 26
    virtual Archive& SerializeInt64(int64& value);                                                // 27
    virtual Archive& SerializeUInt64(uint64& value);                                              // 28
    virtual Archive& SerializeFloat(float& value);                                                // 29
    virtual Archive& SerializeBool(bool& value);                                                  // 30
    virtual Archive& SerializeInt8(int8& value);                                                  // 31
    virtual Archive& SerializeInt16(int16& value);                                                // 32
    virtual Archive& SerializeInt32(int32& value);                                                // 33
    // The low 32 bits as int32; loading sign-extends.
    virtual Archive& SerializeInt64As32(int64& value);                                            // 34
    virtual Archive& SerializeUInt8(uint8& value);                                                // 35
    virtual Archive& SerializeUInt16(uint16& value);                                              // 36
    virtual Archive& SerializeUInt32(uint32& value);                                              // 37
    // The low 32 bits as uint32; loading zero-extends, 0xFFFFFFFF gives all ones.
    virtual Archive& SerializeUInt64As32(uint64& value);                                          // 38
    // Length as uint32, then the bytes (no terminator).
    virtual Archive& SerializeString(String& value);                                              // 39
    virtual Archive& SerializeSymbol(Symbol& value);                                              // 40
    // As one String: scope and name joined; loading splits against DefaultScope().
    virtual Archive& SerializeScopedPath(ScopedPath& value);                                      // 41
    // As one String: scope, name and index digits.
    virtual Archive& SerializeScopedName(ScopedName& value);                                      // 42
    virtual Archive& SetPropertyName(PropertyDecl* decl);                                         // 43
    virtual Archive& SetPropertyInfo(PropertyInfo* info);                                         // 44
    virtual Archive& SetChangeTracker(const ChangeTracker* tracker);                              // 45
    // 0 to 4; bit streams filter the following members by it (default 2).
    virtual Archive& SetReplicationLevel(int32 level);                                            // 46
    // A named-object reference met by a pass that neither saves nor loads;
    // the archive may rename it (name is the reference's own). Default:
    // AddReference.
    virtual Archive& VisitReference(WeakPtr<Object>& handle, ScopedName& name, const ObjectType* required);  // 47
    // Loading: the most array elements the data not yet read can hold (each
    // element takes at least one byte, one bit in bit streams), which a
    // loaded array count may not pass; ~0 when the archive cannot tell.
    virtual uint64 GetElementRoom() const;                                                        // 48

    // ---- non-virtual helpers ----
    bool IsSaving() const { return mMode == kArchiveSave; }
    bool IsLoading() const { return mMode == kArchiveLoad; }
    int32 GetMode() const { return mMode; }
    int32 GetError() const { return mError; }
    bool HasFailed() const { return mError == kArchiveTruncated || mError == kArchiveFailed || mError == kArchiveIncomplete; }
    // Records a failure: the first hard error is kept (warnings give way).
    void Fail(int32 error) {
        if (mError == kArchiveOk || mError == kArchiveWarnings) mError = error;
    }
    // Records warnings only while nothing else is recorded.
    void Warn() {
        if (mError == kArchiveOk) mError = kArchiveWarnings;
    }

    // Loading into a temporary: take RefusedMark() before the read, then store
    // the temporary only when LoadDelivered(mark) is true (the property had a
    // value and the reader delivered it).
    uint32 RefusedMark() const { return mRefusedReads; }
    bool LoadDelivered(uint32 mark) const { return mRefusedReads == mark && HasValue(); }

    // Names (Symbols, paths, references) cannot hold a NUL byte: loaded text
    // that does so is damaged data, refused with error 3 (RefuseName).
    static bool IsNameText(const char* text, uint32 length);
    Archive& RefuseName();
    // A loaded name that is not interned, read with mKnownNamesOnly: error 3,
    // and a warning in the log (spaced out as refusals repeat).
    Archive& RefuseUnknownName(const char* text, uint32 length);

    // The default scope of relative paths read by slots 41 and 42: the scope
    // of the package being worked on, through the hook the registry installs
    // (types/ArchiveServices.h); the empty Symbol when none.
    static Symbol DefaultScope();

    // ---- members ----
    InlineArray<ArchiveBlock, 4> mBlocks;  // blocks opened and not yet closed (text archives)
    bool mResolveResources = true;  // TypeRes members go through the resource manager
    bool mMemberChanged = true;     // bit streams: the current member changed
    int32 mMode = kArchiveNone;
    int32 mIndexedTypes = 0;        // 1: types stored as registry indices
    Symbol mScope;                  // scope that named references are relative to
    int32 mError = kArchiveOk;
    uint32 mNamedRefCount = 0;      // named object references met (AddReference)
    String mScratch;                // scratch text of the name operations
    bool mStructureChanged = false; // loading created or dropped owned objects
    bool mLoadClearsChanges = true; // loading change-tracked members clears their bit
    bool mValueByValue = false;     // transfer arrays of numbers value by value
    bool mSubclassFlag = false;     // reserved for subclasses
    // Restoring a saved state (the text readers' restore option): objects
    // that keep run-time state beside their properties read it too.
    bool mRestore = false;
    uint32 mRefusedReads = 0;       // values a reader could not deliver
    // Loading data from another process (network peers): a Symbol is only
    // looked up, never added, so a peer cannot grow the symbol table; a
    // name not known here is refused (RefuseUnknownName).
    bool mKnownNamesOnly = false;

protected:
    // Little-endian transfer of a value of N bytes through SerializeBytes;
    // loading stores only what was delivered.
    template <class T>
    Archive& TransferLE(T& value);
};

// Calls PushLevel (5 when forced, else the level) now and PopLevel at the end
// of the scope.
class EditLevelScope {
public:
    EditLevelScope(Archive& archive, bool forced, int32 level) : mArchive(archive) { archive.PushLevel(forced ? 5 : level); }
    ~EditLevelScope() { mArchive.PopLevel(); }
    EditLevelScope(const EditLevelScope&) = delete;
    EditLevelScope& operator=(const EditLevelScope&) = delete;

private:
    Archive& mArchive;
};

// Group guard: BeginGroup now, EndGroup at the end of the scope.
class ArchiveGroupScope {
public:
    ArchiveGroupScope(Archive& archive, const char* name, int32 number) : mArchive(archive) { archive.BeginGroup(name, number); }
    ~ArchiveGroupScope() { mArchive.EndGroup(); }
    ArchiveGroupScope(const ArchiveGroupScope&) = delete;
    ArchiveGroupScope& operator=(const ArchiveGroupScope&) = delete;

private:
    Archive& mArchive;
};
