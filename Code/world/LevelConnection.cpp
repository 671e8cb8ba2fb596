#include "world/LevelConnection.h"

#include "types/Archive.h"
#include "types/Object.h"
#include "types/ObjectType.h"
#include "types/PortConnectionMgr.h"
#include "types/Ports.h"
#include "types/PropertyDecl.h"
#include "types/Serializers.h"
#include "world/LevelInfo.h"

namespace {

constinit PropertyDecl kOutObjectDecl = PropertyDecl::Member("c.mOutObject", nullptr);
constinit PropertyDecl kOutNameDecl = PropertyDecl::Member("c.mOutName", nullptr);
constinit PropertyDecl kInObjectDecl = PropertyDecl::Member("c.mInObject", nullptr);
constinit PropertyDecl kInNameDecl = PropertyDecl::Member("c.mInName", nullptr);
constinit PropertyDecl kLinkedDecl = PropertyDecl::Member("c.mLinked", nullptr);

bool NamedObjectGone(const NamedHandle& handle) { return !handle.IsValid() && !handle.mName.IsEmpty(); }

}  // namespace

void SerializeLevelConnection(Archive& archive, LevelConnection& connection) {
    archive.SetPropertyName(&kOutObjectDecl);
    SerializeInstanceRes(archive, connection.mOutObject, Object::GetTypeDesc());
    archive.SetPropertyName(&kOutNameDecl);
    archive.SerializeSymbol(connection.mOutName);
    archive.SetPropertyName(&kInObjectDecl);
    SerializeInstanceRes(archive, connection.mInObject, Object::GetTypeDesc());
    archive.SetPropertyName(&kInNameDecl);
    archive.SerializeSymbol(connection.mInName);
    archive.SetPropertyName(&kLinkedDecl);
    archive.SerializeBool(connection.mLinked);
}

void SerializeLevelConnectionArray(Archive& archive, LevelConnectionArray& list, bool perElementBlocks) {
    if (!archive.IsLoading()) {
        SerializeArray(archive, list, perElementBlocks,
                       [](Archive& a, LevelConnection& record) { SerializeLevelConnection(a, record); });
        return;
    }
    // Loading grows the list one record at a time and stops at the first
    // record the reader could not deliver (no bytes left, data known bad),
    // so a damaged count never sizes it.
    if (!archive.HasValue()) return;
    PropertyInfo info;
    info.flags |= PropertyInfo::kFlagList;
    if (perElementBlocks) info.kind = PropertyInfo::kBlock;
    archive.SetPropertyInfo(&info);
    uint32 count = 0;
    const uint32 mark = archive.RefusedMark();
    archive.SerializeArraySize(count);
    if (!archive.LoadDelivered(mark)) return;
    list.Clear();
    for (uint32 i = 0; i < count; ++i) {
        LevelConnection& record = list.EmplaceBack();
        const uint32 refused = archive.RefusedMark();
        if (perElementBlocks) archive.BeginBlock();
        SerializeLevelConnection(archive, record);
        if (perElementBlocks) archive.EndBlock();
        if (archive.RefusedMark() != refused) {
            list.PopBack();
            break;
        }
    }
}

void ClearConnectionLinks(LevelConnectionArray& list) {
    for (LevelConnection& record : list) record.mLinked = false;
}

uint32 ResolveConnectionReferences(LevelConnectionArray& list, Symbol scope, const NameResolver& resolver) {
    NameResolveArchive pass(resolver);
    pass.mScope = scope;
    SerializeLevelConnectionArray(pass, list, true);
    return pass.GetUnresolvedCount();
}

namespace {

// One record: drops the mark of a record whose named object has gone, then
// connects it when it is not linked and both ends and ports exist.
void ConnectRecord(LevelConnection& record, PortConnectionMgr& table) {
    if (NamedObjectGone(record.mOutObject) || NamedObjectGone(record.mInObject)) record.mLinked = false;
    if (record.mLinked || record.mOutName.IsEmpty() || record.mInName.IsEmpty()) return;
    Object* source = record.mOutObject.Get();
    Object* target = record.mInObject.Get();
    if (!source || !target) return;
    PortDecl* outPort = nullptr;
    if (!FindOutPort(source->GetType(), record.mOutName, outPort)) return;
    PortDecl* inPort = nullptr;
    if (!FindInPort(target->GetType(), record.mInName, inPort)) return;
    // Linked whether the table made the connection now or held it already.
    table.Connect(record.mOutObject.mHandle, outPort, record.mInObject.mHandle, inPort);
    record.mLinked = true;
}

}  // namespace

void ConnectLevelConnections(LevelConnectionArray& list, const WeakPtr<PortConnectionMgr>& connections) {
    PortConnectionMgr* table = connections.Get();
    if (!table) return;
    for (LevelConnection& record : list) ConnectRecord(record, *table);
}

void LinkLevelConnections(WeakPtr<LevelInfo> levelInfo, bool useOwnerList, NameResolver resolver,
                          WeakPtr<Object> owner, WeakPtr<PortConnectionMgr> connections) {
    LevelInfo* info = levelInfo.Get();
    if (!info) return;

    // The owner's own list, when it is to be used and it holds one.
    LevelConnectionOwner* ownerList = useOwnerList ? dynamic_cast<LevelConnectionOwner*>(owner.Get()) : nullptr;
    LevelConnectionArray* list = nullptr;
    if (ownerList && ownerList->HasLevelConnections()) list = &ownerList->GetLevelConnections();

    // The database is asked to load even when the owner's list is used.
    WeakPtr<Object> databaseHandle = info->mPortsDbFile;
    PortsDb* database = dynamic_cast<PortsDb*>(databaseHandle.Get());
    if (database) {
        const int32 state = database->GetState();
        if (state == kResourceUnloaded || state == kResourceLoading) database->Load();
        if (database->GetState() != kResourceLoaded) database = nullptr;
    }
    if (!list) {
        if (!database) return;
        list = &database->mConnections;
    }

    ClearConnectionLinks(*list);
    ResolveConnectionReferences(*list, info->GetScope(), resolver);
    ConnectLevelConnections(*list, connections);

    if (ownerList && !ownerList->HasLevelConnections()) ownerList->SetLevelConnections(*list);
}
