#pragma once
// BaseAvatar ("/NE/Types/Engine/BaseAvatar"): the least of a player's avatar
// that the session layer relies on: the player and faction it belongs to,
// health, the movement mode, whether this machine controls it, and the
// places where moves and requests that arrive from the other side are
// played. The avatar's own controllers (motion, input, wall slide,
// inventory, game actions) are not built yet; the receiving operations here
// count what they were given so that the routing can be checked.
#include "Base/Math/Vector.h"
#include "Base/Symbol.h"
#include "world/Entity.h"

struct AvatarProperties;
struct PostProcessInfo;

class BaseAvatar : public Entity {
    NS_DECLARE_CLASS(BaseAvatar, Entity)
public:
    BaseAvatar() = default;

    virtual void SetPlayer(const WeakPtr<Object>& player, int32 connection, Symbol faction) {
        mPlayer = player;
        mConnection = connection;
        mFaction = faction;
    }
    Object* GetPlayer() const { return mPlayer.Get(); }
    Symbol GetFaction() const { return mFaction; }
    void SetFaction(Symbol faction) { mFaction = faction; }
    virtual void TakeTransferableState(BaseAvatar& from) {}
    virtual bool IsDeadType() const { return false; }
    virtual int32 GetHealth() const { return mHealth; }
    virtual int32 GetMaxHealth() const { return mMaxHealth; }
    virtual void SetMovementMode(int32 mode) { mMovementMode = mode; }
    int32 GetMovementMode() const { return mMovementMode; }
    virtual void SetControlEnabled(bool enabled) { mControlEnabled = enabled; }
    // True where the avatar's moves are decided (the controlling client).
    virtual bool HasLocalControl() const { return mLocalControl; }
    void SetLocalControl(bool local) { mLocalControl = local; }
    // The avatar takes player input (the engine's base avatar does not).
    virtual bool TakesPlayerInput() const { return mTakesPlayerInput; }
    virtual bool IsKilled() const { return false; }
    virtual bool IsDoingStruggle() const { return false; }
    virtual bool IsDoingFinisher() const { return false; }
    // The avatar's game-action controller (null: none).
    virtual Object* GetGameActionController() const { return mGameActions.Get(); }
    void SetGameActionController(const SmartPtr<Object>& controller) { mGameActions = controller; }
    // A move or request that arrived for this avatar (the remote call's
    // number); the controllers that play it come with the avatar classes.
    virtual void OnRemoteMove(int32 call) { ++mMovesPlayed; mLastMove = call; }

    // What the world framework asks of an avatar: its player as a handle,
    // whether this machine drives it, its damage scale, hit parts, the
    // movement restrictions a spawn hands it and the spawn hooks. The base
    // answers as an avatar without hit parts or restrictions.
    virtual void GetPlayer(WeakPtr<Object>& out) const { out = mPlayer; }
    void SetPlayer(const WeakPtr<Object>& player) { mPlayer = player; }
    virtual bool IsLocallyControlled() const { return HasLocalControl(); }
    virtual float GetDamageScale(int32 kind) const { return 1.0f; }
    // The position of a hit part; the avatar's own position without parts.
    virtual Vector GetHitPartPosition(int32 part) const { return GetPosition(); }
    // Fills the query's part index and name; false when no part was met.
    virtual bool ResolveHitPart(HitPartQuery& query) { return false; }
    virtual void ApplyAvatarProperties(const AvatarProperties& properties) {}
    // The spawn hooks: the two controller hooks of a companion avatar and
    // the hook that runs after the avatar was spawned.
    virtual void PrepareController() {}
    virtual void PrepareControllerInput() {}
    virtual void OnPostSpawn() {}
    // The post-process settings of the avatar's view (false: it has none).
    virtual bool GetPostProcess(PostProcessInfo& out) const { return false; }
    virtual void SetPostProcess(const PostProcessInfo& settings) {}
    // The controller's notice that the world's playing cinematic changed.
    virtual void OnPlayingCinematicChanged() {}

    bool mTakesPlayerInput = false;
    int32 mHealth = 0;
    int32 mMaxHealth = 0;
    int32 mMovesPlayed = 0;
    int32 mLastMove = 0;

private:
    WeakPtr<Object> mPlayer;
    SmartPtr<Object> mGameActions;
    int32 mConnection = -1;
    Symbol mFaction;
    int32 mMovementMode = 0;
    bool mControlEnabled = true;
    bool mLocalControl = false;
};

inline ObjectType* BaseAvatar::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<BaseAvatar, false>("/NE/Types/Engine/", "BaseAvatar", &Entity::GetTypeDesc);
}
