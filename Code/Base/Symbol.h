#pragma once
// Interned names and the scoped names built on them.
//
// A Symbol is one pointer to NUL-terminated text owned by the process-wide
// SymbolTable: equal texts give the same pointer, so comparing Symbols is one
// pointer comparison and is case-sensitive (byte for byte). Interned text never
// moves or changes while the program runs, so a Symbol may be kept, copied and
// compared from any thread. Creating a Symbol from text (interning) must happen
// on one thread at a time; the table takes no lock.
#include "Base/Types.h"

class String;
class StringStream;
struct MemHeap;
extern MemHeap gHeapSymbol;  // the "Symbol" heap: text pages of the symbol tables

class Symbol {
public:
    Symbol() : mText(kEmptyText) {}
    Symbol(const char* text);                       // copies new text into the table; null is empty
    explicit Symbol(const String& text);            // copies new text into the table
    Symbol(const char* first, const char* last);    // the bytes [first, last)

    // Interns a text that lives for the whole run (a literal) without copying
    // it: when the name is new the table keeps the caller's pointer.
    static Symbol FromStaticText(const char* text);

    // Looks the bytes [first, last) up without adding them: true with out set
    // when the name is interned already (the empty text always is), false
    // with out unchanged otherwise. For names received from elsewhere, which
    // must not grow the table.
    static bool FindExisting(const char* first, const char* last, Symbol& out);

    // Interns count texts at once (texts[i][0, lengths[i]), copied when new)
    // into out[0, count): each out[i] is the Symbol that Symbol(first, last)
    // would give. Bulk loads use it so the lookups' cache misses overlap
    // instead of following one another.
    static void InternMany(const char* const* texts, const uint32* lengths, Symbol* out, uint32 count);

    Symbol& operator=(const char* text);
    Symbol& operator=(const String& text);

    const char* c_str() const { return mText; }
    const char* GetText() const { return mText; }
    bool IsEmpty() const { return mText[0] == 0; }
    uint32 Length() const;

    // True when other's text stands at the very beginning of this one's (an
    // empty other text always does).
    bool StartsWith(Symbol other) const;

    bool operator==(Symbol other) const { return mText == other.mText; }
    bool operator!=(Symbol other) const { return mText != other.mText; }
    // Byte-wise text order (as strcmp): stable from run to run, unlike the
    // pointers. Use SymbolHash for unordered containers.
    bool operator<(Symbol other) const;

    // Pointer-based hash for unordered containers.
    size_t Hash() const { return reinterpret_cast<uintptr>(mText) >> 3; }

    static const char kEmptyText[1];

private:
    struct FromInterned {};
    Symbol(const char* interned, FromInterned) : mText(interned) {}

    const char* mText;
};

struct SymbolHash {
    size_t operator()(Symbol s) const { return s.Hash(); }
};

// Symbol text-form tests used by the world framework for layer and prefab scopes.
bool IsLayerScope(Symbol scope);        // "/Layer<digit>..." and at least 8 characters
int32 GetLayerIndex(Symbol scope);      // the number after "/Layer", or -1
bool IsPrefabScope(Symbol scope);       // "/Prefab<digit>" or "/Layer<digits>/Prefab<digit>"
bool IsRootScope(Symbol scope);         // the root scope "/"
bool IsValidScopeText(const char* text);  // begins and ends with '/', no "//", no ':'

Symbol GetRootScope();  // the interned "/"

struct SymbolMemoryUse {
    uint32 mCount;      // names in the table
    uint64 mPageBytes;  // bytes of all text pages plus their page records
};

// The intern table. One process-wide instance is returned by GetSymbolTable;
// separate instances may be made (tests, tools) and own their texts.
class SymbolTable {
public:
    static constexpr uint32 kBlockEntries = 128;  // entries of a fresh block
    static constexpr uint32 kScopeCacheSize = 4;
    static constexpr uint32 kNameCacheSize = 8;

    SymbolTable();
    virtual ~SymbolTable();

    // Releases every page and block and empties the caches. All texts interned
    // by this table become invalid.
    virtual void Clear();
    virtual SymbolMemoryUse GetMemoryUse() const;
    virtual uint32 GetCount() const;
    // Diagnostic walks over the blocks and the most recently stored texts
    // (kept for tools; they produce no output).
    virtual void WalkBlocks() const;
    virtual void WalkRecent() const;

    // Returns the interned pointer for text[0, length). With copyText the text
    // is copied into the table's pages when new, otherwise the caller's
    // pointer is kept (it must then be NUL-terminated at length and live for
    // the whole run). Never allocates when the name is already interned.
    const char* Intern(const char* text, uint32 length, bool copyText);
    // The interned pointer for text[0, length) when the name is in the
    // table, null otherwise; adds nothing.
    const char* Find(const char* text, uint32 length) const;
    // Intern with copyText for count texts, out[i] receiving texts[i]'s
    // pointer. Texts further on are hashed and their index slots and stored
    // texts fetched while earlier ones are looked up, so the misses overlap.
    // Counts as count Intern requests; the recently-used caches are left as
    // they are (a bulk load would only flush them).
    void InternMany(const char* const* texts, const uint32* lengths, const char** out, uint32 count);

    // Inspection for tools and tests.
    uint32 GetBlockCount() const;
    uint32 GetBlockSizes(uint32* sizes, uint32 maxSizes) const;  // oldest first; returns the block count
    uint32 GetPageCount() const;        // shared text pages
    uint32 GetLargeTextCount() const;   // texts too long for a page, each in its own region
    uint32 GetPageSize() const { return mPageSize; }
    bool IsInScopeCache(const char* interned) const;
    bool IsInNameCache(const char* interned) const;
    static uint64 GetInternRequests();  // process-wide count of Intern calls

    SymbolTable(const SymbolTable&) = delete;
    SymbolTable& operator=(const SymbolTable&) = delete;

private:
    struct Page;
    struct Block;
    struct CacheEntry {
        const char* mText;
        uint32 mLength;
    };
    // A slot of the hash index over every interned text (mText null: empty).
    struct IndexSlot {
        const char* mText;
        uint32 mHash;
        uint32 mLength;
    };

    const char* StoreText(const char* text, uint32 length);
    const char* StoreLargeText(const char* text, uint32 length);
    Block* NewBlock(uint32 capacity);
    void ReleaseBlock(Block* block);
    void Compact();
    void Push(CacheEntry* cache, uint32 size, const char* text, uint32 length);
    const char* FindInIndex(const char* text, uint32 length, uint32 hash) const;
    // Stores a name the index does not hold yet and returns its pointer.
    const char* AddNew(const char* text, uint32 length, uint32 hash, bool copyText);
    void AddToIndex(const char* text, uint32 length, uint32 hash);

    Page* mPages = nullptr;       // newest first
    Page* mLargePages = nullptr;  // one region per over-long text
    Block* mFirstBlock = nullptr; // oldest (largest) first
    Block* mLastBlock = nullptr;
    Block* mSpareBlocks = nullptr;
    uint64 mPageBytes = 0;
    CacheEntry mScopeCache[kScopeCacheSize] = {};
    CacheEntry mNameCache[kNameCacheSize] = {};
    // Open-addressed (linear probing) index of every interned text, keyed by
    // a hash of its bytes: a known name costs one hash and, as a rule, one
    // probe. The sorted blocks only take new names.
    IndexSlot* mIndex = nullptr;
    uint32 mIndexMask = 0;   // slots - 1 (a power of two), 0 with no index
    uint32 mIndexCount = 0;  // texts in the index
    uint32 mPageSize = 0;
    // Heap of the block records, their arrays and the index. The process's table (never
    // destroyed) counts them on "Symbol" with its pages; other tables on "Base".
    MemHeap* mBlockHeap;

    friend SymbolTable& GetSymbolTable();
};

SymbolTable& GetSymbolTable();

// A path split into its scope (ending in '/') and its last element.
struct ScopedPath {
    Symbol mScope;
    Symbol mName;

    ScopedPath() = default;
    ScopedPath(Symbol scope, Symbol name) : mScope(scope), mName(name) {}
    ScopedPath(const char* path, Symbol defaultScope);
    ScopedPath(const char* path, uint32 length, Symbol defaultScope);
    ScopedPath(const String& path, Symbol defaultScope);

    // Scope text followed by name text into buffer (cut to fit, always
    // terminated when size > 0); returns the untruncated length.
    uint32 Format(char* buffer, uint32 size) const;
    String ToString() const;

    bool operator==(const ScopedPath& o) const { return mScope == o.mScope && mName == o.mName; }
    bool operator!=(const ScopedPath& o) const { return !(*this == o); }
};

// A path split into scope, name and trailing decimal index (Door12 is name
// "Door", index 12); mIndex -1 means no index.
struct ScopedName {
    Symbol mScope;
    Symbol mName;
    int32 mIndex = -1;

    ScopedName() = default;
    ScopedName(Symbol scope, Symbol name, int32 index = -1) : mScope(scope), mName(name), mIndex(index) {}
    ScopedName(const char* path, Symbol defaultScope);
    ScopedName(const char* path, uint32 length, Symbol defaultScope);
    ScopedName(const String& path, Symbol defaultScope);
    explicit ScopedName(const ScopedPath& path) : mScope(path.mScope), mName(path.mName), mIndex(-1) {}

    // Scope, name and (when not -1) the index in decimal, with no separator.
    uint32 Format(char* buffer, uint32 size) const;
    String ToString() const;

    bool operator==(const ScopedName& o) const {
        return mScope == o.mScope && mName == o.mName && mIndex == o.mIndex;
    }
    bool operator!=(const ScopedName& o) const { return !(*this == o); }
};

StringStream& operator<<(StringStream& out, const ScopedPath& path);
StringStream& operator<<(StringStream& out, const ScopedName& name);
