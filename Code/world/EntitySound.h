#pragma once
// An entity's sound state. Entity holds it as one of its service records
// (world/Entity.h); an entity keeps nothing for sound yet (what it plays is
// the region manager's, RegionSound.cpp), so the record is where that state
// goes when it comes.
struct EntitySoundState {};
