#pragma once
// The least of the game rules that the application frame uses: the global
// time scale and slow-motion factor applied to every frame delta, the game
// rules object's pause queries, the game configuration reference and the
// queue of level requests made by scripts during a frame, which the frame
// carries out at its end. Without a game module nothing plays: no game
// rules exist, no configuration is found and nothing queues requests except
// the frame itself (a level refused while a save runs).
#include "Base/Array.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Types.h"
#include "resources/ResourceRef.h"
#include "types/Object.h"
#include "types/ObjectTypeRegistry.h"
#include "types/TypeDecl.h"
#include "world/OpenLevelArgs.h"

// Applied to every frame delta; 1 at start.
inline float gTimeScale = 1.0f;
// Applied to the delta in the slow-motion delta mode; 1 at start.
inline float gSlomoFactor = 1.0f;

class Context;
class ScriptCall;

constexpr const char* kGameConfigTypePath = "/NE/Types/GameRules/GameConfig";
// The least game rules (NullGameRules until the game registers its own).
constexpr const char* kDefaultGameRulesTypePath = "/NE/Types/GameRules/GameRules";

// The rules of the running game. A front (see Base/Seam.h) made by type
// path: content game rules derive from the class registered at
// "/NE/Types/GameRules/GameRules", which is NullGameRules
// (world/NullGameRules.h) until the game module's rules take it over.
class GameRules : public Object {
    NS_DECLARE_CLASS(GameRules, Object)
public:
    ~GameRules() override = default;
    virtual bool Paused() const = 0;
    virtual bool IsPauseMenuShowing() const = 0;
    // Asks for a pause (true) or for the end of one (false).
    virtual void RequestPause(bool pause) = 0;
    virtual bool IsPlayingOffline() const = 0;
    virtual void ShowPauseMenu() = 0;
    virtual bool IsPauseDisabled() const = 0;
    // The rules' work of a frame; the world and game state they play in.
    virtual void Update(float dt) {}
    virtual void SetContext(const WeakPtr<Context>& world) {}
    virtual void SetGameState(const WeakPtr<Object>& state) {}
    // Records the player's progress (value) and, with saveProfile, the profile.
    virtual void SaveProgress(int32 value, bool saveProfile, int32 slot) {}

    // ---- players of a session (the defaults: nothing happens) ----
    // The player type of human players; null: the server's default.
    virtual ObjectType* GetHumanPlayerType() const { return nullptr; }
    // A human player joined the game, or is leaving it (still alive).
    virtual void OnPlayerJoined(Object& player) {}
    virtual void OnPlayerLeft(Object& player) {}
    // The text shown when the named player has left (left empty: none), and
    // showing it.
    virtual void GetPlayerLeftMessage(const String& name, String& out) const {}
    virtual void ShowPlayerLeftMessage(const String& message, const String& name) {}
    virtual bool IsGameOver() const { return false; }

    // ---- a level's say (the defaults: the level starts as usual) ----
    // True when the rules start a level themselves: its level information
    // then fires nothing when it may start.
    virtual bool TakesOverLevelStart() const { return false; }
    // Runs a level's own control script; when it starts, the rules keep it
    // as their control script.
    virtual void RunControlScript(const ScriptCall& call) {}

    // ---- subtitles and spawns (the defaults: no HUD, nothing spawned) ----
    // Whether the rules show this subtitle text themselves.
    virtual bool WantsSubtitle(const String& text) const { return false; }
    // Shows the text (the empty text clears the display); true when shown
    // or when there is no HUD to show it on.
    virtual bool DisplaySubtitle(const String& text) { return true; }
    // Spawns the player's avatar when the level spawns its players.
    virtual void SpawnPlayer(const SmartPtr<Object>& player) {}
    // ---- what a client asks (the defaults: no pause of their own) ----
    virtual bool AllowsPauseMenu() const { return !IsPauseDisabled(); }
    // A hold from outside the game (a video, an invite dialog).
    virtual void SetExternalPause(bool hold) {}
    virtual bool IsExternallyPaused() const { return false; }
    virtual bool IsPaused() const { return Paused(); }
    virtual void SetPaused(bool paused) {}
    virtual void Resume() { RequestPause(false); }
    // A further condition on releasing an outside hold.
    virtual bool KeepsExternalPause() const { return false; }
    // A render-flag answer of the rules (the wireframe view); false.
    virtual bool QueryViewFlag() const { return false; }
    // The signed-in controller went away.
    virtual void OnControllerLost() {}
};

inline ObjectType* GameRules::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<GameRules, false>("/NE/Types/GameRules/", "GameRulesInterface",
                                                            &Object::GetTypeDesc);
}

// ---- Game configuration ------------------------------------------------------

// The global game-configuration reference (the null reference while none is
// chosen).
inline TypeRes& GetGameConfigRef() {
    static TypeRes sConfig;
    return sConfig;
}

// The registered configuration class, null while the game module is absent.
inline ObjectType* FindGameConfigClass() { return ObjectTypeRegistry::Get().FindType(String(kGameConfigTypePath)); }

// The game module's choice of configuration and game rules. A service front
// (see Base/Seam.h): GameConfigChooserSeam installs the game module's; the
// NullGameConfigChooser (world/NullGameConfigChooser.h) has no configuration
// to choose from.
class GameConfigChooser {
public:
    virtual ~GameConfigChooser() = default;
    // Chooses the configuration of the level at levelPath (the current
    // choice stays when no configuration names the level).
    virtual void ChooseForLevel(const String& levelPath) = 0;
    // The game-rules type the configuration plays levels with when a
    // request names none; null without a configuration.
    virtual ObjectType* GetDefaultGameRulesType() = 0;
    // The names of the resources a game-rules type needs.
    virtual void GetGameRulesResourceNames(ObjectType* rules, Array<String>& out) = 0;
};

// The installed chooser's operations (defined with the null chooser,
// included at the end).
inline void ChooseGameConfigForLevel(const String& levelPath);
inline ObjectType* GetDefaultGameRulesType();
inline void GetGameRulesResourceNames(ObjectType* rules, Array<String>& out);

// The global game-configuration reference is released during Shutdown.
inline void ReleaseGameConfig() { GetGameConfigRef().Reset(); }

// ---- Level requests queued during a frame ------------------------------------

struct QueuedLevelRequest {
    bool pending = false;
    OpenLevelArgs args;
};

inline QueuedLevelRequest& GetQueuedLevelRequest() {
    static QueuedLevelRequest sRequest;
    return sRequest;
}

// Queues a request that the frame carries out at the end of this frame (a
// later request replaces an earlier one).
inline void QueueOpenLevel(const OpenLevelArgs& args) {
    QueuedLevelRequest& queued = GetQueuedLevelRequest();
    queued.args = args;
    queued.pending = true;
}

inline bool HasQueuedOpenLevel() { return GetQueuedLevelRequest().pending; }

// Takes the queued request out; false when none is queued.
inline bool TakeQueuedOpenLevel(OpenLevelArgs& out) {
    QueuedLevelRequest& queued = GetQueuedLevelRequest();
    if (!queued.pending) return false;
    out = queued.args;
    queued.args = OpenLevelArgs();
    queued.pending = false;
    return true;
}

// The game rules' end-of-frame step: carries out a request queued during the
// frame through the frame's OpenLevel. (A template, so that this header does
// not need the frame's class.)
template <class Frame>
inline void GameRulesEndOfFrame(Frame& frame) {
    OpenLevelArgs args;
    if (TakeQueuedOpenLevel(args)) frame.OpenLevel(args);
}

// The game-rules globals at shutdown: a request still queued is dropped and
// the configuration reference released.
inline void ShutdownGameRulesGlobals() {
    OpenLevelArgs dropped;
    TakeQueuedOpenLevel(dropped);
    ReleaseGameConfig();
}

#include "world/NullGameConfigChooser.h"
