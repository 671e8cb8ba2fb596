#include "types/NameResolveArchive.h"

#include "Base/SmartPtr.h"
#include "Base/String.h"

NameResolveArchive::NameResolveArchive(const NameResolver& resolver) : mResolver(resolver) {
    mMode = kArchiveOther;
}

NameResolveArchive::~NameResolveArchive() = default;

ScopedName NameResolveArchive::CompleteName(const ScopedName& name, Symbol scope) {
    const Symbol base = scope.IsEmpty() ? Symbol("/") : scope;
    ScopedName out = name;
    if (name.mScope.IsEmpty()) {
        out.mScope = base;
    } else if (name.mScope.GetText()[0] != '/') {
        String text(base.GetText());
        text += name.mScope.GetText();
        out.mScope = Symbol(text.CStr());
    }
    return out;
}

Archive& NameResolveArchive::AddReference(WeakPtr<Object>& handle, const ScopedName& name,
                                          const ObjectType* required) {
    if (name.mName.IsEmpty()) return *this;
    ++mNamedRefCount;
    NameResolveRequest request;
    request.handle = &handle;
    request.name = CompleteName(name, mScope);
    request.required = required;
    mResolver.Call(request);
    if (!handle.IsValid()) ++mUnresolved;
    return *this;
}
