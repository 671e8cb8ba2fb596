#include "types/Setting.h"

#include <cstring>
#include <new>

#include "types/Archive.h"
#include "types/PropertyDecl.h"
#include "types/Serializers.h"

namespace {

// Constant-initialised and never destroyed, so settings made or destroyed by
// static initialisers and at exit always find it.
constinit SettingList gSettingList;
constinit SettingChangedHook gChangedHook = nullptr;

const char* TextOrEmpty(const char* text) { return text ? text : ""; }

// The value transfers of the typed settings.
void TransferValue(Archive& ar, bool& value) { ar.SerializeBool(value); }
void TransferValue(Archive& ar, uint32& value) { ar.SerializeUInt32(value); }
void TransferValue(Archive& ar, int32& value) { ar.SerializeInt32(value); }
void TransferValue(Archive& ar, uint16& value) { ar.SerializeUInt16(value); }
void TransferValue(Archive& ar, float& value) { ar.SerializeFloat(value); }
void TransferValue(Archive& ar, String& value) { ar.SerializeString(value); }
void TransferValue(Archive& ar, Color& value) { SerializeColor(ar, value); }

}  // namespace

// ---------------------------------------------------------------------------
// Setting

Setting::Setting(const char* section, const char* key, int32 options)
    : mSection(TextOrEmpty(section)), mKey(TextOrEmpty(key)), mRegistered(true), mOptions(options) {
    // Section, ".", key, cut to the longest full name kept.
    char buffer[kMaxFullName + 1];
    uint32 length = 0;
    auto append = [&](const char* text) {
        for (; *text && length < kMaxFullName; ++text) buffer[length++] = *text;
    };
    append(mSection.GetText());
    append(".");
    append(mKey.GetText());
    buffer[length] = 0;
    mFullName = Symbol(buffer);
    gSettingList.Insert(this);
}

Setting::Setting(const Setting& other)
    : mSection(other.mSection),
      mKey(other.mKey),
      mFullName(other.mFullName),
      mRegistered(false),
      mOptions(other.mOptions) {}

Setting::~Setting() {
    if (mRegistered) gSettingList.Remove(this);
    mListeners.Clear();
}

void Setting::RemoveAllListeners() { mListeners.Clear(); }

void Setting::Serialize(Archive& archive) { SerializeName(archive); }

Setting* Setting::Clone() const { return nullptr; }
bool Setting::IsBool() const { return false; }
bool Setting::IsFloat() const { return false; }
bool Setting::IsSignedInt() const { return false; }
bool Setting::IsString() const { return false; }

void* Setting::operator new(size_t size) {
    void* block = MemAlloc(&gHeapBase, size, true);
    if (!block) throw std::bad_alloc();
    return block;
}

void Setting::operator delete(void* block) { MemFree(&gHeapBase, block); }

void Setting::SerializeName(Archive& archive) {
    PropertyDecl decl{PropertyDecl::kPlainName, mFullName.GetText(), ""};
    archive.SetPropertyName(&decl);
}

void Setting::AddListener(const SettingListener& listener) {
    if (listener.IsEmpty()) return;
    mListeners.PushBack(listener);
}

bool Setting::RemoveListener(const InlineFunctor& listener) {
    for (SettingListener* it = mListeners.begin(); it != mListeners.end(); ++it) {
        if (CallbacksEqual(*it, listener)) {
            mListeners.Erase(it);
            return true;
        }
    }
    return false;
}

void Setting::NotifyChanged() {
    if (gChangedHook && !gChangedHook(*this)) return;
    if (mListeners.IsEmpty()) return;
    // A listener may add or remove listeners (or the setting's listeners may
    // be cleared) while it runs: call the ones held now, from a copy.
    Array<SettingListener> current;
    current.Reserve(mListeners.Size());
    for (const SettingListener& listener : mListeners) current.PushBack(listener);
    for (const SettingListener& listener : current) listener.Call();
}

bool Setting::BeginValue(Archive& archive) {
    SerializeName(archive);
    if (!(mOptions & kOptionBlock)) return true;
    PropertyInfo info(PropertyInfo::kBlock);
    archive.SetPropertyInfo(&info);
    if (archive.IsLoading() && !archive.HasValue()) return false;
    archive.BeginBlock();
    return true;
}

void Setting::EndValue(Archive& archive) {
    if (mOptions & kOptionBlock) archive.EndBlock();
}

void SetSettingChangedHook(SettingChangedHook hook) { gChangedHook = hook; }
SettingChangedHook GetSettingChangedHook() { return gChangedHook; }

// ---------------------------------------------------------------------------
// SettingList

int32 SettingList::Compare(const char* sectionA, const char* keyA, const char* sectionB, const char* keyB) {
    const int32 sections = std::strcmp(TextOrEmpty(sectionA), TextOrEmpty(sectionB));
    if (sections != 0) return sections > 0 ? -1 : 1;  // descending
    const int32 keys = std::strcmp(TextOrEmpty(keyA), TextOrEmpty(keyB));
    return keys < 0 ? -1 : keys > 0 ? 1 : 0;
}

bool SettingList::IsOrderedBefore(const Setting& a, const Setting& b) {
    return Compare(a.mSection.GetText(), a.mKey.GetText(), b.mSection.GetText(), b.mKey.GetText()) < 0;
}

void SettingList::Insert(Setting* setting) {
    if (!setting) return;
    if (!mEntries) {
        void* memory = MemAlloc(&gHeapBase, sizeof(Storage), true);
        if (!memory) ContainerAllocationFailed(sizeof(Storage));
        mEntries = ::new (memory) Storage();
        mEntries->Reserve(Setting::kListReserve);
    }
    // The first entry that is not ordered before the new one.
    size_t low = 0;
    size_t high = mEntries->Size();
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (IsOrderedBefore(*(*mEntries)[mid], *setting))
            low = mid + 1;
        else
            high = mid;
    }
    mEntries->InsertOne(mEntries->begin() + low, setting);
}

bool SettingList::Remove(Setting* setting) {
    if (!mEntries) return false;
    for (Setting** it = mEntries->begin(); it != mEntries->end(); ++it) {
        if (*it != setting) continue;
        mEntries->Erase(it);
        if (mEntries->IsEmpty()) Release();
        return true;
    }
    return false;
}

Setting* SettingList::Find(const char* section, const char* key) const {
    if (!mEntries) return nullptr;
    size_t low = 0;
    size_t high = mEntries->Size();
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        const Setting* entry = (*mEntries)[mid];
        if (Compare(entry->mSection.GetText(), entry->mKey.GetText(), section, key) < 0)
            low = mid + 1;
        else
            high = mid;
    }
    if (low == mEntries->Size()) return nullptr;
    Setting* found = (*mEntries)[low];
    return Compare(found->mSection.GetText(), found->mKey.GetText(), section, key) == 0 ? found : nullptr;
}

void SettingList::Release() {
    if (!mEntries) return;
    mEntries->~Storage();
    MemFree(&gHeapBase, mEntries);
    mEntries = nullptr;
}

const SettingList& GetSettingList() { return gSettingList; }

Setting* FindSetting(const char* section, const char* key) { return gSettingList.Find(section, key); }

Setting* FindSettingByFullName(const char* fullName) {
    if (!fullName) return nullptr;
    const char* dot = std::strchr(fullName, '.');
    if (!dot) return nullptr;
    const String section(fullName, dot);
    return gSettingList.Find(section.CStr(), dot + 1);
}

// ---------------------------------------------------------------------------
// Typed settings

template <class T>
void TypedSetting<T>::Serialize(Archive& archive) {
    if (!BeginValue(archive)) return;
    TransferValue(archive, mValue);
    EndValue(archive);
}

template <class T>
Setting* TypedSetting<T>::Clone() const {
    return new TypedSetting(*this);
}

template class TypedSetting<bool>;
template class TypedSetting<uint32>;
template class TypedSetting<int32>;
template class TypedSetting<uint16>;
template class TypedSetting<float>;
template class TypedSetting<String>;
template class TypedSetting<Color>;

// ---------------------------------------------------------------------------
// EnumSetting

EnumSetting::EnumSetting(const char* section, const char* key, int32 options, const char* names, int32 defaultValue)
    : Setting(section, key, options),
      mValue(defaultValue),
      mNames(TextOrEmpty(names)),
      mCount(CountEnumNames(TextOrEmpty(names))) {}

String EnumSetting::GetValueName() const {
    String name;
    if (mValue >= 0 && uint32(mValue) < mCount) GetEnumName(name, mValue, mNames);
    return name;
}

bool EnumSetting::Set(int32 value) {
    if (value < 0 || uint32(value) >= mCount) return false;
    if (value == mValue) return false;
    mValue = value;
    NotifyChanged();
    return true;
}

bool EnumSetting::SetByName(const char* name) {
    const int32 index = FindEnumIndex(name, mNames);
    if (index < 0) return false;
    Set(index);
    return true;
}

void EnumSetting::Serialize(Archive& archive) {
    if (!BeginValue(archive)) return;
    int32 loaded = mValue;
    EnumValue view(&loaded, mCount, mNames);
    const uint32 mark = archive.RefusedMark();
    archive.SerializeEnum(view);
    if (archive.IsLoading() && archive.LoadDelivered(mark)) {
        if (loaded >= 0 && uint32(loaded) < mCount)
            mValue = loaded;
        else
            archive.Warn();
    }
    EndValue(archive);
}

Setting* EnumSetting::Clone() const { return new EnumSetting(*this); }
