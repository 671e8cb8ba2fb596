#include "graphics/resources/Level.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Base/Log.h"
#include "Base/Platform/FileSystem.h"
#include "graphics/resources/MeshBase.h"
#include "support/CachedResourceTest.h"
#include "support/DevelopmentRoot.h"
#include "support/FileEnvironment.h"
#include "support/TempFolder.h"
#include "types/Archive.h"
#include "types/BaseEntity.h"
#include "types/ObjectTypeRegistry.h"
#include "types/PropertyDecl.h"
#include "types/Serializers.h"
#include "types/TypeDecl.h"

namespace lvtest {

// A placed object with a text property of any length.
class Crate : public BaseEntity {
    NS_DECLARE_CLASS(Crate, BaseEntity)
public:
    String mNote;
    ObjectType* mKind = nullptr;
    void SerializeProperties(Archive& archive) override {
        BaseEntity::SerializeProperties(archive);
        static PropertyDecl note = PropertyDecl::Member("mNote", "");
        archive.SetPropertyName(&note);
        archive.SerializeString(mNote);
        static PropertyDecl kind = PropertyDecl::Member("mKind", "");
        archive.SetPropertyName(&kind);
        SerializeTypePtr(archive, mKind, Object::GetTypeDesc());
    }
};

class Prefab : public BaseEntity {
    NS_DECLARE_CLASS(Prefab, BaseEntity)
};

class EditInfo;
std::string gAddedTo;

// A placed object that names a resource, carries tool-computed data, asks
// for an extra type and may be replaced by an alias in game.
class Beacon : public BaseEntity {
    NS_DECLARE_CLASS(Beacon, BaseEntity)
public:
    TypeRes mSource;
    int32 mBaked = 0;
    bool mAliased = false;
    void SerializeProperties(Archive& archive) override {
        BaseEntity::SerializeProperties(archive);
        static PropertyDecl source = PropertyDecl::Member("mSource", "");
        archive.SetPropertyName(&source);
        SerializeTypeRes(archive, mSource, Level::GetTypeDesc());
        static PropertyDecl aliased = PropertyDecl::Member("mAliased", "");
        archive.SetPropertyName(&aliased);
        archive.SerializeBool(mAliased);
        SerializeBakedProperties(archive, true);
    }
    void SerializeBakedProperties(Archive& archive, bool) override {
        static PropertyDecl baked = PropertyDecl::Member("mBaked", "");
        archive.SetPropertyName(&baked);
        archive.SerializeInt32(mBaked);
    }
    bool IsAliased() const override { return mAliased; }
    ObjectType* GetAliasType(bool& none) const override;
    void GatherExtraDependencies(Array<ObjectType*>& out) const override;
    void OnAddedToLevel(const String& levelName) override { gAddedTo = levelName.CStr(); }
};

// A CSG zone whose mesh is one of two made by the test: "Reflective=1" picks
// the one with reflection polygons.
MeshBase* gReflectiveMesh = nullptr;
MeshBase* gPlainMesh = nullptr;
class Room : public BaseEntity {
    NS_DECLARE_CLASS(Room, BaseEntity)
public:
    TypeRes mMesh;
    bool mReflective = false;
    void SerializeProperties(Archive& archive) override {
        BaseEntity::SerializeProperties(archive);
        static PropertyDecl reflective = PropertyDecl::Member("mReflective", "");
        archive.SetPropertyName(&reflective);
        archive.SerializeBool(mReflective);
        MeshBase* mesh = mReflective ? gReflectiveMesh : gPlainMesh;
        if (mesh) mMesh.Bind(mesh->GetSelfNode(), MeshBase::GetTypeDesc());
    }
    const TypeRes* GetMeshRef() const override { return &mMesh; }
};

// The material a level holds for reflecting surfaces.
class Reflection : public Object {
    NS_DECLARE_CLASS(Reflection, Object)
};

class TestLayer : public BaseLayer {
    NS_DECLARE_CLASS(TestLayer, BaseLayer)
};

class EditInfo : public Object {
    NS_DECLARE_CLASS(EditInfo, Object)
};

ObjectType* Beacon::GetAliasType(bool& none) const {
    none = false;
    return EditInfo::GetTypeDesc();
}
void Beacon::GatherExtraDependencies(Array<ObjectType*>& out) const { out.PushBack(EditInfo::GetTypeDesc()); }

}  // namespace lvtest

NS_IMPLEMENT_CLASS(lvtest::Beacon, BaseEntity, "/NE/Types/LvTest/")
NS_IMPLEMENT_CLASS(lvtest::Crate, BaseEntity, "/NE/Types/LvTest/")
NS_IMPLEMENT_CLASS(lvtest::Prefab, BaseEntity, "/NE/Types/LvTest/")
NS_IMPLEMENT_CLASS(lvtest::TestLayer, BaseLayer, "/NE/Types/LvTest/")
NS_IMPLEMENT_CLASS(lvtest::EditInfo, Object, "/NE/Types/LvTest/")
NS_IMPLEMENT_CLASS(lvtest::Room, BaseEntity, "/NE/Types/LvTest/")
NS_IMPLEMENT_CLASS(lvtest::Reflection, Object, "/NE/Materials/")

namespace lvtest {

TempFolder* gRoot = nullptr;

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        gRoot = CreateDevelopmentRoot({Object::GetTypeDesc(), ResourceBase::GetTypeDesc(), Level::GetTypeDesc(),
                                       BaseLayer::GetTypeDesc(), BaseEntity::GetTypeDesc(), Crate::GetTypeDesc(),
                                       Prefab::GetTypeDesc(), TestLayer::GetTypeDesc(), EditInfo::GetTypeDesc(),
                                       Beacon::GetTypeDesc(), Room::GetTypeDesc(), Reflection::GetTypeDesc(),
                                       MeshBase::GetTypeDesc()});
    }
    void TearDown() override {
        delete gRoot;
        gRoot = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment* const gEnvironment = AddFileEnvironment(new Environment);

std::string Str(const String& s) { return std::string(s.CStr(), s.Length()); }

std::string Joined(const LogCaptureList& log) {
    std::string all;
    for (const String& line : log) all += Str(line) + "\n";
    return all;
}

class LevelTest : public CachedResourceTest {
protected:
    // The level resource of a file, with the test classes in their roles.
    static Level* ResolveLevel(const char* path) {
        ResourceEntry* entry = Resolve(path);
        Level* level = entry ? ObjectCast<Level>(entry->mObject.Get()) : nullptr;
        if (level)
            level->SetRoleTypes(Prefab::GetTypeDesc(), TestLayer::GetTypeDesc(), BaseEntity::GetTypeDesc(),
                                EditInfo::GetTypeDesc(), nullptr, nullptr);
        return level;
    }
    static Level* LoadLevel(const char* path, bool async = false) {
        Level* level = ResolveLevel(path);
        Load(Resolve(path), async);
        return level;
    }

    // The record's object as the world would make it.
    static SmartPtr<Object> Make(const ObjectRecord& record) {
        SmartPtr<Object> object;
        ObjectTypeRegistry::Get().CreateInstance(object, record.type);
        if (object) ObjectTypeRegistry::Get().ParsePropertyText(record.type, record.text, object.Get(), 0);
        return object;
    }

    // Full names of the records, in order.
    static std::string Names(const Array<ObjectRecord>& records) {
        std::string out;
        for (const ObjectRecord& record : records)
            out += Str(ScopedName(record.scope, record.type->GetName(), record.instanceNumber).ToString()) + " ";
        return out;
    }
};

TEST_F(LevelTest, PrefabsAndLayersGiveTheirObjectsScopesAndPlacement) {
    gRoot->Write("Levels/T/Main.level",
                 "[Level]\nversion=40\n"
                 "</NE/Types/LvTest/Crate>\nInstance=1\n"
                 "</NE/Types/LvTest/Prefab>\nInstance=3\nLevel=/Levels/T/P.level\nPosition={10,0,0}\n"
                 "Overrides={\n{Name=\"/Prefab3/Crate2\"\nProperties=\"Note=changed\"\n}\n}\n");
    gRoot->Write("Levels/T/P.level",
                 "[Level]\nversion=40\n"
                 "</NE/Types/LvTest/Crate>\nInstance=2\nPosition={1,2,3}\n"
                 "</NE/Types/LvTest/Crate>\nInstance=6\n"
                 "</NE/Types/LvTest/TestLayer>\nInstance=1\nLayer=/Levels/T/L.level\n");
    gRoot->Write("Levels/T/L.level", "[Level]\nversion=40\n</NE/Types/LvTest/Crate>\nInstance=5\n");

    Level* level = LoadLevel("/Levels/T/Main.level");
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level->GetState(), kResourceLoaded);
    const Array<ObjectRecord>& records = level->GetInstances();
    // Each file without an edit-info block gets a default one.
    EXPECT_EQ(Names(records),
              "/Crate1 /Prefab3/Crate2 /Prefab3/Crate6 /Prefab3/Layer1/Crate5 /Prefab3/Layer1/EditInfo0 /Prefab3/TestLayer1 "
              "/Prefab3/EditInfo0 /Prefab3 /EditInfo0 ");

    // The prefab's own placement moves the objects of its file.
    SmartPtr<Object> moved = Make(records[1]);
    ASSERT_NE(ObjectCast<BaseEntity>(moved.Get()), nullptr);
    const Vector position = ObjectCast<BaseEntity>(moved.Get())->GetPosition();
    EXPECT_FLOAT_EQ(position.x, 11.0f);
    EXPECT_FLOAT_EQ(position.y, 2.0f);
    EXPECT_FLOAT_EQ(position.z, 3.0f);
    // The override names one object of the prefab's file.
    EXPECT_EQ(Str(ObjectCast<Crate>(moved.Get())->mNote), "changed");
    EXPECT_EQ(Str(ObjectCast<Crate>(Make(records[2]).Get())->mNote), "");

    // Every file read, the package of every class used and the packages that
    // give the level type its role classes (its folder's and the level
    // class's) are sources of the level: a change to any of them makes the
    // cached entry out of date.
    std::string sources;
    for (const ScopedPath& file : Resolve("/Levels/T/Main.level")->mSourceFiles)
        sources += std::string(file.mScope.GetText()) + file.mName.GetText() + " ";
    EXPECT_EQ(sources, "/Levels/T/Main.level /NE/Types/LvTest/!index.npkg /Levels/T/P.level /Levels/T/L.level "
                       "/Levels/T/!index.npkg /NE/Types/GraphicsRes/!index.npkg ");

    // The scope type names the level's folder and file.
    ASSERT_NE(level->GetScopeType(), nullptr);
    EXPECT_EQ(Str(level->GetScopeType()->GetScopePath()) + level->GetScopeType()->GetName().GetText(),
              "/Levels/T/Main/Scope");
    EXPECT_TRUE(level->GetCompiledObjects().IsEmpty());
}

// What recording a level keeps beside the texts: the resources the objects
// name (held while the level is loaded), the extra types they ask for, the
// alias that replaces an aliased object, and no baked data from an included
// file.
TEST_F(LevelTest, RecordingKeepsReferencesExtraTypesAndAliasesAndDropsIncludedBakedData) {
    gRoot->Write("Levels/B/Main.level",
                 "[Level]\nversion=40\n"
                 "</NE/Types/LvTest/Beacon>\nInstance=1\nBaked=5\nSource=/Levels/B/Other.level\n"
                 "</NE/Types/LvTest/Prefab>\nInstance=2\nLevel=/Levels/B/Part.level\n"
                 "</NE/Types/LvTest/Beacon>\nInstance=3\nAliased=1\n");
    gRoot->Write("Levels/B/Part.level", "[Level]\nversion=40\n</NE/Types/LvTest/Beacon>\nInstance=4\nBaked=6\n");
    gRoot->Write("Levels/B/Other.level", "[Level]\nversion=40\n");
    gAddedTo.clear();
    Level* level = LoadLevel("/Levels/B/Main.level");
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level->GetState(), kResourceLoaded);
    EXPECT_NE(gAddedTo.find("Main.level"), std::string::npos) << gAddedTo;

    const Array<ObjectRecord>& shared = level->GetInstances();
    EXPECT_EQ(Names(shared), "/Beacon1 /Prefab2/Beacon4 /Prefab2/EditInfo0 /Prefab2 /EditInfo3 /EditInfo0 ");
    EXPECT_EQ(Names(level->GetNamedInstances()), "/Beacon3 ") << "the aliased object keeps its identity";

    SmartPtr<Object> first = Make(shared[0]);
    ASSERT_NE(ObjectCast<Beacon>(first.Get()), nullptr);
    EXPECT_EQ(ObjectCast<Beacon>(first.Get())->mBaked, 5);
    ObjectType* other = ObjectCast<Beacon>(first.Get())->mSource.GetType();
    ASSERT_NE(other, nullptr) << "a resource reference survives the level's texts";
    EXPECT_EQ(Str(other->GetPath()), "/Levels/B/Other.level");
    SmartPtr<Object> included = Make(shared[1]);
    ASSERT_NE(ObjectCast<Beacon>(included.Get()), nullptr);
    EXPECT_EQ(ObjectCast<Beacon>(included.Get())->mBaked, 0) << "baked data of an included file";

    bool holdsOther = false;
    for (ObjectType* type : level->GetResources()) holdsOther |= type == other;
    EXPECT_TRUE(holdsOther);
    EXPECT_EQ(level->GetHeldResourceCount(), level->GetResources().Size());
    EXPECT_GE(level->GetHeldResourceCount(), 1u);
    ASSERT_EQ(level->GetPreloadTypes().Size(), 1u);
    EXPECT_EQ(level->GetPreloadTypes()[0], EditInfo::GetTypeDesc());
}

// A level holds the reflection material only for a CSG zone whose mesh has
// reflection polygons.
TEST_F(LevelTest, ReflectingCsgZoneMeshBringsTheReflectionMaterial) {
    SmartPtr<MeshBase> reflective = NewObject<MeshBase>(MeshBase::GetTypeDesc());
    SmartPtr<MeshBase> plain = NewObject<MeshBase>(MeshBase::GetTypeDesc());
    reflective->mPolygonLists[MeshBase::kReflectionPolygons].PushBack(ConvexPolygon());
    plain->mPolygonLists[MeshBase::kReflectionPolygons - 1].PushBack(ConvexPolygon());
    gReflectiveMesh = reflective.Get();
    gPlainMesh = plain.Get();
    struct Case {
        const char* name;
        const char* text;
        bool csgZoneRole;
        bool expected;
    } const cases[] = {
        {"Reflecting", "Reflective=1\n", true, true},
        {"Plain", "Reflective=0\n", true, false},
        {"NotAZone", "Reflective=1\n", false, false},
    };
    for (const Case& c : cases) {
        const std::string path = std::string("/Levels/R/") + c.name + ".level";
        gRoot->Write(path.substr(1).c_str(),
                     (std::string("[Level]\nversion=40\n</NE/Types/LvTest/Room>\nInstance=1\n") + c.text).c_str());
        Level* level = ResolveLevel(path.c_str());
        ASSERT_NE(level, nullptr) << c.name;
        level->SetRoleTypes(Prefab::GetTypeDesc(), TestLayer::GetTypeDesc(), BaseEntity::GetTypeDesc(),
                            EditInfo::GetTypeDesc(), nullptr, c.csgZoneRole ? Room::GetTypeDesc() : nullptr);
        Load(Resolve(path.c_str()), false);
        ASSERT_EQ(level->GetState(), kResourceLoaded) << c.name;
        bool holds = false;
        for (ObjectType* type : level->GetResources()) holds |= type == Reflection::GetTypeDesc();
        EXPECT_EQ(holds, c.expected) << c.name;
    }
    gReflectiveMesh = nullptr;
    gPlainMesh = nullptr;
}

TEST_F(LevelTest, LayerInALayerSelfIncludingPrefabAndOutsideFilesAreLeftOutWhileTheLevelLoads) {
    gRoot->Write("Levels/T/Outer.level",
                 "[Level]\nversion=40\n"
                 "</NE/Types/LvTest/TestLayer>\nInstance=2\nLayer=/Levels/T/Inner.level\n"
                 "</NE/Types/LvTest/Prefab>\nInstance=4\nLevel=/Levels/T/Outer.level\n"
                 "</NE/Types/LvTest/Prefab>\nInstance=5\nLevel=/../Outside.level\n"
                 "</NE/Types/LvTest/Crate>\nInstance=7\n");
    // A file beside the content root is never read.
    gRoot->Write("../Outside.level", "[Level]\nversion=40\n</NE/Types/LvTest/Crate>\nInstance=9\n");
    gRoot->Write("Levels/T/Inner.level",
                 "[Level]\nversion=40\n"
                 "</NE/Types/LvTest/TestLayer>\nInstance=3\nLayer=/Levels/T/Other.level\n"
                 "</NE/Types/LvTest/Crate>\nInstance=8\n");
    gRoot->Write("Levels/T/Other.level", "[Level]\nversion=40\n</NE/Types/LvTest/Crate>\nInstance=9\n");

    LogCaptureList log;
    PushLogCapture(&log);
    Level* level = LoadLevel("/Levels/T/Outer.level");
    PopLogCapture();
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level->GetState(), kResourceLoaded);
    EXPECT_EQ(Names(level->GetInstances()), "/Layer2/Crate8 /Layer2/EditInfo0 /TestLayer2 /Prefab5 /Crate7 /EditInfo0 ");
    const std::string all = Joined(log);
    EXPECT_NE(all.find("Layers within layers are illegal. The layer /Layer2/TestLayer will be ignored.\n"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("includes itself"), std::string::npos) << all;
    std::remove((std::string(gRoot->Str().CStr()) + "../Outside.level").c_str());
}

TEST_F(LevelTest, LongTextsFillTextBlocksAndComeBackFromTheCache) {
    const std::string note(200000, 'n');
    gRoot->Write("Levels/T/Big.level", "[Level]\nversion=40\n"
                                       "</NE/Types/LvTest/Crate>\nInstance=1\nNote=\"" + note + "\"\n"
                                       "</NE/Types/LvTest/Crate>\nInstance=2\nNote=\"" + note + "\"\n");
    Level* level = LoadLevel("/Levels/T/Big.level");
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level->GetState(), kResourceLoaded);
    EXPECT_EQ(GetResourceLoadCounters().mCooks, 1u);
    // Two 200,000-byte texts do not share a block of at most 262,112 bytes.
    EXPECT_EQ(level->GetTextBlockCount(), 2u);
    // 40 bytes a record, the text blocks and the objects themselves; the
    // running platform (8) reads the first platform's size.
    const uint32 blockBytes = level->GetTextBlockSize(0) + level->GetTextBlockSize(1);
    EXPECT_EQ(level->GetDataMemorySize(0), 3 * 40 + blockBytes + 2 * Crate::GetTypeDesc()->GetInstanceSize() +
                                               EditInfo::GetTypeDesc()->GetInstanceSize());
    EXPECT_EQ(level->GetDataMemorySize(8), level->GetDataMemorySize(0));
    const Array<ObjectRecord>& records = level->GetInstances();
    ASSERT_EQ(records.Size(), 3u);
    for (uint32 i = 0; i < 2; ++i) {
        SmartPtr<Object> crate = Make(records[i]);
        ASSERT_NE(ObjectCast<Crate>(crate.Get()), nullptr);
        EXPECT_EQ(Str(ObjectCast<Crate>(crate.Get())->mNote), note);
        EXPECT_EQ(records[i].instanceNumber, int32(i + 1));
    }
}

TEST_F(LevelTest, MissingOrRefusedLevelFilesDoNotLoad) {
    struct Case {
        const char* name;
        const char* text;  // null: no file
    } cases[] = {
        {"Missing", nullptr},
        {"Newer", "[Level]\nversion=41\n</NE/Types/LvTest/Crate>\n"},
        {"Spaced", "[Level]\nversion =40\n</NE/Types/LvTest/Crate>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string("/Levels/R/") + c.name + ".level";
        if (c.text) gRoot->Write(path.substr(1), c.text);
        LogCaptureList log;
        PushLogCapture(&log);
        Level* level = LoadLevel(path.c_str());
        PopLogCapture();
        if (!level) continue;  // no file, no resource
        EXPECT_NE(level->GetState(), kResourceLoaded);
        EXPECT_TRUE(level->GetInstances().IsEmpty());
    }
}

// ---- cooking by the loader ----

class LevelCacheTest : public LevelTest {
protected:
    void SetUp() override {
        LevelTest::SetUp();
        gRoot->Write("Levels/C/Cooked.level",
                     "[Level]\nversion=40\n"
                     "</NE/Types/LvTest/Crate>\nInstance=1\nNote=\"first\"\n"
                     "</NE/Types/LvTest/Crate>\nInstance=2\nPosition={4,5,6}\nKind=/NE/Types/LvTest/EditInfo\n");
    }
    static std::string Texts(Level& level) {
        std::string out;
        for (const ObjectRecord& record : level.GetInstances()) out += Str(record.text) + "|";
        return out;
    }
    static constexpr const char* kPath = "/Levels/C/Cooked.level";
};

TEST_F(LevelCacheTest, FirstLoadCooksAndLaterLoadsReadTheCache) {
    Level* first = LoadLevel(kPath);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->GetState(), kResourceLoaded);
    EXPECT_EQ(GetResourceLoadCounters().mCooks, 1u);
    EXPECT_EQ(GetResourceLoadCounters().mSourceLoads, 0u);
    ASSERT_NE(Stored(kPath, kStreamHeader), nullptr);
    ASSERT_NE(Stored(kPath, kStreamBody), nullptr);
    const std::vector<uint8> header = *Stored(kPath, kStreamHeader);
    const std::string names = Names(first->GetInstances());
    const std::string texts = Texts(*first);
    EXPECT_NE(texts.find("Note=first"), std::string::npos) << texts;

    for (bool async : {false, true}) {
        SCOPED_TRACE(async ? "asynchronous" : "synchronous");
        Restart();
        Level* again = LoadLevel(kPath, async);
        ASSERT_NE(again, nullptr);
        ASSERT_EQ(again->GetState(), kResourceLoaded);
        EXPECT_EQ(GetResourceLoadCounters().mCooks, 0u);
        EXPECT_EQ(GetResourceLoadCounters().mSourceLoads, 0u);
        EXPECT_EQ(Names(again->GetInstances()), names);
        EXPECT_EQ(Texts(*again), texts);
        EXPECT_EQ(*Stored(kPath, kStreamHeader), header);
        // The types the objects point at come back with the records.
        ASSERT_EQ(again->GetReferencedTypes().Size(), 1u);
        EXPECT_EQ(again->GetReferencedTypes()[0], EditInfo::GetTypeDesc());
    }
}

TEST_F(LevelCacheTest, AChangedSourceIsCookedAgainOnce) {
    ASSERT_EQ(LoadLevel(kPath)->GetState(), kResourceLoaded);
    gRoot->Write("Levels/C/Cooked.level",
                 "[Level]\nversion=40\n"
                 "</NE/Types/LvTest/Crate>\nInstance=1\nNote=\"second\"\n"
                 "</NE/Types/LvTest/Crate>\nInstance=2\nPosition={4,5,6}\n"
                 "</NE/Types/LvTest/Crate>\nInstance=3\n");
    for (uint32 run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        Restart();
        Level* level = LoadLevel(kPath);
        ASSERT_EQ(level->GetState(), kResourceLoaded);
        EXPECT_EQ(GetResourceLoadCounters().mRebuilds, run == 0 ? 1u : 0u);
        EXPECT_EQ(Names(level->GetInstances()), "/Crate1 /Crate2 /Crate3 /EditInfo0 ");
        EXPECT_NE(Texts(*level).find("Note=second"), std::string::npos);
    }
}

TEST_F(LevelCacheTest, DamagedEntriesAreRefusedLoggedAndRebuilt) {
    Level* cooked = LoadLevel(kPath);
    ASSERT_NE(cooked, nullptr);
    ASSERT_EQ(cooked->GetState(), kResourceLoaded);
    const std::vector<uint8> header = *Stored(kPath, kStreamHeader);
    const std::vector<uint8> body = *Stored(kPath, kStreamBody);
    const std::string names = Names(cooked->GetInstances());
    const std::string texts = Texts(*cooked);

    struct Case {
        const char* name;
        void (*damage)();
    } cases[] = {
        {"header cut", [] { Stored(kPath, kStreamHeader)->resize(Stored(kPath, kStreamHeader)->size() / 2); }},
        {"header garbled", [] { std::fill(Stored(kPath, kStreamHeader)->begin(), Stored(kPath, kStreamHeader)->end(), 0xEE); }},
        {"body one byte short", [] { Stored(kPath, kStreamBody)->pop_back(); }},
        {"body emptied", [] { Drop(kPath, kStreamBody); }},
        {"text length garbled", [] { (*Stored(kPath, kStreamBody))[0] = 0xFF; }},
        {"zero byte overwritten", [] { Stored(kPath, kStreamBody)->back() = 'x'; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        c.damage();
        LogCaptureList log;
        PushLogCapture(&log);
        Level* level = LoadLevel(kPath);
        PopLogCapture();
        ASSERT_NE(level, nullptr);
        ASSERT_EQ(level->GetState(), kResourceLoaded) << Joined(log);
        EXPECT_EQ(GetResourceLoadCounters().mRebuilds, 1u);
        EXPECT_NE(Joined(log).find("refused"), std::string::npos) << Joined(log);
        EXPECT_EQ(Names(level->GetInstances()), names);
        EXPECT_EQ(Texts(*level), texts);
        EXPECT_EQ(*Stored(kPath, kStreamHeader), header);
        EXPECT_EQ(*Stored(kPath, kStreamBody), body);
    }
}

TEST_F(LevelCacheTest, AnAsynchronousLoadRebuildsARefusedEntryAndReadsTheSource) {
    Level* cooked = LoadLevel(kPath);
    ASSERT_EQ(cooked->GetState(), kResourceLoaded);
    const std::vector<uint8> body = *Stored(kPath, kStreamBody);
    const std::string names = Names(cooked->GetInstances());
    Restart();
    Stored(kPath, kStreamBody)->resize(body.size() / 2);
    LogCaptureList log;
    PushLogCapture(&log);
    Level* level = LoadLevel(kPath, true);
    PopLogCapture();
    ASSERT_EQ(level->GetState(), kResourceLoaded) << Joined(log);
    EXPECT_EQ(GetResourceLoadCounters().mRebuilds, 1u);
    EXPECT_EQ(Names(level->GetInstances()), names);
    EXPECT_EQ(*Stored(kPath, kStreamBody), body);
    // The next load reads the rebuilt entry.
    Restart();
    ASSERT_EQ(LoadLevel(kPath, true)->GetState(), kResourceLoaded);
    EXPECT_EQ(GetResourceLoadCounters().mRebuilds, 0u);
    EXPECT_EQ(GetResourceLoadCounters().mSourceLoads, 0u);
}

TEST_F(LevelCacheTest, ADamagedEntryWithoutItsSourceFailsAndIsLeftAlone) {
    ASSERT_EQ(LoadLevel(kPath)->GetState(), kResourceLoaded);
    Restart();
    Stored(kPath, kStreamBody)->pop_back();
    const std::vector<uint8> header = *Stored(kPath, kStreamHeader);
    std::remove(MakeSystemPath(String(kPath)).CStr());
    LogCaptureList log;
    PushLogCapture(&log);
    Level* level = LoadLevel(kPath);
    PopLogCapture();
    ASSERT_NE(level, nullptr);
    EXPECT_NE(level->GetState(), kResourceLoaded);
    EXPECT_EQ(GetResourceLoadCounters().mRebuilds, 0u);
    EXPECT_EQ(*Stored(kPath, kStreamHeader), header);
}

}  // namespace lvtest
