#include "types/NameResolveArchive.h"

#include "Base/String.h"

NameResolveArchive::NameResolveArchive(const NameResolver& resolver) : mResolver(resolver) { mMode = kArchiveOther; }

NameResolveArchive::~NameResolveArchive() = default;

Symbol NameResolveArchive::CompleteScope(Symbol scope, Symbol base) {
    const Symbol root("/");
    const Symbol front = base.IsEmpty() ? root : base;
    if (scope.IsEmpty()) return front;
    if (scope.GetText()[0] == '/') return scope;
    String joined(front.GetText());
    joined.AppendCStr(scope.GetText());
    return Symbol(joined);
}

Archive& NameResolveArchive::AddReference(WeakPtr<Object>& handle, const ScopedName& name, const ObjectType* required) {
    if (name.mName.IsEmpty()) return *this;
    ++mNamedRefCount;
    NameResolveRequest request;
    request.mHandle = &handle;
    request.mScope = CompleteScope(name.mScope, mScope);
    request.mName = name.mName;
    request.mIndex = name.mIndex;
    request.mRequired = required;
    handle.Reset();
    mResolver.Call(request);
    if (!handle.Get()) ++mUnresolved;
    return *this;
}
