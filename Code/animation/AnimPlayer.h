#pragma once
// AnimPlayer: the animation player an animated entity holds in its
// animation-player component slot, as the world framework drives it: what
// it plays (mesh, scene, retarget list, root matrix and channel), time
// advance and pose evaluation, layered playback, bone and morph queries,
// bone directors and the speech source lip sync reads. NullAnimPlayer has no
// layers, no bones and no pose.
#include "Base/Array.h"
#include "Base/Math/Matrix.h"
#include "Base/Math/Quaternion.h"
#include "Base/Math/Vector.h"
#include "Base/SmartPtr.h"
#include "Base/Symbol.h"
#include "resources/ResourceRef.h"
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
    // ---- what is played ----
    // Binds the mesh and the animation of that name in the scene (an AnimBase
    // resource; null reference: none).
    virtual void SetMesh(const TypeRes& mesh, const TypeRes& scene, Symbol animation) = 0;
    virtual void SetRetarget(const TypeRes& retarget) = 0;
    virtual void SetRootMatrix(const Matrix44& matrix) = 0;
    virtual void SetRootChannel(Symbol channel) = 0;
    // The motion the root channel accumulated since it was last taken;
    // false when the player has none.
    virtual bool GetRootMotion(Matrix44& out) const = 0;
    // Takes the other player's pose (bone matrices and mesh binding).
    virtual void CopyPoseFrom(const AnimPlayer& other) = 0;
    // Drops what plays, and back to the first frame.
    virtual void ClearAnimation() = 0;
    virtual void Reset() = 0;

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
    virtual void SetLayerDuration(int32 layer, float seconds) = 0;
    virtual void SetBlendTimes(int32 layer, float blendIn, float blendOut) = 0;

    // The bone's index, or -1 when the player has no such bone.
    virtual int32 FindBone(Symbol bone) const = 0;
    // The bone's model-space matrix in the current pose or in the bind pose.
    virtual bool GetBoneMatrix(int32 bone, bool bindPose, Matrix44& out) const = 0;
    // The bone's model-space matrix in the animation on the layer at time.
    virtual bool GetLayerBoneMatrix(int32 bone, int32 layer, float time, Matrix44& out) const = 0;
    // The bone's translation in the current pose, or in the bind pose; false
    // when the player has no such bone.
    virtual bool GetBoneTranslation(Symbol bone, bool bindPose, Vector& out) const = 0;
    // Turns the bone by rotation after the animation (mode: how it combines).
    virtual void SetBoneDirector(int32 bone, const Quaternion& rotation, int32 mode) = 0;
    // A morph target's weight by name; false when the player does not know it.
    virtual bool GetMorphWeight(Symbol morph, float& out) const = 0;
    virtual void SetMorphWeight(Symbol morph, float weight) = 0;

    // The sound lip sync follows; null: none.
    virtual const SpeechSource* GetSpeechSource() const = 0;
    // The playing sound instance the player takes its speech source from.
    virtual void SetSpeechSound(const SmartPtr<Object>& instance) = 0;
};

class NullAnimPlayer : public AnimPlayer {
public:
    void SetMesh(const TypeRes&, const TypeRes&, Symbol) override {}
    void SetRetarget(const TypeRes&) override {}
    void SetRootMatrix(const Matrix44&) override {}
    void SetRootChannel(Symbol) override {}
    bool GetRootMotion(Matrix44&) const override { return false; }
    void CopyPoseFrom(const AnimPlayer&) override {}
    void ClearAnimation() override {}
    void Reset() override {}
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
    void SetLayerDuration(int32, float) override {}
    void SetBlendTimes(int32, float, float) override {}
    int32 FindBone(Symbol) const override { return -1; }
    bool GetBoneMatrix(int32, bool, Matrix44&) const override { return false; }
    bool GetLayerBoneMatrix(int32, int32, float, Matrix44&) const override { return false; }
    bool GetBoneTranslation(Symbol, bool, Vector&) const override { return false; }
    void SetBoneDirector(int32, const Quaternion&, int32) override {}
    bool GetMorphWeight(Symbol, float&) const override { return false; }
    void SetMorphWeight(Symbol, float) override {}
    const SpeechSource* GetSpeechSource() const override { return nullptr; }
    void SetSpeechSound(const SmartPtr<Object>&) override {}
};
