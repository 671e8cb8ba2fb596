#pragma once
// ClientFramework: the frame of a process that shows the game. On top of the
// server frame it makes the graphics system, the sound system and the Client
// session (PostInit), connects or opens the first level (Start), updates the
// Client before the server frame and renders (Tick), and takes the client
// side down before the server side (Shutdown). ClientFrameworkWin adds the
// window.
#include "App/Frame/ServerFramework.h"
#include "Base/SmartPtr.h"

class Client;
class GraphicsSys;
class InputMgr;
class SoundSys;
struct DisplaySettings;

class ClientFramework : public ServerFramework {
public:
    ClientFramework();
    ~ClientFramework() override;

    // ---- Framework ----
    void Shutdown() override;
    bool Tick() override;
    bool Init(const String& arguments, TypeList& types) override;
    bool Start() override;
    // Signs profile 0 in (up to 16 attempts over the four controllers).
    void SignInAtStart();
    bool IsClientFrame() const override { return true; }
    void SetLevelTransition(bool opening) override;
    void StopSession() override;

    // ---- frame services ----
    bool RenderFrame() override;
    void Present() override;
    void GetFrameCap(int32& mode, float& frameSeconds) override;
    bool HasGraphics() const override;
    bool IsVideoPlaying() const override;
    double GetFrameInterval() const override;

    // ---- client side ----
    virtual bool IsWindowShown() { return true; }
    virtual void FillDisplaySettings(DisplaySettings& out) = 0;
    // A started graphics system (null handle when none could be made).
    virtual SmartPtr<GraphicsSys> CreateGraphicsSys();
    virtual SmartPtr<SoundSys> CreateSoundSys() = 0;
    virtual uint64 GetWindowHandle() const { return 0; }
    // Makes the client side: graphics, sound, input, the Client.
    virtual bool PostInit();
    // Leaves the session: the Client leaves its server (stepped updates,
    // at most 0.01 s for a local server, 5 s for a remote one).
    void CloseSession(bool save, bool silent) override;

    // Shows the announcement of a file-system change once: when the change
    // state goes from 1 (seen) to 2 (announced).
    void AnnounceFileChange();

    // "-client:lan": searches the local network once and joins the first
    // session found.
    void StartLanSearch();
    // Performs the connect and lobby requests the matching service queued.
    void PerformSessionRequests();

    Client* GetClient() const { return mClient.Get(); }
    // "127.0.0.1:<port>" of this process's server (empty without one).
    String LocalServerAddress() const;
    GraphicsSys* GetGraphicsSys() const { return mGraphicsSys.Get(); }
    // For tests: a client frame with this session and graphics system.
    void SetClientForTesting(const SmartPtr<Client>& client, const SmartPtr<GraphicsSys>& graphics);

    // The client's frame delta: the server frame's delta, 1/30 s in the
    // video-capture mode, times the Client's time dilation, clamped to the
    // Delta limits. mixerScale: the speed multiplier times the slow-motion
    // factor (in DM_SLOMO) times the time scale, never below 0.5.
    static float ComputeClientDelta(float serverDelta, int32 deltaMode, float dilation, float& mixerScale);

    // The on-screen announcement of a file-system change (once per change).
    static const char* const kFileChangeMessage;

    bool IsLevelOpen() const override;

protected:
    SmartPtr<Client> mClient;
    SmartPtr<GraphicsSys> mGraphicsSys;
    SmartPtr<SoundSys> mSoundSys;
    // The input source the Client reads: the platform's input manager over
    // the window's devices, or with "-inputrec" the recorder.
    SmartPtr<InputMgr> mInput;
    SmartPtr<InputMgr> CreateInputSource();
    // With "-inputrec" in a smoke run: the recording has played (or the
    // recorder was stopped), so the run ends.
    bool IsRecordingOver() const;
    // The "-demo" file (system path) and whether it plays (no server named)
    // or records (-client:<address>); false (start-up failure) for a path
    // that leaves the root folder or a demo to play that does not exist.
    bool ChooseDemo(String& systemPath, bool& playback) const;
    bool mClosingSession = false;
    bool mDemoPlayback = false;
};
