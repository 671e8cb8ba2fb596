#include "types/TypeBuild.h"

#include "Base/Log.h"
#include "types/Archive.h"
#include "types/ByteArrayArchive.h"
#include "types/Object.h"
#include "types/PropertyText.h"
#include "types/PropertyTextReader.h"
#include "types/PropertyTextUtil.h"
#include "types/PropertyTextWriter.h"
#include "types/RegistryLock.h"

namespace {

constexpr uint32 kReaderLevel = 3;

// Restores the registry's writing-type-text flag when leaving a scope.
class WritingTypeTextScope {
public:
    explicit WritingTypeTextScope(ObjectTypeRegistry& registry) : mRegistry(registry), mSaved(registry.mWritingTypeText) {}
    ~WritingTypeTextScope() { mRegistry.mWritingTypeText = mSaved; }
    void Set(bool writing) { mRegistry.mWritingTypeText = writing ? 1 : 0; }

private:
    ObjectTypeRegistry& mRegistry;
    uint8 mSaved;
};

// The whole text of an object written with the option word's layout.
void WriteWhole(Object* object, uint32 options, String& out, bool writerFlag) {
    PropertyTextWriter writer(options);
    writer.mSubclassFlag = writerFlag;
    writer.Begin();
    SerializeObject(object, writer, true);
    writer.Finish();
    out = writer.GetText();
}

uint32 DefaultsOptions(uint32 options) {
    return (options & ~uint32(ObjectTypeRegistry::kTextLayout)) | ObjectTypeRegistry::kTextDefaults;
}

bool UsesLayout(uint32 options) {
    return !(options & ObjectTypeRegistry::kTextDefaults) && (options & ObjectTypeRegistry::kTextLayout);
}

// Compiles the object's properties into the type's property data.
void CompilePropertyData(ObjectTypeRegistry& registry, ObjectType* type, const SmartPtr<Object>& object) {
    type->mPropertyData.Clear();
    type->mPropertyData.Reserve(4096);
    ByteArrayWriter writer;
    writer.mIndexedTypes = 1;
    writer.Begin(type->mPropertyData);
    registry.SerializeInTypeContext(object, writer);
    writer.End();
    PropertyDataArray compact(type->mPropertyData);
    type->mPropertyData.Swap(compact);
}

}  // namespace

int32 ObjectTypeRegistry::ParsePropertyText(ObjectType* type, const String& text, Object* object, uint32 options) {
    if (!object) return kArchiveFailed;
    RegistryLockScope scope(type, type ? type->GetScope() : Symbol());
    PropertyTextReader reader;
    reader.Begin(text, options, kReaderLevel);
    SerializeObject(object, reader, true);
    reader.Finish();
    return reader.GetError();
}

bool ObjectTypeRegistry::BuildTypeFromText(ObjectType* type, const String& text) {
    if (!type) return false;
    type->SetPropertyText(text);
    type->mState &= uint8(~(ObjectType::kStateBuilt | ObjectType::kStateFailed));
    BuildType(type);
    return type->IsBuilt() && !type->IsFailed();
}

void ObjectTypeRegistry::ReconstructInstance(SmartPtr<Object>& handle) {
    Object* object = handle.Get();
    if (!object) return;
    ObjectType* type = object->GetType();
    if (!type) return;
    object->~Object();
    if (!type->Construct(handle)) return;
    object = handle.Get();
    object->SetType(type);
    object->SetScope(type->GetScope());
    ApplyPropertyData(type, handle, nullptr);
}

void ObjectTypeRegistry::WriteObjectText(SmartPtr<Object>& object, ObjectType* type, String& out, uint32 options) {
    const bool cache = UsesBuildTextCache(options) && type;
    if (cache && !type->mBuildText.IsEmpty()) {
        out = type->mBuildText;
        return;
    }
    if (!object.IsValid()) CreateInstance(object, type);
    if (!object.IsValid()) {
        out.Clear();
        return;
    }
    {
        WritingTypeTextScope writing(*this);
        writing.Set((options & kTextDefaults) != 0);
        WriteWhole(object.Get(), options, out, false);
    }
    if (cache) type->mBuildText = out;
}

void ObjectTypeRegistry::GetTypeText(ObjectType* type, String& out, uint32 options) {
    LoadingSuspendedScope suspended;
    out.Clear();
    if (!type) return;
    WritingTypeTextScope writing(*this);
    if (options & kTextWhole) {
        SmartPtr<Object> instance;
        WriteObjectText(instance, type, out, options);
        return;
    }
    String full, layout, base;
    {
        SmartPtr<Object> instance;
        WriteObjectText(instance, type, full, DefaultsOptions(options));
        if (options & kTextLayout) {
            SmartPtr<Object> again = instance;
            WriteObjectText(again, type, layout, options);
        }
    }
    writing.Set(true);
    if (type->IsClass()) {
        SmartPtr<Object> raw;
        type->Create(raw, &gHeapTypeMgr);
        if (raw.IsValid()) {
            raw->SetType(type);
            ApplyAncestorTexts(raw.Get(), type->mParent, 0);
            WriteWhole(raw.Get(), options, base, false);
        }
    } else if (type->mParent) {
        SmartPtr<Object> parentInstance;
        WriteObjectText(parentInstance, type->mParent, base, DefaultsOptions(options));
    }
    DiffPropertyText(full, base, out, UsesLayout(options) ? &layout : nullptr);
}

void ObjectTypeRegistry::GetObjectText(const SmartPtr<Object>& handle, String& out, uint32 options) {
    LoadingSuspendedScope suspended;
    out.Clear();
    Object* object = handle.Get();
    if (!object) return;
    WritingTypeTextScope writing(*this);
    const bool writerFlag = (options & kTextWriterFlag) != 0;
    if (options & kTextWhole) {
        writing.Set((options & kTextDefaults) != 0);
        WriteWhole(object, options, out, writerFlag);
        return;
    }
    String base, own, layout;
    if (ObjectType* type = object->GetType()) {
        SmartPtr<Object> defaults;
        WriteObjectText(defaults, type, base, DefaultsOptions(options));
    }
    writing.Set(true);
    WriteWhole(object, options, own, writerFlag);
    if (options & kTextLayout) {
        writing.Set(false);
        WriteWhole(object, options, layout, writerFlag);
    }
    DiffPropertyText(own, base, out, UsesLayout(options) ? &layout : nullptr);
}

bool ObjectTypeRegistry::SetTypeText(ObjectType* type, const String& text, bool markPackage) {
    if (!type) return false;
    LoadingSuspendedScope suspended;
    if (!type->IsBuilt()) BuildType(type);
    if (type->IsFailed()) return false;

    // The type and everything derived from it, depth first, with their texts now.
    struct Collected {
        ObjectType* type;
        String text;
    };
    Array<Collected> collected;
    Array<ObjectType*> pending;
    pending.PushBack(type);
    while (!pending.IsEmpty()) {
        ObjectType* t = pending.Back();
        pending.PopBack();
        if (!t->IsBuilt()) BuildType(t);
        if (t->IsFailed()) continue;
        Collected entry{t, String()};
        GetTypeText(t, entry.text, kTextForCompare);
        collected.PushBack(entry);
        if (collected.Size() > mTypes.Size()) break;  // a parent loop: never more than every type
        for (size_t i = mTypes.Size(); i > 0; --i) {
            ObjectType* child = mTypes[i - 1];
            if (child->mParent == t && child != t) pending.PushBack(child);
        }
    }

    SmartPtr<Object> instance;
    CreateInstance(instance, type);
    bool structureChanged = false;
    if (instance.IsValid()) {
        {
            RegistryLockScope scope(type, type->GetScope());
            PropertyTextReader reader;
            reader.Begin(text, PTF_LENIENT, kReaderLevel);
            type->SerializeTypeFlags(reader);
            SerializeObject(instance.Get(), reader, true);
            reader.Finish();
            structureChanged = reader.mStructureChanged;
        }
        type->mBuildText.Clear();
        CompilePropertyData(*this, type, instance);
        String stored;
        GetTypeText(type, stored, kTextForPackage);
        type->SetPropertyText(stored);
        type->mBuildText.Clear();
        if (mTrackUsage && !IsStripped()) mHooks->CollectTypeDependencies(type, instance.Get());
    }

    for (size_t i = 1; i < collected.Size(); ++i) {
        ObjectType* t = collected[i].type;
        t->mState &= uint8(~ObjectType::kStateBuilt);
        BuildType(t);
    }
    for (const Collected& entry : collected) {
        String now, diff;
        GetTypeText(entry.type, now, kTextForCompare);
        DiffPropertyText(now, entry.text, diff, nullptr);
        if (diff.IsEmpty()) continue;
        const size_t count = mInstances.Size();
        for (size_t i = 0; i < count && i < mInstances.Size(); ++i) {
            if (mInstances[i].mType != entry.type) continue;
            WeakPtr<Object> weak = mInstances[i].mHandle;
            Object* live = weak.Get();
            if (!live || live->GetType() != entry.type || live == instance.Get()) continue;
            ParsePropertyText(entry.type, diff, live, PTF_LENIENT);
            if (!live->mFlags[1]) live->OnPropertiesChanged(0);
        }
    }
    if (markPackage && type->mPackage) type->mPackage->SetDirty(true);
    if (!(type->mOptions & ObjectType::kOptionUnused)) mTypeDatabaseDirty = 1;
    instance.Reset();
    return structureChanged;
}

bool ObjectTypeRegistry::MergeTypeText(ObjectType* type, const String& patch) {
    if (!type) return false;
    LoadingSuspendedScope suspended;
    const String old = type->GetPropertyText();
    String merged = old;
    if (!SetEntry(merged, patch, false, false) || merged == old) return false;
    String oldMesh, newMesh;
    GetEntryValue(old, "Mesh", oldMesh);
    GetEntryValue(merged, "Mesh", newMesh);
    type->mPropertyData.Clear();
    type->mBuildText.Clear();
    type->mState &= uint8(~(ObjectType::kStateBuilt | ObjectType::kStateFromPackage));
    type->SetPropertyText(merged);
    if (oldMesh == newMesh) return false;
    // The dependency records still name the old mesh: they follow the text.
    if (mHooks) mHooks->ReplaceMeshDependency(type, oldMesh, newMesh);
    return true;
}
