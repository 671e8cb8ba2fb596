#pragma once
// VoiceMgrCommon ("/NE/Types/Engine/VoiceMgrCommon"): voice chat over a UDP
// socket of its own (the setting "Voice.Port", 56000), with a voice thread
// that sends the captured voice and plays the received voice about every
// millisecond, capturing and playing through the sound front (VoiceAudio).
// The talker list is guarded by a lock shared by the thread and the callers.
//
// A manager with capture, transport and playback of its own
// (net/steam/VoiceMgrSteam.h) derives from it and overrides the talker hooks,
// the lock and the voice thread's turn.
//
// A voice datagram (at most 1023 bytes of chunks) is a sequence of chunks:
//   [0..1]  the length of the voice data, little-endian
//   [2]     the low byte of the sending talker's id
//   [3..]   the voice data: 16-bit mono PCM (net/VoiceAudio.h)
// A datagram whose walk meets a chunk of length 0, a chunk running past the
// end or a sender and id byte that match no talker is counted as dropped;
// the chunks before it are played.
#include <functional>

#include "Base/Array.h"
#include "Base/ByteBuffer.h"
#include "Base/String.h"
#include "Base/Thread.h"
#include "Base/Types.h"
#include "net/Sockets.h"
#include "net/VoiceMgr.h"

constexpr int32 kVoicePortDefault = 56000;
// Most bytes of chunks in one datagram, and the receive buffer.
constexpr uint32 kVoiceDatagramLimit = 1023;
constexpr uint32 kVoiceReceiveSize = 1024;
constexpr uint32 kVoiceChunkHeader = 3;

// Walks the chunks of a datagram, handing each (id byte, data, length) to
// play, which answers false for a chunk of no known talker. True when the
// whole datagram was walked; false (dropped) at the first bad chunk.
bool WalkVoiceDatagram(const uint8* data, uint32 size,
                       const std::function<bool(uint8 id, const uint8* voice, uint32 length)>& play);

class VoiceMgrCommon : public VoiceMgr {
    NS_DECLARE_CLASS(VoiceMgrCommon, VoiceMgr)
public:
    struct Talker {
        VoiceEndpoint endpoint;
        int32 id = -1;
        String name;
        int32 channels = 0;
        bool muted = false;
        bool active = false;
        bool local = false;
    };

    VoiceMgrCommon();
    ~VoiceMgrCommon() override;

    void RegisterLocalTalker(const String& name, const VoiceEndpoint& endpoint) override;
    void RegisterRemoteTalker(const String& name, const VoiceEndpoint& endpoint) override;
    void UnregisterLocalTalker(const String& name) override;
    void UnregisterRemoteTalker(const String& name) override;
    bool IsTalkerActive(const String& name) const override;
    bool IsTalkerLocal(const String& name) const override;
    void SetTalkerChannels(const String& name, int32 mask) override;
    bool IsTalkerMuted(const String& name) const override;
    void RefreshMuting() override;
    void TakeTrafficCounters(int32& sent, int32& received) override;
    int32 GetVoicePort() const override;
    void SetPlaybackVolume(float volume) override;
    void StartCapture() override;
    void StopCapture() override;
    bool MicAttached() const override;
    // Opens the socket at the voice port and starts the voice thread; without
    // a socket no thread runs and nothing is sent or received.
    void Init(bool lan) override;
    void Shutdown() override;

    // One turn of the voice thread (tests run it directly, under Lock).
    virtual void SendVoice();
    virtual void ReceiveVoice();
    // The port the socket is bound to (0: none).
    uint16 GetBoundPort() const { return mBoundPort; }
    // Datagrams or packets dropped (read under the lock: the voice thread
    // counts them).
    int32 GetDroppedCount() const {
        Lock();
        const int32 dropped = mDropped;
        Unlock();
        return dropped;
    }
    float GetPlaybackVolume() const { return mVolume; }
    // The id a talker's chunks carry (its low byte); set for tests and by
    // the session when it numbers its players.
    void SetTalkerId(const String& name, int32 id);
    // A copy of the talker list, local talkers first.
    Array<Talker> GetTalkers() const;
    bool IsLan() const { return mLan; }
    bool IsCapturingVoice() const { return mCapturing; }

    // The lock of the talker list and the voice thread's turn.
    virtual void Lock() const { mLock.Enter(); }
    virtual void Unlock() const { mLock.Leave(); }

protected:
    // Called under the lock when a talker is registered, unregistered or
    // its muting refreshed (nothing here).
    virtual void StartLocalTalker(Talker& talker) {}
    virtual void StartPlayback(Talker& talker) {}
    virtual void StopLocalTalker(Talker& talker) {}
    virtual void StopPlayback(Talker& talker) {}
    virtual void RefreshTalker(Talker& talker) {}

    Talker* Find(const String& name);
    const Talker* Find(const String& name) const;
    Array<Talker>& Talkers() { return mTalkers; }
    void SetLan(bool lan) { mLan = lan; }
    float Volume() const { return mVolume; }
    void SetVolumeValue(float volume) { mVolume = volume; }
    void CountSent(int32 bytes) { mSent += bytes; }
    void CountReceived(int32 bytes) { mReceived += bytes; }
    void CountDropped() { ++mDropped; }
    bool IsCapturing() const { return mCapturing; }
    void SetCapturing(bool capturing) { mCapturing = capturing; }

private:
    uint32 ThreadMain();

    mutable CriticalSection mLock;
    Array<Talker> mTalkers;  // local talkers first
    SocketHandle mSocket = kInvalidSocket;
    uint16 mBoundPort = 0;
    ThreadCall mThread;
    Semaphore mStop;
    ByteBuffer mSendBuffer;
    int32 mSent = 0;
    int32 mReceived = 0;
    int32 mDropped = 0;
    bool mLan = false;
    bool mCapturing = false;
    float mVolume = 1.0f;
};

// The playback volume of a voice manager: v clamped to 0..1 (not a number: 0).
float ClampVoiceVolume(float volume);
