// The resolving pass over references by name: how names are completed
// against the pass's scope and what the resolver is asked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "types/NameResolveArchive.h"
#include "types/Object.h"
#include "types/Serializers.h"

namespace {

// Records every question and answers the one name it knows.
struct Recorder : Object {
    void Resolve(NameResolveRequest& request) {
        mAsked.push_back(ScopedName(request.mScope, request.mName, request.mIndex).ToString().CStr());
        if (request.mName == Symbol("Known")) *request.mHandle = mKnown;
    }
    std::vector<std::string> mAsked;
    WeakPtr<Object> mKnown;
};

TEST(NameResolveArchive, NamesAreCompletedAgainstThePassScopeBeforeTheResolverIsAsked) {
    struct Case {
        const char* passScope;
        ScopedName name;
        const char* asked;  // null: the resolver is not asked
    };
    const Case cases[] = {
        {"/Levels/A/", ScopedName(Symbol(), Symbol("Crate"), 2), "/Levels/A/Crate2"},
        {"", ScopedName(Symbol(), Symbol("Crate"), 2), "/Crate2"},
        {"/Levels/A/", ScopedName(Symbol("Sub/"), Symbol("Crate")), "/Levels/A/Sub/Crate"},
        {"", ScopedName(Symbol("Sub/"), Symbol("Crate")), "/Sub/Crate"},
        {"/Levels/A/", ScopedName(Symbol("/Other/"), Symbol("Crate"), 1), "/Other/Crate1"},
        {"/Levels/A/", ScopedName(), nullptr},
    };
    SmartPtr<Recorder> recorder = NewObject<Recorder>(nullptr);
    for (const Case& c : cases) {
        recorder->mAsked.clear();
        NameResolveArchive pass(NameResolver(WeakPtr<Object>(recorder), &Recorder::Resolve));
        pass.mScope = Symbol(c.passScope);
        WeakPtr<Object> handle;
        ScopedName name = c.name;
        SerializeInstanceRes(pass, handle, name, Object::GetTypeDesc());
        if (c.asked) {
            EXPECT_EQ(recorder->mAsked, std::vector<std::string>{c.asked}) << c.asked;
            EXPECT_EQ(pass.GetUnresolvedCount(), 1u) << c.asked;
        } else {
            EXPECT_TRUE(recorder->mAsked.empty());
            EXPECT_EQ(pass.GetUnresolvedCount(), 0u);
        }
    }

    // A resolved name fills the handle and is not counted as unresolved.
    SmartPtr<Object> known = NewObject<Object>(nullptr);
    recorder->mKnown = WeakPtr<Object>(known);
    NameResolveArchive pass(NameResolver(WeakPtr<Object>(recorder), &Recorder::Resolve));
    WeakPtr<Object> handle;
    ScopedName name(Symbol("/L/"), Symbol("Known"));
    SerializeInstanceRes(pass, handle, name, Object::GetTypeDesc());
    EXPECT_EQ(handle.Get(), known.Get());
    EXPECT_EQ(pass.GetUnresolvedCount(), 0u);
}

}  // namespace
