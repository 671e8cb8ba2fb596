#pragma once
// Framework: the abstract application frame. One instance per process,
// created by the process entry, which calls Init and Start once (through
// InitAndStart), Tick once per frame until it answers false, then Shutdown,
// and deletes it. ServerFramework is the frame without a window (dedicated
// server, applets); the client frames derive from it.
#include "Base/Types.h"

class ObjectType;
class String;
struct OpenLevelArgs;
struct TypeList;

class Framework {
public:
    Framework() = default;
    virtual ~Framework() = default;
    Framework(const Framework&) = delete;
    Framework& operator=(const Framework&) = delete;

    virtual void Shutdown() = 0;
    // One frame; true while the run goes on (the exit status is still 0).
    virtual bool Tick() = 0;
    // Brings every service up; false (and exit status 2) on a start-up failure.
    virtual bool Init(const String& arguments, TypeList& types) = 0;
    virtual bool Start() = 0;
    // True while a level is being opened, an applet or the tests run.
    virtual void SetLevelTransition(bool opening) = 0;
    // Client queries; the server frame answers false.
    virtual bool IsClientFrame() const { return false; }

    // ---- sessions and levels (a frame without sessions does nothing) ----
    // Opens a level now (as a long operation); false when it cannot be opened
    // at this time (then it is queued for the next frame).
    virtual bool OpenLevel(const OpenLevelArgs& /*args*/) { return false; }
    // Hands a level request to the running server.
    virtual void RequestLevel(const OpenLevelArgs& /*args*/) {}
    virtual void RestartLevel() {}
    virtual void StopSession() {}
    virtual void RequestNetworkedDriver() {}
    virtual void RequestLoopbackDriver() {}
    virtual void DisconnectClients(const String& /*reason*/) {}
    // The server's connection count; an empty server is closed (0).
    virtual int32 CloseServerIfEmpty() { return 0; }
    virtual void OpenDefaultLevel() {}
    // The level a client starts with; empty for the server frame.
    virtual void GetStartLevelName(String& out) const;
    // The start level's named Level type, null when there is none.
    virtual ObjectType* FindStartLevel() const;
    // Makes the net driver requested for this frame, if any.
    virtual void CreateNetDriver() {}
    // Asks for the changed files to be applied (package refresh).
    virtual void RequestRefresh() {}
    // Opens a level; always true.
    virtual bool DoOpenLevel(const OpenLevelArgs& /*args*/) { return true; }

    // Init and, only when it succeeded, Start; true when both did.
    bool InitAndStart(const String& arguments, TypeList& types);
};

// New frames from the "Framework" heap; destroy with DestroyFramework.
Framework* CreateServerFramework();
Framework* CreateClientFramework();
void DestroyFramework(Framework* frame);
