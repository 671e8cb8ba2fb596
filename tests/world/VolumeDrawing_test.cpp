#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Math/Matrix.h"
#include "Base/Math/Quaternion.h"
#include "support/FileEnvironment.h"
#include "support/RecordingProceduralDraw.h"
#include "support/WorldRegistry.h"
#include "world/Volumes.h"
#include "world/Zone.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gVolumeDrawingEnvironment = AddFileEnvironment(new WorldRegistryEnvironment);


TEST(VolumeDrawing, VolumeOutlineIsItsBoxPlacedByTheWorldMatrixAndRaisedWhenBaseOriented) {
    struct Case {
        bool baseOriented;
        float minY, maxY;
    } const cases[] = {{false, -1.0f, 1.0f}, {true, 0.0f, 2.0f}};
    for (const Case& c : cases) {
        SmartPtr<VolumeEntity> volume = NewObject<VolumeEntity>(VolumeEntity::GetTypeDesc());
        volume->SetDimensions(Vector(4, 2, 6, 0));
        volume->mIsCenterBaseOriented = c.baseOriented;
        volume->mDebugColor = Color(1, 2, 3, 4);
        volume->SetTransform(Vector(10, 20, 30, 0), Quaternion(), Vector(), Vector());
        RecordingDraw draw;
        volume->DrawVolume(draw);
        ASSERT_EQ(draw.mShapes.size(), 2u);
        const RecordingDraw::Shape& box = draw.mShapes[0];
        EXPECT_EQ(box.kind, "box");
        EXPECT_EQ(box.a, Vector(-2, c.minY, -3, 0)) << c.baseOriented;
        EXPECT_EQ(box.b, Vector(2, c.maxY, 3, 0)) << c.baseOriented;
        EXPECT_EQ(box.color, Color(1, 2, 3, 4));
        EXPECT_EQ(box.matrix.GetTranslation(), Vector(10, 20, 30, 0));
        // Then the same box solid and white, twelve triangles, in the
        // selection-highlight material.
        const RecordingDraw::Shape& solid = draw.mShapes[1];
        EXPECT_EQ(solid.kind, "mesh");
        EXPECT_EQ(solid.material, "/NE/Editor/Gloomwright/Materials/SelectionHighlight");
        ASSERT_EQ(solid.vertices.size(), 8u);
        EXPECT_EQ(solid.indices.size(), 36u);
        Box corners = Box::Empty();
        for (const ProceduralVertex& v : solid.vertices) {
            corners.ExtendByPoint(v.mPosition);
            EXPECT_EQ(v.mColor, Color(255, 255, 255, 255));
        }
        EXPECT_EQ(corners.mMin.y, c.minY) << c.baseOriented;
        EXPECT_EQ(corners.mMax.y, c.maxY) << c.baseOriented;
        for (uint16 index : solid.indices) EXPECT_LT(index, 8u);
        EXPECT_EQ(solid.matrix.GetTranslation(), Vector(10, 20, 30, 0));
    }
}

TEST(VolumeDrawing, ControlZoneDrawsThreeAxisEllipsesUnlessSuppressed) {
    SmartPtr<ControlZone> zone = NewObject<ControlZone>(ControlZone::GetTypeDesc());
    zone->mDimensions = Vector(30, 10, 20, 0);
    zone->SetTransform(Vector(5, 6, 7, 0), Quaternion(), Vector(), Vector());
    RecordingDraw draw;
    zone->DebugDraw(draw, false);
    ASSERT_EQ(draw.mShapes.size(), 3u);
    struct Expected {
        float r1, r2;
        Vector rotation;
    } const expected[] = {{30, 10, Vector(0, 0, 0, 0)}, {30, 20, Vector(0, 90, 0, 0)}, {20, 10, Vector(90, 0, 0, 0)}};
    for (size_t i = 0; i < 3; ++i) {
        const RecordingDraw::Shape& e = draw.mShapes[i];
        EXPECT_EQ(e.kind, "ellipse");
        EXPECT_EQ(e.a, Vector(5, 6, 7, 0));
        EXPECT_EQ(e.r1, expected[i].r1) << i;
        EXPECT_EQ(e.r2, expected[i].r2) << i;
        EXPECT_EQ(e.rotation, expected[i].rotation) << i;
        EXPECT_EQ(e.color, Color(0, 255, 255, 255));
    }
    RecordingDraw editor;
    zone->DrawEllipses(editor, Color(0, 128, 255, 255), false);
    ASSERT_EQ(editor.mShapes.size(), 3u);
    EXPECT_EQ(editor.mShapes[2].color, Color(0, 128, 255, 255));

    RecordingDraw suppressed;
    zone->DebugDraw(suppressed, true);
    EXPECT_TRUE(suppressed.mShapes.empty());
}

TEST(ZoneDrawing, AftertouchLimitsAreTwoQuadsOverTheGrownZoneBoundsOrWide) {
    SmartPtr<Zone> zone = NewObject<Zone>(Zone::GetTypeDesc());
    zone->UpdateBounds(Box(Vector(0, 0, 10, 0), Vector(20, 5, 30, 0)));
    zone->za.mAftertouchMinY = -3.0f;
    zone->za.mAftertouchMaxY = 12.0f;
    struct Case {
        bool wide;
        float x0, x1, z0, z1;
    } const cases[] = {{false, -4, 24, 6, 34}, {true, -1000, 1000, -1000, 1000}};
    for (const Case& c : cases) {
        RecordingDraw draw;
        ZoneAttribs::DrawAftertouchLimits(draw, *zone, c.wide);
        ASSERT_EQ(draw.mShapes.size(), 8u);
        for (size_t i = 0; i < 8; ++i) {
            const RecordingDraw::Shape& line = draw.mShapes[i];
            const float y = i < 4 ? -3.0f : 12.0f;
            EXPECT_EQ(line.kind, "line");
            EXPECT_EQ(line.a.y, y);
            EXPECT_EQ(line.b.y, y);
            // Each line ends where the next begins and the fourth closes the quadrilateral.
            EXPECT_EQ(line.b, draw.mShapes[i % 4 == 3 ? i - 3 : i + 1].a) << i;
        }
        EXPECT_EQ(draw.mShapes[0].a, Vector(c.x0, -3, c.z0, 0)) << c.wide;
        EXPECT_EQ(draw.mShapes[2].a, Vector(c.x1, -3, c.z1, 0)) << c.wide;
    }
}

TEST(ZoneDrawing, AttribsOutsideAnyWorldDrawNothing) {
    SmartPtr<ZoneAttribs> attribs = NewObject<ZoneAttribs>(ZoneAttribs::GetTypeDesc());
    RecordingDraw draw;
    attribs->DebugDraw(draw, false);
    EXPECT_TRUE(draw.mShapes.empty());
}

}  // namespace
