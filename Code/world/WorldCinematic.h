#pragma once
// WorldCinematic: a cinematic as the world's region sees it: whether it
// leaves the player's camera alone (such a cinematic never becomes the
// region's playing cinematic). The cinematics' Cinematic implements it.
#include "types/Object.h"

class WorldCinematic {
public:
    virtual ~WorldCinematic() = default;
    virtual bool LeavesCameraFree() const = 0;
};

// The object as a cinematic (null: no object, or not a cinematic).
inline const WorldCinematic* GetWorldCinematic(const Object* object) {
    return dynamic_cast<const WorldCinematic*>(object);
}
