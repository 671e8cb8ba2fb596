#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "physics/PhysicsEntityDesc.h"
#include "physics/descriptors/Attributes.h"
#include "physics/descriptors/DebugRenderOptions.h"
#include "physics/descriptors/MaterialLibrary.h"
#include "physics/descriptors/PhysicsMaterial.h"
#include "support/FileEnvironment.h"
#include "support/WorldRegistry.h"
#include "types/ObjectTypeRegistry.h"
#include "types/PropertyTextReader.h"
#include "types/PropertyTextWriter.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gDescriptorsEnvironment = AddFileEnvironment(new WorldRegistryEnvironment);

template <class T>
SmartPtr<T> MakeDescriptor() {
    return NewObject<T>(T::GetTypeDesc());
}

// Reads the property text into the object; true when the archive saw a
// change of a property that decides which others apply.
bool ReadDescriptorText(Object& object, const char* text, int32 wantError = kArchiveOk) {
    const String source(text);
    PropertyTextReader reader;
    reader.Begin(source, 0);
    SerializeObject(&object, reader, false);
    const bool changed = reader.mStructureChanged;
    reader.Finish();
    EXPECT_EQ(reader.GetError(), wantError) << text;
    return changed;
}

std::string WriteDescriptorText(Object& object) {
    PropertyTextWriter writer(PTF_WRITE_ALL);
    writer.Begin();
    SerializeObject(&object, writer, false);
    writer.Finish();
    return std::string(writer.GetText().CStr(), writer.GetText().Length());
}

}  // namespace

TEST(ContactFilter, PairFlagsFollowTheSwitchesOnEveryPass) {
    struct Case {
        const char* text;
        uint32 flags;
    };
    const Case cases[] = {
        {"", 1u},                                                 // all off: ignore the pair
        {"AllowTouch=1", 8u},                                  // touch only
        {"AllowStart=1\nAllowEnd=1\nAllowTouch=1", 14u},  // start, end and touch
        {"AllowStart=1", 2u},
        {"AllowEnd=1", 4u},
    };
    for (const Case& c : cases) {
        SmartPtr<ContactFilter> filter = MakeDescriptor<ContactFilter>();
        EXPECT_EQ(filter->mPairFlags, 0u) << "never serialised";
        ReadDescriptorText(*filter, c.text);
        EXPECT_EQ(filter->mPairFlags, c.flags) << c.text;
    }
    // Saving works them out too.
    SmartPtr<ContactFilter> saved = MakeDescriptor<ContactFilter>();
    saved->mAllowEnd = true;
    WriteDescriptorText(*saved);
    EXPECT_EQ(saved->mPairFlags, 4u);
}

TEST(ControllerAttribs, CapsuleSizeKeepsBothDimensionsAboveTheFloor) {
    struct Case {
        float radius, height;
        float wantRadius, wantHeight;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {0.3f, 0.5f, 0.3f, 0.01f},   // 0.5 - 0.6 is below the floor
        {0.0f, 2.0f, 0.01f, 1.98f},  // no radius
        {0.5f, 2.0f, 0.5f, 1.0f},    // the defaults
        {nan, 1.0f, 0.01f, 0.98f},   // a radius that is not a number
        {-1.0f, 0.0f, 0.01f, 0.01f},
    };
    for (const Case& c : cases) {
        SmartPtr<ControllerAttribs> attribs = MakeDescriptor<ControllerAttribs>();
        attribs->mCapsuleRadius = c.radius;
        attribs->mCapsuleHeight = c.height;
        float radius = 0, height = 0;
        attribs->GetCapsuleSize(radius, height);
        EXPECT_NEAR(radius, c.wantRadius, 1e-6f) << c.radius << " " << c.height;
        EXPECT_NEAR(height, c.wantHeight, 1e-6f) << c.radius << " " << c.height;
    }
}

TEST(CollisionAttribs, TextNamingOneValueKeepsTheOtherDefaults) {
    SmartPtr<CollisionAttribs> attribs = MakeDescriptor<CollisionAttribs>();
    ReadDescriptorText(*attribs, "Responsiveness=RESPONSIVE\nSpecialCollisionGroup=SCG_FOUR");
    EXPECT_EQ(attribs->mResponsiveness, RESPONSIVE);
    EXPECT_EQ(int32(attribs->mSpecialCollisionGroup), 4);
    EXPECT_TRUE(attribs->mKinematicTriggerWithCollision) << "the one default that is true";
    EXPECT_FALSE(attribs->mAvatarsWalkThrough);

    SmartPtr<ControllerAttribs> controller = MakeDescriptor<ControllerAttribs>();
    EXPECT_FLOAT_EQ(controller->mAirAcceleration, 0.0001f);
    ReadDescriptorText(*controller, "SpecialControllerGroup=SCG_FOUR\nFlyer=1");
    EXPECT_EQ(int32(controller->mSpecialControllerGroup), 4);
    EXPECT_TRUE(controller->mFlyer);
}

// A behaviour and the attribute sets it can name, as resources.
class BehaviorFixture : public ::testing::Test {
protected:
    template <class T>
    TypeRes Ref(const SmartPtr<T>& object) {
        TypeRes ref;
        ref.Bind(object.GetNode(), T::GetTypeDesc());
        return ref;
    }
    SmartPtr<PhysicsBehavior> mBehavior = MakeDescriptor<PhysicsBehavior>();
};

TEST_F(BehaviorFixture, FreshBehaviorIsStaticAndWhatMakesItMove) {
    EXPECT_TRUE(mBehavior->IsStatic());
    EXPECT_FALSE(mBehavior->IsFlyer());
    EXPECT_FLOAT_EQ(mBehavior->mDensity, 1.0f);
    EXPECT_FLOAT_EQ(mBehavior->mLinearDamping, 0.1f);
    EXPECT_FLOAT_EQ(mBehavior->mAngularDamping, 0.1f);
    EXPECT_FLOAT_EQ(mBehavior->mSkinWidth, 0.1f);

    for (PhysicsBehavior::PhysicsType type : {PhysicsBehavior::PT_KINEMATIC, PhysicsBehavior::PT_DYNAMIC}) {
        mBehavior->mPhysicsType = type;
        EXPECT_FALSE(mBehavior->IsStatic()) << type;
    }
    mBehavior->mPhysicsType = PhysicsBehavior::PT_STATIC;

    SmartPtr<CollisionAttribs> collision = MakeDescriptor<CollisionAttribs>();
    mBehavior->mCollisionAttributes = Ref(collision);
    collision->mResponsiveness = NONRESPONSIVE;
    EXPECT_TRUE(mBehavior->IsStatic());
    collision->mResponsiveness = RESPONSIVE;
    EXPECT_FALSE(mBehavior->IsStatic());
    mBehavior->mCollisionAttributes.Reset();

    SmartPtr<ControllerAttribs> controller = MakeDescriptor<ControllerAttribs>();
    mBehavior->mControllerAttributes = Ref(controller);
    EXPECT_FALSE(mBehavior->IsStatic());
    EXPECT_FALSE(mBehavior->IsFlyer());
    controller->mFlyer = true;
    EXPECT_TRUE(mBehavior->IsFlyer());
}

TEST_F(BehaviorFixture, TextKeepsTheValuesAndRefusesAForeignReference) {
    ReadDescriptorText(*mBehavior,
                       "Density=2.5\nLinearDamping=0.5\nAngularDamping=0.25\nSkinWidth=0.05\n"
                       "PhysicsType=PT_DYNAMIC\nUniqueCollisionId=1\nUseCCD=1");
    const std::string text = WriteDescriptorText(*mBehavior);
    SmartPtr<PhysicsBehavior> copy = MakeDescriptor<PhysicsBehavior>();
    ReadDescriptorText(*copy, text.c_str());
    EXPECT_FLOAT_EQ(copy->mDensity, 2.5f) << text;
    EXPECT_FLOAT_EQ(copy->mLinearDamping, 0.5f);
    EXPECT_FLOAT_EQ(copy->mAngularDamping, 0.25f);
    EXPECT_FLOAT_EQ(copy->mSkinWidth, 0.05f);
    EXPECT_EQ(copy->mPhysicsType, PhysicsBehavior::PT_DYNAMIC);
    EXPECT_TRUE(copy->mUniqueCollisionId);
    EXPECT_TRUE(copy->mUseCCD);

    // A reference that names a type of another class stays null.
    SmartPtr<PhysicsBehavior> foreign = MakeDescriptor<PhysicsBehavior>();
    ReadDescriptorText(*foreign, "CollisionAttributes=/NE/Types/Physics/PhysicsMgrDesc", kArchiveWarnings);
    EXPECT_EQ(foreign->mCollisionAttributes.GetAs<CollisionAttribs>(), nullptr);
    EXPECT_TRUE(foreign->IsStatic());
}

TEST(PhysicsMaterial, DynamicFrictionIsKeptBelowTheStaticOne) {
    SmartPtr<PhysicsMaterial> material = MakeDescriptor<PhysicsMaterial>();
    material->mStaticFriction = 1.5f;
    material->mDynamicFriction = 2.0f;
    material->mStaticFrictionV = 0.5f;
    material->mDynamicFrictionV = 0.75f;
    const std::string text = WriteDescriptorText(*material);
    EXPECT_FLOAT_EQ(material->mDynamicFriction, 1.0f) << "min(static, 1)";
    EXPECT_FLOAT_EQ(material->mDynamicFrictionV, 0.5f);
    EXPECT_NE(text.find("DynamicFriction=1"), std::string::npos) << text;

    SmartPtr<PhysicsMaterial> surface = MakeDescriptor<PhysicsMaterial>();
    ReadDescriptorText(*surface, "SurfaceType=ST_WATER_STREAM\nFrictionCombineMode=Maximum");
    EXPECT_EQ(int32(surface->mSurfaceType), 28);
    EXPECT_EQ(int32(surface->mFrictionCombineMode), 3);
}

TEST(PhysicsMaterial, OnlyChangesThatDecideOtherValuesMarkTheArchive) {
    struct Case {
        float staticBefore;
        const char* text;
        bool changed;
    };
    const Case cases[] = {
        {0.5f, "Density=3", false},
        {0.5f, "StaticFriction=0.6", true},
        {2.0f, "StaticFriction=3", false},  // both at or above 1
        {0.5f, "Anisotropic=1", true},
    };
    for (const Case& c : cases) {
        SmartPtr<PhysicsMaterial> material = MakeDescriptor<PhysicsMaterial>();
        material->mStaticFriction = c.staticBefore;
        EXPECT_EQ(ReadDescriptorText(*material, c.text), c.changed) << c.text;
    }
}

TEST(DebugRenderOptions, SectionsLoadAloneAndOnlyDecidingSwitchesMarkTheArchive) {
    SmartPtr<DebugRenderOptions> options = MakeDescriptor<DebugRenderOptions>();
    EXPECT_FALSE(ReadDescriptorText(*options, "ShowJoint=1")) << "the joint switch decides nothing";
    EXPECT_TRUE(options->mShowJoint);
    EXPECT_FALSE(options->mShowCollisionShapes);
    EXPECT_FALSE(options->mShowWorldAxes);

    SmartPtr<DebugRenderOptions> shapes = MakeDescriptor<DebugRenderOptions>();
    EXPECT_TRUE(ReadDescriptorText(*shapes, "ShowCollisionShapes=1"));
    SmartPtr<DebugRenderOptions> stats = MakeDescriptor<DebugRenderOptions>();
    ReadDescriptorText(*stats, "CalculateStats=1\nStatsSource=ST_SERVER");
    EXPECT_TRUE(stats->mCalculateStats);
    EXPECT_EQ(int32(stats->mStatsSource), 1);
}

namespace {

// A scene's material table that counts what it was asked to make.
class CountingMaterialScene : public MaterialScene {
public:
    int32 CreateMaterial(const SceneMaterialValues& values) override {
        mMade.push_back(values);
        return int32(mMade.size());  // index 0 is the scene's default
    }
    void SetMaterial(int32 index, const SceneMaterialValues& values) override {
        mSet.push_back({index, values.mStaticFriction});
    }
    std::vector<SceneMaterialValues> mMade;
    std::vector<std::pair<int32, float>> mSet;
};

// A scene that has no room for another material.
class FullMaterialScene : public CountingMaterialScene {
public:
    int32 CreateMaterial(const SceneMaterialValues& values) override {
        return mFull ? -1 : CountingMaterialScene::CreateMaterial(values);
    }
    bool mFull = true;
};

}  // namespace

class MaterialLibraryFixture : public ::testing::Test {
protected:
    TypeRes Material(float staticFriction) {
        SmartPtr<PhysicsMaterial> material = MakeDescriptor<PhysicsMaterial>();
        material->mStaticFriction = staticFriction;
        material->mFrictionCombineMode = CombineMode(7);  // outside the list: average
        mHeld.push_back(material);
        TypeRes ref;
        ref.Bind(material.GetNode(), ObjectTypeRegistry::Get().FindType(String("/NE/Types/Physics/PhysicsMaterial")));
        return ref;
    }
    SmartPtr<MaterialLibrary> mLibrary = MakeDescriptor<MaterialLibrary>();
    std::vector<SmartPtr<PhysicsMaterial>> mHeld;
};

TEST_F(MaterialLibraryFixture, OneSceneMaterialPerSceneAndTheNullMaterialIsTheDefault) {
    CountingMaterialScene first, second;
    const TypeRes wood = Material(0.5f);
    const uint16 index = mLibrary->GetMaterialIndex(first, wood);
    EXPECT_EQ(mLibrary->GetMaterialIndex(first, wood), index) << "asked twice";
    ASSERT_EQ(first.mMade.size(), 1u) << "one scene material";
    EXPECT_FLOAT_EQ(first.mMade[0].mStaticFriction, 0.5f);
    EXPECT_EQ(first.mMade[0].mFrictionCombineMode, 0);

    mLibrary->GetMaterialIndex(second, wood);
    EXPECT_EQ(second.mMade.size(), 1u) << "another scene makes its own";
    EXPECT_EQ(mLibrary->GetEntryCount(), 2u);

    EXPECT_EQ(mLibrary->GetMaterialIndex(first, TypeRes()), 0u) << "null: the scene's default";
    EXPECT_EQ(first.mMade.size(), 1u) << "and nothing made";

    // A scene that goes leaves its entries free for the next scene.
    mLibrary->ForgetScene(first);
    CountingMaterialScene third;
    mLibrary->GetMaterialIndex(third, wood);
    EXPECT_EQ(third.mMade.size(), 1u);
    EXPECT_EQ(mLibrary->GetEntryCount(), 3u) << "the cleared entry was taken over";
}

TEST_F(MaterialLibraryFixture, RefusedSceneMaterialFallsBackToTheDefaultAndIsAskedAgain) {
    FullMaterialScene scene;
    const TypeRes glass = Material(0.2f);
    EXPECT_EQ(mLibrary->GetMaterialIndex(scene, glass), 0u) << "the scene's default stands in";
    ASSERT_EQ(mLibrary->GetEntryCount(), 1u);
    EXPECT_EQ(mLibrary->GetEntry(0).mScene, nullptr) << "no scene material is recorded";
    scene.mFull = false;
    EXPECT_EQ(mLibrary->GetMaterialIndex(scene, glass), 1u) << "made once there is room";
    EXPECT_EQ(mLibrary->GetEntryCount(), 1u);
}

TEST_F(MaterialLibraryFixture, LoadedMaterialIsAppliedToItsSceneMaterials) {
    CountingMaterialScene scene;
    const TypeRes stone = Material(0.7f);
    const uint16 index = mLibrary->GetMaterialIndex(scene, stone);
    mHeld.back()->mStaticFriction = 0.9f;
    mLibrary->OnMaterialEvent(kResourceChanged, WeakPtr<ResourceBase>(mHeld.back().GetNode()));
    EXPECT_TRUE(scene.mSet.empty()) << "only the loaded event applies";
    mLibrary->OnMaterialEvent(kResourceLoadedEvent, WeakPtr<ResourceBase>(mHeld.back().GetNode()));
    ASSERT_EQ(scene.mSet.size(), 1u);
    EXPECT_EQ(scene.mSet[0].first, int32(index));
    EXPECT_FLOAT_EQ(scene.mSet[0].second, 0.9f);
}
