#include "world/EventScheduler.h"

#include <cmath>
#include <cstring>

#include "Base/String.h"

EventScheduler::EventScheduler()
    : mBroadcastCount(0), mScheduledCount(0), mNow(0.0), mBroadcastDepth(0) {}

// Members go in reverse order: self, the per-target indexes, the scheduled
// list (its callbacks and targets), then the subscriptions. Nothing is called.
EventScheduler::~EventScheduler() { mSelf.Reset(); }

Symbol EventScheduler::MakeAbsolute(Symbol name, const Object* scopeOwner) {
    const char* text = name.c_str();
    if (text[0] == '/' || !scopeOwner) return name;
    Symbol scope = scopeOwner->GetScope();
    if (scope.IsEmpty()) return name;
    String full(scope.c_str());
    full.AppendCStr(text);
    return Symbol(full);
}

void EventScheduler::Subscribe(const EventCallback& callback, Symbol name, WeakPtr<Object> target) {
    if (name.IsEmpty()) return;
    // A dead target has no scope; its relative name is kept as it is.
    Symbol absolute = MakeAbsolute(name, target.Get());
    SubscriptionPos position = mSubscriptions.emplace(absolute, static_cast<const InlineFunctor&>(callback));
    TargetSubscriptions& index = mSubscriptionsByTarget[target.GetNode()];
    if (index.mTarget.GetNode() != target.GetNode()) index.mTarget = target;
    index.mPositions.PushBack(position);
}

void EventScheduler::Unsubscribe(WeakPtr<Object> target) {
    auto found = mSubscriptionsByTarget.find(target.GetNode());
    if (found == mSubscriptionsByTarget.end()) return;
    for (SubscriptionPos position : found->second.mPositions) {
        if (mBroadcastDepth > 0) {
            position->second.DestroyOwnedObject();
            mDeferredErases.PushBack(position);
        } else {
            mSubscriptions.erase(position);
        }
    }
    mSubscriptionsByTarget.erase(found);
}

void EventScheduler::FlushDeferredErases() {
    for (SubscriptionPos position : mDeferredErases) mSubscriptions.erase(position);
    mDeferredErases.Clear();
}

void EventScheduler::Broadcast(WeakPtr<Object> sender, Symbol name, void* data) {
    Symbol absolute = MakeAbsolute(name, sender.Get());
    auto range = mSubscriptions.equal_range(absolute);
    if (range.first == range.second) return;
    // The matching subscriptions are fixed before any callback runs: callbacks
    // may subscribe and unsubscribe; removed ones are emptied (and skipped)
    // and leave the map when the outermost broadcast ends.
    InlineArray<SubscriptionPos, 16, BaseHeap> matches;
    for (SubscriptionPos it = range.first; it != range.second; ++it) matches.PushBack(it);
    ++mBroadcastDepth;
    for (SubscriptionPos position : matches) {
        const InlineFunctor& callback = position->second;
        if (!callback.IsValid()) continue;
        static_cast<CallableOf<void, void*, Symbol>*>(callback.GetCallable())->Invoke(data, name);
        ++mBroadcastCount;
    }
    if (--mBroadcastDepth == 0 && !mDeferredErases.IsEmpty()) FlushDeferredErases();
}

void EventScheduler::ScheduleCallback(const ScheduledCallback& callback, float delay, WeakPtr<Object> target) {
    float due = float(mNow + double(delay));
    // First entry whose time is at least due.
    EntryPos position = mScheduled.begin();
    while (position != mScheduled.end() && position->mTime < due) ++position;
    if (position != mScheduled.end() && position->mTarget.GetNode() == target.GetNode() &&
        CallbacksEqual(position->mCallback, callback)) {
        float t = position->mTime;
        float scale = std::fmax(1.0f, std::fmax(std::fabs(t), std::fabs(due)));
        if (std::fabs(t - due) <= scale * 0.000001f) return;
    }
    EntryPos entry = mScheduled.Emplace(position, ScheduledEntry{target, callback, due});
    mScheduledByTarget[target.GetNode()].PushBack(entry);
}

// Unlinks an entry, destroying its callback and releasing its target; the node
// goes to the list's free ring.
void EventScheduler::RemoveEntry(EntryPos position) { mScheduled.Erase(position); }

void EventScheduler::CancelCallback(WeakPtr<Object> target, const InlineFunctor& callback) {
    auto found = mScheduledByTarget.find(target.GetNode());
    if (found == mScheduledByTarget.end()) return;
    auto& entries = found->second;
    for (size_t i = 0; i < entries.Size();) {
        EntryPos position = entries[i];
        if (position->mTarget.GetNode() == target.GetNode() && CallbacksEqual(position->mCallback, callback)) {
            RemoveEntry(position);
            entries.Erase(entries.begin() + i);
        } else {
            ++i;
        }
    }
    if (entries.IsEmpty()) mScheduledByTarget.erase(found);
}

void EventScheduler::CancelCallbacks(WeakPtr<Object> target) {
    auto found = mScheduledByTarget.find(target.GetNode());
    if (found == mScheduledByTarget.end()) return;
    for (EntryPos position : found->second) RemoveEntry(position);
    mScheduledByTarget.erase(found);
}

void EventScheduler::RemoveTarget(WeakPtr<Object> target) {
    Unsubscribe(target);
    CancelCallbacks(target);
}

void EventScheduler::Update(float dt) {
    while (!mScheduled.IsEmpty() && double(mScheduled.Front().mTime) <= mNow) {
        EntryPos first = mScheduled.begin();
        WeakPtr<Object> target = first->mTarget;
        ScheduledCallback callback;
        static_cast<InlineFunctor&>(callback) = first->mCallback;

        auto found = mScheduledByTarget.find(target.GetNode());
        if (found != mScheduledByTarget.end()) {
            auto& entries = found->second;
            for (size_t i = 0; i < entries.Size(); ++i) {
                if (entries[i] == first) {
                    entries.Erase(entries.begin() + i);
                    break;
                }
            }
            if (entries.IsEmpty()) mScheduledByTarget.erase(found);
        }
        RemoveEntry(first);

        if (callback.IsValid()) {
            callback.Invoke();
            ++mScheduledCount;
        }
    }
    if (mScheduled.IsEmpty())
        mNow = 0.0;
    else
        mNow += double(dt);
}

size_t EventScheduler::GetPendingCount(const WeakPtr<Object>& target) const {
    auto found = mScheduledByTarget.find(target.GetNode());
    return found == mScheduledByTarget.end() ? 0 : found->second.Size();
}

size_t EventScheduler::GetSubscriptionCount(const WeakPtr<Object>& target) const {
    auto found = mSubscriptionsByTarget.find(target.GetNode());
    return found == mSubscriptionsByTarget.end() ? 0 : found->second.mPositions.Size();
}

SmartPtr<EventScheduler> CreateEventScheduler() {
    SmartPtr<EventScheduler> scheduler = MakeSmart<EventScheduler>();
    scheduler->SetSelf(scheduler.GetNode());
    return scheduler;
}
