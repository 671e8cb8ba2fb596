#pragma once
// Settings: named engine options with a default, declared in code as static
// objects next to the code that reads them:
//
//     BoolSetting gPurgeTempFiles("Engine", "PurgeTempFiles", 0, true);
//     ...
//     if (gPurgeTempFiles) ...              // plain read of the value
//     gPurgeTempFiles.Set(false);           // store; listeners told when it changed
//
// A setting is known by its section and key; its full name is the section, a
// point and the key ("Engine.PurgeTempFiles"), which is also its property
// name in configuration texts. Every setting made by the registering
// constructor enters one global list (GetSettingList), ordered by section in
// DESCENDING byte order and, within a section, by key in ascending byte order
// ("Graphics" before "Engine"; "Engine.A" before "Engine.B"). The list is
// created when the first setting registers and freed when the last one
// leaves it. The configuration objects read and write all registered
// settings through an archive (Setting::Serialize).
//
// Typed settings: BoolSetting, UIntSetting (unsigned 32-bit, the common
// integer setting), IntSetting, UInt16Setting, FloatSetting, StringSetting,
// ColorSetting, EnumSetting (a value with its names table) and
// RecordSetting<T> (a record with its own Serialize(Archive&)).
//
// Listeners: no-argument callbacks bound to a weak handle of their target
// (Base/Callback.h); after a value change NotifyChanged first lets the
// configuration mark its package modified (SetSettingChangedHook), then calls
// every listener whose target still lives, in the order they were added.
//
// Registration happens during static initialisation on one thread; values
// are read and written on the main thread.
#include <type_traits>

#include "Base/Array.h"
#include "Base/Callback.h"
#include "Base/Math/MathTypes.h"
#include "Base/Memory.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Types.h"

class Archive;
class Setting;

// The listener of a setting: a no-argument callback.
using SettingListener = SmartCallback0<void>;

class Setting {
public:
    enum : int32 {
        // The value is written inside its own block (property info kind 11).
        kOptionBlock = 0x1,
    };
    // Room reserved by the global list when it is created.
    static constexpr uint32 kListReserve = 448;
    // Longest full name kept (section, ".", key), in bytes.
    static constexpr uint32 kMaxFullName = 255;

    // The registering constructor: section and key (texts; null counts as
    // empty), option bits. Enters the setting into the global list at its
    // ordered position.
    Setting(const char* section, const char* key, int32 options);
    Setting& operator=(const Setting&) = delete;

    // ---- virtual operations, in slot order ----
    // Unregisters a registered setting and destroys its listeners.
    virtual ~Setting();
    // Destroys every listener and frees the list.
    virtual void RemoveAllListeners();
    // The full name as property name; typed settings follow it with the value.
    virtual void Serialize(Archive& archive);
    // A new unregistered setting of the same type with the same value and no
    // listeners (engine heap "Base"); null for the base class.
    virtual Setting* Clone() const;
    virtual bool IsBool() const;
    virtual bool IsFloat() const;
    virtual bool IsSignedInt() const;
    virtual bool IsString() const;

    // Clones come from the engine allocator ("Base" heap).
    static void* operator new(size_t size);
    static void operator delete(void* block);

    // Archive::SetPropertyName with {kind 0, full name, empty help}.
    void SerializeName(Archive& archive);

    // Appends a copy of the callback (an empty callback is ignored).
    void AddListener(const SettingListener& listener);
    // Removes the first listener with the same target and member function;
    // false when there is none.
    bool RemoveListener(const InlineFunctor& listener);
    uint32 GetListenerCount() const { return uint32(mListeners.Size()); }

    // After a value change: the configuration's hook (when installed) marks
    // its package modified; when it answers false (no configuration loaded)
    // nothing more happens. Then every listener whose target still lives is
    // called, in order. Listeners may add or remove listeners meanwhile: the
    // call goes to the listeners held when it started.
    void NotifyChanged();

    Symbol GetSection() const { return mSection; }
    Symbol GetKey() const { return mKey; }
    Symbol GetFullName() const { return mFullName; }
    bool IsRegistered() const { return mRegistered; }
    int32 GetOptions() const { return mOptions; }

protected:
    // Copies section, key, full name and options; not registered; no listeners.
    Setting(const Setting& other);

    // The common frame of a typed value: the name; with kOptionBlock the
    // property info {kind 11} and, unless the archive loads and holds no value
    // for the property (then false: nothing more to do), BeginBlock.
    bool BeginValue(Archive& archive);
    // EndBlock when BeginValue opened one.
    void EndValue(Archive& archive);

public:
    Symbol mSection;
    Symbol mKey;
    Symbol mFullName;
    bool mRegistered;
    int32 mOptions;
    HeapArray<SettingListener, BaseHeap> mListeners;
};

// The configuration's part of a change notification: marks the package of
// the current configuration modified and answers true, or answers false when
// no configuration is loaded (the listeners are then not called).
using SettingChangedHook = bool (*)(Setting& setting);
// Installs the hook (null: none; listeners are always called).
void SetSettingChangedHook(SettingChangedHook hook);
SettingChangedHook GetSettingChangedHook();

// ---------------------------------------------------------------------------
// The ordered list of settings.

class SettingList {
public:
    constexpr SettingList() = default;

    uint32 Size() const { return mEntries ? uint32(mEntries->Size()) : 0; }
    bool IsEmpty() const { return Size() == 0; }
    // True while the list holds storage (from the first insertion until the
    // last entry leaves).
    bool IsAllocated() const { return mEntries != nullptr; }
    Setting* operator[](uint32 index) const { return (*mEntries)[index]; }
    Setting* const* begin() const { return mEntries ? mEntries->begin() : nullptr; }
    Setting* const* end() const { return mEntries ? mEntries->end() : nullptr; }

    // True when a sorts before b: section in descending byte order, then key
    // in ascending byte order.
    static bool IsOrderedBefore(const Setting& a, const Setting& b);
    static int32 Compare(const char* sectionA, const char* keyA, const char* sectionB, const char* keyB);

    // Inserts at the first entry not ordered before the setting (binary
    // search); creates the storage (room for Setting::kListReserve) first.
    void Insert(Setting* setting);
    // Removes the entry (linear search; later entries move up) and frees the
    // storage when the list becomes empty. False when it is not listed.
    bool Remove(Setting* setting);
    // The first setting of that section and key (byte-wise texts), or null.
    Setting* Find(const char* section, const char* key) const;

    // Gives up the storage without touching the settings (they are not told).
    void Release();

private:
    using Storage = HeapArray<Setting*, BaseHeap>;
    Storage* mEntries = nullptr;
};

// The global list of registered settings.
const SettingList& GetSettingList();
// A registered setting by section and key, or by full name ("Engine.PurgeTempFiles"
// split at its first point); null when none.
Setting* FindSetting(const char* section, const char* key);
Setting* FindSettingByFullName(const char* fullName);

// ---------------------------------------------------------------------------
// Typed settings.

template <class T>
class TypedSetting : public Setting {
public:
    using ValueType = T;

    TypedSetting(const char* section, const char* key, int32 options, const T& defaultValue)
        : Setting(section, key, options), mValue(defaultValue) {}

    const T& Get() const { return mValue; }
    operator const T&() const { return mValue; }  // NOLINT: plain reads by design

    // Stores the value; when it differs from the current one, NotifyChanged.
    // Returns whether it changed.
    bool Set(const T& value) {
        if (mValue == value) return false;
        mValue = value;
        NotifyChanged();
        return true;
    }

    // Name, then the value through the archive operation of its type
    // (SerializeBool, SerializeUInt32, SerializeInt32, SerializeUInt16,
    // SerializeFloat, SerializeString, SerializeColor).
    void Serialize(Archive& archive) override;
    Setting* Clone() const override;
    bool IsBool() const override { return std::is_same_v<T, bool>; }
    bool IsFloat() const override { return std::is_same_v<T, float>; }
    bool IsSignedInt() const override { return std::is_same_v<T, int32>; }
    bool IsString() const override { return std::is_same_v<T, String>; }

    T mValue;

protected:
    TypedSetting(const TypedSetting& other) : Setting(other), mValue(other.mValue) {}
};

extern template class TypedSetting<bool>;
extern template class TypedSetting<uint32>;
extern template class TypedSetting<int32>;
extern template class TypedSetting<uint16>;
extern template class TypedSetting<float>;
extern template class TypedSetting<String>;
extern template class TypedSetting<Color>;

using BoolSetting = TypedSetting<bool>;
using UIntSetting = TypedSetting<uint32>;
using IntSetting = TypedSetting<int32>;
using UInt16Setting = TypedSetting<uint16>;
using FloatSetting = TypedSetting<float>;
using StringSetting = TypedSetting<String>;
using ColorSetting = TypedSetting<Color>;

// An enumeration: a 32-bit value that travels as one of the names of a
// comma-separated table ("FULL_DUMP, MINI_DUMP"). The names text must live for
// the whole run (a literal).
class EnumSetting : public Setting {
public:
    EnumSetting(const char* section, const char* key, int32 options, const char* names, int32 defaultValue);

    int32 Get() const { return mValue; }
    operator int32() const { return mValue; }  // NOLINT: plain reads by design
    uint32 GetCount() const { return mCount; }
    const char* GetNames() const { return mNames; }
    // The name of the current value ("" when it is outside the table).
    String GetValueName() const;

    // Stores a value of the table; when it differs, NotifyChanged. A value
    // outside the table is refused (false, nothing stored).
    bool Set(int32 value);
    // The same by name (exact entry); false for a name not in the table.
    bool SetByName(const char* name);

    // Name, then the value through Archive::SerializeEnum. A loaded value
    // outside the table is refused: the setting keeps its value and the
    // archive is warned.
    void Serialize(Archive& archive) override;
    Setting* Clone() const override;

    int32 mValue;
    const char* mNames;
    uint32 mCount;

protected:
    EnumSetting(const EnumSetting& other) = default;
};

// A record value; T has `void Serialize(Archive&)` and a copy constructor.
template <class T>
class RecordSetting : public Setting {
public:
    using ValueType = T;

    RecordSetting(const char* section, const char* key, int32 options, const T& defaultValue = T())
        : Setting(section, key, options), mValue(defaultValue) {}

    const T& Get() const { return mValue; }
    // Stores the record and notifies (records need ==: only then is an
    // unchanged value left alone).
    bool Set(const T& value) {
        if constexpr (requires(const T& a, const T& b) { bool(a == b); }) {
            if (mValue == value) return false;
        }
        mValue = value;
        NotifyChanged();
        return true;
    }

    void Serialize(Archive& archive) override {
        if (!BeginValue(archive)) return;
        mValue.Serialize(archive);
        EndValue(archive);
    }
    Setting* Clone() const override { return new RecordSetting(*this); }

    T mValue;

protected:
    RecordSetting(const RecordSetting& other) : Setting(other), mValue(other.mValue) {}
};
