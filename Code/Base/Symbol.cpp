// Interned names: the symbol table and the scoped-name splitters.
//
// Texts live in pages reserved directly from the operating system. A page is
// filled front to back; when a text no longer fits, the page is made read-only
// and a fresh one is started, so interned text never moves and cannot be
// written through a Symbol. A text too long for a page gets a region of its
// own, sized for it, which is made read-only at once.
//
// Lookup structure: two small most-recently-used caches (texts ending in '/'
// and other texts), then a hash index over every interned text. The texts are
// also kept in a list of sorted blocks of text pointers whose sizes behave
// like the digits of a binary counter (128 * 2^k entries per full block, the
// last block taking new names); the blocks give the byte order for tools and
// are only touched when a name is new.
#include "Base/Symbol.h"

#include "Base/Memory.h"
#include "Base/Platform/VirtualMemory.h"
#include "Base/String.h"

#include <cstdlib>
#include <cstring>
#include <new>

// Pages of interned text, counted on their own heap. The process-wide table
// keeps its pages for the whole run, so the heap is left out of the
// "all heaps empty" test (first flag set).
MemHeap gHeapSymbol = {"Symbol", 1, 1, nullptr, 0, 0, 0, 0};

const char Symbol::kEmptyText[1] = {0};

namespace {

constexpr uint32 kMinPageSize = 64 * 1024;
constexpr uint32 kScopeTextMax = 256;  // relative scopes are assembled in a buffer this size

uint64 sInternRequests = 0;

size_t RoundUp(size_t value, size_t unit) { return (value + unit - 1) / unit * unit; }

constexpr uint32 kFirstIndexSlots = 256;

uint64 LoadWord(const char* p) {
    uint64 v;
    std::memcpy(&v, p, 8);
    return v;
}

// Hash of text[0, length): eight bytes at a time, the tail read in one piece.
uint32 HashText(const char* text, uint32 length) {
    constexpr uint64 kMul = 0x9E3779B97F4A7C15ull;
    uint64 h = length * kMul;
    uint32 n = length;
    for (; n >= 8; n -= 8, text += 8) {
        h = (h ^ LoadWord(text)) * kMul;
        h ^= h >> 32;
    }
    if (n) {
        uint64 tail = 0;
        std::memcpy(&tail, text, n);
        h = (h ^ tail) * kMul;
    }
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<uint32>(h);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits at text, saturating at INT32_MAX instead of overflowing.
int32 ParseDigits(const char* text, const char* end) {
    int64 value = 0;
    for (; text < end && IsDigit(*text); ++text) {
        value = value * 10 + (*text - '0');
        if (value > 0x7FFFFFFF) return 0x7FFFFFFF;
    }
    return static_cast<int32>(value);
}

[[noreturn]] void SymbolPagesExhausted(size_t size) {
    // Interned texts must stay valid for the whole run; there is no way to
    // hand back a usable Symbol without storage.
    CallOutOfMemory("Symbol", size);
    std::abort();
}

const char* InternText(const char* text, size_t length, bool copy) {
    if (!text || length == 0) return Symbol::kEmptyText;
    if (length >= 0x80000000u) SymbolPagesExhausted(length);
    return GetSymbolTable().Intern(text, static_cast<uint32>(length), copy);
}

}  // namespace

// ---------------------------------------------------------------------------
// Table records

struct SymbolTable::Page {
    char* mBase;      // the region; this record sits at its start
    uint32 mUsed;     // bytes taken, record included
    uint32 mSize;     // bytes of the region
    Page* mNext;      // older page
};

struct SymbolTable::Block {
    Block* mPrev;
    Block* mNext;
    const char** mEntries;  // sorted by strcmp
    uint32 mCount;
    uint32 mCapacity;
};

namespace {

// Index of the first entry whose first length bytes are not below text's.
uint32 LowerBound(const char* const* entries, uint32 count, const char* text, uint32 length) {
    uint32 first = 0;
    while (count > 0) {
        const uint32 half = count / 2;
        if (count >= 16) {
            // Warm the texts of both possible next probes.
            __builtin_prefetch(entries[first + half / 2]);
            __builtin_prefetch(entries[first + half + 1 + (count - half - 1) / 2]);
        }
        if (std::strncmp(entries[first + half], text, length) < 0) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return first;
}

}  // namespace

// ---------------------------------------------------------------------------
// SymbolTable

SymbolTable::SymbolTable() : mBlockHeap(&gHeapBase) {
    static bool registered = false;  // heap registration, first table only
    if (!registered) {
        registered = true;
        MemHeap::Register(&gHeapSymbol);
    }
    const size_t granularity = Platform::AllocationGranularity();
    mPageSize = static_cast<uint32>(RoundUp(kMinPageSize, granularity ? granularity : 4096));
}

SymbolTable::~SymbolTable() {
    Clear();
    while (mSpareBlocks) {
        Block* next = mSpareBlocks->mNext;
        MemFree(mBlockHeap, mSpareBlocks);
        mSpareBlocks = next;
    }
    MemFree(mBlockHeap, mIndex);
}

void SymbolTable::Clear() {
    Page** lists[2] = {&mPages, &mLargePages};
    for (Page** list : lists) {
        Page* page = *list;
        while (page) {
            Page* next = page->mNext;
            const uint32 size = page->mSize;
            Platform::VirtualRelease(page->mBase, size);
            CountOwnBlock(&gHeapSymbol, size, false);
            page = next;
        }
        *list = nullptr;
    }
    while (mFirstBlock) {
        Block* next = mFirstBlock->mNext;
        ReleaseBlock(mFirstBlock);
        mFirstBlock = next;
    }
    mLastBlock = nullptr;
    mPageBytes = 0;
    // The index keeps its slots for the names that come next.
    if (mIndex) std::memset(mIndex, 0, sizeof(IndexSlot) * (size_t(mIndexMask) + 1));
    mIndexCount = 0;
    // The caches point at texts that are gone now.
    std::memset(mScopeCache, 0, sizeof(mScopeCache));
    std::memset(mNameCache, 0, sizeof(mNameCache));
}

SymbolMemoryUse SymbolTable::GetMemoryUse() const { return {GetCount(), mPageBytes}; }

uint32 SymbolTable::GetCount() const { return mIndexCount; }

void SymbolTable::WalkBlocks() const {
    uint32 total = 0;
    for (const Block* b = mFirstBlock; b; b = b->mNext) total += b->mCount;
    (void)total;
}

void SymbolTable::WalkRecent() const {
    // The 20 most recently stored texts are the last ones of the newest page.
    uint32 seen = 0;
    if (mPages) {
        const char* base = mPages->mBase + sizeof(Page);
        const char* end = mPages->mBase + mPages->mUsed;
        for (const char* p = end; p > base && seen < 20;) {
            --p;  // the terminator of the text before
            while (p > base && p[-1] != 0) --p;
            ++seen;
        }
    }
    (void)seen;
}

uint32 SymbolTable::GetBlockCount() const {
    uint32 n = 0;
    for (const Block* b = mFirstBlock; b; b = b->mNext) ++n;
    return n;
}

uint32 SymbolTable::GetBlockSizes(uint32* sizes, uint32 maxSizes) const {
    uint32 n = 0;
    for (const Block* b = mFirstBlock; b; b = b->mNext, ++n)
        if (n < maxSizes) sizes[n] = b->mCount;
    return n;
}

uint32 SymbolTable::GetPageCount() const {
    uint32 n = 0;
    for (const Page* p = mPages; p; p = p->mNext) ++n;
    return n;
}

uint32 SymbolTable::GetLargeTextCount() const {
    uint32 n = 0;
    for (const Page* p = mLargePages; p; p = p->mNext) ++n;
    return n;
}

bool SymbolTable::IsInScopeCache(const char* interned) const {
    for (const CacheEntry& e : mScopeCache)
        if (e.mText == interned) return true;
    return false;
}

bool SymbolTable::IsInNameCache(const char* interned) const {
    for (const CacheEntry& e : mNameCache)
        if (e.mText == interned) return true;
    return false;
}

uint64 SymbolTable::GetInternRequests() { return sInternRequests; }

SymbolTable::Block* SymbolTable::NewBlock(uint32 capacity) {
    Block* block = mSpareBlocks;
    if (block) {
        mSpareBlocks = block->mNext;
    } else {
        block = static_cast<Block*>(MemAlloc(mBlockHeap, sizeof(Block), true));
        if (!block) SymbolPagesExhausted(sizeof(Block));
    }
    block->mPrev = block->mNext = nullptr;
    block->mCount = 0;
    block->mCapacity = capacity;
    block->mEntries = static_cast<const char**>(MemAlloc(mBlockHeap, sizeof(const char*) * capacity, true));
    if (!block->mEntries) SymbolPagesExhausted(sizeof(const char*) * capacity);
    return block;
}

void SymbolTable::ReleaseBlock(Block* block) {
    MemFree(mBlockHeap, block->mEntries);
    block->mEntries = nullptr;
    block->mCount = block->mCapacity = 0;
    block->mPrev = nullptr;
    block->mNext = mSpareBlocks;
    mSpareBlocks = block;
}

void SymbolTable::Push(CacheEntry* cache, uint32 size, const char* text, uint32 length) {
    std::memmove(cache + 1, cache, sizeof(CacheEntry) * (size - 1));
    cache[0] = {text, length};
}

const char* SymbolTable::FindInIndex(const char* text, uint32 length, uint32 hash) const {
    if (!mIndex) return nullptr;
    for (uint32 i = hash & mIndexMask;; i = (i + 1) & mIndexMask) {
        const IndexSlot& slot = mIndex[i];
        if (!slot.mText) return nullptr;
        if (slot.mHash == hash && slot.mLength == length && std::memcmp(slot.mText, text, length) == 0)
            return slot.mText;
    }
}

void SymbolTable::AddToIndex(const char* text, uint32 length, uint32 hash) {
    // Grown before it is three quarters full, so probes stay short and always
    // reach an empty slot.
    const uint32 slots = mIndex ? mIndexMask + 1 : 0;
    if (uint64(mIndexCount + 1) * 4 > uint64(slots) * 3) {
        const uint32 grown = slots ? slots * 2 : kFirstIndexSlots;
        if (grown == 0) SymbolPagesExhausted(sizeof(IndexSlot) * uint64(slots) * 2);
        auto* fresh = static_cast<IndexSlot*>(MemAlloc(mBlockHeap, sizeof(IndexSlot) * size_t(grown), true));
        if (!fresh) SymbolPagesExhausted(sizeof(IndexSlot) * size_t(grown));
        std::memset(fresh, 0, sizeof(IndexSlot) * size_t(grown));
        const uint32 mask = grown - 1;
        for (uint32 s = 0; s < slots; ++s) {
            const IndexSlot& old = mIndex[s];
            if (!old.mText) continue;
            uint32 i = old.mHash & mask;
            while (fresh[i].mText) i = (i + 1) & mask;
            fresh[i] = old;
        }
        MemFree(mBlockHeap, mIndex);
        mIndex = fresh;
        mIndexMask = mask;
    }
    uint32 i = hash & mIndexMask;
    while (mIndex[i].mText) i = (i + 1) & mIndexMask;
    mIndex[i] = {text, hash, length};
    ++mIndexCount;
}

const char* SymbolTable::Find(const char* text, uint32 length) const {
    if (!text || length == 0) return Symbol::kEmptyText;
    if (strnlen(text, length) != length) return nullptr;  // no interned name holds a NUL
    return FindInIndex(text, length, HashText(text, length));
}

const char* SymbolTable::Intern(const char* text, uint32 length, bool copyText) {
    ++sInternRequests;
    if (!text || length == 0) return Symbol::kEmptyText;

    // Recently used names: a length, a last-byte and a byte comparison each
    // (names of one family often share their length and first bytes).
    {
        const char lastByte = text[length - 1];
        const bool scope = lastByte == '/';
        CacheEntry* cache = scope ? mScopeCache : mNameCache;
        const uint32 size = scope ? kScopeCacheSize : kNameCacheSize;
        for (uint32 i = 0; i < size; ++i) {
            if (cache[i].mLength == length && cache[i].mText[length - 1] == lastByte &&
                std::memcmp(cache[i].mText, text, length) == 0) {
                const CacheEntry hit = cache[i];
                std::memmove(cache + 1, cache, sizeof(CacheEntry) * i);
                cache[0] = hit;
                return hit.mText;
            }
        }
    }

    // A text with a NUL inside names the part before it (as C text would).
    length = static_cast<uint32>(strnlen(text, length));
    if (length == 0) return Symbol::kEmptyText;
    const uint32 hash = HashText(text, length);
    const bool scope = text[length - 1] == '/';
    CacheEntry* cache = scope ? mScopeCache : mNameCache;
    const uint32 cacheSize = scope ? kScopeCacheSize : kNameCacheSize;

    if (const char* found = FindInIndex(text, length, hash)) {
        Push(cache, cacheSize, found, length);
        return found;
    }

    const char* stored = AddNew(text, length, hash, copyText);
    Push(cache, cacheSize, stored, length);
    return stored;
}

void SymbolTable::InternMany(const char* const* texts, const uint32* lengths, const char** out, uint32 count) {
    // A pipeline over the texts: text i + kSlotLead is hashed and its index
    // slot fetched, text i + kTextLead has the text its slot points to
    // fetched (the slot has arrived by then), and text i is looked up. The
    // hashes wait in a ring of kRing entries.
    constexpr uint32 kRing = 32;
    constexpr uint32 kSlotLead = 24;
    constexpr uint32 kTextLead = 12;
    uint32 hashes[kRing];
    uint32 sizes[kRing];
    auto hashAhead = [&](uint32 i) {
        const char* text = texts[i];
        // A text with a NUL inside names the part before it (as in Intern).
        const uint32 length = text ? static_cast<uint32>(strnlen(text, lengths[i])) : 0;
        sizes[i % kRing] = length;
        hashes[i % kRing] = length ? HashText(text, length) : 0;
        if (length && mIndex) __builtin_prefetch(&mIndex[hashes[i % kRing] & mIndexMask]);
    };
    auto fetchTextAhead = [&](uint32 i) {
        if (!sizes[i % kRing] || !mIndex) return;
        if (const char* stored = mIndex[hashes[i % kRing] & mIndexMask].mText) __builtin_prefetch(stored);
    };
    for (uint32 i = 0; i < kSlotLead && i < count; ++i) hashAhead(i);
    for (uint32 i = 0; i < kTextLead && i < count; ++i) fetchTextAhead(i);
    for (uint32 i = 0; i < count; ++i) {
        if (i + kSlotLead < count) hashAhead(i + kSlotLead);
        if (i + kTextLead < count) fetchTextAhead(i + kTextLead);
        ++sInternRequests;
        const uint32 length = sizes[i % kRing];
        if (!length) {
            out[i] = Symbol::kEmptyText;
            continue;
        }
        const uint32 hash = hashes[i % kRing];
        const char* found = FindInIndex(texts[i], length, hash);
        out[i] = found ? found : AddNew(texts[i], length, hash, true);
    }
}

const char* SymbolTable::AddNew(const char* text, uint32 length, uint32 hash, bool copyText) {
    // New name: its place in the last block keeps that block sorted.
    if (!mLastBlock) {
        mFirstBlock = mLastBlock = NewBlock(kBlockEntries);
    }
    Block* last = mLastBlock;
    const uint32 pos = LowerBound(last->mEntries, last->mCount, text, length);
    const char* stored = copyText ? StoreText(text, length) : text;
    std::memmove(last->mEntries + pos + 1, last->mEntries + pos, sizeof(const char*) * (last->mCount - pos));
    last->mEntries[pos] = stored;
    ++last->mCount;
    if (last->mCount == kBlockEntries) Compact();
    AddToIndex(stored, length, hash);
    return stored;
}

void SymbolTable::Compact() {
    Block* b = mLastBlock;
    while (b != mFirstBlock && b->mPrev->mCount == b->mCount) {
        Block* a = b->mPrev;
        Block* n = NewBlock(a->mCount * 2);
        // Merge a then b into n (entries are unique, so the order is strict).
        uint32 i = 0, j = 0, k = 0;
        while (i < a->mCount && j < b->mCount) {
            if (std::strcmp(b->mEntries[j], a->mEntries[i]) < 0)
                n->mEntries[k++] = b->mEntries[j++];
            else
                n->mEntries[k++] = a->mEntries[i++];
        }
        while (i < a->mCount) n->mEntries[k++] = a->mEntries[i++];
        while (j < b->mCount) n->mEntries[k++] = b->mEntries[j++];
        n->mCount = k;

        // n takes the place of a and b.
        n->mPrev = a->mPrev;
        n->mNext = b->mNext;
        if (n->mPrev) n->mPrev->mNext = n; else mFirstBlock = n;
        if (n->mNext) n->mNext->mPrev = n; else mLastBlock = n;
        ReleaseBlock(a);
        ReleaseBlock(b);
        b = n;
    }
    Block* fresh = NewBlock(kBlockEntries);
    fresh->mPrev = mLastBlock;
    mLastBlock->mNext = fresh;
    mLastBlock = fresh;
}

const char* SymbolTable::StoreText(const char* text, uint32 length) {
    const uint32 need = length + 1;
    const uint32 room = mPageSize - static_cast<uint32>(sizeof(Page));
    if (need > room) return StoreLargeText(text, length);

    if (!mPages || mPages->mSize - mPages->mUsed < need) {
        if (mPages) Platform::ProtectReadOnly(mPages->mBase, mPages->mSize);
        char* base = static_cast<char*>(Platform::VirtualAllocate(mPageSize, true));
        if (!base) SymbolPagesExhausted(mPageSize);
        Page* page = reinterpret_cast<Page*>(base);
        page->mBase = base;
        page->mUsed = sizeof(Page);
        page->mSize = mPageSize;
        page->mNext = mPages;
        mPages = page;
        CountOwnBlock(&gHeapSymbol, mPageSize, true);
        mPageBytes += mPageSize + sizeof(Page);
    }
    char* dest = mPages->mBase + mPages->mUsed;
    std::memcpy(dest, text, length);
    dest[length] = 0;
    mPages->mUsed += need;
    return dest;
}

const char* SymbolTable::StoreLargeText(const char* text, uint32 length) {
    // A shared page cannot hold this text: it gets a region of its own, so it
    // never runs past a page's end and the shared page keeps filling.
    const size_t granularity = Platform::AllocationGranularity();
    const size_t size = RoundUp(sizeof(Page) + size_t(length) + 1, granularity ? granularity : 4096);
    char* base = static_cast<char*>(Platform::VirtualAllocate(size, true));
    if (!base) SymbolPagesExhausted(size);
    Page* page = reinterpret_cast<Page*>(base);
    page->mBase = base;
    page->mUsed = static_cast<uint32>(sizeof(Page) + length + 1);
    page->mSize = static_cast<uint32>(size);
    page->mNext = mLargePages;
    mLargePages = page;
    char* dest = base + sizeof(Page);
    std::memcpy(dest, text, length);
    dest[length] = 0;
    Platform::ProtectReadOnly(base, size);
    CountOwnBlock(&gHeapSymbol, size, true);
    mPageBytes += size + sizeof(Page);
    return dest;
}

SymbolTable& GetSymbolTable() {
    // Built on first use and deliberately never destroyed: objects destroyed
    // at process exit may still read the names they hold. All of its memory
    // is counted on "Symbol", the heap that the all-freed check leaves out.
    alignas(SymbolTable) static unsigned char storage[sizeof(SymbolTable)];
    static SymbolTable* table = [] {
        SymbolTable* t = new (storage) SymbolTable();
        t->mBlockHeap = &gHeapSymbol;
        return t;
    }();
    return *table;
}

// ---------------------------------------------------------------------------
// Symbol

Symbol::Symbol(const char* text) : mText(text ? InternText(text, std::strlen(text), true) : kEmptyText) {}

Symbol::Symbol(const String& text) : mText(InternText(text.c_str(), text.Length(), true)) {}

Symbol::Symbol(const char* first, const char* last)
    : mText(first && last > first ? InternText(first, size_t(last - first), true) : kEmptyText) {}

bool Symbol::FindExisting(const char* first, const char* last, Symbol& out) {
    const size_t length = first && last > first ? size_t(last - first) : 0;
    if (length >= 0x80000000u) return false;
    const char* found = GetSymbolTable().Find(first, uint32(length));
    if (!found) return false;
    out = Symbol(found, FromInterned{});
    return true;
}

void Symbol::InternMany(const char* const* texts, const uint32* lengths, Symbol* out, uint32 count) {
    // Handed to the table in runs, through a small buffer of pointers.
    constexpr uint32 kRun = 64;
    const char* interned[kRun];
    for (uint32 start = 0; start < count; start += kRun) {
        const uint32 n = count - start < kRun ? count - start : kRun;
        for (uint32 j = 0; j < n; ++j)
            if (lengths[start + j] >= 0x80000000u) SymbolPagesExhausted(lengths[start + j]);
        GetSymbolTable().InternMany(texts + start, lengths + start, interned, n);
        for (uint32 j = 0; j < n; ++j) out[start + j] = Symbol(interned[j], FromInterned{});
    }
}

Symbol Symbol::FromStaticText(const char* text) {
    if (!text) return Symbol();
    return Symbol(InternText(text, std::strlen(text), false), FromInterned{});
}

Symbol& Symbol::operator=(const char* text) {
    mText = text ? InternText(text, std::strlen(text), true) : kEmptyText;
    return *this;
}

Symbol& Symbol::operator=(const String& text) {
    mText = InternText(text.c_str(), text.Length(), true);
    return *this;
}

uint32 Symbol::Length() const { return static_cast<uint32>(std::strlen(mText)); }

bool Symbol::StartsWith(Symbol other) const {
    if (mText == other.mText) return true;
    return std::strncmp(mText, other.mText, std::strlen(other.mText)) == 0;
}

bool Symbol::operator<(Symbol other) const {
    return mText != other.mText && std::strcmp(mText, other.mText) < 0;
}

Symbol GetRootScope() {
    static const Symbol root = Symbol::FromStaticText("/");
    return root;
}

bool IsLayerScope(Symbol scope) {
    const char* t = scope.c_str();
    return std::strncmp(t, "/Layer", 6) == 0 && IsDigit(t[6]) && std::strlen(t) >= 8;
}

int32 GetLayerIndex(Symbol scope) {
    if (!IsLayerScope(scope)) return -1;
    const char* t = scope.c_str() + 6;
    return ParseDigits(t, t + std::strlen(t));
}

bool IsPrefabScope(Symbol scope) {
    const char* t = scope.c_str();
    if (std::strncmp(t, "/Prefab", 7) == 0) return IsDigit(t[7]);
    if (std::strncmp(t, "/Layer", 6) != 0 || !IsDigit(t[6])) return false;
    t += 6;
    while (IsDigit(*t)) ++t;
    return std::strncmp(t, "/Prefab", 7) == 0 && IsDigit(t[7]);
}

bool IsRootScope(Symbol scope) { return scope == GetRootScope(); }

bool IsValidScopeText(const char* text) {
    if (!text || text[0] != '/') return false;
    const size_t n = std::strlen(text);
    if (text[n - 1] != '/') return false;
    return !std::strstr(text, "//") && !std::strchr(text, ':');
}

// ---------------------------------------------------------------------------
// Scoped names

namespace {

// Splits path[0, length) into scope and the remainder after the last '/'.
// Returns the offset at which the last element starts.
uint32 SplitScope(const char* path, uint32 length, Symbol defaultScope, Symbol& scope) {
    int32 slash = -1;
    for (uint32 i = length; i > 0; --i) {
        if (path[i - 1] == '/') {
            slash = int32(i - 1);
            break;
        }
    }
    if (slash < 0) {
        scope = defaultScope;
        return 0;
    }
    const uint32 a = uint32(slash);
    if (path[0] == '/') {
        scope = Symbol(path, path + a + 1);
    } else {
        // Relative: the default scope's text then the path's scope part, cut
        // to the buffer's 255 characters.
        char buffer[kScopeTextMax];
        const char* base = defaultScope.c_str();
        size_t n = std::strlen(base);
        if (n > kScopeTextMax - 1) n = kScopeTextMax - 1;
        std::memcpy(buffer, base, n);
        size_t extra = size_t(a) + 1;
        if (extra > kScopeTextMax - 1 - n) extra = kScopeTextMax - 1 - n;
        std::memcpy(buffer + n, path, extra);
        buffer[n + extra] = 0;
        scope = Symbol(buffer, buffer + n + extra);
    }
    return a + 1;
}

uint32 AppendText(char* buffer, uint32 size, uint32 at, const char* text, uint32 n) {
    if (at + 1 < size) {
        uint32 take = size - 1 - at;
        if (take > n) take = n;
        std::memcpy(buffer + at, text, take);
        buffer[at + take] = 0;
    }
    return at + n;
}

uint32 FormatIndex(char (&digits)[12], uint32 value) {
    char tmp[12];
    uint32 n = 0;
    do {
        tmp[n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    for (uint32 i = 0; i < n; ++i) digits[i] = tmp[n - 1 - i];
    digits[n] = 0;
    return n;
}

}  // namespace

ScopedPath::ScopedPath(const char* path, Symbol defaultScope)
    : ScopedPath(path, path ? uint32(std::strlen(path)) : 0u, defaultScope) {}

ScopedPath::ScopedPath(const String& path, Symbol defaultScope)
    : ScopedPath(path.c_str(), path.Length(), defaultScope) {}

ScopedPath::ScopedPath(const char* path, uint32 length, Symbol defaultScope) {
    if (!path || length == 0) return;
    const uint32 nameStart = SplitScope(path, length, defaultScope, mScope);
    mName = Symbol(path + nameStart, path + length);
}

uint32 ScopedPath::Format(char* buffer, uint32 size) const {
    if (size > 0) buffer[0] = 0;
    uint32 at = AppendText(buffer, size, 0, mScope.c_str(), mScope.Length());
    return AppendText(buffer, size, at, mName.c_str(), mName.Length());
}

String ScopedPath::ToString() const {
    String out;
    out.AppendCStr(mScope.c_str());
    out.AppendCStr(mName.c_str());
    return out;
}

ScopedName::ScopedName(const char* path, Symbol defaultScope)
    : ScopedName(path, path ? uint32(std::strlen(path)) : 0u, defaultScope) {}

ScopedName::ScopedName(const String& path, Symbol defaultScope)
    : ScopedName(path.c_str(), path.Length(), defaultScope) {}

ScopedName::ScopedName(const char* path, uint32 length, Symbol defaultScope) : mIndex(-1) {
    if (!path || length == 0) return;
    const uint32 nameStart = SplitScope(path, length, defaultScope, mScope);
    uint32 digits = length;
    while (digits > nameStart && IsDigit(path[digits - 1])) --digits;
    mName = Symbol(path + nameStart, path + digits);
    if (digits < length) mIndex = ParseDigits(path + digits, path + length);
}

uint32 ScopedName::Format(char* buffer, uint32 size) const {
    if (size > 0) buffer[0] = 0;
    uint32 at = AppendText(buffer, size, 0, mScope.c_str(), mScope.Length());
    at = AppendText(buffer, size, at, mName.c_str(), mName.Length());
    if (mIndex != -1) {
        char digits[12];
        const uint32 n = FormatIndex(digits, uint32(mIndex));
        at = AppendText(buffer, size, at, digits, n);
    }
    return at;
}

String ScopedName::ToString() const {
    String out;
    out.AppendCStr(mScope.c_str());
    out.AppendCStr(mName.c_str());
    if (mIndex != -1) {
        char digits[12];
        const uint32 n = FormatIndex(digits, uint32(mIndex));
        out.Append(digits, n);
    }
    return out;
}

StringStream& operator<<(StringStream& out, const ScopedPath& path) {
    out << path.mScope.c_str();
    out << path.mName.c_str();
    return out;
}

StringStream& operator<<(StringStream& out, const ScopedName& name) {
    out << name.mScope.c_str();
    out << name.mName.c_str();
    if (name.mIndex != -1) out << uint32(name.mIndex);
    return out;
}
