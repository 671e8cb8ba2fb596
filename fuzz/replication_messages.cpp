// Feeds arbitrary replication messages to a serving and to a receiving
// replication manager and checks that what the peer may not do never
// happens: no replica of a class that does not replicate or with an id past
// 0x7FFF, no remote call run against its direction or owner, no more than
// eight calls queued for an object still being created.
//
// Input: the first byte picks the role (bit 0: serving); then records
// {connection (1 byte), length (2 bytes), message}.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/NetDriverImpl.h"
#include "net/ReplicationMgr.h"
#include "net/RpcRegistry.h"
#include "types/ObjectTypeRegistry.h"
#include "types/ReplicatedVar.h"
#include "types/TypeDecl.h"
#include "types/TypeList.h"

namespace fuzzrepl {

class Box : public Object {
    NS_DECLARE_CLASS(Box, Object)
public:
    void Replicate(Archive& archive) override {
        Object::Replicate(archive);
        archive.SetReplicationLevel(4);
        archive.SetChangeTracker(&mSize.mTracker);
        archive.SerializeInt32(mSize.mValue);
        archive.SetReplicationLevel(0);
        archive.SetChangeTracker(&mLinkTracker);
        archive.SerializeWeakPtr(mLink, Box::GetTypeDesc());
        archive.SetChangeTracker(&mNameTracker);
        archive.SerializeString(mName);
    }
    // Runs on the master only, for its owner.
    void Push(int32) {
        if (mRole != 1 || mOwner == 99) __builtin_trap();
    }
    // Runs on replicas only.
    void Shine(float, String) {
        if (mRole != 2) __builtin_trap();
    }
    TrackedInt32 mSize;
    WeakPtr<Object> mLink;
    ChangeTracker mLinkTracker;
    String mName;
    ChangeTracker mNameTracker;
    int32 mOwner = 0;
};

class Safe : public Box {
    NS_DECLARE_CLASS(Safe, Box)
};

}  // namespace fuzzrepl

NS_IMPLEMENT_CLASS(fuzzrepl::Box, Object, "/NE/Types/Fuzz/")
NS_IMPLEMENT_CLASS(fuzzrepl::Safe, fuzzrepl::Box, "/NE/Types/Fuzz/")

namespace {

using namespace fuzzrepl;

class FuzzDriver : public NetDriverImpl {
public:
    int32 OpenSocket(int32, const char*, int32) override { return 1; }
    void CloseSocket(int32) override {}
    int32 SendTo(int32, const NetAddress&, const uint8*, uint32) override { return 0; }
    bool Receive(int32) override { return true; }
    bool ParseAddress(const char* text, NetAddress& out) override { return out.Parse(text, NetAddressLookup::kNoNameLookup); }
};

void SetUpOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    TypeList list;
    list.AddType(Object::GetTypeDesc());
    list.AddType(Box::GetTypeDesc());
    list.AddType(Safe::GetTypeDesc());
    list.AddType(ReplicationMgr::GetTypeDesc());
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    registry.RegisterTypes(list);
    list.Release();
    registry.Init();
    Safe::GetTypeDesc()->mReplication = ObjectType::kReplicationServerOnly;
    RpcRegistry::Get().Register<&Box::Push>(RpcDirection::kToMaster);
    RpcRegistry::Get().Register<&Box::Shine>(RpcDirection::kToReplica);
    RpcRegistry::Get().AssignIds();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    SetUpOnce();
    const bool serving = data[0] & 1;
    FuzzDriver driver;
    driver.Open("", 0);
    NetAddress peer;
    peer.Parse("10.0.0.1:1000", NetAddressLookup::kNoNameLookup);
    const int32 peerId = driver.FindOrCreateConnection(peer);
    driver.SetConnectionVerified(peerId);

    SmartPtr<ReplicationMgr> manager = NewObject<ReplicationMgr>(ReplicationMgr::GetTypeDesc());
    std::vector<SmartPtr<Object>> world;
    std::vector<SmartPtr<Object>> masters;
    if (serving) {
        manager->mRole = 1;
        manager->Init(&driver, true);
        manager->AddConnection(peerId);
        manager->SetOwnerFilter([](const Object& target, int32 connection) {
            return static_cast<const Box&>(target).mOwner == connection;
        });
        for (int i = 0; i < 4; ++i) {
            SmartPtr<Object> box;
            ObjectTypeRegistry::Get().CreateInstance(box, Box::GetTypeDesc());
            box->mRole = 1;
            static_cast<Box*>(box.Get())->mOwner = i == 0 ? peerId : 99;
            manager->StartReplicating(box, 0);
            masters.push_back(box);
        }
        manager->Update(0.05f);
    } else {
        manager->Init(&driver, true);
        manager->SetHostConnection(peerId);
        manager->AddReplicaEventSubscriber(kReplicaAdded, [&](const ReplicaEvent& e) {
            if (e.object->GetType() != Box::GetTypeDesc() || e.object->mRole != 2) __builtin_trap();
            world.push_back(e.object);
        });
    }

    size_t offset = 1;
    while (offset + 3 <= size) {
        const int32 connection = data[offset] & 1 ? peerId : peerId + 1;
        const size_t length = std::min<size_t>(data[offset + 1] | (data[offset + 2] << 8), size - offset - 3);
        offset += 3;
        // Copied so that a read past the message is caught by the sanitizer.
        std::vector<uint8> bytes(data + offset, data + offset + length);
        offset += length;
        NetEvent event{NET_EVENT_MESSAGE, connection, bytes.data(), uint32(bytes.size()), 0, 3};
        manager->OnMessage(event);
        if (serving) {
            const ConnectionRecord* c = manager->FindConnectionRecord(peerId);
            if (!c || c->queuedCalls.size() > kReplicationMaxQueuedCalls) __builtin_trap();
            if (manager->GetReplicaCount() != 0) __builtin_trap();
        } else {
            for (uint32 id = 0x8000; id < 0x8004; ++id)
                if (manager->FindReplicaById(uint16(id))) __builtin_trap();
        }
    }
    manager->Update(0.05f);
    manager->DestroyAllReplicas();
    return 0;
}
