#include "types/DependencyCollector.h"

#include "types/ArchiveServices.h"

DependencyCollector::DependencyCollector() {
    mMode = kArchiveSave;
    mIndexedTypes = 1;
}

DependencyCollector::~DependencyCollector() = default;

void DependencyCollector::Reset(uint32 options) {
    mOptions = options;
    mPlainRefs.clear();
    mFlag4Refs.clear();
    mFlag8Refs.clear();
    mObjectRefs.clear();
    mPendingPlain = mPendingFlag4 = mPendingFlag8 = false;
}

Archive& DependencyCollector::SetPropertyInfo(PropertyInfo* info) {
    if (!info || (info->kind != PropertyInfo::kTypePtr && info->kind != PropertyInfo::kTypeRes)) return *this;
    if (info->flags & 0x04) {
        if (mOptions & kCollectFlaggedTypes) mPendingFlag4 = true;
    } else if (info->flags & 0x08) {
        if (mOptions & kCollectFlaggedTypes) mPendingFlag8 = true;
    } else if (mOptions & kCollectPlainTypes) {
        mPendingPlain = true;
    }
    return *this;
}

DependencyCollector::TypeSet* DependencyCollector::TakePending() {
    TypeSet* target = nullptr;
    if (mPendingPlain) {
        mPendingPlain = false;
        target = &mPlainRefs;
    } else if (mPendingFlag4) {
        mPendingFlag4 = false;
        target = &mFlag4Refs;
    } else if (mPendingFlag8) {
        mPendingFlag8 = false;
        target = &mFlag8Refs;
    }
    return target;
}

Archive& DependencyCollector::SerializeUInt32(uint32& value) {
    TypeSet* target = TakePending();
    if (!target || value == 0xFFFFFFFFu) return *this;
    const ArchiveServices& s = GetArchiveServices();
    if (!s.typeAtIndex) return *this;
    if (ObjectType* type = s.typeAtIndex(int32(value))) target->insert(type);
    return *this;
}

Archive& DependencyCollector::SerializeTypeRef(ObjectType*& type) {
    TypeSet* target = TakePending();
    if (target && type) target->insert(type);
    return *this;
}

Archive& DependencyCollector::WriteReference(WeakPtr<Object>& handle, const ScopedName&) {
    if (handle.IsValid() && (mOptions & kCollectObjects)) mObjectRefs.insert(handle);
    return *this;
}
