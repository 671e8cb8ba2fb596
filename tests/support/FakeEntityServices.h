#pragma once
// Doubles of what an entity draws, simulates and animates through: a
// graphics system that keeps render records and counts rebuilds, a physics
// manager that makes bodies and records impulses, a visualisation that
// records timed boxes, an animation player with bones, layers and a speech
// source set by the test, and meshes.
//
// Register the Object doubles with AddEntityServiceTypes (list).
#include <map>
#include <string>
#include <vector>

#include "animation/AnimPlayer.h"
#include "animation/AnimResources.h"
#include "animation/AnimationMgr.h"
#include "graphics/NullGraphicsSys.h"
#include "graphics/RenderObject.h"
#include "graphics/resources/MeshBase.h"
#include "physics/PhysicsEntityDesc.h"
#include "physics/NullMgr.h"
#include "types/TypeList.h"
#include "world/EngineVisualization.h"
#include "support/RecordingProceduralDraw.h"

class RecordingGraphics : public NullGraphicsSys {
    NS_DECLARE_CLASS(RecordingGraphics, NullGraphicsSys)
public:
    RecordingGraphics() = default;
    void AddRenderObject(const WeakPtr<Object>& entity) override {
        BaseEntity* e = ObjectCast<BaseEntity>(entity.Get());
        if (!e) return;
        ++mAdded;
        RenderObjectDesc* record = new RenderObjectDesc;
        e->GetComponent(kRenderObjectSlot) = SmartPtr<EntityComponent>(record);
        e->BuildRenderObject(record, 1);
    }
    void RebuildRenderObject(const WeakPtr<Object>& entity) override {
        ++mRebuilds;
        if (BaseEntity* e = ObjectCast<BaseEntity>(entity.Get()))
            if (RenderObjectDesc* record = GetRenderObject(*e)) e->BuildRenderObject(record, 1);
    }
    ProceduralDraw& GetProcedural(int32 layer) override {
        mLayers.push_back(layer);
        return mDraw;
    }
    bool IsMeshAggregationOn() const override { return mAggregation; }

    bool mAggregation = false;
    int32 mAdded = 0;
    int32 mRebuilds = 0;
    std::vector<int32> mLayers;
    RecordingDraw mDraw;
};

inline ObjectType* RecordingGraphics::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<RecordingGraphics, false>("/Tests/World/", "RecordingGraphics",
                                                                    &NullGraphicsSys::GetTypeDesc);
}

// Makes a body for every description and keeps the descriptions and the
// impulses it was given.
class BodyPhysics : public NullMgr {
    NS_DECLARE_CLASS(BodyPhysics, NullMgr)
public:
    struct Impulse {
        Vector mImpulse, mPoint;
    };
    BodyPhysics() = default;
    bool RegisterEntity(PhysicsEntityDesc& desc) override {
        mBodies.push_back(desc);
        desc.mCreated = NewObject<Object>(nullptr);
        return true;
    }
    void AddForceAtPosition(const WeakPtr<Object>&, const Vector& impulse, const Vector& point, int32 mode) override {
        if (mode == kForceModeImpulse) mImpulses.push_back({impulse, point});
    }
    std::vector<PhysicsEntityDesc> mBodies;
    std::vector<Impulse> mImpulses;
};

inline ObjectType* BodyPhysics::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<BodyPhysics, false>("/Tests/World/", "BodyPhysics",
                                                              &NullMgr::GetTypeDesc);
}

class BoxVisualization : public NullVisualization {
    NS_DECLARE_CLASS(BoxVisualization, NullVisualization)
public:
    struct TimedBox {
        Vector mHalfExtents;
        Matrix44 mMatrix;
        Color mColor;
        float mDuration;
    };
    BoxVisualization() = default;
    void DrawBox(const Vector& half, const Matrix44& matrix, const Color& color, float duration) override {
        mBoxes.push_back({half, matrix, color, duration});
    }
    std::vector<TimedBox> mBoxes;
};

inline ObjectType* BoxVisualization::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<BoxVisualization, false>("/Tests/World/", "BoxVisualization",
                                                                   &NullVisualization::GetTypeDesc);
}

class ScriptedSpeech : public SpeechSource {
public:
    bool IsPlaying() const override { return mPlaying; }
    bool GetVisemeWeights(Array<VisemeWeight>& out) const override {
        if (!mList) return false;
        for (const VisemeWeight& w : mWeights) out.PushBack(w);
        return true;
    }
    bool GetVisemePair(int32& first, int32& second, float& blend) const override {
        if (!mPair) return false;
        first = mFirst;
        second = mSecond;
        blend = mBlend;
        return true;
    }
    bool mPlaying = true;
    bool mList = false;
    std::vector<VisemeWeight> mWeights;
    bool mPair = false;
    int32 mFirst = 0, mSecond = 0;
    float mBlend = 0.0f;
};

// An animation player whose bones and layers the test sets; it logs what it
// is asked.
class ScriptedAnimPlayer : public AnimPlayer {
public:
    struct LayerCall {
        std::string mOp;
        int32 mLayer;
        Symbol mName;
        float mValue;
        uint32 mFlags;
    };
    void SetMesh(const TypeRes& mesh, const TypeRes& scene, Symbol animation) override {
        mBoundMesh = mesh;
        mBoundScene = scene;
        mBoundAnimation = animation;
        ++mBinds;
    }
    void SetRetarget(const TypeRes& retarget) override { mRetarget = retarget; }
    void SetRootMatrix(const Matrix44& matrix) override {
        mRootMatrix = matrix;
        mHasRootMatrix = true;
    }
    void SetRootChannel(Symbol channel) override { mRootChannel = channel; }
    bool GetRootMotion(Matrix44& out) const override {
        if (!mHasRootMotion) return false;
        out = mRootMotion;
        return true;
    }
    void CopyPoseFrom(const AnimPlayer&) override { ++mPoseCopies; }
    void ClearAnimation() override { ++mClears; }
    void Reset() override { ++mResets; }
    void SetLayerDuration(int32 layer, float seconds) override {
        Touch(layer);
        mCalls.push_back({"duration", layer, Symbol(), seconds, 0});
    }
    void SetBlendTimes(int32 layer, float blendIn, float blendOut) override {
        Touch(layer);
        mCalls.push_back({"blend", layer, Symbol(), blendIn, 0});
        mCalls.push_back({"blend-out", layer, Symbol(), blendOut, 0});
    }
    int32 FindBone(Symbol bone) const override {
        int32 index = 0;
        for (const auto& entry : mBoneMatrices) {
            if (entry.first == bone.c_str()) return index;
            ++index;
        }
        return -1;
    }
    bool GetBoneMatrix(int32 bone, bool bindPose, Matrix44& out) const override {
        const auto* entry = BoneAt(bone);
        if (!entry) return false;
        out = bindPose ? entry->second.first : entry->second.second;
        return true;
    }
    bool GetLayerBoneMatrix(int32 bone, int32 layer, float time, Matrix44& out) const override {
        const auto* entry = BoneAt(bone);
        if (!entry) return false;
        // The pose matrix moved along x by layer + time, so tests see both.
        out = entry->second.second;
        out.row[3].x += float(layer) + time;
        return true;
    }
    void SetBoneDirector(int32 bone, const Quaternion& rotation, int32 mode) override {
        mDirectors.push_back({bone, rotation, mode});
    }
    void SetSpeechSound(const SmartPtr<Object>& instance) override { mSpeechSound = instance; }
    void Advance(float) override { ++mAdvances; }
    void Update(bool) override {
        ++mEvaluations;
        mHasPose = true;
    }
    void MarkEvaluationSkipped() override { ++mSkips; }
    void SetLowDetail(bool on) override { mLowDetail = on; }
    bool HasPose() const override { return mHasPose; }
    int32 GetLayerCount() const override { return mLayerCount; }
    bool IsLayerPlaying(int32 layer) const override {
        Touch(layer);
        return mPlaying.count(layer) != 0;
    }
    void PlayOnLayer(int32 layer, Symbol animation, float weight, uint32 flags) override {
        Touch(layer);
        mPlaying[layer] = true;
        mCalls.push_back({"play", layer, animation, weight, flags});
    }
    void StopLayer(int32 layer) override {
        Touch(layer);
        mPlaying.erase(layer);
        mCalls.push_back({"stop", layer, Symbol(), 0.0f, 0});
    }
    void SetLayerWeight(int32 layer, float weight) override {
        Touch(layer);
        mCalls.push_back({"weight", layer, Symbol(), weight, 0});
    }
    void SetLayerMask(int32 layer, Symbol mask, float, bool) override {
        Touch(layer);
        mCalls.push_back({"mask", layer, mask, 0.0f, 0});
    }
    bool GetBoneTranslation(Symbol bone, bool bindPose, Vector& out) const override {
        auto it = mBones.find(bone.c_str());
        if (it == mBones.end()) return false;
        out = bindPose ? it->second.first : it->second.second;
        return true;
    }
    bool GetMorphWeight(Symbol morph, float& out) const override {
        auto it = mMorphs.find(morph.c_str());
        if (it == mMorphs.end()) return false;
        out = it->second;
        return true;
    }
    void SetMorphWeight(Symbol morph, float weight) override { mMorphs[morph.c_str()] = weight; }
    const SpeechSource* GetSpeechSource() const override { return mSpeech; }

    // A bone at its bind translation and its current one.
    void SetBone(const char* name, const Vector& bind, const Vector& pose) { mBones[name] = {bind, pose}; }
    // A bone with its bind-pose and current model-space matrices.
    void SetBoneMatrices(const char* name, const Matrix44& bind, const Matrix44& pose) {
        mBoneMatrices[name] = {bind, pose};
    }

    struct Director {
        int32 mBone;
        Quaternion mRotation;
        int32 mMode;
    };
    TypeRes mBoundMesh, mBoundScene, mRetarget;
    Symbol mBoundAnimation, mRootChannel;
    int32 mBinds = 0, mPoseCopies = 0, mClears = 0, mResets = 0;
    Matrix44 mRootMatrix, mRootMotion;
    bool mHasRootMatrix = false, mHasRootMotion = false;
    std::map<std::string, std::pair<Matrix44, Matrix44>> mBoneMatrices;
    std::vector<Director> mDirectors;
    SmartPtr<Object> mSpeechSound;

    int32 mAdvances = 0, mEvaluations = 0, mSkips = 0;
    bool mLowDetail = false;
    bool mHasPose = false;
    int32 mLayerCount = 16;
    mutable int32 mHighestLayer = -1;
    std::map<int32, bool> mPlaying;
    std::vector<LayerCall> mCalls;
    std::map<std::string, std::pair<Vector, Vector>> mBones;
    std::map<std::string, float> mMorphs;
    const SpeechSource* mSpeech = nullptr;

private:
    void Touch(int32 layer) const { mHighestLayer = layer > mHighestLayer ? layer : mHighestLayer; }
    const std::pair<const std::string, std::pair<Matrix44, Matrix44>>* BoneAt(int32 index) const {
        if (index < 0) return nullptr;
        for (const auto& entry : mBoneMatrices)
            if (index-- == 0) return &entry;
        return nullptr;
    }
};

// An animation resource whose animations, play settings and rates the test
// sets; it counts its timeline calls.
class TableAnimScene : public AnimScene {
    NS_DECLARE_CLASS(TableAnimScene, AnimScene)
public:
    TableAnimScene() = default;
    bool FindAnimation(Symbol name, AnimPlaySettings& out) const override {
        auto it = mAnimations.find(name.c_str());
        if (it == mAnimations.end()) return false;
        out = it->second;
        return true;
    }
    float GetPlayRate(Symbol name) const override {
        auto it = mRates.find(name.c_str());
        return it == mRates.end() ? 0.0f : it->second;
    }
    void UpdateTimeline() override { ++mTimelineUpdates; }
    void ClearEndTime() override { ++mEndTimeClears; }

    std::map<std::string, AnimPlaySettings> mAnimations;
    std::map<std::string, float> mRates;
    int32 mTimelineUpdates = 0, mEndTimeClears = 0;
};

inline ObjectType* TableAnimScene::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<TableAnimScene, false>("/Tests/World/", "TableAnimScene",
                                                                 &AnimScene::GetTypeDesc);
}

// An animation manager that makes scripted players and keeps the last one.
class ScriptedAnimationMgr : public NullAnimationMgr {
    NS_DECLARE_CLASS(ScriptedAnimationMgr, NullAnimationMgr)
public:
    ScriptedAnimationMgr() = default;
    AnimPlayer* CreatePlayer(const WeakPtr<Object>& entity) override {
        ++mMade;
        mLastEntity = entity;
        mLast = new ScriptedAnimPlayer;
        return mLast;
    }
    int32 mMade = 0;
    WeakPtr<Object> mLastEntity;
    ScriptedAnimPlayer* mLast = nullptr;
};

inline ObjectType* ScriptedAnimationMgr::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<ScriptedAnimationMgr, false>("/Tests/World/", "ScriptedAnimationMgr",
                                                                       &NullAnimationMgr::GetTypeDesc);
}

// A loaded mesh with the bounds given (a skeletal one when visemes are given).
inline SmartPtr<MeshBase> MakeMesh(const Box& bounds, int32 state = kResourceLoaded) {
    SmartPtr<MeshBase> mesh = NewObject<MeshBase>(MeshBase::GetTypeDesc());
    mesh->mBounds = bounds;
    mesh->SetState(state);
    return mesh;
}

inline void AddEntityServiceTypes(TypeList& list) {
    list.AddType(RecordingGraphics::GetTypeDesc());
    list.AddType(BodyPhysics::GetTypeDesc());
    list.AddType(BoxVisualization::GetTypeDesc());
    list.AddType(TableAnimScene::GetTypeDesc());
    list.AddType(ScriptedAnimationMgr::GetTypeDesc());
}
