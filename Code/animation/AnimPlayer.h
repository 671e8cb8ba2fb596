#pragma once
// AnimPlayer: the animation player an animated entity holds in its
// animation-player component slot, as the world framework drives it: time
// advance and pose evaluation, layered playback, bone and morph queries and
// the speech source lip sync reads. NullAnimPlayer has no layers, no bones
// and no pose.
#include "Base/Array.h"
#include "Base/Math/Vector.h"
#include "Base/Symbol.h"
#include "types/BaseEntity.h"

// A playing sound that drives lip sync: either weighted visemes, or two
// visemes with a blend value between them.
class SpeechSource {
public:
    struct VisemeWeight {
        int32 mViseme = 0;
        float mWeight = 0.0f;
    };
    virtual ~SpeechSource() = default;
    virtual bool IsPlaying() const = 0;
    // True when the source delivers a weighted list (out filled).
    virtual bool GetVisemeWeights(Array<VisemeWeight>& out) const = 0;
    // True when the source delivers a pair with a blend value.
    virtual bool GetVisemePair(int32& first, int32& second, float& blend) const = 0;
};

class AnimPlayer : public EntityComponent {
public:
    // Advances the playing animations by dt seconds.
    virtual void Advance(float dt) = 0;
    // Evaluates the pose; forced evaluates even where the player would wait.
    virtual void Update(bool forced) = 0;
    // This frame's evaluation was skipped (the entity was not seen).
    virtual void MarkEvaluationSkipped() = 0;
    virtual void SetLowDetail(bool on) = 0;
    // True once a pose was evaluated.
    virtual bool HasPose() const = 0;

    // Layers 0 .. GetLayerCount() - 1.
    virtual int32 GetLayerCount() const = 0;
    virtual bool IsLayerPlaying(int32 layer) const = 0;
    virtual void PlayOnLayer(int32 layer, Symbol animation, float weight, uint32 flags) = 0;
    virtual void StopLayer(int32 layer) = 0;
    virtual void SetLayerWeight(int32 layer, float weight) = 0;
    virtual void SetLayerMask(int32 layer, Symbol mask, float weight, bool flag) = 0;

    // The bone's translation in the current pose, or in the bind pose; false
    // when the player has no such bone.
    virtual bool GetBoneTranslation(Symbol bone, bool bindPose, Vector& out) const = 0;
    // A morph target's weight by name; false when the player does not know it.
    virtual bool GetMorphWeight(Symbol morph, float& out) const = 0;
    virtual void SetMorphWeight(Symbol morph, float weight) = 0;

    // The sound lip sync follows; null: none.
    virtual const SpeechSource* GetSpeechSource() const = 0;
};

class NullAnimPlayer : public AnimPlayer {
public:
    void Advance(float) override {}
    void Update(bool) override {}
    void MarkEvaluationSkipped() override {}
    void SetLowDetail(bool) override {}
    bool HasPose() const override { return false; }
    int32 GetLayerCount() const override { return 0; }
    bool IsLayerPlaying(int32) const override { return false; }
    void PlayOnLayer(int32, Symbol, float, uint32) override {}
    void StopLayer(int32) override {}
    void SetLayerWeight(int32, float) override {}
    void SetLayerMask(int32, Symbol, float, bool) override {}
    bool GetBoneTranslation(Symbol, bool, Vector&) const override { return false; }
    bool GetMorphWeight(Symbol, float&) const override { return false; }
    void SetMorphWeight(Symbol, float) override {}
    const SpeechSource* GetSpeechSource() const override { return nullptr; }
};
