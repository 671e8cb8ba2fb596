#include <gtest/gtest.h>

#include <cstdint>

#include "Base/ByteBuffer.h"
#include "Base/Math/Geometry.h"
#include "types/BaseEntity.h"
#include "types/ByteArrayArchive.h"
#include "types/PropertyTextReader.h"
#include "types/PropertyTextWriter.h"

namespace {

// Counts the transform notifications; optionally answers an id, which
// switches the network form to the tracked encoders.
struct CountingEntity : BaseEntity {
    int mChanges = 0;
    bool mHasId = false;
    void OnTransformChanged() override { ++mChanges; }
    bool GetOptionalId(int32& id) const override {
        if (mHasId) id = 7;
        return mHasId;
    }
};

SmartPtr<CountingEntity> MakeEntity() { return NewObject<CountingEntity>(BaseEntity::GetTypeDesc()); }

void ExpectVector(const Vector& v, float x, float y, float z, float w) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
    EXPECT_FLOAT_EQ(v.w, w);
}

void ExpectMatrix(const Matrix44& a, const Matrix44& b) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(a.At(r, c), b.At(r, c)) << "row " << r << " column " << c;
}

ByteBuffer SaveProperties(BaseEntity& entity) {
    ByteBuffer bytes;
    ByteArrayWriter writer;
    writer.Begin(bytes);
    SerializeObject(&entity, writer, false);
    writer.End();
    return bytes;
}

int32 LoadProperties(BaseEntity& entity, const ByteBuffer& bytes, size_t size) {
    ByteArrayReader reader;
    reader.SetBuffer(bytes.Data(), size);
    SerializeObject(&entity, reader, false);
    return reader.GetError();
}

const Quaternion kTurn = Quaternion::FromEuler(90.0f, 10.0f, 0.0f);

TEST(BaseEntity, NewEntityIsAtTheOriginWithIdentityTransform) {
    SmartPtr<Object> object;
    BaseEntity::GetTypeDesc()->Create(object, &gHeapBase);
    ASSERT_TRUE(object.IsValid());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(object.Get()) % 16, 0u) << "holds SIMD members";
    BaseEntity* entity = ObjectCast<BaseEntity>(object.Get());
    ASSERT_NE(entity, nullptr);
    EXPECT_STREQ(entity->GetType()->GetPath().CStr(), "/NE/Types/Base/BaseEntity");

    ExpectMatrix(entity->GetWorldMatrix(), Matrix44::Identity());
    ExpectVector(entity->GetPosition(), 0, 0, 0, 0);
    const Quaternion& r = entity->GetRotation();
    ExpectVector(Vector(r.x, r.y, r.z, r.w), 0, 0, 0, 1);
    ExpectVector(entity->GetBoundsMin(), 0, 0, 0, 0);
    ExpectVector(entity->GetBoundsMax(), 0, 0, 0, 0);
    EXPECT_TRUE(entity->mPosition.mTracker.IsChanged());
    EXPECT_FALSE(entity->mTransformChanged);
    EXPECT_TRUE(entity->IsFlagged()) << "the second flag starts set";
}

TEST(BaseEntity, SetTransformRebuildsMatrixAndBounds) {
    SmartPtr<CountingEntity> e = MakeEntity();
    e->mTransformChanged = true;
    e->mBoundsChanged = true;
    e->SetFlagB(false);
    const Vector position(4, 5, 6);
    e->SetTransform(position, kTurn, Vector(1, 0, 0), Vector(0, 2, 0));
    ExpectVector(e->GetPosition(), 4, 5, 6, 0);
    ExpectVector(e->GetLinearVelocity(), 1, 0, 0, 0);
    ExpectVector(e->GetAngularVelocity(), 0, 2, 0, 0);
    ExpectMatrix(e->GetWorldMatrix(), Matrix44::FromQuaternion(position, kTurn));
    ExpectVector(e->GetBoundsMin(), 4, 5, 6, 0);
    ExpectVector(e->GetBoundsMax(), 4, 5, 6, 0);
    EXPECT_FALSE(e->mTransformChanged);
    EXPECT_FALSE(e->mBoundsChanged);
    EXPECT_TRUE(e->IsFlagged());
    EXPECT_EQ(e->mChanges, 1);
}

TEST(BaseEntity, SkippedTransformOnlyClearsTheSkip) {
    SmartPtr<CountingEntity> e = MakeEntity();
    e->SetTransform(Vector(1, 1, 1), Quaternion(), Vector(), Vector());
    e->mSkipNextTransform = true;
    e->SetFlagB(false);
    e->SetTransform(Vector(9, 9, 9), kTurn, Vector(3, 3, 3), Vector());
    ExpectVector(e->GetPosition(), 1, 1, 1, 0);
    EXPECT_FLOAT_EQ(e->GetRotation().w, 1.0f);
    ExpectVector(e->GetLinearVelocity(), 0, 0, 0, 0);
    EXPECT_FALSE(e->mSkipNextTransform);
    EXPECT_TRUE(e->IsFlagged()) << "the flag is set even by a skipped transform";
    EXPECT_EQ(e->mChanges, 1);
    e->SetTransform(Vector(9, 9, 9), kTurn, Vector(), Vector());
    ExpectVector(e->GetPosition(), 9, 9, 9, 0);
}

TEST(BaseEntity, UpdateBoundsIgnoresSmallMovesUnlessFlagged) {
    struct Case {
        float move;    // added to every corner coordinate
        bool flagged;  // the second flag left set
        bool taken;
    };
    const Case cases[] = {
        {0.05f, false, false}, {0.09f, false, false}, {0.25f, false, true}, {-0.5f, false, true}, {0.0f, true, true},
    };
    for (const Case& c : cases) {
        SmartPtr<CountingEntity> e = MakeEntity();
        e->SetTransform(Vector(1, 2, 3), Quaternion(), Vector(), Vector());
        e->SetFlagB(c.flagged);
        const int before = e->mChanges;
        const Vector shift(c.move, c.move, c.move, 0);
        e->UpdateBounds(Box(Vector(1, 2, 3) + shift, Vector(1, 2, 3) + shift));
        EXPECT_EQ(e->mBoundsChanged, c.taken) << "move " << c.move;
        EXPECT_EQ(e->mChanges - before, c.taken ? 1 : 0) << "move " << c.move;
        EXPECT_FLOAT_EQ(e->GetBoundsMin().x, c.taken ? 1.0f + c.move : 1.0f) << "move " << c.move;
    }
}

TEST(BaseEntity, PropertiesRoundTripThroughByteArray) {
    SmartPtr<CountingEntity> source = MakeEntity();
    source->SetTransform(Vector(10, -20, 30.5f), kTurn, Vector(), Vector());
    source->mPhysicsSleep = true;
    source->SetInstanceId(3);
    ByteBuffer bytes = SaveProperties(*source);
    EXPECT_EQ(bytes.Size(), 4u + 12u + 16u + 1u) << "instance, three floats, four floats, one bool";

    SmartPtr<CountingEntity> copy = MakeEntity();
    EXPECT_EQ(LoadProperties(*copy, bytes, bytes.Size()), 0);
    ExpectVector(copy->GetPosition(), 10, -20, 30.5f, 0);
    EXPECT_FLOAT_EQ(copy->GetRotation().y, kTurn.y);
    EXPECT_FLOAT_EQ(copy->GetRotation().w, kTurn.w);
    EXPECT_TRUE(copy->mPhysicsSleep);
    EXPECT_EQ(copy->GetInstanceId(), 3);
    ExpectMatrix(copy->GetWorldMatrix(), source->GetWorldMatrix());
    EXPECT_TRUE(copy->mTransformChanged);
    EXPECT_EQ(copy->mChanges, 2) << "position and rotation each changed";

    // The same values again: no change is reported.
    copy->mTransformChanged = false;
    EXPECT_EQ(LoadProperties(*copy, bytes, bytes.Size()), 0);
    EXPECT_EQ(copy->mChanges, 2);
}

// The written text of the whole transform reads back into the same
// transform, in the compact and in the pretty layout.
TEST(BaseEntity, PropertyTextOfTheTransformReadsBack) {
    for (uint32 options : {uint32(PTF_WRITE_ALL), uint32(PTF_WRITE_ALL | PTF_PRETTY)}) {
        SmartPtr<CountingEntity> source = MakeEntity();
        source->SetTransform(Vector(1.5f, -2, 3), kTurn, Vector(), Vector());
        source->mPhysicsSleep = true;
        PropertyTextWriter writer(options);
        writer.Begin();
        SerializeObject(source.Get(), writer, false);
        writer.Finish();
        const String text = writer.GetText();

        SmartPtr<CountingEntity> copy = MakeEntity();
        PropertyTextReader reader;
        reader.Begin(text, 0);
        SerializeObject(copy.Get(), reader, false);
        reader.Finish();
        EXPECT_EQ(reader.GetError(), 0) << text.CStr();
        ExpectVector(copy->GetPosition(), 1.5f, -2, 3, 0);
        EXPECT_NEAR(copy->GetRotation().x, kTurn.x, 1e-5f) << text.CStr();
        EXPECT_NEAR(copy->GetRotation().w, kTurn.w, 1e-5f) << text.CStr();
        EXPECT_TRUE(copy->mPhysicsSleep) << text.CStr();
    }
}

TEST(BaseEntity, PropertyTextNamesTheTransform) {
    SmartPtr<CountingEntity> source = MakeEntity();
    source->SetTransform(Vector(1, 2, 3), Quaternion(), Vector(), Vector());
    source->mPhysicsSleep = true;
    PropertyTextWriter writer(PTF_WRITE_ALL);
    writer.Begin();
    SerializeObject(source.Get(), writer, false);
    writer.Finish();
    const std::string text(writer.GetText().CStr(), writer.GetText().Length());
    EXPECT_NE(text.find("Position="), std::string::npos) << text;
    EXPECT_NE(text.find("Rotation="), std::string::npos) << text;
    EXPECT_NE(text.find("PhysicsSleep="), std::string::npos) << text;

    // A text that names only the position leaves the rest as it was.
    SmartPtr<CountingEntity> copy = MakeEntity();
    copy->SetTransform(Vector(), kTurn, Vector(), Vector());
    String partial("Position={4,5,6}");
    PropertyTextReader reader;
    reader.Begin(partial, 0);
    SerializeObject(copy.Get(), reader, false);
    reader.Finish();
    EXPECT_EQ(reader.GetError(), 0);
    ExpectVector(copy->GetPosition(), 4, 5, 6, 0);
    EXPECT_FLOAT_EQ(copy->GetRotation().w, kTurn.w);
    EXPECT_FALSE(copy->mPhysicsSleep);
    ExpectMatrix(copy->GetWorldMatrix(), Matrix44::FromQuaternion(Vector(4, 5, 6), kTurn));
}

TEST(BaseEntity, TruncatedPropertiesLeaveTheTransformWhole) {
    SmartPtr<CountingEntity> source = MakeEntity();
    source->SetTransform(Vector(10, 20, 30), kTurn, Vector(), Vector());
    ByteBuffer bytes = SaveProperties(*source);

    const size_t sizes[] = {0, 4, 8, 12, 20, 28};  // cut inside the position or the rotation
    for (size_t size : sizes) {
        SmartPtr<CountingEntity> copy = MakeEntity();
        copy->SetTransform(Vector(1, 2, 3), Quaternion(), Vector(), Vector());
        EXPECT_EQ(LoadProperties(*copy, bytes, size), 1) << size;
        const Vector& p = copy->GetPosition();
        const bool oldPosition = p.x == 1 && p.y == 2 && p.z == 3;
        const bool newPosition = p.x == 10 && p.y == 20 && p.z == 30;
        EXPECT_TRUE(oldPosition || newPosition) << "no mixed position at size " << size;
        EXPECT_EQ(copy->GetRotation().w, 1.0f) << "rotation cut short is not taken at size " << size;
    }
}

TEST(BaseEntity, ReplicationRoundTripsTheTransform) {
    for (bool withId : {false, true}) {
        SmartPtr<CountingEntity> master = MakeEntity();
        master->mHasId = withId;
        master->SetTransform(Vector(7, 8, 9), kTurn, Vector(), Vector());
        ByteBuffer bytes;
        ByteArrayWriter writer;
        writer.Begin(bytes);
        master->Replicate(writer);
        writer.End();

        SmartPtr<CountingEntity> replica = MakeEntity();
        replica->mHasId = withId;
        ByteArrayReader reader;
        reader.SetBuffer(bytes);
        replica->Replicate(reader);
        EXPECT_EQ(reader.GetError(), 0);
        EXPECT_TRUE(reader.IsAtEnd()) << "with id " << withId;
        ExpectVector(replica->GetPosition(), 7, 8, 9, 0);
        EXPECT_FLOAT_EQ(replica->GetRotation().x, kTurn.x);
        EXPECT_TRUE(replica->mTransformChanged);
        ExpectMatrix(replica->GetWorldMatrix(), master->GetWorldMatrix());

        // The same data again into a replica whose trackers were cleared:
        // nothing moved, nothing is reported.
        replica->mPosition.mTracker.ClearChanged();
        replica->mRotation.mTracker.ClearChanged();
        replica->mTransformChanged = false;
        const int before = replica->mChanges;
        ByteArrayReader again;
        again.SetBuffer(bytes);
        replica->Replicate(again);
        EXPECT_EQ(replica->mChanges, before) << "with id " << withId;
        EXPECT_FALSE(replica->mTransformChanged);
    }
}

TEST(BaseEntity, DefaultsOfTheSubclassHooks) {
    SmartPtr<CountingEntity> e = MakeEntity();
    HitPartQuery query;
    query.mResolved = true;
    EXPECT_TRUE(e->PreparePhysicsDesc(query));
    EXPECT_FALSE(query.mResolved);
    EXPECT_EQ(e->GetMeshRef(), nullptr);
    int32 id = 42;
    EXPECT_FALSE(static_cast<BaseEntity&>(*e).BaseEntity::GetOptionalId(id));
    EXPECT_EQ(id, 42);
}

TEST(BaseEntity, OwnedComponentsAreDestroyedLastFirst) {
    static int order[BaseEntity::kComponentCount];
    static int next = 0;
    struct Component : EntityComponent {
        int mIndex;
        explicit Component(int index) : mIndex(index) {}
        ~Component() override { order[next++] = mIndex; }
    };
    next = 0;
    SmartPtr<CountingEntity> e = MakeEntity();
    for (uint32 i = 0; i < BaseEntity::kComponentCount; ++i)
        e->GetComponent(i) = SmartPtr<EntityComponent>(new Component(int(i)));
    e.Reset();
    ASSERT_EQ(next, int(BaseEntity::kComponentCount));
    for (uint32 i = 0; i < BaseEntity::kComponentCount; ++i) EXPECT_EQ(order[i], int(BaseEntity::kComponentCount - 1 - i));
}

TEST(BaseEntity, VectorHelpers) {
    struct Case {
        Vector a, b;
        float d;
        bool within;
    };
    const Case cases[] = {
        {Vector(1, 2, 3, 4), Vector(1, 2, 3, 4), 0.0f, true},
        {Vector(1, 2, 3, 4), Vector(1, 2, 3, 5), 0.0f, false},  // w counts
        {Vector(0, 0, 0, 0), Vector(3, 4, 0, 0), 5.0f, true},   // boundary included
        {Vector(0, 0, 0, 0), Vector(3, 4, 0, 0), 4.99f, false},
        {Vector(0, 0, 0, 0), Vector(0, 0, 0, 2), 2.0f, true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsWithinDistance(c.a, c.b, c.d), c.within) << c.d;
    EXPECT_FLOAT_EQ(LengthSquared4(Vector(1, 2, 3, 4)), 30.0f);
    EXPECT_TRUE(AllLessOrEqual3(Vector(1, 2, 3, 9), Vector(1, 2, 3, 0))) << "w is ignored";
    EXPECT_FALSE(AllLessOrEqual3(Vector(1, 2, 3.5f), Vector(1, 2, 3)));
}

}  // namespace
