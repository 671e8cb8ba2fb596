#pragma once
// The null server ("/NE/Types/Engine/NullServer"): a session that serves
// nothing. It keeps the driver it is handed and its closing
// flag, and answers as a server without a world and without connections,
// never busy and never ready.
#include "session/Server.h"

class NullServer : public Server {
    NS_DECLARE_CLASS(NullServer, Server)
public:
    NullServer() = default;
    ~NullServer() override = default;

    bool Listen(Framework*, const SmartPtr<Object>&, const WeakPtr<Object>&, const SmartPtr<Object>& driver,
                const String&, bool) override {
        mDriver = driver;
        return true;
    }
    const SmartPtr<Object>& GetDriver() const override { return mDriver; }
    void Update(float) override {}
    bool HasPendingWork() const override { return false; }
    bool IsReady() const override { return false; }
    bool IsRequestBusy() const override { return false; }
    bool IsRunning() const override { return false; }
    bool HasRegionMgrOfType(const char*) const override { return false; }
    Context* GetWorld() override { return nullptr; }
    RegionMgr* GetRegionMgr() override { return nullptr; }
    void OpenLevel(const OpenLevelArgs&, bool) override {}
    void SetOpenLevelArgs(const OpenLevelArgs&) override {}
    void StopAcceptingOldClients() override {}
    void MarkOnline() override {}
    void FinishDriverChange() override {}
    void GetSessionDescription(String& out) const override { out = String(); }
    uint32 GetConnectionCount() const override { return 0; }
    void DisconnectAll(const String&) override {}
    void SetClosing(bool closing) override { mClosing = closing; }
    bool IsClosing() const override { return mClosing; }
    void Stop() override {}
    void StopSession(bool) override {}
    void AdvanceLoading(int64) override {}
    void Close(bool, bool) override {}

private:
    SmartPtr<Object> mDriver;
    bool mClosing = false;
};

// The server's own path belongs to ServerImpl (session/ServerImpl.h).
inline ObjectType* NullServer::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<NullServer, false>("/NE/Types/Engine/", "NullServer", &Server::GetTypeDesc);
}
