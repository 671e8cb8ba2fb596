#pragma once
// The server session: the master side of a game, owned by the application
// frame. It listens through a net driver, opens levels into its world and
// updates that world once per frame.
//
// Server is the front (see Base/Seam.h): the frame creates the object
// registered at kServerTypePath ("/NE/Types/Engine/Server") and uses it
// through this interface. Until the session module exists that is the
// NullServer (session/NullServer.h).
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Types.h"
#include "types/Object.h"
#include "types/TypeDecl.h"
#include "world/Context.h"
#include "world/OpenLevelArgs.h"

class Framework;

constexpr const char* kServerTypePath = "/NE/Types/Engine/Server";
// The region manager a server opens its levels with.
constexpr const char* kRegionMgrImplTypePath = "/NE/Types/Framework/RegionMgrImpl";

class Server : public Object {
    NS_DECLARE_CLASS(Server, Object)
public:
    ~Server() override = default;

    // Opens the server socket with the driver and registers the message
    // handler (isNew: a new server, not a driver change). True on success.
    virtual bool Listen(Framework* frame, const SmartPtr<Object>& view, const WeakPtr<Object>& graphics,
                        const SmartPtr<Object>& driver, const String& name, bool isNew) = 0;
    // The net driver it listens through (null handle before Listen).
    virtual const SmartPtr<Object>& GetDriver() const = 0;
    // One server frame.
    virtual void Update(float deltaSeconds) = 0;
    // True while a load batch or a level or connection operation is pending.
    virtual bool HasPendingWork() const = 0;
    virtual bool IsReady() const = 0;
    // True while it cannot take an open-level request.
    virtual bool IsRequestBusy() const = 0;
    virtual bool IsRunning() const = 0;
    // True when its world's region manager is of the type at that path.
    virtual bool HasRegionMgrOfType(const char* typePath) const = 0;
    // The server's world; null when it has none.
    virtual Context* GetWorld() = 0;
    virtual RegionMgr* GetRegionMgr() = 0;
    // Opens a level (reuseRegionMgr: the world's region manager is already of
    // the server's type).
    virtual void OpenLevel(const OpenLevelArgs& args, bool reuseRegionMgr) = 0;
    // Hands over the open-level arguments (before the world changes, or as a
    // request to carry out).
    virtual void SetOpenLevelArgs(const OpenLevelArgs& args) = 0;
    // Stops accepting the clients of the old level.
    virtual void StopAcceptingOldClients() = 0;
    virtual void MarkOnline() = 0;
    // Completes a change of net driver.
    virtual void FinishDriverChange() = 0;
    virtual void GetSessionDescription(String& out) const = 0;
    // The address its clients reach it at (empty when it does not listen).
    virtual String GetNetAddress() const { return String(); }
    virtual uint32 GetConnectionCount() const = 0;
    // Sends every connection the disconnect message with the reason.
    virtual void DisconnectAll(const String& reason) = 0;
    // Marks the session as closing (its connections are being dropped).
    virtual void SetClosing(bool closing) = 0;
    virtual bool IsClosing() const = 0;
    // The two stop operations: stop the game, then stop the session (final).
    virtual void Stop() = 0;
    virtual void StopSession(bool final) = 0;
    // Advances the world's time-budgeted loading up to the deadline (ticks).
    virtual void AdvanceLoading(int64 deadlineTicks) = 0;
    // Ends the session (flags: save pending data, silent).
    virtual void Close(bool save, bool silent) = 0;
};

inline ObjectType* Server::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<Server, false>("/NE/Types/Engine/", "ServerInterface", &Object::GetTypeDesc);
}
