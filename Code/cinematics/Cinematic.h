#pragma once
// Cinematic ("/NE/Types/Game/Cinematic"): a scripted scene played in the
// world. What the world and a client need of it: whether it leaves the
// player's camera alone (mFreeCam; such a cinematic never becomes the
// region's playing cinematic), whether it takes the player's input, whether
// it passes the input on to the player, its own input filter, its camera and
// that camera's near plane, and its input handling. The sequence player
// itself lives with the cinematics; this base takes no input and has no
// camera.
#include "Base/SmartPtr.h"
#include "input/InputFilter.h"
#include "world/Entity.h"
#include "world/WorldCinematic.h"

class KeyStateTable;
class Player;
struct InputEvent;

class Cinematic : public Entity, public WorldCinematic {
    NS_DECLARE_CLASS(Cinematic, Entity)
public:
    Cinematic() = default;

    // False when the sequence leaves the player's input alone.
    virtual bool TakesPlayerInput() const { return false; }
    // True when the player keeps steering (the sequence only watches).
    virtual bool PassesInputToPlayer() const { return false; }
    // Its own filter; null for the client's cinematic filter.
    virtual SmartPtr<InputFilter> GetInputFilter() const { return SmartPtr<InputFilter>(); }
    // The sequence's camera; null when it has none.
    virtual Object* GetCamera() const { return nullptr; }
    // The near plane of the sequence's camera.
    virtual float GetNearPlane() const { return 0.1f; }
    // An input event together with the local player; true when used.
    virtual bool HandleInput(const InputEvent& event, Player* player) { return false; }
    // The per-frame input of the sequence.
    virtual void UpdateInput(float dt, const KeyStateTable& keys) {}
    bool LeavesCameraFree() const override { return mFreeCam; }

    bool mFreeCam = false;
};

inline ObjectType* Cinematic::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<Cinematic, false>("/NE/Types/Game/", "Cinematic", &Entity::GetTypeDesc);
}
