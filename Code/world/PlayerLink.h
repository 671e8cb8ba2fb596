#pragma once
// PlayerLink: what the world's region asks of a player object beyond
// WorldPlayer's world and locality (world/WorldPlayer.h): its avatar, its connection, its id, its
// camera controller's feedback operations and the remote calls that carry
// feedback to a remote machine. A player class implements it beside
// HumanPlayer; a player that does not answers as one without avatar or
// connection.
#include "Base/Math/Vector.h"
#include "Base/SmartPtr.h"
#include "Base/Types.h"
#include "resources/ResourceRef.h"
#include "types/Object.h"

class Object;
struct CameraShakeEvent;
struct ForceFeedbackEvent;
struct SoundPlayRecord;

class PlayerLink {
public:
    virtual ~PlayerLink() = default;
    // The avatar the player drives (null: none).
    virtual void GetAvatar(WeakPtr<Object>& out) const { out.Reset(); }
    // The connection of a remote player (-1: none).
    virtual int32 GetConnectionIndex() const { return -1; }
    virtual int32 GetPlayerID() const { return -1; }
    virtual void SetCameraEnabled(bool enabled) {}
    // The player's camera controller on this machine.
    virtual void OnForceFeedback(const ForceFeedbackEvent& event) {}
    virtual void OnCameraShake(const CameraShakeEvent& event) {}
    // Remote calls to the player's machine; the shake travels as the bytes
    // of its serialised form.
    virtual void CallForceFeedback(const ForceFeedbackEvent& event) {}
    virtual void CallCameraShake(const uint8* data, uint32 size) {}
    // The remote call that has the player's client play a sound.
    virtual void CallPlaySound(const SoundPlayRecord& record) {}
    // A companion avatar and a spawn animation handed over by a spawn point.
    virtual void SetAttachedAvatar(const SmartPtr<Object>& avatar) {}
    virtual void SetSpawnAnimation(const TypeRes& animation) {}
};

// The player object's link (null for a null object or one without a link).
inline PlayerLink* GetPlayerLink(Object* player) { return dynamic_cast<PlayerLink*>(player); }
