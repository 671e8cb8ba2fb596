#include <gtest/gtest.h>

#include "Base/Math/Euler.h"
#include "graphics/DisplaySettings.h"
#include "session/ClientRender.h"
#include "session/ClientView.h"
#include "support/FakeClientHost.h"
#include "support/FileEnvironment.h"
#include "support/RecordingWorld.h"
#include "support/WorldRegistry.h"
#include "types/Serializers.h"
#include "types/Setting.h"
#include "world/Camera.h"

namespace {

// An edited object: one property, and a count of the change notices.
class EditedThing : public Object {
    NS_DECLARE_CLASS(EditedThing, Object)
public:
    void SerializeProperties(Archive& ar) override { NS_PROPERTY(ar, mSize, "Size"); }
    void OnPropertiesChanged(int32 reason) override { mChanges.push_back(reason); }
    int32 mSize = 7;
    std::vector<int32> mChanges;
};
NS_IMPLEMENT_CLASS(EditedThing, Object, "/Test/Types/ClientView/")

class ViewEnvironment : public WorldRegistryEnvironment {
    void AddMoreTypes(TypeList& list) override {
        AddRecordingWorldTypes(list);
        list.AddType(EditedThing::GetTypeDesc());
    }
};
[[maybe_unused]] ::testing::Environment* const gClientViewEnvironment = AddFileEnvironment(new ViewEnvironment);

BoolSetting& Graphics(const char* key) {
    auto* setting = dynamic_cast<BoolSetting*>(FindSetting("Graphics", key));
    EXPECT_NE(setting, nullptr) << key;
    return *setting;
}

// The client's side of the setting listeners: forwards to its view.
class ViewOwner : public Object {
public:
    void OnShading() { mView->OnShadingSettingChanged(); }
    void OnWireframe() { mView->OnWireframeChanged(*mHost); }
    ClientView* mView = nullptr;
    ClientHost* mHost = nullptr;
};

TEST(ClientViewFlags, InitialFlagsFromTheSettings) {
    ViewFlagSettings all;
    EXPECT_EQ(ComputeInitialViewFlags(all, false, false), 0x2u | 0x4u | 0x8u | 0x10u | 0x200u | 0x2000u);
    EXPECT_EQ(ComputeInitialViewFlags(all, true, true), 0x1u | 0x2u | 0x4u | 0x8u | 0x10u | 0x20u | 0x200u | 0x2000u);
    ViewFlagSettings zone;
    zone.mZoneView = true;
    EXPECT_EQ(ComputeInitialViewFlags(zone, false, false), 0x8u | 0x100u) << "the zone view replaces the shading";
    ViewFlagSettings none;
    none.mLighting = none.mTextures = none.mEffects = none.mPostFx = none.mFog = none.mLightMaps = false;
    EXPECT_EQ(ComputeInitialViewFlags(none, false, false), 0u);
}

TEST(ClientViewFlags, SetAndTestMasks) {
    ClientView view;
    view.SetViewFlags(0x30, true);
    EXPECT_TRUE(view.HasViewFlags(0x10));
    EXPECT_TRUE(view.HasViewFlags(0x30));
    view.SetViewFlags(0x20, false);
    EXPECT_FALSE(view.HasViewFlags(0x30));
    EXPECT_EQ(view.GetViewFlags(), 0x10u);
}

TEST(ClientViewFlags, SettingChangesReachTheirBits) {
    FakeClientHost host;
    FakeGameRules rules;
    ClientView view;
    SmartPtr<ViewOwner> owner = NewObject<ViewOwner>(nullptr);
    owner->mView = &view;
    owner->mHost = &host;
    const SettingListener shading(owner, &ViewOwner::OnShading);
    const SettingListener wireframe(owner, &ViewOwner::OnWireframe);
    ClientView::AddSettingListeners(shading, wireframe);
    view.InitViewFlags(host, false);
    const uint32 start = view.GetViewFlags();

    const struct {
        const char* key;
        uint32 bit;
    } shadingBits[] = {{"Lighting", 0x2}, {"Textures", 0x4}, {"PostFX", 0x10}, {"LightMaps", 0x2000}};
    for (const auto& c : shadingBits) {
        Graphics(c.key).Set(false);
        EXPECT_FALSE(view.HasViewFlags(c.bit)) << c.key;
        Graphics(c.key).Set(true);
        EXPECT_TRUE(view.HasViewFlags(c.bit)) << c.key;
    }
    EXPECT_EQ(view.GetViewFlags(), start);

    // The wireframe toggle asks the game rules; without rules, or with rules
    // that answer false, bit 0x1 stays clear.
    view.SetViewFlags(0x1, true);
    Graphics("Wireframe").Set(true);
    EXPECT_FALSE(view.HasViewFlags(0x1));
    host.mRules = &rules;
    Graphics("Wireframe").Set(false);
    EXPECT_FALSE(view.HasViewFlags(0x1));
    rules.mViewFlag = true;
    Graphics("Wireframe").Set(true);
    EXPECT_TRUE(view.HasViewFlags(0x1));
    ClientView::RemoveSettingListeners(shading, wireframe);
    Graphics("Wireframe").Set(false);
    EXPECT_TRUE(view.HasViewFlags(0x1)) << "no longer listening";
}

// ---- the editor camera ----

class EditorCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        mCamera = NewObject<Camera>(Camera::GetTypeDesc());
        mHost.mCamera = mCamera.Get();
    }
    void Place(const Vector& position, float heading, float pitch) {
        Matrix44 m = Matrix44::FromEuler(Euler(heading, pitch, 0.0f));
        m.SetTranslation(position);
        mCamera->SetTransform(m);
    }

    FakeClientHost mHost;
    SmartPtr<Camera> mCamera;
    ClientView mView;
};

TEST_F(EditorCameraTest, WorldCameraPlacementWithPitchLimit) {
    const struct {
        float pitch;
        float saved;
    } cases[] = {{30.0f, 30.0f}, {-74.0f, -74.0f}, {80.0f, 5.0f}, {-80.0f, 5.0f}};
    for (const auto& c : cases) {
        Place(Vector(1, 2, 3, 0), 40.0f, c.pitch);
        mView.SaveEditorCamera(mHost);
        EXPECT_NEAR(mView.GetSavedAngles().x, c.saved, 1e-3f) << c.pitch;
        EXPECT_NEAR(mView.GetSavedAngles().y, 40.0f, 1e-3f) << c.pitch;
        EXPECT_FLOAT_EQ(mView.GetSavedAngles().z, 0.0f);
        EXPECT_NEAR(mView.GetSavedPosition().y, 2.0f, 1e-5f);
    }
}

TEST_F(EditorCameraTest, PositionOutsideTheZonesIsBroughtIn) {
    // Without zones the default box (-20..20, -20..20, -40..40) is used.
    Place(Vector(5, 30, 0, 0), 0, 0);
    mView.SaveEditorCamera(mHost);
    EXPECT_FLOAT_EQ(mView.GetSavedPosition().y, 1.0f);

    mHost.mHasZones = true;
    mHost.mZoneMin = Vector(0, 10, 0, 0);
    mHost.mZoneMax = Vector(10, 20, 10, 0);
    Place(Vector(5, 50, 5, 0), 0, 0);
    mView.SaveEditorCamera(mHost);
    EXPECT_FLOAT_EQ(mView.GetSavedPosition().y, 15.0f) << "the box centre when 1 is outside too";
    Place(Vector(50, 50, 5, 0), 0, 0);
    mView.SaveEditorCamera(mHost);
    EXPECT_FLOAT_EQ(mView.GetSavedPosition().y, 15.0f) << "x stays outside: y still moves";
    EXPECT_FLOAT_EQ(mView.GetSavedPosition().x, 50.0f);
}

TEST_F(EditorCameraTest, EditorCameraInEditModeAndResetAndScope) {
    FakeEditorClient editor;
    editor.mEditMode = true;
    editor.mPosition = Vector(0, 0, 0, 0);
    editor.mAngles = Vector(85, 10, 3, 0);
    mHost.mEditor = &editor;
    mHost.mHeldScope = String("/Level/Door");
    mView.SaveEditorCamera(mHost);
    EXPECT_FLOAT_EQ(mView.GetSavedPosition().z, 0.001f) << "never exactly at the origin";
    EXPECT_FLOAT_EQ(mView.GetSavedAngles().x, 85.0f) << "the editor's own camera is not limited";
    EXPECT_STREQ(mView.GetSavedScope().CStr(), "/Level/Door");

    mView.ResetEditorCamera();
    EXPECT_FLOAT_EQ(mView.GetSavedAngles().x, 0.0f);
    EXPECT_TRUE(mView.GetSavedScope().IsEmpty());

    mHost.mEditor = nullptr;
    mHost.mCamera = nullptr;
    mHost.mHeldScope = String();
    mView.SaveEditorCamera(mHost);
    EXPECT_FLOAT_EQ(mView.GetSavedPosition().z, 0.0f) << "no camera: zero";
}

TEST(ClientViewEditor, HandOverOnlyOfTheCurrentViewInEditMode) {
    FakeClientHost host;
    FakeEditorClient editor;
    host.mEditor = &editor;
    ClientView view;
    SmartPtr<Object> ours = NewObject<Object>(nullptr);
    view.SetPeerView(ours);
    editor.mEditMode = true;
    host.mSelectionView = NewObject<Object>(nullptr);
    view.HandOverToEditor(host);
    EXPECT_TRUE(editor.mViews.empty()) << "another view is current";
    host.mSelectionView = ours;
    view.HandOverToEditor(host);
    ASSERT_EQ(editor.mViews.size(), 1u);
    EXPECT_EQ(editor.mViews[0], ours.Get());
    editor.mEditMode = false;
    view.HandOverToEditor(host);
    view.ForwardEditorCommand(host);
    EXPECT_EQ(editor.mViews.size(), 1u);
    EXPECT_EQ(editor.mCommands, 0);
}

TEST(ClientViewObjectStates, WriteThenApplyRoundTrips) {
    FakeClientHost host;
    FakeGraphicsSys graphics;
    host.mGraphics = &graphics;
    ClientView view;
    SmartPtr<EditedThing> thing = NewObject<EditedThing>(EditedThing::GetTypeDesc());
    thing->mSize = 42;

    String text;
    EXPECT_TRUE(view.WriteObjectState(host, {{thing, EditedThing::GetTypeDesc()}}, text));
    EXPECT_NE(std::string(text.CStr()).find("Size=42"), std::string::npos) << text.CStr();

    thing->mSize = 1;
    view.ApplyObjectStates(host, {{thing, text}}, true);
    EXPECT_EQ(thing->mSize, 42);
    EXPECT_EQ(thing->mChanges, std::vector<int32>{0});
    EXPECT_EQ(host.mRelinks, 1);

    // A deleted object's entry gives the text of a new one of its type.
    EXPECT_TRUE(view.WriteObjectState(host, {{WeakPtr<Object>(), EditedThing::GetTypeDesc()}}, text));
    EXPECT_NE(std::string(text.CStr()).find("Size=7"), std::string::npos) << text.CStr();
    // Nothing selected: empty text; no world: nothing at all.
    EXPECT_TRUE(view.WriteObjectState(host, {}, text));
    EXPECT_TRUE(text.IsEmpty());
    host.mHasWorld = false;
    EXPECT_FALSE(view.WriteObjectState(host, {{thing, EditedThing::GetTypeDesc()}}, text));
}

TEST(ClientViewCameras, ActiveAndViewCameraPerSituation) {
    FakeClientHost host;
    FakeEditorClient editor;
    host.mEditor = &editor;
    ClientView view;
    SmartPtr<Camera> world = NewObject<Camera>(Camera::GetTypeDesc());
    SmartPtr<Camera> editing = NewObject<Camera>(Camera::GetTypeDesc());
    host.mCamera = world.Get();
    editor.mCamera = editing.Get();
    EXPECT_EQ(view.GetActiveCamera(host), world.Get());
    EXPECT_EQ(view.GetViewCamera(host, nullptr), world.Get());
    editor.mEditMode = true;
    EXPECT_EQ(view.GetActiveCamera(host), editing.Get());

    SmartPtr<FakeCinematic> cinematic = NewObject<FakeCinematic>(Cinematic::GetTypeDesc());
    EXPECT_EQ(view.GetViewCamera(host, cinematic.Get()), cinematic.Get()) << "a cinematic without a camera";
    SmartPtr<Camera> shot = NewObject<Camera>(Camera::GetTypeDesc());
    cinematic->mCamera = shot.Get();
    EXPECT_EQ(view.GetViewCamera(host, cinematic.Get()), shot.Get());
    cinematic->mTakesInput = false;
    EXPECT_EQ(view.GetViewCamera(host, cinematic.Get()), editing.Get());
    editor.mEditMode = false;
    host.mCamera = nullptr;
    EXPECT_EQ(view.GetViewCamera(host, nullptr), nullptr);
}

TEST(ClientViewSize, NonZeroSizeSetsTheAspectRatio) {
    FakeClientHost host;
    FakeGraphicsSys graphics;
    SmartPtr<Camera> camera = NewObject<Camera>(Camera::GetTypeDesc());
    host.mCamera = camera.Get();
    host.mGraphics = &graphics;
    ClientView view;
    view.SetViewSize(host, 1600, 0);
    EXPECT_EQ(graphics.mReserves, 0);
    view.SetViewSize(host, 1600, 800);
    EXPECT_FLOAT_EQ(camera->GetAspectRatio(), 2.0f);
    EXPECT_EQ(graphics.mReserves, 1);

    graphics.mWidth = 1000;
    graphics.mHeight = 500;
    DisplaySettings settings;
    view.SetCustomDisplaySettings(host, settings);
    EXPECT_FLOAT_EQ(camera->GetAspectRatio(), 2.0f) << "the back buffer's ratio";
    graphics.mHeight = 0;
    view.SetCustomDisplaySettings(host, settings);
    EXPECT_FLOAT_EQ(camera->GetAspectRatio(), 2.0f) << "no pixels: unchanged";
}

}  // namespace
