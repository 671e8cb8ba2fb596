#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/System/CmdLine.h"
#include "types/Applet.h"
#include "types/ObjectTypeRegistry.h"
#include "types/TypeList.h"
#include "support/FileEnvironment.h"

namespace applettest {

// Works for three frames, reporting its progress.
class CacheDefraggerApplet : public Applet {
    NS_DECLARE_CLASS(CacheDefraggerApplet, Applet)
    void Start(const String& arguments) override { mArguments = arguments.CStr(); }
    bool Update() override { return ++mFrames < 3; }
    std::string mArguments;
    int mFrames = 0;
};

// Does all its work in Start.
class ReportApplet : public Applet {
    NS_DECLARE_CLASS(ReportApplet, Applet)
    void Start(const String&) override { ++mStarts; }
    int mStarts = 0;
};

// Named like an applet, but is none.
class BogusApplet : public Object {
    NS_DECLARE_CLASS(BogusApplet, Object)
};

// "Applet" in the middle of the name.
class MyAppletTool : public Applet {
    NS_DECLARE_CLASS(MyAppletTool, Applet)
};

}  // namespace applettest

NS_IMPLEMENT_CLASS(applettest::CacheDefraggerApplet, Applet, "/NE/Types/Framework/")
NS_IMPLEMENT_CLASS(applettest::ReportApplet, Applet, "/NE/Types/Framework/")
NS_IMPLEMENT_CLASS(applettest::BogusApplet, Object, "/NE/Types/Framework/")
NS_IMPLEMENT_CLASS(applettest::MyAppletTool, Applet, "/NE/Types/Framework/")

namespace applettest {

class AppletEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        CmdLine::SetStrippedInstallationForTesting(0);
        ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
        TypeList list;
        list.AddType(Object::GetTypeDesc());
        list.AddType(Applet::GetTypeDesc());
        list.AddType(CacheDefraggerApplet::GetTypeDesc());
        list.AddType(ReportApplet::GetTypeDesc());
        list.AddType(BogusApplet::GetTypeDesc());
        list.AddType(MyAppletTool::GetTypeDesc());
        registry.RegisterTypes(list);
        list.Release();
        registry.Init();
    }
};

[[maybe_unused]] ::testing::Environment* const gEnvironment =
    AddFileEnvironment(new AppletEnvironment);

// What the frame does with an applet: Start with the arguments, then one
// Update per frame until it answers false. Returns the frames run.
int RunFrames(Applet& applet, const char* arguments, std::vector<std::string>* titles = nullptr) {
    applet.Start(String(arguments));
    int frames = 0;
    while (frames < 100) {
        ++frames;
        if (!applet.Update()) break;
        if (titles) {
            String title;
            float progress = -1.0f;
            applet.GetStatus(title, progress);
            titles->push_back(FormatAppletProgress(title, GetAppletPercent(progress)).CStr());
        }
    }
    return frames;
}

TEST(Applet, BaseClassIsRegisteredAsAConcreteObject) {
    ObjectType* type = Applet::GetTypeDesc();
    EXPECT_EQ(type->GetPath(), "/NE/Types/Base/Applet");
    EXPECT_EQ(type->GetParent(), Object::GetTypeDesc());
    EXPECT_FALSE(type->IsAbstract());
    EXPECT_EQ(ObjectTypeRegistry::Get().FindType(String("/NE/Types/Base/Applet")), type);
}

TEST(Applet, TitleIsTheTypeNameWithoutItsFirstApplet) {
    struct Case {
        const char* name;
        const char* title;
    };
    const Case cases[] = {
        {"CacheDefraggerApplet", "CacheDefragger"},
        {"Applet", ""},
        {"MyAppletTool", "MyTool"},
        {"AppletApplet", "Applet"},
        {"Defragger", "Defragger"},
        {"applet", "applet"},  // case matters
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(MakeAppletTitle(c.name), c.title) << c.name;
    EXPECT_EQ(MakeAppletTitle(nullptr), "");
}

TEST(Applet, CreatedByNameWithAppletAppended) {
    SmartPtr<Object> held;
    Applet* applet = CreateApplet(String("CacheDefragger"), held);
    ASSERT_NE(applet, nullptr);
    EXPECT_EQ(held.Get(), applet);
    EXPECT_EQ(applet->GetType(), CacheDefraggerApplet::GetTypeDesc());

    String title;
    float progress = -1.0f;
    applet->GetStatus(title, progress);
    EXPECT_EQ(title, "CacheDefragger");
    EXPECT_EQ(progress, 0.0f);

    std::vector<std::string> titles;
    EXPECT_EQ(RunFrames(*applet, "-platform Dx9", &titles), 3);
    auto* defragger = static_cast<CacheDefraggerApplet*>(applet);
    EXPECT_EQ(defragger->mArguments, "-platform Dx9");
    EXPECT_EQ(titles, (std::vector<std::string>{"CacheDefragger 0% complete", "CacheDefragger 0% complete"}));
}

TEST(Applet, UnknownOrWrongTypesFailTheStart) {
    const char* names[] = {"NoSuch", "Bogus", "CacheDefraggerApplet", "/NE/Types/Framework/../Bogus", "Cache Defragger"};
    for (const char* name : names) {
        SmartPtr<Object> held;
        EXPECT_EQ(CreateApplet(String(name), held), nullptr) << name;
        EXPECT_FALSE(held.IsValid()) << name;
    }
    // A full path names the class as well.
    SmartPtr<Object> held;
    EXPECT_NE(CreateApplet(String("/NE/Types/Framework/Report"), held), nullptr);
}

TEST(Applet, AnAppletThatOnlyStartsEndsAtTheFirstFrame) {
    SmartPtr<Object> held;
    Applet* applet = CreateApplet(String("Report"), held);
    ASSERT_NE(applet, nullptr);
    EXPECT_EQ(RunFrames(*applet, ""), 1);
    EXPECT_EQ(static_cast<ReportApplet*>(applet)->mStarts, 1);

    // The base class itself: nothing to do, an empty title.
    SmartPtr<Object> base;
    Applet* plain = CreateApplet(String(""), base);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(RunFrames(*plain, "x"), 1);
    String title("unchanged");
    float progress = 1.0f;
    plain->GetStatus(title, progress);
    EXPECT_EQ(title, "");
    EXPECT_EQ(progress, 0.0f);
    plain->Run();  // nothing
}

TEST(Applet, ProgressText) {
    struct Case {
        float progress;
        int32 percent;
    };
    const Case cases[] = {{0.0f, 0}, {0.009f, 0}, {0.5f, 50}, {0.999f, 99}, {1.0f, 100}, {-0.001f, -1}};
    for (const Case& c : cases) EXPECT_EQ(GetAppletPercent(c.progress), c.percent) << c.progress;
    EXPECT_EQ(GetAppletPercent(__builtin_nanf("")), 0);
    EXPECT_EQ(GetAppletPercent(1e30f), 0);

    EXPECT_EQ(FormatAppletProgress(String("CacheDefragger"), 42), "CacheDefragger 42% complete");
    const String longTitle(std::string(200, 't').c_str());
    EXPECT_EQ(FormatAppletProgress(longTitle, 7).Length(), 127u);
}

}  // namespace applettest
