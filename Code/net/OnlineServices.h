#pragma once
// The least of the online services that the application frame uses: the
// matching service (hosting, publishing and finding games) and the player
// profile manager (signing a player in). Completions are reported from the
// services' Update operations through a callback with a code whose low byte
// is 0 on failure.
//
// Both are service fronts (see Base/Seam.h): GetPlayerProfileMgr() and
// GetMatchingService() are the installed ones, PlayerProfileMgrSeam and
// MatchingServiceSeam install others. The null services of this build
// (net/NullOnlineServices.h): the profile manager signs in a local profile at
// its next update; the matching service has no game network, so hosting
// fails at its next update and publishing does nothing.
#include <vector>

#include "Base/SmartPtr.h"
#include "Base/Types.h"
#include "net/MatchingData.h"

class Object;

class String;

// Completion: context given with the request, code (low byte 0: failed).
using OnlineCallback = void (*)(void* context, uint32 code);

// The server's disconnect request for a member: the connection id the
// server gave it.
using DisconnectCallback = void (*)(void* context, int32 connection);


class PlayerProfile;

// The player profile manager: the one place that knows which profile is
// signed in. It signs a profile in and out, hands it out, saves it and
// reports storage and connection errors to the menus.
class GameStatsSink;

class PlayerProfileMgr {
public:
    virtual ~PlayerProfileMgr() = default;
    // Signs a profile in (user index; a flag no manager reads; online; the
    // controller the player uses). The callback (may be null) gets code 1
    // when a profile is signed in, low byte 0 when not, at once or from a
    // later Update.
    virtual void LogIn(int32 userIndex, bool flag, bool online, int32 controllerIndex, OnlineCallback callback,
                       void* context) = 0;
    virtual void LogOut() = 0;
    virtual bool IsLoggedIn() const = 0;
    // The signed-in profile (null: none) and how many there are.
    virtual PlayerProfile* GetPlayerProfile(int32 index) const = 0;
    virtual int32 GetProfileCount() const = 0;
    // Saves the profile; the callback (may be null) gets code 1 when
    // everything was written (also when nobody is signed in).
    virtual void SaveProfile(int32 index, OnlineCallback callback, void* context) = 0;
    virtual void Update() = 0;
    virtual bool IsBusy() const = 0;
    virtual bool WantsFrameCap() const = 0;
    virtual bool IsPlayingWithoutSignIn() const = 0;
    virtual bool ShowingSysUI() const = 0;
    // The pending error (a localisation key) once; null when none.
    virtual const char* GetLastError() = 0;
    virtual bool HasPendingWrites() const = 0;
    virtual bool WaitingForAsync() const = 0;
    virtual void SetOnlineConnectionRequired(bool required) = 0;
    virtual bool OnlineConnectionRequired() const = 0;
    // The online check of the player's name for a 6-byte address; without
    // the service that checks names the callback gets 0 at once.
    virtual void ValidatePlayerName(const uint8* address, OnlineCallback callback, void* context) = 0;
    // The client's world (weak) and its statistics sink, which carries name
    // validations to the statistics server.
    virtual void SetContext(const WeakPtr<Object>&, const WeakPtr<GameStatsSink>&) {}
    virtual void Init() = 0;
    virtual void Shutdown() = 0;
};

// States of the matching service (GetState).
enum MatchingServiceState : int32 {
    kMatchingNone = 0,
    kMatchingCreatingSession = 1,
    kMatchingFindingSessions = 2,
    kMatchingJoiningSession = 3,
    kMatchingJoiningInvite = 4,
    kMatchingWaitingForPlayers = 5,
    kMatchingArbitrationRegistering = 6,
    kMatchingArbitrationComplete = 7,
    kMatchingStartingSession = 8,
    kMatchingSessionStarted = 9,
    kMatchingEndingSession = 10,
    kMatchingDeletingSession = 11,
};

class MatchingService {
public:
    virtual ~MatchingService() = default;
    // A MatchingServiceState.
    virtual int32 GetState() const = 0;
    virtual void Update(float seconds) = 0;
    // Starts hosting a game for the signed-in player; the callback runs with
    // the result, at once or from a later Update.
    virtual void HostSession(const MultiplayerData::MultiplayerSettings& settings, OnlineCallback callback,
                             void* context) = 0;
    // Announces a networked session by its description.
    virtual void PublishSession(const String& description) = 0;
    // Announces that the game is local only.
    virtual void PublishLocalOnly() = 0;
    virtual void Shutdown() = 0;

    // ---- finding and joining (the defaults: no game network) ----
    // Starts a search; the callback runs when it ended (the results are then
    // in GetSearchResults). A search started while another runs replaces it.
    virtual void FindSessionsEx(const MatchingServiceData::SessionSearch& search, OnlineCallback callback,
                                void* context) {
        if (callback) callback(context, 0);
    }
    // The results of the last search, the fullest sessions first.
    virtual std::vector<MatchingServiceData::SessionPtr> GetSearchResults() const { return {}; }
    // Joins a found session: it becomes the current session and a connect
    // request for its address is queued (SessionRequestQueue).
    virtual void JoinSession(const MatchingServiceData::SessionPtr& session, bool flag, OnlineCallback callback,
                             void* context) {
        if (callback) callback(context, 0);
    }
    // Hosting: makes the lobby settings object that replicates the session's
    // settings to the clients; the caller adds it to the lobby's world. Null
    // when not hosting (and without a service).
    virtual SmartPtr<Object> AttachLobbySettings() { return SmartPtr<Object>(); }
    // Passes new settings to the current session (none: nothing happens).
    virtual void UpdateSessionSettings(const MultiplayerData::MultiplayerSettings& settings) {}
    // The name of the signed-in profile: the host name of hosted sessions.
    virtual void SetProfileName(const String& name) {}

    // ---- the session being played ----
    // Null without one (the default: no session).
    virtual const MatchingServiceData::Session* GetSession() const { return nullptr; }
    virtual bool IsHost() const { return false; }
    // Admits a player into the session (public or private pool); false on
    // refusal, with the reason in GetErrorText. Without a session there is
    // nothing to count.
    virtual bool AddSessionPlayer(const String& name, const String& onlineId, bool privateSlot) { return true; }
    // Gives the player's slot back.
    virtual void RemoveSessionPlayer(const String& onlineId, bool privateSlot) {}
    // The reason of the last refusal (left as it is: none).
    virtual void GetErrorText(String& out) const {}
    // The game port the server listens on; a host answers searches only once
    // it is known.
    virtual void SetHostPort(uint16 port) {}
    // The port a server listens on (the setting ("Net", "Port")).
    virtual uint16 GetGamePort() const { return 0; }
    // Who is told when the service asks for a member to be removed (null:
    // nobody).
    virtual void SetDisconnectCallback(DisconnectCallback callback, void* context) {}
    // Forgets the session a client would reconnect to (none kept: nothing).
    virtual void DisableSessionReconnect() {}

    // ---- invites (the defaults: no game network, nothing to join) ----
    // Joins the session of the invite the player accepted.
    virtual void JoinInvitedSession() {}
    // Forgets the lobby an invite had started to set up.
    virtual void ResetLobby() {}
    // Ends, or leaves, the session played; the callback runs when done (at
    // once without a session).
    virtual void EndSession(OnlineCallback callback, void* context) { callback(context, 1); }
    virtual void LeaveSession(OnlineCallback callback, void* context) { callback(context, 1); }
    // Joins the session the two handles describe.
    virtual void JoinSession(Object* session, Object* invite, bool fromInvite) {}
};

#include "net/NullOnlineServices.h"
