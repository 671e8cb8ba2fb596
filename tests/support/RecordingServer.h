#pragma once
// A server that records what the frame asks of it: the driver it listens
// through, the open-level requests it is handed, how often each operation
// ran. Its busy and ready answers, its connection count and its world are
// set by the test. A session test program registers it at the server's type
// path ("/NE/Types/Engine/Server") in place of the null server, so the frame
// creates it.
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Types.h"
#include "session/Server.h"
#include "types/TypeDecl.h"
#include "world/Context.h"
#include "world/OpenLevelArgs.h"

class RecordingServer : public Server {
    NS_DECLARE_CLASS(RecordingServer, Server)
public:
    RecordingServer() = default;
    ~RecordingServer() override = default;

    // The recording server the frame holds (null when it holds none or
    // another kind).
    static RecordingServer* Of(Server* server) { return ObjectCast<RecordingServer>(server); }

    bool Listen(Framework*, const SmartPtr<Object>&, const WeakPtr<Object>&, const SmartPtr<Object>& driver,
                const String&, bool) override {
        mDriver = driver;
        ++mListenCount;
        return true;
    }
    const SmartPtr<Object>& GetDriver() const override { return mDriver; }
    void Update(float) override { ++mUpdateCount; }
    bool HasPendingWork() const override { return mPendingWork; }
    bool IsReady() const override { return mReady; }
    bool IsRequestBusy() const override { return false; }
    bool IsRunning() const override { return false; }
    bool HasRegionMgrOfType(const char*) const override { return false; }
    Context* GetWorld() override { return mWorld; }
    RegionMgr* GetRegionMgr() override { return mWorld ? mWorld->GetRegionMgr() : nullptr; }
    void OpenLevel(const OpenLevelArgs& args, bool) override {
        mOpenedArgs = args;
        ++mOpenLevelCount;
    }
    void SetOpenLevelArgs(const OpenLevelArgs& args) override {
        mHandedArgs = args;
        ++mHandedCount;
    }
    void StopAcceptingOldClients() override { mAcceptingOldClients = false; }
    void MarkOnline() override { mOnline = true; }
    void FinishDriverChange() override {}
    void GetSessionDescription(String& out) const override { out = String(); }
    uint32 GetConnectionCount() const override { return mConnectionCount; }
    void DisconnectAll(const String& reason) override {
        mLastDisconnectReason = reason;
        ++mDisconnectCount;
    }
    void SetClosing(bool closing) override { mClosing = closing; }
    bool IsClosing() const override { return mClosing; }
    void Stop() override { ++mStopCount; }
    void StopSession(bool) override { ++mStopSessionCount; }
    void AdvanceLoading(int64 deadlineTicks) override {
        if (Context* world = GetWorld()) world->AdvanceLoading(deadlineTicks, false);
    }
    void Close(bool, bool) override {}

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

inline ObjectType* RecordingServer::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<RecordingServer, false>("/NE/Types/Engine/", "Server",
                                                                  &Server::GetTypeDesc);
}
