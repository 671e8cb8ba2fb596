#pragma once
// The least of the game rules that the application frame uses: the global
// time scale and slow-motion factor applied to every frame delta, and the
// end-of-frame step that carries out a level request queued by scripts.
// Without a game module nothing is ever queued.

// Applied to every frame delta; 1 at start.
inline float gTimeScale = 1.0f;
// Applied to the delta in the slow-motion delta mode; 1 at start.
inline float gSlomoFactor = 1.0f;

class Framework;

// Carries out an open-level request queued during the frame (none here).
inline void GameRulesEndOfFrame(Framework& /*frame*/) {}

// The global game-configuration reference is released during Shutdown.
inline void ReleaseGameConfig() {}
