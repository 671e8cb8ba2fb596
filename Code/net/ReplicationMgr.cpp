#include "net/ReplicationMgr.h"

#include <algorithm>

#include "Base/Digest.h"
#include "Base/Log.h"
#include "Base/Timer.h"
#include "net/NetDriverImpl.h"
#include "net/ReplicationMessages.h"
#include "types/ObjectRole.h"
#include "types/ObjectType.h"

NS_IMPLEMENT_CLASS(ReplicationMgr, Object, "/NE/Types/Net/")

BoolSetting gUsePriorityLists("Network", "UsePriorityLists", 0, true);
IntSetting gMinLowPriorityObjsPerFrame("Network", "MinLowPriorityObjsReplicatedIn1Frame", 0, 10);
IntSetting gPercentLowPriorityObjsPerFrame("Network", "PercentageOfLowPriorityObjsReplicatedIn1Frame", 0, 10);
BoolSetting gBumpPriorityWhenPortFires("Network", "BumpObjectReplicationPriorityWhenPortFires", 0, false);
FloatSetting gReplicationTimeBudget("Network", "ReplicationTimeBudget", 0, 3.0f);
BoolSetting gUseRootDirtyFlag("Network", "UseRootDirtyFlag", 0, true);
IntSetting gReplicationPerFrameWarningLevel("Network", "ReplicationPerFrameWarningLevel", 0, 0);

bool IsReplicationNotifying() { return IsChangeCallbackRunning(); }

namespace {

ReplicaTransformAccess gTransformAccess;

bool IsReplicatedRole(const Object* object) { return object && (object->mRole == 1 || object->mRole == 2); }

}  // namespace

void ReplicationMgr::SetTransformAccess(const ReplicaTransformAccess& access) { gTransformAccess = access; }
const ReplicaTransformAccess& ReplicationMgr::GetTransformAccess() { return gTransformAccess; }

ReplicationMgr::ReplicationMgr() : mLowCursor(mLow.end()) {}

ReplicationMgr::~ReplicationMgr() {
    if (IsDriverAlive())
        for (int32 handle : mHandlerHandles) mDriver->RemoveHandler(handle);
}

// A driver held by a handle is checked through it; one that is not (a
// member of its owner) must outlive the manager.
bool ReplicationMgr::IsDriverAlive() const {
    return mDriver && (mDriverHandle.GetNode() == &gSmartPtrNullNode || mDriverHandle.IsValid());
}

// ---- set-up and frame -------------------------------------------------------

void ReplicationMgr::Init(NetDriver* front, bool enabled) {
    if (IsDriverAlive())
        for (int32 handle : mHandlerHandles) mDriver->RemoveHandler(handle);
    mHandlerHandles.clear();
    NetDriverImpl* driver = dynamic_cast<NetDriverImpl*>(front);
    mDriver = driver;
    mDriverHandle = driver ? driver->GetSelf() : WeakPtr<Object>();
    if (driver) {
        mHandlerHandles.push_back(driver->AddHandler([this](const NetEvent& e) { OnMessage(e); }, NET_EVENT_MESSAGE, kReplicationChannel));
        mHandlerHandles.push_back(
            driver->AddHandler([this](const NetEvent& e) { OnDelivery(e); }, NET_EVENT_DELIVERED | NET_EVENT_LOST, kReplicationChannel));
    }
    mEnabled = enabled;
    mInitialised = true;
}

void ReplicationMgr::Update(float dt) {
    mFrameStep = dt < 0.1f ? dt : 0.1f;
    mClock += dt;
    if (mInitialised && !mConnections.empty()) {
        ReplicateHighPriority();
        ReplicateLowPriority();
    }
    mReferencedOnly.erase(std::remove_if(mReferencedOnly.begin(), mReferencedOnly.end(),
                                         [](const SmartPtr<Object>& o) { return !o.IsValid(); }),
                          mReferencedOnly.end());
    UpdateBandwidth(dt);
}

void ReplicationMgr::UpdateBandwidth(float dt) {
    if (!mDriver) return;
    for (auto& c : mConnections) c->ConnectionBandwidth::Update(dt, *mDriver, c->connectionId);
}

void ReplicationMgr::AddConnection(int32 connectionId) {
    if (!mEnabled || FindConnectionRecord(connectionId)) return;
    int32 index;
    if (!mFreeIndices.empty()) {
        index = mFreeIndices.back();
        mFreeIndices.pop_back();
    } else {
        index = int32(mConnections.size());
    }
    if (index >= int32(kReplicationMaxConnections)) {
        gLogNet.Begin(kLogError) << "Replication: connection " << connectionId << " refused; "
                                 << kReplicationMaxConnections << " connections are served already\n";
        return;
    }
    auto c = std::make_unique<ConnectionRecord>();
    c->connectionId = connectionId;
    c->index = index;
    c->local = mDriver && mDriver->IsLocalConnection(connectionId);
    c->Start(c->local);
    mConnections.push_back(std::move(c));
}

void ReplicationMgr::RemoveConnection(int32 connectionId) {
    for (size_t i = 0; i < mConnections.size(); ++i) {
        if (mConnections[i]->connectionId != connectionId) continue;
        mFreeIndices.push_back(mConnections[i]->index);
        for (auto& [node, record] : mHigh) record.priorities[mConnections[i]->index] = 0;
        for (auto& [node, record] : mLow) record.priorities[mConnections[i]->index] = 0;
        mConnections.erase(mConnections.begin() + ptrdiff_t(i));
        return;
    }
}

void ReplicationMgr::SetConnectionViewer(int32 connectionId, const WeakPtr<Object>& viewer) {
    if (ConnectionRecord* c = FindConnectionRecord(connectionId)) c->viewer = viewer;
}

// ---- look-ups ---------------------------------------------------------------

ReplicationRecord* ReplicationMgr::FindRecord(const Object* object) {
    if (!object) return nullptr;
    SmartPtrNode* node = object->GetSelfNode();
    auto it = mHigh.find(node);
    if (it != mHigh.end()) return &it->second;
    it = mLow.find(node);
    return it != mLow.end() ? &it->second : nullptr;
}

bool ReplicationMgr::IsInHighPriorityList(const Object* object) const {
    return object && mHigh.count(object->GetSelfNode()) != 0;
}

ConnectionRecord* ReplicationMgr::FindConnectionRecord(int32 connectionId) {
    for (auto& c : mConnections)
        if (c->connectionId == connectionId) return c.get();
    return nullptr;
}

ConnectionObjectEntry* ReplicationMgr::FindConnectionEntry(const Object* object, int32 connectionId) {
    ConnectionRecord* c = FindConnectionRecord(connectionId);
    if (!c || !object) return nullptr;
    auto it = c->objects.find(object->GetSelfNode());
    return it != c->objects.end() ? &it->second : nullptr;
}

uint16 ReplicationMgr::GetIdForConnection(const Object* object, int32 connectionId) {
    if (!IsReplicatedRole(object)) return kReplicationNullRef;
    ConnectionObjectEntry* entry = FindConnectionEntry(object, connectionId);
    return entry && entry->state == ReplicaState::kLive ? entry->id : kReplicationNullRef;
}

uint32 ReplicationMgr::MakeObjectKey(const Object& object) {
    const String name = object.GetFullName();
    const String path = object.GetType() ? object.GetType()->GetPath() : String();
    return Crc32Update(Crc32(name.CStr(), name.Length()), path.CStr(), path.Length());
}

// ---- conditions -------------------------------------------------------------

bool ReplicationMgr::IsNetReplicated() const { return IsServerNetworking() && mRole != 6; }

bool ReplicationMgr::IsServed(const ConnectionRecord& c) const { return !(IsNetReplicated() && c.local); }

bool ReplicationMgr::IsOnlyLocal() const {
    return IsNetReplicated() && mConnections.size() == 1 && mConnections[0]->local;
}

// ---- master side ------------------------------------------------------------

void ReplicationMgr::StartReplicating(const SmartPtr<Object>& object, uint32 onDemand) {
    Object* o = object.Get();
    if (!mEnabled || !IsReplicatedRole(o) || FindRecord(o)) return;
    ReplicationRecord record;
    record.object = object;
    record.onDemand = onDemand;
    record.lastSent = mClock - 1.0f;
    record.lastChanged = mClock + 1.0f;
    mHigh.emplace(object.GetNode(), std::move(record));
}

void ReplicationMgr::RequestFullState(const SmartPtr<Object>& object) {
    if (ReplicationRecord* record = FindRecord(object.Get())) {
        record->fullStatePending = true;
        record->usesFullState = true;
    }
}

void ReplicationMgr::BumpPriority(const SmartPtr<Object>& object, float seconds) {
    if (!object) return;
    auto it = mLow.find(object.GetNode());
    if (it == mLow.end()) return;
    it->second.demotionDelay += seconds;
    if (mLowCursor == it) ++mLowCursor;
    mHigh.emplace(it->first, std::move(it->second));
    mLow.erase(it);
}

void ReplicationMgr::OnPortFired(const SmartPtr<Object>& object) {
    if (gBumpPriorityWhenPortFires.Get() && IsReplicatedRole(object.Get())) BumpPriority(object, 1.0f);
}

void ReplicationMgr::ObjectDestroyed(const SmartPtr<Object>& object) {
    Object* o = object.Get();
    if (!mEnabled || !IsReplicatedRole(o)) return;
    SmartPtrNode* node = object.GetNode();
    if (!mDestroyMessagesSuppressed) {
        for (auto& c : mConnections) {
            auto it = c->objects.find(node);
            if (it == c->objects.end()) continue;
            BitWriter message(this, c->connectionId);
            WriteIdMessage(message, kReplicationDestroy, it->second.id);
            const int32 ticket = Send(message, c->connectionId, NET_SEND_RELIABLE | NET_SEND_ORDERED);
            if (ticket == -1) continue;
            it->second.pendingTicket = ticket;
            it->second.state = ReplicaState::kDestroying;
            WatchTicket(*c, ticket, node);
        }
    }
    // The record keeps its (weak) key until the next pass over its list
    // erases it, so the node cannot be handed to another object meanwhile.
    if (ReplicationRecord* record = FindRecord(o)) record->destroyed = true;
}

int32 ReplicationMgr::Send(BitWriter& message, int32 connectionId, int32 flags) {
    if (!mDriver) return -1;
    const auto& bytes = message.GetBuffer();
    return mDriver->SendPacket(bytes.Data(), uint32(bytes.Size()), connectionId, flags, kReplicationChannel);
}

void ReplicationMgr::WatchTicket(ConnectionRecord& c, int32 ticket, SmartPtrNode* node) {
    if (ticket < 0) return;
    std::vector<SmartPtrNode*>& nodes = c.byTicket[ticket];
    if (std::find(nodes.begin(), nodes.end(), node) == nodes.end()) nodes.push_back(node);
}

bool ReplicationMgr::UpdateChangeMask(ReplicationRecord& record) {
    record.currentMask.Reset();
    record.currentMask.ClearChanged();
    record.currentMask.ClearBits();
    Object* o = record.object.Get();
    if (!o) return false;
    if (!gUseRootDirtyFlag.Get() || o->mDirty != 0) {
        ReplicationMaskStream stream(-1, &o->mDirty);
        stream.mClearDirty = true;
        ::ReplicateObject(stream, o);
        record.currentMask = stream.mChangeMask;
        record.everDirtyMask.Merge(record.currentMask);
        o->mDirty = 0;
    }
    return record.currentMask.IsChanged();
}

void ReplicationMgr::ReplicateHighPriority() {
    struct Candidate {
        ReplicationRecord* record;
        float priority;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(mHigh.size());
    const bool onlyLocal = IsOnlyLocal();
    for (auto it = mHigh.begin(); it != mHigh.end();) {
        if (!it->second.object.IsValid() || it->second.destroyed) {
            it = mHigh.erase(it);
            continue;
        }
        if (!onlyLocal) candidates.push_back({&it->second, 0.0f});
        ++it;
    }
    bool first = true;
    for (size_t ci = 0; ci < mConnections.size() && !candidates.empty(); ++ci) {
        ConnectionRecord& c = *mConnections[ci];
        if (!IsServed(c)) continue;
        const int32 connectionId = c.connectionId;
        for (Candidate& candidate : candidates) {
            ReplicationRecord& record = *candidate.record;
            float p = record.priorities[c.index];
            const Object* o = record.object.Get();
            if (o && o->mDirty != 0) p += o->ScaleReplicationPriority(mClock - record.lastSent, c.viewer.Get());
            candidate.priority = record.priorities[c.index] = p;
        }
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Candidate& a, const Candidate& b) { return a.priority > b.priority; });
        for (Candidate& candidate : candidates) {
            ReplicationRecord& record = *candidate.record;
            if (first && UpdateChangeMask(record)) {
                record.lastChanged = mClock;
                record.demotionDelay += 0.01f;
            }
            if (!IsReplicatedRole(record.object.Get()) || record.destroyed) continue;
            // A remote call run while sending may have removed the connection.
            ConnectionRecord* live = ci < mConnections.size() && mConnections[ci]->connectionId == connectionId
                                         ? mConnections[ci].get()
                                         : nullptr;
            if (!live) break;
            BindResolver(connectionId);
            const int32 answer = ReplicateToConnection(record, *live);
            if (answer != 1) {
                if (record.fullStatePending) SendFullState(record, *live);
                record.fullStatePending = false;
            }
        }
        first = false;
    }
    if (!gUsePriorityLists.Get()) return;
    for (auto it = mHigh.begin(); it != mHigh.end();) {
        ReplicationRecord& record = it->second;
        if (mClock > record.lastChanged + record.demotionDelay) {
            mLow.emplace(it->first, std::move(record));
            it = mHigh.erase(it);
        } else {
            ++it;
        }
    }
}

void ReplicationMgr::ReplicateLowPriority() {
    const Deadline deadline(std::max(0.0f, gReplicationTimeBudget.Get()));
    const int32 size = int32(mLow.size());
    if (size == 0) return;
    const int32 percent = std::clamp(gPercentLowPriorityObjsPerFrame.Get(), 1, 100);
    int32 n = std::max(gMinLowPriorityObjsPerFrame.Get(), size / (100 / percent));
    n = std::min(n, size);
    const bool onlyLocal = IsOnlyLocal();
    for (int32 i = 0; i < n && !mLow.empty(); ++i) {
        if (mLowCursor == mLow.end()) mLowCursor = mLow.begin();
        ReplicationRecord& record = mLowCursor->second;
        if (!record.object.IsValid() || record.destroyed) {
            mLowCursor = mLow.erase(mLowCursor);
            continue;
        }
        if (onlyLocal) {
            ++mLowCursor;
            continue;
        }
        const SmartPtrNode* node = mLowCursor->first;
        if (ReplicateObject(record)) {
            // The record may have been bumped meanwhile; find it again.
            auto it = mLow.find(const_cast<SmartPtrNode*>(node));
            if (it == mLow.end()) continue;
            it->second.lastChanged = mClock;
            it->second.demotionDelay *= 2.0f;
            if (mLowCursor == it) ++mLowCursor;
            mHigh.emplace(it->first, std::move(it->second));
            mLow.erase(it);
        } else {
            auto it = mLow.find(const_cast<SmartPtrNode*>(node));
            if (it != mLow.end() && mLowCursor == it) ++mLowCursor;
            if (deadline.HasPassed()) break;
        }
    }
}

bool ReplicationMgr::ReplicateObject(ReplicationRecord& record) {
    UpdateChangeMask(record);
    bool result = false;
    bool keep = false;
    for (size_t ci = 0; ci < mConnections.size(); ++ci) {
        ConnectionRecord& c = *mConnections[ci];
        if (!IsServed(c)) continue;
        if (!IsReplicatedRole(record.object.Get()) || record.destroyed) {
            keep = record.fullStatePending;
            continue;
        }
        BindResolver(c.connectionId);
        const int32 answer = ReplicateToConnection(record, c);
        if (answer != 0) result = true;
        if (answer == 1) continue;
        if (record.fullStatePending) SendFullState(record, c);
    }
    record.fullStatePending = keep;
    return result;
}

int32 ReplicationMgr::ReplicateToConnection(ReplicationRecord& record, ConnectionRecord& c) {
    Object* o = record.object.Get();
    SmartPtrNode* node = record.object.GetNode();
    auto found = c.objects.find(node);
    if (found == c.objects.end()) {
        if (!mDriver || !mDriver->HasSendBudget(c.connectionId, 0)) return 3;
        uint16 id;
        bool reused = false;
        if (!c.freeIds.empty()) {
            id = c.freeIds.back();
            c.freeIds.pop_back();
            reused = true;
        } else if (c.nextObjectId < kReplicationNamedBit) {
            id = c.nextObjectId++;
        } else {
            if (!c.outOfIdsLogged) {
                c.outOfIdsLogged = true;
                gLogNet.Begin(kLogWarning) << "Replication: connection " << c.connectionId
                                           << " has used every object id; new objects wait until ids are freed\n";
            }
            return 3;
        }
        ConnectionObjectEntry entry;
        entry.object = record.object;
        entry.id = id;
        entry.pendingMask = record.everDirtyMask;
        entry.state = ReplicaState::kCreating;

        CreationRecord creation;
        if (gTransformAccess.get && gTransformAccess.entityType && o->IsA(gTransformAccess.entityType))
            gTransformAccess.get(*o, creation.position, creation.rotation);
        creation.type = o->GetType();
        creation.key = MakeObjectKey(*o);
        creation.id = id;
        creation.onDemand = uint8(record.onDemand);
        creation.waitForFullState = record.fullStatePending || record.usesFullState;

        BitWriter essential(this, c.connectionId);
        essential.SetReplicationRecord(&entry.pendingMask);
        essential.SetEssentialOnly();
        ::ReplicateObject(essential, o);
        creation.firstMask = essential.GetChangeMask();
        const auto& firstBytes = essential.GetBuffer();
        creation.firstData.assign(firstBytes.begin(), firstBytes.end());
        entry.pendingMask.Subtract(creation.firstMask);

        if (!creation.waitForFullState) {
            BitWriter second(this, c.connectionId);
            second.SetReplicationRecord(&entry.pendingMask);
            second.SetPriority(mFrameStep * c.throttle);
            ::ReplicateObject(second, o);
            creation.secondMask = second.GetChangeMask();
            const auto& secondBytes = second.GetBuffer();
            creation.secondData.assign(secondBytes.begin(), secondBytes.end());
            entry.pendingMask.Subtract(creation.secondMask);
        }

        BitWriter message(this, c.connectionId);
        uint8 kind = kReplicationCreate;
        message.SerializeUInt8(kind);
        creation.Serialize(message);
        const int32 ticket = Send(message, c.connectionId, NET_SEND_RELIABLE | NET_SEND_ORDERED);
        if (ticket != -1) {
            record.lastSent = mClock;
            entry.pendingTicket = ticket;
            c.objects.emplace(node, std::move(entry));
            c.byId[id] = node;
            WatchTicket(c, ticket, node);
        } else if (reused || id + 1 == c.nextObjectId) {
            // Not sent: the id goes back for the next offer.
            c.freeIds.push_back(id);
        }
        return 1;
    }

    ConnectionObjectEntry& entry = found->second;
    entry.pendingMask.Merge(record.currentMask);
    if (entry.state != ReplicaState::kLive) return 3;
    if (entry.pendingMask.IsClear()) return 0;
    const ChangeMask before = entry.pendingMask;

    BitWriter members(this, c.connectionId);
    members.SetReplicationRecord(&entry.pendingMask);
    members.SetPriority(mFrameStep * c.throttle);
    ::ReplicateObject(members, o);
    if (members.GetChangeMask().IsClear() || members.GetTotalBits() == 0) return 3;

    BitWriter message(this, c.connectionId);
    WriteIdMessage(message, kReplicationUpdate, entry.id);
    members.GetChangeMask().Serialize(message);
    const auto& memberBytes = members.GetBuffer();
    message.WriteBytes(memberBytes.Data(), uint32(memberBytes.Size()));
    const uint32 size = uint32(message.GetBuffer().Size());
    c.bytesOffered += size;
    if (!mDriver->HasSendBudget(c.connectionId, size)) {
        entry.pendingMask = before;
        record.priorities[c.index] *= 50.0f;
        return 3;
    }
    record.priorities[c.index] = 0;
    const int32 ticket = Send(message, c.connectionId, 0);
    if (ticket == -1) return 2;
    const ChangeMask& sent = members.GetChangeMask();
    entry.pendingMask.Subtract(sent);
    for (InFlightUpdate& update : entry.inFlight) update.sent.Subtract(sent);
    entry.inFlight.erase(std::remove_if(entry.inFlight.begin(), entry.inFlight.end(),
                                        [](const InFlightUpdate& u) { return u.sent.IsClear(); }),
                         entry.inFlight.end());
    entry.inFlight.push_back(InFlightUpdate{sent, ticket});
    WatchTicket(c, ticket, node);
    record.lastSent = mClock;
    return 2;
}

void ReplicationMgr::SendFullState(ReplicationRecord& record, ConnectionRecord& c) {
    auto it = c.objects.find(record.object.GetNode());
    // An entry still being created gets its state when the creation is
    // delivered; sending it now would announce the replica early and apply
    // the state twice.
    if (it == c.objects.end() || it->second.state != ReplicaState::kLive) return;
    SendFullStateTo(record.object.Lock(), it->second, c);
}

void ReplicationMgr::SendFullStateTo(const SmartPtr<Object>& object, ConnectionObjectEntry& entry, ConnectionRecord& c) {
    BitWriter message(this, c.connectionId);
    WriteIdMessage(message, kReplicationFullState, entry.id);
    String state;
    if (mFullStateCallback && object) mFullStateCallback(object, state);
    SerializeCountedString(message, state);
    entry.fullStateTicket = Send(message, c.connectionId, NET_SEND_RELIABLE | NET_SEND_ORDERED);
    WatchTicket(c, entry.fullStateTicket, entry.object.GetNode());
}

// ---- delivery reports -------------------------------------------------------

void ReplicationMgr::OnDelivery(const NetEvent& event) {
    ConnectionRecord* c = FindConnectionRecord(event.connection);
    if (!c) return;
    const int32 ticket = event.sequence;
    const bool delivered = event.event == NET_EVENT_DELIVERED;
    std::vector<uint16> nowLive;
    auto watched = c->byTicket.find(ticket);
    if (watched != c->byTicket.end()) {
        std::vector<SmartPtrNode*> nodes = std::move(watched->second);
        c->byTicket.erase(watched);
        for (SmartPtrNode* node : nodes) HandleDelivered(*c, node, ticket, delivered, nowLive);
    }
    if (delivered) {
        for (auto it = c->typesInFlight.begin(); it != c->typesInFlight.end();) {
            if (it->ticket != ticket) {
                ++it;
                continue;
            }
            auto sent = c->sentTypes.find(it->type);
            if (sent != c->sentTypes.end()) sent->second &= uint16(~kReplicationNamedBit);
            it = c->typesInFlight.erase(it);
        }
    }
    // Queued calls run last: they may change anything, this connection too.
    const int32 connectionId = c->connectionId;
    for (uint16 id : nowLive)
        if (ConnectionRecord* again = FindConnectionRecord(connectionId)) FlushQueuedRemoteCalls(*again, id);
}

void ReplicationMgr::HandleDelivered(ConnectionRecord& c, SmartPtrNode* node, int32 ticket, bool delivered,
                                     std::vector<uint16>& nowLive) {
    auto it = c.objects.find(node);
    if (it == c.objects.end()) return;
    ConnectionObjectEntry& entry = it->second;
    if (delivered && ticket == entry.pendingTicket) {
        entry.pendingTicket = -1;
        switch (entry.state) {
            case ReplicaState::kCreating: {
                // A record that is gone counts as one without full state.
                auto high = mHigh.find(node);
                auto low = mLow.find(node);
                const ReplicationRecord* record =
                    high != mHigh.end() ? &high->second : (low != mLow.end() ? &low->second : nullptr);
                if (record && record->usesFullState) {
                    entry.state = ReplicaState::kSendingFullState;
                    SendFullStateTo(entry.object.Lock(), entry, c);
                    entry.pendingTicket = entry.fullStateTicket;
                } else {
                    entry.state = ReplicaState::kLive;
                    nowLive.push_back(entry.id);
                }
                break;
            }
            case ReplicaState::kSendingFullState: {
                entry.state = ReplicaState::kLive;
                BitWriter message(this, c.connectionId);
                WriteIdMessage(message, kReplicationCreationComplete, entry.id);
                entry.pendingTicket = Send(message, c.connectionId, NET_SEND_RELIABLE | NET_SEND_ORDERED);
                WatchTicket(c, entry.pendingTicket, node);
                nowLive.push_back(entry.id);
                break;
            }
            case ReplicaState::kDestroying: {
                const uint16 id = entry.id;
                c.freeIds.push_back(id);
                c.byId.erase(id);
                // Calls queued for the old object must not reach the next one given the id.
                c.queuedCalls.erase(std::remove_if(c.queuedCalls.begin(), c.queuedCalls.end(),
                                                   [id](const QueuedRemoteCall& q) { return q.objectId == id; }),
                                    c.queuedCalls.end());
                c.objects.erase(it);
                return;
            }
            default: break;
        }
    }
    for (auto update = entry.inFlight.begin(); update != entry.inFlight.end();) {
        if (update->ticket != ticket) {
            ++update;
            continue;
        }
        if (!delivered) entry.pendingMask.Merge(update->sent);
        update = entry.inFlight.erase(update);
    }
}
