#pragma once
// The client session ("/NE/Types/Engine/Client") as the rest of the program
// sees it: the input manager it was initialised with, and its on-screen
// messages. The client publishes itself as the tool-menu views' shared
// object 12.
//
// Until the client itself is built, NullClient stands in: it keeps the input
// manager it is handed and collects the messages posted to it.
#include <vector>

#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Types.h"
#include "input/InputMgr.h"
#include "types/Object.h"
#include "types/TypeDecl.h"

class Client : public Object {
    NS_DECLARE_CLASS(Client, Object)
public:
    // Seconds an on-screen message stays up.
    static constexpr float kMessageSeconds = 3.0f;

    ~Client() override = default;

    // Appends an on-screen message {text, kind, kMessageSeconds}.
    virtual void AddMessage(const String& text, int32 kind) = 0;
    // Makes the message display refresh when it is up.
    virtual void RefreshMessages() = 0;

    SmartPtr<InputMgr> mInputMgr;
};

class NullClient : public Client {
    NS_DECLARE_CLASS(NullClient, Client)
public:
    struct Message {
        String text;
        int32 kind;
        float seconds;
    };

    void AddMessage(const String& text, int32 kind) override { mMessages.push_back({text, kind, kMessageSeconds}); }
    void RefreshMessages() override { ++mRefreshCount; }

    std::vector<Message> mMessages;
    uint32 mRefreshCount = 0;
};

inline ObjectType* Client::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<Client, false>("/NE/Types/Engine/", "Client", &Object::GetTypeDesc);
}
inline ObjectType* NullClient::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<NullClient, false>("/NE/Types/Engine/", "NullClient", &Client::GetTypeDesc);
}
