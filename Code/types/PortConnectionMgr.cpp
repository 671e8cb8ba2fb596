#include "types/PortConnectionMgr.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "Base/Memory.h"
#include "types/Object.h"
#include "types/Ports.h"

namespace {

// Keys are ordered by the address of their control block.
struct NodeOrder {
    bool operator()(const WeakPtr<Object>& a, const WeakPtr<Object>& b) const { return a.GetNode() < b.GetNode(); }
};

using ConnectionPtr = SmartPtr<PortConnection>;
using ConnectionMap = std::multimap<WeakPtr<Object>, ConnectionPtr, NodeOrder,
                                   StlAllocator<std::pair<const WeakPtr<Object>, ConnectionPtr>, BaseHeap>>;

struct ConnectionFlags {
    WeakPtr<Object> mObject;
    uint8 mFlags = 0;
};

// Inserts in front of the entries already stored under the key, so that equal
// keys are ordered newest first.
void InsertNewest(ConnectionMap& map, const WeakPtr<Object>& key, const ConnectionPtr& connection) {
    map.emplace_hint(map.lower_bound(key), key, connection);
}

// Erases the entry of key that holds exactly connection.
void EraseEntry(ConnectionMap& map, const WeakPtr<Object>& key, const PortConnection* connection) {
    auto range = map.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second.Get() == connection) {
            map.erase(it);
            return;
        }
    }
}

class PortConnectionMgrImpl final : public PortConnectionMgr {
public:
    PortConnectionMgrImpl() {
        mPending.Reserve(8);
        // The first table makes "DynamicOutPort" findable for every type.
        RegisterOutPort(GetDynamicOutPort());
    }

    ~PortConnectionMgrImpl() override {
        mListeners.Clear();
        mPending.Clear();
        mConnectionFlags.clear();
        mBySource.clear();
        mByTarget.clear();
        mSelf.Reset();
    }

    void GetSelf(WeakPtr<PortConnectionMgr>& out) const override { out = mSelf; }
    void SetSuspended(bool suspended) override { mSuspended = suspended; }
    bool IsSuspended() const override { return mSuspended; }

    bool Connect(const WeakPtr<Object>& source, PortDecl* outPort, const WeakPtr<Object>& target,
                 PortDecl* inPort) override {
        auto range = mBySource.equal_range(source);
        for (auto it = range.first; it != range.second; ++it) {
            const PortConnection* c = it->second.Get();
            if (c->mOutPort == outPort && c->mTarget == target && c->mInPort == inPort) return false;
        }
        ConnectionPtr connection = MakeSmart<PortConnection>();
        connection->mSource = source;
        connection->mOutPort = outPort;
        connection->mTarget = target;
        connection->mInPort = inPort;
        InsertNewest(mBySource, source, connection);
        InsertNewest(mByTarget, target, connection);
        AddFlag(source, kPortFlagSource);
        AddFlag(target, kPortFlagTarget);
        return true;
    }

    void Fire(const WeakPtr<Object>& source, PortDecl* outPort) override {
        if (mSuspended) return;
        const bool wasFiring = mFiring;
        mFiring = true;

        auto range = mBySource.equal_range(source);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second->mOutPort == outPort && !IsPending(it->second.Get())) mPending.PushBack(it->second);

        if (wasFiring) return;  // the outermost firing runs what was queued

        if (mPending.IsEmpty()) {
            PortConnection record;
            record.mSource = source;
            record.mOutPort = outPort;
            TellListeners(record);
        } else {
            for (size_t i = 0; i < mPending.Size(); ++i) {
                ConnectionPtr connection = mPending[i];
                if (connection->mTarget.IsValid() && connection->mInPort) connection->mInPort->Invoke(connection->mTarget);
                TellListeners(*connection);
            }
        }
        // Emptied without giving up its storage: ordinary firings do not allocate.
        mPending.Erase(mPending.begin(), mPending.end());
        mFiring = false;
    }

    void FireDynamic(const WeakPtr<Object>& source, const WeakPtr<Object>& target, Symbol inPortName) override {
        Object* object = target.Get();
        if (!object) return;
        PortDecl* inPort = nullptr;
        if (!FindInPort(object->GetType(), inPortName, inPort)) return;
        PortDecl* dynamic = GetDynamicOutPort();
        Connect(source, dynamic, target, inPort);
        Fire(source, dynamic);
        DisconnectOutPort(source, dynamic);
    }

    // Keys are copied first: the caller's handle may live inside a connection
    // that is about to go.
    bool DisconnectOutPort(const WeakPtr<Object>& sourceRef, PortDecl* outPort) override {
        const WeakPtr<Object> source(sourceRef);
        bool removed = false;
        auto range = mBySource.equal_range(source);
        for (auto it = range.first; it != range.second;) {
            if (it->second->mOutPort != outPort) {
                ++it;
                continue;
            }
            EraseEntry(mByTarget, it->second->mTarget, it->second.Get());
            it = mBySource.erase(it);
            removed = true;
        }
        return removed;
    }

    bool DisconnectInPort(const WeakPtr<Object>& targetRef, PortDecl* inPort) override {
        const WeakPtr<Object> target(targetRef);
        bool removed = false;
        auto range = mByTarget.equal_range(target);
        for (auto it = range.first; it != range.second;) {
            if (it->second->mInPort != inPort) {
                ++it;
                continue;
            }
            EraseEntry(mBySource, it->second->mSource, it->second.Get());
            it = mByTarget.erase(it);
            removed = true;
        }
        return removed;
    }

    void DisconnectAll(const WeakPtr<Object>& object) override {
        const WeakPtr<Object> key(object);
        auto sources = mBySource.equal_range(key);
        for (auto it = sources.first; it != sources.second;) {
            EraseEntry(mByTarget, it->second->mTarget, it->second.Get());
            it = mBySource.erase(it);
        }
        auto targets = mByTarget.equal_range(key);
        for (auto it = targets.first; it != targets.second;) {
            EraseEntry(mBySource, it->second->mSource, it->second.Get());
            it = mByTarget.erase(it);
        }
    }

    void GetTargets(const WeakPtr<Object>& source, PortDecl* outPort, Array<PortTarget>& out) const override {
        auto range = mBySource.equal_range(source);
        for (auto it = range.first; it != range.second; ++it) {
            const PortConnection* c = it->second.Get();
            if (c->mOutPort != outPort || !c->mTarget.IsValid()) continue;
            PortTarget entry;
            entry.mTarget = c->mTarget;
            entry.mInPort = c->mInPort;
            out.PushBack(entry);
        }
    }

    void GetSources(const WeakPtr<Object>& target, PortDecl* inPort, Array<PortSource>& out) const override {
        auto range = mByTarget.equal_range(target);
        for (auto it = range.first; it != range.second; ++it) {
            const PortConnection* c = it->second.Get();
            if (c->mInPort != inPort || !c->mSource.IsValid()) continue;
            PortSource entry;
            entry.mSource = c->mSource;
            entry.mOutPort = c->mOutPort;
            out.PushBack(entry);
        }
    }

    bool HasConnectionFlag(const WeakPtr<Object>& object, uint8 mask) const override {
        const ConnectionFlags* entry = FindFlags(object.GetNode());
        return entry && (entry->mFlags & mask) != 0;
    }

    void ClearConnectionFlags() override { mConnectionFlags.clear(); }

    void GetAllConnections(Array<ConnectionPtr>& out) const override {
        out.Clear();
        for (const auto& entry : mBySource) out.PushBack(entry.second);
    }

    void AddListener(PortListener listener) override {
        for (const PortListener& existing : mListeners)
            if (CallbacksEqual(existing, listener)) return;
        mListeners.PushBack(listener);
    }

    void RemoveListeners(const WeakPtr<Object>& object) override {
        void* target = object.Get();
        for (size_t i = 0; i < mListeners.Size();) {
            if (!mListeners[i].IsEmpty() && mListeners[i].GetObject() == target)
                mListeners.Erase(mListeners.begin() + i);
            else
                ++i;
        }
    }

    WeakPtr<PortConnectionMgr> mSelf;

private:
    bool IsPending(const PortConnection* connection) const {
        for (const ConnectionPtr& p : mPending)
            if (p.Get() == connection) return true;
        return false;
    }

    // Gives every listener the record, in list order. Listeners whose object
    // is gone are dropped on the way. Each call goes through a copy of the
    // listener, so a listener may add or remove listeners while it runs.
    void TellListeners(const PortConnection& record) {
        for (size_t i = 0; i < mListeners.Size();) {
            if (!mListeners[i].IsValid()) {
                mListeners.Erase(mListeners.begin() + i);
                continue;
            }
            PortListener listener(mListeners[i]);
            listener.Invoke(record);
            ++i;
        }
    }

    const ConnectionFlags* FindFlags(const SmartPtrNode* node) const {
        auto it = mConnectionFlags.find(node);
        return it != mConnectionFlags.end() ? &it->second : nullptr;
    }
    // One hash look-up per connection end: linking a level's connections
    // stays linear in their number.
    void AddFlag(const WeakPtr<Object>& object, uint8 bit) {
        auto [it, added] = mConnectionFlags.try_emplace(object.GetNode());
        if (added) it->second.mObject = object;
        it->second.mFlags |= bit;
    }

    ConnectionMap mBySource;
    ConnectionMap mByTarget;
    std::unordered_map<const SmartPtrNode*, ConnectionFlags, std::hash<const SmartPtrNode*>,
                       std::equal_to<const SmartPtrNode*>,
                       StlAllocator<std::pair<const SmartPtrNode* const, ConnectionFlags>, BaseHeap>>
        mConnectionFlags;
    HeapArray<ConnectionPtr, BaseHeap> mPending;
    bool mFiring = false;
    bool mSuspended = false;
    HeapArray<PortListener, BaseHeap> mListeners;
};

}  // namespace

PortConnectionMgr::~PortConnectionMgr() = default;

void CreatePortConnectionMgr(SmartPtr<PortConnectionMgr>& out) {
    SmartPtr<PortConnectionMgrImpl> table = MakeSmart<PortConnectionMgrImpl>();
    out = table;
    table->mSelf = out;
}
