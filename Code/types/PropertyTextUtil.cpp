#include "types/PropertyTextUtil.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Base/Math/Matrix.h"
#include "Base/Math/Quaternion.h"
#include "Base/Math/Vector.h"
#include "Base/String.h"
#include "Base/TextUtil.h"
#include "types/PropertyText.h"
#include "types/PropertyTextReader.h"
#include "types/PropertyTextWriter.h"
#include "types/Serializers.h"

namespace {

// Nested blocks deeper than this are compared and searched as whole entries
// (the reader reads nothing deeper either), so hand-edited text cannot
// exhaust the stack.
constexpr uint32 kMaxBlockDepth = 256;

// Position after the quoted run opening at text[p] (a double quote); an
// unclosed quote is an ordinary character.
uint32 SkipQuote(const char* text, uint32 p, uint32 end) {
    bool closed = false;
    const char* after = SkipQuotedRun(text + p, text + end, &closed);
    return uint32(after - text);
}

// Position after the brace matching the "{" at text[p], or `end` when it
// never closes (then *closed is false).
uint32 MatchBrace(const char* text, uint32 p, uint32 end, bool* closed) {
    uint32 depth = 0;
    while (p < end) {
        char c = text[p];
        if (c == '"') {
            p = SkipQuote(text, p, end);
            continue;
        }
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (--depth == 0) {
                *closed = true;
                return p + 1;
            }
        }
        ++p;
    }
    *closed = false;
    return end;
}

// True when text[begin, end) holds "=" at its first nesting level, outside
// quoted runs.
bool HasNamedEntries(const char* text, uint32 begin, uint32 end) {
    uint32 depth = 0;
    for (uint32 p = begin; p < end;) {
        char c = text[p];
        if (c == '"') {
            p = SkipQuote(text, p, end);
            continue;
        }
        if (c == '{') ++depth;
        else if (c == '}' && depth > 0) --depth;
        else if (c == '=' && depth == 0) return true;
        ++p;
    }
    return false;
}

std::string_view NameOf(const String& text, const PropertyTextEntry& e) {
    return std::string_view(text.CStr() + e.nameBegin, e.nameEnd - e.nameBegin);
}

// The body of a block entry: between its braces.
uint32 BodyBegin(const PropertyTextEntry& e) { return e.valueBegin + 1; }
uint32 BodyEnd(const PropertyTextEntry& e) { return e.valueEnd - 1; }

// Collects the entries of text[from, to).
void CollectEntries(const String& text, uint32 from, uint32 to, std::vector<PropertyTextEntry>& out) {
    PropertyTextEntry e;
    uint32 cursor = from;
    while (cursor < to && FindNextEntry(text.CStr(), to, cursor, e)) {
        out.push_back(e);
        cursor = e.end;
    }
}

// Canonical pieces of a value for comparison: outside quoted runs a run of
// white space that holds a line break is one line break; everything else
// is compared byte by byte.
class CanonicalReader {
public:
    CanonicalReader(const char* p, const char* end) : mP(p), mEnd(end) {}
    // Next piece into (data, size); false at the end.
    bool Next(const char*& data, uint32& size) {
        if (mP >= mEnd) return false;
        char c = *mP;
        if (mInQuote) {
            data = mP;
            if (c == '\\' && mP + 1 < mEnd) {
                size = 2;
                mP += 2;
                return true;
            }
            if (c == '"') mInQuote = false;
            size = 1;
            ++mP;
            return true;
        }
        if (IsSpace(c)) {
            const char* run = mP;
            bool lineBreak = false;
            while (mP < mEnd && IsSpace(*mP)) {
                if (*mP == '\n') lineBreak = true;
                ++mP;
            }
            if (lineBreak) {
                data = "\n";
                size = 1;
            } else {
                data = run;
                size = uint32(mP - run);
            }
            return true;
        }
        if (c == '"') mInQuote = true;
        data = mP++;
        size = 1;
        return true;
    }

private:
    const char* mP;
    const char* mEnd;
    bool mInQuote = false;
};

bool SameCanonical(const char* a, const char* aEnd, const char* b, const char* bEnd) {
    CanonicalReader ra(a, aEnd), rb(b, bEnd);
    for (;;) {
        const char *pa = nullptr, *pb = nullptr;
        uint32 na = 0, nb = 0;
        bool ha = ra.Next(pa, na);
        bool hb = rb.Next(pb, nb);
        if (ha != hb) return false;
        if (!ha) return true;
        if (na != nb || std::memcmp(pa, pb, na) != 0) return false;
    }
}

void AppendRange(String& out, const String& text, uint32 begin, uint32 end) {
    if (end > begin) out.Append(text.CStr() + begin, end - begin);
}

void EndLine(String& out) {
    if (!out.IsEmpty() && out[out.Length() - 1] != '\n') out.AppendChar('\n');
}

using NameIndex = std::unordered_map<std::string_view, uint32>;

void IndexNames(const String& text, const std::vector<PropertyTextEntry>& entries, NameIndex& index) {
    index.reserve(entries.size());
    for (uint32 i = 0; i < entries.size(); ++i) index.emplace(NameOf(text, entries[i]), i);  // the first counts
}

void DiffRange(const String& text, uint32 tFrom, uint32 tTo, const String& reference, uint32 rFrom, uint32 rTo,
               const String& layout, uint32 lFrom, uint32 lTo, String& result, uint32 depth) {
    std::vector<PropertyTextEntry> tEntries, rEntries, lEntries;
    CollectEntries(text, tFrom, tTo, tEntries);
    if (tEntries.empty()) return;
    CollectEntries(reference, rFrom, rTo, rEntries);
    const bool ownLayout = &layout == &text && lFrom == tFrom && lTo == tTo;
    if (!ownLayout) CollectEntries(layout, lFrom, lTo, lEntries);
    NameIndex rIndex, lIndex;
    IndexNames(reference, rEntries, rIndex);
    bool lIndexed = false;

    for (uint32 i = 0; i < tEntries.size(); ++i) {
        const PropertyTextEntry& t = tEntries[i];
        std::string_view name = NameOf(text, t);
        // The entry's form in the layout: the one at the same position when
        // it has the same name, else the first of that name, else the text's.
        const String* lText = &text;
        const PropertyTextEntry* l = &t;
        if (!ownLayout) {
            if (i < lEntries.size() && NameOf(layout, lEntries[i]) == name) {
                lText = &layout;
                l = &lEntries[i];
            } else {
                if (!lIndexed) {
                    IndexNames(layout, lEntries, lIndex);
                    lIndexed = true;
                }
                auto found = lIndex.find(name);
                if (found != lIndex.end()) {
                    lText = &layout;
                    l = &lEntries[found->second];
                }
            }
        }
        auto match = rIndex.find(name);
        if (match == rIndex.end()) {
            AppendRange(result, *lText, l->begin, l->end);
            EndLine(result);
            continue;
        }
        const PropertyTextEntry& r = rEntries[match->second];
        if (t.nested && r.nested && depth < kMaxBlockDepth) {
            if (!l->nested) {
                lText = &text;
                l = &t;
            }
            // The block's opening up to its first inner entry, the differing
            // inner entries, then the block's closing.
            std::vector<PropertyTextEntry> inner;
            CollectEntries(*lText, BodyBegin(*l), BodyEnd(*l), inner);
            uint32 openEnd = inner.empty() ? BodyBegin(*l) : inner.front().begin;
            uint32 closeBegin = inner.empty() ? BodyEnd(*l) : inner.back().end;
            uint32 mark = result.Length();
            AppendRange(result, *lText, l->begin, openEnd);
            uint32 innerStart = result.Length();
            DiffRange(text, BodyBegin(t), BodyEnd(t), reference, BodyBegin(r), BodyEnd(r), *lText, BodyBegin(*l),
                      BodyEnd(*l), result, depth + 1);
            if (result.Length() == innerStart) {
                result.Resize(mark);
            } else {
                AppendRange(result, *lText, closeBegin, l->end);
                EndLine(result);
            }
            continue;
        }
        if (SameEntry(text, t, reference, r)) continue;
        AppendRange(result, *lText, l->begin, l->end);
        EndLine(result);
    }
}

// Entries named `name` in text[from, to), in text order; with deep, also
// inside the blocks of entries of other names.
void FindEntries(const String& text, uint32 from, uint32 to, std::string_view name, bool deep, bool all,
                 std::vector<PropertyTextEntry>& out, uint32 depth = 0) {
    PropertyTextEntry e;
    uint32 cursor = from;
    while (cursor < to && FindNextEntry(text.CStr(), to, cursor, e)) {
        cursor = e.end;
        if (NameOf(text, e) == name) {
            out.push_back(e);
            if (!all) return;
            continue;
        }
        if (deep && e.nested && depth < kMaxBlockDepth) {
            FindEntries(text, BodyBegin(e), BodyEnd(e), name, deep, all, out, depth + 1);
            if (!all && !out.empty()) return;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Entries

bool FindNextEntry(const char* text, uint32 length, uint32 cursor, PropertyTextEntry& entry) {
    uint32 p = cursor;
    uint32 lineStart = cursor;
    while (p < length && IsSpace(text[p])) {
        if (text[p] == '\n') lineStart = p + 1;
        ++p;
    }
    if (p >= length) return false;
    uint32 nameBegin = p;
    // The name runs to the first "=" outside quoted runs and braces.
    uint32 depth = 0;
    while (p < length) {
        char c = text[p];
        if (c == '"') {
            p = SkipQuote(text, p, length);
            continue;
        }
        if (c == '{') ++depth;
        else if (c == '}' && depth > 0) --depth;
        else if (c == '=' && depth == 0) break;
        ++p;
    }
    if (p >= length) return false;
    uint32 nameEnd = p;
    while (nameEnd > nameBegin && IsSpace(text[nameEnd - 1])) --nameEnd;
    ++p;
    // The value begins after blanks (not after a line break: "A=" followed by
    // a line break has the empty value) and runs to the first line break
    // outside quoted runs and braces.
    while (p < length && IsSpace(text[p]) && text[p] != '\n') ++p;
    uint32 valueBegin = p;
    bool closed = true;
    uint32 blockEnd = 0;
    if (p < length && text[p] == '{') blockEnd = MatchBrace(text, p, length, &closed);
    if (!closed) {
        p = length;
    } else {
        depth = 0;
        while (p < length) {
            char c = text[p];
            if (c == '"') {
                p = SkipQuote(text, p, length);
                continue;
            }
            if (c == '{') {
                ++depth;
            } else if (c == '}') {
                if (depth > 0) --depth;
            } else if (c == '\n' && depth == 0) {
                break;
            }
            ++p;
        }
        if (p > length) p = length;
    }
    uint32 valueEnd = p;
    while (valueEnd > valueBegin && IsSpace(text[valueEnd - 1])) --valueEnd;
    // The entry ends after the line breaks that follow; the indentation of
    // the next line belongs to the next entry.
    uint32 end = p;
    uint32 q = p;
    while (q < length && IsSpace(text[q])) {
        if (text[q] == '\n') end = q + 1;
        ++q;
    }
    if (q >= length) end = length;

    entry.begin = std::max(lineStart, cursor);
    entry.nameBegin = nameBegin;
    entry.nameEnd = nameEnd;
    entry.valueBegin = valueBegin;
    entry.valueEnd = valueEnd;
    entry.end = end;
    entry.closed = closed;
    entry.block = closed && blockEnd != 0 && blockEnd == valueEnd;
    entry.nested = entry.block && HasNamedEntries(text, valueBegin + 1, valueEnd - 1);
    return true;
}

bool NextEntry(const String& text, uint32& cursor, PropertyTextEntry& entry) {
    if (cursor >= text.Length() || !FindNextEntry(text.CStr(), text.Length(), cursor, entry)) {
        cursor = text.Length();
        return false;
    }
    cursor = entry.end;
    return true;
}

bool SameEntryName(const String& a, const PropertyTextEntry& ea, const String& b, const PropertyTextEntry& eb) {
    return NameOf(a, ea) == NameOf(b, eb);
}

bool SameEntry(const String& a, const PropertyTextEntry& ea, const String& b, const PropertyTextEntry& eb) {
    if (!SameEntryName(a, ea, b, eb)) return false;
    return SameCanonical(a.CStr() + ea.valueBegin, a.CStr() + ea.valueEnd, b.CStr() + eb.valueBegin,
                         b.CStr() + eb.valueEnd);
}

void SplitEntry(const String& text, const PropertyTextEntry& entry, String& value, String& prefix, String& suffix) {
    value.Assign(text.CStr() + entry.valueBegin, entry.valueEnd - entry.valueBegin);
    prefix.Assign(text.CStr() + entry.begin, entry.valueBegin - entry.begin);
    suffix.Assign(text.CStr() + entry.valueEnd, entry.end - entry.valueEnd);
}

bool GetEntryValue(const String& text, const char* name, String& value) {
    value.Clear();
    if (!name) return false;
    std::string_view wanted(name);
    PropertyTextEntry e;
    uint32 cursor = 0;
    while (NextEntry(text, cursor, e)) {
        if (NameOf(text, e) != wanted) continue;
        if (e.valueBegin < e.valueEnd && text[e.valueBegin] == '{') {
            if (e.block) value.Assign(text.CStr() + BodyBegin(e), BodyEnd(e) - BodyBegin(e));
            // An unmatched brace gives the empty value.
            return true;
        }
        value.Assign(text.CStr() + e.valueBegin, e.valueEnd - e.valueBegin);
        return true;
    }
    return false;
}

bool SetEntry(String& text, const String& entry, bool inBlock, bool matchAll) {
    PropertyTextEntry ne;
    if (!FindNextEntry(entry.CStr(), entry.Length(), 0, ne) || ne.nameEnd == ne.nameBegin) return false;
    std::string_view name(entry.CStr() + ne.nameBegin, ne.nameEnd - ne.nameBegin);
    const bool removing = ne.valueEnd == ne.valueBegin;
    const char* newText = entry.CStr() + ne.nameBegin;
    const uint32 newLength = ne.valueEnd - ne.nameBegin;

    std::vector<PropertyTextEntry> found;
    FindEntries(text, 0, text.Length(), name, inBlock, matchAll, found);
    if (found.empty()) {
        if (removing) return false;
        EndLine(text);
        text.Append(newText, newLength);
        text.AppendChar('\n');
        return true;
    }
    // From the last to the first, so earlier offsets stay valid.
    bool changed = false;
    for (size_t i = found.size(); i > 0; --i) {
        const PropertyTextEntry& e = found[i - 1];
        if (removing) {
            text.Erase(e.begin, e.end - e.begin);
            changed = true;
            continue;
        }
        uint32 oldLength = e.valueEnd - e.nameBegin;
        if (oldLength == newLength && std::memcmp(text.CStr() + e.nameBegin, newText, newLength) == 0) continue;
        text.Replace(e.nameBegin, oldLength, String(newText, newLength));
        changed = true;
    }
    return changed;
}

bool ReplaceWord(String& text, const char* word, const char* replacement, bool wholeWord) {
    if (!word || !*word) return false;
    if (!replacement) replacement = "";
    const std::string_view source(text.CStr(), text.Length());
    const std::string_view w(word);
    const uint32 replacementLength = uint32(std::strlen(replacement));
    auto before = [](char c) { return c == ' ' || c == '\t' || c == '"' || c == '<' || c == '='; };
    auto after = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == ',' || c == '>'; };
    String out;
    size_t copied = 0;
    bool replaced = false;
    for (size_t at = source.find(w); at != std::string_view::npos; at = source.find(w, at)) {
        size_t stop = at + w.size();
        if (wholeWord) {
            bool okBefore = at > 0 && before(source[at - 1]);
            bool okAfter = stop == source.size() || after(source[stop]);
            if (!okBefore || !okAfter) {
                ++at;
                continue;
            }
        }
        out.Append(source.data() + copied, uint32(at - copied));
        out.Append(replacement, replacementLength);
        copied = stop;
        at = stop;
        replaced = true;
    }
    if (!replaced) return false;
    out.Append(source.data() + copied, uint32(source.size() - copied));
    text.swap(out);
    return true;
}

// ---------------------------------------------------------------------------
// Differences

void DiffPropertyText(const String& text, const String& reference, String& result, const String* layout) {
    result.Clear();
    result.Reserve(std::max(text.Length(), reference.Length()));
    const String& l = layout && !layout->IsEmpty() ? *layout : text;
    DiffRange(text, 0, text.Length(), reference, 0, reference.Length(), l, 0, l.Length(), result, 0);
}

// ---------------------------------------------------------------------------
// Moving an object's text

void TransformPropertyText(String& text, const Matrix44& parent, Vector* position, Quaternion* rotation) {
    static PropertyDecl positionDecl = {PropertyDecl::kPlainName, "Position", ""};
    static PropertyDecl rotationDecl = {PropertyDecl::kPlainName, "Rotation", ""};
    Vector readPosition(0.0f, 0.0f, 0.0f, 1.0f);
    Quaternion readRotation;
    {
        // The reader points into the text: it is done before the text changes.
        PropertyTextReader reader;
        reader.Begin(text, PTF_LENIENT, kPropertyTextDefaultLevel);
        reader.SetPropertyName(&positionDecl);
        SerializeVector(reader, readPosition);
        reader.SetPropertyName(&rotationDecl);
        SerializeRotation(reader, readRotation);
        reader.Finish();
    }
    Vector newPosition = Matrix44::TransformCoord(parent, Vector(readPosition.x, readPosition.y, readPosition.z, 1.0f));
    newPosition.w = 0.0f;
    Matrix44 combined;
    Matrix44::Multiply(combined, parent, Matrix44::FromQuaternion(Vector(), readRotation));
    Quaternion newRotation = combined.GetQuaternion();

    {
        PropertyTextWriter writer(PTF_WRITE_ALL | PTF_PRETTY);
        writer.Begin();
        writer.SetPropertyName(&positionDecl);
        SerializeVector(writer, newPosition);
        writer.Finish();
        SetEntry(text, writer.GetText(), false, false);
    }
    {
        PropertyTextWriter writer(PTF_WRITE_ALL | PTF_PRETTY);
        writer.Begin();
        writer.SetPropertyName(&rotationDecl);
        SerializeRotation(writer, newRotation);
        writer.Finish();
        SetEntry(text, writer.GetText(), false, false);
    }
    if (position) *position = newPosition;
    if (rotation) *rotation = newRotation;
}
