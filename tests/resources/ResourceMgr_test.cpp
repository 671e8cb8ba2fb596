#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "App/System/CmdLine.h"
#include "resources/ResourceDriver.h"
#include "resources/ResourceMgr.h"
#include "support/TempFolder.h"
#include "types/ObjectTypeRegistry.h"
#include "types/ResourceBase.h"
#include "types/TypeDecl.h"
#include "types/TypeList.h"
#include "support/FileEnvironment.h"

namespace rmtest {

// A text resource read from ".txt" source files; counts its instances.
class TextRes : public ResourceBase {
    NS_DECLARE_CLASS(TextRes, ResourceBase)
    static int sMade;
    TextRes() { ++sMade; }
    const char* const* GetSourceExtensions() const override {
        static const char* const kExt[] = {".txt", nullptr};
        return kExt;
    }
};
int TextRes::sMade = 0;

class PngRes : public ResourceBase {
    NS_DECLARE_CLASS(PngRes, ResourceBase)
    const char* const* GetSourceExtensions() const override {
        static const char* const kExt[] = {".png", nullptr};
        return kExt;
    }
    bool UsesSourceFiles() const override { return false; }
    bool IsCached() const override { return true; }
};

class NormalRes : public ResourceBase {
    NS_DECLARE_CLASS(NormalRes, ResourceBase)
    const char* const* GetSourceExtensions() const override {
        static const char* const kExt[] = {"_normal.png", ".png", nullptr};
        return kExt;
    }
    bool UsesSourceFiles() const override { return false; }
    bool IsCached() const override { return true; }
    int32 GetLoadPriority() const override { return 40; }
};

// Same priority as NormalRes; derived from it.
class DetailRes : public NormalRes {
    NS_DECLARE_CLASS(DetailRes, NormalRes)
};

// Another priority, cached: its own group.
class SoundRes : public ResourceBase {
    NS_DECLARE_CLASS(SoundRes, ResourceBase)
    bool IsCached() const override { return true; }
    int32 GetLoadPriority() const override { return 60; }
};
class VoiceRes : public SoundRes {
    NS_DECLARE_CLASS(VoiceRes, SoundRes)
};

class AbstractRes : public ResourceBase {
    NS_DECLARE_CLASS(AbstractRes, ResourceBase)
    virtual void Pure() = 0;
};

// A driver that handles TextRes (registered twice: the first stays).
class TextDriver : public ResourceDriver {
    NS_DECLARE_CLASS(TextDriver, ResourceDriver)
    int mEvents[4] = {};
    void RegisterResourceHandlers(ResourceHandlerMap& map) override {
        RegisterDriverCallback(map, GetSelf(), &TextDriver::OnEvent, TextRes::GetTypeDesc(), 5);
        RegisterDriverCallback(map, GetSelf(), &TextDriver::OnOther, TextRes::GetTypeDesc(), 7);
    }
    bool OnEvent(ResourceEvent event, const WeakPtr<ResourceBase>&) {
        ++mEvents[event];
        return true;
    }
    bool OnOther(ResourceEvent, const WeakPtr<ResourceBase>&) { return false; }
};

}  // namespace rmtest

NS_IMPLEMENT_CLASS(rmtest::TextRes, ResourceBase, "/NE/Types/RmTest/")
NS_IMPLEMENT_CLASS(rmtest::PngRes, ResourceBase, "/NE/Types/RmTest/")
NS_IMPLEMENT_CLASS(rmtest::NormalRes, ResourceBase, "/NE/Types/RmTest/")
NS_IMPLEMENT_CLASS(rmtest::DetailRes, rmtest::NormalRes, "/NE/Types/RmTest/")
NS_IMPLEMENT_CLASS(rmtest::SoundRes, ResourceBase, "/NE/Types/RmTest/")
NS_IMPLEMENT_CLASS(rmtest::VoiceRes, rmtest::SoundRes, "/NE/Types/RmTest/")
NS_IMPLEMENT_CLASS(rmtest::AbstractRes, ResourceBase, "/NE/Types/RmTest/")
NS_IMPLEMENT_CLASS(rmtest::TextDriver, ResourceDriver, "/NE/Types/RmTest/")

namespace rmtest {

TempFolder* gRoot = nullptr;

class RegistryEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        gRoot = new TempFolder();
        gRoot->Write("Texts/a.txt", "alpha");
        gRoot->Write("Texts/b.txt", "beta");
        gRoot->Write("Other/a.txt", "other alpha");
        SetRootDirForTesting(gRoot->Str());
        CmdLine::SetStrippedInstallationForTesting(0);
        TypeList list;
        for (ObjectType* t : {Object::GetTypeDesc(), ResourceBase::GetTypeDesc(), ResourceDriver::GetTypeDesc(),
                              TextRes::GetTypeDesc(), PngRes::GetTypeDesc(), NormalRes::GetTypeDesc(),
                              DetailRes::GetTypeDesc(), SoundRes::GetTypeDesc(), VoiceRes::GetTypeDesc(),
                              AbstractRes::GetTypeDesc(), TextDriver::GetTypeDesc()})
            list.AddType(t);
        ObjectTypeRegistry::Get().RegisterTypes(list);
        list.Release();
        ObjectTypeRegistry::Get().Init();
    }
    void TearDown() override {
        delete gRoot;
        gRoot = nullptr;
    }
};

[[maybe_unused]] ::testing::Environment* const gEnvironment =
    AddFileEnvironment(new RegistryEnvironment);

class ResourceMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        TextRes::sMade = 0;
        Mgr().Init();
    }
    void TearDown() override { Mgr().Shutdown(); }
    static ResourceMgr& Mgr() { return ResourceMgr::Get(); }
    static ObjectType* ClassOf(const char* file) {
        ResourceClassInfo* record = Mgr().FindClassByExtension(file);
        return record ? record->mClass : nullptr;
    }
};

TEST_F(ResourceMgrTest, InitMakesOneInstanceOfEveryConcreteResourceClass) {
    EXPECT_EQ(TextRes::sMade, 1);
    EXPECT_EQ(gResourceMgr, &Mgr());
    EXPECT_NE(Mgr().FindClassRecord(TextRes::GetTypeDesc()), nullptr);
    EXPECT_NE(Mgr().FindClassRecord(ResourceBase::GetTypeDesc()), nullptr);
    EXPECT_EQ(Mgr().FindClassRecord(AbstractRes::GetTypeDesc()), Mgr().FindClassRecord(ResourceBase::GetTypeDesc()))
        << "abstract classes get no record of their own";
    ResourceClassInfo* text = Mgr().FindClassRecord(TextRes::GetTypeDesc());
    EXPECT_TRUE(text->mRegistered);
    EXPECT_TRUE(text->mScanSources);
    EXPECT_FALSE(text->mCached);
    EXPECT_EQ(text->mDepth, 2);
    EXPECT_EQ(text->mPriority, 90);
    EXPECT_TRUE(PngRes::GetTypeDesc()->GetClassMark()) << "cached classes are marked";
    // Ordered by priority, then depth, then name.
    int32 lastPriority = -1000;
    for (uint32 i = 0; i < Mgr().GetClassCount(); ++i) {
        EXPECT_GE(Mgr().GetClassInfo(i)->mPriority, lastPriority);
        lastPriority = Mgr().GetClassInfo(i)->mPriority;
    }
    EXPECT_EQ(Mgr().GetClassInfo(0)->mClass, NormalRes::GetTypeDesc());
}

TEST_F(ResourceMgrTest, ExtensionsPickTheUnderscoreSuffixFirst) {
    const struct {
        const char* file;
        ObjectType* expected;
    } cases[] = {
        {"wall_normal.png", NormalRes::GetTypeDesc()},
        {"/Textures/wall_normal.png", NormalRes::GetTypeDesc()},
        {"wall.png", NormalRes::GetTypeDesc()},
        {"my_file.png", NormalRes::GetTypeDesc()},
        {"/my_dir/wall.png", NormalRes::GetTypeDesc()},
        {"notes.txt", TextRes::GetTypeDesc()},
        {"readme", nullptr},
        {"archive.unknown", nullptr},
        {"wall.PNG", nullptr},
    };
    // ".png" belongs to the first class in table order that lists it: NormalRes
    // (priority 40) comes before PngRes (priority 90).
    for (const auto& c : cases) EXPECT_EQ(ClassOf(c.file), c.expected) << c.file;
    EXPECT_EQ(Mgr().GetClassForFile(String("a_normal.png")), NormalRes::GetTypeDesc());
}

TEST_F(ResourceMgrTest, CacheGroupsFollowPriorities) {
    ResourceClassInfo* png = Mgr().FindClassRecord(PngRes::GetTypeDesc());
    ResourceClassInfo* normal = Mgr().FindClassRecord(NormalRes::GetTypeDesc());
    ResourceClassInfo* detail = Mgr().FindClassRecord(DetailRes::GetTypeDesc());
    ResourceClassInfo* sound = Mgr().FindClassRecord(SoundRes::GetTypeDesc());
    ResourceClassInfo* voice = Mgr().FindClassRecord(VoiceRes::GetTypeDesc());
    EXPECT_STREQ(png->mHeaderStream.c_str(), "H.Misc");
    EXPECT_STREQ(png->mExtraStream.c_str(), "F.Misc");
    EXPECT_STREQ(normal->mHeaderStream.c_str(), "H.NormalRes");
    EXPECT_STREQ(normal->mBodyStream.c_str(), "B.NormalRes");
    EXPECT_EQ(detail->mHeaderStream, normal->mHeaderStream) << "same priority shares the first record's group";
    EXPECT_STREQ(sound->mHeaderStream.c_str(), "H.SoundRes");
    EXPECT_EQ(voice->mHeaderStream, sound->mHeaderStream);
    EXPECT_TRUE(Mgr().FindClassRecord(TextRes::GetTypeDesc())->mHeaderStream.IsEmpty()) << "not cached";
}

TEST_F(ResourceMgrTest, OneObjectPerNamedResourceCountedByReferences) {
    TypeRes first, second, other;
    Mgr().ResolveByPath(first, String("/Texts/a.txt"), ResourceBase::GetTypeDesc());
    ASSERT_TRUE(first.IsValid());
    Mgr().ResolveByPath(second, String("/Texts/a.txt"), ResourceBase::GetTypeDesc());
    EXPECT_EQ(first.GetObject(), second.GetObject());
    EXPECT_EQ(first.GetType(), second.GetType());
    EXPECT_NE(first.GetAs<TextRes>(), nullptr);
    EXPECT_EQ(first.GetAs<TextRes>()->GetState(), kResourceUnloaded);
    EXPECT_EQ(Mgr().GetRefCount(first.GetType()), 2);

    Mgr().ResolveByPath(other, String("/Other/a.txt"), ResourceBase::GetTypeDesc());
    ASSERT_TRUE(other.IsValid());
    EXPECT_NE(other.GetObject(), first.GetObject()) << "same name, other scope: other entry";

    {
        TypeRes copy(first);
        EXPECT_EQ(Mgr().GetRefCount(first.GetType()), 3);
    }
    ObjectType* type = first.GetType();
    second.Reset();
    EXPECT_EQ(Mgr().GetRefCount(type), 1);
    EXPECT_EQ(Mgr().GetFlushQueueSize(), 0u);
    first.Reset();
    EXPECT_EQ(Mgr().GetRefCount(type), 0);
    EXPECT_EQ(Mgr().GetFlushQueueSize(), 1u) << "the last release queues the resource for flushing";
    EXPECT_TRUE(Mgr().FindEntry(type)->mObject.IsValid()) << "not unloaded at once";
}

TEST_F(ResourceMgrTest, NamesThatDoNotResolve) {
    TypeRes missing;
    Mgr().ResolveByPath(missing, String("/Texts/missing.txt"), ResourceBase::GetTypeDesc());
    ResourceEntry* entry = Mgr().FindEntry(missing.GetType());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mStatus, kEntryFailed) << "no source file";

    TypeRes wrongBase;
    Mgr().ResolveByPath(wrongBase, String("/Texts/b.txt"), PngRes::GetTypeDesc());
    EXPECT_NE(wrongBase.GetType(), nullptr) << "the name is remembered";
    EXPECT_FALSE(wrongBase.IsValid());
    EXPECT_EQ(Mgr().FindTypeByPath(String("/Texts/b.txt"), PngRes::GetTypeDesc()), nullptr);
    EXPECT_EQ(Mgr().FindTypeByPath(String("/Texts/b.txt"), TextRes::GetTypeDesc()), wrongBase.GetType());

    TypeRes empty;
    Mgr().ResolveByPath(empty, String(""), ResourceBase::GetTypeDesc());
    EXPECT_EQ(empty.GetType(), nullptr);

    TypeRes bare;
    Mgr().ResolveByPath(bare, String("/Temp/NoClass"), ResourceBase::GetTypeDesc());
    EXPECT_FALSE(bare.IsValid());
}

TEST_F(ResourceMgrTest, ResolveByIndex) {
    TypeRes ref;
    Mgr().ResolveByPath(ref, String("/Texts/a.txt"), ResourceBase::GetTypeDesc());
    ASSERT_TRUE(ref.IsValid());
    TypeRes byIndex;
    Mgr().ResolveByIndex(byIndex, ref.GetType()->GetIndex());
    EXPECT_EQ(byIndex.GetObject(), ref.GetObject());
    Mgr().ResolveByIndex(byIndex, -1);
    EXPECT_EQ(byIndex.GetType(), nullptr);

    Mgr().ResolveByIndex(byIndex, ref.GetType()->GetIndex());
    Mgr().ResolveByIndex(byIndex, TextDriver::GetTypeDesc()->GetIndex());
    EXPECT_EQ(byIndex.GetObject(), nullptr) << "reset: it held an object of another type";
    EXPECT_EQ(Mgr().FindEntry(TextDriver::GetTypeDesc()), nullptr) << "no entry for a type of no resource class";
}

TEST_F(ResourceMgrTest, ShutdownDestroysReferencedResourcesAndDisconnects) {
    TypeRes ref;
    Mgr().ResolveByPath(ref, String("/Texts/a.txt"), ResourceBase::GetTypeDesc());
    ASSERT_TRUE(ref.IsLive());
    // The first use of the class may also build its prototype: count from here.
    const int made = TextRes::sMade;
    Mgr().Shutdown();
    EXPECT_FALSE(ref.IsLive()) << "destroyed whatever its count";
    EXPECT_EQ(gResourceMgr, static_cast<ResourceMgrInterface*>(&GetNullResourceMgr()));
    gResourceMgr->Release(ref.GetType());
    ref.Reset();
    TypeRes after;
    gResourceMgr->ResolveByPath(after, String("/Texts/a.txt"), ResourceBase::GetTypeDesc());
    EXPECT_EQ(after.GetType(), nullptr);
    Mgr().Init();  // and back for the fixture
    EXPECT_EQ(TextRes::sMade, made + 1) << "Init asked the class again";
}

TEST_F(ResourceMgrTest, DriverHandlersAndReloadNames) {
    TypeRes ref;
    Mgr().ResolveByPath(ref, String("/Texts/a.txt"), ResourceBase::GetTypeDesc());
    ref.GetAs<TextRes>()->SetState(kResourceLoaded);  // as if loaded
    TypeRes unloaded;
    Mgr().ResolveByPath(unloaded, String("/Texts/b.txt"), ResourceBase::GetTypeDesc());

    SmartPtr<Object> driverObject;
    ASSERT_TRUE(Registry::Create(driverObject, TextDriver::GetTypeDesc()));
    TextDriver* driver = ObjectCast<TextDriver>(driverObject.Get());
    HeapArray<ScopedPath, ResourceMgrHeap> names;
    Mgr().RegisterDriver(driver, names);

    ResourceClassInfo* text = Mgr().FindClassRecord(TextRes::GetTypeDesc());
    EXPECT_TRUE(text->mHandler.IsBound());
    EXPECT_EQ(text->mHandlerValue, 5) << "the first registration of a class stays";
    EXPECT_EQ(text->mPlatformIndex, 5);
    ASSERT_EQ(names.Size(), 1u) << "only the loaded resource is reloaded";
    EXPECT_STREQ(names[0].mName.c_str(), "a.txt");
    EXPECT_EQ(ref.GetAs<TextRes>()->GetState(), kResourceUnloaded) << "unloaded, object kept";
    EXPECT_EQ(driver->mEvents[kResourceUnloadedEvent], 1);

    ref.GetAs<TextRes>()->SetState(kResourceLoaded);
    Mgr().NotifyChanged(ref.GetType());
    EXPECT_EQ(driver->mEvents[kResourceChanged], 1);

    // A copy of the handler keeps the driver's control block.
    ResourceHandler copy = text->mHandler;
    SmartPtrNode* node = driverObject.GetNode();
    driverObject.Reset();
    EXPECT_FALSE(copy.IsBound());
    EXPECT_EQ(copy.GetOwner(), nullptr);
    EXPECT_FALSE(text->mHandler.IsBound());
    EXPECT_FALSE(node->IsFree());
    Mgr().UnregisterDriver(nullptr);
    EXPECT_EQ(Mgr().GetDriverRegistrationCount(), 0u) << "registrations of drivers that are gone are dropped";
}

TEST_F(ResourceMgrTest, FoundFilesAreRecordedPerClass) {
    EXPECT_TRUE(Mgr().RegisterFoundFile(String("/Textures/brick_normal.png"), false));
    EXPECT_TRUE(Mgr().RegisterFoundFile(String("/Notes/todo.txt"), false));
    EXPECT_FALSE(Mgr().RegisterFoundFile(String("/Notes/readme.md"), false));
    EXPECT_FALSE(Mgr().RegisterFoundFile(String(""), false));
    ResourceClassInfo* normal = Mgr().FindClassRecord(NormalRes::GetTypeDesc());
    ResourceClassInfo* text = Mgr().FindClassRecord(TextRes::GetTypeDesc());
    ASSERT_EQ(normal->mFoundFiles.Size(), 1u);
    EXPECT_STREQ(normal->mFoundFiles[0].mName.c_str(), "brick_normal.png");
    ASSERT_EQ(text->mFoundFiles.Size(), 1u);
    ObjectType* type = ObjectTypeRegistry::Get().FindType(String("/Notes/todo.txt"));
    ASSERT_NE(type, nullptr) << "the file's named type exists";
    EXPECT_TRUE(type->IsA(TextRes::GetTypeDesc()));

    uint32 requests = Mgr().GetScanRequestCount();
    Mgr().RequestScan(false);
    Mgr().RequestScan(false);
    EXPECT_EQ(Mgr().GetScanRequestCount(), requests == 0 ? 1u : requests);
    Mgr().RequestScan(true);
    EXPECT_FALSE(Mgr().IsSearchFinished());
    EXPECT_FALSE(Mgr().AreFoundFilesRegistered());
}

// Each flag operation of an entry changes its own flag only: a guard that
// ends clears what it noted but never the pending mark, the load mode or the
// priority, and those never disturb each other.
TEST(ResourceEntryFlags, OperationsLeaveTheOtherFlagsAlone) {
    ResourceEntry entry;
    EXPECT_FALSE(entry.IsPending());
    EXPECT_FALSE(entry.IsAsync());
    EXPECT_FALSE(entry.IsGuarded());

    EXPECT_TRUE(entry.MarkPending());
    EXPECT_FALSE(entry.MarkPending()) << "queued once";
    entry.SetAsync(true);
    entry.SetPriority(false, true);
    EXPECT_TRUE(entry.IsPending());
    EXPECT_TRUE(entry.IsAsync());
    EXPECT_FALSE(entry.IsPriorityLow());
    EXPECT_TRUE(entry.IsPriorityHigh());

    entry.BeginGuard();
    EXPECT_TRUE(entry.IsGuarded());
    entry.DeferCompletion(true);
    entry.MarkExtraFailed();
    const ResourceEntry::GuardNotes notes = entry.EndGuard();
    EXPECT_TRUE(notes.deferred);
    EXPECT_TRUE(notes.deferredOk);
    EXPECT_TRUE(notes.extraFailed);
    EXPECT_FALSE(entry.IsGuarded());
    EXPECT_TRUE(entry.IsPending());
    EXPECT_TRUE(entry.IsAsync());
    EXPECT_TRUE(entry.IsPriorityHigh());

    // A new guard starts without the notes of the last one; a failed
    // completion is noted as such.
    entry.BeginGuard();
    entry.DeferCompletion(false);
    const ResourceEntry::GuardNotes failed = entry.EndGuard();
    EXPECT_TRUE(failed.deferred);
    EXPECT_FALSE(failed.deferredOk);
    EXPECT_FALSE(failed.extraFailed);
    const ResourceEntry::GuardNotes none = entry.EndGuard();
    EXPECT_FALSE(none.deferred);

    entry.SetPriority(true, false);
    entry.SetAsync(false);
    EXPECT_TRUE(entry.IsPriorityLow());
    EXPECT_FALSE(entry.IsPriorityHigh());
    EXPECT_FALSE(entry.IsAsync());
    EXPECT_TRUE(entry.TakePending());
    EXPECT_FALSE(entry.TakePending()) << "the mark was taken";
    EXPECT_TRUE(entry.IsPriorityLow());

    // Clearing a guard drops its notes and nothing else.
    entry.MarkPending();
    entry.BeginGuard();
    entry.DeferCompletion(true);
    entry.ClearGuard();
    EXPECT_FALSE(entry.IsGuarded());
    EXPECT_FALSE(entry.EndGuard().deferred);
    EXPECT_TRUE(entry.IsPending());
}

}  // namespace rmtest
