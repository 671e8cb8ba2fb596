#include "resources/Manifest.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "types/ObjectType.h"
#include "types/RegistryLock.h"

namespace {

ObjectType gLevelClass("/NE/Types/Test/", "ManifestLevel", Object::GetTypeDesc());
ObjectType gTriggerClass("/NE/Types/Test/", "ManifestLoadTrigger", Object::GetTypeDesc());
ObjectType gSubTriggerClass("/NE/Types/Test/", "ManifestSubTrigger", &gTriggerClass);
ObjectType gOtherClass("/NE/Types/Test/", "ManifestProp", Object::GetTypeDesc());

ObjectType gLevelA("/Levels/", "A", &gLevelClass);
ObjectType gLevelB("/Levels/", "B", &gLevelClass);
ObjectType gLevelC("/Levels/", "C", &gLevelClass);
ObjectType gMain("/Manifests/", "Main", Manifest::GetTypeDesc());
ObjectType gShared("/Manifests/", "Shared", Manifest::GetTypeDesc());
ObjectType gPack("/Manifests/", "Pack", Manifest::GetTypeDesc());

std::string Text(const ScopedPath& path) { return std::string(path.mScope.GetText()) + path.mName.GetText(); }
ScopedPath Path(const ObjectType& type) { return ScopedPath(Symbol(type.GetScopePath()), type.GetName()); }

// The registry, the dependency edges and the loaded levels of a small game.
class FakeEnvironment : public ManifestEnvironment {
public:
    std::map<std::string, ObjectType*> types;
    std::map<std::string, std::vector<ObjectType*>> weak, strong;
    std::map<std::string, std::vector<LevelObjectRecord>> loadedLevels;
    std::vector<std::string> levelLoads;
    bool triggerClassKnown = true;
    int32 classLookups = 0;

    FakeEnvironment() {
        for (ObjectType* t : {&gLevelA, &gLevelB, &gLevelC, &gMain, &gShared, &gPack}) types[Text(Path(*t))] = t;
    }
    ObjectType* FindTypeInScope(const ScopedPath& path) override {
        auto it = types.find(Text(path));
        return it == types.end() ? nullptr : it->second;
    }
    ObjectType* FindClass(const char* path) override {
        ++classLookups;
        if (std::string(path) == "/NE/Types/Game/LoadTrigger" && triggerClassKnown) return &gTriggerClass;
        return nullptr;
    }
    bool IsLevelPath(const ScopedPath& path) override {
        ObjectType* type = FindTypeInScope(path);
        return type && type->IsA(&gLevelClass);
    }
    ObjectType* GetLevelClass() override { return &gLevelClass; }
    void GetWeakDependencies(const ScopedPath& path, DependencyNameSet& out) override { Edges(weak, path, out); }
    void GetStrongDependencies(const ScopedPath& path, DependencyNameSet& out) override { Edges(strong, path, out); }
    void CollectBoundary(const ScopedPath&, DependencyNameSet& out) override {
        out.insert(Path(gLevelB));
        out.insert(Path(gLevelC));
    }
    bool ReadLoadedLevel(const ScopedPath& path, Array<LevelObjectRecord>& out) override {
        levelLoads.push_back(Text(path));
        auto it = loadedLevels.find(Text(path));
        if (it == loadedLevels.end()) return false;
        for (const LevelObjectRecord& r : it->second) out.PushBack(r);
        return true;
    }
    ObjectType* FindTypeByPath(const String& path, const ObjectType*) override {
        auto it = types.find(path.CStr());
        return it == types.end() ? nullptr : it->second;
    }

private:
    static void Edges(std::map<std::string, std::vector<ObjectType*>>& edges, const ScopedPath& path,
                      DependencyNameSet& out) {
        for (ObjectType* t : edges[Text(path)]) out.insert(Path(*t));
    }
};

class ManifestTest : public ::testing::Test {
protected:
    void SetUp() override {
        mScope = std::make_unique<SeamScope<ManifestEnvironmentSeam>>(&env);
        mSuspendedDepth = RegistryLock::Get().GetLoadingSuspendedDepth();
        mEagerDepth = RegistryLock::Get().GetEagerDepth();
        manifest = NewObject<Manifest>(&gMain);
        // The main manifest lists level A; its dependency edge says so too.
        manifest->mLevels.PushBack(&gLevelA);
        env.strong["/Manifests/Main"] = {&gLevelA};
    }
    void TearDown() override {
        // Both registry stacks are back whatever path the expansion took.
        EXPECT_EQ(RegistryLock::Get().GetLoadingSuspendedDepth(), mSuspendedDepth);
        EXPECT_EQ(RegistryLock::Get().GetEagerDepth(), mEagerDepth);
    }
    std::vector<std::string> Gather(bool skipLoadTriggers) {
        ScopedPathSet out;
        manifest->GatherLevels(out, skipLoadTriggers);
        std::vector<std::string> paths;
        for (const ScopedPath& p : out) paths.push_back(Text(p));
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    FakeEnvironment env;
    std::unique_ptr<SeamScope<ManifestEnvironmentSeam>> mScope;
    SmartPtr<Manifest> manifest;
    uint32 mSuspendedDepth = 0;
    uint32 mEagerDepth = 0;
};

using Paths = std::vector<std::string>;

TEST_F(ManifestTest, LoadTriggersOfLoadedLevelsAddTheirLevels) {
    env.loadedLevels["/Levels/A"] = {{&gSubTriggerClass, "Level=/Levels/B\n"},
                                     {&gOtherClass, "Level=/Levels/C\n"},
                                     {&gTriggerClass, "Level=/Levels/Missing\n"}};
    EXPECT_EQ(Gather(false), (Paths{"/Levels/A", "/Levels/B"}));
    EXPECT_EQ(Gather(true), (Paths{"/Levels/A"}));

    // A not loaded: A alone, though its load was asked for.
    env.loadedLevels.clear();
    env.levelLoads.clear();
    EXPECT_EQ(Gather(false), (Paths{"/Levels/A"}));
    EXPECT_EQ(env.levelLoads, (std::vector<std::string>{"/Levels/A"}));
}

TEST_F(ManifestTest, TriggerClassUnknownAtFirstIsLookedUpAgainLater) {
    env.loadedLevels["/Levels/A"] = {{&gTriggerClass, "Level=/Levels/B\n"}};
    env.triggerClassKnown = false;
    ForgetManifestClassesForTesting();
    EXPECT_EQ(Gather(false), (Paths{"/Levels/A"}));
    env.triggerClassKnown = true;
    EXPECT_EQ(Gather(false), (Paths{"/Levels/A", "/Levels/B"}));
}

TEST_F(ManifestTest, ManifestIncludedTwiceIsExpandedOnce) {
    // Main includes Shared and Pack; Pack includes Shared again.
    env.strong["/Manifests/Main"] = {&gLevelA, &gShared, &gPack};
    env.weak["/Manifests/Pack"] = {&gShared};
    env.strong["/Manifests/Shared"] = {&gLevelC};
    int32 sharedVisits = 0;
    struct Counting : FakeEnvironment {
        int32* visits;
        void GetStrongDependencies(const ScopedPath& path, DependencyNameSet& out) override {
            if (Text(path) == "/Manifests/Shared") ++*visits;
            FakeEnvironment::GetStrongDependencies(path, out);
        }
    } counting;
    counting.visits = &sharedVisits;
    counting.strong = env.strong;
    counting.weak = env.weak;
    SeamScope<ManifestEnvironmentSeam> scope(&counting);
    EXPECT_EQ(Gather(true), (Paths{"/Levels/A", "/Levels/C"}));
    EXPECT_EQ(sharedVisits, 1);
}

TEST_F(ManifestTest, LevelPathsAndReferences) {
    manifest->mLevels.PushBack(nullptr);
    manifest->mLevels.PushBack(&gLevelC);
    manifest->mLevels.PushBack(&gLevelA);
    manifest->mOthers.PushBack(&gLevelB);
    Array<String> paths;
    manifest->GetLevelPaths(paths, false);
    ASSERT_EQ(paths.Size(), 3u);
    EXPECT_STREQ(paths[0].CStr(), "/Levels/A");
    EXPECT_STREQ(paths[1].CStr(), "/Levels/C");
    EXPECT_STREQ(paths[2].CStr(), "/Levels/A");
    manifest->GetLevelPaths(paths, true);
    ASSERT_EQ(paths.Size(), 1u);

    ScopedPathSet references;
    manifest->GetDirectReferences(references);
    EXPECT_EQ(references.size(), 3u);

    ScopedPathSet boundary;
    manifest->GetBoundaryLevels(Path(gMain), boundary);
    ASSERT_EQ(boundary.size(), 0u);  // B and C lie on the boundary, but only A is gathered
    env.strong["/Manifests/Main"] = {&gLevelA, &gLevelB};
    manifest->GetBoundaryLevels(Path(gMain), boundary);
    ASSERT_EQ(boundary.size(), 1u);
    EXPECT_EQ(Text(*boundary.begin()), "/Levels/B");

    Array<ObjectType*> types;
    manifest->GetLevelTypes(types, true);
    ASSERT_EQ(types.Size(), 2u);
}

TEST(DlcManifestText, DatesVersionsAndContentId) {
    SmartPtr<DlcManifest> dlc = NewObject<DlcManifest>(DlcManifest::GetTypeDesc());
    EXPECT_STREQ(dlc->GetPackageVersion().CStr(), "01.00");
    EXPECT_STREQ(dlc->GetActivationDate().CStr(), "1/1/2010");
    EXPECT_STREQ(dlc->GetParentalLevel().CStr(), "1");
    dlc->mPS3PackageMajorVersion = 12;
    dlc->mPS3PackageMinorVersion = 5;
    EXPECT_STREQ(dlc->GetPackageVersion().CStr(), "12.05");
    dlc->mXboxActivateMonth = 11;
    dlc->mXboxActivateDay = 30;
    dlc->mXboxActivateYear = 2011;
    EXPECT_STREQ(dlc->GetActivationDate().CStr(), "11/30/2011");

    EXPECT_STREQ(dlc->GetContentId().CStr(), dlc->GetFullName().CStr());
    EXPECT_FALSE(dlc->GetFullName().IsEmpty());
    dlc->mPS3ContentID = "PACK0001";
    EXPECT_STREQ(dlc->GetContentId().CStr(), "PACK0001");
    EXPECT_TRUE(dlc->GetTitleIconName().IsEmpty());
    dlc->mXboxTitleIcon = &gLevelB;
    EXPECT_STREQ(dlc->GetTitleIconName().CStr(), "B");
}

TEST(TypeNameStem, UpToTheFirstDot) {
    struct Case {
        const char* name;
        const char* stem;
    };
    for (const Case c : {Case{"Level01.A.b", "Level01"}, Case{"Plain", "Plain"}, Case{".x", ""}}) {
        ObjectType type("/T/", c.name, Object::GetTypeDesc());
        String stem;
        TypeNameStem(&type, stem);
        EXPECT_STREQ(stem.CStr(), c.stem);
    }
}

}  // namespace
