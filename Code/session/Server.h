#pragma once
// The server session ("/NE/Types/Engine/Server"): the master side of a game,
// owned by the application frame. It listens through a net driver, opens
// levels into its world and updates that world once per frame.
//
// Until the session module exists this is the null server: it keeps what it
// is handed (driver, open-level requests, flags) and answers as a server
// without a world and without connections, never busy and never ready.
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Types.h"
#include "game/OpenLevelArgs.h"
#include "types/Object.h"
#include "types/TypeDecl.h"
#include "world/Context.h"

class Framework;

constexpr const char* kServerTypePath = "/NE/Types/Engine/Server";
// The region manager a server opens its levels with.
constexpr const char* kRegionMgrImplTypePath = "/NE/Types/Framework/RegionMgrImpl";

class Server : public Object {
    NS_DECLARE_CLASS(Server, Object)
public:
    Server() = default;
    ~Server() override = default;

    // Opens the server socket with the driver and registers the message
    // handler (isNew: a new server, not a driver change). True on success.
    virtual bool Listen(Framework* frame, const SmartPtr<Object>& view, const WeakPtr<Object>& graphics,
                        const SmartPtr<Object>& driver, const String& name, bool isNew) {
        (void)frame;
        (void)view;
        (void)graphics;
        (void)name;
        (void)isNew;
        mDriver = driver;
        ++mListenCount;
        return true;
    }
    // One server frame.
    virtual void Update(float /*deltaSeconds*/) { ++mUpdateCount; }
    // True while a load batch or a level or connection operation is pending.
    virtual bool HasPendingWork() const { return mPendingWork; }
    virtual bool IsReady() const { return mReady; }
    // True while it cannot take an open-level request.
    virtual bool IsRequestBusy() const { return false; }
    virtual bool IsRunning() const { return false; }
    // True when its world's region manager is of the type at that path.
    virtual bool HasRegionMgrOfType(const char* /*typePath*/) const { return false; }
    // The server's world; null when it has none.
    virtual Context* GetWorld() { return mWorld; }
    virtual RegionMgr* GetRegionMgr() { return mWorld ? mWorld->GetRegionMgr() : nullptr; }
    // Opens a level (reuseRegionMgr: the world's region manager is already of
    // the server's type).
    virtual void OpenLevel(const OpenLevelArgs& args, bool reuseRegionMgr) {
        (void)reuseRegionMgr;
        mOpenedArgs = args;
        ++mOpenLevelCount;
    }
    // Hands over the open-level arguments (before the world changes, or as a
    // request to carry out).
    virtual void SetOpenLevelArgs(const OpenLevelArgs& args) {
        mHandedArgs = args;
        ++mHandedCount;
    }
    // Stops accepting the clients of the old level.
    virtual void StopAcceptingOldClients() { mAcceptingOldClients = false; }
    virtual void MarkOnline() { mOnline = true; }
    // Completes a change of net driver.
    virtual void FinishDriverChange() {}
    virtual void GetSessionDescription(String& out) const { out = String(); }
    virtual uint32 GetConnectionCount() const { return mConnectionCount; }
    // Sends every connection the disconnect message with the reason.
    virtual void DisconnectAll(const String& reason) {
        mLastDisconnectReason = reason;
        ++mDisconnectCount;
    }
    void SetClosing(bool closing) { mClosing = closing; }
    bool IsClosing() const { return mClosing; }
    // The two stop operations: stop the game, then stop the session (final).
    virtual void Stop() { ++mStopCount; }
    virtual void StopSession(bool /*final*/) { ++mStopSessionCount; }
    // Advances the world's time-budgeted loading up to the deadline (ticks).
    virtual void AdvanceLoading(int64 deadlineTicks) {
        if (Context* world = GetWorld()) world->AdvanceLoading(deadlineTicks, false);
    }
    // Ends the session (flags: save pending data, silent).
    virtual void Close(bool /*save*/, bool /*silent*/) {}

    const SmartPtr<Object>& GetDriver() const { return mDriver; }

    // ---- state of the null server (read by tests) ----
    SmartPtr<Object> mDriver;
    Context* mWorld = nullptr;  // not owned
    OpenLevelArgs mOpenedArgs;
    OpenLevelArgs mHandedArgs;
    String mLastDisconnectReason;
    uint32 mConnectionCount = 0;
    uint32 mListenCount = 0;
    uint32 mUpdateCount = 0;
    uint32 mOpenLevelCount = 0;
    uint32 mHandedCount = 0;
    uint32 mDisconnectCount = 0;
    uint32 mStopCount = 0;
    uint32 mStopSessionCount = 0;
    bool mPendingWork = false;
    bool mReady = false;
    bool mAcceptingOldClients = true;
    bool mOnline = false;
    bool mClosing = false;
};

inline ObjectType* Server::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<Server, false>("/NE/Types/Engine/", "Server", &Object::GetTypeDesc);
}
