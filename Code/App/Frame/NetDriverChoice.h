#pragma once
// NetDriverChoice: which net driver the server frame's Server listens with,
// and when it is made. A request (networked or loopback) is remembered and
// served by the next CreateNetDriver; CreateServer makes the Server with the
// driver for its first listen. Owned by the server frame
// (ServerFramework::GetNetChoice); the Server itself stays the frame's.
#include "Base/Types.h"

class ServerFramework;

class NetDriverChoice {
public:
    explicit NetDriverChoice(ServerFramework& frame) : mFrame(frame) {}
    NetDriverChoice(const NetDriverChoice&) = delete;
    NetDriverChoice& operator=(const NetDriverChoice&) = delete;

    // A net driver is made at the next CreateNetDriver; a running server's
    // clients are disconnected (empty reason).
    void RequestNetDriver(bool networked);
    // Serves the request, if any: the Server listens with the new driver and
    // the session is published (networked) or kept local.
    void CreateNetDriver();
    // Makes the frame's Server and its net driver now and lets it listen;
    // nothing when a Server exists.
    void CreateServer(bool networked);

    bool IsNetDriverRequested() const { return mRequested; }
    bool IsNetDriverNetworked() const { return mNetworked; }

    // The net driver type for a request: the Steam driver where that service
    // runs, else the UDP driver (limited to loopback peers when the session
    // is not networked).
    static const char* ChooseNetDriverType(bool networked, bool steamRunning);
    // Whether the online service's peer-to-peer transport runs.
    static bool IsSteamRunning();

private:
    ServerFramework& mFrame;
    bool mRequested = false;
    bool mNetworked = false;
};
