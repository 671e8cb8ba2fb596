#include "types/Archive.h"

#include <atomic>
#include <cstring>
#include <type_traits>

#include "Base/Log.h"
#include "Base/Math/MathTypes.h"
#include "Base/SmartPtr.h"
#include "types/ArchiveServices.h"

// ---------------------------------------------------------------------------
// Services table

namespace {
ArchiveServices gArchiveServices;
}

void SetArchiveServices(const ArchiveServices& services) { gArchiveServices = services; }
const ArchiveServices& GetArchiveServices() { return gArchiveServices; }

Symbol Archive::DefaultScope() { return gArchiveServices.defaultScope ? gArchiveServices.defaultScope() : Symbol(); }

// ---------------------------------------------------------------------------
// Names

bool Archive::IsNameText(const char* text, uint32 length) { return length == 0 || !std::memchr(text, 0, length); }

Archive& Archive::RefuseName() {
    Fail(kArchiveFailed);
    ++mRefusedReads;
    return *this;
}

Archive& Archive::RefuseUnknownName(const char* text, uint32 length) {
    // Logged for the first refusals of the run, then at every power of two,
    // so a peer sending nothing else cannot flood the log.
    static std::atomic<uint64> sRefused{0};
    const uint64 count = ++sRefused;
    if (count <= 8 || (count & (count - 1)) == 0) {
        constexpr uint32 kShown = 48;
        char shown[kShown + 1];
        uint32 n = 0;
        for (; n < length && n < kShown; ++n) shown[n] = text[n] >= 0x20 && text[n] < 0x7F ? text[n] : '?';
        shown[n] = 0;
        gLogSys.Print(kLogWarning, "Refused a received name not known here: \"%s%s\" (%u bytes; %llu refused so far)",
                        shown, length > kShown ? "..." : "", length, static_cast<unsigned long long>(count));
    }
    return RefuseName();
}

// ---------------------------------------------------------------------------
// Construction

Archive::Archive() = default;
Archive::~Archive() = default;

// ---------------------------------------------------------------------------
// Little-endian transfer through SerializeBytes

template <class T>
Archive& Archive::TransferLE(T& value) {
    static_assert(std::is_trivially_copyable_v<T>, "raw transfer of plain values only");
    using U = std::conditional_t<sizeof(T) == 1, uint8,
              std::conditional_t<sizeof(T) == 2, uint16, std::conditional_t<sizeof(T) == 4, uint32, uint64>>>;
    static_assert(sizeof(U) == sizeof(T), "1, 2, 4 or 8 bytes");
    U bits;
    std::memcpy(&bits, &value, sizeof(T));
    uint8 bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = uint8(bits >> (8 * i));
    if (mMode != kArchiveLoad) return SerializeBytes(bytes, sizeof(T));
    uint32 mark = mRefusedReads;
    SerializeBytes(bytes, sizeof(T));
    if (mRefusedReads != mark) return *this;
    U loaded = 0;
    for (size_t i = 0; i < sizeof(T); ++i) loaded |= U(U(bytes[i]) << (8 * i));
    std::memcpy(&value, &loaded, sizeof(T));
    return *this;
}

// ---------------------------------------------------------------------------
// Object handles and references

Archive& Archive::SerializeWeakPtr(WeakPtr<Object>&, const ObjectType*) { return *this; }
Archive& Archive::SerializeSmartPtr(SmartPtr<Object>&, const ObjectType*) { return *this; }

Archive& Archive::SerializeEnum(EnumValue& value) {
    int32 current = value.mValue ? *value.mValue : 0;
    PropertyInfo info(PropertyInfo::kEnum);
    info.first = current;
    info.second = int32(value.mCount);
    info.names = value.mNames;
    SetPropertyInfo(&info);
    uint32 raw = uint32(current);
    uint32 mark = mRefusedReads;
    SerializeUInt32(raw);
    if (mMode == kArchiveLoad && value.mValue && LoadDelivered(mark)) *value.mValue = int32(raw);
    return *this;
}

Archive& Archive::AddReference(WeakPtr<Object>&, const ScopedName& name, const ObjectType*) {
    if (!name.mName.IsEmpty()) ++mNamedRefCount;
    return *this;
}

Archive& Archive::VisitReference(WeakPtr<Object>& handle, ScopedName& name, const ObjectType* required) {
    return AddReference(handle, name, required);
}

Archive& Archive::WriteReference(WeakPtr<Object>&, const ScopedName& name) {
    String full = name.ToString();
    const char* scope = mScope.GetText();
    uint32 scopeLength = mScope.Length();
    if (full.Length() > 0 && full[0] == '/' && full.Length() > scopeLength && scopeLength > 0 &&
        std::memcmp(full.CStr(), scope, scopeLength) == 0) {
        mScratch.Assign(full.CStr() + scopeLength, full.Length() - scopeLength);
    } else {
        mScratch = full;
    }
    return SerializeString(mScratch);
}

bool Archive::HasObjectMap() const { return false; }
Archive& Archive::SerializeTypeRef(ObjectType*&) { return *this; }
bool Archive::IsDescribing() const { return false; }
bool Archive::IsCountingReferences() const { return false; }

// ---------------------------------------------------------------------------
// Structure (nothing in the base)

Archive& Archive::PushLevel(int32) { return *this; }
Archive& Archive::SetLevel(int32) { return *this; }
Archive& Archive::PopLevel() { return *this; }
Archive& Archive::BeginGroup(const char*, int32) { return *this; }
Archive& Archive::EndGroup() { return *this; }
Archive& Archive::PushQuiet() { return *this; }
Archive& Archive::PopQuiet() { return *this; }
bool Archive::HasValue() const { return true; }
Archive& Archive::SerializeArraySize(uint32& count) {
    if (mMode != kArchiveLoad) return SerializeUInt32(count);
    // A count is checked against the data left before anyone sizes an array
    // to it: damaged or hostile data must not buy a giant allocation.
    uint32 loaded = count;
    const uint32 mark = mRefusedReads;
    SerializeUInt32(loaded);
    if (!LoadDelivered(mark)) return *this;
    if (loaded > GetElementRoom()) {
        Fail(kArchiveTruncated);
        ++mRefusedReads;
        return *this;
    }
    count = loaded;
    return *this;
}
Archive& Archive::BeginBlock() { return *this; }
Archive& Archive::EndBlock() { return *this; }
Archive& Archive::SerializeBytes(void*, uint32) { return *this; }
Archive* Archive::GetPrototypeArchive() { return this; }
Archive& Archive::EndPrototype(PropertyInfo&) { return *this; }
int32 Archive::GetPosition() const { return -1; }
uint64 Archive::GetElementRoom() const { return ~uint64(0); }

// ---------------------------------------------------------------------------
// Typed values

Archive& Archive::SerializeVector4(float& x, float& y, float& z, float& w) {
    SerializeFloat(x);
    SerializeFloat(y);
    SerializeFloat(z);
    return SerializeFloat(w);
}

Archive& Archive::SerializeColor(Color& color) {
    // The four bytes as they lie in memory (B, G, R, A).
    uint8 bytes[4] = {color.b, color.g, color.r, color.a};
    uint32 mark = mRefusedReads;
    SerializeBytes(bytes, 4);
    if (mMode == kArchiveLoad && mRefusedReads == mark) {
        color.b = bytes[0];
        color.g = bytes[1];
        color.r = bytes[2];
        color.a = bytes[3];
    }
    return *this;
}

Archive& Archive::SerializeInt64(int64& value) { return TransferLE(value); }
Archive& Archive::SerializeUInt64(uint64& value) { return TransferLE(value); }
Archive& Archive::SerializeFloat(float& value) { return TransferLE(value); }
Archive& Archive::SerializeBool(bool& value) {
    // One byte; any non-zero byte loads as true (a bool never holds another value).
    uint8 byte = value ? 1 : 0;
    uint32 mark = mRefusedReads;
    SerializeBytes(&byte, 1);
    if (mMode == kArchiveLoad && mRefusedReads == mark) value = byte != 0;
    return *this;
}
Archive& Archive::SerializeInt8(int8& value) { return TransferLE(value); }
Archive& Archive::SerializeInt16(int16& value) { return TransferLE(value); }
Archive& Archive::SerializeInt32(int32& value) { return TransferLE(value); }

Archive& Archive::SerializeInt64As32(int64& value) {
    int32 low = int32(uint32(uint64(value)));
    uint32 mark = mRefusedReads;
    SerializeInt32(low);
    if (mMode == kArchiveLoad && LoadDelivered(mark)) value = int64(low);
    return *this;
}

Archive& Archive::SerializeUInt8(uint8& value) { return TransferLE(value); }
Archive& Archive::SerializeUInt16(uint16& value) { return TransferLE(value); }
Archive& Archive::SerializeUInt32(uint32& value) { return TransferLE(value); }

Archive& Archive::SerializeUInt64As32(uint64& value) {
    uint32 low = uint32(value);
    uint32 mark = mRefusedReads;
    SerializeUInt32(low);
    if (mMode == kArchiveLoad && LoadDelivered(mark)) value = low == 0xFFFFFFFFu ? ~uint64(0) : uint64(low);
    return *this;
}

Archive& Archive::SerializeString(String& value) {
    if (mMode == kArchiveSave) {
        uint32 length = value.Length();
        SerializeUInt32(length);
        if (length) SerializeBytes(value.mData, length);
        return *this;
    }
    if (mMode != kArchiveLoad) return *this;
    uint32 length = 0;
    uint32 mark = mRefusedReads;
    SerializeUInt32(length);
    if (!LoadDelivered(mark)) return *this;
    if (length > kArchiveMaxStringLength) {
        Fail(kArchiveFailed);
        ++mRefusedReads;
        return *this;
    }
    if (length == 0) {
        value.Clear();
        return *this;
    }
    // Read into a temporary so that a short read leaves the member unchanged.
    String text;
    text.Resize(length);
    SerializeBytes(text.mData, length);
    if (mRefusedReads == mark) value.swap(text);
    return *this;
}

Archive& Archive::SerializeSymbol(Symbol& value) {
    if (mMode == kArchiveSave) {
        uint32 length = value.Length();
        SerializeUInt32(length);
        if (length) SerializeBytes(const_cast<char*>(value.GetText()), length);
        return *this;
    }
    if (mMode != kArchiveLoad) return *this;
    uint32 length = 0;
    uint32 mark = mRefusedReads;
    SerializeUInt32(length);
    if (!LoadDelivered(mark)) return *this;
    if (length > kArchiveMaxStringLength) {
        Fail(kArchiveFailed);
        ++mRefusedReads;
        return *this;
    }
    if (length == 0) {
        value = Symbol();
        return *this;
    }
    char small[256];
    String large;
    char* text = small;
    if (length > sizeof(small)) {
        large.Resize(length);
        text = large.mData;
    }
    SerializeBytes(text, length);
    if (mRefusedReads != mark) return *this;
    if (!IsNameText(text, length)) return RefuseName();
    if (mKnownNamesOnly) {
        Symbol known;
        if (!Symbol::FindExisting(text, text + length, known)) return RefuseUnknownName(text, length);
        value = known;
        return *this;
    }
    value = Symbol(text, text + length);
    return *this;
}

namespace {

// Scoped paths and names travel as their text; a loaded text holding a NUL
// byte is damaged data and refused.
template <class Name>
Archive& TransferNameAsText(Archive& ar, Name& value) {
    if (ar.mMode == kArchiveSave) {
        ar.mScratch = value.ToString();
        return ar.SerializeString(ar.mScratch);
    }
    if (ar.mMode != kArchiveLoad) return ar;
    ar.mScratch.Clear();
    const uint32 mark = ar.mRefusedReads;
    ar.SerializeString(ar.mScratch);
    if (!ar.LoadDelivered(mark)) return ar;
    if (!Archive::IsNameText(ar.mScratch.CStr(), ar.mScratch.Length())) return ar.RefuseName();
    value = Name(ar.mScratch, Archive::DefaultScope());
    return ar;
}

}  // namespace

Archive& Archive::SerializeScopedPath(ScopedPath& value) { return TransferNameAsText(*this, value); }

Archive& Archive::SerializeScopedName(ScopedName& value) { return TransferNameAsText(*this, value); }

// ---------------------------------------------------------------------------
// Names, information and replication hints (nothing in the base)

Archive& Archive::SetPropertyName(PropertyDecl*) { return *this; }
Archive& Archive::SetPropertyInfo(PropertyInfo*) { return *this; }
Archive& Archive::SetChangeTracker(const ChangeTracker*) { return *this; }
Archive& Archive::SetReplicationLevel(int32) { return *this; }
