#pragma once
// GameActionPlayer: what an avatar's game-action controller asks of the human
// player who drives the avatar: the avatar it drives, the player's HUD status
// (its action prompts) and the remote calls that carry the avatar's game
// actions between the player's client and the server. The session's
// HumanPlayer implements it.
#include "Base/Array.h"
#include "Base/SmartPtr.h"
#include "types/Object.h"

class HudStatus;
struct GameActionBinding;

class GameActionPlayer {
public:
    virtual ~GameActionPlayer() = default;
    // The avatar the player drives (null: none).
    virtual SmartPtr<Object> GetDrivenAvatar() const = 0;
    // The player's HUD status (null: the player is in no world).
    virtual HudStatus* GetHudStatus() = 0;
    // The player's client asks the server for the avatar's constant actions.
    virtual void CallRequestConstantActions() = 0;
    // The server hands the player's client the avatar's constant actions.
    virtual void CallAddPotentialActions(const Array<WeakPtr<Object>>& actions) = 0;
    // The use, the release and the beginning of a bound game action.
    virtual void CallUseGameAction(const GameActionBinding& binding) = 0;
    virtual void CallReleaseGameAction(const GameActionBinding& binding) = 0;
    virtual void CallBeginGameAction(const GameActionBinding& binding) = 0;
};

// The object as a player who drives avatars (null: no object, or none).
inline GameActionPlayer* GetGameActionPlayer(Object* object) { return dynamic_cast<GameActionPlayer*>(object); }
