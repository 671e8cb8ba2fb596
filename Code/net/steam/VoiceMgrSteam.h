#pragma once
// VoiceMgrSteam ("/NE/Types/Drivers/VoiceMgrSteam"): the voice manager while
// Steam runs. It keeps the talker list of VoiceMgrCommon but captures and
// compresses the local voice through the Steam user interface, sends it to
// the remote talkers' Steam ids over peer-to-peer channel 2 (reliable), and
// plays what arrives, decompressed to 16-bit mono PCM at 11,000 Hz, through
// the sound front (VoiceAudio). Its own lock guards the talker list, its own
// voice thread ("SteamVoice") sends and receives about every millisecond
// until its shutdown semaphore is signalled.
//
// A Steam voice packet is the compressed voice exactly as the library gave
// it, at most kSteamVoicePacketLimit bytes; a longer packet is read, dropped
// and counted (GetDroppedCount), never buffered. A packet is played only for
// a remote talker registered with the sender's Steam id. Without a
// microphone (MicAttached false) nothing is sent and every remote talker is
// muted; without an output (VoiceAudio::HasOutput) received voice is dropped.
#include <set>
#include <string>
#include <vector>

#include "Base/ByteBuffer.h"
#include "Base/Thread.h"
#include "net/VoiceMgrCommon.h"

class SteamworksApi;

constexpr int32 kSteamVoiceChannel = 2;
constexpr int32 kSteamVoiceSendType = 2;  // reliable
constexpr uint32 kSteamVoicePacketLimit = 2048;
constexpr uint32 kSteamVoiceDecompressBytes = 44000;
constexpr uint32 kSteamVoicePlaybackRate = 11000;
// Packets read in one turn of the voice thread.
constexpr int32 kSteamVoiceReadsPerTurn = 64;

class VoiceMgrSteam : public VoiceMgrCommon {
    NS_DECLARE_CLASS(VoiceMgrSteam, VoiceMgrCommon)
public:
    VoiceMgrSteam();
    ~VoiceMgrSteam() override;

    void SetPlaybackVolume(float volume) override;
    void StartCapture() override;
    void StopCapture() override;
    bool MicAttached() const override;
    // Finds out whether a microphone is attached, whether voice can be
    // played, and starts the voice thread (the lan flag is kept, not used).
    void Init(bool lan) override;
    // Stops the thread, then every talker's capture or playback; empties the
    // talker list.
    void Shutdown() override;

    void SendVoice() override;
    void ReceiveVoice() override;
    void Lock() const override { mSteamLock.Enter(); }
    void Unlock() const override { mSteamLock.Leave(); }

    // The local talker's compressed voice waiting (at most
    // kSteamVoicePacketLimit bytes) into buffer; false (buffer empty) when
    // there is none or capture is off.
    bool GetCapturedVoice(const Talker& localTalker, ByteBuffer& buffer);
    bool IsRecording() const;
    bool HasPlayback(const String& name) const;
    // Runs the voice thread (true after Init while Steam's library is there).
    bool IsThreadRunning() const { return mSteamThread.IsValid(); }

protected:
    void StartPlayback(Talker& talker) override;
    void StopPlayback(Talker& talker) override;
    void RefreshTalker(Talker& talker) override;

private:
    void PlayVoice(const Talker& talker, const uint8* data, uint32 length);
    uint32 SteamThreadMain();

    mutable CriticalSection mSteamLock;
    ThreadCall mSteamThread;
    Semaphore mSteamStop;
    SteamworksApi* mLibrary = nullptr;  // the library of Init's time
    uint8 mReceiveBuffer[kSteamVoicePacketLimit];
    std::vector<uint8> mDecompressBuffer;
    ByteBuffer mCaptureBuffer;
    bool mMicAttached = false;
    bool mRecording = false;
    bool mOutput = false;  // an output existed at Init
    std::set<std::string> mPlayback;  // talkers with a playback voice
};
