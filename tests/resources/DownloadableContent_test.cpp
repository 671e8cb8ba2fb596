#include "resources/DownloadableContent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "types/ObjectType.h"

namespace {

// A localisation whose separator key has a text and whose language can be
// switched away from the reference language.
class FakeLocalization : public ContentLocalization {
public:
    bool reference = true;
    std::vector<std::string> tables;
    void AddContentTables(const String& name) override { tables.push_back(name.CStr()); }
    bool Translate(const String& key, String& out) override {
        out = key.EqualsCStr("Menu/Shared_CRLN") ? "|" : "";
        return true;
    }
    bool IsReferenceLanguage() override { return reference; }
};

class DownloadableContentTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetDownloadableContentMgr(NewObject<DownloadableContentMgrWindows>(DownloadableContentMgrWindows::GetTypeDesc()));
    }
    void TearDown() override { DestroyDownloadableContentMgr(); }
    DownloadableContentMgr& Mgr() { return *GetDownloadableContentMgr(); }

    FakeLocalization localization;
    SeamScope<ContentLocalizationSeam> scope{&localization};
};

TEST_F(DownloadableContentTest, InstalledContentIsFoundById) {
    EXPECT_FALSE(Mgr().IsDlcInstalled(0));
    DownloadableContent pack;
    pack.mId = 42;
    pack.mName = "Pack";
    Mgr().AddContent(pack);
    pack.mId = 7;  // the manager keeps its own copy
    EXPECT_TRUE(Mgr().IsDlcInstalled(42));
    EXPECT_FALSE(Mgr().IsDlcInstalled(7));
}

TEST_F(DownloadableContentTest, FailedPackagesTextOnlyInTheReferenceLanguage) {
    String text;
    GetFailedDlcList(text);
    EXPECT_STREQ(text.CStr(), "|");
    Mgr().AddFailedPackage("A");
    Mgr().AddFailedPackage("B");
    GetFailedDlcList(text);
    EXPECT_STREQ(text.CStr(), "|A|B|");
    localization.reference = false;
    GetFailedDlcList(text);
    EXPECT_TRUE(text.IsEmpty());
}

TEST_F(DownloadableContentTest, UnsafeRecordsAreNeverMounted) {
    struct Case {
        const char* name;
        const char* path;
    };
    const Case cases[] = {
        {"", "/Cache.DLC/Pack/"},
        {"..", "/Cache.DLC/Pack/"},
        {"a/b", "/Cache.DLC/Pack/"},
        {"a\\b", "/Cache.DLC/Pack/"},
        {"Pack", "/Configs/"},
        {"Pack", "/Cache.DLC/"},
        {"Pack", "/Cache.DLC/../Configs/"},
        {"Pack", "/Cache.DLC/Pack/..\\x/"},
        {"Pack", "/Cache.DLCX/Pack/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in " + c.path);
        DownloadableContent record;
        record.mName = c.name;
        record.mPath = c.path;
        EXPECT_FALSE(MountDownloadableContent(record));
        EXPECT_FALSE(record.mMounted);
    }
    EXPECT_TRUE(localization.tables.empty());

    DownloadableContent mounted;
    mounted.mName = "Pack";
    mounted.mPath = "/Cache.DLC/Pack/";
    EXPECT_TRUE(MountDownloadableContent(mounted));
    EXPECT_TRUE(mounted.mMounted);
    EXPECT_EQ(localization.tables, (std::vector<std::string>{"Pack"}));
    EXPECT_FALSE(MountDownloadableContent(mounted));  // once only
    EXPECT_EQ(localization.tables.size(), 1u);
}

struct Listener : Object {
    std::vector<int32> results;
    void Done(int32 result) { results.push_back(result); }
};

TEST_F(DownloadableContentTest, QueryAnswersAtOnceAndEmptiesTheHolder) {
    SmartPtr<Listener> listener = NewObject<Listener>(Object::GetTypeDesc());
    DlcResultCallback callback(WeakPtr<Listener>(listener), &Listener::Done);
    Mgr().QueryContent(callback);
    EXPECT_TRUE(callback.IsEmpty());
    EXPECT_EQ(listener->results, (std::vector<int32>{0}));

    // A callable whose target has gone is only emptied.
    DlcResultCallback stale(WeakPtr<Listener>(listener), &Listener::Done);
    listener.Reset();
    FireDlcCallback(stale, 5);
    EXPECT_TRUE(stale.IsEmpty());
}

TEST_F(DownloadableContentTest, OnlyAManagerIsInstalled) {
    SmartPtr<Object> notAManager = NewObject<Object>(Object::GetTypeDesc());
    SetDownloadableContentMgr(notAManager);
    EXPECT_EQ(GetDownloadableContentMgr(), nullptr);
    SmartPtr<Object> online = NewObject<DownloadableContentMgrSteam>(DownloadableContentMgrSteam::GetTypeDesc());
    SetDownloadableContentMgr(online);
    EXPECT_EQ(GetDownloadableContentMgr(), online.Get());
}

}  // namespace
