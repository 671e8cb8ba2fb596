#include "net/VoiceMgrCommon.h"

#include <cstring>

#include "Base/Log.h"
#include "net/ChangeMask.h"
#include "net/OnlineServices.h"
#include "net/PlayerProfile.h"
#include "net/PlayerProfilePreferences.h"
#include "net/VoiceAudio.h"
#include "net/VoiceThreads.h"
#include "net/steam/SteamService.h"
#include "types/ObjectTypeRegistry.h"
#include "types/Setting.h"

NS_IMPLEMENT_CLASS(VoiceMgr, Object, "/NE/Types/Drivers/")
NS_IMPLEMENT_CLASS(VoiceMgrCommon, VoiceMgr, "/NE/Types/Engine/")

namespace {

IntSetting gVoicePort("Voice", "Port", 0, kVoicePortDefault);

// The current manager (installed in VoiceMgrSeam while set).
SmartPtr<Object>& CurrentVoiceMgrHandle() {
    static SmartPtr<Object> sCurrent;
    return sCurrent;
}

}  // namespace

float ClampVoiceVolume(float volume) { return !(volume >= 0.0f) ? 0.0f : (volume > 1.0f ? 1.0f : volume); }

bool WalkVoiceDatagram(const uint8* data, uint32 size,
                       const std::function<bool(uint8 id, const uint8* voice, uint32 length)>& play) {
    if (size <= kVoiceChunkHeader) return true;
    uint32 at = 0;
    while (size - at >= kVoiceChunkHeader + 1) {
        const uint32 length = uint32(data[at]) | (uint32(data[at + 1]) << 8);
        const uint8 id = data[at + 2];
        at += kVoiceChunkHeader;
        if (length == 0 || length > size - at) return false;
        if (!play(id, data + at, length)) return false;
        at += length;
    }
    return true;
}

VoiceMgrCommon::VoiceMgrCommon() : mLock(-1) {}

VoiceMgrCommon::~VoiceMgrCommon() { Shutdown(); }

VoiceMgrCommon::Talker* VoiceMgrCommon::Find(const String& name) {
    for (Talker& talker : mTalkers)
        if (talker.name == name) return &talker;
    return nullptr;
}

const VoiceMgrCommon::Talker* VoiceMgrCommon::Find(const String& name) const {
    for (const Talker& talker : mTalkers)
        if (talker.name == name) return &talker;
    return nullptr;
}

void VoiceMgrCommon::RegisterLocalTalker(const String& name, const VoiceEndpoint& endpoint) {
    Lock();
    Talker* talker = Find(name);
    if (!talker) {
        Talker added;
        added.endpoint = endpoint;
        added.name = name;
        added.active = true;
        added.local = true;
        mTalkers.InsertOne(mTalkers.Data(), added);
    } else {
        talker->endpoint = endpoint;
        talker->active = true;
        talker->local = true;
        if (talker != mTalkers.Data()) {
            Talker moved = *talker;
            mTalkers.Erase(talker);
            mTalkers.InsertOne(mTalkers.Data(), moved);
        }
    }
    StartLocalTalker(mTalkers[0]);
    Unlock();
}

void VoiceMgrCommon::RegisterRemoteTalker(const String& name, const VoiceEndpoint& endpoint) {
    Lock();
    Talker* talker = Find(name);
    if (talker) {
        talker->endpoint = endpoint;
        talker->active = true;
    } else {
        Talker added;
        added.endpoint = endpoint;
        added.name = name;
        added.active = true;
        mTalkers.PushBack(added);
        talker = &mTalkers.Back();
    }
    StartPlayback(*talker);
    RefreshTalker(*talker);
    Unlock();
}

void VoiceMgrCommon::UnregisterLocalTalker(const String& name) {
    Lock();
    if (Talker* talker = Find(name)) {
        StopLocalTalker(*talker);
        mTalkers.Erase(talker);
    }
    Unlock();
}

void VoiceMgrCommon::UnregisterRemoteTalker(const String& name) {
    Lock();
    if (Talker* talker = Find(name)) {
        StopPlayback(*talker);
        mTalkers.Erase(talker);
    }
    Unlock();
}

bool VoiceMgrCommon::IsTalkerActive(const String& name) const {
    Lock();
    const Talker* talker = Find(name);
    const bool active = talker && talker->active;
    Unlock();
    return active;
}

bool VoiceMgrCommon::IsTalkerLocal(const String& name) const {
    Lock();
    const Talker* talker = Find(name);
    const bool local = talker && talker->local;
    Unlock();
    return local;
}

void VoiceMgrCommon::SetTalkerChannels(const String& name, int32 mask) {
    if (name.IsEmpty()) return;
    Lock();
    Talker* talker = Find(name);
    if (!talker) {
        Talker added;
        added.name = name;
        mTalkers.PushBack(added);
        talker = &mTalkers.Back();
    }
    talker->channels = mask;
    Unlock();
}

bool VoiceMgrCommon::IsTalkerMuted(const String& name) const {
    Lock();
    const Talker* talker = Find(name);
    const bool muted = !talker || talker->muted;
    Unlock();
    return muted;
}

void VoiceMgrCommon::RefreshMuting() {
    Lock();
    for (Talker& talker : mTalkers)
        if (talker.active && !talker.local) RefreshTalker(talker);
    Unlock();
}

Array<VoiceMgrCommon::Talker> VoiceMgrCommon::GetTalkers() const {
    Lock();
    Array<Talker> copy = mTalkers;
    Unlock();
    return copy;
}

void VoiceMgrCommon::SetTalkerId(const String& name, int32 id) {
    Lock();
    if (Talker* talker = Find(name)) talker->id = id;
    Unlock();
}

void VoiceMgrCommon::TakeTrafficCounters(int32& sent, int32& received) {
    Lock();
    sent = mSent;
    received = mReceived;
    mSent = 0;
    mReceived = 0;
    Unlock();
}

int32 VoiceMgrCommon::GetVoicePort() const { return gVoicePort.Get(); }

void VoiceMgrCommon::SetPlaybackVolume(float volume) {
    Lock();
    mVolume = ClampVoiceVolume(volume);
    Unlock();
}

void VoiceMgrCommon::StartCapture() {
    Lock();
    mCapturing = true;
    Unlock();
}

void VoiceMgrCommon::StopCapture() {
    Lock();
    mCapturing = false;
    Unlock();
}

bool VoiceMgrCommon::MicAttached() const { return VoiceAudioSeam::Get().HasMicrophone(); }

void VoiceMgrCommon::Init(bool lan) {
    mLan = lan;
    const int32 port = GetVoicePort();
    if (port < 0 || port > 0xFFFF) {
        gLogNet.Print(kLogError, "Voice: the port %d is no port; voice chat is off", int(port));
        return;
    }
    mSocket = OpenUdpSocket();
    SocketAddressV4 any;
    any.port = uint16(port);
    if (mSocket == kInvalidSocket || !BindSocket(mSocket, any) || SetSocketNonBlocking(mSocket) != 0) {
        gLogNet.Print(kLogWarning, "Voice: no socket on port %d (%s); voice chat is off", int(port),
                      DescribeSocketError(GetSocketError()).CStr());
        if (mSocket != kInvalidSocket) CloseSocketHandle(mSocket);
        mSocket = kInvalidSocket;
        return;
    }
    SocketAddressV4 bound;
    if (GetSocketAddress(mSocket, bound)) mBoundPort = bound.port;
    mStop = Semaphore(0, 1);
    mThread.StartMemberFunction(this, &VoiceMgrCommon::ThreadMain, String(kVoiceThreadName), kVoiceThreadStack,
                                kVoiceThreadPriority, 0);
}

uint32 VoiceMgrCommon::ThreadMain() {
    while (!mStop.Wait(1)) {
        Lock();
        SendVoice();
        ReceiveVoice();
        Unlock();
    }
    return 0;
}

void VoiceMgrCommon::Shutdown() {
    if (mThread.IsValid()) {
        mStop.Signal();
        mThread.Join();
        mThread = ThreadCall();
    }
    if (mSocket != kInvalidSocket) {
        CloseSocketHandle(mSocket);
        mSocket = kInvalidSocket;
    }
    mBoundPort = 0;
    Lock();
    mTalkers.Clear();
    Unlock();
}

void VoiceMgrCommon::SendVoice() {
    if (mTalkers.IsEmpty() || !mTalkers[0].local || mSocket == kInvalidSocket) return;
    const Talker& first = mTalkers[0];
    VoiceAudio& audio = VoiceAudioSeam::Get();
    mSendBuffer.Clear();
    if (mCapturing && audio.HasMicrophone()) {
        for (uint32 i = 0; i < mTalkers.Size() && mTalkers[i].local; ++i) {
            const Talker& talker = mTalkers[i];
            if (!talker.active || talker.muted) continue;
            if (mSendBuffer.Size() + kVoiceChunkHeader + 2 > kVoiceDatagramLimit) break;
            const size_t header = mSendBuffer.Size();
            mSendBuffer.Resize(header + kVoiceChunkHeader);
            const uint32 room = uint32(kVoiceDatagramLimit - mSendBuffer.Size()) & ~1u;
            const uint32 added = audio.Capture(mSendBuffer, room);
            if (added == 0 || mSendBuffer.Size() != header + kVoiceChunkHeader + added) {
                mSendBuffer.Resize(header);
                continue;
            }
            mSendBuffer.Data()[header] = uint8(added & 0xFF);
            mSendBuffer.Data()[header + 1] = uint8(added >> 8);
            mSendBuffer.Data()[header + 2] = uint8(talker.id & 0xFF);
        }
    }
    if (mSendBuffer.IsEmpty()) return;
    for (const Talker& talker : mTalkers) {
        if (talker.local || !talker.active || talker.muted || (talker.channels & first.channels) == 0) continue;
        SocketAddressV4 to;
        std::memcpy(to.bytes, talker.endpoint.address, 4);
        to.port = talker.endpoint.port;
        if (SendDatagram(mSocket, mSendBuffer.Data(), uint32(mSendBuffer.Size()), to) > 0)
            mSent += int32(mSendBuffer.Size());
    }
}

void VoiceMgrCommon::ReceiveVoice() {
    if (mSocket == kInvalidSocket) return;
    uint8 buffer[kVoiceReceiveSize];
    VoiceAudio& audio = VoiceAudioSeam::Get();
    for (;;) {
        uint32 size = 0;
        SocketAddressV4 from;
        const ReceiveResult result = ReceiveDatagram(mSocket, buffer, sizeof(buffer), size, from);
        if (result == ReceiveResult::kOversized) {
            ++mDropped;
            continue;
        }
        if (result != ReceiveResult::kReceived) return;
        mReceived += int32(size);
        VoiceEndpoint sender;
        std::memcpy(sender.address, from.bytes, 4);
        sender.port = from.port;
        const bool whole = WalkVoiceDatagram(buffer, size, [&](uint8 id, const uint8* voice, uint32 length) {
            for (const Talker& talker : mTalkers) {
                if (talker.local || !(talker.endpoint == sender) || uint8(talker.id & 0xFF) != id) continue;
                if (!talker.muted) audio.Play(talker.name, voice, length, mVolume);
                return true;
            }
            return false;
        });
        if (!whole) ++mDropped;
    }
}

const char* VoiceMgr::GetTypePath() {
    return SteamService::IsRunning() ? "/NE/Types/Drivers/VoiceMgrSteam" : "/NE/Types/Engine/VoiceMgrCommon";
}

void VoiceMgr::Create(bool lan) {
    ShutdownVoiceMgr();
    const char* path = GetTypePath();
    SmartPtr<Object> made;
    if (ObjectType* type = ObjectTypeRegistry::Get().FindType(String(path)))
        ObjectTypeRegistry::Get().CreateInstance(made, type);
    VoiceMgr* manager = made ? static_cast<VoiceMgr*>(made->Cast(VoiceMgr::GetTypeDesc())) : nullptr;
    if (!manager) {
        gLogNet.Print(kLogError, "Voice: no voice manager of the type %s; voice chat is off", path);
        return;
    }
    CurrentVoiceMgrHandle() = made;
    VoiceMgrSeam::Install(manager);
    manager->Init(lan);
    // Voice plays at the signed-in player's microphone receive gain.
    if (PlayerProfile* profile = GetPlayerProfileMgr().GetPlayerProfile(0))
        if (PlayerProfilePreferences* preferences = profile->Settings())
            manager->SetPlaybackVolume(preferences->MicrophoneRecieveGainPercent());
}

void ShutdownVoiceMgr() {
    SmartPtr<Object>& current = CurrentVoiceMgrHandle();
    if (!current) return;
    VoiceMgr* manager = static_cast<VoiceMgr*>(current.Get());
    if (&VoiceMgrSeam::Get() == manager) VoiceMgrSeam::Install(nullptr);
    manager->Shutdown();
    current = SmartPtr<Object>();
}

void RestartVoiceMgr() {
    SmartPtr<Object>& current = CurrentVoiceMgrHandle();
    if (!current) return;
    VoiceMgrCommon* common = static_cast<VoiceMgrCommon*>(current->Cast(VoiceMgrCommon::GetTypeDesc()));
    if (!common) return;
    const bool lan = common->IsLan();
    const bool capturing = common->IsCapturingVoice();
    const Array<VoiceMgrCommon::Talker> talkers = common->GetTalkers();
    VoiceMgr::Create(lan);
    VoiceMgrCommon* restarted = current ? static_cast<VoiceMgrCommon*>(current->Cast(VoiceMgrCommon::GetTypeDesc()))
                                        : nullptr;
    if (!restarted) return;
    // Local talkers are registered last to first, so that they keep their
    // order at the front.
    for (uint32 i = talkers.Size(); i-- > 0;) {
        const VoiceMgrCommon::Talker& talker = talkers[i];
        if (talker.local && talker.active) restarted->RegisterLocalTalker(talker.name, talker.endpoint);
    }
    for (const VoiceMgrCommon::Talker& talker : talkers) {
        if (!talker.local && talker.active) restarted->RegisterRemoteTalker(talker.name, talker.endpoint);
    }
    for (const VoiceMgrCommon::Talker& talker : talkers) {
        restarted->SetTalkerChannels(talker.name, talker.channels);
        restarted->SetTalkerId(talker.name, talker.id);
    }
    if (capturing) restarted->StartCapture();
    gLogNet.Print(kLogInfo, "Voice: restarted with %u talkers", unsigned(talkers.Size()));
}
