#include <gtest/gtest.h>

#include "support/FileEnvironment.h"
#include "support/RecordingWorld.h"
#include "support/WorldRegistry.h"
#include "types/Setting.h"
#include "world/Camera.h"
#include "world/CameraSettings.h"

namespace {

// The listener the game data would provide.
class TestListener : public Entity {
    NS_DECLARE_CLASS(TestListener, Entity)
public:
    TestListener() = default;
};

}  // namespace

inline ObjectType* TestListener::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<TestListener, false>("/NE/Types/Engine/", "Listener", &Entity::GetTypeDesc);
}

namespace {

class CameraEnvironment : public WorldRegistryEnvironment {
    void AddMoreTypes(TypeList& list) override {
        AddRecordingWorldTypes(list);
        list.AddType(TestListener::GetTypeDesc());
    }
};

[[maybe_unused]] ::testing::Environment* const gEnvironment = AddFileEnvironment(new CameraEnvironment);

// A camera driven by an animation whose bones the test gives.
class AnimatedCamera : public Camera {
public:
    bool IsAnimationPlaying() const override { return mPlaying; }
    bool GetBoneMatrix(Symbol bone, Matrix44& out) const override {
        if (bone == Symbol("fov") && mHasFov) {
            out = Matrix44::MakeTranslation(Vector(mFov, 0, 0, 1));
            return true;
        }
        return false;
    }
    bool mPlaying = true;
    bool mHasFov = false;
    float mFov = 0;
};

TEST(CameraProjection, OffCenterPerspectiveOfTheUnitSquare) {
    const Matrix44 m = PerspectiveOffCenter(-1, 1, -1, 1, 1, 100);
    EXPECT_FLOAT_EQ(m.At(0, 0), 1.0f);
    EXPECT_FLOAT_EQ(m.At(1, 1), 1.0f);
    EXPECT_FLOAT_EQ(m.At(2, 2), 100.0f / 99.0f);
    EXPECT_FLOAT_EQ(m.At(2, 3), 1.0f);
    EXPECT_FLOAT_EQ(m.At(3, 2), -100.0f / 99.0f);
    EXPECT_FLOAT_EQ(m.At(3, 3), 0.0f);
}

TEST(CameraProjection, OrthoOffCenterMapsTheBoxOntoClipSpace) {
    Matrix44 m;
    MakeOrthoOffCenter(m, 0, 4, 0, 2, 1, 11);
    const Vector low = Matrix44::TransformPoint(m, Vector(0, 0, 1, 1));
    const Vector high = Matrix44::TransformPoint(m, Vector(4, 2, 11, 1));
    EXPECT_NEAR(low.x, -1, 1e-6f);
    EXPECT_NEAR(low.y, -1, 1e-6f);
    EXPECT_NEAR(low.z, 0, 1e-6f);
    EXPECT_NEAR(high.x, 1, 1e-6f);
    EXPECT_NEAR(high.y, 1, 1e-6f);
    EXPECT_NEAR(high.z, 1, 1e-6f);
}

TEST(CameraProjection, FieldOfViewChangeRebuildsAtOnce) {
    SmartPtr<Camera> camera = NewObject<Camera>(Camera::GetTypeDesc());
    camera->SetAspectRatio(1.0f);
    camera->SetFov(90.0f);
    EXPECT_NEAR(camera->GetProjection().At(1, 1), 1.0f, 1e-5f);
    EXPECT_NEAR(camera->GetViewProjection().At(1, 1), 1.0f, 1e-5f);
    camera->SetAspectRatio(2.0f);
    EXPECT_NEAR(camera->GetProjection().At(0, 0), 0.5f, 1e-5f);
}

TEST(CameraAnimation, WithoutAFovBoneTheCameraSeesAtNinety) {
    SmartPtr<AnimatedCamera> camera = NewObject<AnimatedCamera>(Camera::GetTypeDesc());
    camera->SetFov(40.0f);
    camera->UpdateReplica(0.1f);
    EXPECT_FLOAT_EQ(camera->GetFov(), 90.0f);
    camera->mHasFov = true;
    camera->mFov = 30.0f;
    camera->UpdateReplica(0.1f);
    EXPECT_FLOAT_EQ(camera->GetFov(), 30.0f);
    camera->mPlaying = false;
    camera->SetFov(60.0f);
    camera->UpdateReplica(0.1f);
    EXPECT_FLOAT_EQ(camera->GetFov(), 60.0f);
}

TEST(CameraFocus, OverridesApplyOnlyWhenSet) {
    SmartPtr<Camera> camera = NewObject<Camera>(Camera::GetTypeDesc());
    camera->SetFocus(2.0f, 0.0f);
    EXPECT_FLOAT_EQ(camera->GetFocalPlane(), 2.0f);
    gFocalPlaneOverride.Set(5.0f);
    gFocalDepthOverride.Set(3.0f);
    EXPECT_FLOAT_EQ(camera->GetFocalPlane(), 5.0f);
    EXPECT_FLOAT_EQ(camera->GetFocalDepth(), 3.0f);  // replaces a depth of 0
    camera->SetFocus(2.0f, 0.5f);
    EXPECT_FLOAT_EQ(camera->GetFocalDepth(), 0.5f);  // but not a real one
    gFocalPlaneOverride.Set(0.0f);
    gFocalDepthOverride.Set(0.0f);
    EXPECT_FLOAT_EQ(camera->GetFocalPlane(), 2.0f);
}

TEST(CameraListener, NoListenerWithoutPerspective) {
    SmartPtr<Camera> camera = NewObject<Camera>(Camera::GetTypeDesc());
    EXPECT_FALSE(camera->GetListener());
}

}  // namespace

namespace {

class CameraInWorld : public RecordingWorldFixture {};

TEST_F(CameraInWorld, PerspectiveMakesOneListenerJustInFront) {
    Make(2);
    SmartPtr<Camera> camera = Spawn<Camera>(Vector(1, 2, 3, 1));
    ASSERT_TRUE(camera);
    camera->SetPerspective(60.0f, 1.5f, 0.5f, 100.0f);
    SmartPtr<Object> listener = camera->GetListener();
    ASSERT_TRUE(listener);
    EXPECT_TRUE(listener->IsA(TestListener::GetTypeDesc()));
    const Vector at = static_cast<Entity*>(listener.Get())->GetPosition();
    EXPECT_NEAR(at.x, 1.0f, 1e-5f);
    EXPECT_NEAR(at.y, 2.0f, 1e-5f);
    EXPECT_NEAR(at.z, 3.5f, 1e-5f);
    camera->SetPerspective(70.0f, 1.5f, 0.5f, 100.0f);
    EXPECT_EQ(camera->GetListener().Get(), listener.Get()) << "made once";
    EXPECT_FLOAT_EQ(camera->GetFov(), 70.0f);
}

}  // namespace
