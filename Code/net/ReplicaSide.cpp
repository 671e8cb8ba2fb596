// The receiving half of the replication manager: replicas, the reference
// resolver, named and pending level objects, and remote calls.
#include <algorithm>
#include <string>
#include <unordered_map>

#include "Base/Log.h"
#include "Base/Timer.h"
#include "net/NetDriverImpl.h"
#include "net/ReplicationMessages.h"
#include "net/ReplicationMgr.h"
#include "types/ObjectRole.h"
#include "types/ObjectType.h"
#include "types/ObjectTypeRegistry.h"

namespace {

constexpr uint32 kMaxTypePathLength = 1024;
constexpr uint32 kMaxNamedObjects = 0x8000;
// Lines about refused messages per second, over all peers together.
constexpr uint32 kMaxRefusalLinesPerSecond = 10;

const char* KindName(uint8 kind) {
    static const char* const kNames[] = {"create", "destroy", "update", "full state", "creation complete", "remote call",
                                         "type name"};
    return kind < kReplicationKindCount ? kNames[kind] : "unknown";
}

// Registered classes by path, built from the registry's own list: a path a
// peer sends is matched exactly and never interned or used to load anything.
ObjectType* FindRegisteredClass(const String& path) {
    static std::unordered_map<std::string, ObjectType*> table;
    static uint32 tableCount = ~0u;
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    if (tableCount != registry.GetTypeCount()) {
        table.clear();
        tableCount = registry.GetTypeCount();
        for (uint32 i = 0; i < tableCount; ++i) {
            ObjectType* type = registry.GetTypeByIndex(int32(i));
            if (type && type->IsClass()) table.emplace(type->GetPath().CStr(), type);
        }
    }
    auto it = table.find(std::string(path.CStr(), path.Length()));
    return it != table.end() ? it->second : nullptr;
}

// What a replica may be made of: a concrete class whose objects replicate.
bool IsCreatableReplicaType(const ObjectType* type) {
    return type && type->IsClass() && !type->IsAbstract() &&
           (type->mReplication == ObjectType::kReplicationReplicated ||
            type->mReplication == ObjectType::kReplicationAutonomous);
}

}  // namespace

// ---- receiving ----------------------------------------------------------------

void ReplicationMgr::OnMessage(const NetEvent& event) {
    if (!mEnabled || !event.data || event.size == 0) return;
    BindResolver(event.connection);
    BitReader stream(this, -1);
    stream.SetSource(event.data, event.size);
    uint8 kind = 0xFF;
    stream.SerializeUInt8(kind);
    const bool serving = IsServerSide(this);
    // A serving manager takes only remote calls, from connections it serves;
    // a receiving one everything, but only from its host.
    const bool accepted = serving ? kind == kReplicationRemoteCall && FindConnectionRecord(event.connection) != nullptr
                                  : event.connection == mHostConnection && kind < kReplicationKindCount;
    if (!accepted) {
        ReportRefused(event.connection, "refused", kind);
        // Replication traffic to a server from a peer that is none of its
        // clients and never answered the challenge is hostile: its connection
        // is closed. (A joined client is not: its calls may cross its own
        // arrival or departure.)
        if (serving && FindConnectionRecord(event.connection) == nullptr && IsDriverAlive()) {
            const NetConnection* peer = mDriver->GetConnectionRecord(event.connection);
            if (peer && !peer->verified && !peer->closed && !mDriver->IsLocalConnection(event.connection))
                mDriver->CloseConnection(event.connection, false);
        }
        return;
    }
    switch (kind) {
        case kReplicationCreate: ReceiveCreation(stream); break;
        case kReplicationDestroy: {
            uint16 id = 0;
            stream.SerializeUInt16(id);
            if (!stream.HasFailed()) DestroyReplicaById(id);
            break;
        }
        case kReplicationUpdate: ReceiveUpdate(stream); break;
        case kReplicationFullState: ReceiveFullState(stream); break;
        case kReplicationCreationComplete: {
            uint16 id = 0;
            stream.SerializeUInt16(id);
            if (stream.HasFailed()) break;
            if (ReplicaEntry* entry = FindLiveReplica(id)) NotifyReplicaEvent({kReplicaCompleted, entry->replica.Lock()});
            break;
        }
        case kReplicationRemoteCall: ReceiveRemoteCall(stream, event.connection); break;
        case kReplicationTypeName: ReceiveTypeName(stream); break;
        default: break;
    }
    if (stream.HasFailed()) ReportRefused(event.connection, "malformed: dropped", kind);
}

void ReplicationMgr::ReportRefused(int32 connectionId, const char* text, uint8 kind) {
    std::string peer;
    if (IsDriverAlive())
        if (const NetConnection* c = mDriver->GetConnectionRecord(connectionId)) peer = c->address.ToString().CStr();
    if (peer.empty()) peer = "connection " + std::to_string(connectionId);
    const int64 now = GetTimerCounter();
    if (mRefusalNotes.size() > 4096) {
        // Forget peers quiet for a while, so that many addresses cannot grow the table.
        for (auto it = mRefusalNotes.begin(); it != mRefusalNotes.end();)
            it = now - it->second.lastTicks > SecondsToTicks(10.0) ? mRefusalNotes.erase(it) : std::next(it);
    }
    if (now - mRefusalSecondStart >= SecondsToTicks(1.0)) {
        if (mRefusalsLeftOut != 0)
            gLogNet.Begin(kLogWarning) << "Replication: " << mRefusalsLeftOut
                                       << " more refused or malformed messages from many peers left out of the log\n";
        mRefusalSecondStart = now;
        mRefusalLinesThisSecond = 0;
        mRefusalsLeftOut = 0;
    }
    RefusalNote& note = mRefusalNotes[peer];
    if (note.lastTicks != 0 && now - note.lastTicks < SecondsToTicks(1.0)) {
        ++note.suppressed;
        return;
    }
    if (mRefusalLinesThisSecond >= kMaxRefusalLinesPerSecond) {
        ++mRefusalsLeftOut;
        return;
    }
    ++mRefusalLinesThisSecond;
    LogChannel& line = gLogNet.Begin(kLogWarning);
    line << "Replication: " << KindName(kind) << " message (kind " << uint32(kind) << ") from " << peer.c_str()
         << " (connection " << connectionId << ") " << text;
    if (note.suppressed != 0) line << "; " << note.suppressed << " more from it in the last second left out of the log";
    line << "\n";
    note.lastTicks = now;
    note.suppressed = 0;
}

void ReplicationMgr::ReceiveCreation(BitReader& stream) {
    CreationRecord record;
    if (!record.Serialize(stream)) return;
    if (record.id >= kReplicationNamedBit) {
        stream.Fail(kArchiveFailed);
        return;
    }
    if (mReplicas.count(record.id)) return;
    SmartPtr<Object> object = TakePendingObject(record.key);
    if (!object) {
        if (!IsCreatableReplicaType(record.type)) {
            gLogNet.Begin(kLogWarning) << "Replication: creation of id " << record.id << " names no replicated class; ignored\n";
            return;
        }
        ObjectTypeRegistry::Get().CreateInstance(object, record.type);
        if (!object) return;
    }
    Object* o = object.Get();
    o->mRole = 2;
    o->OnAddedToRegion();
    ReplicaEntry entry;
    entry.replica = object;
    entry.id = record.id;
    entry.onDemand = record.onDemand;
    if (!record.firstMask.IsClear()) ApplyMemberBlock(*o, record.firstMask, record.firstData);
    const ReplicaTransformAccess& access = GetTransformAccess();
    if (access.set && access.entityType && o->IsA(access.entityType)) access.set(*o, record.position, record.rotation);
    WeakPtr<Object> weak(object);
    mReplicas[record.id] = std::move(entry);
    FinishReplicaCreation(record, object);
    object.Reset();  // the subscribers hold it now, or nobody does
    if (weak.IsValid()) {
        if (!record.secondMask.IsClear()) ApplyMemberBlock(*weak.Get(), record.secondMask, record.secondData);
    } else {
        auto it = mReplicas.find(record.id);
        if (it != mReplicas.end() && !it->second.replica.IsValid()) mReplicas.erase(it);
    }
}

bool ReplicationMgr::ApplyMemberBlock(Object& object, const ChangeMask& mask, const std::vector<uint8>& data) {
    BitReader reader(this, -1);
    reader.SetSource(data.data(), uint32(data.size()));
    ChangeMask record = mask;
    reader.SetReplicationRecord(&record);
    ::ReplicateObject(reader, &object);
    if (!reader.HasFailed()) return true;
    gLogNet.Begin(kLogWarning) << "Replication: member data of " << object.GetFullName().CStr() << " ended early\n";
    return false;
}

ReplicaEntry* ReplicationMgr::FindLiveReplica(uint16 id) {
    auto it = mReplicas.find(id);
    return it != mReplicas.end() && it->second.replica.IsValid() ? &it->second : nullptr;
}

void ReplicationMgr::ReceiveUpdate(BitReader& stream) {
    uint16 id = 0;
    stream.SerializeUInt16(id);
    if (stream.HasFailed()) return;
    ReplicaEntry* entry = FindLiveReplica(id);
    if (!entry) return;
    entry->lastUpdateMask.ClearBits();
    if (!entry->lastUpdateMask.Serialize(stream)) return;
    SmartPtr<Object> object = entry->replica.Lock();
    ChangeMask record = entry->lastUpdateMask;
    stream.SetReplicationRecord(&record);
    ::ReplicateObject(stream, object.Get());
    stream.SetReplicationRecord(nullptr);
}

void ReplicationMgr::ReceiveFullState(BitReader& stream) {
    uint16 id = 0;
    stream.SerializeUInt16(id);
    String state;
    if (stream.HasFailed() || !SerializeCountedString(stream, state)) return;
    ReplicaEntry* entry = FindLiveReplica(id);
    if (!entry) return;
    SmartPtr<Object> object = entry->replica.Lock();
    if (mFullStateCallback) mFullStateCallback(object, state);
    std::vector<ReplicaEvent> ready;
    for (auto it = mParked.begin(); it != mParked.end();) {
        if (it->object.GetNode() == object.GetNode()) {
            ready.push_back(std::move(*it));
            it = mParked.erase(it);
        } else {
            ++it;
        }
    }
    for (const ReplicaEvent& e : ready) NotifyReplicaEvent(e);
    NotifyReplicaEvent({kReplicaStateReceived, object});
}

void ReplicationMgr::ReceiveTypeName(BitReader& stream) {
    uint16 id = 0;
    stream.SerializeUInt16(id);
    String path;
    if (stream.HasFailed() || !SerializeCountedString(stream, path)) return;
    if (id >= kReplicationNamedBit || path.Length() > kMaxTypePathLength) {
        stream.Fail(kArchiveFailed);
        return;
    }
    ObjectType* type = FindRegisteredClass(path);
    if (!type) return;
    mReceivedTypes.emplace(type, id);
    mReceivedTypesById.emplace(id, type);
}

void ReplicationMgr::FinishReplicaCreation(const CreationRecord& record, const SmartPtr<Object>& object) {
    if (record.onDemand == 1) mReferencedOnly.push_back(object);
    if (record.waitForFullState)
        mParked.push_back({kReplicaAdded, object});
    else
        NotifyReplicaEvent({kReplicaAdded, object});
}

void ReplicationMgr::DestroyReplicaById(uint16 id) {
    auto it = mReplicas.find(id);
    if (it == mReplicas.end()) return;
    SmartPtr<Object> object = it->second.replica.Lock();
    mReplicas.erase(it);
    if (!object) return;
    mParked.erase(std::remove_if(mParked.begin(), mParked.end(),
                                 [&](const ReplicaEvent& e) { return e.object.GetNode() == object.GetNode(); }),
                  mParked.end());
    NotifyReplicaEvent({kReplicaRemoved, object});
}

void ReplicationMgr::AddReplicaEventSubscriber(int32 event, ReplicaCallback callback, const WeakPtr<Object>& owner) {
    mSubscribers.push_back(Subscriber{event, std::move(callback), owner, owner.GetNode() != &gSmartPtrNullNode});
}

void ReplicationMgr::NotifyReplicaEvent(const ReplicaEvent& event) {
    mSubscribers.erase(std::remove_if(mSubscribers.begin(), mSubscribers.end(),
                                      [](const Subscriber& s) { return s.owned && !s.owner.IsValid(); }),
                       mSubscribers.end());
    std::vector<ReplicaCallback> callbacks;
    for (const Subscriber& s : mSubscribers)
        if (s.event == event.event) callbacks.push_back(s.callback);
    for (const ReplicaCallback& callback : callbacks) callback(event);
}

void ReplicationMgr::DestroyAllReplicas() {
    std::map<uint16, ReplicaEntry> replicas;
    replicas.swap(mReplicas);
    mParked.clear();
    for (auto& [id, entry] : replicas)
        if (SmartPtr<Object> object = entry.replica.Lock()) NotifyReplicaEvent({kReplicaRemoved, object});
}

void ReplicationMgr::ResetFence() {
    mPendingObjects.clear();
    mReachedFence = false;
}

// ---- level objects -------------------------------------------------------------

void ReplicationMgr::AddNamedObject(const SmartPtr<Object>& object) {
    if (!mEnabled || !object || mNamedObjects.size() >= kMaxNamedObjects) return;
    mNamedObjects.push_back(WeakPtr<Object>(object));
}

void ReplicationMgr::RemoveNamedObject(const SmartPtr<Object>& object) {
    if (!mEnabled || !object) return;
    for (WeakPtr<Object>& slot : mNamedObjects)
        if (slot.GetNode() == object.GetNode()) {
            slot.Reset();
            return;
        }
}

uint16 ReplicationMgr::GetNamedObjectId(const Object* object) const {
    if (!object) return kReplicationNullRef;
    for (size_t i = 0; i < mNamedObjects.size(); ++i)
        if (mNamedObjects[i].GetNode() == object->GetSelfNode()) return uint16(i | kReplicationNamedBit);
    return kReplicationNullRef;
}

// One object waits per key: a later copy of the same named object (a level
// refilled before its replica came) replaces the earlier one.
void ReplicationMgr::AddPendingObject(uint32 key, const SmartPtr<Object>& object) {
    for (Pending& pending : mPendingObjects)
        if (pending.key == key) {
            pending.object = object;
            return;
        }
    mPendingObjects.push_back({key, object});
}

SmartPtr<Object> ReplicationMgr::TakePendingObject(uint32 key) {
    for (auto it = mPendingObjects.begin(); it != mPendingObjects.end(); ++it)
        if (it->key == key) {
            SmartPtr<Object> object = std::move(it->object);
            mPendingObjects.erase(it);
            return object;
        }
    return SmartPtr<Object>();
}

const ReplicaEntry* ReplicationMgr::FindReplicaEntry(const Object* object) const {
    SmartPtrNode* node = object ? object->GetSelfNode() : nullptr;
    for (const auto& [id, entry] : mReplicas) {
        if (node ? entry.replica.GetNode() == node : !entry.replica.IsValid()) return &entry;
    }
    return nullptr;
}

const ReplicaEntry* ReplicationMgr::FindReplicaById(uint16 id) const {
    auto it = mReplicas.find(id);
    return it != mReplicas.end() ? &it->second : nullptr;
}

SmartPtr<Object> ReplicationMgr::FindObjectOnConnection(uint16 id, int32 connectionId) {
    ConnectionRecord* c = FindConnectionRecord(connectionId);
    if (!c) return SmartPtr<Object>();
    auto it = c->byId.find(id);
    if (it == c->byId.end()) return SmartPtr<Object>();
    auto entry = c->objects.find(it->second);
    return entry != c->objects.end() ? entry->second.object.Lock() : SmartPtr<Object>();
}

// ---- references ----------------------------------------------------------------

void ReplicationMgr::WriteObjectRef(const WeakPtr<Object>& handle, BitStream& stream) {
    uint16 value = kReplicationNullRef;
    Object* o = handle.Get();
    if (o && mEnabled) {
        switch (o->mRole) {
            case 1: {
                if (!FindRecord(o)) StartReplicating(handle.Lock(), 1);
                value = GetIdForConnection(o, mBoundConnection);
                if (value == kReplicationNullRef && !stream.mForceAll) {
                    // Not live on this connection yet: the member stays pending.
                    stream.ClearChangeMask();
                    return;
                }
                break;
            }
            case 2: {
                const ReplicaEntry* entry = FindReplicaEntry(o);
                value = entry ? entry->id : kReplicationNullRef;
                break;
            }
            case 3:
            case 4: value = GetNamedObjectId(o); break;
            default: break;
        }
    }
    stream.SerializeUInt16(value);
}

void ReplicationMgr::ReadObjectRef(WeakPtr<Object>& destination, const ObjectType* type, BitStream& stream) {
    uint16 value = kReplicationNoValue;
    stream.SerializeUInt16(value);
    if (value == kReplicationNoValue || stream.HasFailed()) return;
    SmartPtr<Object> found;
    if (value == kReplicationNullRef) {
        destination.Reset();
        return;
    }
    if (value & kReplicationNamedBit) {
        const uint32 index = value & 0x7FFF;
        if (index < mNamedObjects.size()) found = mNamedObjects[index].Lock();
    } else if (IsServerSide(this)) {
        found = FindObjectOnConnection(value, mBoundConnection);
    } else if (const ReplicaEntry* entry = FindReplicaById(value)) {
        found = entry->replica.Lock();
    }
    // A reference to an object of another class than the member holds reads as none.
    if (found && type && !found->IsA(type)) found.Reset();
    destination = found;
}

void ReplicationMgr::WriteTypeRef(ObjectType* type, BitStream& stream) {
    ConnectionRecord* c = FindConnectionRecord(mBoundConnection);
    const std::map<ObjectType*, uint16>& table = c ? c->sentTypes : mReceivedTypes;
    if (type) {
        auto it = table.find(type);
        if (it != table.end() && !(it->second & kReplicationNamedBit)) {
            uint16 value = uint16(it->second | kReplicationNamedBit);
            stream.SerializeUInt16(value);
            return;
        }
    }
    String path = type ? type->GetPath() : String();
    uint16 length = uint16(std::min<uint32>(path.Length(), kMaxTypePathLength));
    stream.SerializeUInt16(length);
    if (length) stream.SerializeBytes(path.mData, length);
    if (c && type) SendTypeName(*c, type);
}

void ReplicationMgr::ReadTypeRef(ObjectType*& destination, BitStream& stream) {
    uint16 value = 0;
    stream.SerializeUInt16(value);
    if (stream.HasFailed()) return;
    ConnectionRecord* c = FindConnectionRecord(mBoundConnection);
    if (value & kReplicationNamedBit) {
        const std::map<uint16, ObjectType*>& table = c ? c->sentTypesById : mReceivedTypesById;
        auto it = table.find(uint16(value & 0x7FFF));
        destination = it != table.end() ? it->second : nullptr;
        return;
    }
    if (value == 0) {
        destination = nullptr;
        return;
    }
    if (value > kMaxTypePathLength || uint64(value) * 8 > static_cast<BitReader&>(stream).GetBitsLeft()) {
        stream.Fail(kArchiveFailed);
        return;
    }
    String path;
    path.Resize(value);
    stream.SerializeBytes(path.mData, value);
    if (stream.HasFailed()) return;
    destination = FindRegisteredClass(path);
    if (c && destination) SendTypeName(*c, destination);
}

void ReplicationMgr::SendTypeName(ConnectionRecord& c, ObjectType* type) {
    if (c.sentTypes.count(type)) return;
    const uint16 id = uint16(c.sentTypes.size());
    if (id >= kReplicationNamedBit) return;
    c.sentTypes.emplace(type, uint16(id | kReplicationNamedBit));
    c.sentTypesById.emplace(id, type);
    BitWriter message(this, c.connectionId);
    const String path = type->GetPath();
    WriteTypeNameMessage(message, id, path);
    const int32 ticket = Send(message, c.connectionId, NET_SEND_RELIABLE);
    if (ticket == -1) {
        // Both tables forget it, so the id is not handed out twice.
        c.sentTypes.erase(type);
        c.sentTypesById.erase(id);
        return;
    }
    c.typesInFlight.push_back({id, path, ticket, type});
}

// ---- remote calls ----------------------------------------------------------------

bool ReplicationMgr::IsInProcessConnection(int32 connectionId) const {
    return mDriver && mDriver->IsLocalConnection(connectionId);
}

bool ReplicationMgr::RunsLocally(const Object& target, int32 connectionId) const {
    return mDriver && mDriver->IsLocalConnection(connectionId) && IsNetReplicated() && target.mRole != 2;
}

uint16 ReplicationMgr::FindRemoteCallObjectId(const SmartPtr<Object>& target, int32 connectionId) {
    Object* o = target.Get();
    if (const ReplicaEntry* entry = FindReplicaEntry(o); entry && o) return entry->id;
    if (!IsServerSide(o)) return kReplicationNullRef;
    ConnectionObjectEntry* entry = FindConnectionEntry(o, connectionId);
    if (!entry) {
        if (ReplicationRecord* record = FindRecord(o)) ReplicateObject(*record);
        entry = FindConnectionEntry(o, connectionId);
    }
    return entry ? entry->id : kReplicationNullRef;
}

bool ReplicationMgr::SendRemoteCallMessage(BitWriter& message, int32 connectionId, int32 flags) {
    return Send(message, connectionId, flags) != -1;
}

bool ReplicationMgr::MayRun(const RpcDesc& desc, const Object& target, int32 connectionId) const {
    const RpcDirection direction = desc.GetDirection();
    if (IsServerSide(this))
        return (direction == RpcDirection::kToMaster || direction == RpcDirection::kRelayed) && mOwnerFilter &&
               mOwnerFilter(target, connectionId);
    return (direction == RpcDirection::kToReplica || direction == RpcDirection::kRelayed) && connectionId == mHostConnection;
}

bool ReplicationMgr::ReceiveRemoteCall(BitReader& stream, int32 connectionId) {
    uint16 callId = 0, objectId = 0;
    uint8 delta = 0;
    stream.SerializeUInt16(callId);
    stream.SerializeUInt16(objectId);
    stream.SerializeBit(&delta);
    ChangeMask mask;
    if (delta) {
        if (!mask.Serialize(stream)) return false;
        stream.SetReplicationRecord(&mask);
    } else {
        stream.mForceAll = true;
    }
    if (stream.HasFailed()) return false;
    const RpcDesc* desc = RpcRegistry::Get().GetDesc(callId);
    if (!desc) {
        gLogNet.Begin(kLogWarning) << "Replication: remote call " << callId << " from connection " << connectionId
                                   << " is not registered; dropped\n";
        return false;
    }
    SmartPtr<Object> target;
    if (IsServerSide(this)) {
        ConnectionRecord* c = FindConnectionRecord(connectionId);
        target = FindObjectOnConnection(objectId, connectionId);
        if (!c || !target) return false;
        ConnectionObjectEntry* entry = FindConnectionEntry(target.Get(), connectionId);
        if (!entry || entry->state != ReplicaState::kLive) {
            if (c->queuedCalls.size() >= kReplicationMaxQueuedCalls) return false;
            c->queuedCalls.push_back({objectId, std::vector<uint8>(stream.GetSource(), stream.GetSource() + stream.GetSourceSize())});
            return false;
        }
    } else {
        ReplicaEntry* entry = FindLiveReplica(objectId);
        if (!entry) return false;
        target = entry->replica.Lock();
    }
    if (!MayRun(*desc, *target, connectionId)) {
        gLogNet.Begin(kLogWarning) << "Replication: remote call " << callId << " on " << target->GetFullName().CStr()
                                   << " from connection " << connectionId << " not allowed; dropped\n";
        return false;
    }
    const bool ran = RpcRegistry::Get().Invoke(callId, target, stream);
    stream.SetReplicationRecord(nullptr);
    return ran;
}

void ReplicationMgr::FlushQueuedRemoteCalls(ConnectionRecord& c, uint16 id) {
    std::vector<QueuedRemoteCall> due;
    for (auto it = c.queuedCalls.begin(); it != c.queuedCalls.end();) {
        if (it->objectId == id) {
            due.push_back(std::move(*it));
            it = c.queuedCalls.erase(it);
        } else {
            ++it;
        }
    }
    const int32 connectionId = c.connectionId;
    for (const QueuedRemoteCall& call : due) {
        if (!FindConnectionRecord(connectionId)) return;
        BindResolver(connectionId);
        BitReader stream(this, -1);
        stream.SetSource(call.message.data(), uint32(call.message.size()));
        uint8 kind = 0;
        stream.SerializeUInt8(kind);
        ReceiveRemoteCall(stream, connectionId);
    }
}
