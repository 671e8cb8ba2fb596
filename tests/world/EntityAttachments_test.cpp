#include <gtest/gtest.h>

#include "world/ObjectCreateArgs.h"
#include "support/FileEnvironment.h"
#include "support/RecordingArchive.h"
#include "support/RecordingWorld.h"
#include "support/WorldRegistry.h"

namespace {

// A parent with one bone, "hand", whose matrix the test sets.
class BonedEntity : public Entity {
    NS_DECLARE_CLASS(BonedEntity, Entity)
public:
    BonedEntity() { mReplicationOverride = RO_ALWAYS; }
    bool GetBoneMatrix(Symbol bone, Matrix44& out) const override {
        if (bone != Symbol("hand")) return false;
        out = mBone;
        return true;
    }
    Matrix44 mBone;
};

class CopiedAttachment : public Entity {
    NS_DECLARE_CLASS(CopiedAttachment, Entity)
public:
    CopiedAttachment() {
        mReplicationOverride = RO_ALWAYS;
        mAttachmentType = AT_COPY;
    }
};

}  // namespace

inline ObjectType* BonedEntity::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<BonedEntity, false>("/Tests/World/", "BonedEntity", &Entity::GetTypeDesc);
}
inline ObjectType* CopiedAttachment::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<CopiedAttachment, false>("/Tests/World/", "CopiedAttachment",
                                                                   &Entity::GetTypeDesc);
}

namespace {

class AttachmentsEnvironment : public WorldRegistryEnvironment {
    void AddMoreTypes(TypeList& list) override {
        AddRecordingWorldTypes(list);
        list.AddType(BonedEntity::GetTypeDesc());
        list.AddType(CopiedAttachment::GetTypeDesc());
    }
};

[[maybe_unused]] ::testing::Environment* const gEntityAttachmentsEnvironment = AddFileEnvironment(new AttachmentsEnvironment);

class EntityAttachments : public RecordingWorldFixture {
protected:
    void SetUp() override {
        RecordingWorldFixture::SetUp();
        Make(2);
    }
};

void ExpectPosition(const Vector& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}

TEST_F(EntityAttachments, AttachingFollowsTheParentAndLoopsAreRefused) {
    SmartPtr<PlainEntity> a = Spawn<PlainEntity>(Vector(10, 0, 0));
    SmartPtr<PlainEntity> b = Spawn<PlainEntity>();
    SmartPtr<PlainEntity> c = Spawn<PlainEntity>();
    b->SetLocalTransform(Vector(0, 1, 0), Quaternion());
    ASSERT_TRUE(b->AttachTo(a->GetSelf(), Symbol()));
    ASSERT_TRUE(c->AttachTo(b->GetSelf(), Symbol()));
    EXPECT_TRUE(b->IsAttached());
    ExpectPosition(b->GetSimPosition(), 10, 1, 0);
    ASSERT_EQ(a->GetAttachedChildren().Size(), 1u);
    EXPECT_EQ(c->GetAttachRoot(), a.Get());

    EXPECT_FALSE(a->AttachTo(a->GetSelf(), Symbol())) << "itself";
    EXPECT_FALSE(a->AttachTo(b->GetSelf(), Symbol())) << "its child";
    EXPECT_FALSE(a->AttachTo(c->GetSelf(), Symbol())) << "its grandchild";
    EXPECT_FALSE(a->IsAttached());
    EXPECT_EQ(c->GetAttachRoot(), a.Get()) << "the walk to the top ends";

    // Re-attaching to another parent leaves the first one's child list.
    ASSERT_TRUE(c->AttachTo(a->GetSelf(), Symbol()));
    EXPECT_TRUE(b->GetAttachedChildren().IsEmpty());
    EXPECT_EQ(a->GetAttachedChildren().Size(), 2u);
    c->Detach();
    EXPECT_FALSE(c->IsAttached());
    EXPECT_EQ(a->GetAttachedChildren().Size(), 1u);
}

TEST_F(EntityAttachments, AReplicatedParentThatWouldMakeALoopIsRefused) {
    SmartPtr<PlainEntity> a = Spawn<PlainEntity>();
    SmartPtr<PlainEntity> b = Spawn<PlainEntity>();
    ASSERT_TRUE(b->AttachTo(a->GetSelf(), Symbol()));
    // b's state names a as its parent; played into a it would attach a to a.
    RecordingArchive stream;
    stream.BeginWrite();
    b->Replicate(stream);
    stream.BeginRead();
    a->Replicate(stream);
    EXPECT_FALSE(a->IsAttached());
    EXPECT_EQ(b->GetAttachRoot(), a.Get());

    // A replicated parent that is fine goes through a proper attachment.
    SmartPtr<PlainEntity> d = Spawn<PlainEntity>();
    stream.BeginRead();
    d->Replicate(stream);
    EXPECT_TRUE(d->IsAttached());
    EXPECT_EQ(a->GetAttachedChildren().Size(), 2u) << "the parent lists its new child";
}

TEST_F(EntityAttachments, BonesScaledToNothingAreIgnored) {
    struct Case {
        const char* name;
        const char* bone;
        float scale;  // of the bone's first row
        float y;      // expected child height
    };
    const Case cases[] = {
        {"a usable bone", "hand", 1.0f, 5.0f},
        {"a bone at the cut-off", "hand", 0.1f, 5.0f},
        {"a bone scaled below the cut-off", "hand", 0.05f, 0.0f},
        {"a bone the parent lacks", "foot", 1.0f, 0.0f},
        {"no bone", "", 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<BonedEntity> parent = Spawn<BonedEntity>(Vector(2, 0, 0));
        parent->mBone = Matrix44::MakeTranslation(Vector(0, 5, 0));
        parent->mBone[0] = Vector(c.scale, 0, 0, 0);
        SmartPtr<PlainEntity> child = Spawn<PlainEntity>();
        ASSERT_TRUE(child->AttachTo(parent->GetSelf(), Symbol(c.bone)));
        ExpectPosition(child->GetSimPosition(), 2, c.y, 0);
    }
}

TEST_F(EntityAttachments, IgnoringTheParentsRotationKeepsOnlyItsTranslation) {
    const Quaternion turn = Quaternion::FromEuler(90.0f, 0.0f, 0.0f);
    SmartPtr<PlainEntity> parent = Spawn<PlainEntity>();
    parent->SetWorldTransform(Vector(1, 2, 3), turn);
    SmartPtr<PlainEntity> follower = Spawn<PlainEntity>();
    follower->mIgnoreParentRotation = true;
    follower->SetLocalTransform(Vector(1, 0, 0), Quaternion());
    ASSERT_TRUE(follower->AttachTo(parent->GetSelf(), Symbol()));
    ExpectPosition(follower->GetSimPosition(), 2, 2, 3);
    EXPECT_NEAR(follower->GetSimRotation().w, 1.0f, 1e-5f);

    SmartPtr<PlainEntity> turner = Spawn<PlainEntity>();
    turner->SetLocalTransform(Vector(1, 0, 0), Quaternion());
    ASSERT_TRUE(turner->AttachTo(parent->GetSelf(), Symbol()));
    EXPECT_NEAR(std::fabs(turner->GetSimRotation().w), std::fabs(turn.w), 1e-5f) << "takes the parent's rotation";
    const Vector offset = turner->GetSimPosition() - Vector(1, 2, 3);
    EXPECT_NEAR(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z, 1.0f, 1e-4f);
    EXPECT_GT(std::fabs(offset.x - 1.0f), 0.5f) << "the offset turned with the parent";
}

TEST_F(EntityAttachments, AnAttachedEntitySendsAnEmptyTransformThatReadersIgnore) {
    SmartPtr<PlainEntity> parent = Spawn<PlainEntity>(Vector(4, 0, 0));
    SmartPtr<PlainEntity> child = Spawn<PlainEntity>(Vector(7, 8, 9));
    ASSERT_TRUE(child->AttachTo(parent->GetSelf(), Symbol()));
    child->mPosition.mTracker.MarkChanged();
    child->mRotation.mTracker.MarkChanged();

    RecordingArchive stream;
    stream.BeginWrite();
    child->ReplicateTransform(stream);
    // The attached flag, then x, y, z and the four rotation components.
    ASSERT_EQ(stream.mEntries.size(), 8u);
    const float expected[7] = {0, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(stream.mEntries[1 + i].AsFloat(), expected[i]) << "value " << i;
        EXPECT_FALSE(stream.mEntries[1 + i].changed) << "value " << i;
    }

    SmartPtr<PlainEntity> reader = Spawn<PlainEntity>(Vector(1, 1, 1));
    stream.BeginRead();
    reader->ReplicateTransform(stream);
    ExpectPosition(reader->GetPosition(), 1, 1, 1);

    // Detached, the transform travels.
    child->Detach();
    child->mPosition.mTracker.MarkChanged();
    stream.BeginWrite();
    child->ReplicateTransform(stream);
    stream.BeginRead();
    reader->ReplicateTransform(stream);
    ExpectPosition(reader->GetPosition(), 7, 8, 9);
}

TEST_F(EntityAttachments, TransferHandsChildrenOverByTheirAttachmentType) {
    for (bool noCopy : {false, true}) {
        SCOPED_TRACE(noCopy ? "without copies" : "with copies");
        SmartPtr<PlainEntity> from = Spawn<PlainEntity>();
        SmartPtr<PlainEntity> to = Spawn<PlainEntity>(Vector(0, 0, 5));
        SmartPtr<PlainEntity> inherited = Spawn<PlainEntity>();
        SmartPtr<CopiedAttachment> copied = Spawn<CopiedAttachment>();
        SmartPtr<PlainEntity> dropped = Spawn<PlainEntity>();
        dropped->mAttachmentType = Entity::AT_NONE;
        for (Entity* child : {static_cast<Entity*>(inherited.Get()), static_cast<Entity*>(copied.Get()),
                              static_cast<Entity*>(dropped.Get())})
            ASSERT_TRUE(child->AttachTo(from->GetSelf(), Symbol()));
        const uint32 entities = mRegion->GetEntityCount();

        to->TransferAttachments(*from, noCopy);
        mRegion->FlushDestroyedObjects();
        EXPECT_EQ(inherited->GetAttachParentEntity(), to.Get());
        EXPECT_EQ(copied->GetAttachParentEntity(), from.Get()) << "a copied child stays where it is";
        EXPECT_FALSE(dropped);
        Array<Entity*> copies;
        to->FindAttachments(CopiedAttachment::GetTypeDesc(), copies);
        EXPECT_EQ(copies.Size(), noCopy ? 0u : 1u);
        EXPECT_EQ(mRegion->GetEntityCount(), entities - 1 + (noCopy ? 0 : 1));
    }
}

TEST_F(EntityAttachments, SearchesByTypeStartWithTheEntityItself) {
    SmartPtr<PlainEntity> root = Spawn<PlainEntity>();
    SmartPtr<LogEntity> child = Spawn<LogEntity>();
    SmartPtr<LogEntity> grandchild = Spawn<LogEntity>();
    ASSERT_TRUE(child->AttachTo(root->GetSelf(), Symbol()));
    ASSERT_TRUE(grandchild->AttachTo(child->GetSelf(), Symbol()));
    EXPECT_EQ(root->FindAttachment(PlainEntity::GetTypeDesc()), root.Get());
    EXPECT_EQ(root->FindAttachment(LogEntity::GetTypeDesc()), child.Get());
    Array<Entity*> found;
    root->FindAttachments(LogEntity::GetTypeDesc(), found);
    EXPECT_EQ(found.Size(), 2u);
    root->FindAttachments(Entity::GetTypeDesc(), found);
    EXPECT_EQ(found.Size(), 3u) << "each entity once";
}

TEST_F(EntityAttachments, AutoCreatedChildrenFollowTheirRecords) {
    SmartPtr<PlainEntity> owner = Spawn<PlainEntity>(Vector(0, 3, 0));
    AttachmentInfo own;
    own.mType.SetUnresolved(PlainEntity::GetTypeDesc());
    owner->AddAttachment(own);
    EXPECT_FALSE(owner->mServerChildren[0].mChild) << "an entity never spawns its own type";

    AttachmentInfo record;
    record.mType.SetUnresolved(LogEntity::GetTypeDesc());
    record.mLocalPosition = Vector(1, 0, 0);
    owner->AddAttachment(record);
    ASSERT_EQ(owner->mServerChildren.Size(), 2u) << "a master keeps server-side children";
    SmartPtr<Object> child = owner->mServerChildren[1].mChild.Lock();
    ASSERT_TRUE(child);
    Entity* entity = ObjectCast<Entity>(child.Get());
    EXPECT_EQ(entity->GetAttachParentEntity(), owner.Get());
    ExpectPosition(entity->GetSimPosition(), 1, 3, 0);
    EXPECT_TRUE(owner->IsAutoChild(child.Get()));

    // Destroyed with its owner.
    owner->Destroy();
    mRegion->FlushDestroyedObjects();
    EXPECT_FALSE(child);
}

TEST_F(EntityAttachments, AChildThatDestroysItsParentsOnDeathTakesThemAlong) {
    SmartPtr<PlainEntity> grandparent = Spawn<PlainEntity>();
    SmartPtr<PlainEntity> parent = Spawn<PlainEntity>();
    SmartPtr<PlainEntity> child = Spawn<PlainEntity>();
    ASSERT_TRUE(parent->AttachTo(grandparent->GetSelf(), Symbol()));
    ASSERT_TRUE(child->AttachTo(parent->GetSelf(), Symbol()));
    AttachmentInfo parentRecord;
    parentRecord.mChild = parent->GetSelf();
    parentRecord.mDestroyParentOnDeath = true;
    grandparent->mAutoSimChildren.PushBack(parentRecord);
    AttachmentInfo childRecord;
    childRecord.mChild = child->GetSelf();
    childRecord.mDestroyParentOnDeath = true;
    parent->mAutoSimChildren.PushBack(childRecord);

    child->Destroy();
    mRegion->FlushDestroyedObjects();
    EXPECT_FALSE(child);
    EXPECT_FALSE(parent);
    EXPECT_FALSE(grandparent);
}

}  // namespace
