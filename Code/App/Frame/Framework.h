#pragma once
// Framework: the abstract application frame. One instance per process,
// created by the process entry, which calls Init and Start once (through
// InitAndStart), Tick once per frame until it answers false, then Shutdown,
// and deletes it. ServerFramework is the frame without a window (dedicated
// server, applets); the client frames derive from it.
#include "Base/Types.h"

class String;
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

    // Init and, only when it succeeded, Start; true when both did.
    bool InitAndStart(const String& arguments, TypeList& types);
};

// New frames from the "Framework" heap; destroy with DestroyFramework.
Framework* CreateServerFramework();
Framework* CreateClientFramework();
void DestroyFramework(Framework* frame);
