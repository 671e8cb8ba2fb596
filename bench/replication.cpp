// Replication of objects with 16 replicated members over one served
// connection of an in-memory driver pair, per object:
//
//   BM_ForceAllBaseline   the baseline: a force-all bit writer writing every
//                         member of every object each tick (ns, bytes)
//   BM_ChangedTick        two members of every object changed per tick: the
//                         serving manager's pass and its driver (ns), bytes
//                         on the wire with the driver's headers
//   BM_QuietTick          nothing changed, every record demoted to the
//                         low-priority list (ns)
//
// Goals per object: changed bytes <= 0.35 x baseline bytes, changed CPU
// <= 4 x baseline CPU, quiet tick CPU <= 0.1 x baseline CPU.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "net/BitStream.h"
#include "net/NetDriverImpl.h"
#include "net/ReplicationMgr.h"
#include "types/ObjectTypeRegistry.h"
#include "types/ReplicatedVar.h"
#include "types/TypeDecl.h"
#include "types/TypeList.h"

namespace benchrepl {

class Unit : public Object {
    NS_DECLARE_CLASS(Unit, Object)
public:
    static constexpr int kMembers = 16;
    void Replicate(Archive& archive) override {
        Object::Replicate(archive);
        archive.SetReplicationLevel(0);
        for (TrackedInt32& member : mMembers) {
            archive.SetChangeTracker(&member.mTracker);
            archive.SerializeInt32(member.mValue);
        }
    }
    TrackedInt32 mMembers[kMembers];
};

}  // namespace benchrepl

NS_IMPLEMENT_CLASS(benchrepl::Unit, Object, "/NE/Types/Bench/")

namespace {

using benchrepl::Unit;

constexpr float kTick = 1.0f / 30.0f;

// Datagrams are handed over in memory and counted.
struct Wire {
    struct Datagram {
        NetAddress to, from;
        std::vector<uint8> bytes;
    };
    std::vector<Datagram> inFlight;
    uint64 serverBytes = 0;
};

class WireDriver : public NetDriverImpl {
public:
    WireDriver(Wire& wire, const char* address, bool server) : mWire(wire), mServer(server) {
        mOwn.Parse(address, NetAddressLookup::kNoNameLookup);
    }
    // Served inside this process: no pacing, so every tick's changes leave
    // in that tick and the bytes per object are what a change costs.
    bool IsLocalConnection(int32) const override { return true; }
    int32 OpenSocket(int32, const char*, int32) override { return 1; }
    void CloseSocket(int32) override {}
    int32 SendTo(int32, const NetAddress& to, const uint8* data, uint32 size) override {
        if (mServer) mWire.serverBytes += size;
        mWire.inFlight.push_back({to, mOwn, std::vector<uint8>(data, data + size)});
        return 0;
    }
    bool Receive(int32) override {
        std::vector<Wire::Datagram> mine;
        for (size_t i = 0; i < mWire.inFlight.size();) {
            if (mWire.inFlight[i].to == mOwn) {
                mine.push_back(std::move(mWire.inFlight[i]));
                mWire.inFlight.erase(mWire.inFlight.begin() + ptrdiff_t(i));
            } else {
                ++i;
            }
        }
        for (const auto& d : mine) OnDatagram(d.from, d.bytes.data(), uint32(d.bytes.size()));
        return true;
    }
    bool ParseAddress(const char* text, NetAddress& out) override { return out.Parse(text, NetAddressLookup::kNoNameLookup); }

    Wire& mWire;
    bool mServer;
    NetAddress mOwn;
};

void RegisterOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    TypeList list;
    list.AddType(Object::GetTypeDesc());
    list.AddType(Unit::GetTypeDesc());
    list.AddType(ReplicationMgr::GetTypeDesc());
    ObjectTypeRegistry::Get().RegisterTypes(list);
    list.Release();
    ObjectTypeRegistry::Get().Init();
}

// A serving and a receiving manager with n live objects.
struct Session {
    Wire wire;
    WireDriver server{wire, "10.0.0.1:5000", true};
    WireDriver client{wire, "10.0.0.2:6000", false};
    SmartPtr<ReplicationMgr> serving, receiving;
    std::vector<SmartPtr<Object>> objects;
    std::vector<SmartPtr<Object>> replicas;
    int32 tick = 0;

    explicit Session(int n) {
        RegisterOnce();
        server.Open("10.0.0.1:5000", 0);
        client.OpenClientSocket(0, 6000);
        const int32 toServer = client.GetConnection("10.0.0.1:5000");
        client.SetConnectionVerified(toServer);
        const uint8 hello = 1;
        client.SendPacket(&hello, 1, toServer, NET_SEND_RELIABLE | NET_SEND_ORDERED, 2);
        client.Update(kTick);
        server.Update(kTick);
        const int32 toClient = server.FindConnection(client.mOwn);
        server.SetConnectionVerified(toClient);
        serving = NewObject<ReplicationMgr>(ReplicationMgr::GetTypeDesc());
        serving->mRole = 1;
        serving->Init(&server, true);
        serving->AddConnection(toClient);
        receiving = NewObject<ReplicationMgr>(ReplicationMgr::GetTypeDesc());
        receiving->Init(&client, true);
        receiving->SetHostConnection(toServer);
        receiving->AddReplicaEventSubscriber(kReplicaAdded, [this](const ReplicaEvent& e) { replicas.push_back(e.object); });
        for (int i = 0; i < n; ++i) {
            SmartPtr<Object> unit;
            ObjectTypeRegistry::Get().CreateInstance(unit, Unit::GetTypeDesc());
            unit->mRole = 1;
            serving->StartReplicating(unit, 0);
            objects.push_back(unit);
        }
        for (int i = 0; i < 120; ++i) {
            ServerSide();
            ClientSide();
        }
    }
    void Change() {
        ++tick;
        for (size_t i = 0; i < objects.size(); ++i) {
            Unit* unit = static_cast<Unit*>(objects[i].Get());
            unit->mMembers[(tick + i) % Unit::kMembers].Set(tick);
            unit->mMembers[(tick + i + 7) % Unit::kMembers].Set(-tick);
        }
    }
    void ServerSide() {
        serving->Update(kTick);
        server.Update(kTick);
    }
    void ClientSide() {
        client.Update(kTick);
        receiving->Update(kTick);
    }
};

void BM_ForceAllBaseline(benchmark::State& state) {
    Session session(int(state.range(0)));
    uint64 bytes = 0, objects = 0;
    for (auto _ : state) {
        for (const SmartPtr<Object>& object : session.objects) {
            BitWriter writer;
            writer.mForceAll = true;
            ReplicateObject(writer, object.Get());
            bytes += writer.GetBuffer().Size();
        }
        objects += session.objects.size();
    }
    state.SetItemsProcessed(int64(objects));
    state.counters["bytes_per_object"] = double(bytes) / double(objects);
    state.counters["ns_per_object"] = benchmark::Counter(double(objects), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ChangedTick(benchmark::State& state) {
    Session session(int(state.range(0)));
    uint64 objects = 0;
    const uint64 bytesBefore = session.wire.serverBytes;
    for (auto _ : state) {
        state.PauseTiming();
        session.Change();
        state.ResumeTiming();
        session.ServerSide();
        state.PauseTiming();
        session.ClientSide();
        state.ResumeTiming();
        objects += session.objects.size();
    }
    state.SetItemsProcessed(int64(objects));
    state.counters["bytes_per_object"] = double(session.wire.serverBytes - bytesBefore) / double(objects);
    state.counters["ns_per_object"] = benchmark::Counter(double(objects), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_QuietTick(benchmark::State& state) {
    Session session(int(state.range(0)));
    // Quiet long enough for every record to be demoted.
    for (int i = 0; i < 150; ++i) {
        session.ServerSide();
        session.ClientSide();
    }
    uint64 objects = 0;
    for (auto _ : state) {
        session.ServerSide();
        objects += session.objects.size();
    }
    state.counters["low_priority"] = double(session.serving->GetLowPriorityCount());
    state.SetItemsProcessed(int64(objects));
    state.counters["ns_per_object"] = benchmark::Counter(double(objects), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_ForceAllBaseline)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_ChangedTick)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_QuietTick)->Arg(64)->Arg(512)->Arg(4096);
