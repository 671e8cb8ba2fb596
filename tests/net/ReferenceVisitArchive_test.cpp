#include <gtest/gtest.h>

#include <vector>

#include "Base/NamedHandle.h"
#include "net/ReferenceVisitArchive.h"
#include "types/Object.h"
#include "types/Serializers.h"

namespace {

// Holds two references to named instances: one relative to its scope, one
// absolute.
class Holder : public Object {
public:
    void SerializeProperties(Archive& archive) override {
        Object::SerializeProperties(archive);
        SerializeInstanceRes(archive, mRelative, nullptr);
        SerializeInstanceRes(archive, mAbsolute, nullptr);
    }
    NamedHandle mRelative;
    NamedHandle mAbsolute;
};

SmartPtr<Holder> MakeHolder() {
    SmartPtr<Holder> holder = NewObject<Holder>(nullptr);
    holder->SetScope(Symbol("/Level/Room/"));
    holder->mRelative.mName = Symbol("Door01");
    holder->mAbsolute.mScope = Symbol("/Level/Hall/");
    holder->mAbsolute.mName = Symbol("Gate");
    holder->mAbsolute.mIndex = 2;
    return holder;
}

TEST(ReferenceVisitArchive, TheCallbackSeesAbsolutePathsAndMayRename) {
    SmartPtr<Holder> holder = MakeHolder();
    std::vector<String> paths;
    int starts = 0;
    const uint32 unresolved = VisitReferences(SmartPtr<Object>(holder), [&](ReferenceVisit& visit) {
        if (visit.start) {
            ++starts;
            return;
        }
        paths.push_back(visit.path);
        if (visit.path == String("/Level/Room/Door01")) visit.renamed = String("/Level/Room/Window3");
        if (visit.path == String("/Level/Hall/Gate")) EXPECT_EQ(visit.index, 2);
    });
    EXPECT_EQ(starts, 1);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], String("/Level/Room/Door01"));
    EXPECT_EQ(paths[1], String("/Level/Hall/Gate"));
    EXPECT_EQ(holder->mRelative.GetScopedName().ToString(), String("/Level/Room/Window3"));
    EXPECT_EQ(holder->mAbsolute.mName, Symbol("Gate"));
    EXPECT_EQ(unresolved, 2u);  // nothing is loaded
}

TEST(ReferenceVisitArchive, UnresolvedReferencesAreClearedOnRequest) {
    SmartPtr<Holder> holder = MakeHolder();
    ReferenceVisitArchive archive(SmartPtr<Object>(holder), [](ReferenceVisit&) {}, true);
    SerializeObject(holder.Get(), archive, false);
    EXPECT_EQ(archive.GetClearedCount(), 2);
    EXPECT_EQ(archive.GetUnresolvedCount(), 0u);
    EXPECT_TRUE(holder->mRelative.mName.IsEmpty());
    EXPECT_EQ(holder->mAbsolute.mIndex, -1);
}

TEST(ReferenceVisitArchive, OnlyReferencesMatchingTheNameAreCleared) {
    SmartPtr<Holder> holder = MakeHolder();
    EXPECT_EQ(ClearReferencesTo(SmartPtr<Object>(holder), ScopedName(Symbol("/Level/Hall/"), Symbol("Gate"), 3)), 0);
    EXPECT_EQ(ClearReferencesTo(SmartPtr<Object>(holder), ScopedName(Symbol("/Level/Hall/"), Symbol("Gate"), 2)), 1);
    EXPECT_TRUE(holder->mAbsolute.mName.IsEmpty());
    EXPECT_EQ(holder->mRelative.mName, Symbol("Door01"));
}

}  // namespace
