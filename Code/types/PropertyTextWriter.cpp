#include "types/PropertyTextWriter.h"

#include <cstring>

#include "Base/Math/MathTypes.h"
#include "Base/TextUtil.h"
#include "types/ObjectType.h"

namespace {

constexpr char kSpaces[] = "                                                                "; // 64
constexpr uint32 kSpaceRun = sizeof(kSpaces) - 1;

bool IsListFlags(int32 flags) { return (flags & (PropertyInfo::kFlagList | PropertyInfo::kFlagFixedList)) != 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Construction

void PropertyTextWriter::Scope::ResetInfo() {
    kind = PropertyInfo::kPlain;
    flags = 0;
    fixedCount = 0;
    refType = nullptr;
    enumValue = -1;
    enumCount = -1;
    enumNames = nullptr;
    min = PropertyInfo::kLowest;
    max = PropertyInfo::kHighest;
    if (!text.IsEmpty()) text.Clear();
}

PropertyTextWriter::PropertyTextWriter(uint32 options) : mOptions(options) { mMode = kArchiveSave; }

PropertyTextWriter::~PropertyTextWriter() { delete mNested; }

void PropertyTextWriter::Begin() {
    mTop = -1;
    Scope& root = PushScope(0);
    root.type = kScopeRoot;
    root.kind = PropertyInfo::kBlock;
    root.multiLine = true;
    mLevels.Clear();
    mLevels.PushBack(kPropertyTextDefaultLevel);
    mGroups.Clear();
    mGroups.PushBack(Group{"", int32(kPropertyTextDefaultGroup)});
    mActive = true;
}

void PropertyTextWriter::Finish() {
    mActive = false;
    mTop = -1;
}

// ---------------------------------------------------------------------------
// Scopes and layout

PropertyTextWriter::Scope& PropertyTextWriter::PushScope(int32 depth) {
    ++mTop;
    if (size_t(mTop) >= mScopes.Size()) mScopes.EmplaceBack();
    Scope& s = mScopes[size_t(mTop)];
    s.ResetInfo();
    s.type = kScopeProperty;
    s.name = nullptr;
    s.help = nullptr;
    s.count = 1;
    s.limit = 1;
    s.index = 0;
    s.depth = depth;
    s.multiLine = false;
    s.started = false;
    return s;
}

void PropertyTextWriter::GrowText(uint32 n) {
    uint64 need = uint64(mText.mLength) + n;
    uint64 capacity = mText.IsBorrowed() ? need : uint64(mText.mCapacity) * 2;
    if (capacity < need) capacity = need;
    if (capacity < 256) capacity = 256;
    // String lengths stay below 4 GiB; past that the String reports it.
    if (capacity >= String::kBorrowed) capacity = need;
    mText.Reserve(uint32(capacity));
}

void PropertyTextWriter::Put(const char* text, uint32 n) {
    if (n == 0) return;
    std::memcpy(Room(n), text, n);
    Commit(n);
}

void PropertyTextWriter::PutCStr(const char* text) { Put(text, uint32(std::strlen(text))); }

void PropertyTextWriter::PutUnsigned(uint64 value) {
    char buffer[24];
    char* p = buffer + sizeof(buffer);
    do {
        *--p = char('0' + value % 10);
        value /= 10;
    } while (value);
    Put(p, uint32(buffer + sizeof(buffer) - p));
}

void PropertyTextWriter::PutSigned(int64 value) {
    if (value < 0) {
        PutChar('-');
        // Negated in unsigned arithmetic, so the most negative value keeps all its digits.
        PutUnsigned(uint64(0) - uint64(value));
    } else {
        PutUnsigned(uint64(value));
    }
}

void PropertyTextWriter::PutFloat(float value) {
    char buffer[32];
    Put(buffer, FormatPropertyTextFloat(buffer, sizeof(buffer), value));
}

void PropertyTextWriter::PutText(const char* text, uint32 n) {
    if (!PropertyTextNeedsQuotes(text, n)) {
        Put(text, n);
        return;
    }
    AppendPropertyTextString(mText, text, n);
}

void PropertyTextWriter::EnsureActive() {
    // Operations outside Begin ... Finish open a document rather than touch
    // a scope that is not there.
    if (mTop < 0) Begin();
}

void PropertyTextWriter::Indent(int32 depth) {
    if (depth <= 0) return;
    uint32 n = uint32(depth) * kPropertyTextIndent;
    while (n > kSpaceRun) {
        Put(kSpaces, kSpaceRun);
        n -= kSpaceRun;
    }
    Put(kSpaces, n);
}

void PropertyTextWriter::WriteBlockPrefixes() {
    size_t count = mBlocks.Size();
    if (count == 0) return;
    size_t first = 0;
    for (size_t i = count; i > 0; --i) {
        if (mBlocks[i - 1].mark) {
            first = i;
            break;
        }
    }
    for (size_t i = first; i < count; ++i) {
        const char* name = mBlocks[i].name;
        if (!name || !*name) continue;
        PutCStr(ReducePropertyName(name));
        PutChar(':');
    }
}

void PropertyTextWriter::WriteHeader(const Scope& s) {
    Put("{\"", 2);
    if (s.help) PutCStr(s.help);
    Put("\"}", 2);
    PutSigned(s.kind);
    PutChar('|');
    PutSigned(s.flags);
    if (s.kind == PropertyInfo::kBounded || s.kind == PropertyInfo::kRange) {
        PutChar('|');
        PutFloat(s.min);
        PutChar('|');
        PutFloat(s.max);
    }
    if (s.kind == PropertyInfo::kEnum) {
        const char* names = s.enumNames ? s.enumNames : "";
        int32 count = s.enumCount >= 0 ? s.enumCount : int32(CountEnumNames(names));
        PutChar('|');
        PutSigned(count);
        const char* p = names;
        for (int32 i = 0; i < count; ++i) {
            while (IsSpaceOrTab(*p)) ++p;
            const char* end = p;
            while (*end && *end != ',') ++end;
            const char* last = end;
            while (last > p && IsSpaceOrTab(last[-1])) --last;
            PutChar('|');
            Put(p, uint32(last - p));
            p = *end ? end + 1 : end;
        }
    }
    if (s.flags & PropertyInfo::kFlagList) {
        Put("|{", 2);
        Put(s.text.CStr(), s.text.Length());
        PutChar('}');
    }
    if (s.kind == PropertyInfo::kTypePtr || s.kind == PropertyInfo::kTypeRes || s.kind == PropertyInfo::kInstanceRef) {
        PutChar('|');
        if (s.refType) { String path = s.refType->GetPath(); Put(path.CStr(), path.Length()); };
    }
}

void PropertyTextWriter::BeginValue() {
    // A value given straight to an object block, with no property name (a
    // setting kept in a block), is that block's one unnamed entry: it gets a
    // scope of its own, so completing it leaves the block open for its "}".
    if (mTop > 0 && Current().type == kScopeObject) PushScope(Current().depth);
    Scope& s = Current();
    const Scope* parent = Parent();
    bool writing = Writing();
    if (writing && s.count != 0 && s.index == 0 && Pretty() && parent && IsListFlags(parent->flags)) PutChar('\n');
    const char* name = s.name && *s.name ? s.name : nullptr;
    if (writing && Pretty() && s.depth != 0 && (name || (s.multiLine && s.index < s.limit))) Indent(s.depth);
    if (name && writing) {
        WriteBlockPrefixes();
        PutCStr(name);
        if (Annotating()) WriteHeader(s);
        PutChar('=');
    }
    s.name = nullptr;
    s.started = true;
}

void PropertyTextWriter::EndValue() {
    Scope* s = &Current();
    ++s->index;
    for (;;) {
        if (s->index < s->limit) {
            if (Writing()) {
                PutChar(',');
                if (s->multiLine) PutChar('\n');
            }
            return;
        }
        if (s->index == s->limit) {
            const Scope* parent = Parent();
            if (Writing()) {
                if (s->count > 1 || (parent && IsListFlags(parent->flags))) {
                    if (s->multiLine) {
                        PutChar('\n');
                        if (Pretty()) Indent(parent ? parent->depth : s->depth);
                    }
                    PutChar('}');
                } else {
                    PutChar('\n');
                }
            }
            if (Annotating() && mTop == 1 && s->type == kScopeProperty) CopyInfo(*s, mLastTopInfo);
        }
        if (s->index != s->count) return;
        if (mTop == 0) {
            // The root completes each value written straight into it and
            // stays open for the next.
            s->index = 0;
            return;
        }
        --mTop;
        s = &Current();
        if (s->type == kScopeObject || s->type == kScopeRoot) return;
        ++s->index;
    }
}

bool PropertyTextWriter::BeginTypedValue(char mark) {
    EnsureActive();
    BeginValue();
    const Scope& s = Current();
    if (s.index >= s.limit || !Writing()) return false;
    if (Annotating() && mark) {
        PutChar('%');
        PutChar(mark);
    }
    return true;
}

void PropertyTextWriter::CopyInfo(const Scope& s, PropertyInfo& info) const {
    info.kind = s.kind;
    info.flags = s.flags;
    info.count = s.fixedCount;
    info.refType = s.refType;
    info.first = s.enumValue;
    info.second = s.enumCount;
    info.names = s.enumNames;
    info.min = s.min;
    info.max = s.max;
    info.text = s.text;
}

// ---------------------------------------------------------------------------
// Pragmas

void PropertyTextWriter::StartPragmaLine() {
    // A pragma takes a line of its own; they are normally called between
    // properties, where a line has just ended.
    if (!mText.IsEmpty() && mText[mText.Length() - 1] != '\n') PutChar('\n');
}

void PropertyTextWriter::WriteLevelPragma() {
    if (!Annotating() || !Writing() || mLevels.IsEmpty()) return;
    StartPragmaLine();
    PutChar('#');
    PutCStr(kPropertyTextLevelPragma);
    PutChar('=');
    PutUnsigned(mLevels.Back());
    PutChar('\n');
}

void PropertyTextWriter::WriteGroupPragma() {
    if (!Annotating() || !Writing() || mGroups.IsEmpty()) return;
    StartPragmaLine();
    PutChar('#');
    PutCStr(kPropertyTextGroupPragma);
    PutChar('=');
    if (mGroups.Back().name) PutCStr(mGroups.Back().name);
    PutChar(':');
    PutSigned(mGroups.Back().number);
    PutChar('\n');
}

Archive& PropertyTextWriter::PushLevel(int32 level) {
    if (!Annotating()) return *this;
    EnsureActive();
    mLevels.PushBack(uint32(level));
    WriteLevelPragma();
    return *this;
}

Archive& PropertyTextWriter::SetLevel(int32 level) {
    EnsureActive();
    mLevels.Back() = uint32(level);
    WriteLevelPragma();
    return *this;
}

Archive& PropertyTextWriter::PopLevel() {
    if (!Annotating()) return *this;
    EnsureActive();
    // The base level stays: an unbalanced pop changes nothing.
    if (mLevels.Size() > 1) mLevels.PopBack();
    WriteLevelPragma();
    return *this;
}

Archive& PropertyTextWriter::BeginGroup(const char* name, int32 number) {
    if (!Annotating()) return *this;
    EnsureActive();
    mGroups.PushBack(Group{name ? name : "", number});
    WriteGroupPragma();
    return *this;
}

Archive& PropertyTextWriter::EndGroup() {
    if (!Annotating()) return *this;
    EnsureActive();
    if (mGroups.Size() > 1) mGroups.PopBack();
    WriteGroupPragma();
    return *this;
}

Archive& PropertyTextWriter::PushQuiet() {
    ++mQuietDepth;
    return *this;
}

Archive& PropertyTextWriter::PopQuiet() {
    if (mQuietDepth > 0) --mQuietDepth;
    return *this;
}

// ---------------------------------------------------------------------------
// Structure

bool PropertyTextWriter::IsDescribing() const { return Annotating(); }
bool PropertyTextWriter::HasValue() const { return true; }
Archive& PropertyTextWriter::SerializeBytes(void*, uint32) { return *this; }

Archive& PropertyTextWriter::SetPropertyName(PropertyDecl* decl) {
    EnsureActive();
    // A property that was named but never given a value leaves nothing.
    if (mTop > 0 && Current().type == kScopeProperty && !Current().started) --mTop;
    int32 depth = Current().depth;
    const char* help = decl && Annotating() ? decl->help : nullptr;
    const char* name = decl ? decl->Resolve() : nullptr;
    Scope& s = PushScope(depth);
    s.name = name;
    s.help = help;
    return *this;
}

Archive& PropertyTextWriter::SetPropertyInfo(PropertyInfo* info) {
    EnsureActive();
    if (!info) return *this;
    {
        Scope& s = Current();
        if (info->kind == PropertyInfo::kBounded) {
            s.min = info->min;
            s.max = info->max;
        }
        if (info->kind == PropertyInfo::kTypePtr || info->kind == PropertyInfo::kTypeRes ||
            info->kind == PropertyInfo::kInstanceRef)
            s.refType = info->refType;
        if (info->kind == PropertyInfo::kEnum) {
            s.enumValue = info->first;
            s.enumCount = info->second;
            s.enumNames = info->names;
        }
        if (info->kind != PropertyInfo::kPlain) s.kind = info->kind;
        s.flags |= info->flags;
    }
    if (IsListFlags(info->flags)) {
        if (info->flags & PropertyInfo::kFlagList) Current().text = info->text;
        BeginValue();
        if (Writing()) PutChar('{');
        int32 depth = Current().depth + 1;
        Scope& list = PushScope(depth);
        list.type = kScopeList;
        list.multiLine = Pretty();
        list.started = true;
        if (info->flags & PropertyInfo::kFlagFixedList) {
            list.fixedCount = info->count;
            int32 n = info->count > 0 ? info->count : 0;
            list.count = list.limit = n;
            if (n == 0) {
                uint32 none = 0;
                SerializeArraySize(none);
            }
        } else {
            // The length arrives through SerializeArraySize.
            list.count = list.limit = 0;
        }
        return *this;
    }
    if (info->kind == PropertyInfo::kPlain) return *this;
    int32 count = 1, limit = 1;
    GetPropertyTextShape(info->kind, Current().flags, count, limit);
    if (count < 2) return *this;
    BeginValue();
    if (Writing()) PutChar('{');
    int32 depth = Current().depth;
    Scope& compound = PushScope(depth);
    compound.type = kScopeCompound;
    compound.count = count;
    compound.limit = limit;
    compound.started = true;
    return *this;
}

Archive& PropertyTextWriter::SerializeArraySize(uint32& count) {
    EnsureActive();
    Scope& s = Current();
    // Counts beyond the int32 range cannot be elements of anything written.
    int32 n = count > 0x7FFFFFFFu ? 0x7FFFFFFF : int32(count);
    s.count = s.limit = n;
    if (n == 0) {
        s.index = -1;
        s.multiLine = false;
        EndValue();
    }
    return *this;
}

Archive& PropertyTextWriter::BeginBlock() {
    EnsureActive();
    BeginValue();
    if (Writing()) {
        PutChar('{');
        if (Pretty()) PutChar('\n');
    }
    int32 depth = Current().depth + 1;
    Scope& object = PushScope(depth);
    object.type = kScopeObject;
    object.kind = PropertyInfo::kBlock;
    object.started = true;
    mBlocks.PushBack(ArchiveBlock{"", true});
    return *this;
}

Archive& PropertyTextWriter::EndBlock() {
    if (mTop <= 0) return *this;  // no block open
    // A property left without a value inside the block leaves nothing.
    if (Current().type == kScopeProperty && !Current().started) --mTop;
    if (mTop <= 0) return *this;
    --mTop;
    if (Writing()) {
        if (Pretty()) Indent(Current().depth);
        PutChar('}');
    }
    EndValue();
    if (!mBlocks.IsEmpty()) mBlocks.PopBack();
    return *this;
}

// ---------------------------------------------------------------------------
// Element prototypes

Archive* PropertyTextWriter::GetPrototypeArchive() {
    if (!mNested) mNested = new PropertyTextWriter(mOptions);
    mNested->Begin();
    return mNested;
}

Archive& PropertyTextWriter::EndPrototype(PropertyInfo& info) {
    if (!mNested) return *this;
    mNested->Finish();
    const PropertyInfo& top = mNested->mLastTopInfo;
    info.kind = top.kind;
    info.flags = top.flags;
    info.count = top.count;
    info.refType = top.refType;
    info.first = top.first;
    info.second = top.second;
    info.names = top.names;
    info.min = top.min;
    info.max = top.max;
    const String& text = mNested->mText;
    uint32 length = text.Length();
    while (length > 0 && IsPropertyTextSpace(text[length - 1])) --length;
    info.text.Assign(text.CStr(), length);
    delete mNested;
    mNested = nullptr;
    return *this;
}

// ---------------------------------------------------------------------------
// Values

Archive& PropertyTextWriter::WriteSigned(int64 value) {
    if (BeginTypedValue(kTypeMarkSigned)) PutSigned(value);
    EndValue();
    return *this;
}

Archive& PropertyTextWriter::WriteUnsigned(uint64 value) {
    if (BeginTypedValue(kTypeMarkUnsigned)) PutUnsigned(value);
    EndValue();
    return *this;
}

Archive& PropertyTextWriter::SerializeInt8(int8& value) { return WriteSigned(value); }
Archive& PropertyTextWriter::SerializeInt16(int16& value) { return WriteSigned(value); }
Archive& PropertyTextWriter::SerializeInt32(int32& value) { return WriteSigned(value); }
Archive& PropertyTextWriter::SerializeInt64(int64& value) { return WriteSigned(value); }
Archive& PropertyTextWriter::SerializeUInt8(uint8& value) { return WriteUnsigned(value); }
Archive& PropertyTextWriter::SerializeUInt16(uint16& value) { return WriteUnsigned(value); }
Archive& PropertyTextWriter::SerializeUInt32(uint32& value) { return WriteUnsigned(value); }
Archive& PropertyTextWriter::SerializeUInt64(uint64& value) { return WriteUnsigned(value); }

Archive& PropertyTextWriter::SerializeFloat(float& value) {
    if (BeginTypedValue(kTypeMarkFloat)) PutFloat(value);
    EndValue();
    return *this;
}

Archive& PropertyTextWriter::SerializeBool(bool& value) {
    if (BeginTypedValue(kTypeMarkBool)) PutChar(value ? '1' : '0');
    EndValue();
    return *this;
}

Archive& PropertyTextWriter::SerializeString(String& value) {
    if (BeginTypedValue(kTypeMarkString)) PutText(value.CStr(), value.Length());
    EndValue();
    return *this;
}

Archive& PropertyTextWriter::SerializeSymbol(Symbol& value) {
    if (BeginTypedValue(kTypeMarkString)) PutText(value.GetText(), value.Length());
    EndValue();
    return *this;
}

Archive& PropertyTextWriter::SerializeEnum(EnumValue& value) {
    EnsureActive();
    Scope& s = Current();
    if (s.kind == PropertyInfo::kPlain) s.kind = PropertyInfo::kEnum;
    s.enumValue = value.mValue ? *value.mValue : 0;
    s.enumCount = int32(value.mCount);
    s.enumNames = value.mNames;
    if (BeginTypedValue(kTypeMarkEnum)) {
        GetEnumName(mEnumName, value.mValue ? *value.mValue : 0, value.mNames);
        Put(mEnumName.CStr(), mEnumName.Length());
    }
    EndValue();
    return *this;
}

Archive& PropertyTextWriter::SerializeColor(Color& color) {
    // Stored B, G, R, A; written red, green, blue, alpha.
    uint8 r = color.r, g = color.g, b = color.b, a = color.a;
    SerializeUInt8(r);
    SerializeUInt8(g);
    SerializeUInt8(b);
    return SerializeUInt8(a);
}

Archive& PropertyTextWriter::SerializeTypeRef(ObjectType*& type) {
    ScopedPath path;
    if (type) path = type->GetScopedName();
    SerializeScopedPath(path);
    return *this;
}
