#pragma once
// HumanPlayer ("/NE/Types/Engine/HumanPlayer"): a player driven by a person
// at a client. The server makes one master per joining client; every client
// holds a replica of every human player, and exactly one replica per client
// is local (MakeLocal). The player carries its identity (id, team, online
// id, private slot, ready flag, statistics), the connections that reach the
// other side, the voice-chat state and the remote calls through which the
// person's client and the server talk about the person's avatar
// (session/HumanPlayerCalls.h).
//
// Which way a call travels follows the role: a replica (2, 4, 6) sends on
// the server connection, a master (1, 3, 5) on the client connection.
#include "Base/Array.h"
#include "game/GameActionPlayer.h"
#include "session/Player.h"
#include "world/WorldPlayer.h"

class BaseAvatar;

// The per-frame input summary the control step reads: the two look axes,
// their inversion flags and the movement vector (x sideways, z forward).
struct PlayerInputState {
    float mLookX = 0;
    float mLookY = 0;
    bool mInvertX = false;
    bool mInvertY = false;
    Vector mMove{0, 0, 0, 0};
};

class ReplicationMgr;
struct NoArgs;
struct BoolArgs;
struct MotionStateArgs;
struct MotionAnglesArgs;
struct PlayerInputArgs;
struct ForceFeedbackArgs;
struct ScreenEffectArgs;
struct PlaySoundArgs;
struct DebugDamageArgs;
struct GameActionBindingArgs;
struct WallSlideLedgeArgs;
struct WallSlideTransitionArgs;
struct WallSlideAttachArgs;
struct WallSlideFlagsArgs;
struct ResetOwnerMotionArgs;
struct FinisherStateArgs;
struct UnitVectorArgs;
struct DamageReportArgs;
struct DealDamageArgs;
struct ApplyForceArgs;
struct JumpArgs;
struct RootActionArgs;
struct HitRequestArgs;
struct SyncAmmoArgs;
struct WeaponActionArgs;
struct KnockbackArgs;
struct PotentialActionsArgs;

class HumanPlayer : public Player, public WorldPlayer, public GameActionPlayer {
    NS_DECLARE_CLASS(HumanPlayer, Player)
public:
    HumanPlayer();
    ~HumanPlayer() override;

    // The player's work of a frame on the master side and on the replica side.
    void UpdateMasterFrame(float dt) override {}
    void UpdateReplicaFrame(float dt) override {}
    void SetContext(const WeakPtr<Context>& world) override { Player::SetContext(world); }
    virtual int32 GetClientConnection() const { return mClientConnection; }
    // The per-frame control step: spectating turns the camera controller's
    // view, the fly camera moves the camera, the avatar takes the input.
    virtual void UpdateControl(float dt, const PlayerInputState& input);

    // ---- Player ----
    bool IsLocal() const override { return mIsLocal; }
    bool IsHuman() const override { return true; }
    int32 GetServerConnection() const override { return mServerConnection; }
    bool IsFlyCameraActive() const override { return mFlyCamera; }
    bool HasClientChannel() const override { return bool(mClientChannel); }
    bool HandleInput(const InputEvent& event) override;
    const String& GetOnlineId() const override { return mOnlineId.Get(); }
    bool IsInPrivateSlot() const override { return mInPrivateSlot.Get(); }
    void RequestHit(ObjectType* projectile, const WeakPtr<Object>& target, const Vector& position) override;
    void OnAvatarAssigned() override;

    // ---- Object ----
    void RegisterPorts() override;
    void OnAddedToRegion() override;
    void StartReplica() override;
    void SerializeProperties(Archive& archive) override;
    void Replicate(Archive& archive) override;

    // ---- identity (the server sets these when a client joins) ----
    int32 GetPlayerId() const { return mPlayerId.Get(); }
    void SetPlayerId(int32 id) { mPlayerId.Set(id); }
    uint8 GetTeam() const { return mTeam.Get(); }
    void SetTeam(uint8 team) { mTeam.Set(team); }
    void SetOnlineId(const String& id) { mOnlineId.Set(id); }
    void SetInPrivateSlot(bool inPrivateSlot) { mInPrivateSlot.Set(inPrivateSlot); }
    bool IsReady() const { return mIsReady.Get(); }
    // Asks the server to set the ready flag (remote call SetReady).
    void SetPlayerIsReady(bool ready);
    // Sets the voice channel (fires its change callback when bound).
    void SetVoiceChannel(uint16 channel) { mVoiceChannel = channel; }
    uint16 GetVoiceChannel() const { return mVoiceChannel.Get(); }
    bool IsVoiceMuted() const { return mVoiceMuted.Get(); }
    Object* GetStats() const { return mStats.Get(); }
    void SetStats(const WeakPtr<Object>& stats) { mStats.Assign(stats); }

    // ---- locality and connections ----
    // Marks this object as the person at this process; once set it stays.
    void MakeLocal();
    // Same as MakeLocal for true; false is ignored (a player never stops
    // being local).
    void SetLocal(bool local) {
        if (local) MakeLocal();
    }
    // Server side: the connection of the player's client and the manager
    // that carries its calls.
    void SetConnection(int32 clientConnection, const WeakPtr<ReplicationMgr>& replication);
    // Client side: the client's event channel (fired when the player's
    // avatar arrives), the connection to the server and the manager.
    void SetupLocalPlayer(const SmartPtr<Object>& clientChannel, int32 serverConnection,
                          const WeakPtr<ReplicationMgr>& replication);
    ReplicationMgr* GetReplicationMgr() const;
    // The connection calls go out on: the server connection for a replica,
    // the client connection for a master.
    int32 GetConnection() const;

    // ---- avatar ----
    // Makes avatar this player's avatar; transfer hands the old avatar's
    // transferable state on.
    void AssignAvatar(const WeakPtr<Object>& avatar, bool transfer);
    // AssignAvatar, then the life state becomes alive unless the avatar is
    // of the dead kind.
    void ControlAvatar(const WeakPtr<Object>& avatar, bool transfer);
    // Fraction 0..1 of the avatar's health; 0 without an avatar.
    float GetHealthAsPercentage() const;

    // ---- per-frame control ----
    void ToggleFlyCamera();
    void SetFlags(uint32 flags) { mFlags = flags; }
    bool HasFlag(uint32 mask) const { return (mFlags & mask) != 0; }
    void SetSpawnPoint(const WeakPtr<Object>& point) { mSpawnPoint = point; }
    Object* GetSpawnPoint() const { return mSpawnPoint.Get(); }

    float mSpectateHeadingMultiplier = 1.0f;
    float mSpectatePitchMultiplier = 0.6f;

    // Change trackers, readable by tests and the replication layer.
    const ChangeTracker& GetPlayerIdTracker() const { return mPlayerId.mTracker; }
    const ChangeTracker& GetTeamTracker() const { return mTeam.mTracker; }
    const ChangeTracker& GetOnlineIdTracker() const { return mOnlineId.mTracker; }
    const ChangeTracker& GetPrivateSlotTracker() const { return mInPrivateSlot.mTracker; }
    const ChangeTracker& GetReadyTracker() const { return mIsReady.mTracker; }

    // ---- remote calls (session/HumanPlayerCalls.cpp) ----
    // What each one does where it arrives; the records and the senders are
    // in session/HumanPlayerCalls.h. Each receiver acts only on the objects
    // that exist; a missing one makes it a no-op.
    void SendMotionState(const MotionStateArgs& args);               // 1
    void SendMotionAngles(const MotionAnglesArgs& args);             // 2
    void SendPlayerInput(const PlayerInputArgs& args);               // 3
    void SendControllerInput(const PlayerInputArgs& args);           // 4
    void SendForceFeedback(const ForceFeedbackArgs& args);           // 5
    void ShowScreenEffect(const ScreenEffectArgs& args);             // 6
    void PlaySound(const PlaySoundArgs& args);                       // 7
    void DebugDamageAvatar(const DebugDamageArgs& args);             // 8
    void SetReady(const BoolArgs& args);                             // 9
    void UseGameAction(const GameActionBindingArgs& args);           // 10
    void ReleaseGameAction(const GameActionBindingArgs& args);       // 11
    void BeginGameAction(const GameActionBindingArgs& args);         // 12
    void WallSlideLedgeAction(const WallSlideLedgeArgs& args);       // 13
    void WallSlideTransition(const WallSlideTransitionArgs& args);   // 14
    void WallSlideAttach(const WallSlideAttachArgs& args);           // 15
    void WallSlideFlags(const WallSlideFlagsArgs& args);             // 16
    void ResetOwnerMotion(const ResetOwnerMotionArgs& args);         // 17
    void SetFinisherAnimationState(const FinisherStateArgs& args);   // 18
    void SendInventoryDirection(const UnitVectorArgs& args);         // 19
    void ReportDamage(const DamageReportArgs& args);                 // 20
    void DealDamage(const DealDamageArgs& args);                     // 21
    void SetVoiceMuted(const BoolArgs& args);                        // 22
    void ApplyForce(const ApplyForceArgs& args);                     // 23
    void PerformJump(const JumpArgs& args);                          // 24
    void PerformRootAction(const RootActionArgs& args);              // 25
    void ApplyHitRequest(const HitRequestArgs& args);                // 26
    void SyncWeaponAmmo(const SyncAmmoArgs& args);                   // 27
    void PlayWeaponAction(const WeaponActionArgs& args);             // 28
    void Knockback(const KnockbackArgs& args);                       // 29
    void RequestConstantActions(const NoArgs& args);                 // 30
    void AddPotentialActions(const PotentialActionsArgs& args);      // 31
    void SendInventoryRequest(const BoolArgs& args);                 // 32

    // ---- GameActionPlayer (session/HumanPlayerCalls.cpp) ----
    SmartPtr<Object> GetDrivenAvatar() const override { return GetAvatar(); }
    HudStatus* GetHudStatus() override { return Player::GetHudStatus(); }
    void CallRequestConstantActions() override;
    void CallAddPotentialActions(const Array<WeakPtr<Object>>& actions) override;
    void CallUseGameAction(const GameActionBinding& binding) override;
    void CallReleaseGameAction(const GameActionBinding& binding) override;
    void CallBeginGameAction(const GameActionBinding& binding) override;

    // Sends call Method with args to the other side (the connection of
    // GetConnection) through the player's replication manager; false when
    // nothing was sent or run.
    template <auto Method, class Record>
    bool SendCall(const Record& args, bool delta = false);
    // How many times call number (1..32) ran its receiver on this object.
    uint32 GetCallsReceived(int32 call) const { return call >= 1 && call <= 32 ? mCallsReceived[call - 1] : 0; }
    // The other human players of the world a relayed move of this player
    // goes to: those whose avatar is not controlled here and is not the
    // mover's own.
    Array<HumanPlayer*> CollectRelayTargets() const;

private:
    // Counts a receipt and answers the player's avatar (null without one).
    BaseAvatar* Received(int32 call);
    // A relayed move: played here unless the avatar is controlled here (it
    // was played where it was decided); on the server it then goes on to
    // every other client.
    template <auto Method, class Record>
    void PlayRelayed(const Record& args, int32 call);
    void UpdateVoice();
    // The local player tells the server when this machine's user mutes or
    // unmutes it (every half second).
    void SchedulePollVoiceMute();
    void PollVoiceMute();
    void OnVoiceChanged16(const uint16& newValue, const uint16& oldValue) { UpdateVoice(); }
    void OnVoiceChangedBool(const bool& newValue, const bool& oldValue) { UpdateVoice(); }

    bool mFlyCamera = false;
    float mFlyAngles[2] = {0, 0};  // the fly camera's heading and pitch, degrees
    int32 mClientConnection = -1;
    int32 mServerConnection = -1;
    TrackedValue<int32> mPlayerId{-1};
    TrackedValue<uint8> mTeam{0};
    TrackedValue<String> mOnlineId;
    TrackedValue<bool> mInPrivateSlot{false};
    ReplicatedVar<uint16> mVoiceChannel{0};
    ReplicatedVar<bool> mVoiceMuted{true};
    SmartPtr<Object> mClientChannel;
    WeakPtr<ReplicationMgr> mReplicationMgr;
    uint32 mFlags = 0;
    TrackedValue<bool> mIsReady{false};
    bool mIsLocal = false;
    WeakPtr<Object> mSpawnPoint;
    uint32 mCallsReceived[32] = {};
    ReplicatedPtr mStats;
};

inline ObjectType* HumanPlayer::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<HumanPlayer, false>("/NE/Types/Engine/", "HumanPlayer", &Player::GetTypeDesc);
}
