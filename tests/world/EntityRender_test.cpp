#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "Base/Math/Geometry.h"
#include "Base/Math/Quaternion.h"
#include "Base/String.h"
#include "graphics/MeshAggregate.h"
#include "graphics/resources/materials/Material.h"
#include "world/Volumes.h"
#include "support/FakeEntityServices.h"
#include "support/FileEnvironment.h"
#include "support/RecordingWorld.h"
#include "support/WorldRegistry.h"

namespace {

// An entity with one bone, "Hand": turned a quarter about +Z and moved.
class HandedEntity : public PlainEntity {
    NS_DECLARE_CLASS(HandedEntity, PlainEntity)
public:
    HandedEntity() = default;
    bool GetBoneMatrix(Symbol bone, Matrix44& out) const override {
        if (bone != Symbol("Hand")) return false;
        out = Matrix44(Vector(0, 1, 0, 0), Vector(-1, 0, 0, 0), Vector(0, 0, 1, 0), Vector(5, 6, 7, 1));
        return true;
    }
};

class SelfDrawnEntity : public PlainEntity {
public:
    bool IsSelfDrawn() const override { return true; }
};

}  // namespace

inline ObjectType* HandedEntity::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<HandedEntity, false>("/Tests/World/", "HandedEntity",
                                                               &PlainEntity::GetTypeDesc);
}

namespace {

class RenderEnvironment : public WorldRegistryEnvironment {
    void AddMoreTypes(TypeList& list) override {
        AddRecordingWorldTypes(list);
        list.AddType(HandedEntity::GetTypeDesc());
        AddEntityServiceTypes(list);
    }
};

[[maybe_unused]] ::testing::Environment* const gEntityRenderEnvironment = AddFileEnvironment(new RenderEnvironment);

// A server world whose graphics system keeps render records.
class EntityRender : public RecordingWorldFixture {
protected:
    void SetUp() override {
        RecordingWorldFixture::SetUp();
        Make(2);
        mWorld->SetGraphicsSys(mGraphics);
    }
    void TearDown() override {
        RegionMgrImpl::SetDebugDrawing(false);
        RecordingWorldFixture::TearDown();
    }
    // An entity in the world carrying the mesh (drawn: it has a record).
    SmartPtr<PlainEntity> Drawn(const SmartPtr<MeshBase>& mesh) {
        SmartPtr<PlainEntity> entity = Spawn<PlainEntity>();
        entity->SetMesh(Ref(mesh), false, false);
        return entity;
    }
    static TypeRes Ref(const SmartPtr<MeshBase>& mesh) {
        TypeRes ref;
        ref.Bind(mesh.GetNode(), MeshBase::GetTypeDesc());
        return ref;
    }

    SmartPtr<RecordingGraphics> mGraphics = NewObject<RecordingGraphics>(RecordingGraphics::GetTypeDesc());
    SmartPtr<MeshBase> mMesh = MakeMesh(Box(Vector(-1, -1, -1, 0), Vector(1, 1, 2, 0)));
};

TEST_F(EntityRender, OnlyEntitiesWithAMeshOrForcedGetARenderRecord) {
    SmartPtr<PlainEntity> bare = Spawn<PlainEntity>();
    EXPECT_EQ(GetRenderObject(*bare), nullptr);
    bare->RegisterWithGraphics(false);
    EXPECT_EQ(GetRenderObject(*bare), nullptr);
    bare->RegisterWithGraphics(true);
    EXPECT_NE(GetRenderObject(*bare), nullptr);

    SmartPtr<PlainEntity> drawn = Drawn(mMesh);
    ASSERT_NE(GetRenderObject(*drawn), nullptr);
    EXPECT_EQ(GetRenderObject(*drawn)->mMesh.GetObject(), mMesh.Get());
    EXPECT_TRUE(GetRenderObject(*drawn)->mVisible);
}

TEST_F(EntityRender, BoundsOfAMeshFollowTheWorldMatrixAndAnUnloadedMeshGivesThePoint) {
    SmartPtr<PlainEntity> entity = Drawn(mMesh);
    // A quarter turn about y: the mesh's z extent lies along x.
    entity->SetTransform(Vector(10, 0, 0, 0), Quaternion::FromAxisAngle(Vector(0, 1, 0, 0), 1.5707964f), Vector(),
                         Vector());
    Box box;
    entity->GetBounds(box);
    EXPECT_NEAR(box.mMax.x - box.mMin.x, 3.0f, 1e-4f);
    EXPECT_NEAR(box.mMax.z - box.mMin.z, 2.0f, 1e-4f);
    EXPECT_NEAR(box.mMin.y, -1.0f, 1e-4f);

    // References are told apart by their named type: the second mesh has its own.
    SmartPtr<SkeletalMesh> unloaded = NewObject<SkeletalMesh>(SkeletalMesh::GetTypeDesc());
    unloaded->mBounds = Box(Vector(-5, -5, -5, 0), Vector(5, 5, 5, 0));
    unloaded->SetState(kResourceUnloaded);
    TypeRes ref;
    ref.Bind(unloaded.GetNode(), SkeletalMesh::GetTypeDesc());
    entity->SetMesh(ref, false, false);
    ASSERT_EQ(entity->mMesh.GetObject(), unloaded.Get());
    entity->GetBounds(box);
    EXPECT_EQ(box.mMin, entity->GetPosition());
    EXPECT_EQ(box.mMax, entity->GetPosition());
}

TEST_F(EntityRender, HidingAGrandparentHidesTheGrandchildThroughVisibleParents) {
    SmartPtr<PlainEntity> grandparent = Drawn(mMesh);
    SmartPtr<PlainEntity> parent = Drawn(mMesh);
    SmartPtr<PlainEntity> child = Drawn(mMesh);
    ASSERT_TRUE(parent->AttachTo(grandparent->GetSelf(), Symbol()));
    ASSERT_TRUE(child->AttachTo(parent->GetSelf(), Symbol()));
    EXPECT_TRUE(child->GfxIsVisible());
    grandparent->SetVisibility(false, false);
    EXPECT_TRUE(parent->IsVisible());
    EXPECT_FALSE(child->GfxIsVisible());
    child->mUseParentVisibility = false;
    EXPECT_TRUE(child->GfxIsVisible());
    // Propagated hiding reaches the children that follow their parent.
    child->mUseParentVisibility = true;
    grandparent->SetVisibility(true, false);
    parent->SetVisibility(false, true);
    EXPECT_FALSE(child->IsVisible());
}

TEST_F(EntityRender, PassMaskFollowsTheEffectFlagsInOrder) {
    struct Case {
        bool fog, distortion, visibleDistortion, transparent, screenSpace, motion, water;
        uint32 mask;
    } const cases[] = {
        {false, false, false, false, false, false, false, 7},
        {true, true, false, false, false, false, false, 8200},
        {true, true, false, true, false, false, false, 8200},
        {false, false, false, true, true, false, false, 79},
        {false, true, false, false, false, false, false, 32},
        {false, true, true, false, false, false, false, 39},
        {false, false, false, false, true, true, false, 80},
        {false, false, false, true, false, false, true, 136},
    };
    SmartPtr<Entity> entity = NewObject<Entity>(Entity::GetTypeDesc());
    for (const Case& c : cases) {
        entity->mFogVolume = c.fog;
        entity->mDistortionEffect = c.distortion;
        entity->mVisibleDistortion = c.visibleDistortion;
        entity->mDrawInTransparentPass = c.transparent;
        entity->mScreenSpace = c.screenSpace;
        entity->mMotionEffect = c.motion;
        entity->mRefractiveWater = c.water;
        RenderObjectDesc record;
        entity->BuildRenderObject(&record, 1);
        EXPECT_EQ(record.mPassMask, c.mask) << "case " << (&c - cases);
    }
}

TEST_F(EntityRender, AttachedChildrenTakeTheNearestFarAndTheFarthestNearCullDistance) {
    struct Case {
        float parentNear, parentFar, childNear, childFar, expectNear, expectFar;
    } const cases[] = {
        {0, 50, 0, 0, 0, 50},
        {0, 50, 0, 30, 0, 30},
        {0, 20, 0, 30, 0, 20},
        {5, 0, 2, 40, 5, 40},
        {1, 1e-7f, 3, 0, 3, 0},
    };
    SmartPtr<PlainEntity> parent = Drawn(mMesh);
    SmartPtr<PlainEntity> child = Drawn(mMesh);
    ASSERT_TRUE(child->AttachTo(parent->GetSelf(), Symbol()));
    for (const Case& c : cases) {
        parent->mNearCullDistance = c.parentNear;
        parent->mCullDistance = c.parentFar;
        child->mNearCullDistance = c.childNear;
        child->mCullDistance = c.childFar;
        RenderObjectDesc record;
        child->BuildRenderObject(&record, 1);
        EXPECT_EQ(record.mNearCullDistance, c.expectNear) << "case " << (&c - cases);
        EXPECT_EQ(record.mFarCullDistance, c.expectFar) << "case " << (&c - cases);
        EXPECT_EQ(record.mParent, GetRenderObject(*parent));
    }
}

TEST_F(EntityRender, MaterialParametersRebuildOnlyOnRealChanges) {
    SmartPtr<PlainEntity> entity = Drawn(mMesh);
    EXPECT_EQ(entity->GetMaterialParam(Symbol("Glow"), 1), FLT_MAX);
    MaterialParamOverride glow;
    glow.mName = Symbol("Glow");
    glow.mValue = Vector(1000, 2, 3, 4);
    struct Step {
        Vector value;
        bool isVector;
        bool rebuilds;
        Vector stored;
    } const steps[] = {
        {Vector(1000, 2, 3, 4), true, true, Vector(1000, 2, 3, 4)},           // appended
        {Vector(1000.0005f, 2, 3, 4), true, false, Vector(1000, 2, 3, 4)},    // within 1e-6 of 1000
        {Vector(1000, 2, 3.01f, 4), true, true, Vector(1000, 2, 3.01f, 4)},   // one component moved
        {Vector(1000, 9, 9, 9), false, false, Vector(1000, 2, 3.01f, 4)},     // scalar: only x counts
        {Vector(7, 0, 0, 0), false, true, Vector(7, 7, 7, 7)},                // scalar fills all four
    };
    for (const Step& s : steps) {
        const int32 before = mGraphics->mRebuilds;
        glow.mValue = s.value;
        glow.mIsVector = s.isVector;
        entity->SetMaterialParamValue(glow);
        EXPECT_EQ(mGraphics->mRebuilds > before, s.rebuilds) << "step " << (&s - steps);
        EXPECT_EQ(entity->GetMaterialParam(Symbol("Glow"), 1), s.stored.x);
        EXPECT_EQ(entity->GetMaterialParam(Symbol("Glow"), 3), s.stored.z);
        EXPECT_EQ(entity->GetMaterialParam(Symbol("Glow"), 0), s.stored.w);
    }
    ASSERT_EQ(entity->mMaterialParams.Size(), 1u);
    ASSERT_EQ(GetRenderObject(*entity)->mMaterialParams.Size(), 1u);
    entity->RemoveMaterialParam(Symbol("Glow"));
    EXPECT_EQ(entity->GetMaterialParam(Symbol("Glow"), 1), FLT_MAX);
    EXPECT_TRUE(GetRenderObject(*entity)->mMaterialParams.IsEmpty());
}

TEST_F(EntityRender, OverrideMaterialIndicesAreBoundedAndReadAsNullOutsideTheList) {
    SmartPtr<PlainEntity> entity = Drawn(mMesh);
    SmartPtr<MeshBase> material = MakeMesh(Box::Empty());
    const TypeRes ref = Ref(material);
    struct Case {
        int32 index;
        bool accepted;
        size_t size;
    } const cases[] = {{-1, false, 0}, {64, false, 0}, {1000000, false, 0}, {2, true, 3}, {63, true, 64}};
    for (const Case& c : cases) {
        EXPECT_EQ(entity->SetOverrideMaterialAt(c.index, ref), c.accepted) << c.index;
        EXPECT_EQ(entity->mOverrideMaterial.Size(), c.size) << c.index;
    }
    EXPECT_EQ(entity->GetOverrideMaterial(63).GetObject(), material.Get());
    EXPECT_EQ(entity->GetOverrideMaterial(0).GetObject(), nullptr);
    EXPECT_EQ(entity->GetOverrideMaterial(-1).GetObject(), nullptr);
    EXPECT_EQ(entity->GetOverrideMaterial(64).GetObject(), nullptr);
    // Storing the same material again does not rebuild.
    const int32 before = mGraphics->mRebuilds;
    entity->SetOverrideMaterialAt(2, ref);
    EXPECT_EQ(mGraphics->mRebuilds, before);
    EXPECT_EQ(GetRenderObject(*entity)->mOverrideMaterials.Size(), 64u);
}

TEST_F(EntityRender, CanAggregateGivesItsReasonsInOrder) {
    SmartPtr<PlainEntity> parent = Spawn<PlainEntity>();
    SmartPtr<MeshBase> failed = MakeMesh(Box::Empty(), kResourceFailed);
    struct Case {
        const char* name;
        bool mesh, loaded, animated, selfDrawn, attached, visible;
        const char* reason;
    } const cases[] = {
        {"no mesh", false, true, true, true, false, false, "has no mesh"},
        {"failed mesh", true, false, true, true, false, false, "mesh could not be loaded"},
        {"animated", true, true, true, true, false, false, "is animated"},
        {"self-drawn", true, true, false, true, false, false, "is self-drawn"},
        {"aggregatable", true, true, false, false, false, true, ""},
        {"attached", true, true, false, false, true, true, "is attached to something"},
        {"hidden", true, true, false, false, false, false, "is not visible"},
    };
    for (const Case& c : cases) {
        SmartPtr<PlainEntity> entity = c.selfDrawn ? SmartPtr<PlainEntity>(NewObject<SelfDrawnEntity>(PlainEntity::GetTypeDesc()))
                                                   : Spawn<PlainEntity>();
        ASSERT_TRUE(entity);
        if (c.mesh) entity->mMesh = Ref(c.loaded ? mMesh : failed);
        if (c.animated) {
            RenderObjectDesc* record = new RenderObjectDesc;
            record->mHasSkinning = true;
            entity->GetComponent(kRenderObjectSlot) = SmartPtr<EntityComponent>(record);
        }
        if (c.attached) ASSERT_TRUE(entity->AttachTo(parent->GetSelf(), Symbol()));
        entity->SetVisible(c.visible);
        String reason;
        EXPECT_EQ(entity->CanAggregate(reason), *c.reason == 0) << c.name;
        EXPECT_STREQ(reason.CStr(), c.reason) << c.name;
    }
}

TEST_F(EntityRender, AnimatedMaterialsMakeAnEntityAnimated) {
    SmartPtr<Material> animated = NewObject<Material>(Material::GetTypeDesc());
    animated->mTags.PushBack(Symbol("GLOW"));
    animated->mTags.PushBack(Symbol("ANIMATE"));
    SmartPtr<Material> still = NewObject<Material>(Material::GetTypeDesc());
    still->mTags.PushBack(Symbol("GLOW"));
    auto ref = [](const SmartPtr<Material>& m) {
        TypeRes r;
        if (m) r.Bind(m.GetNode(), Material::GetTypeDesc());
        return r;
    };
    const SmartPtr<Material> none;
    struct Case {
        const char* name;
        SmartPtr<Material> sections[2];
        SmartPtr<Material> overrides[2];  // none: no override set
        bool lightMapped;
        bool animated;
    } const cases[] = {
        {"still sections", {still, still}, {none, none}, false, false},
        {"second section animated", {still, animated}, {none, none}, false, true},
        {"overridden by a still material", {still, animated}, {none, still}, false, false},
        {"overridden by an animated material", {still, still}, {animated, none}, false, true},
        {"light-mapped", {animated, animated}, {none, none}, true, false},
    };
    for (const Case& c : cases) {
        SmartPtr<MeshBase> mesh = MakeMesh(Box(Vector(-1, -1, -1, 0), Vector(1, 1, 1, 0)));
        for (const SmartPtr<Material>& m : c.sections) mesh->mSectionMaterials.PushBack(ref(m));
        SmartPtr<PlainEntity> entity = Drawn(mesh);
        for (int32 i = 0; i < 2; ++i)
            if (c.overrides[i]) entity->SetOverrideMaterialAt(i, ref(c.overrides[i]));
        entity->mUseLightMap = c.lightMapped;
        EXPECT_EQ(entity->IsAnimated(), c.animated) << c.name;
    }
    // Without a record, or a record without a mesh, nothing is animated.
    SmartPtr<PlainEntity> bare = Spawn<PlainEntity>();
    EXPECT_FALSE(bare->IsAnimated());
    bare->RegisterWithGraphics(true);
    EXPECT_FALSE(bare->IsAnimated());
}

TEST_F(EntityRender, MeshAggregatesDrawTheirMembers) {
    SmartPtr<MeshBase> merged = MakeMesh(Box(Vector(-4, -4, -4, 0), Vector(4, 4, 4, 0)));
    SmartPtr<MeshAggregate> aggregate = NewObject<MeshAggregate>(MeshAggregate::GetTypeDesc());
    aggregate->mAggregateMesh = Ref(merged);
    aggregate->mCullDistance = 80.0f;
    aggregate->mCullDissolveRatio = 0.5f;
    aggregate->mLightMapCoords = Vector(0.25f, 0.5f, 0.125f, 0.125f);

    // A member is never added by itself: the aggregate draws it.
    SmartPtr<PlainEntity> member = Spawn<PlainEntity>();
    member->mMeshAggregate.mHandle = aggregate->GetSelf();
    member->SetMesh(Ref(mMesh), false, false);
    EXPECT_EQ(GetRenderObject(*member), nullptr);
    EXPECT_EQ(mGraphics->mAdded, 0);

    struct Case {
        const char* name;
        bool aggregation, named, mergedMesh;
        bool usesMerged;
    } const cases[] = {
        {"aggregated drawing on", true, false, true, true},
        {"aggregated drawing off", false, false, true, false},
        {"member with a persistent name", true, true, true, false},
        {"aggregate without a mesh", true, false, false, false},
    };
    for (const Case& c : cases) {
        mGraphics->mAggregation = c.aggregation;
        member->mMeshAggregate.mName = c.named ? Symbol("Aggregate") : Symbol();
        aggregate->mAggregateMesh = c.mergedMesh ? Ref(merged) : TypeRes();
        member->mLightMapCoords = Vector(0, 0, 0, 0);
        Box box;
        member->GetBounds(box);
        EXPECT_NEAR(box.mMax.x, c.usesMerged ? 4.0f : 1.0f, 1e-5f) << c.name;
        RenderObjectDesc record;
        record.mVisible = false;
        member->BuildRenderObject(&record, 1);
        EXPECT_FALSE(record.mVisible) << c.name << ": an aggregate member is not shown by itself";
        EXPECT_EQ(record.mMesh.GetObject(), c.usesMerged ? merged.Get() : mMesh.Get()) << c.name;
        EXPECT_EQ(record.mFarCullDistance, c.usesMerged ? 80.0f : 0.0f) << c.name;
        EXPECT_EQ(member->mLightMapCoords.x, c.usesMerged ? 0.25f : 0.0f) << c.name;
        // A partial build of a member changes nothing.
        record.mMesh = TypeRes();
        member->BuildRenderObject(&record, 0);
        EXPECT_EQ(record.mMesh.GetObject(), nullptr) << c.name;
    }
}

TEST_F(EntityRender, DeformersNeedARecordAValidIndexAndADeformerType) {
    SmartPtr<PlainEntity> entity = Drawn(mMesh);
    const Vector x(2, 0, 0, 0), y(0, 1, 0, 0), z(0, 0, 1, 0);
    entity->SetDeformer(0, x, y, z);
    EXPECT_FALSE(GetRenderObject(*entity)->mHasDeformerBlock) << "no deformer type";
    entity->mAttachmentDeformerType = Entity::DT_CULL;
    entity->mDeformerScale = 1.5f;
    entity->SetDeformer(2, x, y, z);
    entity->SetDeformer(-1, x, y, z);
    EXPECT_FALSE(GetRenderObject(*entity)->mHasDeformerBlock) << "indices 2 and -1 are ignored";
    entity->SetDeformer(1, x, y, z);
    ASSERT_TRUE(GetRenderObject(*entity)->mHasDeformerBlock);
    // The first axis's x, the second's y and the third's z are scaled.
    EXPECT_EQ(GetRenderObject(*entity)->mDeformerAxes[1][0], Vector(3, 0, 0, 0));
    EXPECT_EQ(GetRenderObject(*entity)->mDeformerAxes[1][1], Vector(0, 1.5f, 0, 0));
    Matrix44 axes;
    Vector inverse;
    EXPECT_FALSE(entity->ReadDeformer(0, axes, inverse)) << "zero axes";
    ASSERT_TRUE(entity->ReadDeformer(1, axes, inverse));
    EXPECT_NEAR(inverse.x, 1.0f / 3.0f, 1e-6f);
    // An ellipsoid of semi-axes 3, 1.5, 1.5.
    EXPECT_TRUE(entity->IsInsideDeformers(Vector(2.9f, 0, 0, 0)));
    EXPECT_FALSE(entity->IsInsideDeformers(Vector(0, 1.6f, 0, 0)));
    entity->ClearDeformers();
    EXPECT_FALSE(entity->IsInsideDeformers(Vector(0, 0, 0, 0)));
}

TEST_F(EntityRender, DeformersReachAttachmentsInTheirOwnSpace) {
    SmartPtr<HandedEntity> parent = Spawn<HandedEntity>();
    parent->SetMesh(Ref(mMesh), false, false);
    SmartPtr<PlainEntity> onHand = Drawn(mMesh);
    SmartPtr<PlainEntity> onBody = Drawn(mMesh);
    SmartPtr<PlainEntity> untouched = Drawn(mMesh);
    ASSERT_TRUE(onHand->AttachTo(parent->GetSelf(), Symbol("Hand")));
    ASSERT_TRUE(onBody->AttachTo(parent->GetSelf(), Symbol()));
    ASSERT_TRUE(untouched->AttachTo(parent->GetSelf(), Symbol()));
    for (Entity* entity : {static_cast<Entity*>(parent.Get()), static_cast<Entity*>(onHand.Get()),
                           static_cast<Entity*>(onBody.Get())})
        entity->mAttachmentDeformerType = Entity::DT_CULL;

    const Matrix44 frame(Vector(2, 0, 0, 0), Vector(0, 1, 0, 0), Vector(0, 0, 1, 0), Vector(0, 0, 0, 1));
    untouched->PropagateDeformer(0, frame);
    EXPECT_FALSE(GetRenderObject(*untouched)->mHasDeformerBlock) << "no deformer type: nothing";
    parent->PropagateDeformer(0, frame);
    EXPECT_EQ(GetRenderObject(*parent)->mDeformerAxes[0][0], Vector(2, 0, 0, 0));
    EXPECT_EQ(GetRenderObject(*onBody)->mDeformerAxes[0][0], Vector(2, 0, 0, 0)) << "no bone: the parent's frame";
    // On the hand the frame is turned back by the bone's quarter turn.
    const Vector handX = GetRenderObject(*onHand)->mDeformerAxes[0][0];
    const Vector handY = GetRenderObject(*onHand)->mDeformerAxes[0][1];
    EXPECT_NEAR(handX.x, 0.0f, 1e-6f);
    EXPECT_NEAR(handX.y, -2.0f, 1e-6f);
    EXPECT_NEAR(handY.x, 1.0f, 1e-6f);
    EXPECT_NEAR(handY.y, 0.0f, 1e-6f);
    EXPECT_FALSE(GetRenderObject(*untouched)->mHasDeformerBlock);

    // An attachment made later takes the parent's deformers the same way.
    SmartPtr<PlainEntity> late = Drawn(mMesh);
    late->mAttachmentDeformerType = Entity::DT_CULL;
    ASSERT_TRUE(late->AttachTo(parent->GetSelf(), Symbol("Hand")));
    late->ApplyParentDeformers();
    EXPECT_TRUE(late->IsInsideDeformers(Vector(0, -1.9f, 0, 0)));
    EXPECT_FALSE(late->IsInsideDeformers(Vector(1.9f, 0, 0, 0)));
}

TEST_F(EntityRender, DebugDrawShowsAFacingArrowOverTheMeshAndLinesToBakedLights) {
    SmartPtr<PlainEntity> entity = Drawn(mMesh);
    entity->SetTransform(Vector(5, 0, 0, 0), Quaternion(), Vector(), Vector());
    entity->UpdateMaster(0.0f);  // the simulated transform follows
    SmartPtr<PlainEntity> light = Spawn<PlainEntity>(Vector(0, 10, 0, 0));
    entity->mUseLightMap = true;
    entity->mIndexedLightMaps.Resize(1);
    entity->mIndexedLightMaps[0].mLights[2] = light->GetSelf();
    entity->ResetBounds();
    RecordingDraw draw;
    entity->DebugDraw(draw);
    ASSERT_EQ(draw.mShapes.size(), 6u);
    // Mesh top at z = 2: the shaft from 2 to 2.5, four barbs 0.1 back and out.
    EXPECT_EQ(draw.mShapes[0].a, Vector(5, 0, 2, 1));
    EXPECT_EQ(draw.mShapes[0].b, Vector(5, 0, 2.5f, 1));
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(draw.mShapes[i].color, Color(0, 0, 255, 255)) << i;
    EXPECT_NEAR(draw.mShapes[1].b.x, 5.1f, 1e-5f);
    EXPECT_NEAR(draw.mShapes[3].b.y, -0.1f, 1e-5f);
    EXPECT_NEAR(draw.mShapes[4].b.z, 2.4f, 1e-5f);
    // The light of slot 2 is joined in blue with alpha 196.
    EXPECT_EQ(draw.mShapes[5].b, light->GetPosition());
    EXPECT_EQ(draw.mShapes[5].color, Color(0, 0, 255, 196));
}

TEST_F(EntityRender, FramesCallEntityDebugDrawingOnlyWhileItIsOn) {
    SmartPtr<VolumeEntity> volume = Spawn<VolumeEntity>(Vector(1, 2, 3, 0));
    ASSERT_TRUE(volume);
    volume->SetDimensions(Vector(2, 2, 2, 0));
    mRegion->UpdateServerFrame(0.1f);
    mRegion->UpdateClientFrame(0.1f);
    EXPECT_TRUE(mGraphics->mDraw.mShapes.empty());

    RegionMgrImpl::SetDebugDrawing(true);
    mRegion->UpdateServerFrame(0.1f);
    ASSERT_EQ(mGraphics->mDraw.mShapes.size(), 2u) << "the volume's outline and solid box";
    EXPECT_EQ(mGraphics->mDraw.mShapes[0].kind, "box");
    EXPECT_EQ(mGraphics->mDraw.mShapes[0].matrix.GetTranslation(), Vector(1, 2, 3, 0));
    EXPECT_EQ(mGraphics->mDraw.mShapes[1].kind, "mesh");
    EXPECT_EQ(mGraphics->mLayers.back(), GraphicsSys::kProceduralNormal);
}

TEST_F(EntityRender, NullGraphicsDrawsNothingAndHandsOutAProceduralLayer) {
    SmartPtr<NullGraphicsSys> none = NewObject<NullGraphicsSys>(NullGraphicsSys::GetTypeDesc());
    mWorld->SetGraphicsSys(none);
    RegionMgrImpl::SetDebugDrawing(true);
    SmartPtr<PlainEntity> entity = Spawn<PlainEntity>();
    entity->SetMesh(Ref(mMesh), false, false);
    EXPECT_EQ(GetRenderObject(*entity), nullptr);
    mRegion->UpdateServerFrame(0.1f);  // draws into the null layer
    ProceduralDraw& layer = none->GetProcedural(GraphicsSys::kProceduralEdit);
    layer.DrawLine(Vector(), Vector(1, 0, 0, 0), Color(1, 2, 3, 4));
}

TEST_F(EntityRender, DebugVolumesDrawATimedBoxEachReplicaUpdate) {
    SmartPtr<BoxVisualization> visualisation = NewObject<BoxVisualization>(BoxVisualization::GetTypeDesc());
    mWorld->SetVisualization(visualisation);
    struct Case {
        bool baseOriented;
        float centreY;
    } const cases[] = {{false, 20}, {true, 22}};
    for (const Case& c : cases) {
        SmartPtr<VolumeEntity> volume = Spawn<VolumeEntity>(Vector(10, 20, 30, 0));
        volume->SetDimensions(Vector(2, 4, 6, 0));
        volume->mIsCenterBaseOriented = c.baseOriented;
        volume->mDebugColor = Color(9, 8, 7, 6);
        volume->UpdateReplica(0.1f);
        EXPECT_TRUE(visualisation->mBoxes.empty());
        volume->mDebugDraw = true;
        EXPECT_TRUE(volume->WantsReplicaUpdate());
        volume->UpdateReplica(0.1f);
        ASSERT_EQ(visualisation->mBoxes.size(), 1u);
        const BoxVisualization::TimedBox& box = visualisation->mBoxes[0];
        EXPECT_EQ(box.mHalfExtents, Vector(1, 2, 3, 0));
        EXPECT_EQ(box.mMatrix.GetTranslation(), Vector(10, c.centreY, 30, 0)) << c.baseOriented;
        EXPECT_EQ(box.mColor, Color(9, 8, 7, 6));
        EXPECT_EQ(box.mDuration, 0.5f);
        visualisation->mBoxes.clear();
    }
}

}  // namespace
