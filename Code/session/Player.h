#pragma once
// Player ("/NE/Types/Engine/Player", abstract): a participant of a world. It
// has a name, controls one avatar, looks through one camera, owns one camera
// controller (a NullCameraController until a real one is made) and one HUD
// status object (made on first request, of a configurable type).
//
// A player exists on the server as the master and on every client as a
// replica; the name, the avatar and the life state replicate. The arrival
// of an avatar on a replica is seen through the avatar member's change
// callback (OnAvatarAssigned).
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Math/Vector.h"
#include "types/ReplicatedVar.h"
#include "types/TypeDecl.h"

class Archive;
class Camera;
class CameraControllerBase;
class Context;
class HudStatus;
struct InputEvent;

// Life states of a player.
enum PlayerLifeState : int32 { kPlayerDead = 0, kPlayerAlive = 1, kPlayerNoAvatarYet = 2 };

class Player : public Object {
    NS_DECLARE_CLASS(Player, Object)
public:
    Player();
    ~Player() override;

    // ---- the player's own operations ----
    virtual bool IsLocal() const { return false; }
    virtual bool IsHuman() const { return false; }
    virtual int32 GetServerConnection() const { return -1; }
    // Gives dt to the camera controller's per-frame update.
    virtual void UpdateCamera(float dt);
    virtual bool IsFlyCameraActive() const { return false; }
    virtual bool HasClientChannel() const { return false; }
    // True when the input was used.
    virtual bool HandleInput(const InputEvent& event) { return false; }
    virtual SmartPtr<Object> GetProfile() const { return SmartPtr<Object>(); }
    virtual const String& GetOnlineId() const = 0;
    virtual bool IsInPrivateSlot() const = 0;
    // Asks the server to apply a projectile type's hit to target at position.
    virtual void RequestHit(ObjectType* projectile, const WeakPtr<Object>& target, const Vector& position) = 0;
    // Resets the HUD status when there is one.
    virtual void OnAvatarAssigned();

    // ---- Object ----
    void OnAddedToRegion() override;
    void SerializeProperties(Archive& archive) override;
    void Replicate(Archive& archive) override;

    // ---- name, avatar, camera ----
    const String& GetPlayerName() const { return mName.Get(); }
    // Marks the name changed only when it differs.
    void SetPlayerName(const String& name) { mName.Set(name); }
    SmartPtr<Object> GetAvatar() const { return mAvatar.Get().Lock(); }
    // The camera while the camera is enabled, else the null handle.
    SmartPtr<Camera> GetCamera() const;
    void SetCameraEnabled(bool enabled) { mCameraEnabled = enabled; }
    bool IsCameraEnabled() const { return mCameraEnabled; }
    // Hands the camera to the avatar (when both exist and the camera is
    // enabled).
    void AttachCameraToAvatar();

    // ---- camera controller ----
    CameraControllerBase* GetCameraController() const;
    void SetCameraControllerType(ObjectType* type);
    ObjectType* GetCameraControllerType() const { return mCameraControllerType; }
    // Replaces the controller with one of type (or of the stored type when
    // type is null); the controller in place afterwards is bound to this
    // player either way.
    void CreateCameraController(ObjectType* type);

    // ---- HUD status ----
    // Made through the world's region on first use (of mHudStatusType, or
    // HudStatus itself); null without a world.
    HudStatus* GetHudStatus();
    void SetHudStatusType(ObjectType* type) { mHudStatusType = type; }

    // Rumbles the world's input devices (low and high motor strength, for
    // seconds); nothing without a world or an input manager.
    void PlayForceFeedback(float low, float high, float seconds);

    // ---- life state ----
    int32 GetLifeState() const { return mLifeState.Get(); }
    void ResetLifeState() { mLifeState.Set(kPlayerDead); }

    // ---- world ----
    void SetContext(const WeakPtr<Context>& world) { mContext = world; }
    Context* GetContext() const { return mContext.Get(); }
    const WeakPtr<Context>& GetContextHandle() const { return mContext; }

    // Change trackers, readable by tests and the replication layer.
    const ChangeTracker& GetNameTracker() const { return mName.mTracker; }
    const ChangeTracker& GetAvatarTracker() const { return mAvatar.mTracker; }
    const ChangeTracker& GetLifeStateTracker() const { return mLifeState.mTracker; }

protected:
    // Sets the avatar member (marks it and fires the change callback when
    // that is enabled).
    void AssignAvatarHandle(const WeakPtr<Object>& avatar) { mAvatar.AssignPtr(avatar); }
    void SetLifeState(int32 state) { mLifeState.Set(state); }
    void SetCameraHandle(const WeakPtr<Camera>& camera) { mCamera = camera; }
    static bool IsReplicaRole(int32 role) { return role == 2 || role == 4 || role == 6; }
    static bool IsMasterRole(int32 role) { return role == 1 || role == 3 || role == 5; }
    // Change callbacks fire only in a networked session and not in a world
    // shared by client and server.
    bool CallbacksEnabled() const;

private:
    void OnAvatarChanged(const WeakPtr<Object>& newAvatar, const WeakPtr<Object>& oldAvatar);

    WeakPtr<Context> mContext;
    WeakPtr<Camera> mCamera;
    TrackedValue<String> mName;
    ObjectType* mHudStatusType = nullptr;
    WeakPtr<Object> mHudStatus;
    SmartPtr<Object> mCameraController;
    ObjectType* mCameraControllerType = nullptr;
    ReplicatedVar<WeakPtr<Object>> mAvatar;
    bool mCameraEnabled = true;
    TrackedValue<int32> mLifeState{kPlayerNoAvatarYet};
};

inline ObjectType* Player::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<Player, false>("/NE/Types/Engine/", "Player", &Object::GetTypeDesc);
}
