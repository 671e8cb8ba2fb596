#pragma once
// VoiceAudio: the sound side of voice chat as the voice manager uses it:
// 16-bit mono PCM captured from the local microphone, and PCM of a remote
// talker to play. NullVoiceAudio captures nothing (no microphone) and plays
// nowhere. The sound system installs its own through VoiceAudioSeam.
#include "Base/ByteBuffer.h"
#include "Base/Seam.h"
#include "Base/String.h"
#include "Base/Types.h"

// Voice PCM: one channel, 16 bits a sample, 11,000 samples a second.
constexpr uint32 kVoiceSampleRate = 11000;

class VoiceAudio {
public:
    virtual ~VoiceAudio() = default;
    virtual bool HasMicrophone() const = 0;
    // Whether there is an output device to play voice on (false: received
    // voice is dropped).
    virtual bool HasOutput() const = 0;
    // Appends up to maxBytes of captured PCM (whole samples); the bytes
    // appended.
    virtual uint32 Capture(ByteBuffer& out, uint32 maxBytes) = 0;
    // Plays a talker's PCM at the volume (0 to 1).
    virtual void Play(const String& talker, const uint8* pcm, uint32 size, float volume) = 0;
};

class NullVoiceAudio : public VoiceAudio {
public:
    bool HasMicrophone() const override { return false; }
    bool HasOutput() const override { return false; }
    uint32 Capture(ByteBuffer&, uint32) override { return 0; }
    void Play(const String&, const uint8*, uint32, float) override {}
};

using VoiceAudioSeam = Seam<VoiceAudio, NullVoiceAudio>;
