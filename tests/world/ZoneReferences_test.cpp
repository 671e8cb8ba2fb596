// Typed references of zones, zone attributes, control zones and entities: a reference
// to a type of the required class is kept and written back, one to any other
// class is refused with a warning and leaves the reference empty, through
// property text and through the level cache.
#include <gtest/gtest.h>

#include <string>

#include "Base/Log.h"
#include "connectivity/ZoningBsp.h"
#include "graphics/resources/Level.h"
#include "graphics/resources/materials/Material.h"
#include "graphics/resources/MeshBase.h"
#include "graphics/resources/Texture.h"
#include "physics/ZonePhysics.h"
#include "sound/ReverbSetting.h"
#include "support/CachedResourceTest.h"
#include "support/FileEnvironment.h"
#include "support/LevelContentRoot.h"
#include "types/ObjectTypeRegistry.h"
#include "types/PropertyTextReader.h"
#include "types/PropertyTextWriter.h"
#include "world/Volumes.h"
#include "world/Zone.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gZoneRefEnvironment =
    AddFileEnvironment(new LevelContentEnvironment);

// Named types of each referenced class, as content declares them.
struct ZoneRefTypes {
    ObjectType* hall = nullptr;     // a ReverbSetting
    ObjectType* gravity = nullptr;  // a ZonePhysics
    ObjectType* sky = nullptr;      // a CubeMap
    ObjectType* grade = nullptr;    // a VolumeTexture
    ObjectType* noFly = nullptr;    // a Trigger
    ObjectType* box = nullptr;      // a VolumeEntity that is no Trigger
    ObjectType* rooms = nullptr;    // a ZoningBsp
};

ObjectType* MakeNamedRefType(const char* path, ObjectType* base) {
    return ObjectTypeRegistry::Get().FindOrCreateType(String(path), base, 0, 0, false);
}

const ZoneRefTypes& RefTypes() {
    static ZoneRefTypes types;
    if (!types.hall) {
        types.hall = MakeNamedRefType("/Test/ZoneRefs/Hall", ReverbSetting::GetTypeDesc());
        types.gravity = MakeNamedRefType("/Test/ZoneRefs/LowGravity", ZonePhysics::GetTypeDesc());
        types.sky = MakeNamedRefType("/Test/ZoneRefs/Sky", CubeMap::GetTypeDesc());
        types.grade = MakeNamedRefType("/Test/ZoneRefs/Grade", VolumeTexture::GetTypeDesc());
        types.noFly = MakeNamedRefType("/Test/ZoneRefs/Building", Trigger::GetTypeDesc());
        types.box = MakeNamedRefType("/Test/ZoneRefs/Crate", VolumeEntity::GetTypeDesc());
        types.rooms = MakeNamedRefType("/Test/ZoneRefs/Rooms", ZoningBsp::GetTypeDesc());
    }
    return types;
}

std::string ZoneRefText(Object& object) {
    PropertyTextWriter writer;
    writer.Begin();
    SerializeObject(&object, writer, false);
    writer.Finish();
    return std::string(writer.GetText().CStr(), writer.GetText().Length());
}

// Reads text into the object; the warnings written meanwhile go to log.
void ReadZoneRefText(Object& object, const std::string& text, LogCaptureList& log) {
    const String source(text.c_str());
    PropertyTextReader reader;
    reader.Begin(source, 0);
    PushLogCapture(&log);
    SerializeObject(&object, reader, false);
    PopLogCapture();
    reader.Finish();
}

class ZoneReferences : public CachedResourceTest {};

// One typed property of the zone-attribute record.
struct AttribRefCase {
    const char* property;
    ObjectType* ZoneRefTypes::*right;
    ObjectType* ZoneRefTypes::*wrong;
    TypeRes ZoneAttribData::*member;
};

const AttribRefCase kAttribRefCases[] = {
    {"ReverbSetting", &ZoneRefTypes::hall, &ZoneRefTypes::sky, &ZoneAttribData::mReverbSetting},
    {"ZonePhysics", &ZoneRefTypes::gravity, &ZoneRefTypes::hall, &ZoneAttribData::mZonePhysics},
    // Cube maps and volume textures are both textures, and still not each other.
    {"ReflectionMap", &ZoneRefTypes::sky, &ZoneRefTypes::grade, &ZoneAttribData::mReflectionMap},
    {"ColorCorrection", &ZoneRefTypes::grade, &ZoneRefTypes::sky, &ZoneAttribData::mColorCorrection},
};

TEST_F(ZoneReferences, AttributeReferencesKeepTheirClassAndRefuseAnyOther) {
    const ZoneRefTypes& types = RefTypes();
    for (const AttribRefCase& c : kAttribRefCases) {
        for (ObjectType* zoneClass : {Zone::GetTypeDesc(), ZoneAttribs::GetTypeDesc()}) {
            SCOPED_TRACE(std::string(c.property) + " of " + zoneClass->GetName().c_str());
            auto recordOf = [](Object& o) -> ZoneAttribData& {
                if (Zone* zone = ObjectCast<Zone>(&o)) return zone->za;
                return ObjectCast<ZoneAttribs>(&o)->za;
            };
            SmartPtr<Object> object;
            ObjectTypeRegistry::Get().CreateInstance(object, zoneClass);
            ASSERT_TRUE(object);
            const std::string right = std::string(c.property) + "=" + (types.*c.right)->GetPath().CStr() + "\n";
            LogCaptureList log;
            ReadZoneRefText(*object, right, log);
            EXPECT_TRUE(log.IsEmpty()) << log[0].CStr();
            EXPECT_EQ((recordOf(*object).*c.member).GetType(), types.*c.right);

            // Written back and read into a fresh object, it names the same type.
            const std::string written = ZoneRefText(*object);
            EXPECT_NE(written.find(right), std::string::npos) << written;
            SmartPtr<Object> copy;
            ObjectTypeRegistry::Get().CreateInstance(copy, zoneClass);
            ReadZoneRefText(*copy, written, log);
            EXPECT_EQ((recordOf(*copy).*c.member).GetType(), types.*c.right);

            // A type of another class is refused and clears what was held.
            const std::string wrong = std::string(c.property) + "=" + (types.*c.wrong)->GetPath().CStr() + "\n";
            ReadZoneRefText(*object, wrong, log);
            EXPECT_EQ((recordOf(*object).*c.member).GetType(), nullptr);
            ASSERT_EQ(log.Count(), 1u);
            EXPECT_NE(std::string(log[0].CStr()).find((types.*c.wrong)->GetPath().CStr()), std::string::npos)
                << log[0].CStr();
            EXPECT_NE(std::string(log[0].CStr()).find("refused"), std::string::npos) << log[0].CStr();
            const std::string after = ZoneRefText(*object);
            EXPECT_EQ(after.find(right), std::string::npos) << after;
            EXPECT_EQ(after.find(wrong), std::string::npos) << after;
        }
    }
}

TEST_F(ZoneReferences, ControlZoneAreaTypesMustBeTriggers) {
    const ZoneRefTypes& types = RefTypes();
    struct Case {
        const char* name;
        ObjectType* type;
        bool kept;
    };
    const Case cases[] = {
        {"a trigger type", types.noFly, true},
        {"the trigger class itself", Trigger::GetTypeDesc(), true},
        {"a volume that is no trigger", types.box, false},
        {"the volume base class", VolumeEntity::GetTypeDesc(), false},
        {"a plain entity class", Entity::GetTypeDesc(), false},
    };
    for (const char* property : {"NoFlyZoneType", "PushUpZoneType"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(property) + ": " + c.name);
            SmartPtr<ControlZone> zone = NewObject<ControlZone>(ControlZone::GetTypeDesc());
            zone->mNoFlyZoneType.AssignType(Trigger::GetTypeDesc(), types.noFly);
            zone->mPushUpZoneType.AssignType(Trigger::GetTypeDesc(), types.noFly);
            TypeRes& member = std::string(property) == "NoFlyZoneType" ? zone->mNoFlyZoneType : zone->mPushUpZoneType;
            LogCaptureList log;
            ReadZoneRefText(*zone, std::string(property) + "=" + c.type->GetPath().CStr() + "\n", log);
            EXPECT_EQ(member.GetType(), c.kept ? c.type : nullptr);
            EXPECT_EQ(log.Count(), c.kept ? 0u : 1u);
        }
    }
}

TEST_F(ZoneReferences, EntityResourceReferencesKeepTheirClassAndRefuseAnyOther) {
    const ZoneRefTypes& types = RefTypes();
    ObjectType* crateMesh = MakeNamedRefType("/Test/ZoneRefs/CrateMesh", MeshBase::GetTypeDesc());
    ObjectType* glow = MakeNamedRefType("/Test/ZoneRefs/Glow", Material::GetTypeDesc());
    struct Case {
        const char* property;
        TypeRes Entity::*member;
        ObjectType* right;
        ObjectType* wrong;
    };
    const Case cases[] = {
        {"Mesh", &Entity::mMesh, crateMesh, glow},
        {"HeatMaterial", &Entity::mHeatMaterial, glow, crateMesh},
        {"ExclusivePostEffect", &Entity::mExclusivePostEffect, glow, types.sky},
        // Any texture dissolves, a cube map included; a material does not.
        {"DissolveOverride", &Entity::mDissolveOverride, types.sky, glow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        SmartPtr<Entity> entity = NewObject<Entity>(Entity::GetTypeDesc());
        LogCaptureList log;
        const std::string right = std::string(c.property) + "=" + c.right->GetPath().CStr() + "\n";
        ReadZoneRefText(*entity, right, log);
        EXPECT_EQ(((*entity).*c.member).GetType(), c.right);
        EXPECT_TRUE(log.IsEmpty()) << log[0].CStr();
        EXPECT_NE(ZoneRefText(*entity).find(right), std::string::npos) << ZoneRefText(*entity);

        ReadZoneRefText(*entity, std::string(c.property) + "=" + c.wrong->GetPath().CStr() + "\n", log);
        EXPECT_EQ(((*entity).*c.member).GetType(), nullptr);
        EXPECT_EQ(log.Count(), 1u);
    }
}

TEST_F(ZoneReferences, CsgZoneTreeMustBeAZoningTree) {
    const ZoneRefTypes& types = RefTypes();
    SmartPtr<CsgZone> zone = NewObject<CsgZone>(CsgZone::GetTypeDesc());
    LogCaptureList log;
    ReadZoneRefText(*zone, "Bsp=/Test/ZoneRefs/Rooms\n", log);
    EXPECT_EQ(zone->mBsp.GetType(), types.rooms);
    EXPECT_TRUE(log.IsEmpty());
    ReadZoneRefText(*zone, "Bsp=/Test/ZoneRefs/Hall\n", log);
    EXPECT_EQ(zone->mBsp.GetType(), nullptr);
    EXPECT_EQ(log.Count(), 1u);
}

TEST_F(ZoneReferences, CachedLevelKeepsRightReferencesAndDropsWrongOnes) {
    const ZoneRefTypes& types = RefTypes();
    LevelContentEnvironment::Root().Write("Levels/ZoneRefs.level",
                        "[Level]\nversion=40\n"
                        "</NE/Types/Engine/Zone>\nInstance=1\n"
                        "ReverbSetting=/Test/ZoneRefs/Hall\n"
                        "ZonePhysics=/Test/ZoneRefs/LowGravity\n"
                        "ReflectionMap=/Test/ZoneRefs/Grade\n"  // a volume texture: no reflection map
                        "ColorCorrection=/Test/ZoneRefs/Grade\n");
    // Cooked into the cache on the first load, read from it on the second.
    LogCaptureList cookLog;
    PushLogCapture(&cookLog);
    Level* cooked = Loaded<Level>("/Levels/ZoneRefs.level");
    PopLogCapture();
    ASSERT_NE(cooked, nullptr);
    ASSERT_EQ(cooked->GetState(), kResourceLoaded);
    ASSERT_EQ(GetResourceLoadCounters().mCooks, 1u);
    bool warned = false;
    for (const String& line : cookLog) warned |= std::string(line.CStr()).find("ZoneRefs/Grade") != std::string::npos;
    EXPECT_TRUE(warned) << "the refused reference is named in the log";

    Restart();
    Level* level = Loaded<Level>("/Levels/ZoneRefs.level");
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level->GetState(), kResourceLoaded);
    EXPECT_EQ(GetResourceLoadCounters().mCooks, 0u);
    const ObjectRecord* record = nullptr;
    for (const ObjectRecord& r : level->GetInstances())
        if (r.type == Zone::GetTypeDesc()) record = &r;
    ASSERT_NE(record, nullptr);
    const std::string text(record->text.CStr());
    EXPECT_EQ(text.find("ReflectionMap="), std::string::npos) << text;

    SmartPtr<Zone> zone = NewObject<Zone>(Zone::GetTypeDesc());
    LogCaptureList log;
    ReadZoneRefText(*zone, text, log);
    EXPECT_TRUE(log.IsEmpty());
    EXPECT_EQ(zone->GetReverbSetting().GetType(), types.hall);
    EXPECT_EQ(zone->za.mZonePhysics.GetType(), types.gravity);
    EXPECT_EQ(zone->za.mReflectionMap.GetType(), nullptr);
    EXPECT_EQ(zone->GetColorCorrection().GetType(), types.grade);
}

}  // namespace
