#include "net/steam/VoiceMgrSteam.h"

#include "Base/Log.h"
#include "net/ChangeMask.h"
#include "net/VoiceAudio.h"
#include "net/VoiceThreads.h"
#include "net/steam/SteamService.h"
#include "net/steam/SteamworksApi.h"

NS_IMPLEMENT_CLASS(VoiceMgrSteam, VoiceMgrCommon, "/NE/Types/Drivers/")

VoiceMgrSteam::VoiceMgrSteam() : mSteamLock(-1), mDecompressBuffer(kSteamVoiceDecompressBytes) {}

VoiceMgrSteam::~VoiceMgrSteam() { Shutdown(); }

void VoiceMgrSteam::Init(bool lan) {
    SetLan(lan);
    mLibrary = SteamService::IsRunning() ? SteamService::GetLibrary() : nullptr;
    if (!mLibrary) {
        gLogNet.Print(kLogWarning, "Voice: Steam does not run; Steam voice chat is off");
        return;
    }
    // A microphone answers anything but "not initialised" once recording.
    mLibrary->StartVoiceRecording();
    uint32 waiting = 0;
    mMicAttached = mLibrary->GetAvailableVoice(waiting) != kSteamVoiceNotInitialized;
    mLibrary->StopVoiceRecording();
    if (!mMicAttached) mLibrary->StopVoiceRecording();
    mOutput = VoiceAudioSeam::Get().HasOutput();
    gLogNet.Print(kLogInfo, "Voice: Steam voice chat (%s, %s)", mMicAttached ? "microphone" : "no microphone",
                  mOutput ? "playback" : "no playback");
    mSteamStop = Semaphore(0, 1);
    mSteamThread.StartMemberFunction(this, &VoiceMgrSteam::SteamThreadMain, String(kSteamVoiceThreadName),
                                     kVoiceThreadStack, kVoiceThreadPriority, 0);
}

uint32 VoiceMgrSteam::SteamThreadMain() {
    while (!mSteamStop.Wait(1)) {
        Lock();
        SendVoice();
        ReceiveVoice();
        Unlock();
    }
    return 0;
}

void VoiceMgrSteam::Shutdown() {
    if (mSteamThread.IsValid()) {
        mSteamStop.Signal();
        mSteamThread.Join();
        mSteamThread = ThreadCall();
    }
    Lock();
    for (Talker& talker : Talkers()) {
        if (!talker.active) continue;
        if (talker.local)
            StopLocalTalker(talker);
        else
            StopPlayback(talker);
    }
    Talkers().Clear();
    mPlayback.clear();
    if (mRecording && mLibrary) mLibrary->StopVoiceRecording();
    mRecording = false;
    SetCapturing(false);
    Unlock();
    mLibrary = nullptr;
}

void VoiceMgrSteam::SetPlaybackVolume(float volume) {
    Lock();
    // Every playback voice plays at the manager's volume (PlayVoice).
    SetVolumeValue(ClampVoiceVolume(volume));
    Unlock();
}

void VoiceMgrSteam::StartCapture() {
    Lock();
    if (!mRecording && mLibrary) mLibrary->StartVoiceRecording();
    mRecording = true;
    SetCapturing(true);
    Unlock();
}

void VoiceMgrSteam::StopCapture() {
    Lock();
    if (mRecording && mLibrary) mLibrary->StopVoiceRecording();
    mRecording = false;
    SetCapturing(false);
    Unlock();
}

bool VoiceMgrSteam::MicAttached() const { return mMicAttached; }

bool VoiceMgrSteam::IsRecording() const {
    Lock();
    const bool recording = mRecording;
    Unlock();
    return recording;
}

bool VoiceMgrSteam::HasPlayback(const String& name) const {
    Lock();
    const bool has = mPlayback.count(std::string(name.CStr())) != 0;
    Unlock();
    return has;
}

void VoiceMgrSteam::RefreshTalker(Talker& talker) {
    Lock();
    // Without a microphone no remote voice is played or sent.
    talker.muted = !mMicAttached;
    Unlock();
}

void VoiceMgrSteam::StartPlayback(Talker& talker) {
    if (!mOutput || !VoiceAudioSeam::Get().HasOutput()) return;
    mPlayback.insert(std::string(talker.name.CStr()));
}

void VoiceMgrSteam::StopPlayback(Talker& talker) { mPlayback.erase(std::string(talker.name.CStr())); }

void VoiceMgrSteam::PlayVoice(const Talker& talker, const uint8* data, uint32 length) {
    if (!mLibrary) return;
    uint32 written = 0;
    const int32 result = mLibrary->DecompressVoice(data, length, mDecompressBuffer.data(),
                                                   uint32(mDecompressBuffer.size()), written, kSteamVoicePlaybackRate);
    if (result != kSteamVoiceOK || written == 0 || written > mDecompressBuffer.size()) {
        CountDropped();
        return;
    }
    if (!mPlayback.count(std::string(talker.name.CStr()))) return;
    VoiceAudioSeam::Get().Play(talker.name, mDecompressBuffer.data(), written, Volume());
}

bool VoiceMgrSteam::GetCapturedVoice(const Talker&, ByteBuffer& buffer) {
    buffer.Clear();
    if (!mLibrary || !mRecording || !mMicAttached) return false;
    uint32 waiting = 0;
    if (mLibrary->GetAvailableVoice(waiting) != kSteamVoiceOK || waiting == 0) return false;
    buffer.Resize(kSteamVoicePacketLimit);
    uint32 written = 0;
    if (mLibrary->GetVoice(buffer.Data(), kSteamVoicePacketLimit, written) != kSteamVoiceOK || written == 0 ||
        written > kSteamVoicePacketLimit) {
        buffer.Clear();
        return false;
    }
    buffer.Resize(written);
    return true;
}

void VoiceMgrSteam::SendVoice() {
    if (!mLibrary || !mLibrary->HasInterface(SteamInterface::kNetworking) || !mRecording || !mMicAttached) return;
    Array<Talker>& talkers = Talkers();
    if (talkers.IsEmpty() || !talkers[0].local) return;
    const Talker& first = talkers[0];
    // Every local talker speaks through this machine's one microphone: its
    // voice is taken once, for the first local talker that may speak.
    bool captured = false;
    for (uint32 i = 0; i < talkers.Size() && talkers[i].local && !captured; ++i)
        if (talkers[i].active && !talkers[i].muted) captured = GetCapturedVoice(first, mCaptureBuffer);
    if (!captured) return;
    const uint32 size = uint32(mCaptureBuffer.Size());
    for (const Talker& talker : talkers) {
        if (talker.local || !talker.active || talker.muted || (talker.channels & first.channels) == 0 ||
            talker.endpoint.peerId == 0)
            continue;
        if (mLibrary->SendP2PPacket(talker.endpoint.peerId, mCaptureBuffer.Data(), size, kSteamVoiceSendType,
                                    kSteamVoiceChannel))
            CountSent(int32(size));
    }
}

void VoiceMgrSteam::ReceiveVoice() {
    if (!mLibrary || !mLibrary->HasInterface(SteamInterface::kNetworking)) return;
    uint32 size = 0;
    for (int32 reads = 0; reads < kSteamVoiceReadsPerTurn && mLibrary->IsP2PPacketAvailable(size, kSteamVoiceChannel);
         ++reads) {
        uint32 read = 0;
        uint64 sender = 0;
        // A packet longer than any voice packet is read into the fixed
        // buffer (the rest is dropped by the library) and refused.
        const bool oversized = size > kSteamVoicePacketLimit;
        if (!mLibrary->ReadP2PPacket(mReceiveBuffer, kSteamVoicePacketLimit, read, sender, kSteamVoiceChannel)) break;
        CountReceived(int32(oversized ? size : read));
        if (oversized || read == 0) {
            CountDropped();
            continue;
        }
        SteamP2PState state;
        if (!mLibrary->GetP2PSessionState(sender, state)) {
            CountDropped();
            continue;
        }
        const Talker* from = nullptr;
        for (const Talker& talker : Talkers())
            if (!talker.local && talker.active && talker.endpoint.peerId == sender) {
                from = &talker;
                break;
            }
        if (!from) {
            CountDropped();  // not a talker of this session
            continue;
        }
        if (!from->muted) PlayVoice(*from, mReceiveBuffer, read);
    }
}
