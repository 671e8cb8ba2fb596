#include "types/ReplicatedVar.h"

#include "Base/Math/MathTypes.h"
#include "types/Archive.h"
#include "types/Object.h"

bool gInChangeCallback = false;

namespace {

// Tracker handling of a value that has just been read while loading.
void AfterLoad(Archive& archive, ChangeTracker& tracker, bool hadValue) {
    if (archive.mLoadClearsChanges)
        tracker.ClearChanged();
    else if (hadValue)
        tracker.MarkChanged();
}

}  // namespace

bool ReplicatedVector::Set(const Vector& value) {
    // Relative tolerance of one component: max(|old|, |new|, 1) * 1e-6.
    if (NearlyEqual(mValue.x, value.x) && NearlyEqual(mValue.y, value.y) && NearlyEqual(mValue.z, value.z)) return false;
    mValue = value;
    mTracker.MarkChanged();
    return true;
}

bool ReplicatedQuaternion::Set(const Quaternion& value) {
    float dx = mValue.x - value.x, dy = mValue.y - value.y, dz = mValue.z - value.z, dw = mValue.w - value.w;
    if (dx * dx + dy * dy + dz * dz + dw * dw <= 1e-12f) return false;
    mValue = value;
    mTracker.MarkChanged();
    return true;
}

void ReplicatedPtr::Assign(const WeakPtr<Object>& handle) {
    if (handle.GetNode() == mHandle.GetNode()) return;
    mTracker.MarkChanged();
    mHandle = handle;
}

void ReplicatedPtr::Reset() {
    if (!mHandle.IsValid()) return;
    mTracker.MarkChanged();
    mHandle.Reset();
}

Archive& SerializeTrackedInt32(Archive& archive, int32& value, ChangeTracker& tracker) {
    if (archive.IsLoading()) {
        if (archive.mLoadClearsChanges) {
            tracker.ClearChanged();
        } else if (archive.HasValue()) {
            tracker.MarkChanged();
        }
    }
    uint32 raw = uint32(value);
    uint32 mark = archive.RefusedMark();
    archive.SerializeUInt32(raw);
    if (!archive.IsLoading() || archive.LoadDelivered(mark)) value = int32(raw);
    return archive;
}

Archive& SerializeReplicatedBool(Archive& archive, bool& value, ChangeTracker& tracker) {
    if (archive.IsLoading()) {
        if (archive.mLoadClearsChanges) {
            tracker.ClearChanged();
        } else if (archive.HasValue()) {
            tracker.MarkChanged();
        }
    }
    return archive.SerializeBool(value);
}

Archive& SerializeReplicatedBoolNotify(Archive& archive, ReplicatedVar<bool>& member) {
    if (!archive.IsLoading()) {
        archive.SetChangeTracker(&member.mTracker);
        return archive.SerializeBool(member.mValue);
    }
    ReplicatedVar<bool> copy(member);
    copy.mTracker.ClearChanged();
    archive.SetChangeTracker(&copy.mTracker);
    uint32 mark = archive.RefusedMark();
    archive.SerializeBool(copy.mValue);
    if (archive.LoadDelivered(mark)) {
        // One notification per delivered value (changed or not), not a
        // second one from the assignment.
        bool old = member.mValue;
        bool notify = member.mNotify;
        member.mNotify = false;
        member.AssignBool(copy.mValue);
        member.mNotify = notify;
        if (notify) member.Notify(member.mValue, old);
    }
    return archive;
}

namespace {

class EncodingSwap {
public:
    EncodingSwap(Archive& archive, int32 mode, int32 id)
        : mTarget(dynamic_cast<TrackedEncodingTarget*>(&archive)), mMode(mode), mId(id) {
        if (mTarget) mTarget->SwapTrackedEncoding(mMode, mId);
    }
    ~EncodingSwap() {
        if (mTarget) mTarget->SwapTrackedEncoding(mMode, mId);
    }
    EncodingSwap(const EncodingSwap&) = delete;
    EncodingSwap& operator=(const EncodingSwap&) = delete;

private:
    TrackedEncodingTarget* mTarget;
    int32 mMode;
    int32 mId;
};

}  // namespace

Archive& SerializeTrackedVector(Archive& archive, ReplicatedVector& member, int32 mode, int32 id) {
    EncodingSwap swap(archive, mode, id);
    archive.SetChangeTracker(&member.mTracker);
    if (!archive.IsLoading()) {
        archive.SerializeFloat(member.mValue.x).SerializeFloat(member.mValue.y).SerializeFloat(member.mValue.z);
        return archive;
    }
    Vector value = member.mValue;
    uint32 mark = archive.RefusedMark();
    bool hadValue = archive.HasValue();
    archive.SerializeFloat(value.x).SerializeFloat(value.y).SerializeFloat(value.z);
    if (archive.LoadDelivered(mark)) member.mValue = value;
    AfterLoad(archive, member.mTracker, hadValue);
    return archive;
}

Archive& SerializeTrackedRotation(Archive& archive, ReplicatedQuaternion& member, int32 mode, int32 id) {
    EncodingSwap swap(archive, mode, id);
    archive.SetChangeTracker(&member.mTracker);
    Quaternion& q = member.mValue;
    if (!archive.IsLoading()) {
        archive.SerializeFloat(q.x).SerializeFloat(q.y).SerializeFloat(q.z).SerializeFloat(q.w);
        return archive;
    }
    Quaternion value = q;
    uint32 mark = archive.RefusedMark();
    bool hadValue = archive.HasValue();
    archive.SerializeFloat(value.x).SerializeFloat(value.y).SerializeFloat(value.z).SerializeFloat(value.w);
    if (archive.LoadDelivered(mark)) q = value;
    AfterLoad(archive, member.mTracker, hadValue);
    return archive;
}
