// Sounds the region plays: who hears them (the players of this machine or,
// from a server region, remote players through a remote call), what the NPCs
// perceive of them, the force feedback and controller rumble around them,
// and the subtitles they bring, presented one line at a time.
#include <algorithm>
#include <cmath>

#include "Base/RunEnv.h"
#include "graphics/GraphicsSys.h"
#include "input/ForceFeedbackEvent.h"
#include "input/InputMgr.h"
#include "sound/Sound.h"
#include "sound/SoundSys.h"
#include "types/ObjectRole.h"
#include "ui/Localization.h"
#include "world/BaseAvatar.h"
#include "world/ConnectivityMgr.h"
#include "world/EngineNpcMgr.h"
#include "world/GameRules.h"
#include "world/PlayerAvatar.h"
#include "world/PlayerLink.h"
#include "world/RegionMgrImpl.h"
#include "world/SoundPlayOptions.h"
#include "world/WorldFlags.h"
#include "world/WorldPlayer.h"
#include "world/Zone.h"

namespace {

// Play modes.
constexpr int32 kModeEveryone = 0;
constexpr int32 kModeHere = 1;
constexpr int32 kModeLocalOnly = 2;
constexpr int32 kModeAllButEmitter = 3;
constexpr int32 kModePerceptionOnly = 4;
// Subtitles of this priority replace whatever is shown.
constexpr int32 kSubtitleAlwaysReplaces = 6;
// Perception kinds of a heard sound.
constexpr int32 kPerceptionSound = 2;
constexpr int32 kPerceptionLoudClass = 2;
constexpr int32 kPerceptionLoud = 14;
constexpr int32 kPerceptionQuiet = 7;
constexpr ShakeType kForceFeedbackKind = ST_IMPACT;

BaseAvatar* SoundListenerAvatar(Object* player) { return ObjectCast<BaseAvatar>(GetPlayerAvatarEntity(player)); }

SoundSys* WorldSoundSys(Context* world) { return world ? world->GetSoundSys() : nullptr; }


}  // namespace

void RegionMgrImpl::PlaySoundOn(SmartPtr<Object>& out, const TypeRes& sound, const WeakPtr<Object>& entity, int32 mode,
                                float firstValue, float secondValue, int32 subtitlePriority) {
    // At the centre of the entity's world bounds; the origin without one.
    Vector centre(0, 0, 0, 0);
    if (Entity* emitter = ObjectCast<Entity>(entity.Get())) {
        Box bounds;
        emitter->GetBounds(bounds);
        centre = (bounds.mMin + bounds.mMax) * 0.5f;
        centre.w = 0.0f;
    }
    out = PlaySoundImpl(sound, entity, centre, mode, firstValue, secondValue, subtitlePriority);
}

void RegionMgrImpl::PlaySoundAt(SmartPtr<Object>& out, const TypeRes& sound, const Vector& position, int32 mode,
                                float firstValue, float secondValue, int32 subtitlePriority) {
    out = PlaySoundImpl(sound, WeakPtr<Object>(), position, mode, firstValue, secondValue, subtitlePriority);
}

SmartPtr<Object> RegionMgrImpl::ScriptPlaySound(const TypeRes& sound, const Vector& position, bool wait,
                                                int32 priority, bool& waitWanted) {
    waitWanted = false;
    if (!sound.GetAs<Sound>()) return SmartPtr<Object>();
    Vector at = position;
    at.w = 0.0f;
    SmartPtr<Object> instance;
    PlaySoundAt(instance, sound, at, kModeHere, 0.0f, 0.0f, priority);
    // Without an output device nothing would ever end the wait.
    SoundSys* sounds = WorldSoundSys(mContext.Get());
    waitWanted = wait && sounds && sounds->HasDevice() && instance;
    return instance;
}

SmartPtr<Object> RegionMgrImpl::ScriptPlaySoundOn(const TypeRes& sound, const WeakPtr<Object>& entity,
                                                  const SoundPlayOptions& options, bool& waitWanted) {
    waitWanted = false;
    if (!sound.GetAs<Sound>()) return SmartPtr<Object>();
    SmartPtr<Object> instance;
    PlaySoundOn(instance, sound, entity, options.mEveryone ? kModeEveryone : kModeHere, 0.0f, 0.0f,
                options.mSubtitlePriority);
    SoundSys* sounds = WorldSoundSys(mContext.Get());
    waitWanted = options.mWait && sounds && sounds->HasDevice() && instance;
    return instance;
}

SmartPtr<Object> RegionMgrImpl::PlaySoundImpl(const TypeRes& soundRef, const WeakPtr<Object>& emitterHandle,
                                              const Vector& position, int32 mode, float firstValue,
                                              float secondValue, int32 priority) {
    SmartPtr<Object> result;
    const Sound* sound = soundRef.GetAs<Sound>();
    if (mSoundsSuppressed || !sound) return result;
    Context* world = mContext.Get();
    Entity* emitter = ObjectCast<Entity>(emitterHandle.Get());

    // The client's pass over a shared world: the server frame already sent
    // the broadcast forms.
    if (IsSharedReplicaPass() && IsSharedWorld() && mRole != 6) {
        if (mode == kModeEveryone) mode = kModeHere;
        if (mode == kModeAllButEmitter) return result;
    }
    const bool broadcast = mode == kModeEveryone || mode == kModeAllButEmitter;

    if (mSide == 2) {
        if (broadcast) {
            SoundPlayRecord record;
            record.mSound = soundRef;
            record.mEntity = emitterHandle;
            record.mPosition = position;
            record.mFirstValue = firstValue;
            record.mSecondValue = secondValue;
            record.mPriority = priority;
            for (uint32 i = 0; i < mHumanPlayers.Size(); ++i) {
                SmartPtr<Object> player = mHumanPlayers[i];
                PlayerLink* link = GetPlayerLink(player.Get());
                if (!link || RegionMgr::IsPendingDestruction(player.Get()) || link->GetConnectionIndex() == -1)
                    continue;
                BaseAvatar* avatar = SoundListenerAvatar(player.Get());
                if (mode == kModeAllButEmitter && emitter && avatar == emitter) continue;
                if (avatar && avatar->IsLocallyControlled()) {
                    // A player of this machine hears it from the world's own region.
                    RegionMgrImpl* region = world ? ObjectCast<RegionMgrImpl>(world->GetRegionMgr()) : nullptr;
                    if (!region) continue;
                    if (emitter)
                        region->PlaySoundOn(result, soundRef, emitterHandle, kModeLocalOnly, firstValue, secondValue, 1);
                    else
                        region->PlaySoundAt(result, soundRef, position, kModeLocalOnly, firstValue, secondValue, 0);
                } else {
                    link->CallPlaySound(record);
                }
            }
        }
        const int32 perceptionClass = sound->GetPerceptionClass();
        EngineNpcMgr* npcs = world ? world->GetNpcMgr() : nullptr;
        EnginePerceptionSys* perception = npcs ? npcs->GetPerceptionSys() : nullptr;
        if (perceptionClass != 0 && !ObjectCast<Zone>(emitter) && perception) {
            PerceptionEvent event;
            sound->FillPerceptionEvent(event);
            event.mValue += secondValue;
            event.mKind = kPerceptionSound;
            event.mSubKind = perceptionClass == kPerceptionLoudClass ? kPerceptionLoud : kPerceptionQuiet;
            event.mPosition = emitter ? emitter->GetPosition() : position;
            event.mInstigator = emitterHandle;
            event.mIntensity = 1.0f;
            perception->Report(event);
        }
    }
    if (mode == kModePerceptionOnly) return result;

    const bool playHere = mSide != 2 || (IsSharedWorld() && mRole != 6 && !broadcast);
    if (playHere) {
        SmartPtr<Object> instanceHandle;
        if (SoundSys* sounds = WorldSoundSys(world)) {
            const WeakPtr<Object> spatial =
                world->GetConnectivityMgr() ? world->GetConnectivityMgr()->GetSelf() : WeakPtr<Object>();
            sounds->Play(instanceHandle, *sound, emitterHandle, position, spatial, firstValue, secondValue);
            result = instanceHandle;
        }

        float feedbackStrength = 0.0f, feedbackRadius = 0.0f;
        sound->GetForceFeedback(feedbackStrength, feedbackRadius);
        if (std::fabs(feedbackRadius) > 1e-6f && mHumanPlayers.Size() > 0 && mSide == 2) {
            BaseAvatar* avatar = SoundListenerAvatar(mHumanPlayers[0].Get());
            if (avatar && avatar->IsLocallyControlled()) {
                ForceFeedbackEvent event(feedbackStrength, feedbackRadius, kForceFeedbackKind);
                event.mOrigin = position;
                GetPlayerLink(mHumanPlayers[0].Get())->OnForceFeedback(event);
            }
        }

        SoundInstance* instance = ObjectCast<SoundInstance>(instanceHandle.Get());
        InputMgr* input = world ? world->GetInputMgr() : nullptr;
        const RumbleSettings rumble = instance ? instance->GetRumbleSettings() : RumbleSettings();
        const bool rumbles = rumble.mStrengthA != 0.0f || rumble.mStrengthB != 0.0f || rumble.mDuration != 0.0f;
        if (instance && rumbles && input) {
            if (rumble.mFollowAmplitude || instance->IsLooping()) mRumbleSounds.PushBack(instanceHandle);
            float k = rumble.mFollowAmplitude ? instance->GetAmplitude() : 1.0f;
            bool send = true;
            if (rumble.mRadius > 0.0f) {
                BaseAvatar* listener = nullptr;
                for (uint32 i = 0; i < mHumanPlayers.Size() && !listener; ++i) {
                    Object* object = mHumanPlayers[i].Get();
                    WorldPlayer* player = GetWorldPlayer(object);
                    BaseAvatar* avatar = player && player->IsLocal() ? SoundListenerAvatar(object) : nullptr;
                    if (avatar && avatar->IsLocallyControlled()) listener = avatar;
                }
                if (listener)
                    k *= std::clamp(1.0f - Distance3(position, listener->GetPosition()) / rumble.mRadius, 0.0f, 1.0f);
                else
                    send = false;
            }
            if (send && k > 1e-6f) input->SetVibration(rumble.mStrengthA * k, rumble.mStrengthB * k, rumble.mDuration);
        }
    }

    const bool showsSubtitles = IsReplicaRole(mRole) || (IsMasterRole(mRole) && IsSharedWorld());
    if (priority != 0 && showsSubtitles) {
        const int32 current = mSubtitles.IsEmpty() ? 0 : mSubtitles[0].mPriority;
        const bool replace = priority == kSubtitleAlwaysReplaces || current < priority ||
                             (current == priority && IsFirstSubtitleHalfOver());
        String text;
        const String key = sound->GetSubtitleKey();
        if (replace && !key.IsEmpty() && Localization::Get().Translate(key, text)) {
            mSubtitleClock = 0.0f;
            ClearSubtitles();
            QueueSubtitles(text, result, sound->GetDuration(), priority);
        }
    }
    return result;
}

bool RegionMgrImpl::IsFirstSubtitleHalfOver() const {
    if (mSubtitles.IsEmpty()) return true;
    const SubtitleLine& first = mSubtitles[0];
    SoundSys* sounds = WorldSoundSys(mContext.Get());
    if (sounds && sounds->HasDevice()) {
        const SoundInstance* instance = ObjectCast<SoundInstance>(first.mInstance.Get());
        return !instance || instance->GetDelta() > 0.5f;
    }
    return !first.mActive || mSubtitleClock > 0.5f * first.mEndTime;
}

void RegionMgrImpl::ClearSubtitles() {
    if (!mSubtitles.IsEmpty())
        if (GameRules* rules = ObjectCast<GameRules>(mGameRules.Get())) rules->DisplaySubtitle(String());
    mSubtitles = Array<SubtitleLine>();
}

void RegionMgrImpl::QueueSubtitles(const String& text, const WeakPtr<Object>& instance, float duration,
                                   int32 priority) {
    if (const SoundInstance* playing = ObjectCast<SoundInstance>(instance.Get())) duration = playing->GetDuration();
    AppendSubtitleLines(mSubtitles, text, instance, duration, priority, SubtitleReadingRate(GetLanguage().c_str()));
}

// A line the game rules could not show: drawn by the world's graphics system
// near the bottom of the screen, starting at the left edge of a box three
// quarters of the screen wide and centred on it.
void RegionMgrImpl::DrawSubtitle(const String& text) {
    Context* world = mContext.Get();
    GraphicsSys* graphics = world ? world->GetGraphicsSys() : nullptr;
    if (!graphics) return;
    uint32 width = 0;
    uint32 height = 0;
    graphics->GetScreenSize(width, height);
    if (width == 0 || height == 0) return;
    constexpr float kBoxHalfWidth = 0.375f;
    constexpr float kBaseline = 0.8f;
    const int32 x = static_cast<int32>(static_cast<float>(width) * (0.5f - kBoxHalfWidth));
    const int32 y = static_cast<int32>(static_cast<float>(height) * kBaseline);
    graphics->DrawText(x, y, text.c_str());
}

void RegionMgrImpl::PresentSubtitles(float dt) {
    if (mSubtitles.IsEmpty()) return;
    SoundSys* sounds = WorldSoundSys(mContext.Get());
    const bool device = sounds && sounds->HasDevice();
    GameRules* rules = ObjectCast<GameRules>(mGameRules.Get());
    bool lastLive = false;
    for (uint32 i = 0; i < mSubtitles.Size(); ++i) {
        SubtitleLine& line = mSubtitles[i];
        bool live = line.mEndTime > mSubtitleClock;
        if (device) {
            const SoundInstance* instance = ObjectCast<SoundInstance>(line.mInstance.Get());
            live = live && instance && instance->IsPlaying();
        } else {
            // Without a device the clock alone retires lines; it keeps
            // running so that accumulated end times hold.
            if (!live) line.mActive = false;
            live = live && line.mActive;
        }
        lastLive = live;
        if (!live || !rules || !rules->WantsSubtitle(line.mText)) continue;
        // The rules show it; when they cannot, the region draws it itself.
        if (!rules->DisplaySubtitle(line.mText)) DrawSubtitle(line.mText);
        mSubtitleClock += dt;
        return;
    }
    if (!lastLive) {
        if (rules) rules->DisplaySubtitle(String());
        mSubtitles = Array<SubtitleLine>();
        mSubtitleClock = 0.0f;
        return;
    }
    mSubtitleClock += dt;
}

void RegionMgrImpl::UpdateSound(float dt) {
    if (SoundSys* sounds = WorldSoundSys(mContext.Get())) sounds->Update(dt);
    mSubtitleClock += dt;
}

bool RegionMgrImpl::IsPlayingBackgroundMusic() const {
    SoundSys* sounds = WorldSoundSys(mContext.Get());
    return sounds && sounds->IsPlayingBackgroundMusic();
}
