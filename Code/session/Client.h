#pragma once
// The client session ("/NE/Types/Engine/Client") as the rest of the program
// sees it: what the client frame drives (init, update, connect, shutdown),
// its states, its world, the systems it was started with, its on-screen
// messages, its lock count (raised around modal screens; the window's close
// box does nothing while it is non-zero) and its in-game editor. The client
// publishes itself as the tool-menu views' shared object 12.
//
// Client is the front (see Base/Seam.h), registered as "ClientInterface";
// the client session itself (session/ClientImpl.h) stands at the path the
// frame creates by. NullClient ("/NE/Types/Engine/NullClient") starts, stays
// idle without a world, keeps the systems it is handed, collects the
// messages posted to it and counts its locks.
#include <vector>

#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Types.h"
#include "graphics/GraphicsSys.h"
#include "input/InputMgr.h"
#include "sound/SoundSys.h"
#include "input/InputRecClient.h"
#include "types/Object.h"
#include "types/TypeDecl.h"

class Context;

constexpr const char* kClientTypePath = "/NE/Types/Engine/Client";

// What the frame starts a client with.
struct ClientInitArgs {
    void* mFrame = nullptr;
    SmartPtr<Object> mView;  // the selection-view manager's current view
    SmartPtr<GraphicsSys> mGraphics;
    SmartPtr<SoundSys> mSound;
    SmartPtr<InputMgr> mInput;
    Object* mStatsPoster = nullptr;
    String mRegionMgrType;
    // A demo file (system path): recorded from the server's datagrams while
    // connected, or played instead of a server when mDemoPlayback is set.
    String mDemoPath;
    bool mDemoPlayback = false;
    // The address of this process's own server, asked of the frame when a
    // server hands its clients over to it (null: none).
    String (*mOwnServerAddress)(void* frame) = nullptr;
};

class Client : public Object, public InputRecClient {
    NS_DECLARE_CLASS(Client, Object)
public:
    // Seconds an on-screen message stays up.
    static constexpr float kMessageSeconds = 3.0f;

    ~Client() override = default;

    // Appends an on-screen message {text, kind, kMessageSeconds}.
    void AddMessage(const String& text, int32 kind) override = 0;
    // Makes the message display refresh when it is up.
    void RefreshMessages() override = 0;
    SmartPtr<InputMgr> GetRecorderInputMgr() const override { return mInputMgr; }

    // ---- what the client frame drives ----
    // True when the client is ready; registers its script globals.
    virtual bool Init(const ClientInitArgs& args) = 0;
    virtual void FinishStartup() = 0;
    virtual void Update(float deltaSeconds) = 0;
    // Starts connecting (noAddress: the caller gave no address of its own).
    virtual void Connect(const String& address, bool noAddress) = 0;
    // The session's shutdown step.
    virtual void Shutdown() = 0;

    // ---- states ----
    virtual bool IsIdle() const = 0;  // disconnected
    virtual bool IsJoining() const = 0;
    virtual bool IsLoading() const = 0;
    virtual bool IsInLevel() const = 0;
    // A demo being played reached its end.
    virtual bool IsDemoPlaybackOver() const { return false; }
    // Raised and lowered around modal screens.
    virtual int32 GetLockCount() const = 0;
    // 1 when it has none.
    virtual float GetTimeDilation() const = 0;
    // The current loading fraction (0 to 1); negative when nothing loads.
    virtual float GetLoadingProgress() const = 0;

    // ---- its world and systems (null while it has none) ----
    virtual Context* GetWorld() const = 0;
    virtual GraphicsSys* GetGraphicsSys() const = 0;
    virtual SoundSys* GetSoundSys() const = 0;

    // ---- window and display ----
    // Sets the view's aspect ratio for a non-zero size and tells its
    // graphics system.
    virtual void SetClientSize(int32 width, int32 height) = 0;
    // The two refreshes after a display change.
    virtual void RefreshAfterDisplayChange() = 0;
    virtual void RefreshView() = 0;
    // Before a new level, and before a hand-over to or from the editor.
    virtual void PrepareForLevel() = 0;
    virtual void PrepareForHandOver() = 0;

    // ---- the in-game editor (present only while it runs) ----
    virtual bool IsEditorActive() const = 0;
    // True when the editor handled the window message.
    virtual bool EditorWindowMessage(uint32 message, uint64 wParam, int64 lParam) = 0;
    virtual void EditorClientSize(uint64 window, int32 width, int32 height, bool busy) = 0;
    virtual void EditorDeviceReset() = 0;

    // ---- drawing ----
    // Draws the frame's views; false when nothing was drawn.
    virtual bool Render() = 0;

    SmartPtr<InputMgr> mInputMgr;
};

class NullClient : public Client {
    NS_DECLARE_CLASS(NullClient, Client)
public:
    struct Message {
        String text;
        int32 kind;
        float seconds;
    };

    void AddMessage(const String& text, int32 kind) override { mMessages.push_back({text, kind, kMessageSeconds}); }
    void RefreshMessages() override { ++mRefreshCount; }

    bool Init(const ClientInitArgs& args) override {
        mGraphics = args.mGraphics;
        mSound = args.mSound;
        mInputMgr = args.mInput;
        return true;
    }
    void FinishStartup() override {}
    void Update(float) override { ++mUpdateCount; }
    void Connect(const String&, bool) override {}
    void Shutdown() override {
        mGraphics = SmartPtr<GraphicsSys>();
        mSound = SmartPtr<SoundSys>();
    }
    bool IsIdle() const override { return true; }
    bool IsJoining() const override { return false; }
    bool IsLoading() const override { return false; }
    bool IsInLevel() const override { return false; }
    int32 GetLockCount() const override { return mLockCount; }
    float GetTimeDilation() const override { return 1.0f; }
    float GetLoadingProgress() const override { return -1.0f; }
    Context* GetWorld() const override { return nullptr; }
    GraphicsSys* GetGraphicsSys() const override { return mGraphics.Get(); }
    SoundSys* GetSoundSys() const override { return mSound.Get(); }
    void SetClientSize(int32 width, int32 height) override {
        mClientWidth = width;
        mClientHeight = height;
    }
    void RefreshAfterDisplayChange() override {}
    void RefreshView() override {}
    void PrepareForLevel() override {}
    void PrepareForHandOver() override {}
    bool IsEditorActive() const override { return false; }
    bool EditorWindowMessage(uint32, uint64, int64) override { return false; }
    void EditorClientSize(uint64, int32, int32, bool) override {}
    void EditorDeviceReset() override {}
    bool Render() override { return false; }

    std::vector<Message> mMessages;
    uint32 mRefreshCount = 0;
    uint32 mUpdateCount = 0;
    int32 mLockCount = 0;
    int32 mClientWidth = 0;
    int32 mClientHeight = 0;
    SmartPtr<GraphicsSys> mGraphics;
    SmartPtr<SoundSys> mSound;
};

inline ObjectType* Client::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<Client, true>("/NE/Types/Engine/", "ClientInterface", &Object::GetTypeDesc);
}
inline ObjectType* NullClient::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<NullClient, false>("/NE/Types/Engine/", "NullClient", &Client::GetTypeDesc);
}
