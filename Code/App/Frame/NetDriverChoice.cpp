#include "App/Frame/NetDriverChoice.h"

#include "App/Frame/ServerFramework.h"
#include "Base/Log.h"
#include "Base/String.h"
#include "net/NetDriver.h"
#include "net/OnlineServices.h"
#include "net/P2PTransport.h"
#include "session/Session.h"
#include "tools/SelectionViewMgr.h"

const char* NetDriverChoice::ChooseNetDriverType(bool /*networked*/, bool steamRunning) {
    return steamRunning ? kSteamNetDriverTypePath : kUdpDriverTypePath;
}

namespace {

// A session that is not networked takes only loopback peers.
SmartPtr<Object> MakeNetDriver(bool networked, bool steamRunning) {
    SmartPtr<Object> object = ServerFramework::CreateObjectByTypePath(NetDriverChoice::ChooseNetDriverType(networked, steamRunning));
    if (NetDriver* driver = ObjectCast<NetDriver>(object.Get())) driver->SetLoopbackOnly(!networked && !steamRunning);
    return object;
}

}  // namespace

void NetDriverChoice::CreateServer(bool networked) {
    if (mFrame.GetServer()) return;
    mNetworked = networked;

    SmartPtr<Object> object = ServerFramework::CreateObjectByTypePath(kServerTypePath);
    if (!ObjectCast<Server>(object.Get())) {
        gLogSys.Print(kLogError, "The server session could not be created");
        return;
    }
    // The Server lives at the start of its object, so the handle's node can
    // be shared as a handle of the Server.
    mFrame.SetServer(WeakPtr<Server>(object.GetNode()).Lock());

    SmartPtr<Object> driver = MakeNetDriver(networked, IsSteamRunning());
    mFrame.GetServer()->Listen(&mFrame, GetSelectionViewMgr().GetCurrentView(), mFrame.GetGraphicsHandle(), driver,
                               String(), true);
}

void NetDriverChoice::RequestNetDriver(bool networked) {
    mRequested = true;
    mNetworked = networked;
    if (mFrame.GetServer()) mFrame.DisconnectClients(String());
}

void NetDriverChoice::CreateNetDriver() {
    if (!mRequested) return;
    mRequested = false;
    Server* server = mFrame.GetServer();
    if (!server) {
        gLogSys.Print(kLogWarning, "A net driver was requested without a server session; none is made");
        return;
    }
    SmartPtr<Object> driver = MakeNetDriver(mNetworked, IsSteamRunning());
    server->Listen(&mFrame, GetSelectionViewMgr().GetCurrentView(), mFrame.GetGraphicsHandle(), driver, String(),
                   false);
    server->FinishDriverChange();
    MatchingService& matching = GetMatchingService();
    if (mNetworked) {
        server->MarkOnline();
        String description;
        server->GetSessionDescription(description);
        matching.PublishSession(description);
    } else {
        matching.PublishLocalOnly();
    }
}

bool NetDriverChoice::IsSteamRunning() { return P2PTransportSeam::Get().IsRunning(); }
