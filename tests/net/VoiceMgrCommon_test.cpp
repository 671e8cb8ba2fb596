#include "net/VoiceMgrCommon.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/VoiceAudio.h"
#include "types/ObjectTypeRegistry.h"
#include "types/TypeList.h"
#include "support/SettingScope.h"
#include "types/Setting.h"

namespace {

// A microphone that speaks a number of times, and a speaker that remembers
// what it played; used from the voice threads.
class VoiceTestAudio : public VoiceAudio {
public:
    bool HasMicrophone() const override { return true; }
    bool HasOutput() const override { return true; }
    uint32 Capture(ByteBuffer& out, uint32 maxBytes) override {
        std::lock_guard<std::mutex> hold(mMutex);
        if (mCapturesLeft <= 0 || maxBytes < 8) return 0;
        --mCapturesLeft;
        const uint8 pcm[8] = {1, 0, 2, 0, 3, 0, 4, 0};
        out.Append(pcm, sizeof(pcm));
        return sizeof(pcm);
    }
    void Play(const String& talker, const uint8* pcm, uint32 size, float volume) override {
        std::lock_guard<std::mutex> hold(mMutex);
        mPlayed.push_back(std::string(talker.CStr()) + ":" + std::to_string(size));
    }
    std::vector<std::string> Played() {
        std::lock_guard<std::mutex> hold(mMutex);
        return mPlayed;
    }
    void Speak(int times) {
        std::lock_guard<std::mutex> hold(mMutex);
        mCapturesLeft = times;
    }

private:
    std::mutex mMutex;
    int mCapturesLeft = 0;
    std::vector<std::string> mPlayed;
};

VoiceEndpoint VoiceLoopback(uint16 port) {
    VoiceEndpoint endpoint;
    endpoint.address[0] = 127;
    endpoint.address[3] = 1;
    endpoint.port = port;
    return endpoint;
}

IntSetting& VoicePortSetting() { return *static_cast<IntSetting*>(FindSetting("Voice", "Port")); }

TEST(VoiceTalkers, ListOperationsByName) {
    VoiceMgrCommon voice;
    EXPECT_TRUE(voice.IsTalkerMuted(String("never")));
    EXPECT_FALSE(voice.IsTalkerActive(String("never")));

    voice.RegisterRemoteTalker(String("bob"), VoiceLoopback(1000));
    EXPECT_FALSE(voice.IsTalkerMuted(String("bob")));
    EXPECT_TRUE(voice.IsTalkerActive(String("bob")));
    EXPECT_FALSE(voice.IsTalkerLocal(String("bob")));

    voice.SetTalkerChannels(String("cy"), 2);  // known only by its channels
    EXPECT_FALSE(voice.IsTalkerActive(String("cy")));
    voice.SetTalkerChannels(String(), 2);
    voice.RegisterLocalTalker(String("bob"), VoiceLoopback(1001));
    EXPECT_TRUE(voice.IsTalkerLocal(String("bob")));

    voice.UnregisterRemoteTalker(String("bob"));
    EXPECT_TRUE(voice.IsTalkerMuted(String("bob")));
    voice.UnregisterRemoteTalker(String("nobody"));

    voice.SetPlaybackVolume(1.7f);
    EXPECT_FLOAT_EQ(1.0f, voice.GetPlaybackVolume());
    voice.SetPlaybackVolume(-0.2f);
    EXPECT_FLOAT_EQ(0.0f, voice.GetPlaybackVolume());
}

TEST(VoiceDatagrams, ChunksPlayUntilTheFirstBadOne) {
    struct Case {
        const char* what;
        std::vector<uint8> bytes;
        bool whole;
        std::vector<int> played;  // id byte per chunk played
    };
    const Case cases[] = {
        {"two chunks", {2, 0, 1, 9, 9, 1, 0, 2, 7}, true, {1, 2}},
        {"third of length 0", {2, 0, 1, 9, 9, 1, 0, 2, 7, 0, 0, 1, 5}, false, {1, 2}},
        {"runs past the end", {2, 0, 1, 9, 9, 9, 0, 2, 7}, false, {1}},
        {"unknown talker", {1, 0, 5, 9, 1, 0, 1, 9}, false, {}},
        {"header only", {1, 0, 1}, true, {}},
        {"trailing bytes", {1, 0, 1, 9, 1, 0, 1}, true, {1}},
    };
    for (const Case& c : cases) {
        std::vector<int> played;
        const bool whole = WalkVoiceDatagram(c.bytes.data(), uint32(c.bytes.size()),
                                             [&](uint8 id, const uint8*, uint32) {
                                                 if (id == 5) return false;
                                                 played.push_back(id);
                                                 return true;
                                             });
        EXPECT_EQ(c.whole, whole) << c.what;
        EXPECT_EQ(c.played, played) << c.what;
    }
}

// Two managers on this machine: one talks on channel 1 to the other; a
// third talker on channel 2 gets nothing.
TEST(VoiceOverUdp, CapturedVoiceReachesTalkersOfTheSameChannel) {
    VoiceTestAudio audio;
    SeamScope<VoiceAudioSeam> audioScope(&audio);
    SettingScope<IntSetting, int32> port(VoicePortSetting(), 0);
    VoiceMgrCommon speaker;
    VoiceMgrCommon listener;
    speaker.Init(true);
    listener.Init(true);
    ASSERT_NE(0, speaker.GetBoundPort());
    ASSERT_NE(0, listener.GetBoundPort());

    speaker.RegisterLocalTalker(String("ann"), VoiceLoopback(speaker.GetBoundPort()));
    speaker.SetTalkerId(String("ann"), 0x107);
    speaker.SetTalkerChannels(String("ann"), 1);
    speaker.RegisterRemoteTalker(String("bob"), VoiceLoopback(listener.GetBoundPort()));
    speaker.SetTalkerChannels(String("bob"), 3);
    speaker.RegisterRemoteTalker(String("cy"), VoiceLoopback(9));
    speaker.SetTalkerChannels(String("cy"), 2);

    listener.RegisterLocalTalker(String("bob"), VoiceLoopback(listener.GetBoundPort()));
    listener.RegisterRemoteTalker(String("ann"), VoiceLoopback(speaker.GetBoundPort()));
    listener.SetTalkerId(String("ann"), 7);

    speaker.StartCapture();
    audio.Speak(1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (audio.Played().empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(std::vector<std::string>{"ann:8"}, audio.Played());

    int32 sent = 0, received = 0;
    speaker.TakeTrafficCounters(sent, received);
    EXPECT_EQ(11, sent);  // one datagram of one chunk, to bob only
    speaker.TakeTrafficCounters(sent, received);
    EXPECT_EQ(0, sent);
    listener.TakeTrafficCounters(sent, received);
    EXPECT_EQ(11, received);
    EXPECT_EQ(0, listener.GetDroppedCount());
    speaker.Shutdown();
    listener.Shutdown();
}

TEST(VoiceOverUdp, CreateInstallsAManagerAndShutdownPutsTheNullOneBack) {
    SettingScope<IntSetting, int32> port(VoicePortSetting(), 0);
    // A registry without the voice types: Create leaves the null manager.
    VoiceMgr::Create(true);
    EXPECT_FALSE(VoiceMgrSeam::IsInstalled());

    TypeList list;
    list.AddType(Object::GetTypeDesc());
    list.AddType(VoiceMgr::GetTypeDesc());
    list.AddType(VoiceMgrCommon::GetTypeDesc());
    ObjectTypeRegistry::Get().RegisterTypes(list);
    list.Release();
    ObjectTypeRegistry::Get().Init();
    VoiceMgr::Create(true);  // Steam does not run: the common manager
    VoiceMgr& current = VoiceMgrSeam::Get();
    EXPECT_EQ(VoiceMgrCommon::GetTypeDesc(), current.GetType());
    EXPECT_EQ(0, current.GetVoicePort());  // the setting this test gave
    current.RegisterRemoteTalker(String("bob"), VoiceLoopback(1000));
    EXPECT_FALSE(current.IsTalkerMuted(String("bob")));
    ShutdownVoiceMgr();
    EXPECT_TRUE(VoiceMgrSeam::Get().IsTalkerMuted(String("bob")));  // the null manager again
    ObjectTypeRegistry::Get().Shutdown();
}

}  // namespace
