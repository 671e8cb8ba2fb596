#pragma once
// ServerImpl: the server session, the authoritative side of a game. It listens
// through a net driver, admits clients through the join handshake (JOIN,
// challenge, reply, level sent, level loaded, playing), owns the server world
// (a Context and its region manager), opens levels into it, makes a player for
// every connection that has loaded the level and changes level together with
// every client. Everything runs on the main thread: the driver delivers its
// messages and connection losses from its own update, which Update calls.
//
// Registered at "/NE/Types/Engine/Server"; the frame makes it by that path.
//
// Hostile peers: a connection takes no slot and gets no answer larger than a
// challenge until it has echoed the challenge it was sent (the driver is told
// the peer is verified then). The JOIN's local-shortcut flag is honoured only
// for a connection the driver serves inside this process.
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "Base/Array.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Types.h"
#include "net/GameStatsSink.h"
#include "resources/LevelRecords.h"
#include "session/Server.h"
#include "world/OpenLevelArgs.h"

class BitReader;
class BitWriter;
class GameRules;
class HumanPlayer;
class NetDriver;
class ReplicationMgr;
struct NetEvent;

enum ConnectionState : int32 {
    CS_NEW = 0,
    CS_CHALLENGED = 1,
    CS_LEVEL_SENT = 2,
    CS_LEVEL_LOADED = 3,
    CS_PLAYING = 4,
    CS_CHANGE_ANNOUNCED = 5,
    CS_CHANGE_READY = 6,
};

// One client connection as the server knows it.
struct ServerConnection {
    int32 index = -1;  // the driver's connection index; also the player id
    int32 state = CS_NEW;
    String name;
    String desiredAvatar;
    uint16 challenge = 0;
    String onlineId;
    bool privateSlot = false;
    bool memberRegistered = false;
    // The join's tail: the level state was sent and the client has not yet
    // said that it restored the level; its fence request waits until then.
    bool restorePending = false;
    bool fenceRequested = false;
};

// A request to the world's level loading: what to load (0 the level of a
// level change, 3 the level's own state), the level and the state carried
// with it.
struct ServerLevelLoad {
    int32 kind = 3;
    ObjectType* level = nullptr;
    LevelSaveState state;
};
// Carries out a load in the world and calls done when it is complete (at
// once or on a later frame).
using ServerLevelLoader = std::function<void(Context& world, const ServerLevelLoad& load, std::function<void()> done)>;

class ServerImpl : public Server {
    NS_DECLARE_CLASS(ServerImpl, Server)
public:
    // Connections admitted without a matching-service session, and with a
    // session of match type 2.
    static constexpr uint32 kDefaultSlots = 16;
    static constexpr uint32 kLargeMatchSlots = 32;
    static constexpr float kJoinTimeout = 10.0f;
    static constexpr float kPlayTimeout = 4.0f;

    ServerImpl();
    ~ServerImpl() override;

    // ---- Server front ----
    bool Listen(Framework* frame, const SmartPtr<Object>& view, const WeakPtr<Object>& graphics,
                const SmartPtr<Object>& driver, const String& address, bool createReplication) override;
    const SmartPtr<Object>& GetDriver() const override { return mDriverObject; }
    void Update(float deltaSeconds) override;
    bool HasPendingWork() const override { return IsLevelLoading() || mWorldLoading; }
    bool IsReady() const override { return mWorld && !HasPendingWork(); }
    bool IsRequestBusy() const override { return IsChangingLevel(); }
    bool IsRunning() const override { return mDriver != nullptr; }
    bool HasRegionMgrOfType(const char* typePath) const override;
    Context* GetWorld() override { return mWorld.Get(); }
    RegionMgr* GetRegionMgr() override;
    void OpenLevel(const OpenLevelArgs& args, bool reuseRegionMgr) override;
    void SetOpenLevelArgs(const OpenLevelArgs& args) override { mRequest = args; }
    void StopAcceptingOldClients() override {}
    void MarkOnline() override {}
    void FinishDriverChange() override {}
    void GetSessionDescription(String& out) const override;
    String GetNetAddress() const override;
    uint32 GetConnectionCount() const override { return uint32(mConnections.size()); }
    void DisconnectAll(const String& reason) override { SendShutdown(reason); }
    void SetClosing(bool closing) override { mClosing = closing; }
    bool IsClosing() const override { return mClosing; }
    void Stop() override;
    void StopSession(bool final) override;
    void AdvanceLoading(int64 deadlineTicks) override;
    void Close(bool save, bool silent) override;

    // ---- control messages and connections ----
    void HandleMessage(const NetEvent& event);
    void OnConnectionLost(const NetEvent& event);
    // SMSG_SHUTDOWN to every connection; the next update drops them all.
    void SendShutdown(const String& text);
    void SetStandby(bool standby) { mStandby = standby; }
    bool IsStandby() const { return mStandby; }
    ServerConnection* FindConnection(int32 index);
    ServerConnection* FindListed(int32 index);
    const std::vector<ServerConnection>& GetConnections() const { return mConnections; }
    const std::vector<ServerConnection>& GetPendingConnections() const { return mPending; }
    HumanPlayer* GetPlayer(int32 index) const;
    // Puts a connection record in place as it stands (listed: accepted, else
    // pending), replacing one of the same index; for tests that start from a
    // given state.
    void PlaceConnection(const ServerConnection& record, bool listed);
    uint32 GetPlayerCount() const { return uint32(mPlayers.size()); }
    // The matching service removed the member of a connection.
    void OnMemberKicked(int32 index);
    // How many connections may be accepted now.
    uint32 GetSlotCount() const;

    // ---- levels ----
    uint16 GetLevelSequence() const { return mLevelSequence; }
    bool IsLevelLoading() const { return mLevelPending; }
    bool IsChangingLevel() const;
    bool HasLevelStarted() const { return mLevelStarted; }
    bool HasReachedFence() const { return mFenceReached; }
    // Announces a change to the next level (SMSG_LEVEL_CHANGE to all); the
    // level opens once every connection is ready.
    void OnLevelChange(ObjectType* nextLevel, const LevelSaveState& carried);
    void SetLoadingVideo(ObjectType* video) { mLoadingVideo = video; }
    // Game rules of the running level changed: SMSG_SET_GAME_RULES to all.
    void SetGameRules(const OpenLevelArgs& args);
    void SetLevelLoader(ServerLevelLoader loader) { mLoader = std::move(loader); }
    ReplicationMgr* GetReplicationMgr() const { return mReplication.Get(); }
    NetDriver* GetNetDriver() const { return mDriver; }

private:
    // Connections (ServerImplConnections.cpp).
    ServerConnection& GetPendingRecord(int32 index);
    void HandleChallengeReply(int32 index, BitReader& in, bool shortForm);
    void Accept(ServerConnection& record);
    void AddConnection(const ServerConnection& record);
    void SendOpenLevel(ServerConnection& record, bool editing);
    void SendLevelInfo(ServerConnection& record, bool editing);
    void FillLevelStartInfo(LevelOpenRecord& info, bool editing) const;
    void StartPlayer(ServerConnection& record, bool newReplicationConnection);
    SmartPtr<HumanPlayer> CreatePlayer(const ServerConnection& record);
    void RejectConnection(int32 index, uint32 reason, const String* text = nullptr);
    // Slot check and member registration of a verified connection; false
    // when it was rejected.
    bool TakeSlot(ServerConnection& record);
    void ReleaseMember(int32 index);
    GameRules* GetRunningGameRules();
    // The player-left message of the running game rules for a name (the
    // rules' text, empty without rules).
    String PlayerLeftMessage(GameRules& rules, const String& name);
    void RemoveConnection(int32 index);
    void RemovePending(int32 index);
    void DropAllConnections();
    // Every record, player and replication connection goes, without messages.
    void ForgetConnections();
    void DestroyPlayer(int32 index);
    void CheckChangeComplete(int32 leaving);
    void Send(int32 index, BitWriter& message, int32 flags);
    void SetTimeout(int32 index, float seconds);
    void HandleLeave(int32 index);
    void OnFenceReached();
    // The running level's state (saved and removed objects, the level, the
    // loading video) to a client that has loaded the level.
    void SendLevelState(ServerConnection& record);
    void SendFence(ServerConnection& record);

    // Levels (ServerImplWorld.cpp).
    void CreateWorld(const OpenLevelArgs& args);
    void DestroyWorld();
    void StartLevel();
    void BeginPlay();
    void OnAllChangeReady();
    void OnLevelChangeLoaded();
    void RunLoad(const ServerLevelLoad& load, void (ServerImpl::*done)());
    // Without a loader of its own the server loads the level into its world
    // through the world's create message, a little every frame; false when
    // there is nothing to load (the load then counts as done at once).
    bool LoadIntoWorld(const ServerLevelLoad& load, void (ServerImpl::*done)());
    void OnWorldLoadDone();
    String GetGameRulesPath() const;
    // Makes the running level's game rules when its content made none.
    void CreateGameRules();
    // Reopening the running level from a save: the world stays and is
    // emptied for the save; false when the level has to open anew.
    bool ReuseWorldForSave(const OpenLevelArgs& args, const SmartPtr<Object>& save);

    Framework* mFrame = nullptr;
    SmartPtr<Context> mWorld;
    SmartPtr<Object> mDriverObject;
    NetDriver* mDriver = nullptr;
    int32 mHandlers[2] = {0, 0};
    SmartPtr<ReplicationMgr> mReplication;
    // The sink of every world the server makes (a recorder while ("Client",
    // "EnableGameStats") was on when the first world was made).
    SmartPtr<GameStatsSink> mStatsSink;
    std::vector<ServerConnection> mConnections;
    std::vector<ServerConnection> mPending;
    std::vector<int32> mDropped;
    std::map<int32, SmartPtr<HumanPlayer>> mPlayers;
    int32 mLastAccepted = -1;
    Array<String> mNamesLeft;

    OpenLevelArgs mRequest;
    ObjectType* mLevel = nullptr;
    ObjectType* mLoadingVideo = nullptr;
    ObjectType* mGameRulesType = nullptr;
    String mLevelPath;
    String mLevelName;
    String mPlayerSpawn;
    LevelSaveState mLevelStart;
    LevelSaveState mCurrent;
    // The save the running level was opened from (null handle: none).
    SmartPtr<Object> mSaveData;
    ObjectType* mNextLevel = nullptr;
    ServerLevelLoader mLoader;
    // The load running in the world: what to call when it ends, for which
    // world, and the saved state it reads (kept alive while it runs).
    void (ServerImpl::*mWorldLoadDone)() = nullptr;
    uint16 mWorldLoadSequence = 0;
    LevelSaveState mWorldLoadState;

    uint16 mLevelSequence = 0;
    float mLastDt = 0.0f;
    bool mStandby = false;
    bool mShutdownPending = false;
    bool mLevelPending = false;  // a world was made and its level is still to start
    bool mLevelStarted = false;
    bool mWorldLoading = false;  // a load runs in the world
    bool mFenceReached = false;
    bool mClientInPlay = false;
    bool mRestart = false;
    bool mClosing = false;
    // Cleared when the server goes: load completions check it.
    std::shared_ptr<bool> mAlive;
};
