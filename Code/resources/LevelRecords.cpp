#include "resources/LevelRecords.h"

#include "types/Archive.h"
#include "types/Object.h"
#include "types/ObjectTypeRegistry.h"
#include "types/PropertyDecl.h"
#include "types/Serializers.h"

namespace {

PropertyDecl gFsoType = PropertyDecl::Member("fso.type", "");
PropertyDecl gFsoText = PropertyDecl::Member("fso.text", "");
PropertyDecl gFsoScope = PropertyDecl::Member("fso.scope", "");
PropertyDecl gFsoInstance = PropertyDecl::Member("fso.instanceNumber", "");
PropertyDecl gLloType = PropertyDecl::Member("llo.type", "");
PropertyDecl gLloPosition = PropertyDecl::Member("llo.position", "");
PropertyDecl gLloRotation = PropertyDecl::Member("llo.rotation", "");
PropertyDecl gLloScope = PropertyDecl::Member("llo.scope", "");
PropertyDecl gLloInstance = PropertyDecl::Member("llo.instanceNumber", "");
PropertyDecl gSoName = PropertyDecl::Member("so.mName", "Name");
PropertyDecl gSoProperties = PropertyDecl::Member("so.mProperties", "Properties");
PropertyDecl gSavedObjects = PropertyDecl::Member("ssd.savedObjects", "");
PropertyDecl gDeletedObjects = PropertyDecl::Member("ssd.deletedObjects", "");

// The instance number travels as uint32 (-1 as 0xFFFFFFFF); a refused read
// leaves it as it was.
void SerializeInstance(Archive& archive, int32& instance) {
    uint32 value = uint32(instance);
    uint32 mark = archive.RefusedMark();
    archive.SerializeUInt32(value);
    if (archive.IsLoading() && archive.LoadDelivered(mark)) instance = int32(value);
}

// Loading appends one element at a time and stops at the first failure: the
// element being read when the archive failed is dropped, and a count larger
// than the data never reserves memory for itself.
template <class T, class Transfer>
void TransferElements(Archive& archive, Array<T>& list, uint32 count, bool blocks, Transfer&& transfer) {
    if (archive.IsLoading()) {
        list.Clear();
        for (uint32 i = 0; i < count && !archive.HasFailed(); ++i) {
            list.EmplaceBack();
            if (blocks) archive.BeginBlock();
            transfer(archive, list[list.Size() - 1]);
            if (blocks) archive.EndBlock();
            if (archive.HasFailed()) list.PopBack();
        }
        return;
    }
    for (T& element : list) {
        if (blocks) archive.BeginBlock();
        transfer(archive, element);
        if (blocks) archive.EndBlock();
    }
}

template <class T, class Transfer>
Archive& PlainList(Archive& archive, Array<T>& list, Transfer&& transfer) {
    uint32 count = uint32(list.Size());
    uint32 mark = archive.RefusedMark();
    archive.SerializeUInt32(count);
    if (archive.IsLoading() && !archive.LoadDelivered(mark)) return archive;
    TransferElements(archive, list, count, false, transfer);
    return archive;
}

// Saving and describing are the shared array pattern; loading differs only
// in growing the list one element at a time.
template <class T, class Transfer>
Archive& PropertyList(Archive& archive, Array<T>& list, bool blocks, Transfer&& transfer) {
    if (!archive.IsLoading()) return SerializeArray(archive, list, blocks, transfer);
    if (!archive.HasValue()) return archive;
    PropertyInfo info;
    info.flags |= PropertyInfo::kFlagList;
    if (blocks) info.kind = PropertyInfo::kBlock;
    archive.SetPropertyInfo(&info);
    uint32 count = uint32(list.Size());
    uint32 mark = archive.RefusedMark();
    archive.SerializeArraySize(count);
    // A refused count leaves the list as it is.
    if (!archive.LoadDelivered(mark)) return archive;
    TransferElements(archive, list, count, blocks, transfer);
    return archive;
}

void SerializeStateLists(Archive& archive, LevelStateData& state) {
    archive.SetPropertyName(&gSavedObjects);
    SerializeObjectRecordProperty(archive, state.savedObjects);
    archive.SetPropertyName(&gDeletedObjects);
    SerializeScopedNameProperty(archive, state.deletedObjects);
}

ObjectType* FindVideoTextureType() {
    return ObjectTypeRegistry::Get().FindType("/NE/Types/GraphicsRes/VideoTexture");
}

}  // namespace

void ObjectRecord::Serialize(Archive& archive) {
    archive.SetPropertyName(&gFsoType);
    SerializeTypePtr(archive, type, Object::GetTypeDesc());
    archive.SetPropertyName(&gFsoText);
    archive.SerializeString(text);
    archive.SetPropertyName(&gFsoScope);
    archive.SerializeSymbol(scope);
    archive.SetPropertyName(&gFsoInstance);
    SerializeInstance(archive, instanceNumber);
}

void PlacedObjectRecord::Serialize(Archive& archive) {
    archive.SetPropertyName(&gLloType);
    SerializeTypePtr(archive, type, Object::GetTypeDesc());
    archive.SetPropertyName(&gLloPosition);
    SerializeVector(archive, position);
    archive.SetPropertyName(&gLloRotation);
    SerializeRotation(archive, rotation);
    archive.SetPropertyName(&gLloScope);
    archive.SerializeSymbol(scope);
    archive.SetPropertyName(&gLloInstance);
    SerializeInstance(archive, instanceNumber);
}

void ObjectOverride::Serialize(Archive& archive) {
    archive.SetPropertyName(&gSoName);
    archive.SerializeString(mName);
    archive.SetPropertyName(&gSoProperties);
    archive.SerializeString(mProperties);
}

void LevelStateData::clear() {
    // Emptied without keeping storage.
    savedObjects = Array<ObjectRecord>();
    movedObjects = Array<PlacedObjectRecord>();
    deletedObjects = Array<ScopedName>();
}

bool LevelStateData::isEmpty() const {
    return savedObjects.IsEmpty() && movedObjects.IsEmpty() && deletedObjects.IsEmpty();
}

void LevelStateRecord::Serialize(Archive& archive) {
    SerializeStateLists(archive, state);
    SerializeTypePtr(archive, level, FindLevelType());
    SerializeTypePtr(archive, loadingVideo, FindVideoTextureType());
}

void LevelOpenRecord::Serialize(Archive& archive) {
    SerializeTypePtr(archive, level, FindLevelType());
    SerializeTypePtr(archive, loadingVideo, FindVideoTextureType());
    archive.SerializeString(texts[0]);
    archive.SerializeString(texts[1]);
    SerializeStateLists(archive, state);
    archive.SerializeUInt16(value);
    for (bool& flag : flags) archive.SerializeBool(flag);
}

void LevelNameRecord::Serialize(Archive& archive) {
    SerializeTypePtr(archive, level, FindLevelType());
    archive.SerializeString(text);
}

Archive& SerializeObjectRecordList(Archive& archive, Array<ObjectRecord>& list) {
    return PlainList(archive, list, [](Archive& a, ObjectRecord& r) { r.Serialize(a); });
}

Archive& SerializeObjectOverrideList(Archive& archive, Array<ObjectOverride>& list) {
    return PlainList(archive, list, [](Archive& a, ObjectOverride& r) { r.Serialize(a); });
}

Archive& SerializeObjectRecordProperty(Archive& archive, Array<ObjectRecord>& list) {
    return PropertyList(archive, list, true, [](Archive& a, ObjectRecord& r) { r.Serialize(a); });
}

Archive& SerializeObjectOverrideProperty(Archive& archive, Array<ObjectOverride>& list) {
    return PropertyList(archive, list, true, [](Archive& a, ObjectOverride& r) { r.Serialize(a); });
}

Archive& SerializeScopedNameProperty(Archive& archive, Array<ScopedName>& list) {
    return PropertyList(archive, list, false, [](Archive& a, ScopedName& n) { a.SerializeScopedName(n); });
}

ObjectType* FindLevelType() { return ObjectTypeRegistry::Get().FindType("/NE/Types/GraphicsRes/Level"); }
