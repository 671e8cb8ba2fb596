#pragma once
// EventScheduler: a world's event queue.
//
// Named events: an object subscribes a callback to an event name; a broadcast
// of the name calls every live subscriber at once, in subscription order, as
// callback(data, name). Names that do not begin with "/" are relative: the
// object's scope text is put in front of them (the subscriber's scope when
// subscribing, the sender's when broadcasting); the callback receives the
// name as the broadcaster passed it.
//
// Scheduled callbacks: callback() runs after a delay in seconds on the
// scheduler's clock, which the owner advances once per frame with Update(dt).
// Entries are kept in ascending due time; among equal due times the one
// scheduled last runs first. The clock runs only while something is scheduled:
// it is 0.0 while the queue is empty and goes back to 0.0 when an Update
// empties it, so a delay counts from the clock at the time of the call.
//
// Callbacks hold weak handles: a destroyed target is skipped, never kept
// alive. RemoveTarget drops everything of one target when it leaves the world.
// Callbacks may subscribe, unsubscribe, schedule and cancel anything (their own
// entry included) but must not destroy the scheduler itself. Main thread only.
#include <map>

#include "Base/Array.h"
#include "Base/Callback.h"
#include "Base/InlineArray.h"
#include "Base/List.h"
#include "Base/SmartPtr.h"
#include "Base/Symbol.h"
#include "types/Object.h"

// callback(data, name) of a subscription.
using EventCallback = SmartCallback2<void, void*, Symbol>;
// callback() of a scheduled entry.
using ScheduledCallback = SmartCallback0<void>;

class EventScheduler {
public:
    struct ScheduledEntry {
        WeakPtr<Object> mTarget;
        InlineFunctor mCallback;
        float mTime;  // due time on the scheduler's clock
    };

    EventScheduler();
    virtual ~EventScheduler();
    EventScheduler(const EventScheduler&) = delete;
    EventScheduler& operator=(const EventScheduler&) = delete;

    // An empty name is ignored.
    void Subscribe(const EventCallback& callback, Symbol name, WeakPtr<Object> target);
    // Removes every subscription of target.
    void Unsubscribe(WeakPtr<Object> target);
    void Broadcast(WeakPtr<Object> sender, Symbol name, void* data);

    void ScheduleCallback(const ScheduledCallback& callback, float delay, WeakPtr<Object> target);
    // Removes target's scheduled entries whose callback equals callback.
    void CancelCallback(WeakPtr<Object> target, const InlineFunctor& callback);
    // Removes every scheduled entry of target.
    void CancelCallbacks(WeakPtr<Object> target);
    // Unsubscribe, then CancelCallbacks.
    void RemoveTarget(WeakPtr<Object> target);

    // Runs the due entries in time order, then advances the clock by dt (or
    // resets it to 0.0 when nothing is left).
    void Update(float dt);

    // A new weak handle to this scheduler.
    WeakPtr<EventScheduler> GetSelf() const { return mSelf; }
    void SetSelf(SmartPtrNode* node) { mSelf = WeakPtr<EventScheduler>(node); }

    double GetTime() const { return mNow; }
    uint32 GetBroadcastCount() const { return mBroadcastCount; }
    uint32 GetScheduledCount() const { return mScheduledCount; }
    size_t GetPendingCount() const { return mScheduled.Count(); }
    size_t GetSubscriptionCount() const { return mSubscriptions.size(); }
    size_t GetPendingCount(const WeakPtr<Object>& target) const;
    size_t GetSubscriptionCount(const WeakPtr<Object>& target) const;

private:
    // Subscriptions are ordered by the identity of their name.
    struct SymbolIdentityLess {
        bool operator()(Symbol a, Symbol b) const { return a.c_str() < b.c_str(); }
    };
    using SubscriptionMap = std::multimap<Symbol, InlineFunctor, SymbolIdentityLess,
                                          StlAllocator<std::pair<const Symbol, InlineFunctor>, BaseHeap>>;
    using SubscriptionPos = SubscriptionMap::iterator;
    struct TargetSubscriptions {
        WeakPtr<Object> mTarget;  // keeps the key node from being reused while listed
        HeapArray<SubscriptionPos, BaseHeap> mPositions;
    };
    using EntryList = List<ScheduledEntry, BaseHeap>;
    using EntryPos = EntryList::iterator;
    using NodeLess = std::less<SmartPtrNode*>;
    using SubscriptionIndex =
        std::map<SmartPtrNode*, TargetSubscriptions, NodeLess,
                 StlAllocator<std::pair<SmartPtrNode* const, TargetSubscriptions>, BaseHeap>>;
    using ScheduledIndex =
        std::map<SmartPtrNode*, InlineArray<EntryPos, 4, BaseHeap>, NodeLess,
                 StlAllocator<std::pair<SmartPtrNode* const, InlineArray<EntryPos, 4, BaseHeap>>, BaseHeap>>;

    static Symbol MakeAbsolute(Symbol name, const Object* scopeOwner);
    void RemoveEntry(EntryPos position);
    void FlushDeferredErases();

    SubscriptionMap mSubscriptions;
    uint32 mBroadcastCount;
    EntryList mScheduled;
    uint32 mScheduledCount;
    SubscriptionIndex mSubscriptionsByTarget;
    ScheduledIndex mScheduledByTarget;
    WeakPtr<EventScheduler> mSelf;
    double mNow;

    // Broadcasts in progress, and subscriptions removed meanwhile (their
    // callbacks are emptied at once; the map entries go when the outermost
    // broadcast ends, so its iteration stays valid).
    uint32 mBroadcastDepth;
    HeapArray<SubscriptionPos, BaseHeap> mDeferredErases;
};

// Allocates a scheduler from the "Base" heap, wraps it in a new handle and
// points its self handle at that handle's node.
SmartPtr<EventScheduler> CreateEventScheduler();
