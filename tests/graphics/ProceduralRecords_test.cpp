#include <gtest/gtest.h>

#include "graphics/ProceduralDraw.h"

namespace {

bool IsIdentityTransform(const Matrix44& m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m.At(r, c) != (r == c ? 1.0f : 0.0f)) return false;
    return true;
}

TEST(ProceduralRecords, LinesAndBatchRecordsStartFromTheirInitialValues) {
    const ProceduralLine empty;
    EXPECT_EQ(empty.mStart.x, 0.0f);
    EXPECT_EQ(empty.mEnd.z, 0.0f);
    EXPECT_EQ(empty.mColor, Color(0, 0, 0, 0));
    const ProceduralLine line(Vector(1, 2, 3, 0), Vector(4, 5, 6, 0), Color(10, 20, 30, 40));
    EXPECT_EQ(line.mEnd.y, 5.0f);
    EXPECT_EQ(line.mColor, Color(10, 20, 30, 40));

    const ProceduralFlaggedBatch flagged;
    EXPECT_TRUE(IsIdentityTransform(flagged.mTransform));
    for (uint8 flag : flagged.mFlags) EXPECT_EQ(flag, 0);
    EXPECT_EQ(flagged.mScaleA, 1.0f);
    EXPECT_EQ(flagged.mScaleB, 1.0f);
    EXPECT_EQ(flagged.mResource.GetType(), nullptr);
    const ProceduralPointBatch point;
    EXPECT_TRUE(IsIdentityTransform(point.mTransform));
    EXPECT_EQ(point.mValue, 0);
    const ProceduralLinkedBatch linked;
    EXPECT_EQ(linked.mValueA, -1);
    EXPECT_EQ(linked.mValueB, -1);
    EXPECT_EQ(linked.mFirst.Get(), nullptr);
}

TEST(ProceduralRecords, DrawBuildsTheValueAndLinkedRecordsFromItsArguments) {
    Matrix44 transform;
    transform.row[3] = Vector(7, 8, 9, 1);
    const ProceduralValueBatch value = MakeProceduralValueBatch(transform, RenamedRes(), 11, 22, 0.5f, -3);
    EXPECT_EQ(value.mTransform.At(3, 1), 8.0f);
    EXPECT_EQ(value.mWordA, 11u);
    EXPECT_EQ(value.mWordB, 22u);
    EXPECT_EQ(value.mScale, 0.5f);
    EXPECT_EQ(value.mValue, -3);
    const ProceduralLinkedBatch linked =
        MakeProceduralLinkedBatch(RenamedRes(), WeakPtr<Object>(), WeakPtr<Object>(), transform, 5);
    EXPECT_EQ(linked.mTransform.At(3, 2), 9.0f);
    EXPECT_EQ(linked.mWord, 5u);
    EXPECT_EQ(linked.mValueA, -1);
}

TEST(ProceduralRecords, BoxIsValidWhenMinimumIsNotAboveMaximumOnXYZ) {
    struct Case {
        const char* name;
        Box box;
        bool valid;
    } const cases[] = {
        {"point", Box(Vector(1, 2, 3, 0), Vector(1, 2, 3, 0)), true},
        {"ordinary", Box(Vector(-1, -1, -1, 0), Vector(1, 1, 1, 0)), true},
        {"w ignored", Box(Vector(0, 0, 0, 9), Vector(1, 1, 1, -9)), true},
        {"x inverted", Box(Vector(2, 0, 0, 0), Vector(1, 1, 1, 0)), false},
        {"y inverted", Box(Vector(0, 2, 0, 0), Vector(1, 1, 1, 0)), false},
        {"z inverted", Box(Vector(0, 0, 2, 0), Vector(1, 1, 1, 0)), false},
        {"empty accumulation", Box::Empty(), false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsBoxValid(c.box), c.valid) << c.name;
}

// An owned class: no virtual destructor, destroyed through its handle.
int gOwnedRecordDestructions = 0;
struct OwnedRecordProbe {
    int mValue = 0;
    ~OwnedRecordProbe() { ++gOwnedRecordDestructions; }
};

TEST(ProceduralRecords, OwnedHandleDestroysItsObjectOnceWhileWeakHandlesKeepTheNode) {
    gOwnedRecordDestructions = 0;
    {
        OwnedHandle<OwnedRecordProbe> empty;
        empty.Reset();
    }
    EXPECT_EQ(gOwnedRecordDestructions, 0) << "an empty handle only drops its reference";

    WeakPtr<OwnedRecordProbe> watcher;
    {
        OwnedHandle<OwnedRecordProbe> owner = MakeSmart<OwnedRecordProbe>();
        OwnedHandle<OwnedRecordProbe> second = owner;
        watcher = owner;
        owner.Reset();
        EXPECT_EQ(gOwnedRecordDestructions, 0);
        EXPECT_NE(watcher.Get(), nullptr);
    }
    EXPECT_EQ(gOwnedRecordDestructions, 1);
    EXPECT_EQ(watcher.Get(), nullptr) << "the node outlives the object";
    watcher.Reset();
    EXPECT_EQ(gOwnedRecordDestructions, 1);
}

}  // namespace
