#pragma once
// VoiceMgr: the voice-chat service as the players use it: which channel a
// talker (an online id) speaks on, and whether this machine's user muted a
// talker. NullVoiceMgr knows no talkers: each counts as muted and channel
// changes go nowhere;
// push-to-talk records nothing. Installed through VoiceMgrSeam.
#include "Base/Seam.h"
#include "Base/String.h"
#include "Base/Types.h"

class VoiceMgr {
public:
    virtual ~VoiceMgr() = default;
    // Channel 0: the talker is not heard.
    virtual void SetTalkerChannel(const String& talker, uint16 channel) = 0;
    // A talker the service does not know counts as muted.
    virtual bool IsTalkerMuted(const String& talker) const = 0;
    // Push-to-talk: this machine's user starts and stops speaking.
    virtual void StartTalking() = 0;
    virtual void StopTalking() = 0;
};

class NullVoiceMgr : public VoiceMgr {
public:
    void SetTalkerChannel(const String&, uint16) override {}
    bool IsTalkerMuted(const String&) const override { return true; }
    void StartTalking() override {}
    void StopTalking() override {}
};

using VoiceMgrSeam = Seam<VoiceMgr, NullVoiceMgr>;
