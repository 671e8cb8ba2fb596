#pragma once
// VoiceMgr: voice chat between the players of a session. The manager keeps
// a list of talkers (this machine's local talker and the remote ones, each
// named by its online id), captures the local voice, sends it to the remote
// talkers whose channel mask shares a bit with the local talker's, and plays
// what arrives from them.
//
// NullVoiceMgr knows no talkers: each counts as muted, registrations and
// channel changes go nowhere, capture records nothing. The current manager
// is made by type ("/NE/Types/Drivers/VoiceMgrSteam" while Steam runs, else
// "/NE/Types/Engine/VoiceMgrCommon") by VoiceMgr::Create and installed
// through VoiceMgrSeam; ShutdownVoiceMgr ends it.
#include "Base/Seam.h"
#include "Base/String.h"
#include "Base/Types.h"
#include "types/Object.h"
#include "types/TypeDecl.h"

// Where a talker's voice goes: an IPv4 address (most significant byte first)
// and port, or an online peer id (0 for none).
struct VoiceEndpoint {
    uint8 address[4] = {0, 0, 0, 0};
    uint16 port = 0;
    uint64 peerId = 0;

    bool operator==(const VoiceEndpoint& other) const {
        return address[0] == other.address[0] && address[1] == other.address[1] &&
               address[2] == other.address[2] && address[3] == other.address[3] && port == other.port &&
               peerId == other.peerId;
    }
};

class VoiceMgr : public Object {
    NS_DECLARE_CLASS(VoiceMgr, Object)
public:
    ~VoiceMgr() override = default;

    // Makes a manager of the voice manager type of this run through the
    // type registry, shuts the current one down, installs the new one and
    // starts it (Init (lan)) at the signed-in player's receive gain. A type
    // the registry does not know leaves the null manager (logged).
    static void Create(bool lan);
    // The type path Create makes: the Steam manager while Steam runs.
    static const char* GetTypePath();

    virtual void RegisterLocalTalker(const String& name, const VoiceEndpoint& endpoint) = 0;
    virtual void RegisterRemoteTalker(const String& name, const VoiceEndpoint& endpoint) = 0;
    virtual void UnregisterLocalTalker(const String& name) = 0;
    virtual void UnregisterRemoteTalker(const String& name) = 0;
    virtual bool IsTalkerActive(const String& name) const = 0;
    virtual bool IsTalkerLocal(const String& name) const = 0;
    // Mask 0: the talker is not heard.
    virtual void SetTalkerChannels(const String& name, int32 mask) = 0;
    // A talker the manager does not know counts as muted.
    virtual bool IsTalkerMuted(const String& name) const = 0;
    virtual void RefreshMuting() = 0;
    // The bytes sent and received since the last call.
    virtual void TakeTrafficCounters(int32& sent, int32& received) = 0;
    virtual int32 GetVoicePort() const = 0;
    // 0 to 1.
    virtual void SetPlaybackVolume(float volume) = 0;
    // Push-to-talk: this machine's user starts and stops speaking.
    virtual void StartCapture() = 0;
    virtual void StopCapture() = 0;
    virtual bool MicAttached() const = 0;
    virtual void Init(bool lan) = 0;
    virtual void Shutdown() = 0;
};

class NullVoiceMgr : public VoiceMgr {
public:
    void RegisterLocalTalker(const String&, const VoiceEndpoint&) override {}
    void RegisterRemoteTalker(const String&, const VoiceEndpoint&) override {}
    void UnregisterLocalTalker(const String&) override {}
    void UnregisterRemoteTalker(const String&) override {}
    bool IsTalkerActive(const String&) const override { return false; }
    bool IsTalkerLocal(const String&) const override { return false; }
    void SetTalkerChannels(const String&, int32) override {}
    bool IsTalkerMuted(const String&) const override { return true; }
    void RefreshMuting() override {}
    void TakeTrafficCounters(int32& sent, int32& received) override { sent = received = 0; }
    int32 GetVoicePort() const override { return 0; }
    void SetPlaybackVolume(float) override {}
    void StartCapture() override {}
    void StopCapture() override {}
    bool MicAttached() const override { return true; }
    void Init(bool) override {}
    void Shutdown() override {}
};

using VoiceMgrSeam = Seam<VoiceMgr, NullVoiceMgr>;

// Shuts the current manager down and puts the null one back.
void ShutdownVoiceMgr();
// Shuts the current manager down and starts a new one with the same lan
// flag and the same talkers (endpoints, ids, channels): after a sign-in or
// sign-out, or a change of the audio devices. Nothing without a manager.
void RestartVoiceMgr();
