#pragma once
// ReplicationMgr: keeps the replicas of world objects on the clients in step
// with their masters on the server and carries remote calls between them.
// One per world taking part in a networked session, riding on the session's
// net driver (channel 3; messages in net/ReplicationMessages.h).
//
// Serving side (role 1 manager): every object registered with
// StartReplicating gets a record; each frame the high-priority records are
// scanned for changed members, sorted by their priority on each connection
// and sent; a share of the low-priority records is visited round-robin. Per
// connection an object goes Creating -> (SendingFullState ->) Live ->
// Destroying, moved on by the driver's delivery reports. Lost updates put
// their members back; an object id is reused only after its destroy was
// delivered.
//
// Receiving side: creates, updates and removes replicas (role 2) and tells
// the subscribers (ReplicaAdded, ReplicaRemoved, ReplicaStateReceived,
// ReplicaCompleted).
//
// Input is checked: a serving manager takes only remote calls, from
// connections it serves; a receiving one takes every kind, but only from its
// host connection (SetHostConnection). Created types must be concrete,
// registered classes marked replicated; ids from 0x8000 are refused; masks
// are validated; a message that ends early is logged and dropped. Remote
// calls run only in the direction they were registered for, and on a server
// only when the owner filter accepts the sender for the target.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/Math/Vector.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Types.h"
#include "net/BitStream.h"
#include "net/ChangeMask.h"
#include "net/ConnectionBandwidth.h"
#include "net/RpcRegistry.h"
#include "types/Object.h"
#include "types/ReplicatedVar.h"
#include "types/Setting.h"
#include "types/TypeDecl.h"

class NetDriver;
class NetDriverImpl;
struct CreationRecord;
struct NetEvent;

// Section "Network".
extern BoolSetting gUsePriorityLists;                 // true
extern IntSetting gMinLowPriorityObjsPerFrame;        // 10
extern IntSetting gPercentLowPriorityObjsPerFrame;    // 10, used clamped to 1-100
extern BoolSetting gBumpPriorityWhenPortFires;        // false
extern FloatSetting gReplicationTimeBudget;           // 3.0 seconds
extern BoolSetting gUseRootDirtyFlag;                 // true
extern IntSetting gReplicationPerFrameWarningLevel;   // 0, not read

// Raised while work every machine does in answer to replicated state runs
// (a replicated member's change callback); master-only code clears it
// around its call (ChangeCallbackScope(false)).
bool IsReplicationNotifying();

constexpr uint16 kReplicationNullRef = 0xFFFF;
constexpr uint16 kReplicationNoValue = 0xFFFE;
constexpr uint16 kReplicationNamedBit = 0x8000;
constexpr uint32 kReplicationMaxConnections = 32;
constexpr uint32 kReplicationMaxQueuedCalls = 8;

enum ReplicaEventKind : int32 {
    kReplicaAdded = 0,
    kReplicaRemoved = 1,
    kReplicaStateReceived = 2,
    kReplicaCompleted = 3,
};

struct ReplicaEvent {
    int32 event;
    SmartPtr<Object> object;
};

// How the creation record reads and sets a world entity's placement; the
// world installs it (objects of other types travel with zero vectors).
struct ReplicaTransformAccess {
    ObjectType* entityType = nullptr;
    void (*get)(const Object& object, Vector& position, Vector& rotation) = nullptr;
    // position, rotation, zero linear and angular velocity
    void (*set)(Object& object, const Vector& position, const Vector& rotation) = nullptr;
};

enum class ReplicaState : int32 { kNone = 0, kCreating = 1, kSendingFullState = 3, kLive = 4, kDestroying = 5 };

struct ReplicationRecord {
    ChangeMask currentMask;
    ChangeMask everDirtyMask;
    WeakPtr<Object> object;
    uint32 onDemand = 0;
    float lastSent = 0;
    float lastChanged = 0;
    float priorities[kReplicationMaxConnections] = {};
    float demotionDelay = 1.0f;
    bool fullStatePending = false;
    bool usesFullState = false;
    bool destroyed = false;  // ObjectDestroyed ran; the next pass erases the record
};

struct InFlightUpdate {
    ChangeMask sent;
    int32 ticket;
};

struct ConnectionObjectEntry {
    WeakPtr<Object> object;
    uint16 id = 0;
    ChangeMask pendingMask;
    ReplicaState state = ReplicaState::kNone;
    int32 pendingTicket = -1;
    int32 fullStateTicket = -1;
    std::vector<InFlightUpdate> inFlight;
};

struct QueuedRemoteCall {
    uint16 objectId;
    std::vector<uint8> message;
};

struct ConnectionRecord : ConnectionBandwidth {
    int32 connectionId = -1;
    int32 index = 0;
    WeakPtr<Object> viewer;
    std::map<SmartPtrNode*, ConnectionObjectEntry> objects;
    // Entries waiting on a ticket (their pending or full-state ticket, or an
    // update in flight); a delivery report visits only these.
    std::unordered_map<int32, std::vector<SmartPtrNode*>> byTicket;
    std::unordered_map<uint16, SmartPtrNode*> byId;
    uint16 nextObjectId = 0;
    bool local = false;
    bool outOfIdsLogged = false;
    std::vector<uint16> freeIds;
    std::map<ObjectType*, uint16> sentTypes;   // bit 15 set until delivered
    std::map<uint16, ObjectType*> sentTypesById;
    struct TypeInFlight {
        uint16 id;
        String path;
        int32 ticket;
        ObjectType* type;
    };
    std::vector<TypeInFlight> typesInFlight;
    std::vector<QueuedRemoteCall> queuedCalls;
};

struct ReplicaEntry {
    WeakPtr<Object> replica;
    uint16 id = 0;
    ChangeMask lastUpdateMask;
    uint8 onDemand = 0;
};

class ReplicationMgr : public Object, private ReplicationReferenceResolver {
    NS_DECLARE_CLASS(ReplicationMgr, Object)
public:
    using FullStateCallback = std::function<void(const SmartPtr<Object>& object, String& state)>;
    using ReplicaCallback = std::function<void(const ReplicaEvent& event)>;
    // Whether the sender (a connection id) may run a call on the target.
    using OwnerFilter = std::function<bool(const Object& target, int32 connection)>;

    ReplicationMgr();
    ~ReplicationMgr() override;

    // ---- set-up and frame ----
    // Binds the manager to the session's driver; a driver without the
    // connection machinery (a null driver) leaves it unbound.
    void Init(NetDriver* driver, bool enabled);
    void Update(float dt);
    void AddConnection(int32 connectionId);
    void RemoveConnection(int32 connectionId);
    void SetConnectionViewer(int32 connectionId, const WeakPtr<Object>& viewer);
    void BindResolver(int32 connectionId) { mBoundConnection = connectionId; }
    // The receiving side takes messages only from this connection (-1: none).
    void SetHostConnection(int32 connectionId) { mHostConnection = connectionId; }
    int32 GetHostConnection() const { return mHostConnection; }
    void SetOwnerFilter(OwnerFilter filter) { mOwnerFilter = std::move(filter); }
    void SetFullStateCallback(FullStateCallback callback) { mFullStateCallback = std::move(callback); }
    static void SetTransformAccess(const ReplicaTransformAccess& access);
    static const ReplicaTransformAccess& GetTransformAccess();

    // ---- master side ----
    void StartReplicating(const SmartPtr<Object>& object, uint32 onDemand);
    void ObjectDestroyed(const SmartPtr<Object>& object);
    void RequestFullState(const SmartPtr<Object>& object);
    void BumpPriority(const SmartPtr<Object>& object, float seconds);
    void OnPortFired(const SmartPtr<Object>& object);
    void SuppressDestroyMessages() { mDestroyMessagesSuppressed = true; }

    ReplicationRecord* FindRecord(const Object* object);
    ConnectionRecord* FindConnectionRecord(int32 connectionId);
    ConnectionObjectEntry* FindConnectionEntry(const Object* object, int32 connectionId);
    uint16 GetIdForConnection(const Object* object, int32 connectionId);
    bool IsInHighPriorityList(const Object* object) const;
    uint32 GetHighPriorityCount() const { return uint32(mHigh.size()); }
    uint32 GetLowPriorityCount() const { return uint32(mLow.size()); }
    float GetClock() const { return mClock; }

    // ---- replica side ----
    void OnMessage(const NetEvent& event);
    void AddReplicaEventSubscriber(int32 event, ReplicaCallback callback, const WeakPtr<Object>& owner = WeakPtr<Object>());
    template <class T>
    void AddReplicaEventSubscriber(const SmartPtr<T>& target, void (T::*member)(const ReplicaEvent&), int32 event) {
        WeakPtr<Object> weak(target);
        AddReplicaEventSubscriber(
            event,
            [weak, member](const ReplicaEvent& e) {
                if (Object* o = weak.Get()) (static_cast<T*>(o)->*member)(e);
            },
            weak);
    }
    void NotifyReplicaEvent(const ReplicaEvent& event);
    void DestroyAllReplicas();
    void SetReachedFence() { mReachedFence = true; }
    bool HasReachedFence() const { return mReachedFence; }
    void ResetFence();
    void AddNamedObject(const SmartPtr<Object>& object);
    void RemoveNamedObject(const SmartPtr<Object>& object);
    uint16 GetNamedObjectId(const Object* object) const;
    // A level object waiting for the creation record of its key; one per
    // key, the latest kept.
    void AddPendingObject(uint32 key, const SmartPtr<Object>& object);
    SmartPtr<Object> TakePendingObject(uint32 key);
    const ReplicaEntry* FindReplicaEntry(const Object* object) const;
    const ReplicaEntry* FindReplicaById(uint16 id) const;
    SmartPtr<Object> FindObjectOnConnection(uint16 id, int32 connectionId);
    uint32 GetReplicaCount() const { return uint32(mReplicas.size()); }
    // The key a creation record carries: CRC-32 of the full name followed by
    // the type's path.
    static uint32 MakeObjectKey(const Object& object);

    // ---- remote calls ----
    // Sends Method(args...) on target to the connection's counterpart; on a
    // connection served inside this process in a networked session the call
    // runs here directly. False when nothing was sent or run.
    template <auto Method, class... Args>
    bool SendRemoteCall(const SmartPtr<Object>& target, int32 connectionId, int32 flags, bool delta, Args... args);
    bool ReceiveRemoteCall(BitReader& stream, int32 connectionId);
    // The connection is served inside this process (a listen server's own
    // client).
    bool IsInProcessConnection(int32 connectionId) const;

private:
    friend class ReplicationMgrTestAccess;
    using RecordMap = std::map<SmartPtrNode*, ReplicationRecord>;

    // ---- ReplicationReferenceResolver ----
    void ReadObjectRef(WeakPtr<Object>& destination, const ObjectType* type, BitStream& stream) override;
    void WriteObjectRef(const WeakPtr<Object>& object, BitStream& stream) override;
    void WriteTypeRef(ObjectType* type, BitStream& stream) override;
    void ReadTypeRef(ObjectType*& destination, BitStream& stream) override;

    // ---- serving side ----
    bool IsNetReplicated() const;
    bool IsServed(const ConnectionRecord& c) const;
    bool IsOnlyLocal() const;
    bool UpdateChangeMask(ReplicationRecord& record);
    void ReplicateHighPriority();
    void ReplicateLowPriority();
    bool ReplicateObject(ReplicationRecord& record);
    int32 ReplicateToConnection(ReplicationRecord& record, ConnectionRecord& c);
    void SendFullState(ReplicationRecord& record, ConnectionRecord& c);
    void SendFullStateTo(const SmartPtr<Object>& object, ConnectionObjectEntry& entry, ConnectionRecord& c);
    void OnDelivery(const NetEvent& event);
    void HandleDelivered(ConnectionRecord& c, SmartPtrNode* node, int32 ticket, bool delivered, std::vector<uint16>& nowLive);
    bool IsDriverAlive() const;
    void WatchTicket(ConnectionRecord& c, int32 ticket, SmartPtrNode* node);
    void UpdateBandwidth(float dt);
    void SendTypeName(ConnectionRecord& c, ObjectType* type);
    void FlushQueuedRemoteCalls(ConnectionRecord& c, uint16 id);
    int32 Send(BitWriter& message, int32 connectionId, int32 flags);

    // ---- receiving side ----
    void ReceiveCreation(BitReader& stream);
    void ReceiveUpdate(BitReader& stream);
    void ReceiveFullState(BitReader& stream);
    void ReceiveTypeName(BitReader& stream);
    void FinishReplicaCreation(const CreationRecord& record, const SmartPtr<Object>& object);
    void DestroyReplicaById(uint16 id);
    bool ApplyMemberBlock(Object& object, const ChangeMask& mask, const std::vector<uint8>& data);
    ReplicaEntry* FindLiveReplica(uint16 id);
    bool MayRun(const RpcDesc& desc, const Object& target, int32 connectionId) const;
    uint16 FindRemoteCallObjectId(const SmartPtr<Object>& target, int32 connectionId);
    bool SendRemoteCallMessage(BitWriter& message, int32 connectionId, int32 flags);
    bool RunsLocally(const Object& target, int32 connectionId) const;

    bool mInitialised = false;
    bool mEnabled = true;
    RecordMap mHigh;
    RecordMap mLow;
    RecordMap::iterator mLowCursor;
    std::map<uint16, ReplicaEntry> mReplicas;
    std::vector<SmartPtr<Object>> mReferencedOnly;
    std::vector<std::unique_ptr<ConnectionRecord>> mConnections;
    std::vector<int32> mFreeIndices;
    NetDriverImpl* mDriver = nullptr;
    WeakPtr<Object> mDriverHandle;
    std::vector<int32> mHandlerHandles;
    int32 mBoundConnection = -1;
    int32 mHostConnection = -1;
    struct Subscriber {
        int32 event;
        ReplicaCallback callback;
        WeakPtr<Object> owner;
        bool owned;
    };
    std::vector<Subscriber> mSubscribers;
    std::vector<ReplicaEvent> mParked;
    FullStateCallback mFullStateCallback;
    OwnerFilter mOwnerFilter;
    float mFrameStep = 1.0f / 30.0f;
    float mClock = 0;
    std::map<ObjectType*, uint16> mReceivedTypes;
    std::map<uint16, ObjectType*> mReceivedTypesById;
    std::vector<WeakPtr<Object>> mNamedObjects;
    bool mDestroyMessagesSuppressed = false;
    bool mReachedFence = false;
    struct Pending {
        uint32 key;
        SmartPtr<Object> object;
    };
    std::vector<Pending> mPendingObjects;
    // Refused and malformed messages are logged at most once a second per
    // peer (by address), with how many were left out since the last line.
    struct RefusalNote {
        int64 lastTicks = 0;
        uint32 suppressed = 0;
    };
    std::unordered_map<std::string, RefusalNote> mRefusalNotes;
    // Across peers: at most a few lines a second; the rest are counted and
    // summed up in one line when the next second starts.
    int64 mRefusalSecondStart = 0;
    uint32 mRefusalLinesThisSecond = 0;
    uint32 mRefusalsLeftOut = 0;
    void ReportRefused(int32 connectionId, const char* text, uint8 kind);
};

// ---------------------------------------------------------------------------

template <auto Method, class... Args>
bool ReplicationMgr::SendRemoteCall(const SmartPtr<Object>& target, int32 connectionId, int32 flags, bool delta, Args... args) {
    Object* object = target.Get();
    if (!object) return false;
    if (RunsLocally(*object, connectionId)) {
        ChangeCallbackScope notMaster(false);
        using Class = typename RpcMemberClass<decltype(Method)>::Type;
        (static_cast<Class*>(object)->*Method)(args...);
        return true;
    }
    if (!mInitialised) return false;
    const uint16 callId = RpcRegistry::Get().FindId<Method>();
    if (callId == kInvalidRpcId) return false;
    const uint16 objectId = FindRemoteCallObjectId(target, connectionId);
    if (objectId == kReplicationNullRef) return false;
    BindResolver(connectionId);
    BitWriter message(this, -1);
    uint8 kind = 5;
    uint16 call = callId;
    uint16 id = objectId;
    uint8 deltaBit = delta ? 1 : 0;
    message.SerializeUInt8(kind);
    message.SerializeUInt16(call);
    message.SerializeUInt16(id);
    message.SerializeBit(&deltaBit);
    if (delta) {
        BitWriter arguments(this, -1);
        arguments.SetPriority(-1.0f);
        WriteRpcArguments(arguments, args...);
        if (arguments.GetChangeMask().IsClear()) return false;
        arguments.GetChangeMask().Serialize(message);
        const auto& bytes = arguments.GetBuffer();
        message.WriteBytes(bytes.Data(), uint32(bytes.Size()));
    } else {
        message.mForceAll = true;
        WriteRpcArguments(message, args...);
    }
    return SendRemoteCallMessage(message, connectionId, flags);
}
