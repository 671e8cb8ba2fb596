#include <gtest/gtest.h>

#include <cmath>

#include "Base/Math/Geometry.h"
#include "world/Volumes.h"
#include "world/WorldFlags.h"
#include "world/Zone.h"
#include "support/FakeEditorClient.h"
#include "support/FakeEntityServices.h"
#include "support/FileEnvironment.h"
#include "support/RecordingWorld.h"
#include "support/WorldRegistry.h"

namespace {

class GizmoEnvironment : public WorldRegistryEnvironment {
    void AddMoreTypes(TypeList& list) override {
        AddRecordingWorldTypes(list);
        AddEntityServiceTypes(list);
    }
};

[[maybe_unused]] ::testing::Environment* const gEditorGizmoEnvironment = AddFileEnvironment(new GizmoEnvironment);

// A client world being edited, with an editor client that keeps gizmos and
// a graphics system that keeps render records.
class EditedWorld : public RecordingWorldFixture {
protected:
    void SetUp() override {
        RecordingWorldFixture::SetUp();
        Make(1);
        mWorld->SetGraphicsSys(mGraphics);
        mWorld->SetEditorClient(mEditor);
        mEditor->mView = &mView;
    }
    void TearDown() override {
        mEditor->mView = nullptr;
        RecordingWorldFixture::TearDown();
    }
    // An entity placed in a level (scope "/L1/") entering the world at p.
    template <class T = PlainEntity>
    SmartPtr<T> Place(const Vector& p, const char* scope = "/L1/") {
        SmartPtr<T> entity = NewObject<T>(T::GetTypeDesc());
        entity->SetScope(Symbol(scope));
        entity->SetTransform(p, Quaternion(), Vector(0, 0, 0, 0), Vector(0, 0, 0, 0));
        EntityWorldArgs args;
        args.mContext = mWorld;
        entity->AddToWorld(args);
        return entity;
    }
    std::vector<RecordingDraw::Shape> ShapesOf(const char* kind) const {
        std::vector<RecordingDraw::Shape> out;
        for (const auto& shape : mDraw.mShapes)
            if (shape.kind == kind) out.push_back(shape);
        return out;
    }
    static void ExpectAt(const Vector& actual, const Vector& expected, const char* what) {
        EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
        EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
        EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
    }

    SmartPtr<RecordingGraphics> mGraphics = NewObject<RecordingGraphics>(RecordingGraphics::GetTypeDesc());
    SmartPtr<ScriptedEditorClient> mEditor = NewObject<ScriptedEditorClient>(nullptr);
    ListedSelectionView mView;
    RecordingDraw mDraw;
};

TEST_F(EditedWorld, PlacedEntitiesGetAGizmoOnlyWhileTheWorldIsEdited) {
    struct Case {
        const char* name;
        bool editing;
        const char* scope;
        bool gizmo;
    } const cases[] = {
        {"edited, placed", true, "/L1/", true},
        {"edited, made at run time", true, "", false},
        {"not edited", false, "/L1/", false},
    };
    for (const Case& c : cases) {
        mEditor->mGizmos.clear();
        mEditor->mRegistered.clear();
        mEditor->mUnregistered.clear();
        mEditor->mEditing = c.editing;
        SmartPtr<PlainEntity> entity = Place(Vector(1, 2, 3), c.scope);
        ASSERT_EQ(entity->GetEditorGizmo() != nullptr, c.gizmo) << c.name;
        ASSERT_EQ(mEditor->mGizmos.size(), c.gizmo ? 1u : 0u) << c.name;
        ASSERT_EQ(mEditor->mRegistered.size(), c.gizmo ? 1u : 0u) << c.name;
        if (c.gizmo) {
            const EditorGizmo& gizmo = *mEditor->mGizmos[0];
            EXPECT_EQ(&gizmo, entity->GetEditorGizmo()) << c.name;
            EXPECT_EQ(gizmo.mEntity.Get(), entity.Get()) << c.name;
            EXPECT_EQ(mEditor->mRegistered[0].Get(), entity.Get()) << c.name;
            EXPECT_EQ(gizmo.mScale, 1.0f);
            EXPECT_TRUE(gizmo.mShown && gizmo.mEnabled);
            EXPECT_FALSE(gizmo.mMoved || gizmo.mRotated);
            EXPECT_EQ(gizmo.mColor, Color(0, 0, 0, 255));
            // The gizmo draws the entity's debug view.
            mEditor->mDisplayFlags = EditorLink::kDisplayBounds;
            ASSERT_TRUE(gizmo.mDraw);
            gizmo.mDraw(mDraw);
            EXPECT_EQ(ShapesOf("box").size(), 1u) << c.name;
            mEditor->mDisplayFlags = 0;
            mDraw.mShapes.clear();
        }
        // Leaving the world tells an editor client, edited or not.
        entity->RemoveFromWorld();
        ASSERT_EQ(mEditor->mUnregistered.size(), 1u) << c.name;
        EXPECT_EQ(mEditor->mUnregistered[0].Get(), entity.Get()) << c.name;
        EXPECT_EQ(entity->GetEditorGizmo(), nullptr) << c.name;
    }
}

TEST_F(EditedWorld, MovedIndicatorDrawsOneLinePerAxisMoved) {
    struct Case {
        const char* name;
        Vector move;
        size_t axisLines;
        bool diagonal;
    } const cases[] = {
        {"not moved enough", Vector(0.09f, -0.09f, 0.05f), 0, false},
        {"along x", Vector(0.5f, 0, 0), 1, false},
        {"along y backwards", Vector(0, -2, 0), 1, false},
        {"along x and z", Vector(0.5f, 0.05f, 2), 2, true},
        {"along every axis", Vector(1, 1, 1), 3, true},
    };
    const Vector reference(10, 0, 0);
    for (const Case& c : cases) {
        SmartPtr<PlainEntity> entity = Place(reference + c.move);
        EditorGizmo* gizmo = entity->GetEditorGizmo();
        ASSERT_TRUE(gizmo);
        gizmo->mReferencePosition = reference;
        gizmo->mMoved = true;
        mDraw.mShapes.clear();
        entity->DebugDraw(mDraw);
        const auto lines = ShapesOf("line");
        ASSERT_EQ(lines.size(), c.axisLines + (c.diagonal ? 1 : 0)) << c.name;
        if (c.diagonal) {
            EXPECT_EQ(lines.back().color, Color(255, 255, 0, 255)) << c.name;
            ExpectAt(lines.back().a, reference, c.name);
            ExpectAt(lines.back().b, reference + c.move, c.name);
        }
        entity->RemoveFromWorld();
    }

    // Two axes: x from the reference, then z from where x ended.
    SmartPtr<PlainEntity> entity = Place(Vector(10.5f, 0, 2));
    entity->GetEditorGizmo()->mReferencePosition = reference;
    entity->GetEditorGizmo()->mMoved = true;
    mDraw.mShapes.clear();
    entity->DebugDraw(mDraw);
    const auto lines = ShapesOf("line");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].color, Color(255, 0, 0, 255));
    ExpectAt(lines[0].a, reference, "x start");
    ExpectAt(lines[0].b, Vector(10.5f, 0, 0), "x end");
    EXPECT_EQ(lines[1].color, Color(0, 0, 255, 255));
    ExpectAt(lines[1].a, Vector(10.5f, 0, 0), "z start");
    ExpectAt(lines[1].b, Vector(10.5f, 0, 2), "z end");
    // Without the moved flag nothing of it is drawn.
    entity->GetEditorGizmo()->mMoved = false;
    mDraw.mShapes.clear();
    entity->DebugDraw(mDraw);
    EXPECT_TRUE(ShapesOf("line").empty());
}

TEST_F(EditedWorld, RotationIndicatorShowsTheFirstTurnedAngleAsASector) {
    SmartPtr<MeshBase> textures[3] = {MakeMesh(Box::Empty()), MakeMesh(Box::Empty()), MakeMesh(Box::Empty())};
    for (int i = 0; i < 3; ++i) mEditor->mAngleTextures[i].Bind(textures[i].GetNode(), MeshBase::GetTypeDesc());
    const float t30 = std::tan(30.0f * kDegToRad);
    struct Case {
        const char* name;
        Euler angles;
        Color colour;
        int texture;  // -1: nothing drawn
        size_t quads;
        float firstU1, firstV1;  // texture coordinates of the second corner of the first quad
    } const cases[] = {
        {"nothing turned enough", Euler(0.05f, -0.09f, 0), Color(), -1, 0, 0, 0},
        {"heading 30", Euler(30, 0, 0), Color(0, 255, 0, 255), 0, 1, 0, 0},
        {"pitch -45, heading too small", Euler(0.05f, -45, 0), Color(255, 0, 0, 255), 1, 1, 0, 0},
        {"bank 100: two quadrants", Euler(0, 0, 100), Color(0, 0, 255, 255), 2, 2, 0, 1},
        {"pitch 60 before bank", Euler(0, 60, 20), Color(255, 0, 0, 255), 1, 1, 0, 1 - 1 / std::tan(60 * kDegToRad)},
    };
    for (const Case& c : cases) {
        SmartPtr<PlainEntity> entity = Place(Vector(0, 0, 5));
        EditorGizmo* gizmo = entity->GetEditorGizmo();
        gizmo->mRotated = true;
        gizmo->mAngles = c.angles;
        mDraw.mShapes.clear();
        entity->DebugDraw(mDraw);
        const auto lines = ShapesOf("line");
        const auto quads = ShapesOf("quad");
        if (c.texture < 0) {
            EXPECT_TRUE(lines.empty() && quads.empty()) << c.name;
            entity->RemoveFromWorld();
            continue;
        }
        ASSERT_EQ(lines.size(), 2u) << c.name;
        EXPECT_EQ(lines[0].color, c.colour) << c.name;
        EXPECT_EQ(lines[1].color, Color(255, 255, 0, 255)) << c.name;
        ExpectAt(lines[0].a, Vector(0, 0, 5), c.name);
        EXPECT_NEAR(Vector::Distance(lines[0].a, lines[0].b), 1.3f, 1e-4f) << c.name;
        EXPECT_NEAR(Vector::Distance(lines[1].a, lines[1].b), 1.3f, 1e-4f) << c.name;
        ASSERT_EQ(quads.size(), c.quads) << c.name;
        EXPECT_EQ(quads[0].texture, textures[c.texture].Get()) << c.name;
        ExpectAt(quads[0].corners[0].mPosition, Vector(0, 0, 5), c.name);
        EXPECT_EQ(quads[0].corners[0].mU, 1.0f);
        EXPECT_EQ(quads[0].corners[0].mV, 1.0f);
        EXPECT_NEAR(quads[0].corners[1].mU, c.firstU1, 1e-5f) << c.name;
        EXPECT_NEAR(quads[0].corners[1].mV, c.firstV1, 1e-5f) << c.name;
        EXPECT_EQ(quads[0].corners[1].mColor, Color(255, 255, 255, 255));
        entity->RemoveFromWorld();
    }

    // Heading 30: the quad's far corners lie 1.3 out along z, the tangent
    // corner 1.3 * tan 30 to the side.
    SmartPtr<PlainEntity> entity = Place(Vector(0, 0, 0));
    entity->GetEditorGizmo()->mRotated = true;
    entity->GetEditorGizmo()->mAngles = Euler(30, 0, 0);
    mDraw.mShapes.clear();
    entity->DebugDraw(mDraw);
    const auto quads = ShapesOf("quad");
    ASSERT_EQ(quads.size(), 1u);
    ExpectAt(quads[0].corners[1].mPosition, Vector(-1.3f * t30, 0, 1.3f), "tangent corner");
    ExpectAt(quads[0].corners[3].mPosition, Vector(0, 0, 1.3f), "radius corner");
    EXPECT_NEAR(quads[0].corners[2].mU, 1 - t30, 1e-5f);
}

TEST_F(EditedWorld, BoundsBoxAndPlaceholderArrow) {
    // A mesh without size: the arrow takes the placeholder's bounds.
    SmartPtr<MeshBase> flat = MakeMesh(Box(Vector(0, 0, 0), Vector(0, 0, 0)));
    SmartPtr<MeshBase> placeholder = MakeMesh(Box(Vector(-1, -1, -1), Vector(1, 1, 2)));
    SmartPtr<PlainEntity> entity = Place(Vector(0, 0, 0));
    entity->mMesh.Bind(flat.GetNode(), MeshBase::GetTypeDesc());
    entity->DebugDraw(mDraw);
    const auto before = ShapesOf("line");
    ASSERT_EQ(before.size(), 5u) << "an arrow over the point box of the flat mesh";
    EXPECT_NEAR(before[0].b.z, 0.0f, 1e-6f);

    entity->GetEditorGizmo()->mPlaceholder = placeholder;
    mDraw.mShapes.clear();
    entity->DebugDraw(mDraw);
    auto lines = ShapesOf("line");
    ASSERT_EQ(lines.size(), 5u);
    ExpectAt(lines[0].a, Vector(0, 0, 2), "arrow base");
    ExpectAt(lines[0].b, Vector(0, 0, 2.5f), "arrow tip");
    EXPECT_TRUE(ShapesOf("box").empty()) << "bounds only on the editor's display flag";

    mEditor->mDisplayFlags = EditorLink::kDisplayBounds | 1;
    mDraw.mShapes.clear();
    entity->DebugDraw(mDraw);
    const auto boxes = ShapesOf("box");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].color, Color(255, 192, 192, 255));
    ExpectAt(boxes[0].a, entity->GetBoundsMin(), "box min");
    ExpectAt(boxes[0].b, entity->GetBoundsMax(), "box max");
}

TEST_F(EditedWorld, EditedRenderRecordsShowWhatTheEditorShows) {
    SmartPtr<MeshBase> mesh = MakeMesh(Box(Vector(-1, -1, -1), Vector(1, 1, 1)));
    SmartPtr<Object> lightSet = NewObject<Object>(nullptr);
    struct Case {
        const char* name;
        bool editing, shown, held, scopeAccepted;
        const char* scope;
        bool visible, lightSet;
    } const cases[] = {
        {"shown and held", true, true, true, true, "/L1/", true, true},
        {"hidden by the editor", true, false, true, true, "/L1/", false, true},
        {"not held by the view", true, true, false, false, "/L1/", false, false},
        {"scope not accepted", true, true, true, false, "/L1/", true, false},
        {"not edited: the editor has no say", false, false, false, true, "/L1/", true, false},
    };
    for (const Case& c : cases) {
        mEditor->mEditing = true;
        SmartPtr<PlainEntity> entity = Place(Vector(0, 0, 0), c.scope);
        entity->mMesh.Bind(mesh.GetNode(), MeshBase::GetTypeDesc());
        EditorGizmo* gizmo = entity->GetEditorGizmo();
        ASSERT_TRUE(gizmo) << c.name;
        gizmo->mShown = c.shown;
        gizmo->mLightSetEntry = lightSet;
        gizmo->mCell = 7;
        mView.mHeld.clear();
        mView.mScopes.clear();
        if (c.held) mView.mHeld.insert(entity.Get());
        if (c.scopeAccepted) mView.mScopes.insert(c.scope);
        mEditor->mEditing = c.editing;
        entity->RegisterWithGraphics(true);
        mGraphics->RebuildRenderObject(entity->GetSelf());
        const RenderObjectDesc* record = GetRenderObject(*entity);
        ASSERT_TRUE(record) << c.name;
        EXPECT_EQ(record->mVisible, c.visible) << c.name;
        EXPECT_EQ(record->mLightSetEntry.Get() != nullptr, c.lightSet) << c.name;
        EXPECT_EQ(record->mVisibilityCell, c.editing ? 7 : -1) << c.name;
        if (c.editing) EXPECT_EQ(gizmo->mDrawn, c.visible) << c.name;
        entity->RemoveFromWorld();
    }
}

TEST_F(EditedWorld, IndexedLightMapsTakeTheRenderHandlesOfHeldLights) {
    SmartPtr<PlainEntity> held = Place(Vector(1, 0, 0));
    SmartPtr<PlainEntity> dropped = Place(Vector(2, 0, 0));
    held->RegisterWithGraphics(true);
    dropped->RegisterWithGraphics(true);
    mView.mHeld.insert(held.Get());
    SmartPtr<PlainEntity> lit = Place(Vector(0, 0, 0));
    lit->RegisterWithGraphics(true);
    IndexedLightMap lightMap;
    lightMap.mLights[0] = held->GetSelf();
    lightMap.mLights[1] = dropped->GetSelf();
    lit->mIndexedLightMaps.PushBack(lightMap);
    IndexedLightMap& stored = lit->mIndexedLightMaps[0];

    // Outside edit mode every live light fills its missing handle.
    mEditor->mEditing = false;
    lit->FillLightHandles(false, nullptr);
    EXPECT_EQ(stored.mLightHandles[0].Get(), held->mComponents[kRenderObjectSlot].Get());
    EXPECT_EQ(stored.mLightHandles[1].Get(), dropped->mComponents[kRenderObjectSlot].Get());
    EXPECT_FALSE(stored.mLightHandles[2]);

    // Edited: a light the view let go of loses its handle, its reference stays.
    mEditor->mEditing = true;
    mGraphics->RebuildRenderObject(lit->GetSelf());
    EXPECT_TRUE(stored.mLightHandles[0]);
    EXPECT_FALSE(stored.mLightHandles[1]);
    EXPECT_EQ(stored.mLights[1].Get(), dropped.Get());
}

TEST_F(EditedWorld, ZonesShowNoModelAndControlZonesDrawTheirEllipses) {
    SmartPtr<MeshBase> shape = MakeMesh(Box::Empty());
    struct PlaceholderClient : public ScriptedEditorClient {
        SmartPtr<Object> mShape;
        void AddGizmo(const SmartPtr<EditorGizmo>& gizmo) override {
            gizmo->mPlaceholder = mShape;
            gizmo->mPlaceholderId = 12;
            ScriptedEditorClient::AddGizmo(gizmo);
        }
    };
    SmartPtr<PlaceholderClient> client = NewObject<PlaceholderClient>(nullptr);
    client->mShape = shape;
    mWorld->SetEditorClient(client);
    SmartPtr<PlainEntity> plain = Place(Vector(0, 0, 0));
    EXPECT_EQ(plain->GetEditorGizmo()->mPlaceholder.Get(), shape.Get());
    SmartPtr<Zone> zone = Place<Zone>(Vector(0, 0, 0));
    ASSERT_TRUE(zone->GetEditorGizmo());
    EXPECT_FALSE(zone->GetEditorGizmo()->mPlaceholder);
    EXPECT_EQ(zone->GetEditorGizmo()->mPlaceholderId, 0u);

    SmartPtr<ControlZone> control = Place<ControlZone>(Vector(0, 0, 0));
    ASSERT_TRUE(control->GetEditorGizmo());
    control->GetEditorGizmo()->mDraw(mDraw);
    const auto ellipses = ShapesOf("ellipse");
    ASSERT_EQ(ellipses.size(), 6u);
    EXPECT_EQ(ellipses[0].color, Color(0, 128, 255, 255));
    EXPECT_EQ(ellipses[3].color, Color(0, 255, 255, 255));
    plain->RemoveFromWorld();
    zone->RemoveFromWorld();
    control->RemoveFromWorld();
}

TEST_F(EditedWorld, SceneRefreshesReachTheEditorsView) {
    SmartPtr<PlainEntity> entity = Place(Vector(0, 0, 0));
    entity->RefreshSceneRegistration();
    ASSERT_EQ(mView.mSceneChanges.size(), 1u);
    EXPECT_EQ(mView.mSceneChanges[0].Get(), entity.Get());
}

TEST_F(EditedWorld, CollisionWiresShowEveryEntityWithABody) {
    mEditor->mEditing = false;
    SmartPtr<PlainEntity> bodiless = Place(Vector(0, 0, 0));
    SmartPtr<PlainEntity> body = Place(Vector(0, 0, 0));
    body->mPhysicsEntity = NewObject<Object>(nullptr);
    EXPECT_FALSE(body->GfxIsVisible()) << "no mesh";
    SetCollisionWiresView(true);
    EXPECT_TRUE(body->GfxIsVisible());
    EXPECT_FALSE(bodiless->GfxIsVisible());
    SetCollisionWiresView(false);
    EXPECT_FALSE(body->GfxIsVisible());
}

}  // namespace
