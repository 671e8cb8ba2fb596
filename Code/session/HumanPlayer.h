#pragma once
// HumanPlayer ("/NE/Types/Engine/HumanPlayer"): a player sitting at a
// machine, held by the region of its world. So far it knows its world and
// whether it is local; its per-frame operations on the master and the
// replica side do nothing yet.
#include "Base/String.h"
#include "types/TypeDecl.h"

class Context;

class HumanPlayer : public Object {
    NS_DECLARE_CLASS(HumanPlayer, Object)
public:
    HumanPlayer() = default;
    ~HumanPlayer() override = default;
    // The player's work of a frame on the master side and on the replica side.
    virtual void UpdateMasterFrame(float dt) {}
    virtual void UpdateReplicaFrame(float dt) {}
    virtual bool IsLocal() const { return mLocal; }
    void SetLocal(bool local) { mLocal = local; }
    // The world the player is in (null handle: none).
    void SetContext(const WeakPtr<Context>& world) { mContext = world; }
    Context* GetContext() const { return mContext.Get(); }

    // Minimal identity the server session sets on a player it makes for a
    // connection (the player classes take these over).
    void SetPlayerName(const String& name) { mPlayerName = name; }
    const String& GetPlayerName() const { return mPlayerName; }
    void SetPlayerId(int32 id) { mPlayerId = id; }
    int32 GetPlayerId() const { return mPlayerId; }
    void SetConnectionIndex(int32 index) { mConnectionIndex = index; }
    int32 GetConnectionIndex() const { return mConnectionIndex; }
    void SetPrivateSlot(bool privateSlot) { mPrivateSlot = privateSlot; }
    bool HasPrivateSlot() const { return mPrivateSlot; }
    void SetOnlineId(const String& id) { mOnlineId = id; }
    const String& GetOnlineId() const { return mOnlineId; }

private:
    WeakPtr<Context> mContext;
    bool mLocal = false;
    String mPlayerName;
    String mOnlineId;
    int32 mPlayerId = -1;
    int32 mConnectionIndex = -1;
    bool mPrivateSlot = false;
};

inline ObjectType* HumanPlayer::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<HumanPlayer, false>("/NE/Types/Engine/", "HumanPlayer", &Object::GetTypeDesc);
}
