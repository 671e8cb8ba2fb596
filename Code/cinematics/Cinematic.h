#pragma once
// Cinematic: what a client needs of a playing cinematic sequence that may
// take over the player's input: whether it takes the input, whether it
// passes the input on to the player, its own input filter, its camera's near
// plane, and its input handling. The sequence player itself lives with the
// cinematics; a client without cinematics never holds one.
#include "Base/SmartPtr.h"
#include "types/TypeDecl.h"

class InputFilter;
class KeyStateTable;
class Player;
struct InputEvent;

class Cinematic : public Object {
    NS_DECLARE_CLASS(Cinematic, Object)
public:
    ~Cinematic() override = default;
    // False when the sequence leaves the player's input alone.
    virtual bool TakesPlayerInput() const = 0;
    // True when the player keeps steering (the sequence only watches).
    virtual bool PassesInputToPlayer() const = 0;
    // Its own filter; null for the client's cinematic filter.
    virtual SmartPtr<InputFilter> GetInputFilter() const = 0;
    // The sequence's camera; null when it has none.
    virtual Object* GetCamera() const = 0;
    // The near plane of the sequence's camera.
    virtual float GetNearPlane() const = 0;
    // An input event together with the local player; true when used.
    virtual bool HandleInput(const InputEvent& event, Player* player) = 0;
    // The per-frame input of the sequence.
    virtual void UpdateInput(float dt, const KeyStateTable& keys) = 0;
};

inline ObjectType* Cinematic::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<Cinematic, true>("/NE/Types/Engine/", "CinematicInterface",
                                                           &Object::GetTypeDesc);
}
