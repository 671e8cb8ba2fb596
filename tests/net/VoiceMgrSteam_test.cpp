#include "net/steam/VoiceMgrSteam.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Platform/Clock.h"
#include "Base/RunEnv.h"
#include "net/Sockets.h"
#include "net/VoiceAudio.h"
#include "net/steam/StandInVoice.h"
#include "net/steam/SteamService.h"
#include "net/steam/SteamworksStandIn.h"
#include "support/FreeUdpPort.h"
#include "types/ObjectTypeRegistry.h"
#include "types/TypeList.h"

namespace {

// ---- the stand-in's voice codec ----

std::vector<int16> DecodeSteamVoiceTest(const std::vector<uint8>& data, uint32 rate, int32& result) {
    std::vector<uint8> pcm(data.size() * 2 * 48 / 11 + 16);
    uint32 written = 0;
    result = DecodeStandInVoice(data.data(), uint32(data.size()), pcm.data(), uint32(pcm.size()), written, rate);
    std::vector<int16> samples(written / 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16(uint16(pcm[2 * i] | (pcm[2 * i + 1] << 8)));
    return samples;
}

TEST(StandInVoiceCodec, SpeechComesBackExactly) {
    const std::vector<std::vector<int16>> speeches = {
        {0, 0, 0, 0},
        {1, 2, 3, 4, 5, -5, -4},
        {32767, -32768, 32767, -32768, 0},
        {-32768, -32768, 100, 12000, -9000},
    };
    for (const std::vector<int16>& speech : speeches) {
        std::vector<uint8> data(3 * speech.size());
        uint32 written = 0;
        EXPECT_EQ(speech.size(), EncodeStandInVoice(speech.data(), uint32(speech.size()), data.data(),
                                                    uint32(data.size()), written));
        EXPECT_EQ(StandInVoiceSize(speech.data(), uint32(speech.size())), written);
        data.resize(written);
        int32 result = -1;
        EXPECT_EQ(speech, DecodeSteamVoiceTest(data, kStandInVoiceRate, result));
        EXPECT_EQ(kSteamVoiceOK, result);
    }
    // Quiet speech takes a byte a sample; a full buffer stops before the
    // sample that would not fit.
    const int16 quiet[4] = {1, 2, 1, 0};
    uint8 two[2];
    uint32 written = 0;
    EXPECT_EQ(2u, EncodeStandInVoice(quiet, 4, two, 2, written));
    EXPECT_EQ(2u, written);
    // Twice the rate gives twice the samples, each repeated.
    int32 result = -1;
    const std::vector<int16> doubled = DecodeSteamVoiceTest({2, 2, 2}, 22000, result);
    EXPECT_EQ((std::vector<int16>{1, 1, 2, 2, 3, 3}), doubled);
}

TEST(StandInVoiceCodec, BadDataAndRatesAreRefused) {
    const struct {
        const char* name;
        std::vector<uint8> data;
        uint32 rate;
        int32 result;
    } cases[] = {
        {"four-byte number", {0x80, 0x80, 0x80, 0x01}, kStandInVoiceRate, kSteamVoiceDataCorrupted},
        {"number cut off", {0x02, 0x81}, kStandInVoiceRate, kSteamVoiceDataCorrupted},
        {"sample past 32767", {0xFE, 0xFF, 0x03, 0x02}, kStandInVoiceRate, kSteamVoiceDataCorrupted},
        {"rate 0", {0x02}, 0, kSteamVoiceDataCorrupted},
        {"rate too high", {0x02}, 96000, kSteamVoiceDataCorrupted},
        {"nothing", {}, kStandInVoiceRate, kSteamVoiceOK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int32 result = -1;
        DecodeSteamVoiceTest(c.data, c.rate, result);
        EXPECT_EQ(c.result, result);
    }
    uint8 small[3];
    uint32 written = 0;
    const uint8 two[2] = {2, 2};
    EXPECT_EQ(kSteamVoiceBufferTooSmall, DecodeStandInVoice(two, 2, small, sizeof(small), written, kStandInVoiceRate));
    EXPECT_EQ(4u, written);
}

// ---- the Steam voice manager ----

// A speaker that remembers what it played (from the voice thread).
class SteamVoiceTestAudio : public VoiceAudio {
public:
    bool HasMicrophone() const override { return false; }
    bool HasOutput() const override { return true; }
    uint32 Capture(ByteBuffer&, uint32) override { return 0; }
    void Play(const String& talker, const uint8* pcm, uint32 size, float volume) override {
        std::lock_guard<std::mutex> hold(mMutex);
        std::vector<int16> samples(size / 2);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16(uint16(pcm[2 * i] | (pcm[2 * i + 1] << 8)));
        mPlayed.push_back({std::string(talker.CStr()), samples, volume});
    }
    struct Played {
        std::string talker;
        std::vector<int16> samples;
        float volume;
    };
    std::vector<Played> TakePlayed() {
        std::lock_guard<std::mutex> hold(mMutex);
        std::vector<Played> out;
        out.swap(mPlayed);
        return out;
    }

private:
    std::mutex mMutex;
    std::vector<Played> mPlayed;
};

VoiceEndpoint SteamTalkerEndpoint(uint64 id) {
    VoiceEndpoint endpoint;
    endpoint.peerId = id;
    return endpoint;
}

// The Steam service over a stand-in (account 501) and a peer stand-in
// (account 502) on loopback, both with a capture source unless told; the
// sound front records what is played.
class SteamVoiceTest : public ::testing::Test {
protected:
    void SetUp() override { Start(true); }
    void Start(bool microphone) {
        ASSERT_TRUE(InitSockets());
        const uint16 ownPort = FindFreeUdpPort();
        const uint16 peerPort = FindFreeUdpPort();
        auto library = std::make_unique<SteamworksStandIn>(Options(ownPort, peerPort, 501));
        own = library.get();
        own->AttachMicrophone(microphone);
        SteamService::StartupWith(std::move(library));
        ASSERT_TRUE(SteamService::IsRunning());
        peer = std::make_unique<SteamworksStandIn>(Options(peerPort, ownPort, 502));
        ASSERT_TRUE(peer->Init());
        peer->AttachMicrophone(true);
        VoiceAudioSeam::Install(&audio);
    }
    void TearDown() override {
        if (manager) manager->Shutdown();
        manager.reset();
        VoiceAudioSeam::Install(nullptr);
        peer.reset();
        SteamService::Shutdown();
        ShutdownSockets();
        ResetExitCodeForTesting();
    }
    static SteamworksStandIn::Options Options(uint16 port, uint16 peerPort, uint32 account) {
        SteamworksStandIn::Options options;
        options.port = port;
        options.peers = String(("127.0.0.1:" + std::to_string(peerPort)).c_str());
        options.account = account;
        return options;
    }
    template <typename Condition>
    bool WaitFor(Condition done) {
        for (int i = 0; i < 500; ++i) {
            if (done()) return true;
            Platform::SleepMs(2);
        }
        return false;
    }
    // Sends the peer's voice packet (the given bytes) to this machine.
    void PeerSends(const std::vector<uint8>& bytes) {
        ASSERT_TRUE(peer->SendP2PPacket(own->GetSteamID(), bytes.data(), uint32(bytes.size()), 2, kSteamVoiceChannel));
    }
    static std::vector<uint8> Compressed(const std::vector<int16>& samples) {
        std::vector<uint8> data(3 * samples.size());
        uint32 written = 0;
        EncodeStandInVoice(samples.data(), uint32(samples.size()), data.data(), uint32(data.size()), written);
        data.resize(written);
        return data;
    }

    SteamworksStandIn* own = nullptr;
    std::unique_ptr<SteamworksStandIn> peer;
    SteamVoiceTestAudio audio;
    std::unique_ptr<VoiceMgrSteam> manager = std::make_unique<VoiceMgrSteam>();
};

TEST_F(SteamVoiceTest, CapturedVoiceGoesToTheTalkersOfTheChannelOnChannel2) {
    manager->Init(false);
    EXPECT_TRUE(manager->MicAttached());
    EXPECT_TRUE(manager->IsThreadRunning());
    manager->RegisterLocalTalker(String("own"), SteamTalkerEndpoint(own->GetSteamID()));
    manager->RegisterRemoteTalker(String("peer"), SteamTalkerEndpoint(peer->GetSteamID()));
    manager->RegisterRemoteTalker(String("other"), SteamTalkerEndpoint(SteamIndividualId(503)));
    manager->SetTalkerChannels(String("own"), 1);
    manager->SetTalkerChannels(String("peer"), 3);
    manager->SetTalkerChannels(String("other"), 2);  // no channel in common
    EXPECT_FALSE(manager->IsTalkerMuted(String("peer")));
    peer->AcceptP2PSessionWithUser(own->GetSteamID());

    const std::vector<int16> speech = {10, 20, 30, -40, 500, -600, 7000};
    own->FeedMicrophone(speech.data(), uint32(speech.size()));  // not recording: dropped
    manager->StartCapture();
    EXPECT_TRUE(manager->IsRecording());
    own->FeedMicrophone(speech.data(), uint32(speech.size()));
    uint32 size = 0;
    ASSERT_TRUE(WaitFor([&] { return peer->IsP2PPacketAvailable(size, kSteamVoiceChannel); }));
    std::vector<uint8> packet(size);
    uint32 read = 0;
    uint64 sender = 0;
    ASSERT_TRUE(peer->ReadP2PPacket(packet.data(), size, read, sender, kSteamVoiceChannel));
    EXPECT_EQ(own->GetSteamID(), sender);
    EXPECT_EQ(Compressed(speech), packet);
    int32 sent = 0, received = 0;
    manager->TakeTrafficCounters(sent, received);
    EXPECT_EQ(int32(packet.size()), sent);  // to "peer" only
    manager->TakeTrafficCounters(sent, received);
    EXPECT_EQ(0, sent);

    manager->StopCapture();
    EXPECT_FALSE(own->IsRecording());
}

TEST_F(SteamVoiceTest, ReceivedVoicePlaysOnlyForKnownTalkersAndLongPacketsAreRefused) {
    manager->Init(false);
    manager->SetPlaybackVolume(1.7f);
    EXPECT_FLOAT_EQ(1.0f, manager->GetPlaybackVolume());
    manager->SetPlaybackVolume(-0.2f);
    EXPECT_FLOAT_EQ(0.0f, manager->GetPlaybackVolume());
    manager->SetPlaybackVolume(0.5f);
    own->AcceptP2PSessionWithUser(peer->GetSteamID());

    const std::vector<int16> early = {1, 2, 3};
    PeerSends(Compressed(early));  // before the peer is a talker: dropped
    ASSERT_TRUE(WaitFor([&] { return manager->GetDroppedCount() == 1; }));

    manager->RegisterRemoteTalker(String("peer"), SteamTalkerEndpoint(peer->GetSteamID()));
    EXPECT_TRUE(manager->HasPlayback(String("peer")));
    PeerSends(std::vector<uint8>(kSteamVoicePacketLimit + 1, 0x02));  // over 2048 bytes
    const std::vector<int16> speech = {100, -100, 100, -100};
    PeerSends(Compressed(speech));
    std::vector<SteamVoiceTestAudio::Played> played;
    ASSERT_TRUE(WaitFor([&] {
        for (auto& one : audio.TakePlayed()) played.push_back(one);
        return !played.empty();
    }));
    ASSERT_EQ(1u, played.size());
    EXPECT_EQ("peer", played[0].talker);
    EXPECT_EQ(speech, played[0].samples);
    EXPECT_FLOAT_EQ(0.5f, played[0].volume);
    EXPECT_EQ(2, manager->GetDroppedCount());

    PeerSends({0x80, 0x80, 0x80, 0x80});  // undecodable: dropped, nothing played
    ASSERT_TRUE(WaitFor([&] { return manager->GetDroppedCount() == 3; }));
    manager->UnregisterRemoteTalker(String("peer"));
    EXPECT_FALSE(manager->HasPlayback(String("peer")));
    EXPECT_TRUE(audio.TakePlayed().empty());
}

// A talker unregistered and registered again while the voice thread sends
// to it and plays its voice: the list stays whole under the manager's lock.
TEST_F(SteamVoiceTest, TalkersComeAndGoWhileTheThreadSendsAndPlays) {
    manager->Init(false);
    manager->RegisterLocalTalker(String("own"), SteamTalkerEndpoint(own->GetSteamID()));
    manager->SetTalkerChannels(String("own"), 1);
    manager->StartCapture();
    peer->AcceptP2PSessionWithUser(own->GetSteamID());
    own->AcceptP2PSessionWithUser(peer->GetSteamID());
    const std::vector<int16> speech(200, 3);
    const std::vector<uint8> compressed = Compressed(speech);
    for (int i = 0; i < 200; ++i) {
        manager->RegisterRemoteTalker(String("peer"), SteamTalkerEndpoint(peer->GetSteamID()));
        manager->SetTalkerChannels(String("peer"), 1);
        own->FeedMicrophone(speech.data(), uint32(speech.size()));
        PeerSends(compressed);
        if (i % 3 == 0) Platform::SleepMs(1);
        manager->UnregisterRemoteTalker(String("peer"));
        EXPECT_FALSE(manager->IsTalkerActive(String("peer")));
    }
    manager->Shutdown();
    EXPECT_FALSE(manager->IsThreadRunning());
    EXPECT_FALSE(manager->IsTalkerActive(String("own")));
}

class SteamVoiceWithoutMicrophoneTest : public SteamVoiceTest {
protected:
    void SetUp() override { Start(false); }
};

TEST_F(SteamVoiceWithoutMicrophoneTest, RemoteTalkersStayMutedAndNothingIsSent) {
    manager->Init(false);
    EXPECT_FALSE(manager->MicAttached());
    EXPECT_TRUE(manager->IsTalkerMuted(String("never")));
    manager->RegisterLocalTalker(String("own"), SteamTalkerEndpoint(own->GetSteamID()));
    manager->RegisterRemoteTalker(String("peer"), SteamTalkerEndpoint(peer->GetSteamID()));
    EXPECT_TRUE(manager->IsTalkerMuted(String("peer")));
    manager->StartCapture();
    const int16 speech[3] = {1, 2, 3};
    own->FeedMicrophone(speech, 3);
    Platform::SleepMs(20);
    int32 sent = -1, received = -1;
    manager->TakeTrafficCounters(sent, received);
    EXPECT_EQ(0, sent);
}

// Create makes the Steam manager by its type path while Steam runs; a
// restart keeps the talkers.
TEST_F(SteamVoiceTest, CreateMakesTheSteamManagerByTypeAndARestartKeepsTheTalkers) {
    TypeList list;
    list.AddType(Object::GetTypeDesc());
    list.AddType(VoiceMgr::GetTypeDesc());
    list.AddType(VoiceMgrCommon::GetTypeDesc());
    list.AddType(VoiceMgrSteam::GetTypeDesc());
    ObjectTypeRegistry::Get().RegisterTypes(list);
    list.Release();
    ObjectTypeRegistry::Get().Init();
    EXPECT_STREQ("/NE/Types/Drivers/VoiceMgrSteam", VoiceMgr::GetTypePath());
    EXPECT_EQ(String("/NE/Types/Drivers/VoiceMgrSteam"), VoiceMgrSteam::GetTypeDesc()->GetPath());

    VoiceMgr::Create(false);
    ASSERT_EQ(VoiceMgrSteam::GetTypeDesc(), VoiceMgrSeam::Get().GetType());
    VoiceMgr& first = VoiceMgrSeam::Get();
    first.RegisterLocalTalker(String("own"), SteamTalkerEndpoint(own->GetSteamID()));
    first.RegisterRemoteTalker(String("peer"), SteamTalkerEndpoint(peer->GetSteamID()));
    first.SetTalkerChannels(String("peer"), 2);
    first.SetTalkerChannels(String("later"), 4);
    first.StartCapture();

    RestartVoiceMgr();
    VoiceMgrSteam& restarted = static_cast<VoiceMgrSteam&>(VoiceMgrSeam::Get());
    EXPECT_TRUE(restarted.IsTalkerLocal(String("own")));
    EXPECT_TRUE(restarted.IsTalkerActive(String("peer")));
    EXPECT_FALSE(restarted.IsTalkerActive(String("later")));
    EXPECT_TRUE(restarted.IsRecording());
    const Array<VoiceMgrCommon::Talker> talkers = restarted.GetTalkers();
    ASSERT_EQ(3u, talkers.Size());
    EXPECT_EQ(String("own"), talkers[0].name);
    for (const VoiceMgrCommon::Talker& talker : talkers)
        if (talker.name == String("peer")) EXPECT_EQ(2, talker.channels);

    ShutdownVoiceMgr();
    EXPECT_FALSE(VoiceMgrSeam::IsInstalled());
    ObjectTypeRegistry::Get().Shutdown();
}

}  // namespace
