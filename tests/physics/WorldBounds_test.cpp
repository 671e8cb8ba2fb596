// The world's bounds: which boxes are inside, who is told about an entity
// that left them, and when the bounds take in a body.
#include <gtest/gtest.h>

#include <vector>

#include "physics/WorldBounds.h"
#include "support/FileEnvironment.h"
#include "support/WorldRegistry.h"
#include "world/Entity.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gWorldBoundsEnvironment = AddFileEnvironment(new WorldRegistryEnvironment);

// The world's side of the callback: the entities it was told about.
class LeftWorldRecorder : public Object {
public:
    void OnLeft(const WeakPtr<Object>& entity) { mLeft.push_back(entity.Get()); }
    std::vector<Object*> mLeft;
};

ObjectType* LeftWorldRecorderType() {
    return TypeDeclDetail::MakeDescriptor<LeftWorldRecorder, false>("/Tests/Physics/", "LeftWorldRecorder",
                                                                    &Object::GetTypeDesc);
}

class WorldBoundsTest : public ::testing::Test {
protected:
    WorldBounds Make(const Vector& extent, bool automatic) {
        SmartPtr<PhysicsMgrDesc> desc = NewObject<PhysicsMgrDesc>(PhysicsMgrDesc::GetTypeDesc());
        desc->mMaxWorldExtent = extent;
        desc->mAutoBoundary = automatic;
        desc->SetCallback(LeftWorldCallback(mRecorder, &LeftWorldRecorder::OnLeft));
        WorldBounds bounds;
        bounds.Init(*desc);
        return bounds;
    }
    WeakPtr<Object> Ref() const { return WeakPtr<Object>(mEntity.GetNode()); }

    SmartPtr<LeftWorldRecorder> mRecorder = NewObject<LeftWorldRecorder>(LeftWorldRecorderType());
    SmartPtr<Entity> mEntity = NewObject<Entity>(Entity::GetTypeDesc());
};

}  // namespace

TEST_F(WorldBoundsTest, BoxesOutsideReportTheirEntityUnlessExemptOrGone) {
    struct BoundsCase {
        const char* name;
        Vector extent;
        Box box;
        bool exempt;
        bool inside;
        bool reported;
    };
    const Box straddling(Vector(-1, -1, -1, 0), Vector(1, 1, 1, 0));
    const BoundsCase cases[] = {
        {"inside", Vector(10, 10, 10, 0), straddling, false, true, false},
        {"touching a face", Vector(10, 10, 10, 0), Box(Vector(10, 0, 0, 0), Vector(12, 1, 1, 0)), false, true, false},
        {"outside on one axis", Vector(10, 10, 10, 0), Box(Vector(0, 11, 0, 0), Vector(1, 12, 1, 0)), false, false,
         true},
        {"outside but exempt", Vector(10, 10, 10, 0), Box(Vector(0, 11, 0, 0), Vector(1, 12, 1, 0)), true, false,
         false},
        {"a zero extent contains nothing", Vector(0, 0, 0, 0), straddling, false, false, true},
        {"flat on one axis", Vector(10, 0, 10, 0), straddling, false, false, true},
    };
    for (const BoundsCase& c : cases) {
        SCOPED_TRACE(c.name);
        mRecorder->mLeft.clear();
        const WorldBounds bounds = Make(c.extent, false);
        EXPECT_EQ(bounds.CheckInside(Ref(), c.exempt, c.box), c.inside);
        ASSERT_EQ(mRecorder->mLeft.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_EQ(mRecorder->mLeft[0], mEntity.Get());
        }
    }

    // An entity already gone, bounds never initialised, no callback: nothing is told.
    mRecorder->mLeft.clear();
    const WorldBounds bounds = Make(Vector(10, 10, 10, 0), false);
    const Box outside(Vector(20, 20, 20, 0), Vector(21, 21, 21, 0));
    WeakPtr<Object> gone = Ref();
    mEntity.Reset();
    EXPECT_FALSE(bounds.CheckInside(gone, false, outside));
    EXPECT_TRUE(mRecorder->mLeft.empty());
    EXPECT_FALSE(WorldBounds().CheckInside(gone, false, straddling)) << "empty before Init";
}

TEST_F(WorldBoundsTest, GrowTakesInOnlyWhatFitsTheConfiguredExtents) {
    for (const bool automatic : {false, true}) {
        SCOPED_TRACE(automatic ? "automatic boundaries" : "fixed boundaries");
        WorldBounds bounds = Make(Vector(10, 5, 10, 0), automatic);
        EXPECT_EQ(bounds.GetMode(), automatic ? 1 : 0);
        EXPECT_TRUE(bounds.Grow(Box(Vector(-1, -1, -1, 0), Vector(1, 1, 1, 0)))) << "inside already";
        EXPECT_FALSE(bounds.Grow(Box(Vector(0, 0, 0, 0), Vector(1, 8, 1, 0)))) << "wider than configured";
        EXPECT_EQ(bounds.GetBox().mMax.y, 5.0f) << "refused growth leaves the bounds";
        EXPECT_EQ(bounds.GetBox().mMin.x, -10.0f);
    }
}
