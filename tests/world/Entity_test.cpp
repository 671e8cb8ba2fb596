#include <gtest/gtest.h>

#include <string>

#include <cmath>
#include <cstring>
#include <limits>

#include "Base/ByteBuffer.h"
#include "types/ByteArrayArchive.h"
#include "types/PropertyTextReader.h"
#include "types/PropertyTextWriter.h"
#include "support/FileEnvironment.h"
#include "support/RecordingWorld.h"
#include "support/WorldRegistry.h"

namespace {

class EntityEnvironment : public WorldRegistryEnvironment {
    void AddMoreTypes(TypeList& list) override { AddRecordingWorldTypes(list); }
};

[[maybe_unused]] ::testing::Environment* const gEntityEnvironment = AddFileEnvironment(new EntityEnvironment);

SmartPtr<Entity> NewEntity() { return NewObject<Entity>(Entity::GetTypeDesc()); }

std::string TextOf(Entity& entity, uint32 options) {
    PropertyTextWriter writer(options);
    writer.Begin();
    SerializeObject(&entity, writer, false);
    writer.Finish();
    return std::string(writer.GetText().CStr(), writer.GetText().Length());
}

int32 Read(Entity& entity, const char* text, bool* layoutChanged = nullptr) {
    const String source(text);
    PropertyTextReader reader;
    reader.Begin(source, 0);
    SerializeObject(&entity, reader, false);
    reader.Finish();
    if (layoutChanged) *layoutChanged = reader.mStructureChanged;
    return reader.GetError();
}

TEST(EntityProperties, ANewEntityWritesItsDefaults) {
    SmartPtr<Entity> entity = NewEntity();
    const std::string text = TextOf(*entity, PTF_WRITE_ALL);
    const char* expected[] = {
        "LightMapSize=LM_64x64\n", "MaxIndexLights=8\n",       "SmoothStyle=SMOOTH_CD\n",
        "AttachmentType=INHERIT\n", "ExplicitMass=-1\n",       "ReplicationPriority=1\n",
        "CullDissolveRatio=0.25\n", "FogVolumeDensity=0.2\n",  "LowDetailAnimation=5\n",
        "Dissolve=0\n",             "FogVolumeColor={255,255,255,255}", "EffectedByGameSlomo=1\n",
        "Position={0,0,0}\n",
    };
    for (const char* line : expected) EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    // Values inside the quiet bracket are left out unless everything is asked for.
    EXPECT_EQ(TextOf(*entity, 0).find("LightMapSize="), std::string::npos);
}

TEST(EntityProperties, TheWrittenTextReadsBackIntoTheSameEntity) {
    SmartPtr<Entity> source = NewEntity();
    source->SetTransform(Vector(1, -2, 3.5f), Quaternion::FromEuler(30.0f, 0.0f, 0.0f), Vector(), Vector());
    source->mSmoothStyle = Entity::SMOOTH_LERP;
    source->mTag = Symbol("door");
    source->mDissolve = 0.5f;
    source->mLocalPosition.mValue = Vector(0, 0, 2);
    AttachmentInfo record;
    record.mChance = 0.5f;
    record.mBoneName = Symbol("hand");
    source->mServerChildren.PushBack(record);
    const std::string text = TextOf(*source, PTF_WRITE_ALL | PTF_PRETTY);

    SmartPtr<Entity> copy = NewEntity();
    EXPECT_EQ(Read(*copy, text.c_str()), 0) << text;
    EXPECT_FLOAT_EQ(copy->GetPosition().z, 3.5f);
    EXPECT_NEAR(copy->GetRotation().w, source->GetRotation().w, 1e-5f);
    EXPECT_EQ(copy->mSmoothStyle, Entity::SMOOTH_LERP);
    EXPECT_EQ(copy->mTag, Symbol("door"));
    EXPECT_FLOAT_EQ(copy->mDissolve, 0.5f);
    EXPECT_FLOAT_EQ(copy->mLocalPosition.mValue.z, 2.0f);
    ASSERT_EQ(copy->mServerChildren.Size(), 1u);
    EXPECT_FLOAT_EQ(copy->mServerChildren[0].mChance, 0.5f);
    EXPECT_EQ(copy->mServerChildren[0].mBoneName, Symbol("hand"));
}

TEST(EntityProperties, BadValuesKeepWhatWasStored) {
    SmartPtr<Entity> entity = NewEntity();
    entity->mLocalPosition.mValue = Vector(1, 2, 3);
    Read(*entity, "SmoothStyle=SMOOTH_SOMETHING\nLocalPosition={nan,0,0}\nMaxIndexLights=99\n");
    EXPECT_EQ(entity->mSmoothStyle, Entity::SMOOTH_CD);
    EXPECT_FLOAT_EQ(entity->mLocalPosition.mValue.x, 1.0f);
    EXPECT_LE(entity->mMaxIndexLights, 8u);
}

TEST(EntityProperties, LightMapValuesAreWrittenOnlyWhileLightMappingIsOn) {
    SmartPtr<Entity> entity = NewEntity();
    entity->mLightMapNormalize = Vector(1, 1, 1, 1);
    EXPECT_EQ(TextOf(*entity, PTF_WRITE_ALL).find("LightMapNormalize"), std::string::npos);
    entity->mUseLightMap = true;
    EXPECT_NE(TextOf(*entity, PTF_WRITE_ALL).find("LightMapNormalize"), std::string::npos);
}

TEST(EntityProperties, TurningLightMappingOnOrOffChangesTheLayout) {
    struct Case {
        bool before;
        const char* text;
        bool changed;
    };
    const Case cases[] = {
        {false, "UseLightMap=1\n", true},
        {true, "UseLightMap=0\n", true},
        {true, "UseLightMap=1\n", false},
        {false, "Tag=x\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SmartPtr<Entity> entity = NewEntity();
        entity->mUseLightMap = c.before;
        bool changed = false;
        Read(*entity, c.text, &changed);
        EXPECT_EQ(changed, c.changed);
    }
}

TEST(EntityProperties, LoadingMarksTheChildListsOfTheEntitysSide) {
    struct Case {
        int32 role;
        bool shared;
        bool replicaChildren;
        bool serverChildren;
    };
    const Case cases[] = {
        {1, false, false, true}, {3, false, false, true}, {2, false, true, false},
        {6, false, true, false}, {2, true, true, true},   {6, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "role " << c.role << (c.shared ? " shared" : ""));
        SetSharedWorld(c.shared);
        SmartPtr<Entity> entity = NewEntity();
        entity->mRole = c.role;
        Read(*entity, "Tag=x\n");
        EXPECT_EQ(entity->HasState(Entity::kRecreateReplicaChildren), c.replicaChildren);
        EXPECT_EQ(entity->HasState(Entity::kRecreateServerChildren), c.serverChildren);
        SetSharedWorld(false);
    }
}

TEST(EntityProperties, ReplicationOverrideDecidesTheKindAndItsSource) {
    struct Case {
        Entity::ReplicationOverride value;
        int32 kind;
        const char* source;
    };
    SmartPtr<Entity> plain = NewEntity();
    const Case cases[] = {
        {Entity::RO_ALWAYS, 1, "ReplicationOverride"},
        {Entity::RO_NEVER, 2, plain->GetReplicationRoleSource()},
        {Entity::RO_DEFAULT, plain->GetReplicationRole(), plain->GetReplicationRoleSource()},
    };
    for (const Case& c : cases) {
        SmartPtr<Entity> entity = NewEntity();
        entity->mReplicationOverride = c.value;
        EXPECT_EQ(entity->GetReplicationRole(), c.kind);
        EXPECT_STREQ(entity->GetReplicationRoleSource(), c.source);
    }
    plain->mReplicationPriority = 2.5f;
    EXPECT_FLOAT_EQ(plain->ScaleFloat(2.0f, 0), 5.0f);
    EXPECT_FALSE(plain->NeedsPersistentName());
    plain->mIsAliased = true;
    EXPECT_TRUE(plain->NeedsPersistentName());
}

// Replicated state that is not a number is refused; what was held stays.
TEST(EntityReplication, NonFiniteTransformsFromTheWireAreRefused) {
    SmartPtr<Entity> source = NewEntity();
    source->SetTransform(Vector(1.25f, 2, 3), Quaternion(), Vector(), Vector());
    source->mLocalPosition.mValue = Vector(4.5f, 0, 0);
    ByteBuffer bytes;
    ByteArrayWriter writer;
    writer.Begin(bytes);
    source->Replicate(writer);
    writer.End();

    for (float marker : {1.25f, 4.5f}) {
        SCOPED_TRACE(marker);
        ByteBuffer damaged = bytes;
        bool patched = false;
        for (size_t i = 0; i + sizeof(float) <= damaged.Size() && !patched; ++i) {
            float value;
            std::memcpy(&value, damaged.Data() + i, sizeof value);
            if (value != marker) continue;
            const float bad = std::numeric_limits<float>::quiet_NaN();
            std::memcpy(damaged.Data() + i, &bad, sizeof bad);
            patched = true;
        }
        ASSERT_TRUE(patched);
        SmartPtr<Entity> reader = NewEntity();
        reader->SetTransform(Vector(7, 7, 7), Quaternion(), Vector(), Vector());
        ByteArrayReader in;
        in.SetBuffer(damaged.Data(), damaged.Size());
        reader->Replicate(in);
        EXPECT_NE(in.GetError(), 0);
        EXPECT_TRUE(std::isfinite(reader->GetPosition().x));
        EXPECT_TRUE(std::isfinite(reader->mLocalPosition.mValue.x));
        EXPECT_FLOAT_EQ(reader->GetPosition().x, marker == 1.25f ? 7.0f : 1.25f);
    }
}

}  // namespace
