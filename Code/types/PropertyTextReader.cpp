#include "types/PropertyTextReader.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "Base/Math/MathTypes.h"
#include "Base/Memory.h"
#include "types/ArchiveServices.h"

namespace {

constexpr uint32 kNodesPerChunk = 64;
// Chunks grow to 64 << 5 = 2048 nodes (128 KB): small enough to come from
// the heap's segments, which later readers reuse, rather than from fresh
// pages of their own.
constexpr uint32 kMaxChunkShift = 5;
constexpr uint32 kMaxPathText = 1024;  // longer paths in messages are cut
constexpr uint32 kMaxKeyLength = 512;  // block prefixes and name of one lookup

const char kRootContext[] = "root context";

bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

const char* SkipSpace(const char* p, const char* end) {
    while (p < end && IsPropertyTextSpace(*p)) ++p;
    return p;
}

const char* TrimBack(const char* begin, const char* end) {
    while (end > begin && IsPropertyTextSpace(end[-1])) --end;
    return end;
}

uint32 HashName(const char* text, uint32 length) {
    uint32 h = 2166136261u;
    for (uint32 i = 0; i < length; ++i) h = (h ^ uint8(text[i])) * 16777619u;
    return h;
}

uint32 BucketOf(uint32 nameHash, const ParseNode* block, uint32 mask) {
    uint32 b = uint32(reinterpret_cast<uintptr>(block) >> 4);
    uint32 h = nameHash ^ (b * 2654435761u);
    h ^= h >> 15;
    return h & mask;
}

bool IsBraced(const ParseNode* node) {
    return node->valueEnd - node->valueBegin >= 2 && node->valueBegin[0] == '{' && node->valueEnd[-1] == '}';
}

// ---- Entry scanners ----

// Characters that the scanners stop at; everything else is passed over in a
// tight loop.
enum : uint8 { kStopName = 1, kStopValue = 2, kStopElement = 4 };

struct StopTable {
    uint8 bits[256] = {};
    constexpr StopTable() {
        for (uint8 c : {uint8('"'), uint8('{'), uint8('}')}) bits[c] = kStopName | kStopValue | kStopElement;
        bits[uint8('=')] |= kStopName;
        bits[uint8(',')] |= kStopName | kStopElement;
        bits[uint8('\n')] |= kStopValue;
    }
};
constexpr StopTable kStops;

template <uint8 Mask>
const char* SkipPlain(const char* p, const char* end) {
    while (p < end && !(kStops.bits[uint8(*p)] & Mask)) ++p;
    return p;
}

bool HasAlnum(const char* begin, const char* end) {
    for (const char* p = begin; p < end; ++p)
        if (IsAlnum(*p)) return true;
    return false;
}

enum class NameScan { kFound, kNoName, kStrayClose };

struct NameResult {
    NameScan kind;
    const char* at;  // the "=", the stop position, or the stray "}"
};

// Looks for the "=" of a property entry from its start: line ends do not
// stop the scan, a "," at depth 0 or the end means no name, so does a "{"
// before any letter or digit; a "{" after one opens a braced part of the
// name, inside which "=" and "," do not count.
NameResult ScanName(const char* start, const char* end) {
    const char* p = start;
    int32 depth = 0;
    bool sawAlnum = false;
    const char* checked = start;  // letters and digits looked for up to here
    while (p < end) {
        p = SkipPlain<kStopName>(p, end);
        if (p >= end) break;
        char c = *p;
        if (c == '"') {
            bool closed;
            p = SkipQuotedRun(p, end, &closed);
            continue;
        }
        if (c == '{') {
            if (depth == 0 && !sawAlnum) {
                sawAlnum = HasAlnum(checked, p);
                checked = p;
                if (!sawAlnum) return {NameScan::kNoName, p};
            }
            ++depth;
        } else if (c == '}') {
            if (depth == 0) return {NameScan::kStrayClose, p};
            --depth;
        } else if (depth == 0 && c == '=') {
            return {NameScan::kFound, p};
        } else if (depth == 0 && c == ',') {
            return {NameScan::kNoName, p};
        }
        ++p;
    }
    return {NameScan::kNoName, end};
}

enum class ValueProblem { kNone, kMissingOpen, kMissingClose, kMissingComma };

struct ValueResult {
    const char* valueEnd;  // trimmed
    const char* next;      // where the next entry's scan begins
    ValueProblem problem;
};

// A property value: up to the first line feed at depth 0 outside quoted runs.
ValueResult ScanPropertyValue(const char* start, const char* end) {
    const char* p = start;
    int32 depth = 0;
    while (p < end) {
        p = SkipPlain<kStopValue>(p, end);
        if (p >= end) break;
        char c = *p;
        if (c == '"') {
            bool closed;
            p = SkipQuotedRun(p, end, &closed);
            continue;
        }
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (depth == 0) return {start, p + 1, ValueProblem::kMissingOpen};
            --depth;
        } else if (c == '\n' && depth == 0) {
            break;
        }
        ++p;
    }
    if (depth > 0) return {start, end, ValueProblem::kMissingClose};
    return {TrimBack(start, p), p, ValueProblem::kNone};
}

// A list element: up to the first "," at depth 0 outside quoted runs.
ValueResult ScanElementValue(const char* start, const char* end) {
    const char* p = start;
    int32 depth = 0;
    bool closedBrace = false;
    while (p < end) {
        p = SkipPlain<kStopElement>(p, end);
        if (p >= end) break;
        char c = *p;
        if (c == '"') {
            bool closed;
            p = SkipQuotedRun(p, end, &closed);
            continue;
        }
        if (c == '{') {
            if (depth == 0 && closedBrace) return {start, p + 1, ValueProblem::kMissingComma};
            ++depth;
        } else if (c == '}') {
            if (depth == 0) return {start, p + 1, ValueProblem::kMissingOpen};
            if (--depth == 0) closedBrace = true;
        } else if (c == ',' && depth == 0) {
            return {TrimBack(start, p), p + 1, ValueProblem::kNone};
        }
        ++p;
    }
    if (depth > 0) return {start, end, ValueProblem::kMissingClose};
    return {TrimBack(start, p), end, ValueProblem::kNone};
}

// strtoul (base 10) on a pragma value, with 32-bit results.
bool ParsePragmaNumber(const char* begin, const char* end, uint32& out) {
    PropertyTextInteger number;
    if (ParsePropertyTextInteger(begin, end, 10, number) == begin) return false;
    if (number.overflow || number.magnitude > 0xFFFFFFFFull) {
        out = 0xFFFFFFFFu;
    } else {
        out = number.negative ? uint32(0u - uint32(number.magnitude)) : uint32(number.magnitude);
    }
    return true;
}

void AppendDouble(String& out, double value) {
    char buffer[40];
    int n = std::snprintf(buffer, sizeof(buffer), "%g", value);
    if (n > 0) out.Append(buffer, uint32(n) < sizeof(buffer) ? uint32(n) : uint32(sizeof(buffer) - 1));
}

// Sign and magnitude as decimal text.
void AppendSignedMagnitude(String& out, bool negative, uint64 magnitude) {
    if (negative && magnitude) out.AppendChar('-');
    AppendPropertyTextUInt(out, magnitude);
}

// Position of name among the comma-separated names (blanks around each
// ignored), or -1.
int32 FindExactEnumName(const char* names, const char* name, uint32 length) {
    if (!names) return -1;
    int32 index = 0;
    const char* p = names;
    for (;;) {
        const char* itemEnd = p;
        while (*itemEnd && *itemEnd != ',') ++itemEnd;
        const char* b = p;
        while (b < itemEnd && IsPropertyTextSpace(*b)) ++b;
        const char* e = TrimBack(b, itemEnd);
        if (uint32(e - b) == length && std::memcmp(b, name, length) == 0) return index;
        if (!*itemEnd) return -1;
        p = itemEnd + 1;
        ++index;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Node pool: chunks kept from parse to parse. The first chunk holds 64 nodes
// and each further one twice as many as the one before, up to 2048, so a
// large text takes few allocations.

struct PropertyTextReader::Pool {
    struct Chunk {
        ParseNode* nodes;
        uint32 capacity;
    };
    Array<Chunk> chunks;
    uint32 chunk = 0;  // chunk being filled
    uint32 used = 0;   // nodes used in it

    ~Pool() {
        for (const Chunk& c : chunks) TempFree(c.nodes, sizeof(ParseNode) * c.capacity);
    }
    void Rewind() {
        chunk = 0;
        used = 0;
    }
    ParseNode* Take() {
        if (chunk < chunks.Size() && used == chunks[chunk].capacity) {
            ++chunk;
            used = 0;
        }
        if (chunk == chunks.Size()) {
            uint32 capacity = kNodesPerChunk << (chunk < kMaxChunkShift ? chunk : kMaxChunkShift);
            void* block = TempAlloc(sizeof(ParseNode) * capacity, alignof(ParseNode));
            chunks.PushBack(Chunk{static_cast<ParseNode*>(block), capacity});
            used = 0;
        }
        return chunks[chunk].nodes + used++;
    }
};

// ---------------------------------------------------------------------------
// Construction

PropertyTextReader::PropertyTextReader() : mPool(new (MemAlloc(&gHeapTemp, sizeof(Pool), true)) Pool()) {
    mMode = kArchiveLoad;
    mSentinel.nameBegin = mSentinel.nameEnd = mSentinel.valueBegin = mSentinel.valueEnd = Symbol::kEmptyText;
    mSentinel.index = -1;
    mSentinel.count = 0;
    mSentinel.child = mSentinel.next = nullptr;
    mSentinel.annotation = 0;
    mSentinel.read = false;
    mSentinel.indexed = false;
    mSentinel.damaged = false;
    mSentinel.propertyBlock = false;
    mRoot = &mSentinel;
}

PropertyTextReader::~PropertyTextReader() {
    if (mActive) Finish();
    mPool->~Pool();
    MemFree(&gHeapTemp, mPool);
}

void PropertyTextReader::Reset() {
    mMessages.Clear();
    mMessageCount = 0;
    mError = kArchiveOk;
    mPool->Rewind();
    if (mIndexed) {
        for (IndexSlot& slot : mIndex) slot.node = nullptr;
        mIndexed = 0;
    }
    mAnnotations.Resize(0);
    mAnnotation = 0;
    mScopes.Resize(0);
    mBlocks.Resize(0);
    mRoot = &mSentinel;
    mSentinel.read = false;
    mActive = false;
}

ParseNode* PropertyTextReader::NewNode() {
    ParseNode* node = mPool->Take();
    node->nameBegin = node->nameEnd = node->valueBegin = node->valueEnd = nullptr;
    node->index = 0;
    node->count = 1;
    node->child = node->next = nullptr;
    node->annotation = mAnnotation;
    node->read = false;
    node->damaged = false;
    node->propertyBlock = false;
    node->indexed = false;
    return node;
}

// ---------------------------------------------------------------------------
// Names
//
// Small property blocks are searched in order, starting after the entry found
// last (objects read their properties in the order they are written). Blocks
// of kIndexThreshold entries or more also go into one open-addressing index
// keyed by (block, name), so duplicates and lookups stay cheap in large blocks.

void PropertyTextReader::NoteAnnotation() {
    Annotation& a = mAnnotations.EmplaceBack();
    a.level = mLevel;
    a.groupName = mGroupName;
    a.groupNumber = mGroupNumber;
    mAnnotation = uint32(mAnnotations.Size() - 1);
}

namespace {
bool SameName(const ParseNode* n, const char* key, uint32 length) {
    return n->NameLength() == length && (length == 0 || (n->nameBegin[0] == key[0] && std::memcmp(n->nameBegin, key, length) == 0));
}
}  // namespace

void PropertyTextReader::InsertIndex(const ParseNode* block, ParseNode* node, uint32 hash) {
    if ((mIndexed + 1) * 2 > mIndex.Size()) {
        size_t capacity = mIndex.IsEmpty() ? 256 : mIndex.Size() * 2;
        Array<IndexSlot> grown;
        grown.Resize(capacity);
        for (IndexSlot& slot : grown) slot.node = nullptr;
        uint32 mask = uint32(capacity - 1);
        if (mIndexed) {
            for (const IndexSlot& slot : mIndex) {
                if (!slot.node) continue;
                uint32 i = BucketOf(slot.hash, slot.block, mask);
                while (grown[i].node) i = (i + 1) & mask;
                grown[i] = slot;
            }
        }
        mIndex = static_cast<Array<IndexSlot>&&>(grown);
    }
    uint32 mask = uint32(mIndex.Size() - 1);
    uint32 i = BucketOf(hash, block, mask);
    while (mIndex[i].node) i = (i + 1) & mask;
    mIndex[i] = IndexSlot{block, node, hash};
    ++mIndexed;
}

ParseNode* PropertyTextReader::LookupIndex(const ParseNode* block, const char* key, uint32 length, uint32 hash) const {
    if (!mIndexed) return nullptr;
    uint32 mask = uint32(mIndex.Size() - 1);
    for (uint32 i = BucketOf(hash, block, mask);; i = (i + 1) & mask) {
        const IndexSlot& slot = mIndex[i];
        if (!slot.node) return nullptr;
        if (slot.hash == hash && slot.block == block && SameName(slot.node, key, length)) return slot.node;
    }
}

bool PropertyTextReader::AddName(ParseNode* block, ParseNode* node) {
    if (!block) return true;  // the first entry of a block
    const uint32 length = node->NameLength();
    if (block->indexed) {
        uint32 hash = HashName(node->nameBegin, length);
        if (LookupIndex(block, node->nameBegin, length, hash)) return false;
        InsertIndex(block, node, hash);
        return true;
    }
    for (const ParseNode* n = block; n; n = n->next)
        if (SameName(n, node->nameBegin, length)) return false;
    if (block->count + 1 < kIndexThreshold) return true;
    for (ParseNode* n = block; n; n = n->next)
        if (n->HasName()) InsertIndex(block, n, HashName(n->nameBegin, n->NameLength()));
    InsertIndex(block, node, HashName(node->nameBegin, length));
    block->indexed = true;
    return true;
}

ParseNode* PropertyTextReader::FindName(Scope& scope, const char* key, uint32 length) {
    ParseNode* block = scope.node;
    ParseNode* found = nullptr;
    if (scope.hint && SameName(scope.hint, key, length)) {
        found = scope.hint;
    } else if (block->indexed) {
        found = LookupIndex(block, key, length, HashName(key, length));
    } else {
        for (ParseNode* n = scope.hint ? scope.hint : block; n; n = n->next)
            if (SameName(n, key, length)) {
                found = n;
                break;
            }
        if (!found && scope.hint)
            for (ParseNode* n = block; n != scope.hint; n = n->next)
                if (SameName(n, key, length)) {
                    found = n;
                    break;
                }
    }
    if (found) scope.hint = found->next ? found->next : block;
    return found;
}

// ---------------------------------------------------------------------------
// Messages

void PropertyTextReader::AddMessage(bool error, String&& text) {
    if (error)
        Fail(kArchiveFailed);
    else
        Warn();
    ++mMessageCount;
    if (mMessages.Size() < kMaxMessages) mMessages.EmplaceBack(static_cast<String&&>(text));
}

void PropertyTextReader::AppendPath(String& out) const {
    uint32 start = out.Length();
    bool any = false;
    for (const Scope& s : mScopes) {
        const ParseNode* n = s.current;
        if (!n || n == &mSentinel) continue;
        if (out.Length() - start > kMaxPathText) {
            out.Append("...", 3);
            return;
        }
        if (any) out.AppendChar('.');
        any = true;
        if (n->HasName()) {
            uint32 length = n->NameLength();
            out.Append(n->nameBegin, length > kMaxPathText ? kMaxPathText : length);
        } else {
            out.AppendChar('[');
            AppendPropertyTextInt(out, n->index);
            out.AppendChar(']');
        }
    }
    if (!any) out.Append(kRootContext, sizeof(kRootContext) - 1);
}

void PropertyTextReader::Report(bool error, const char* prefix, const char* suffix) {
    String text(prefix);
    AppendPath(text);
    if (suffix) text.AppendCStr(suffix);
    AddMessage(error, static_cast<String&&>(text));
}

void PropertyTextReader::Error(const char* prefix) { Report(true, prefix, nullptr); }

void PropertyTextReader::Warning(const char* prefix) { Report(false, prefix, nullptr); }

void PropertyTextReader::ValueError(const char* detail) {
    String text("Error parsing ");
    AppendPath(text);
    text.Append(" (", 2);
    text.AppendCStr(detail);
    text.AppendChar(')');
    AddMessage(true, static_cast<String&&>(text));
}

void PropertyTextReader::ValueWarning(const String& detail) {
    String text("Error parsing ");
    AppendPath(text);
    text.Append(" (", 2);
    text.Append(detail);
    text.AppendChar(')');
    AddMessage(false, static_cast<String&&>(text));
}

// ---------------------------------------------------------------------------
// Parsing
//
// The blocks are parsed depth first in text order with an explicit stack of
// open blocks, so pragmas apply in text order and deep nesting cannot
// overflow the machine stack; nesting beyond kMaxNesting is refused.

struct PropertyTextReader::Parser {
    enum Shape : int32 { kUnknown, kProperties, kElements };

    struct Frame {
        const char* pos;
        const char* end;
        ParseNode* first;
        ParseNode* last;
        ParseNode* owner;          // the node whose braced value this block is
        const char* noNameUntil;   // entries starting before this have no name
        Shape shape;
    };

    PropertyTextReader& reader;
    Array<Frame> frames;

    explicit Parser(PropertyTextReader& r) : reader(r) {}

    const char* Pragma(const char* p, const char* end);
    void Run(const char* text, const char* end);
};

const char* PropertyTextReader::Parser::Pragma(const char* p, const char* end) {
    const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
    if (!lineEnd) lineEnd = end;
    const char* body = p + 1;
    const char* eq = static_cast<const char*>(std::memchr(body, '=', size_t(lineEnd - body)));
    const char* nameBegin = SkipSpace(body, eq ? eq : lineEnd);
    const char* nameEnd = TrimBack(nameBegin, eq ? eq : lineEnd);
    const char* valueBegin = eq ? SkipSpace(eq + 1, lineEnd) : lineEnd;
    const char* valueEnd = TrimBack(valueBegin, lineEnd);
    uint32 nameLength = uint32(nameEnd - nameBegin);

    auto is = [&](const char* word) {
        return std::strlen(word) == nameLength && std::memcmp(nameBegin, word, nameLength) == 0;
    };
    if (is(kPropertyTextLevelPragma)) {
        uint32 level;
        if (ParsePragmaNumber(valueBegin, valueEnd, level)) {
            reader.mLevel = level;
            reader.NoteAnnotation();
        } else {
            reader.ValueError("not an unsigned integer value");
        }
    } else if (is(kPropertyTextGroupPragma)) {
        reader.mGroupName = Symbol();
        if (valueBegin < valueEnd) {
            bool leading = *valueBegin == '"';
            bool trailing = valueEnd - valueBegin >= 2 && valueEnd[-1] == '"';
            if (leading && valueEnd - valueBegin == 1) trailing = false;
            if (leading && !trailing) {
                reader.ValueError("unterminated string (quote missing at end)");
            } else if (!leading && valueEnd[-1] == '"') {
                reader.ValueError("unterminated string (quote missing at start)");
            } else {
                const char* b = leading ? valueBegin + 1 : valueBegin;
                const char* e = leading ? valueEnd - 1 : valueEnd;
                const char* colon = nullptr;
                for (const char* q = b; q < e; ++q)
                    if (*q == ':') colon = q;
                uint32 number;
                if (!colon || !ParsePragmaNumber(colon + 1, e, number)) {
                    reader.ValueError("not an unsigned integer value");
                } else {
                    reader.mGroupName = Symbol(b, colon);
                    reader.mGroupNumber = number;
                }
            }
        }
        reader.NoteAnnotation();
    } else {
        String text("Unknown pragma ");
        text.Append(nameBegin, nameLength);
        text.Append(" in", 3);
        reader.AppendPath(text);
        reader.AddMessage(true, static_cast<String&&>(text));
    }
    return lineEnd;
}

void PropertyTextReader::Parser::Run(const char* text, const char* end) {
    frames.Reserve(16);
    frames.PushBack(Frame{text, end, nullptr, nullptr, nullptr, text, kUnknown});
    while (!frames.IsEmpty()) {
        Frame& f = frames.Back();
        const char* p = SkipSpace(f.pos, f.end);
        if (p >= f.end) {
            if (f.owner)
                f.owner->child = f.first;
            else
                reader.mRoot = f.first ? f.first : &reader.mSentinel;
            frames.PopBack();
            continue;
        }
        if (*p == '#') {
            f.pos = Pragma(p, f.end);
            continue;
        }

        // One entry: its name (property blocks), then its value.
        const char* start = p;
        const char* nameEnd = start;
        const char* valueStart = start;
        bool hasName = false;
        bool foundEquals = false;
        if (f.shape != kElements) {
            if (start < f.noNameUntil) {
                // An earlier scan showed there is no "=" for this entry.
            } else {
                NameResult name = ScanName(start, f.end);
                if (name.kind == NameScan::kStrayClose) {
                    reader.Error("Missing open brace in ");
                    if (f.owner) f.owner->damaged = true;
                    f.pos = name.at + 1;
                    continue;
                }
                if (name.kind == NameScan::kFound) {
                    foundEquals = true;
                    nameEnd = TrimBack(start, name.at);
                    if (nameEnd == start) reader.Error("Invalid property name in ");
                    hasName = nameEnd != start;
                    valueStart = name.at + 1;
                    while (valueStart < f.end && *valueStart != '\n' && IsPropertyTextSpace(*valueStart)) ++valueStart;
                } else {
                    f.noNameUntil = name.at;
                }
            }
            // An "=" makes a property block even when the name before it is
            // empty (that entry alone is then nameless).
            if (f.shape == kUnknown) f.shape = foundEquals ? kProperties : kElements;
        }
        if (!hasName) nameEnd = start;

        ValueResult value = f.shape == kProperties ? ScanPropertyValue(valueStart, f.end) : ScanElementValue(valueStart, f.end);
        switch (value.problem) {
            case ValueProblem::kMissingOpen: reader.Error("Missing open brace in "); break;
            case ValueProblem::kMissingClose: reader.Error("Missing close brace in "); break;
            case ValueProblem::kMissingComma: reader.Error("Missing comma before brace open in "); break;
            case ValueProblem::kNone: break;
        }
        f.pos = value.next;

        ParseNode* node = reader.NewNode();
        if (value.problem != ValueProblem::kNone) {
            node->damaged = true;
            if (f.owner) f.owner->damaged = true;
        }
        node->nameBegin = start;
        node->nameEnd = nameEnd;
        node->valueBegin = valueStart;
        node->valueEnd = value.valueEnd;

        bool kept = true;
        if (f.shape == kProperties && hasName && !reader.AddName(f.first, node)) {
            String message("Ignoring duplicate property ");
            message.Append(start, uint32(nameEnd - start));
            reader.AddMessage(false, static_cast<String&&>(message));
            kept = false;
        }
        if (kept) {
            if (!f.first) {
                f.first = node;
                node->propertyBlock = f.shape == kProperties;
            } else {
                node->index = f.first->count++;
                f.last->next = node;
            }
            f.last = node;
        }

        if (IsBraced(node)) {
            if (frames.Size() > kMaxNesting) {
                reader.Error("Blocks nested too deeply in ");
                node->damaged = true;
            } else {
                // Push last: the reference f is not used after this.
                frames.PushBack(Frame{node->valueBegin + 1, node->valueEnd - 1, nullptr, nullptr, node, node->valueBegin + 1, kUnknown});
            }
        }
    }
}

void PropertyTextReader::Parse(const char* text, const char* end) {
    Parser parser(*this);
    parser.Run(text, end);
}

// ---------------------------------------------------------------------------
// Begin and Finish

void PropertyTextReader::Begin(const String& text, uint32 options, uint32 initialLevel) {
    Begin(text.CStr(), text.Length(), options, initialLevel);
}

void PropertyTextReader::Begin(const char* text, uint32 length, uint32 options, uint32 initialLevel) {
    Reset();
    mOptions = options;
    mLevel = initialLevel;
    NoteAnnotation();
    if (text && length) Parse(text, text + length);
    mScopes.Reserve(16);
    Scope& root = PushScope(kScopeRoot);
    root.node = mRoot;
    mActive = true;
}

void PropertyTextReader::Finish() {
    if (!mActive) return;
    CloseFinishedCompounds();
    mActive = false;
    mScopes.Resize(0);
    if (mOptions & PTF_LENIENT) return;
    if (mRoot == &mSentinel) return;

    // Walk the tree in text order with an explicit stack; the stack's
    // current nodes form the path of each report.
    Scope walker{};
    mScopes.Reserve(64);
    walker.current = mRoot;
    mScopes.PushBack(walker);
    while (!mScopes.IsEmpty()) {
        Scope& top = mScopes.Back();
        ParseNode* n = top.current;
        if (!n) {
            mScopes.PopBack();
            if (!mScopes.IsEmpty()) mScopes.Back().current = mScopes.Back().current->next;
            continue;
        }
        if (n->damaged) {
            // Reported while tokenising; nothing below it could be read.
            top.current = n->next;
            continue;
        }
        if (!n->read) {
            Warning("Unknown property: ");
            top.current = n->next;
            continue;
        }
        if (n->child) {
            Scope inner{};
            inner.current = n->child;
            mScopes.PushBack(inner);
            continue;
        }
        top.current = n->next;
    }
}

// ---------------------------------------------------------------------------
// Entries

void PropertyTextReader::GetEntries(Array<Entry>& out) const {
    out.Resize(0);
    if (mRoot == &mSentinel) return;
    if (mRoot->count == 1 && !mRoot->HasName()) return;
    for (const ParseNode* n = mRoot; n; n = n->next) {
        Entry& e = out.EmplaceBack();
        const Annotation& a = mAnnotations[n->annotation];
        e.groupName = a.groupName;
        e.groupNumber = a.groupNumber;
        e.level = a.level;
        e.node = n;
    }
}

bool PropertyTextReader::GetEntry(int32 index, String& name, String& value) const {
    if (index < 0 || mRoot == &mSentinel) return false;
    for (const ParseNode* n = mRoot; n; n = n->next) {
        if (n->index != index) continue;
        name.Assign(n->nameBegin, n->NameLength());
        if (ReadPropertyTextString(n->valueBegin, n->valueEnd, value) != kStringOk)
            value.Assign(n->valueBegin, n->ValueLength());
        return true;
    }
    return false;
}

bool PropertyTextReader::HasUnreadEntries() const {
    if (mRoot == &mSentinel) return false;
    for (const ParseNode* n = mRoot; n; n = n->next)
        if (!n->read) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Scopes

PropertyTextReader::Scope& PropertyTextReader::PushScope(ScopeType type) {
    Scope& s = mScopes.EmplaceBack();
    s.node = &mSentinel;
    s.current = nullptr;
    s.hint = nullptr;
    s.count = 1;
    s.limit = 1;
    s.index = 0;
    s.kind = PropertyInfo::kPlain;
    s.flags = 0;
    s.fixedCount = 0;
    s.refType = nullptr;
    s.min = PropertyInfo::kLowest;
    s.max = PropertyInfo::kHighest;
    s.type = type;
    s.hasBlockMark = false;
    s.refused = false;
    s.bracingReported = false;
    return s;
}

void PropertyTextReader::EnterBlock(bool asList, int32 expected, ScopeType type) {
    // The outcome is decided on the current scope, then the new scope is pushed.
    const Scope& below = Top();
    // A value already used up (its list or compound has been read) opens
    // nothing more.
    ParseNode* n = below.index < below.limit ? below.current : nullptr;
    const bool valid = n && n != &mSentinel;
    ParseNode* block = nullptr;
    bool refused = true;
    bool bareValue = false;
    if (valid && n->damaged) {
        // Already reported while tokenising.
    } else if (valid && n->child) {
        ParseNode* child = n->child;
        if (!asList && type == kScopeObject && !child->propertyBlock && child->count == 1 && expected == 0) {
            // A block holding one value without a name (a setting kept in a
            // block): that value is the block's only entry.
            block = child;
            refused = false;
            bareValue = true;
        } else if (asList && child->propertyBlock) {
            Report(true, "Incorrect bracing for ", " (expected array elements, not properties)");
        } else if (!asList && !child->propertyBlock) {
            Report(true, "Incorrect bracing for ", " (expected properties, not array elements)");
        } else if (expected == 0 || expected == child->count) {
            block = child;
            refused = false;
        } else {
            String text("Incorrect number of elements for ");
            AppendPath(text);
            text.Append(" (expected ");
            AppendPropertyTextInt(text, expected);
            text.Append(" but found ");
            AppendPropertyTextInt(text, child->count);
            text.AppendChar(')');
            AddMessage(false, static_cast<String&&>(text));
            child->read = true;
        }
    } else if (valid && n->valueEnd != n->valueBegin && !IsBraced(n)) {
        Report(true, "Incorrect bracing for ", " (expected bracing, not just a raw value)");
    } else if (valid) {
        // "{}": a block with no entries. A compound or a fixed list needs
        // its components, so an empty one is as wrong as a short one.
        if (expected > 0) {
            String text("Incorrect number of elements for ");
            AppendPath(text);
            text.Append(" (expected ");
            AppendPropertyTextInt(text, expected);
            text.Append(" but found 0)");
            AddMessage(false, static_cast<String&&>(text));
        } else {
            refused = false;
        }
    }
    float inheritedMin = below.min;
    float inheritedMax = below.max;

    Scope& s = PushScope(type);
    s.refused = refused;
    if (block) {
        s.node = block;
        s.min = inheritedMin;
        s.max = inheritedMax;
    }
    if (type != kScopeObject || bareValue) s.current = s.node;
}

void PropertyTextReader::NextElement() {
    for (;;) {
        Scope& s = Top();
        ++s.index;
        if (s.current && s.current != &mSentinel) s.current->read = true;
        if (s.index < s.limit) {
            if (s.current && s.current != &mSentinel && s.current->next) s.current = s.current->next;
            return;
        }
        if (s.index != s.count) return;
        if ((s.type != kScopeList && s.type != kScopeCompound) || mScopes.Size() <= 1) return;
        mScopes.PopBack();
    }
}

void PropertyTextReader::CloseScope() {
    if (mScopes.Size() <= 1) return;
    mScopes.PopBack();
    NextElement();
}

void PropertyTextReader::CloseFinishedCompounds() {
    // A compound whose written components have all been read but whose
    // remaining ones the object never asks for (a three-float vector) is
    // closed when the next property, block or list begins.
    while (mScopes.Size() > 1) {
        const Scope& s = Top();
        if (s.type != kScopeCompound || s.index < s.limit || s.index >= s.count) return;
        CloseScope();
    }
}

const ParseNode* PropertyTextReader::ReadableNode() const {
    if (mScopes.IsEmpty()) return nullptr;
    const Scope& s = Top();
    if (s.refused || !s.current || s.current == &mSentinel || s.index >= s.limit) return nullptr;
    return s.current;
}

bool PropertyTextReader::TakeDamaged() {
    const ParseNode* n = ReadableNode();
    if (!n || !n->damaged) return false;
    Refuse();
    return true;
}

bool PropertyTextReader::HasValue() const {
    if (!mActive || mScopes.IsEmpty()) return false;
    const Scope& s = Top();
    return !s.refused && s.current && s.current != &mSentinel;
}

// ---------------------------------------------------------------------------
// Names and information

Archive& PropertyTextReader::SetPropertyName(PropertyDecl* decl) {
    if (!mActive) return *this;
    CloseFinishedCompounds();
    Scope& s = Top();
    if (s.type == kScopeRoot || s.type == kScopeObject) {
        s.index = 0;
        s.count = 1;
        s.limit = 1;
    }
    s.kind = PropertyInfo::kPlain;
    s.flags = 0;
    s.fixedCount = 0;
    s.refType = nullptr;
    s.min = PropertyInfo::kLowest;
    s.max = PropertyInfo::kHighest;
    s.current = nullptr;
    if (s.node == &mSentinel || s.refused) return *this;
    if (!s.node->propertyBlock) {
        if (!s.bracingReported) Report(true, "Incorrect bracing for ", " (expected properties, not array elements)");
        s.bracingReported = true;
        return *this;
    }
    const char* name = decl ? decl->Resolve() : "";
    if (!name) name = "";

    // Named block entries above the innermost marked one prefix the name.
    size_t firstNamed = mBlocks.Size();
    while (firstNamed > 0 && !mBlocks[firstNamed - 1].mark) --firstNamed;
    if (firstNamed == mBlocks.Size()) {
        s.current = FindName(s, name, uint32(std::strlen(name)));
        return *this;
    }
    char key[kMaxKeyLength];
    uint32 length = 0;
    auto append = [&](const char* text) {
        uint32 n = uint32(std::strlen(text));
        if (length + n > sizeof(key)) return false;
        std::memcpy(key + length, text, n);
        length += n;
        return true;
    };
    for (size_t i = firstNamed; i < mBlocks.Size(); ++i) {
        const char* prefix = mBlocks[i].name ? ReducePropertyName(mBlocks[i].name) : "";
        if (!append(prefix) || !append(":")) return *this;
    }
    if (!append(name)) return *this;
    s.current = FindName(s, key, length);
    return *this;
}

Archive& PropertyTextReader::SetPropertyInfo(PropertyInfo* info) {
    if (!mActive || !info) return *this;
    CloseFinishedCompounds();
    Scope& s = Top();
    const int32 kind = info->kind;
    if (kind == PropertyInfo::kBounded) {
        s.min = info->min;
        s.max = info->max;
    }
    if (kind == PropertyInfo::kTypePtr || kind == PropertyInfo::kTypeRes || kind == PropertyInfo::kInstanceRef ||
        kind == PropertyInfo::kTypedPair)
        s.refType = info->refType;
    if (kind != PropertyInfo::kPlain) s.kind = kind;
    s.flags |= info->flags;

    if (info->flags & (PropertyInfo::kFlagList | PropertyInfo::kFlagFixedList)) {
        const bool fixed = (info->flags & PropertyInfo::kFlagFixedList) != 0;
        const int32 fixedCount = info->count < 0 ? 0 : info->count;
        s.fixedCount = fixedCount;
        EnterBlock(true, fixed ? fixedCount : 0, kScopeList);
        Scope& list = Top();
        list.count = list.limit = fixed ? fixedCount : list.refused ? 0 : list.node->count;
        if (kind == PropertyInfo::kBlock && !list.refused) CheckObjectElements(fixed);
        return *this;
    }
    if (kind != PropertyInfo::kPlain) {
        int32 count, limit;
        GetPropertyTextShape(kind, s.flags, count, limit);
        if (count >= 2) {
            EnterBlock(true, limit, kScopeCompound);
            Scope& compound = Top();
            compound.count = count;
            compound.limit = limit;
        }
    }
    return *this;
}

// Elements of a list of objects must each be a braced block of properties.
// They are checked before the object learns the element count, so a list
// with a bad element is refused whole and the array keeps its elements.
void PropertyTextReader::CheckObjectElements(bool fixed) {
    Scope& list = Top();
    bool bad = false;
    for (ParseNode* e = list.node; e && e != &mSentinel; e = e->next) {
        list.current = e;
        if (e->damaged) {
            bad = true;
        } else if (e->child && !e->child->propertyBlock) {
            Report(true, "Incorrect bracing for ", " (expected properties, not array elements)");
            bad = true;
        } else if (!e->child && e->valueEnd != e->valueBegin && !IsBraced(e)) {
            Report(true, "Incorrect bracing for ", " (expected bracing, not just a raw value)");
            bad = true;
        }
    }
    list.current = list.node;
    if (!bad) return;
    list.refused = true;
    list.node = list.current = &mSentinel;
    // A variable list then closes at once when its size is asked for; a
    // fixed one closes after its elements are read (into nothing).
    if (!fixed) list.count = list.limit = 0;
}

// ---------------------------------------------------------------------------
// Structure

Archive& PropertyTextReader::SerializeArraySize(uint32& count) {
    if (!mActive) return *this;
    CloseFinishedCompounds();
    Scope& s = Top();
    if (s.type != kScopeList) {
        Refuse();
        return *this;
    }
    if (s.refused) {
        Refuse();
        if (s.count == 0) CloseScope();
        return *this;
    }
    count = uint32(s.count);
    if (s.count == 0) CloseScope();
    return *this;
}

Archive& PropertyTextReader::BeginBlock() {
    if (!mActive) return *this;
    CloseFinishedCompounds();
    EnterBlock(false, 0, kScopeObject);
    Top().hasBlockMark = true;
    mBlocks.PushBack(ArchiveBlock{"", true});
    return *this;
}

Archive& PropertyTextReader::EndBlock() {
    if (!mActive) return *this;
    CloseFinishedCompounds();
    // Close everything up to the innermost object scope (lists the object
    // left unfinished included).
    size_t i = mScopes.Size();
    while (i > 1 && mScopes[i - 1].type != kScopeObject) --i;
    if (i <= 1) return *this;
    bool marked = mScopes[i - 1].hasBlockMark;
    mScopes.Resize(i - 1);
    if (marked) {
        size_t b = mBlocks.Size();
        while (b > 0 && !mBlocks[b - 1].mark) --b;
        if (b > 0) mBlocks.Erase(mBlocks.begin() + (b - 1), mBlocks.begin() + b);
    }
    NextElement();
    return *this;
}

// ---------------------------------------------------------------------------
// Typed values

bool PropertyTextReader::ReadSigned(int64& out, int64 low, int64 high) {
    const ParseNode* n = ReadableNode();
    const char* b = n->valueBegin;
    const char* e = n->valueEnd;
    if (b == e) {
        ValueError("can't parse a signed integer from an empty string");
        return false;
    }
    PropertyTextInteger number;
    const char* stop = ParsePropertyTextInteger(b, e, 0, number);
    if (stop == b) {
        ValueError("not a signed integer value");
        return false;
    }
    if (stop != e) ValueError("junk found after value");

    const Scope& s = Top();
    if (s.kind == PropertyInfo::kBounded) {
        double lo = std::trunc(double(s.min)), hi = std::trunc(double(s.max));
        int64 l = low, h = high;
        if (lo > double(low)) l = lo >= double(high) ? high : int64(lo);
        if (hi < double(high)) h = hi <= double(low) ? low : int64(hi);
        if (l <= h) {
            low = l;
            high = h;
        }
    }
    // The value in a wider type, so every comparison is exact.
    __int128 value = number.negative ? -__int128(number.magnitude) : __int128(number.magnitude);
    if (number.overflow) value = number.negative ? -(__int128(1) << 70) : (__int128(1) << 70);
    if (value < low || value > high) {
        String detail;
        if (number.overflow)
            detail.Append(b, uint32(stop - b));
        else
            AppendSignedMagnitude(detail, number.negative, number.magnitude);
        detail.Append(" is not between ");
        AppendPropertyTextInt(detail, low);
        detail.Append(" and ");
        AppendPropertyTextInt(detail, high);
        ValueWarning(detail);
        value = value < low ? low : high;
    }
    out = int64(value);
    return true;
}

bool PropertyTextReader::ReadUnsigned(uint64& out, uint64 high, bool wide) {
    const ParseNode* n = ReadableNode();
    const char* b = n->valueBegin;
    const char* e = n->valueEnd;
    if (b == e) {
        ValueError("can't parse an unsigned integer from an empty string");
        return false;
    }
    PropertyTextInteger number;
    const char* stop = ParsePropertyTextInteger(b, e, 0, number);
    if (stop == b) {
        ValueError("not an unsigned integer value");
        return false;
    }
    if (stop != e) ValueError("junk found after value");

    uint64 low = 0;
    const Scope& s = Top();
    if (s.kind == PropertyInfo::kBounded) {
        double lo = std::trunc(double(s.min)), hi = std::trunc(double(s.max));
        uint64 l = low, h = high;
        if (lo > 0.0) l = lo >= double(high) ? high : uint64(lo);
        if (hi < double(high)) h = hi <= 0.0 ? 0 : uint64(hi);
        if (l <= h) {
            low = l;
            high = h;
        }
    }
    // Widths up to 32 bits follow a 32-bit strtoul: a leading "-" negates
    // modulo 2^32; magnitudes beyond 32 bits are out of range (reported and
    // clamped rather than silently saturated).
    const uint64 widthMax = wide ? ~uint64(0) : 0xFFFFFFFFull;
    bool outOfRange = number.overflow || number.magnitude > widthMax;
    uint64 value = 0;
    if (!outOfRange) {
        value = number.negative ? (0 - number.magnitude) & widthMax : number.magnitude;
        outOfRange = value < low || value > high;
    }
    if (outOfRange) {
        String detail;
        if (number.overflow)
            detail.Append(b, uint32(stop - b));
        else if (number.magnitude > widthMax)
            AppendSignedMagnitude(detail, number.negative, number.magnitude);
        else
            AppendPropertyTextUInt(detail, value);
        detail.Append(" is not between ");
        AppendPropertyTextUInt(detail, low);
        detail.Append(" and ");
        AppendPropertyTextUInt(detail, high);
        ValueWarning(detail);
        if (number.overflow || number.magnitude > widthMax)
            value = number.negative ? low : high;
        else
            value = value < low ? low : high;
    }
    out = value;
    return true;
}

template <class T>
Archive& PropertyTextReader::ReadSignedValue(T& value, int64 low, int64 high) {
    if (!mActive) return *this;
    if (ReadableNode() && !TakeDamaged()) {
        int64 parsed;
        if (ReadSigned(parsed, low, high))
            value = T(parsed);
        else
            Refuse();
    }
    NextElement();
    return *this;
}

template <class T>
Archive& PropertyTextReader::ReadUnsignedValue(T& value, uint64 high, bool wide) {
    if (!mActive) return *this;
    if (ReadableNode() && !TakeDamaged()) {
        uint64 parsed;
        if (ReadUnsigned(parsed, high, wide))
            value = T(parsed);
        else
            Refuse();
    }
    NextElement();
    return *this;
}

Archive& PropertyTextReader::SerializeInt8(int8& value) { return ReadSignedValue(value, -128, 127); }
Archive& PropertyTextReader::SerializeInt16(int16& value) { return ReadSignedValue(value, -32768, 32767); }
Archive& PropertyTextReader::SerializeInt32(int32& value) {
    return ReadSignedValue(value, -2147483647 - 1, 2147483647);
}
Archive& PropertyTextReader::SerializeInt64(int64& value) {
    return ReadSignedValue(value, int64(0x8000000000000000ull), int64(0x7FFFFFFFFFFFFFFFull));
}
Archive& PropertyTextReader::SerializeUInt8(uint8& value) { return ReadUnsignedValue(value, 255, false); }
Archive& PropertyTextReader::SerializeUInt16(uint16& value) { return ReadUnsignedValue(value, 65535, false); }
Archive& PropertyTextReader::SerializeUInt32(uint32& value) { return ReadUnsignedValue(value, 0xFFFFFFFFull, false); }
Archive& PropertyTextReader::SerializeUInt64(uint64& value) { return ReadUnsignedValue(value, ~uint64(0), true); }

Archive& PropertyTextReader::SerializeBool(bool& value) {
    if (!mActive) return *this;
    if (ReadableNode() && !TakeDamaged()) {
        uint64 parsed;
        if (ReadUnsigned(parsed, 1, false))
            value = parsed != 0;
        else
            Refuse();
    }
    NextElement();
    return *this;
}

Archive& PropertyTextReader::SerializeFloat(float& value) {
    if (!mActive) return *this;
    if (const ParseNode* n = TakeDamaged() ? nullptr : ReadableNode()) {
        const char* b = n->valueBegin;
        const char* e = n->valueEnd;
        double parsed = 0.0;
        const char* stop = b == e ? b : ParsePropertyTextDouble(b, e, parsed);
        if (b == e) {
            ValueError("can't parse a float from an empty string");
            Refuse();
        } else if (stop == b) {
            ValueError("not a floating point value");
            Refuse();
        } else {
            if (stop != e) ValueError("junk found after value");
            const Scope& s = Top();
            if (!(mOptions & PTF_LENIENT)) {
                double lo = s.min, hi = s.max;
                double magnitude = std::fabs(parsed);
                double tolLow = std::fmax(std::fmax(std::fabs(lo), magnitude), 1.0) * 1e-6;
                double tolHigh = std::fmax(std::fmax(std::fabs(hi), magnitude), 1.0) * 1e-6;
                if (parsed < lo - tolLow || parsed > hi + tolHigh) {
                    String detail;
                    AppendDouble(detail, parsed);
                    detail.Append(" is not between ");
                    AppendDouble(detail, lo);
                    detail.Append(" and ");
                    AppendDouble(detail, hi);
                    ValueWarning(detail);
                    parsed = parsed < lo ? lo : hi;
                }
            }
            float result = float(parsed);
            // Rotation components close to 0, 1/2 and the square root of
            // one half are snapped to them.
            if (mScopes.Size() >= 2 && mScopes[mScopes.Size() - 2].kind == PropertyInfo::kRotation) {
                static const float kSnaps[] = {0.0f, 0.5f, 0.70710677f};
                float magnitude = std::fabs(result);
                for (float snap : kSnaps) {
                    if (std::fabs(magnitude - snap) < 1e-5f) {
                        result = std::signbit(result) ? -snap : snap;
                        break;
                    }
                }
            }
            value = result;
        }
    }
    NextElement();
    return *this;
}

Archive& PropertyTextReader::SerializeColor(Color& color) {
    // Text order red, green, blue, alpha.
    uint8 r = color.r, g = color.g, b = color.b, a = color.a;
    SerializeUInt8(r);
    SerializeUInt8(g);
    SerializeUInt8(b);
    SerializeUInt8(a);
    color.r = r;
    color.g = g;
    color.b = b;
    color.a = a;
    return *this;
}

Archive& PropertyTextReader::SerializeEnum(EnumValue& value) {
    if (!mActive) return *this;
    if (const ParseNode* n = TakeDamaged() ? nullptr : ReadableNode()) {
        if (n->valueBegin == n->valueEnd) {
            ValueError("not a valid enumeration value");
            Refuse();
        } else {
            int32 index = FindExactEnumName(value.mNames, n->valueBegin, n->ValueLength());
            if (index < 0) {
                ValueWarning(String("unknown enumeration value"));
                Refuse();
            } else if (value.mValue) {
                *value.mValue = index;
            }
        }
    }
    NextElement();
    return *this;
}

bool PropertyTextReader::ReadText(String& out) {
    const ParseNode* n = ReadableNode();
    PropertyTextStringResult result = ReadPropertyTextString(n->valueBegin, n->valueEnd, out);
    if (result == kStringOk) return true;
    ValueError(GetPropertyTextStringProblem(result));
    return false;
}

Archive& PropertyTextReader::SerializeString(String& value) {
    if (!mActive) return *this;
    if (ReadableNode() && !TakeDamaged() && !ReadText(value)) Refuse();
    NextElement();
    return *this;
}

Archive& PropertyTextReader::SerializeSymbol(Symbol& value) {
    if (!mActive) return *this;
    if (ReadableNode() && !TakeDamaged()) {
        if (!ReadText(mValue)) {
            Refuse();
        } else if (!IsNameText(mValue.CStr(), mValue.Length())) {
            ValueError("name holds a NUL character");
            RefuseName();
        } else {
            value = mValue.IsEmpty() ? Symbol() : Symbol(mValue.CStr(), mValue.CStr() + mValue.Length());
        }
    }
    NextElement();
    return *this;
}

template <class Name>
Archive& PropertyTextReader::ReadName(Name& value, bool instance) {
    if (!mActive) return *this;
    if (ReadableNode() && !TakeDamaged()) {
        if (!ReadText(mScratch)) {
            Refuse();
        } else {
            const char* text = mScratch.CStr();
            uint32 length = mScratch.Length();
            const char* problem = nullptr;
            if (length == 0) {
                problem = nullptr;
            } else if (length >= kPropertyTextMaxPathLength) {
                problem = "can't parse scoped name string bigger than MAXPATHLENGTH";
            } else if (text[length - 1] == '/') {
                problem = instance ? "can't parse instance name ending in scope-char"
                                   : "can't parse scoped name ending in scope-char";
            } else if (std::strstr(text, "//")) {
                problem = instance ? "can't parse instance name containing double-scope chars"
                                   : "can't parse scoped name containing double-scope chars";
            } else if (std::memchr(text, '\\', length)) {
                problem = instance ? "can't parse instance name containing directory separators"
                                   : "can't parse scoped name containing directory separators";
            } else if (std::memchr(text, ':', length)) {
                problem = instance ? "can't parse instance name containing colons"
                                   : "can't parse scoped name containing colons";
            } else if (!IsNameText(text, length)) {
                problem = "name holds a NUL character";
            }
            if (problem) {
                ValueError(problem);
                Refuse();
            } else if (length == 0) {
                value = Name();
            } else {
                value = Name(mScratch, DefaultScope());
            }
        }
    }
    NextElement();
    return *this;
}

Archive& PropertyTextReader::SerializeScopedPath(ScopedPath& value) { return ReadName(value, false); }
Archive& PropertyTextReader::SerializeScopedName(ScopedName& value) { return ReadName(value, true); }

Archive& PropertyTextReader::SerializeTypeRef(ObjectType*& type) {
    if (!IsLoading() || !HasValue()) return *this;
    ScopedPath path;
    const uint32 mark = RefusedMark();
    SerializeScopedPath(path);
    if (!LoadDelivered(mark)) return *this;
    const ArchiveServices& services = GetArchiveServices();
    type = path.mName.IsEmpty() || !services.findType ? nullptr : services.findType(path);
    // A resource file is known by its type once first named.
    if (!type && !path.mName.IsEmpty() && services.findResourceType) type = services.findResourceType(path);
    return *this;
}

Archive& PropertyTextReader::SerializeBytes(void*, uint32) { return *this; }

// ---------------------------------------------------------------------------
// Annotated descriptions

void GetEntryText(const PropertyTextReader::Entry& entry, String& name, String& value) {
    const ParseNode* n = entry.node;
    if (!n) {
        name.Clear();
        value.Clear();
        return;
    }
    name.Assign(n->nameBegin, n->NameLength());
    const char* b = n->valueBegin;
    const char* e = n->valueEnd;
    if (b < e && *b == '"') {
        ++b;
        if (e > b) --e;
    }
    value.Assign(b, uint32(e - b));
}

void SplitAnnotatedHeader(const String& source, String& head, String& body, String& tail) {
    String text(source);  // source and head may be the same String
    const char* begin = text.CStr();
    const char* end = begin + text.Length();
    const char* p = SkipSpace(begin, end);
    const char* open = p;
    while (open < end && *open != '{') {
        if (*open == '"') {
            bool closed;
            open = SkipQuotedRun(open, end, &closed);
            continue;
        }
        ++open;
    }
    if (open >= end) {
        head.Assign(p, uint32(end - p));
        body.Clear();
        tail.Clear();
        return;
    }
    int32 depth = 0;
    const char* close = open;
    while (close < end) {
        char c = *close;
        if (c == '"') {
            bool closed;
            close = SkipQuotedRun(close, end, &closed);
            continue;
        }
        if (c == '{') ++depth;
        if (c == '}' && --depth == 0) break;
        ++close;
    }
    const char* bodyBegin = open + 1;
    const char* bodyEnd = close < end ? close : end;
    if (bodyBegin < bodyEnd && *bodyBegin == '"') ++bodyBegin;
    if (bodyEnd > bodyBegin && bodyEnd[-1] == '"') --bodyEnd;
    String newHead(p, open);
    String newBody(bodyBegin, bodyEnd);
    String newTail = close < end ? String(close + 1, end) : String();
    head.swap(newHead);
    body.swap(newBody);
    tail.swap(newTail);
}

bool NextAnnotatedField(const String& list, int32& position, String& field, int32& typeMark) {
    field.Clear();
    typeMark = 0;
    if (position < 0 || uint32(position) > list.Length()) {
        position = -1;
        return false;
    }
    const char* begin = list.CStr();
    const char* end = begin + list.Length();
    const char* p = begin + position;
    const char* start = p;
    while (p < end && *p != ',' && *p != '|') {
        if (*p == '"') {
            bool closed;
            p = SkipQuotedRun(p, end, &closed);
            continue;
        }
        ++p;
    }
    if (p - start > 1 && *start == '%') {
        typeMark = uint8(start[1]);
        start += 2;
    }
    field.Assign(start, uint32(p - start));
    position = p < end ? int32(p - begin) + 1 : -1;
    return true;
}

int32 FindUnquoted(int32 position, const String& text, char ch) {
    if (position < 0) return -1;
    const char* begin = text.CStr();
    const char* end = begin + text.Length();
    const char* p = begin;
    while (p < end) {
        if (*p == '"' && ch != '"') {
            bool closed;
            const char* after = SkipQuotedRun(p, end, &closed);
            if (closed) {
                p = after;
                continue;
            }
        }
        if (*p == ch && p - begin >= position) return int32(p - begin);
        ++p;
    }
    return -1;
}
