#pragma once
// The game module's registered classes: the game-rules front and the least
// rules a level runs under when the game names none of its own.
struct TypeList;

void AddGameTypes(TypeList& list);

// The game-action classes (game/GameActions.h), registered with the input
// module's classes, after them.
void AddGameActionTypes(TypeList& list);
