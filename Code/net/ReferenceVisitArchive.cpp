#include "net/ReferenceVisitArchive.h"

#include "types/Object.h"

ReferenceVisitArchive::ReferenceVisitArchive(Callback callback) : mCallback(std::move(callback)) {
    mMode = kArchiveOther;
    if (mCallback) {
        ReferenceVisit start;
        start.start = true;
        mCallback(start);
    }
}

ReferenceVisitArchive::ReferenceVisitArchive(const SmartPtr<Object>& object, Callback callback, bool clearUnresolved)
    : ReferenceVisitArchive(std::move(callback)) {
    mClearUnresolved = clearUnresolved;
    if (object) mScope = object->GetScope();
}

void ReferenceVisitArchive::Clear(WeakPtr<Object>& handle, ScopedName& name) {
    handle.Reset();
    name = ScopedName();
    ++mClearedCount;
}

Archive& ReferenceVisitArchive::VisitReference(WeakPtr<Object>& handle, ScopedName& name, const ObjectType*) {
    if (name.mName.IsEmpty()) return *this;
    if (!mMatchName.mName.IsEmpty()) {
        if (name == mMatchName) Clear(handle, name);
        return *this;
    }
    if (mCallback) {
        ReferenceVisit visit;
        visit.handle = &handle;
        visit.index = name.mIndex;
        visit.context = mContext;
        const char* scope = name.mScope.GetText();
        if (!scope || !*scope || scope[0] != '/') {
            visit.path = mScope.IsEmpty() ? String("/") : String(mScope.GetText());
            if (visit.path.Length() && visit.path.CStr()[visit.path.Length() - 1] != '/') visit.path += "/";
            if (scope) visit.path += scope;
        } else {
            visit.path = String(scope);
        }
        visit.path += name.mName.GetText();
        mCallback(visit);
        if (!visit.renamed.IsEmpty()) name = ScopedName(visit.renamed, mScope.IsEmpty() ? Symbol("/") : mScope);
    }
    if (!handle.IsValid()) {
        if (mClearUnresolved)
            Clear(handle, name);
        else
            ++mNamedRefCount;
    }
    return *this;
}

uint32 VisitReferences(const SmartPtr<Object>& object, const ReferenceVisitArchive::Callback& callback, bool clearUnresolved) {
    if (!object) return 0;
    ReferenceVisitArchive archive(object, callback, clearUnresolved);
    SerializeObject(object.Get(), archive, false);
    return archive.GetUnresolvedCount();
}

int32 ClearReferencesTo(const SmartPtr<Object>& object, const ScopedName& name) {
    if (!object || name.mName.IsEmpty()) return 0;
    ReferenceVisitArchive archive(object, ReferenceVisitArchive::Callback(), false);
    archive.SetMatchName(name);
    SerializeObject(object.Get(), archive, false);
    return archive.GetClearedCount();
}
