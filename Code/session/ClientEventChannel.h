#pragma once
// ClientEventChannel: how a client's local player calls its client back
// (when the player's avatar arrives). The client hands one to its player in
// SetupLocalPlayer; firing it runs the client's reaction.
#include <functional>

#include "types/TypeDecl.h"

class ClientEventChannel : public Object {
    NS_DECLARE_CLASS(ClientEventChannel, Object)
public:
    ClientEventChannel() = default;
    void SetReaction(std::function<void()> reaction) { mReaction = std::move(reaction); }
    void Fire() {
        ++mFired;
        if (mReaction) mReaction();
    }
    uint32 GetFireCount() const { return mFired; }

private:
    std::function<void()> mReaction;
    uint32 mFired = 0;
};

inline ObjectType* ClientEventChannel::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<ClientEventChannel, false>("/NE/Types/Engine/", "ClientEventChannel",
                                                                     &Object::GetTypeDesc);
}
