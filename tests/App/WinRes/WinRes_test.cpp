#include <gtest/gtest.h>

#include <string>

#include "App/System/CmdLine.h"
#include "App/WinRes/FontFace.h"
#include "App/WinRes/ImageReader.h"
#include "App/WinRes/WinGdi.h"
#include "App/WinRes/WinImage.h"
#include "App/WinRes/WinRect.h"
#include "App/WinRes/WinRes.h"
#include "Base/Log.h"
#include "support/TempFolder.h"
#include "App/WinRes/support/ImageFiles.h"
#include "types/ObjectTypeRegistry.h"
#include "resources/PackageFile.h"
#include "types/TypeList.h"
#include "support/FileEnvironment.h"

namespace {

struct TestHooks : PackageFileHooks {
    void* CreateDependencyDatabase(ObjectTypeRegistry&) override { return nullptr; }
    void DestroyDependencyDatabase(void*) override {}
};

TestHooks gHooks;
TempFolder* gRoot = nullptr;

class WinResEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        gRoot = new TempFolder();
        gRoot->MakeFolder("NE");
        gRoot->MakeFolder("Configs");
        SetRootDirForTesting(gRoot->Str());
        CmdLine::SetStrippedInstallationForTesting(-1);
        ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
        registry.SetHooks(&gHooks);
        TypeList list;
        list.AddType(Object::GetTypeDesc());
        list.AddType(ResourceBase::GetTypeDesc());
        AddWinResTypes(list);
        registry.RegisterTypes(list);
        list.Release();
        registry.Init();
    }
    void TearDown() override { delete gRoot; }
};

[[maybe_unused]] ::testing::Environment* const gEnvironment =
    AddFileEnvironment(new WinResEnvironment);

ObjectTypeRegistry& Reg() { return ObjectTypeRegistry::Get(); }

// One monitor with the given work area (the monitor itself 40 pixels taller).
struct MonitorScope {
    explicit MonitorScope(WinRectI work) {
        WinPlatform::Monitor m;
        m.mWorkArea = work;
        m.mArea = WinRectI{work.left, work.top, work.right, work.bottom + 40};
        m.mPrimary = true;
        WinPlatform::SetMonitors(&m, 1);
    }
    ~MonitorScope() { WinPlatform::SetMonitors(nullptr, 0); }
};

// ---------------------------------------------------------------------------

TEST(WinRes, ModuleListsItsElevenTypesInOrder) {
    TypeList list;
    AddWinResTypes(list);
    const char* names[] = {"WinAnimSequence", "WinBitmap",    "WinClass", "WinColor",  "WinColorSet", "WinCursor",
                           "WinFont",         "WinIcon",      "WinIconEx", "WinImageList", "WinRect"};
    ASSERT_EQ(list.Types.Size(), 11u);
    for (size_t i = 0; i < 11; ++i) {
        EXPECT_STREQ(list.Types[i]->GetName().c_str(), names[i]);
        EXPECT_EQ(std::string(list.Types[i]->GetPath().CStr()), std::string("/NE/Types/WinRes/") + names[i]);
    }
    list.Release();
}

struct KeepCase {
    const char* name;
    WinRectI rect;
    WinRectI expected;
    bool moved;
};

TEST(WinRect, KeepRectInWorkAreaRules) {
    const WinRectI work{0, 0, 1920, 1040};
    const KeepCase cases[] = {
        {"inside", {100, 100, 900, 700}, {100, 100, 900, 700}, false},
        {"above the work area", {100, -50, 900, 550}, {100, 0, 900, 600}, true},
        {"top edge below it", {100, 1100, 900, 1700}, {100, 440, 900, 1040}, true},
        {"entirely to the right", {2000, 100, 2800, 700}, {1120, 100, 1920, 700}, true},
        {"entirely to the left", {-900, 100, -100, 700}, {0, 100, 800, 700}, true},
        {"half off the left edge stays", {-400, 100, 400, 700}, {-400, 100, 400, 700}, false},
        {"bottom hanging out stays", {100, 900, 900, 1500}, {100, 900, 900, 1500}, false},
    };
    for (const KeepCase& c : cases) {
        SCOPED_TRACE(c.name);
        WinRectI r = c.rect;
        EXPECT_EQ(KeepRectInWorkArea(r, work), c.moved);
        EXPECT_TRUE(r == c.expected) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
}

TEST(WinRect, CenterAndClampUseTheWorkArea) {
    MonitorScope monitor(WinRectI{0, 0, 1920, 1040});
    SmartPtr<Object> object;
    Reg().CreateInstance(object, WinRect::GetTypeDesc());
    WinRect* rect = ObjectCast<WinRect>(object.Get());
    ASSERT_NE(rect, nullptr);
    rect->SetSize(800, 600);
    rect->mDirtyFlag = false;
    rect->CenterInWorkArea();
    EXPECT_EQ(rect->mPosX, 560);
    EXPECT_EQ(rect->mPosY, 220);
    EXPECT_TRUE(rect->IsDirty());

    rect->SetPosition(100, -200);
    EXPECT_FALSE(rect->IsOnScreen());
    rect->ClampToMonitor();
    EXPECT_EQ(rect->mPosY, 0);
    EXPECT_EQ(rect->mSizeY, 600);
    EXPECT_TRUE(rect->IsOnScreen());
    EXPECT_FALSE(rect->IsDirty()) << "a clamped placement is saved";
}

TEST(WinRect, FirstStartCreatesADockedEntryFromTheDefaults) {
    MonitorScope monitor(WinRectI{0, 0, 1920, 1040});
    SmartPtr<Object> object = LoadWindowPlacement(String("/Configs/Editor.cfg/FirstStart"));
    WinRect* rect = ObjectCast<WinRect>(object.Get());
    ASSERT_NE(rect, nullptr);
    EXPECT_TRUE(rect->mDocked);
    EXPECT_TRUE(rect->IsDirty());
    EXPECT_EQ(rect->mPosX, 0) << "on screen at the origin: not centred";
    EXPECT_EQ(rect->mPosY, 0);
    EXPECT_NE(Reg().FindType(String("/Configs/Editor.cfg/FirstStart")), nullptr);
}

TEST(WinRect, PlacementIsSavedToTheEditorConfigurationAndReadBack) {
    MonitorScope monitor(WinRectI{0, 0, 1920, 1040});
    {
        SmartPtr<Object> object = LoadWindowPlacement(String("/Configs/Editor.cfg/MainWindow"));
        WinRect* rect = ObjectCast<WinRect>(object.Get());
        ASSERT_NE(rect, nullptr);
        rect->SetPosition(120, 80);
        rect->SetSize(1024, 768);
        rect->SetMaximized(true);
        rect->mVisible = false;
        rect->Save();
        EXPECT_FALSE(rect->IsDirty());
    }
    ASSERT_TRUE(Reg().SaveModifiedPackages(1));
    const std::string file = gRoot->Read("Configs/Editor.cfg");
    EXPECT_NE(file.find("[MainWindow"), std::string::npos) << file;
    EXPECT_NE(file.find("PosX=120"), std::string::npos) << file;
    EXPECT_NE(file.find("SizeY=768"), std::string::npos) << file;

    // The same path gives the saved values; a placement named elsewhere
    // resolves to the entry of its last path component.
    for (const char* path : {"/Configs/Editor.cfg/MainWindow", "/Some/Where/MainWindow"}) {
        SCOPED_TRACE(path);
        SmartPtr<Object> again = LoadWindowPlacement(String(path));
        WinRect* rect = ObjectCast<WinRect>(again.Get());
        ASSERT_NE(rect, nullptr);
        EXPECT_EQ(rect->mPosX, 120);
        EXPECT_EQ(rect->mPosY, 80);
        EXPECT_EQ(rect->mSizeX, 1024);
        EXPECT_EQ(rect->mSizeY, 768);
        EXPECT_TRUE(rect->mMaximized);
        EXPECT_FALSE(rect->mVisible);
        EXPECT_FALSE(rect->IsDirty());
    }
}

TEST(WinRect, EntryOffEveryMonitorIsPulledBackAndBrokenEntryRebuilt) {
    MonitorScope monitor(WinRectI{0, 0, 1920, 1040});
    ObjectType* off = Reg().FindOrCreateType(String("/Configs/Editor.cfg/OffScreen"), WinRect::GetTypeDesc(), 0, 0, false);
    ASSERT_TRUE(Reg().BuildTypeFromText(off, String("PosX=3000\nPosY=-100\nSizeX=400\nSizeY=300\n")));
    SmartPtr<Object> object = LoadWindowPlacement(String("/Configs/Editor.cfg/OffScreen"));
    WinRect* rect = ObjectCast<WinRect>(object.Get());
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->mPosX, 1520);
    EXPECT_EQ(rect->mPosY, 0);
    EXPECT_EQ(rect->mSizeX, 400);

    ObjectType* broken = Reg().FindOrCreateType(String("/Configs/Editor.cfg/Broken"), WinRect::GetTypeDesc(), 0, 0, false);
    ASSERT_NE(broken, nullptr);
    ASSERT_FALSE(Reg().BuildTypeFromText(broken, String("PosX={{{\n")));
    SmartPtr<Object> rebuilt = LoadWindowPlacement(String("/Configs/Editor.cfg/Broken"));
    WinRect* fixed = ObjectCast<WinRect>(rebuilt.Get());
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->mPosX, 0);
    EXPECT_EQ(fixed->GetType(), broken) << "the entry itself was rebuilt from the defaults";
    EXPECT_FALSE(broken->IsFailed());
}

// ---------------------------------------------------------------------------

TEST(WinFont, LoadsAndRasterisesAGlyph) {
    WinPlatform::SetScreenDpiY(96);
    SmartPtr<WinFont> font = NewObject<WinFont>(WinFont::GetTypeDesc());
    EXPECT_STREQ(font->mFace.CStr(), "Microsoft Sans Serif");
    ASSERT_TRUE(font->LoadHandles()) << "unknown faces fall back to the default font file";
    EXPECT_EQ(font->GetCreatedHeight(), -16);
    GlyphBitmap glyph;
    ASSERT_TRUE(font->GetFont()->RenderGlyph('A', glyph));
    EXPECT_GT(glyph.mWidth, 4);
    EXPECT_GT(glyph.mHeight, 6);
    EXPECT_LE(glyph.mHeight, 16);
    EXPECT_GT(glyph.mAdvance, 0);
    int inked = 0;
    for (uint8 c : glyph.mCoverage) inked += c > 128;
    EXPECT_GT(inked, 10);
    GlyphBitmap space;
    ASSERT_TRUE(font->GetFont()->RenderGlyph(' ', space));
    EXPECT_EQ(space.mWidth * space.mHeight, 0);
}

TEST(WinFont, MissingFontFileFailsTheLoad) {
    FontFace::RegisterFontFile("No Such Face", String("/nonexistent/font.ttf"));
    SmartPtr<WinFont> font = NewObject<WinFont>(WinFont::GetTypeDesc());
    font->mFace = String("No Such Face");
    LogCaptureList errors;
    {
        ScopedLogCapture capture(&errors);
        font->SetState(kResourceLoaded);
        font->OnLoaded();
    }
    EXPECT_EQ(font->GetState(), kResourceFailed);
    EXPECT_EQ(font->GetFont(), nullptr);
    EXPECT_FALSE(errors.IsEmpty());
}

TEST(WinColor, BrushAndPenTakeTheColourWithoutAlpha) {
    const uint32 before = WinPlatform::GetLiveObjectCount();
    {
        SmartPtr<WinColor> colour = NewObject<WinColor>(WinColor::GetTypeDesc());
        colour->mColor = Color(0x12, 0x34, 0x56, 0x78);
        ASSERT_TRUE(colour->LoadHandles());
        EXPECT_EQ(WinPlatform::GetObjectColor(colour->mBrush), 0x123456u);
        EXPECT_EQ(WinPlatform::GetObjectColor(colour->mPen), 0x123456u);
        ASSERT_TRUE(colour->LoadHandles()) << "loading again replaces the handles";
        EXPECT_EQ(WinPlatform::GetLiveObjectCount(), before + 2);
    }
    EXPECT_EQ(WinPlatform::GetLiveObjectCount(), before) << "released with the object";
}

TEST(WinColorSet, EmptyReferenceDoesNotFinishLoading) {
    SmartPtr<WinColorSet> set = NewObject<WinColorSet>(WinColorSet::GetTypeDesc());
    EXPECT_FALSE(set->LoadHandles());
}

int64 TestProc(WinHandle, uint32, uint64, int64) { return 0; }

class TestClass : public WinClass {
public:
    WinWindowProc GetWindowProc() const override { return &TestProc; }
};

TEST(WinClass, RegistersWithDoubleClicksOnlyWithAProcedure) {
    SmartPtr<WinClass> plain = NewObject<WinClass>(WinClass::GetTypeDesc());
    EXPECT_FALSE(plain->LoadHandles()) << "no window procedure";
    EXPECT_EQ(plain->CreateWindow(0, "x", 0, WinRectI{0, 0, 10, 10}, 0, 0, nullptr), 0u);

    SmartPtr<TestClass> cls = NewObject<TestClass>(WinClass::GetTypeDesc());
    cls->mAcceptsDoubleClicks = true;
    ASSERT_TRUE(cls->LoadHandles());
    ASSERT_TRUE(cls->IsRegistered());
    WinPlatform::ClassInfo info;
    ASSERT_TRUE(WinPlatform::FindWindowClass(cls->GetClassNameText(), &info));
    EXPECT_EQ(info.mStyle & kWinClassDoubleClicks, kWinClassDoubleClicks);
    EXPECT_TRUE(cls->LoadHandles()) << "a second registration changes nothing";

    const WinHandle window = cls->CreateWindow(0x8, "Title", 0x10, WinRectI{10, 20, 110, 220}, 0, 0, nullptr);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(GetWindowStyle(window), 0x10u);
    EXPECT_EQ(GetWindowExStyle(window), 0x8u);
    WinRectI r;
    ASSERT_TRUE(WinPlatform::GetWindowRect(window, r));
    EXPECT_EQ(r.Width(), 100);
    EXPECT_EQ(r.Height(), 200);
    WinPlatform::DestroyWindow(window);

    const std::string name = cls->GetClassNameText();
    cls->ReleaseData();
    EXPECT_FALSE(cls->IsRegistered());
    EXPECT_FALSE(WinPlatform::FindWindowClass(name.c_str(), nullptr));
}

// ---------------------------------------------------------------------------

TEST(WinImage, FileResourcesDecodeTheirBytesAndFreeThem) {
    using namespace imagefiles;
    auto pixel = [](int x, int y) { return uint32_t(x * 10) << 16 | uint32_t(y * 10); };
    const Bytes jpeg = MakeJpeg(24, 10, true, 0, pixel);
    SmartPtr<WinBitmap> bitmap = NewObject<WinBitmap>(WinBitmap::GetTypeDesc());
    ASSERT_TRUE(bitmap->CreateFromBytes(jpeg.data(), uint32(jpeg.size())));
    EXPECT_EQ(bitmap->mInfo.mWidth, 24);
    EXPECT_EQ(bitmap->mInfo.mHeight, 10);
    EXPECT_TRUE(bitmap->mDataBytes.IsEmpty());

    const Bytes ico = MakeIconFile(1, {IconEntry{16, 16, 0, 0, pixel, nullptr}});
    SmartPtr<WinIcon> icon = NewObject<WinIcon>(WinIcon::GetTypeDesc());
    ASSERT_TRUE(icon->CreateFromBytes(ico.data(), uint32(ico.size())));
    EXPECT_NE(icon->GetHandle(), 0u);
    EXPECT_TRUE(icon->mDataBytes.IsEmpty());

    const Bytes cur = MakeIconFile(2, {IconEntry{16, 16, 3, 4, pixel, nullptr}});
    SmartPtr<WinCursor> cursor = NewObject<WinCursor>(WinCursor::GetTypeDesc());
    ASSERT_TRUE(cursor->CreateFromBytes(cur.data(), uint32(cur.size())));
    EXPECT_EQ(WinPlatform::GetImage(cursor->GetHandle())->mHotSpotX, 3);
    EXPECT_EQ(cursor->GetVersion(), 3u);
    EXPECT_EQ(icon->GetVersion(), 2u);

    LogCaptureList errors;
    ScopedLogCapture capture(&errors);
    SmartPtr<WinIcon> wrong = NewObject<WinIcon>(WinIcon::GetTypeDesc());
    EXPECT_FALSE(wrong->CreateFromBytes(cur.data(), uint32(cur.size()))) << "a cursor file is no icon";
    EXPECT_EQ(wrong->GetHandle(), 0u);
}

TEST(WinImage, ImageListFlagsAndEmptyList) {
    SmartPtr<WinImageList> list = NewObject<WinImageList>(WinImageList::GetTypeDesc());
    EXPECT_EQ(list->GetCreateFlags(), 1u) << "four-bit default (0) with the mask";
    list->mBpp = WinImageList::THIRTY_TWO_BIT_COLOR;
    EXPECT_EQ(list->GetCreateFlags(), 33u);
    list->mType = WinImageList::BITMAP;
    EXPECT_EQ(list->GetCreateFlags(), 32u);
    EXPECT_TRUE(list->LoadHandles()) << "an empty list is made at once";
    EXPECT_EQ(WinPlatform::GetImageListCount(list->mHandle), 0);

    SmartPtr<WinAnimSequence> anim = NewObject<WinAnimSequence>(WinAnimSequence::GetTypeDesc());
    EXPECT_FALSE(anim->LoadHandles()) << "no icons: never finishes";
    SmartPtr<WinIconEx> iconEx = NewObject<WinIconEx>(WinIconEx::GetTypeDesc());
    EXPECT_FALSE(iconEx->IsIconReady());
}

}  // namespace
