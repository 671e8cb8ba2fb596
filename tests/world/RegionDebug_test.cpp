#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "types/PortConnectionMgr.h"
#include "types/Ports.h"
#include "types/Serializers.h"
#include "types/Setting.h"
#include "world/ConnectivityMgr.h"
#include "world/RegionConfig.h"
#include "world/Zone.h"
#include "support/FileEnvironment.h"
#include "support/RecordingWorld.h"
#include "support/WorldRegistry.h"


namespace {

void SetZoneView(bool on) {
    BoolSetting* setting = dynamic_cast<BoolSetting*>(FindSetting("Graphics", "ZoneView"));
    ASSERT_TRUE(setting);
    setting->Set(on);
}

class Avatar : public Entity {
    NS_DECLARE_CLASS(Avatar, Entity)
public:
    Avatar() = default;
};

PortDecl sInTurnOn("TurnOn", "Switches on", &Entity::Destroy);
PortDecl sOutTurnedOn("OnTurnedOn", "Switched on");

// An entity with one in-port and one out-port.
class RegionDebugSwitch : public Entity {
    NS_DECLARE_CLASS(RegionDebugSwitch, Entity)
public:
    RegionDebugSwitch() = default;
    void RegisterPorts() override {
        Entity::RegisterPorts();
        PortDecl* in[] = {&sInTurnOn};
        PortDecl* out[] = {&sOutTurnedOn};
        RegisterClassPorts(this, GetTypeDesc(), in, 1, out, 1);
    }
};

// An entity whose one property names another object.
class Pointer : public Entity {
    NS_DECLARE_CLASS(Pointer, Entity)
public:
    Pointer() = default;
    void SerializeProperties(Archive& archive) override {
        Entity::SerializeProperties(archive);
        NS_PROPERTY(archive, mTarget, "What it points at");
    }
    NamedHandle mTarget;
};

// A spatial database that puts every entity asked about in the zones the
// test lists for it.
class ListedZones : public ConnectivityMgr {
    NS_DECLARE_CLASS(ListedZones, ConnectivityMgr)
public:
    ListedZones() = default;
    const Array<WeakPtr<Object>>* GetZones(const WeakPtr<Object>& entity) override {
        for (Entry& entry : mEntries)
            if (entry.mEntity.Get() == entity.Get()) return &entry.mZones;
        return nullptr;
    }
    struct Entry {
        WeakPtr<Object> mEntity;
        Array<WeakPtr<Object>> mZones;
    };
    Array<Entry> mEntries;
};

}  // namespace

inline ObjectType* Avatar::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<Avatar, false>("/Tests/World/", "Avatar", &Entity::GetTypeDesc);
}
inline ObjectType* RegionDebugSwitch::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<RegionDebugSwitch, false>("/Tests/World/", "Switch", &Entity::GetTypeDesc);
}
inline ObjectType* Pointer::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<Pointer, false>("/Tests/World/", "Pointer", &Entity::GetTypeDesc);
}
inline ObjectType* ListedZones::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<ListedZones, false>("/Tests/World/", "ListedZones",
                                                              &ConnectivityMgr::GetTypeDesc);
}

namespace {

class DebugEnvironment : public WorldRegistryEnvironment {
    void AddMoreTypes(TypeList& list) override {
        AddRecordingWorldTypes(list);
        list.AddType(Avatar::GetTypeDesc());
        list.AddType(ListedZones::GetTypeDesc());
        list.AddType(RegionDebugSwitch::GetTypeDesc());
        list.AddType(Pointer::GetTypeDesc());
    }
};

[[maybe_unused]] ::testing::Environment* const gRegionDebugEnvironment = AddFileEnvironment(new DebugEnvironment);

class RegionDebug : public RecordingWorldFixture {
protected:
    void TearDown() override {
        SetZoneView(false);
        RecordingWorldFixture::TearDown();
    }
    std::string Dump() const { return mRegion->DebugDump().CStr(); }
    static std::string Rgba(const Color& c) {
        return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
    }
    std::string ZoneColor(const SmartPtr<Object>& entity, const Color& fallback = Color(9, 9, 9, 9)) const {
        Color out;
        mRegion->GetZoneViewColor(out, WeakPtr<Object>(entity), fallback);
        return Rgba(out);
    }
    SmartPtr<Object> NewZone() { return NewObject<Object>(nullptr); }
};

TEST_F(RegionDebug, DumpOfAServerRegionNamesEachLiveEntityWithItsRole) {
    Make(2);
    EntityCreateArgs args(Avatar::GetTypeDesc(), Symbol("/L1/"), Vector(), Quaternion());
    args.mKind = 1;
    SmartPtr<Object> avatar = mRegion->CreateEntityHandle(args);
    ASSERT_TRUE(avatar);
    avatar->SetInstanceId(3);
    ASSERT_EQ(avatar->mRole, 1);
    EXPECT_EQ(Dump(), "===\nEntities in server region:\n\te[0] - /L1/Avatar3\t1\n\nObjects in region:\n===\n");

    // An entity marked for destruction is left out and does not take an index.
    SmartPtr<Object> second = mRegion->CreateEntityHandle(args);
    second->SetInstanceId(4);
    mRegion->DestroyObject(avatar);
    EXPECT_EQ(Dump(), "===\nEntities in server region:\n\te[0] - /L1/Avatar4\t1\n\nObjects in region:\n===\n");
}

TEST_F(RegionDebug, DumpNamesTheSideOfTheRegion) {
    Make(1);
    EXPECT_EQ(Dump(), "===\nEntities in client region:\n\nObjects in region:\n===\n");
    SmartPtr<RegionMgrImpl> fresh = NewObject<RegionMgrImpl>(RegionMgrImpl::GetTypeDesc());
    EXPECT_EQ(std::string(fresh->DebugDump().CStr()), "===\nEntities in none region:\n\nObjects in region:\n===\n");
}

TEST_F(RegionDebug, ZonesTakeColoursByCounterBandAndTheCounterWrapsAfter127) {
    Make(2);
    SetZoneView(true);
    std::vector<SmartPtr<Object>> zones;
    for (int i = 0; i < 128; ++i) {
        zones.push_back(NewZone());
        mRegion->AssignZoneColor(WeakPtr<Object>(zones.back()));
    }
    const std::vector<std::string> firstNine = {"65,65,127,255",  "65,127,65,255",  "65,127,127,255",
                                                "127,65,65,255",  "127,65,127,255", "127,127,65,255",
                                                "127,127,127,255", "129,129,129,255", "129,129,191,255"};
    for (size_t i = 0; i < firstNine.size(); ++i) EXPECT_EQ(ZoneColor(zones[i]), firstNine[i]) << "zone " << i;
    EXPECT_EQ(ZoneColor(zones[15]), "33,33,33,255");    // counter 16: band 32
    EXPECT_EQ(ZoneColor(zones[31]), "97,97,97,255");    // counter 32: band 96
    EXPECT_EQ(ZoneColor(zones[63]), "1,1,1,255");       // counter 64: band 0
    EXPECT_EQ(ZoneColor(zones[126]), "63,63,63,255");   // counter 127
    EXPECT_EQ(ZoneColor(zones[127]), "65,65,127,255");  // counter back at 1
}

TEST_F(RegionDebug, ANewZoneReusesTheColourOfAZoneThatIsGone) {
    Make(2);
    SetZoneView(true);
    SmartPtr<Object> first = NewZone();
    SmartPtr<Object> second = NewZone();
    mRegion->AssignZoneColor(WeakPtr<Object>(first));
    mRegion->AssignZoneColor(WeakPtr<Object>(second));
    const std::string firstColour = ZoneColor(first);
    first.Reset();
    SmartPtr<Object> third = NewZone();
    mRegion->AssignZoneColor(WeakPtr<Object>(third));
    EXPECT_EQ(ZoneColor(third), firstColour);
    // The counter did not move: the next fresh colour is the third one.
    SmartPtr<Object> fourth = NewZone();
    mRegion->AssignZoneColor(WeakPtr<Object>(fourth));
    EXPECT_EQ(ZoneColor(fourth), "65,127,127,255");
}

TEST_F(RegionDebug, RegisteredZonesTakeTheirColourAndAPlacedConfigBecomesTheRegions) {
    Make(2);
    SetZoneView(true);
    SmartPtr<Object> zone = NewObject<Zone>(Zone::GetTypeDesc());
    SmartPtr<Object> plain = NewObject<Avatar>(Avatar::GetTypeDesc());
    SmartPtr<Object> config = NewObject<RegionConfig>(RegionConfig::GetTypeDesc());
    mRegion->RegisterObject(plain);
    mRegion->RegisterObject(zone);
    mRegion->RegisterObject(config);
    EXPECT_EQ(ZoneColor(zone), "65,65,127,255") << "the first colour, taken by the zone only";
    EXPECT_EQ(mRegion->GetRegionConfig(), config.Get());
}

TEST_F(RegionDebug, ZoneViewShowsTheFirstZoneOfAnEntityOrNothing) {
    Make(2);
    SmartPtr<ListedZones> spatial = NewObject<ListedZones>(ListedZones::GetTypeDesc());
    mWorld->SetConnectivityMgr(spatial);
    SmartPtr<Object> zoneA = NewZone();
    SmartPtr<Object> zoneB = NewZone();
    mRegion->AssignZoneColor(WeakPtr<Object>(zoneA));
    mRegion->AssignZoneColor(WeakPtr<Object>(zoneB));
    SmartPtr<Object> inside = NewObject<Object>(nullptr);
    SmartPtr<Object> nowhere = NewObject<Object>(nullptr);
    ListedZones::Entry entry;
    entry.mEntity = WeakPtr<Object>(inside);
    entry.mZones.PushBack(WeakPtr<Object>(zoneB));
    entry.mZones.PushBack(WeakPtr<Object>(zoneA));
    spatial->mEntries.PushBack(entry);

    EXPECT_EQ(ZoneColor(inside), "9,9,9,9") << "zone view off: the default";
    SetZoneView(true);
    EXPECT_EQ(ZoneColor(inside), "65,127,65,255");
    EXPECT_EQ(ZoneColor(zoneA), "65,65,127,255");
    EXPECT_EQ(ZoneColor(nowhere), "0,0,0,0");
}

TEST_F(RegionDebug, RegionConfigIsCreatedByItsTypePath) {
    SmartPtr<Object> made = Registry::Create(String("/NE/Types/Framework/RegionConfig"));
    ASSERT_TRUE(ObjectCast<RegionConfig>(made.Get()));
    Make(2);
    mRegion->SetRegionConfig(WeakPtr<Object>(made));
    EXPECT_EQ(mRegion->GetRegionConfig(), made.Get());
    made.Reset();
    EXPECT_EQ(mRegion->GetRegionConfig(), nullptr);
}

TEST_F(RegionDebug, ConnectionsListPortLinksBothWaysThenTheObjectsThatReferToIt) {
    Make(2);
    SmartPtr<PortConnectionMgr> ports;
    CreatePortConnectionMgr(ports);
    mWorld->SetPortConnectionMgr(ports);
    auto place = [this](ObjectType* type, int32 instance) {
        EntityCreateArgs args(type, Symbol("/L1/"), Vector(), Quaternion());
        args.mKind = 1;
        SmartPtr<Object> made = mRegion->CreateEntityHandle(args);
        made->SetInstanceId(instance);
        return made;
    };
    SmartPtr<Object> lamp = place(RegionDebugSwitch::GetTypeDesc(), 1);
    SmartPtr<Object> button = place(RegionDebugSwitch::GetTypeDesc(), 2);
    SmartPtr<Object> gone = place(RegionDebugSwitch::GetTypeDesc(), 3);
    SmartPtr<Object> pointer = place(Pointer::GetTypeDesc(), 4);
    SmartPtr<Object> elsewhere = place(Pointer::GetTypeDesc(), 5);
    ObjectCast<Pointer>(pointer.Get())->mTarget = NamedHandle(lamp->GetSelf(), lamp->GetScopedName());
    ObjectCast<Pointer>(elsewhere.Get())->mTarget = NamedHandle(button->GetSelf(), button->GetScopedName());
    ports->Connect(button->GetSelf(), &sOutTurnedOn, lamp->GetSelf(), &sInTurnOn);
    ports->Connect(lamp->GetSelf(), &sOutTurnedOn, button->GetSelf(), &sInTurnOn);
    ports->Connect(gone->GetSelf(), &sOutTurnedOn, lamp->GetSelf(), &sInTurnOn);
    mRegion->DestroyObject(gone);

    Array<String> lines;
    mRegion->DescribeConnections(lamp->GetSelf(), lines);
    std::vector<std::string> got;
    for (const String& line : lines) got.push_back(line.CStr());
    EXPECT_EQ(got, (std::vector<std::string>{"OnTurnedOn -> /L1/Switch2", "TurnOn <- /L1/Switch2", "/L1/Pointer4"}));

    // Without connections only the referrers are listed; a dead object has none.
    lines.Clear();
    mRegion->DescribeConnections(pointer->GetSelf(), lines);
    EXPECT_EQ(lines.Size(), 0u);
    mRegion->DescribeConnections(gone->GetSelf(), lines);
    EXPECT_EQ(lines.Size(), 0u);
}

}  // namespace
