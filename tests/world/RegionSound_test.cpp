#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Base/Platform/FileSystem.h"
#include "Base/Seam.h"
#include "script/Script.h"
#include "script/ScriptMgrImpl.h"
#include "script/ScriptModule.h"
#include "script/machine/lua.h"
#include "support/FakeEntityServices.h"
#include "support/FakeGraphicsSys.h"
#include "support/FileEnvironment.h"
#include "support/RecordingSoundSys.h"
#include "support/RegionPeersFixture.h"
#include "support/WorldRegistry.h"
#include "ui/NullLocalization.h"
#include "world/NullGameRules.h"
#include "world/SoundPlayOptions.h"
#include "world/WorldFlags.h"
#include "world/Zone.h"

namespace {

// Game rules that show every subtitle and note what they were asked to show.
class SubtitleRules : public NullGameRules {
    NS_DECLARE_CLASS(SubtitleRules, NullGameRules)
public:
    SubtitleRules() = default;
    int32 GetReplicationRole() const override { return 1; }
    bool WantsSubtitle(const String&) const override { return true; }
    bool DisplaySubtitle(const String& text) override {
        mShown.emplace_back(text.c_str());
        return mCanShow;
    }
    std::vector<std::string> mShown;
    bool mCanShow = true;  // false: the region has to draw the line
};

class PerceivingNpcs : public EngineNpcMgr {
    NS_DECLARE_CLASS(PerceivingNpcs, EngineNpcMgr)
public:
    PerceivingNpcs() = default;
    void Init(const WeakPtr<Context>&) override {}
    void Update(float) override {}
    EnginePerceptionSys* GetPerceptionSys() override { return &mPerception; }
    RecordingPerception mPerception;
};

class Texts : public NullLocalization {
public:
    bool Translate(const String& key, String& out) const override {
        auto found = mTexts.find(key.c_str());
        if (found == mTexts.end()) return NullLocalization::Translate(key, out);
        out = found->second.c_str();
        return true;
    }
    std::map<std::string, std::string> mTexts;
};

}  // namespace

inline ObjectType* SubtitleRules::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<SubtitleRules, false>("/Tests/World/", "SubtitleRules",
                                                                &NullGameRules::GetTypeDesc);
}
inline ObjectType* PerceivingNpcs::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<PerceivingNpcs, false>("/Tests/World/", "PerceivingNpcs",
                                                                 &EngineNpcMgr::GetTypeDesc);
}

namespace {

class SoundEnvironment : public WorldRegistryEnvironment {
    void AddMoreTypes(TypeList& list) override {
        AddRecordingWorldTypes(list);
        AddRegionPeerTypes(list);
        AddRecordingSoundTypes(list);
        list.AddType(GameRules::GetTypeDesc());
        list.AddType(NullGameRules::GetTypeDesc());
        list.AddType(SubtitleRules::GetTypeDesc());
        list.AddType(PerceivingNpcs::GetTypeDesc());
    }
};

[[maybe_unused]] ::testing::Environment* const gRegionSoundEnvironment = AddFileEnvironment(new SoundEnvironment);

class RegionSound : public RegionPeersFixture {
protected:
    void SetUp() override {
        RegionPeersFixture::SetUp();
        mTexts.mTexts = {{"Sub/First", "first line"}, {"Sub/Second", "second line"}};
    }
    // A world of that side with the recording sound system (device id or
    // none) and the sound's reference.
    void MakeSoundWorld(int32 side, int32 device) {
        Make(side);
        mSounds->mDevice = device;
        mWorld->SetSoundSys(WeakPtr<SoundSys>(mSounds));
    }
    SmartPtr<TestSound> NewSound(const char* subtitleKey = "", float duration = 0.0f) {
        SmartPtr<TestSound> sound = NewObject<TestSound>(TestSound::GetTypeDesc());
        sound->mSubtitleKey = subtitleKey;
        sound->mDuration = duration;
        mSoundObjects.push_back(sound);
        return sound;
    }
    static TypeRes RefTo(const SmartPtr<TestSound>& sound) {
        TypeRes ref;
        ref.Bind(sound.GetNode(), TestSound::GetTypeDesc());
        return ref;
    }
    SmartPtr<SubtitleRules> AddRules() {
        SmartPtr<SubtitleRules> rules =
            HandleCast<SubtitleRules>(mRegion->CreateObjectHandle(ObjectCreateArgs(SubtitleRules::GetTypeDesc())));
        EXPECT_EQ(mRegion->GetGameRules().Get(), rules.Get());
        return rules;
    }
    std::string FirstSubtitle() const {
        return mRegion->GetSubtitles().IsEmpty() ? std::string() : mRegion->GetSubtitles()[0].mText.c_str();
    }

    SmartPtr<RecordingSoundSys> mSounds = NewObject<RecordingSoundSys>(RecordingSoundSys::GetTypeDesc());
    std::vector<SmartPtr<TestSound>> mSoundObjects;
    Texts mTexts;
    SeamScope<LocalizationSeam> mTextScope{&mTexts};
};

TEST_F(RegionSound, AServerSendsBroadcastModesToRemotePlayersOnly) {
    struct Case {
        int32 mode;
        std::vector<int32> firstReceives, secondReceives;  // subtitle priorities sent
    };
    const Case cases[] = {
        {0, {5}, {5}},
        {1, {}, {}},
        {2, {}, {}},
        {3, {}, {5}},  // the first player's avatar makes the sound
        {4, {}, {}},
    };
    for (const Case& c : cases) {
        MakeSoundWorld(2, 0);
        SmartPtr<FakePlayer> first = AddPlayer(false, Vector(1, 0, 0), true, 1);
        SmartPtr<FakePlayer> second = AddPlayer(false, Vector(2, 0, 0), true, 2);
        SmartPtr<FakePlayer> unconnected = AddPlayer(false, Vector(3, 0, 0), true, -1);
        mSounds->mPlayed.clear();
        SmartPtr<Object> played;
        mRegion->PlaySoundOn(played, RefTo(NewSound()), first->mAvatar, c.mode, 0.0f, 1.0f, 5);
        EXPECT_FALSE(played) << "mode " << c.mode;
        EXPECT_EQ(first->mSoundCalls, c.firstReceives) << "mode " << c.mode;
        EXPECT_EQ(second->mSoundCalls, c.secondReceives) << "mode " << c.mode;
        EXPECT_TRUE(unconnected->mSoundCalls.empty()) << "mode " << c.mode;
        EXPECT_TRUE(mSounds->mPlayed.empty()) << "a server region plays nothing itself, mode " << c.mode;
    }
}

TEST_F(RegionSound, ASharedWorldsServerPlaysForTheAvatarItDrivesAndSendsToTheOthers) {
    SetSharedWorld(true);
    MakeSoundWorld(2, 0);
    SmartPtr<FakePlayer> here = AddPlayer(true, Vector(1, 0, 0), true, 0);
    SmartPtr<FakePlayer> remote = AddPlayer(false, Vector(2, 0, 0), true, 1);
    SmartPtr<Object> played;
    mRegion->PlaySoundAt(played, RefTo(NewSound()), Vector(4, 5, 6), 0, 0.25f, 0.75f, 3);
    ASSERT_EQ(mSounds->mPlayed.size(), 1u);
    EXPECT_EQ(played.Get(), mSounds->mPlayed[0].mInstance.Get());
    EXPECT_EQ(mSounds->mPlayed[0].mPosition, Vector(4, 5, 6));
    EXPECT_FLOAT_EQ(mSounds->mPlayed[0].mGain, 0.75f);
    EXPECT_TRUE(here->mSoundCalls.empty());
    EXPECT_EQ(remote->mSoundCalls, std::vector<int32>{3});
}

TEST_F(RegionSound, SuppressedSoundsPlayAndSendNothing) {
    for (int32 side : {1, 2}) {
        MakeSoundWorld(side, 0);
        SmartPtr<FakePlayer> remote = AddPlayer(false, Vector(), true, 1);
        mSounds->mPlayed.clear();
        mRegion->SuppressSounds();
        SmartPtr<Object> on, at;
        mRegion->PlaySoundOn(on, RefTo(NewSound("Sub/First", 2.0f)), remote->mAvatar, 0, 0.0f, 1.0f, 6);
        mRegion->PlaySoundAt(at, RefTo(NewSound("Sub/First", 2.0f)), Vector(), 1, 0.0f, 1.0f, 6);
        EXPECT_FALSE(on) << "side " << side;
        EXPECT_FALSE(at) << "side " << side;
        EXPECT_TRUE(mSounds->mPlayed.empty()) << "side " << side;
        EXPECT_TRUE(remote->mSoundCalls.empty()) << "side " << side;
        EXPECT_TRUE(mRegion->GetSubtitles().IsEmpty()) << "side " << side;
    }
    // A region turned into a client plays again.
    mRegion->BecomeClient();
    SmartPtr<Object> played;
    mRegion->PlaySoundAt(played, RefTo(NewSound()), Vector(), 1, 0.0f, 1.0f, 0);
    EXPECT_TRUE(played);
}

TEST_F(RegionSound, ANewSubtitleReplacesTheCurrentOneByPriority) {
    struct Case {
        const char* name;
        int32 device;       // -1: no output device
        float progress;     // how far the current subtitle went (fraction)
        int32 priority;     // of the new subtitle; the current one has 3
        bool replaces;
    };
    const Case cases[] = {
        {"priority 6 at the start", 0, 0.1f, 6, true},
        {"priority 6 without a device", -1, 0.1f, 6, true},
        {"higher priority", 0, 0.1f, 4, true},
        {"lower priority after the end", 0, 0.9f, 2, false},
        {"lower priority without a device", -1, 0.9f, 2, false},
        {"equal priority before half", 0, 0.4f, 3, false},
        {"equal priority after half", 0, 0.6f, 3, true},
        {"equal priority before half without a device", -1, 0.4f, 3, false},
        {"equal priority after half without a device", -1, 0.6f, 3, true},
    };
    for (const Case& c : cases) {
        MakeSoundWorld(1, c.device);
        SmartPtr<Object> current, next;
        mRegion->PlaySoundAt(current, RefTo(NewSound("Sub/First", 4.0f)), Vector(), 1, 0.0f, 1.0f, 3);
        ASSERT_EQ(FirstSubtitle(), "first line") << c.name;
        if (c.device != -1)
            HandleCast<TestSoundInstance>(current)->mDelta = c.progress;
        else
            mRegion->UpdateSound(4.0f * c.progress);
        mRegion->PlaySoundAt(next, RefTo(NewSound("Sub/Second", 4.0f)), Vector(), 1, 0.0f, 1.0f, c.priority);
        EXPECT_EQ(FirstSubtitle(), c.replaces ? "second line" : "first line") << c.name;
        if (c.replaces) {
            EXPECT_EQ(mRegion->GetSubtitles()[0].mPriority, c.priority) << c.name;
            EXPECT_FLOAT_EQ(mRegion->GetSubtitleClock(), 0.0f) << c.name;
        }
    }
}

TEST_F(RegionSound, SubtitlesNeedATranslationAndANonZeroPriority) {
    MakeSoundWorld(1, 0);
    SmartPtr<Object> played;
    mRegion->PlaySoundAt(played, RefTo(NewSound("Sub/First", 4.0f)), Vector(), 1, 0.0f, 1.0f, 2);
    mRegion->PlaySoundAt(played, RefTo(NewSound("Sub/Untranslated", 4.0f)), Vector(), 1, 0.0f, 1.0f, 6);
    EXPECT_EQ(FirstSubtitle(), "first line") << "an untranslated key leaves the subtitle in place";
    mRegion->PlaySoundAt(played, RefTo(NewSound("Sub/Second", 4.0f)), Vector(), 1, 0.0f, 1.0f, 0);
    EXPECT_EQ(FirstSubtitle(), "first line") << "priority 0 shows nothing";
    // A master-side region of a world of its own shows none.
    MakeSoundWorld(2, 0);
    AddPlayer(true, Vector(), true, 0);
    mRegion->PlaySoundAt(played, RefTo(NewSound("Sub/First", 4.0f)), Vector(), 1, 0.0f, 1.0f, 6);
    EXPECT_TRUE(mRegion->GetSubtitles().IsEmpty());
}

TEST_F(RegionSound, WithoutADeviceLinesFollowTheClockAndTheQueueEmptiesAfterTheLast) {
    MakeSoundWorld(1, RecordingSoundSys::kNoDevice);
    SmartPtr<SubtitleRules> rules = AddRules();
    mRegion->QueueSubtitles(String("first;second"), WeakPtr<Object>(), 0.0f, 2);  // ends 0.5 s and 1.1 s
    for (int frame = 0; frame < 6; ++frame) mRegion->PresentSubtitles(0.3f);
    const std::vector<std::string> expected = {"first", "first", "second", "second", ""};
    EXPECT_EQ(rules->mShown, expected);
    EXPECT_TRUE(mRegion->GetSubtitles().IsEmpty());
    EXPECT_FLOAT_EQ(mRegion->GetSubtitleClock(), 0.0f);
}

TEST_F(RegionSound, ALineTheRulesWantButCannotShowIsDrawnOnScreen) {
    MakeSoundWorld(1, RecordingSoundSys::kNoDevice);
    SmartPtr<FakeGraphicsSys> graphics = NewObject<FakeGraphicsSys>(nullptr);
    graphics->mWidth = 640;
    graphics->mHeight = 480;
    mWorld->SetGraphicsSys(graphics);
    SmartPtr<SubtitleRules> rules = AddRules();
    mRegion->QueueSubtitles(String("first;second"), WeakPtr<Object>(), 0.0f, 2);
    mRegion->PresentSubtitles(0.1f);
    rules->mCanShow = false;
    mRegion->PresentSubtitles(0.1f);
    ASSERT_EQ(graphics->mTexts.size(), 1u) << "a line the rules showed is not drawn again";
    EXPECT_EQ(graphics->mTexts[0].text, "first");
    EXPECT_EQ(graphics->mTexts[0].x, 80) << "left edge of a box three quarters of the width, centred";
    EXPECT_EQ(graphics->mTexts[0].y, 384);

    // Without game rules the region draws nothing.
    rules->mCanShow = true;
    MakeSoundWorld(1, RecordingSoundSys::kNoDevice);
    mWorld->SetGraphicsSys(graphics);
    graphics->mTexts.clear();
    mRegion->QueueSubtitles(String("unwanted"), WeakPtr<Object>(), 0.0f, 2);
    mRegion->PresentSubtitles(0.1f);
    EXPECT_TRUE(graphics->mTexts.empty());
}

TEST_F(RegionSound, WithADeviceALineShowsWhileItsSoundPlays) {
    MakeSoundWorld(1, 0);
    SmartPtr<SubtitleRules> rules = AddRules();
    SmartPtr<TestSoundInstance> voice = NewObject<TestSoundInstance>(TestSoundInstance::GetTypeDesc());
    voice->mDuration = 10.0f;
    mRegion->QueueSubtitles(String("spoken"), WeakPtr<Object>(voice), 0.0f, 2);
    ASSERT_EQ(mRegion->GetSubtitles().Size(), 1u);
    EXPECT_FLOAT_EQ(mRegion->GetSubtitles()[0].mEndTime, 10.0f) << "the instance's length counts";
    mRegion->PresentSubtitles(0.1f);
    voice->mPlaying = false;
    mRegion->PresentSubtitles(0.1f);
    const std::vector<std::string> expected = {"spoken", ""};
    EXPECT_EQ(rules->mShown, expected);
    EXPECT_TRUE(mRegion->GetSubtitles().IsEmpty());
}

TEST_F(RegionSound, TheNpcsPerceiveWhatAServerPlays) {
    struct Case {
        int32 perceptionClass;
        bool fromZone;
        int32 expectedSubKind;  // 0: nothing reported
    };
    const Case cases[] = {{2, false, 14}, {5, false, 7}, {0, false, 0}, {2, true, 0}};
    for (const Case& c : cases) {
        MakeSoundWorld(2, 0);
        SmartPtr<PerceivingNpcs> npcs = NewObject<PerceivingNpcs>(PerceivingNpcs::GetTypeDesc());
        mWorld->SetNpcMgr(npcs);
        SmartPtr<Entity> emitter = c.fromZone ? SmartPtr<Entity>(Spawn<Zone>(Vector(7, 8, 9)))
                                              : SmartPtr<Entity>(Spawn<FakeCrate>(Vector(7, 8, 9)));
        ASSERT_TRUE(emitter);
        SmartPtr<TestSound> sound = NewSound();
        sound->mPerceptionClass = c.perceptionClass;
        sound->mPerceptionValue = 2.0f;
        SmartPtr<Object> played;
        mRegion->PlaySoundOn(played, RefTo(sound), emitter->GetSelf(), 4, 0.0f, 0.5f, 0);
        const std::vector<PerceptionEvent>& events = npcs->mPerception.mEvents;
        if (c.expectedSubKind == 0) {
            EXPECT_TRUE(events.empty()) << "class " << c.perceptionClass;
            continue;
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].mKind, 2);
        EXPECT_EQ(events[0].mSubKind, c.expectedSubKind);
        EXPECT_FLOAT_EQ(events[0].mValue, 2.5f);
        EXPECT_FLOAT_EQ(events[0].mIntensity, 1.0f);
        EXPECT_EQ(events[0].mPosition, Vector(7, 8, 9));
        EXPECT_EQ(events[0].mInstigator.Get(), emitter.Get());
        EXPECT_TRUE(mSounds->mPlayed.empty()) << "mode 4 only reports";
    }
}

// A sound with force feedback shakes the local avatar's controller on a
// server region that plays here (a world shared with this process's client):
// the event carries the place, radius, strength and kind.
TEST_F(RegionSound, FeedbackSoundsShakeTheLocalControllerOnAServer) {
    struct Case {
        const char* name;
        int32 side;
        bool local;
        float radius;
        int shakes;
    } const cases[] = {
        {"server, local avatar", 2, true, 6.0f, 1},
        {"server, remote avatar", 2, false, 6.0f, 0},
        {"client", 1, true, 6.0f, 0},
        {"no radius", 2, true, 0.0f, 0},
    };
    for (const Case& c : cases) {
        MakeSoundWorld(c.side, 0);
        SetSharedWorld(true);
        SmartPtr<FakePlayer> player = AddPlayer(c.local, Vector(0, 0, 0));
        SmartPtr<TestSound> sound = NewSound();
        sound->mFeedbackStrength = 0.75f;
        sound->mFeedbackRadius = c.radius;
        SmartPtr<Object> played;
        mRegion->PlaySoundAt(played, RefTo(sound), Vector(4, 5, 6), 1, 0.0f, 1.0f, 0);
        SetSharedWorld(false);
        ASSERT_EQ(player->mFeedback, c.shakes) << c.name;
        if (!c.shakes) continue;
        const ForceFeedbackEvent& event = player->mLastFeedback;
        EXPECT_EQ(event.mOrigin, Vector(4, 5, 6, 0)) << c.name;
        EXPECT_EQ(event.mRadius, c.radius) << c.name;
        EXPECT_EQ(event.mStrength, 0.75f) << c.name;
        EXPECT_EQ(event.mFlash, 0.0f) << c.name;
        EXPECT_EQ(event.mType, ST_IMPACT) << c.name;
    }
}

TEST_F(RegionSound, APlayedSoundRumblesTheLocalControllerByDistance) {
    struct Case {
        const char* name;
        bool localAvatar;
        float avatarAt;
        float radius;
        std::vector<float> strengths;  // strength A of each rumble sent
    };
    const Case cases[] = {
        {"no radius", false, 0.0f, 0.0f, {0.8f}},
        {"half the radius away", true, 2.5f, 5.0f, {0.4f}},
        {"beyond the radius", true, 6.0f, 5.0f, {}},
        {"a radius but no local avatar", false, 2.5f, 5.0f, {}},
    };
    for (const Case& c : cases) {
        MakeSoundWorld(1, 0);
        SmartPtr<VibrationInput> input = NewObject<VibrationInput>(VibrationInput::GetTypeDesc());
        mWorld->SetInputMgr(WeakPtr<InputMgr>(input));
        AddPlayer(c.localAvatar, Vector(c.avatarAt, 0, 0));
        SmartPtr<TestSound> sound = NewSound();
        sound->mRumble.mStrengthA = 0.8f;
        sound->mRumble.mStrengthB = 0.2f;
        sound->mRumble.mDuration = 0.3f;
        sound->mRumble.mRadius = c.radius;
        SmartPtr<Object> played;
        mRegion->PlaySoundAt(played, RefTo(sound), Vector(0, 0, 0), 1, 0.0f, 1.0f, 0);
        ASSERT_EQ(input->mVibrations.size(), c.strengths.size()) << c.name;
        for (size_t i = 0; i < c.strengths.size(); ++i) {
            EXPECT_NEAR(input->mVibrations[i].mLow, c.strengths[i], 1e-5f) << c.name;
            EXPECT_FLOAT_EQ(input->mVibrations[i].mSeconds, 0.3f) << c.name;
        }
        EXPECT_EQ(mRegion->GetRumbleSoundCount(), 0u) << "a one-shot that does not follow its amplitude, " << c.name;
    }
}

TEST_F(RegionSound, TheSoundSystemAdvancesWithTheSubtitleClock) {
    Make(1);
    mRegion->UpdateSound(0.25f);
    EXPECT_FLOAT_EQ(mRegion->GetSubtitleClock(), 0.25f) << "the clock runs without a sound system";
    EXPECT_FALSE(mRegion->IsPlayingBackgroundMusic());
    MakeSoundWorld(1, 0);
    mSounds->mMusic = true;
    mRegion->UpdateSound(0.5f);
    EXPECT_EQ(mSounds->mUpdates, std::vector<float>{0.5f});
    EXPECT_TRUE(mRegion->IsPlayingBackgroundMusic());
}

TEST_F(RegionSound, TheScriptFormPlaysOnlySoundsAndWaitsOnlyWithADevice) {
    MakeSoundWorld(1, RecordingSoundSys::kNoDevice);
    bool wait = true;
    TypeRes notASound;
    EXPECT_FALSE(mRegion->ScriptPlaySound(notASound, Vector(), true, 1, wait));
    EXPECT_FALSE(wait);
    SmartPtr<Object> played = mRegion->ScriptPlaySound(RefTo(NewSound()), Vector(1, 2, 3), true, 1, wait);
    EXPECT_TRUE(played);
    EXPECT_FALSE(wait) << "nothing would end the wait without a device";
    mSounds->mDevice = 0;
    played = mRegion->ScriptPlaySound(RefTo(NewSound()), Vector(1, 2, 3), true, 1, wait);
    EXPECT_TRUE(wait);
}

// A world with a running script manager: scripts reach the world's objects
// through globals.
class WorldScripts : public RegionSound {
protected:
    void SetUp() override {
        RegionSound::SetUp();
        InstallScriptMgr(true);
        mScripts = ScriptMgrImpl::GetImpl();
        ASSERT_NE(mScripts, nullptr);
        TypeList list;
        AddScriptTypes(list);
        ASSERT_TRUE(mScripts->Init(list));
        list.Release();
    }
    void TearDown() override {
        mScript.Reset();
        if (mScripts) mScripts->Shutdown();
        InstallScriptMgr(false);
        RegionSound::TearDown();
    }
    // Builds the script from source and announces it loaded.
    void Load(const char* source) {
        mScript = NewObject<Script>(Script::GetTypeDesc());
        mScript->SetSourcePath(String("/Played.lua"));
        ASSERT_TRUE(mScript->BuildFromSource(String(source), MakeSystemPath(String("/Played.lua"))));
        mScript->SetState(kResourceLoaded);
        mScripts->OnScriptLoaded(*mScript);
    }
    // Runs function of the loaded script on a script thread of its own.
    void Run(const char* function) {
        mCall.SetScript(mScript);
        mCall.SetFunction(Symbol(function));
        ASSERT_TRUE(mScripts->Run(mCall));
        ASSERT_TRUE(mScripts->Resume(mCall.GetThreadHandle()));
    }
    void Start(const char* source, const char* function) {
        Load(source);
        Run(function);
    }
    std::string Temp(const char* key) {
        lua_State* L = mScripts->GetState();
        lua_getglobal(L, "_T");
        lua_getfield(L, -1, key);
        const char* text = lua_tostring(L, -1);
        std::string out = text ? text : "nil";
        lua_pop(L, 2);
        return out;
    }

    ScriptMgrImpl* mScripts = nullptr;
    SmartPtr<Script> mScript;
    ScriptCall mCall;
};

// A script that asks to wait sleeps until the sound system lets go of the
// instance when a device plays it, and goes straight on without a device.
TEST_F(WorldScripts, AScriptWaitsForItsSoundOnlyWithADevice) {
    const char* source =
        "function ByEntity()\n  local played = gEntity:PlaySound(gSound, true, 2)\n"
        "  _T.entity = tostring(played ~= nil)\nend\n"
        "function ByRegion()\n  local played = gRegion:PlaySound(gSound, Vector(1, 2, 3), true, 2)\n"
        "  _T.region = tostring(played ~= nil)\nend\n";
    struct Case {
        const char* function;
        const char* key;
        bool emitter;
    } const cases[] = {{"ByEntity", "entity", true}, {"ByRegion", "region", false}};
    for (const Case& c : cases) {
        for (const int32 device : {0, RecordingSoundSys::kNoDevice}) {
            SCOPED_TRACE(std::string(c.function) + (device == 0 ? " with a device" : " without a device"));
            MakeSoundWorld(1, device);
            mSounds->mPlayed.clear();
            SmartPtr<FakeAvatar> entity = Spawn<FakeAvatar>(Vector(4, 5, 6));
            SmartPtr<TestSound> sound = NewSound();
            mScripts->SetGlobal(entity, "gEntity");
            mScripts->SetGlobal(sound, "gSound");
            mScripts->SetGlobal(mRegion, "gRegion");
            Start(source, c.function);
            ASSERT_EQ(mSounds->mPlayed.size(), 1u);
            EXPECT_EQ(mSounds->mPlayed[0].mEmitter.Get(), c.emitter ? entity.Get() : nullptr);
            if (device != 0) {
                EXPECT_EQ(Temp(c.key), "true") << "no device: the script goes on with the instance";
                continue;
            }
            mScripts->Update(0.5f, 0.5f);
            EXPECT_EQ(Temp(c.key), "nil") << "the script waits while the sound plays";
            mSounds->mPlayed.clear();  // the sound ends: the sound system lets go of it
            mScripts->Update(0.1f, 0.1f);
            EXPECT_EQ(Temp(c.key), "false") << "woken after the sound, with no instance left to answer";
            mScripts->ResetTempTable();
        }
    }
}

// Scripts run for an entity get the entity as their first argument; a
// waiting caller goes on once the started thread has finished.
TEST_F(WorldScripts, ScriptsRunForAnEntityAndTheCallerWaitsWhenAsked) {
    const char* source =
        "function Worker(owner)\n  _T.owner = tostring(owner ~= nil)\n  Sleep(1)\n  _T.worker = 'done'\nend\n"
        "function Waits()\n  gEntity:RunScript(gScript, 'Worker', true)\n  _T.caller = 'after'\nend\n"
        "function GoesOn()\n  gEntity:RunScript(gScript, 'Worker', false)\n  _T.caller = 'after'\nend\n"
        "function Child()\n  gEntity:ScriptRunChildScript('Worker', true)\n  _T.caller = 'after'\nend\n"
        "function NotAScript()\n  gEntity:RunScript(gEntity, 'Worker', true)\n  _T.caller = 'after'\nend\n";
    struct Case {
        const char* function;
        const char* ownerAtOnce;   // what the worker saw of its owner ("nil": never ran)
        const char* callerAtOnce;  // the caller before the worker's sleep ends
    } const cases[] = {
        {"Waits", "true", "nil"},
        {"GoesOn", "true", "after"},
        {"Child", "true", "nil"},
        {"NotAScript", "nil", "after"},
    };
    MakeSoundWorld(1, 0);
    SmartPtr<FakeAvatar> entity = Spawn<FakeAvatar>(Vector(4, 5, 6));
    Load(source);
    mScripts->SetGlobal(entity, "gEntity");
    mScripts->SetGlobal(mScript, "gScript");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        mScripts->ResetTempTable();
        Run(c.function);
        EXPECT_EQ(Temp("owner"), c.ownerAtOnce);
        EXPECT_EQ(Temp("caller"), c.callerAtOnce);
        mScripts->Update(1.0f, 1.0f);
        mScripts->Update(0.0f, 0.0f);
        EXPECT_EQ(Temp("caller"), "after");
        EXPECT_EQ(Temp("worker"), std::string(c.ownerAtOnce) == "nil" ? "nil" : "done");
    }
}


// The entity keeps the call it runs and the child thread a script ran for
// it; starting it as master or replica runs its own call.
TEST_F(WorldScripts, EntitiesKeepTheirScriptCallAndChildThread) {
    const char* source =
        "function Worker(owner)\n  _T.owner = tostring(owner ~= nil)\n  Sleep(1)\nend\n"
        "function Runs()\n  gEntity:RunScript(gScript, 'Worker', false)\nend\n"
        "function Child()\n  gEntity:ScriptRunChildScript('Worker', false)\nend\n";
    MakeSoundWorld(1, 0);
    Load(source);
    SmartPtr<FakeAvatar> entity = Spawn<FakeAvatar>(Vector(4, 5, 6));
    mScripts->SetGlobal(entity, "gEntity");
    mScripts->SetGlobal(mScript, "gScript");

    Run("Runs");
    EXPECT_EQ(Temp("owner"), "true");
    EXPECT_EQ(entity->mScriptInstance.GetScript().Get(), mScript.Get());
    EXPECT_EQ(entity->mScriptInstance.GetFunction(), Symbol("Worker"));
    EXPECT_EQ(entity->mScriptInstance.GetState(), 1) << "the call's thread sleeps in the worker";
    EXPECT_FALSE(entity->mChildScript);
    Run("Child");
    ASSERT_TRUE(entity->mChildScript);
    EXPECT_EQ(entity->mChildScript->mState, 1);

    struct Case {
        const char* name;
        bool master, replicaRuns, shared;
        int32 role;
        bool runs;
    } const cases[] = {
        {"master", true, false, false, 1, true},
        {"replica", false, false, false, 2, false},
        {"replica that runs scripts", false, true, false, 2, true},
        {"replica in a shared world", false, true, true, 2, false},
        {"shared replica", false, true, true, 6, true},
    };
    for (const Case& c : cases) {
        mScripts->ResetTempTable();
        SmartPtr<FakeAvatar> other = Spawn<FakeAvatar>();
        other->mScriptInstance.SetScript(mScript);
        other->mScriptInstance.SetFunction(Symbol("Worker"));
        other->mReplicaRunScriptInstance = c.replicaRuns;
        other->mRole = c.role;
        SetSharedWorld(c.shared);
        if (c.master)
            other->StartMaster();
        else
            other->StartReplica();
        SetSharedWorld(false);
        EXPECT_EQ(Temp("owner"), c.runs ? "true" : "nil") << c.name;
    }

    // A handed call replaces the entity's own and runs.
    mScripts->ResetTempTable();
    SmartPtr<FakeAvatar> handed = Spawn<FakeAvatar>();
    ScriptCall call;
    call.SetScript(mScript);
    call.SetFunction(Symbol("Worker"));
    EXPECT_TRUE(handed->SetScriptCall(call));
    EXPECT_EQ(handed->mScriptInstance.GetFunction(), Symbol("Worker"));
    EXPECT_EQ(Temp("owner"), "true");
    EXPECT_FALSE(handed->SetScriptCall(ScriptCall())) << "no script: nothing runs";
}

// A lip-sync sound plays at the entity and becomes its player's speech.
TEST_F(WorldScripts, LipSyncSoundsBecomeThePlayersSpeech) {
    MakeSoundWorld(1, 0);
    SmartPtr<FakeAvatar> entity = Spawn<FakeAvatar>(Vector(4, 5, 6));
    ScriptedAnimPlayer* player = new ScriptedAnimPlayer;
    entity->GetComponent(Entity::kAnimationPlayerSlot) = SmartPtr<EntityComponent>(player);
    SoundPlayOptions options;
    options.mSubtitlePriority = 3;
    SmartPtr<Object> played;
    entity->PlayLipSyncSound(played, RefTo(NewSound()), options);
    ASSERT_TRUE(played);
    ASSERT_EQ(mSounds->mPlayed.size(), 1u);
    EXPECT_EQ(mSounds->mPlayed[0].mEmitter.Get(), entity.Get());
    EXPECT_EQ(player->mSpeechSound.Get(), played.Get());

    // Something that is not a sound plays nothing and leaves the speech alone.
    SmartPtr<Object> none;
    entity->PlayLipSyncSound(none, TypeRes(), options);
    EXPECT_FALSE(none);
    EXPECT_EQ(player->mSpeechSound.Get(), played.Get());
}

}  // namespace
