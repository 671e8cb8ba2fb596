#pragma once
// The session-request queue: requests to connect, disconnect or open and
// leave lobbies that the matching service (and the game rules) queue and the
// application frame performs on a later frame. A service front (see
// Base/Seam.h): SessionRequestQueueSeam::Get() is the installed queue; the
// null queue drops every request (nothing would perform it).
#include <deque>

#include "Base/Seam.h"
#include "Base/String.h"
#include "Base/Types.h"

enum SessionRequestKind : int32 {
    kSessionRequestConnect = 3,     // connect the client to the address text, with the join flag
    kSessionRequestDisconnect = 4,  // leave the game, showing the message key in the text
    kSessionRequestOpenLobby = 7,
    kSessionRequestCloseLobby = 8,
    kSessionRequestJoinLobby = 9,   // join the lobby at the address text
    kSessionRequestLeaveLobby = 10,
};

struct SessionRequest {
    int32 kind = 0;
    String text;
    bool flag = false;
};

class SessionRequestQueue {
public:
    virtual ~SessionRequestQueue() = default;
    virtual void Push(const SessionRequest& request) = 0;
    // The oldest request; false when none waits.
    virtual bool Pop(SessionRequest& out) = 0;
};

class NullSessionRequestQueue : public SessionRequestQueue {
public:
    void Push(const SessionRequest&) override {}
    bool Pop(SessionRequest&) override { return false; }
};

class SessionRequestQueueImpl : public SessionRequestQueue {
public:
    void Push(const SessionRequest& request) override { mRequests.push_back(request); }
    bool Pop(SessionRequest& out) override {
        if (mRequests.empty()) return false;
        out = mRequests.front();
        mRequests.pop_front();
        return true;
    }

private:
    std::deque<SessionRequest> mRequests;
};

using SessionRequestQueueSeam = Seam<SessionRequestQueue, NullSessionRequestQueue>;
