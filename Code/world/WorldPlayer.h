#pragma once
// WorldPlayer: a human player as the world's region sees it. The region keeps
// every object that is one in its list of human players, hands it the world
// it joins (an empty handle when it leaves), runs its work of a frame on the
// master or the replica side and asks whether it is this machine's local
// player. The session's HumanPlayer implements it.
#include "Base/SmartPtr.h"
#include "types/Object.h"

class Context;

class WorldPlayer {
public:
    virtual ~WorldPlayer() = default;
    virtual bool IsLocal() const = 0;
    virtual void SetContext(const WeakPtr<Context>& world) = 0;
    virtual void UpdateMasterFrame(float dt) = 0;
    virtual void UpdateReplicaFrame(float dt) = 0;
};

// The object as a human player (null: no object, or not a human player).
inline WorldPlayer* GetWorldPlayer(Object* object) { return dynamic_cast<WorldPlayer*>(object); }
inline const WorldPlayer* GetWorldPlayer(const Object* object) { return dynamic_cast<const WorldPlayer*>(object); }
