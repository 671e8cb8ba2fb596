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
#include "Base/SmartPtr.h"
#include "Base/Types.h"

class Object;

class String;

// Completion: context given with the request, code (low byte 0: failed).
using OnlineCallback = void (*)(void* context, uint32 code);

// The counts of the session being played (its settings and its members).
struct MatchingSession {
    int32 matchType = 0;
    uint32 maxPlayers = 0;
    uint32 privateSlots = 0;
    uint32 publicMembers = 0;
    uint32 privateMembers = 0;
    // Whether others may still join it.
    bool joinable = false;
};

// A member of the session was removed by the service: the connection index
// the server gave it.
using MemberKickedCallback = void (*)(void* context, int32 connection);

struct HostSettings {
    int32 matchType = 0;
    uint32 minPlayers = 0;
    uint32 maxPlayers = 0;
    uint32 privateSlots = 0;
    uint32 scoreLimit = 0;
    uint32 timeLimit = 0;
};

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

class MatchingService {
public:
    virtual ~MatchingService() = default;
    // 0 while idle.
    virtual int32 GetState() const = 0;
    virtual void Update(float seconds) = 0;
    // Starts hosting a game for the signed-in player; the callback runs from a
    // later Update.
    virtual void HostSession(const HostSettings& settings, OnlineCallback callback, void* context) = 0;
    // Announces a networked session by its description.
    virtual void PublishSession(const String& description) = 0;
    // Announces that the game is local only.
    virtual void PublishLocalOnly() = 0;
    virtual void Shutdown() = 0;

    // The session being played; null without one (the default: no session).
    virtual const MatchingSession* GetSession() const { return nullptr; }
    virtual bool IsHost() const { return false; }
    // Registers a player as a member of the session (public or private
    // pool); false on refusal, with the reason in GetErrorText. Without a
    // session there is nothing to register.
    virtual bool AddMember(const String& name, const String& onlineId, bool privateSlot) { return true; }
    // Gives the member's place back.
    virtual void ReleaseMember(const String& onlineId, bool privateSlot) {}
    // The reason of the last refusal (left as it is: none).
    virtual void GetErrorText(String& out) const {}
    // The game port the session announces.
    virtual void SetPort(uint16 port) {}
    // Who is told when the service removes a member (null: nobody).
    virtual void SetMemberKickedCallback(MemberKickedCallback callback, void* context) {}
    // Forgets the session a client would reconnect to (none kept: nothing).
    virtual void ClearReconnectInfo() {}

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
