#pragma once
// PropertyTextReader: the Archive in load mode that applies property text
// (types/PropertyText.h) to an object. The object's SerializeProperties runs
// unchanged; each Archive operation is answered from the text:
//
//     PropertyTextReader reader;
//     reader.Begin(text, PTF_LENIENT);
//     object->SerializeProperties(reader);
//     reader.Finish();
//     if (reader.GetError() != kArchiveOk) ... reader.GetMessages() ...
//
// Begin tokenises the whole text into a tree of entries; values are then
// pulled by name (properties) or by position (list elements and the
// components of compound values). A property that the text does not hold is
// not read: the member keeps its value, which is how defaults and partial
// texts work. A value that does not parse leaves its member unchanged.
// Problems never stop the reader; they are collected as messages:
//   errors   (mError 3): malformed structure, values that do not parse;
//   warnings (mError 4 while still 0): duplicates, values out of range and
//            clamped, wrong element counts, unknown enumeration names and,
//            at Finish without PTF_LENIENT, every entry nothing read
//            ("Unknown property: " + its path).
//
// Numbers: 8- to 32-bit integers read as the C library's strtol/strtoul
// (base 0: "0x10" is 16, "010" is 8) with 32-bit results, so "-1" into a
// uint32 gives 4294967295; 64-bit integers read over their full range.
// Values outside the member's range are reported and clamped.
// Structure: a list of objects with an element that is not a braced block of
// properties, and any value whose text did not tokenise, is refused whole
// (reported once) so the member keeps its value. Nesting deeper than
// kMaxNesting is refused; the tree is built and walked without recursion.
//
// The tree points into the caller's text, which must stay alive and
// unchanged from Begin until Finish (nothing is copied, nothing is written).
#include "Base/Array.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Types.h"
#include "types/Archive.h"
#include "types/PropertyText.h"

// One entry of the text: a property (name and value) or a list element
// (value only). Nodes come from the reader's pool and live until the next
// Begin or the reader's destruction.
struct ParseNode {
    const char* nameBegin;
    const char* nameEnd;    // equal to nameBegin for an element
    const char* valueBegin;
    const char* valueEnd;   // the value, trimmed
    int32 index;            // position in its block, from 0
    int32 count;            // first node of a block: the block's number of entries
    ParseNode* child;       // first node of the block inside a braced value, or null
    ParseNode* next;        // the next entry of the same block, in text order
    uint32 annotation;      // the annotation state (level, group) where the entry stood
    bool read;              // an operation consumed the entry
    bool damaged;           // the entry, or an entry of its block, did not tokenise:
                            // reading it delivers nothing (the problem is reported once)
    bool propertyBlock;     // first node of a block: a block of named properties
    bool indexed;           // first node of a large property block: names are in the index

    uint32 NameLength() const { return uint32(nameEnd - nameBegin); }
    uint32 ValueLength() const { return uint32(valueEnd - valueBegin); }
    bool HasName() const { return nameEnd != nameBegin; }
};

class PropertyTextReader : public Archive {
public:
    // One top-level entry with its annotation state (annotated descriptions).
    struct Entry {
        Symbol groupName;
        uint32 groupNumber = kPropertyTextDefaultGroup;
        uint32 level = kPropertyTextDefaultLevel;
        const ParseNode* node = nullptr;
    };

    // Deepest nesting of braced values the reader parses; a deeper value is
    // reported ("Blocks nested too deeply in ") and not read.
    static constexpr uint32 kMaxNesting = 256;
    // Messages kept per parse; further ones only count in mError.
    static constexpr uint32 kMaxMessages = 10000;

    PropertyTextReader();
    ~PropertyTextReader() override;

    // Clears the messages and the error state, parses the text and opens the
    // document for reading. Callers pass PTF_LENIENT (2) for ordinary loads
    // and 0 where every unread entry must be reported; the initial level is
    // 3 as a rule (5 for console descriptions). Any previous parse is
    // discarded; the group reached by the previous text is kept.
    void Begin(const String& text, uint32 options = 0, uint32 initialLevel = kPropertyTextDefaultLevel);
    void Begin(const char* text, uint32 length, uint32 options, uint32 initialLevel = kPropertyTextDefaultLevel);
    // The reader keeps pointers into the text: a temporary would not outlive it.
    void Begin(String&& text, uint32 options = 0, uint32 initialLevel = kPropertyTextDefaultLevel) = delete;
    // Closes the document; without PTF_LENIENT reports every entry no
    // operation read. Runs from the destructor when still open.
    void Finish();
    // The restore option: the text carries a saved state, so objects read
    // their run-time state properties as well (Archive::mRestore). Kept
    // across Begin.
    void SetRestore(bool restore) { mRestore = restore; }
    bool IsRestoring() const { return mRestore; }
    bool IsActive() const { return mActive; }

    const Array<String>& GetMessages() const { return mMessages; }
    // Number of messages of the parse, including any beyond kMaxMessages.
    uint32 GetMessageCount() const { return mMessageCount; }

    // One record per top-level entry in text order (none for a document
    // whose only entry has no name).
    void GetEntries(Array<Entry>& out) const;
    // Name and value of the top-level entry with that index; a quoted value
    // is given without its quotes and escapes. False when there is none.
    bool GetEntry(int32 index, String& name, String& value) const;
    // True when some top-level entry has not been read (children are not examined).
    bool HasUnreadEntries() const;

    // ---- Archive ----
    Archive& SetPropertyName(PropertyDecl* decl) override;
    Archive& SetPropertyInfo(PropertyInfo* info) override;
    bool HasValue() const override;
    Archive& SerializeArraySize(uint32& count) override;
    Archive& BeginBlock() override;
    Archive& EndBlock() override;
    Archive& SerializeEnum(EnumValue& value) override;
    Archive& SerializeColor(Color& color) override;
    Archive& SerializeInt64(int64& value) override;
    Archive& SerializeUInt64(uint64& value) override;
    Archive& SerializeFloat(float& value) override;
    Archive& SerializeBool(bool& value) override;
    Archive& SerializeInt8(int8& value) override;
    Archive& SerializeInt16(int16& value) override;
    Archive& SerializeInt32(int32& value) override;
    Archive& SerializeUInt8(uint8& value) override;
    Archive& SerializeUInt16(uint16& value) override;
    Archive& SerializeUInt32(uint32& value) override;
    Archive& SerializeString(String& value) override;
    Archive& SerializeSymbol(Symbol& value) override;
    Archive& SerializeScopedPath(ScopedPath& value) override;
    Archive& SerializeScopedName(ScopedName& value) override;
    // A type named by its path (resource references); an empty value clears it.
    Archive& SerializeTypeRef(ObjectType*& type) override;
    Archive& SerializeBytes(void* data, uint32 size) override;

    PropertyTextReader(const PropertyTextReader&) = delete;
    PropertyTextReader& operator=(const PropertyTextReader&) = delete;

private:
    enum ScopeType : uint8 { kScopeRoot, kScopeObject, kScopeList, kScopeCompound };

    struct Scope {
        ParseNode* node;     // first node of the block read (or the sentinel)
        ParseNode* current;  // the node being read, or null
        ParseNode* hint;     // where the next name lookup starts (properties come in order)
        int32 count;
        int32 limit;
        int32 index;
        int32 kind;
        int32 flags;
        int32 fixedCount;
        const ObjectType* refType;
        float min;
        float max;
        ScopeType type;
        bool hasBlockMark;
        bool refused;  // opened on a missing or rejected value: delivers nothing
        bool bracingReported;  // "expected properties" already reported for this scope
    };

    struct Pool;
    struct Parser;

    // Annotation states met in the text; nodes refer to them by position.
    struct Annotation {
        uint32 level;
        Symbol groupName;
        uint32 groupNumber;
    };

    // Name index of the large property blocks: open addressing over
    // (block, name).
    struct IndexSlot {
        const ParseNode* block;
        ParseNode* node;
        uint32 hash;
    };
    static constexpr int32 kIndexThreshold = 16;  // entries from which a block is indexed

    // Parsing
    void Reset();
    ParseNode* NewNode();
    void Parse(const char* text, const char* end);
    void NoteAnnotation();
    bool AddName(ParseNode* block, ParseNode* node);  // false: a duplicate
    void InsertIndex(const ParseNode* block, ParseNode* node, uint32 hash);
    ParseNode* LookupIndex(const ParseNode* block, const char* key, uint32 length, uint32 hash) const;
    ParseNode* FindName(Scope& scope, const char* key, uint32 length);

    // Messages
    void AddMessage(bool error, String&& text);
    void Report(bool error, const char* prefix, const char* suffix);  // prefix + path + suffix
    void Error(const char* prefix);  // prefix + path
    void Warning(const char* prefix);
    void ValueError(const char* detail);  // "Error parsing " + path + " (" + detail + ")"
    void ValueWarning(const String& detail);
    void AppendPath(String& out) const;

    // Reading
    Scope& Top() { return mScopes.Back(); }
    const Scope& Top() const { return mScopes.Back(); }
    Scope& PushScope(ScopeType type);
    void EnterBlock(bool asList, int32 expected, ScopeType type);
    void CheckObjectElements(bool fixed);
    void NextElement();
    void CloseScope();                // pops a list or compound scope, advances the one below
    void CloseFinishedCompounds();    // compounds whose written components were all read
    const ParseNode* ReadableNode() const;  // current node when a value may be parsed
    bool TakeDamaged();  // the readable node is damaged: refuses the read
    bool ReadSigned(int64& out, int64 low, int64 high);
    bool ReadUnsigned(uint64& out, uint64 high, bool wide);
    bool ReadText(String& out);
    template <class T>
    Archive& ReadSignedValue(T& value, int64 low, int64 high);
    template <class T>
    Archive& ReadUnsignedValue(T& value, uint64 high, bool wide);
    template <class Name>
    Archive& ReadName(Name& value, bool instance);
    void Refuse() { ++mRefusedReads; }

    uint32 mOptions = 0;
    uint32 mLevel = kPropertyTextDefaultLevel;
    Symbol mGroupName;
    uint32 mGroupNumber = kPropertyTextDefaultGroup;
    bool mActive = false;

    Pool* mPool;
    ParseNode mSentinel;
    ParseNode* mRoot;          // first node of the document (the sentinel when empty)
    Array<Annotation> mAnnotations;
    uint32 mAnnotation = 0;    // the state in force while parsing
    Array<IndexSlot> mIndex;   // capacity kept from parse to parse
    uint32 mIndexed = 0;
    Array<Scope> mScopes;
    Array<String> mMessages;
    uint32 mMessageCount = 0;
    String mValue;  // scratch for string values
};

// ---- Annotated descriptions ----

// Name and value of an entry; a value beginning with a double quote loses its
// first and last character.
void GetEntryText(const PropertyTextReader::Entry& entry, String& name, String& value);
// Splits "Name{"help"}kind|flags|..." into the text before the first "{"
// (head), the text between it and its matching "}" without a double quote
// directly inside either brace (body) and the rest (tail). Leading white
// space is skipped; quoted runs do not count braces. source and head may be
// the same String.
void SplitAnnotatedHeader(const String& source, String& head, String& body, String& tail);
// Takes the field at position up to the next "," or "|" outside double
// quotes; a field longer than one character that begins with "%" gives its
// second character as typeMark and loses both (else typeMark is 0). The
// position moves past the separator, or becomes -1 after the last field.
// False (and an empty field) when position is -1 or past the text.
bool NextAnnotatedField(const String& list, int32& position, String& field, int32& typeMark);
// First position at or after the given one where ch stands outside double
// quotes (quotes counted from the start of the text); -1 when none.
int32 FindUnquoted(int32 position, const String& text, char ch);
