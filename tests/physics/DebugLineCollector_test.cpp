// The debug-line collector's arming and collection, and the bodies it is
// asked to draw.
#include <gtest/gtest.h>

#include "physics/DebugLineCollector.h"
#include "physics/PhysicsRecords.h"
#include "support/FileEnvironment.h"
#include "support/WorldRegistry.h"
#include "world/Entity.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gDebugLineEnvironment = AddFileEnvironment(new WorldRegistryEnvironment);

// A draw target listing some entities.
class ListedDebugTarget : public DebugRenderSource {
public:
    void GetLines(Array<Vector>&) override {}
    void GetEntities(Array<WeakPtr<Object>>& out) override {
        for (const WeakPtr<Object>& entity : mEntities) out.PushBack(entity);
    }
    Array<WeakPtr<Object>> mEntities;
};

PhysicsDebugLine MakeDebugLine(float x, uint32 colour) {
    PhysicsDebugLine line;
    line.mFrom = Vector(x, 0, 0, 7);
    line.mTo = Vector(x, 1, 0, 7);
    line.mColour = colour;
    return line;
}

}  // namespace

TEST(DebugLineCollector, ATargetGetsTheLinesOfTwoStepsUnlessArmedAgain) {
    DebugLineCollector collector;
    const PhysicsDebugLine lines[2] = {MakeDebugLine(1, 0xFF0000FFu), MakeDebugLine(2, 0x00FF00FFu)};
    collector.Collect(lines, 2);
    EXPECT_EQ(collector.GetState(), DebugLineCollector::kIdle);
    EXPECT_TRUE(collector.GetLines().IsEmpty()) << "an idle collector takes nothing";

    ListedDebugTarget target;
    // Each row: the state before the collection, the state after it, the lines held after it.
    struct CollectCase {
        bool armFirst;
        int32 after;
        uint32 lines;
    };
    const CollectCase cases[] = {
        {true, DebugLineCollector::kCollecting, 2}, {false, DebugLineCollector::kIdle, 4},
        {false, DebugLineCollector::kIdle, 4},      {true, DebugLineCollector::kCollecting, 2},
        {true, DebugLineCollector::kCollecting, 2},
    };
    int32 row = 0;
    for (const CollectCase& c : cases) {
        SCOPED_TRACE(row++);
        if (c.armFirst) {
            collector.Arm(target);
            EXPECT_EQ(collector.GetState(), DebugLineCollector::kArmed);
            EXPECT_TRUE(collector.GetLines().IsEmpty()) << "arming starts a fresh line list";
        }
        collector.Collect(lines, 2);
        EXPECT_EQ(collector.GetState(), c.after);
        ASSERT_EQ(collector.GetLines().Size(), c.lines);
    }
    EXPECT_EQ(collector.GetLines()[1].mColour, 0x00FF00FFu);
    EXPECT_EQ(collector.GetLines()[1].mTo.y, 1.0f);
    EXPECT_EQ(collector.GetLines()[1].mFrom.w, 0.0f) << "points are stored with w 0";
    EXPECT_EQ(collector.GetLines()[1].mTo.w, 0.0f);
}

TEST(DebugLineCollector, TheTargetNamesTheDrawnBodiesAndTheSelectionIsKeptApart) {
    SmartPtr<Entity> a = NewObject<Entity>(Entity::GetTypeDesc());
    SmartPtr<Entity> b = NewObject<Entity>(Entity::GetTypeDesc());
    ListedDebugTarget target;
    target.mEntities.PushBack(WeakPtr<Object>(a.GetNode()));
    target.mEntities.PushBack(WeakPtr<Object>());
    DebugLineCollector collector;
    collector.AddSelectedBody(WeakPtr<Object>(b.GetNode()));
    collector.Arm(target);
    ASSERT_EQ(collector.GetDrawnBodies().Size(), 1u) << "empty handles are left out";
    EXPECT_EQ(collector.GetDrawnBodies()[0].Get(), a.Get());
    ASSERT_EQ(collector.GetSelectedBodies().Size(), 1u) << "arming leaves the selection";

    target.mEntities.Clear();
    target.mEntities.PushBack(WeakPtr<Object>(b.GetNode()));
    collector.Arm(target);
    ASSERT_EQ(collector.GetDrawnBodies().Size(), 1u) << "a new target replaces the drawn bodies";
    EXPECT_EQ(collector.GetDrawnBodies()[0].Get(), b.Get());
    collector.ClearSelection();
    EXPECT_TRUE(collector.GetSelectedBodies().IsEmpty());
}
