// Entity: its animation scene and player, animations played on layers,
// root motion, bone queries and directors, driving the player each frame
// (with the pose skipped for entities nobody sees), face-normal blending,
// lip sync and morphs.
#include <cfloat>
#include <cmath>

#include "animation/AnimPlayer.h"
#include "animation/AnimResources.h"
#include "animation/AnimationMgr.h"
#include "graphics/RenderObject.h"
#include "graphics/resources/materials/Material.h"
#include "graphics/resources/MeshBase.h"
#include "world/Entity.h"
#include "world/EntityMath.h"
#include "world/RegionMgrImpl.h"
#include "world/SoundPlayOptions.h"

namespace {

// A pose is kept up while the entity (or a child) was drawn this recently,
// or while it is this close to the local player's avatar (squared metres).
constexpr float kDrawnRecentlySeconds = 0.5f;
constexpr float kNearAvatarSquared = 9.0f;

// Lip-sync layers: the blended pair plays on the first, weighted visemes
// from the second on.
constexpr int32 kLipPairLayer = 13;
constexpr int32 kFirstVisemeLayer = 14;
constexpr uint32 kVisemeFlags = 8611;
constexpr uint32 kPairFlags = 8576;

bool DrawnRecently(const Entity& entity) {
    const RenderObjectDesc* record = GetRenderObject(entity);
    return record && record->mSecondsSinceDrawn <= kDrawnRecentlySeconds;
}

bool NearLocalAvatar(const Entity& entity) {
    RegionMgrImpl* region = entity.GetRegionMgrImpl();
    if (!region) return false;
    SmartPtr<Object> avatar;
    region->FindLocalPlayerAvatar(avatar);
    const BaseEntity* body = ObjectCast<BaseEntity>(avatar.Get());
    if (!body) return false;
    const Vector d = entity.GetSimPosition() - body->GetPosition();
    return d.x * d.x + d.y * d.y + d.z * d.z < kNearAvatarSquared;
}

float Up(float v) { return std::fmax(v, 0.0f); }
float Down(float v) { return std::fmax(-v, 0.0f); }

}  // namespace

AnimPlayer* Entity::GetAnimPlayer() const { return dynamic_cast<AnimPlayer*>(mComponents[kAnimationPlayerSlot].Get()); }

bool Entity::IsAnimated() const {
    static const Symbol kAnimateTag("ANIMATE");
    if (mUseLightMap) return false;
    const RenderObjectDesc* record = GetRenderObject(*this);
    if (!record) return false;
    if (record->mHasSkinning) return true;
    const MeshBase* mesh = record->mMesh.GetAs<MeshBase>();
    if (!mesh) return false;
    // A section drawn with an animated material: the override of its index
    // when one is set, else the mesh's own.
    for (int32 i = 0; i < mesh->GetSectionCount(); ++i) {
        const Material* material = nullptr;
        if (size_t(i) < mOverrideMaterial.Size()) material = mOverrideMaterial[size_t(i)].GetAs<Material>();
        if (!material)
            if (const TypeRes* own = mesh->GetSectionMaterial(i)) material = own->GetAs<Material>();
        if (material && material->HasTag(kAnimateTag)) return true;
    }
    return false;
}

void Entity::UpdateAnimation(float dt, bool forced) {
    AnimPlayer* player = GetAnimPlayer();
    if (!player) return;
    Entity* parent = GetAttachParentEntity();
    if (mUseParentAnimState && IsAttached() && parent && parent->GetAnimPlayer()) return;
    SetState(kRenderDirty, true);
    const RenderObjectDesc* record = GetRenderObject(*this);
    if (record) player->SetLowDetail(record->mLastViewDistance > mLowDetailAnimation);
    if (HasState(kAnimationSuspended)) return;
    player->Advance(dt);
    if (HasState(kPoseFrozen)) return;

    bool evaluate = mAnimateMaster || !record || forced || DrawnRecently(*this);
    for (size_t i = 0; !evaluate && i < mChildren.Size(); ++i)
        if (const Entity* child = ObjectCast<Entity>(mChildren[i].Get())) evaluate = DrawnRecently(*child);
    if (!evaluate) evaluate = NearLocalAvatar(*this);
    if (!evaluate) {
        player->MarkEvaluationSkipped();
        return;
    }
    player->Update(forced);
    if (mAutoFaceNormalBlending) ApplyFaceNormalBlending();
}

void Entity::ApplyFaceNormalBlending() {
    static const Symbol kFaceBones[8] = {Symbol("GAME_L1_BROW1"),  Symbol("GAME_R1_BROW1"),  Symbol("GAME_L1_BROW2"),
                                         Symbol("GAME_R1_BROW2"),  Symbol("GAME_L1_CHEEK1"), Symbol("GAME_R1_CHEEK1"),
                                         Symbol("GAME_L1_CHEEK2"), Symbol("GAME_R1_CHEEK2")};
    static const Symbol kWeights0("NormalWeights0");
    static const Symbol kWeights1("NormalWeights1");
    const AnimPlayer* player = GetAnimPlayer();
    if (!player) return;
    // Each bone's lift: how far it rose above its bind pose (y), scaled.
    float lift[8];
    for (int i = 0; i < 8; ++i) {
        Vector pose, bind;
        const bool known = player->GetBoneTranslation(kFaceBones[i], false, pose) &&
                           player->GetBoneTranslation(kFaceBones[i], true, bind);
        lift[i] = known ? (pose.y - bind.y) * 50.0f * mAutoFaceNormalStrength : 0.0f;
    }
    auto limit = [](float w) { return std::fmin(w, 1.0f); };
    MaterialParamOverride first;
    first.mName = kWeights0;
    first.mValue = Vector(limit(4.0f * Up(lift[0])), limit(4.0f * Up(lift[1])),
                          limit(4.0f * (Down(lift[0]) + Down(lift[1]))), limit(0.25f * (Up(lift[6]) + Up(lift[7]))));
    MaterialParamOverride second;
    second.mName = kWeights1;
    second.mValue = Vector(limit(8.0f * Down(lift[0])), limit(8.0f * Down(lift[1])),
                           limit(3.0f * Down(lift[2]) + Up(lift[4])), limit(3.0f * Down(lift[3]) + Up(lift[5])));
    SetMaterialParamValue(first);
    SetMaterialParamValue(second);
}

void Entity::UpdateLipSync() {
    AnimPlayer* player = GetAnimPlayer();
    const MeshBase* mesh = mMesh.GetAs<MeshBase>();
    const VisemeMapping* mapping = mesh ? mesh->GetVisemeMapping() : nullptr;
    const SpeechSource* speech = player ? player->GetSpeechSource() : nullptr;
    if (!mapping || !speech || !speech->IsPlaying()) return;
    const int32 layers = player->GetLayerCount();
    // Viseme numbers come from the sound data: only those the mesh maps play.
    auto entry = [mapping](int32 viseme) -> const VisemeMapping::Entry* {
        return viseme >= 0 && size_t(viseme) < mapping->mVisemes.Size() ? &mapping->mVisemes[size_t(viseme)] : nullptr;
    };

    Array<SpeechSource::VisemeWeight> weights;
    int32 first = 0, second = 0;
    float blend = 0.0f;
    if (speech->GetVisemeWeights(weights)) {
        for (int32 layer = kFirstVisemeLayer; layer < layers; ++layer)
            if (player->IsLayerPlaying(layer)) player->StopLayer(layer);
        int32 layer = kFirstVisemeLayer;
        for (const SpeechSource::VisemeWeight& w : weights) {
            if (layer >= layers) break;  // never past the player's layers
            const VisemeMapping::Entry* e = entry(w.mViseme);
            if (!e || !(std::fabs(w.mWeight) > 1e-6f)) continue;
            player->PlayOnLayer(layer, e->mAnimation, 1.0f, kVisemeFlags);
            player->SetLayerMask(layer, e->mBoneMask, 1.0f, false);
            player->SetLayerWeight(layer, w.mWeight * mapping->mGain);
            ++layer;
        }
    } else if (speech->GetVisemePair(first, second, blend)) {
        if (kLipPairLayer >= layers) return;
        if (const VisemeMapping::Entry* a = entry(first)) {
            player->PlayOnLayer(kLipPairLayer, a->mAnimation, mapping->mGain, kPairFlags);
            player->SetLayerMask(kLipPairLayer, a->mBoneMask, 1.0f, false);
        }
        if (second != first)
            if (const VisemeMapping::Entry* b = entry(second)) {
                player->PlayOnLayer(kLipPairLayer, b->mAnimation, blend * blend, kPairFlags);
                player->SetLayerMask(kLipPairLayer, b->mBoneMask, 1.0f, false);
            }
    } else if (kLipPairLayer < layers) {
        player->StopLayer(kLipPairLayer);
    }
}

void Entity::SetMorphValue(Symbol morph, float value) {
    if (AnimPlayer* player = GetAnimPlayer())
        if (HasMesh()) player->SetMorphWeight(morph, value);
}

float Entity::GetMorphValue(Symbol morph) const {
    const AnimPlayer* player = GetAnimPlayer();
    float value = 0.0f;
    if (player && HasMesh() && player->GetMorphWeight(morph, value)) return value;
    return FLT_MAX;
}

// ---- scenes, playback and bones ------------------------------------------------------

namespace {

// Flags of a layer play from an animation's play settings.
constexpr uint32 kPlayBase = 128;
constexpr uint32 kPlayBlendIn = 136;
constexpr uint32 kPlayBlendInMarked = 2176;
constexpr uint32 kPlayBlendOut = 1024;
constexpr uint32 kPlayLoop = 1;
constexpr uint32 kPlaySecondMark = 4;
// The mode bone directors are set in.
constexpr int32 kBoneDirectorMode = 2;

uint32 PlayFlags(const AnimPlaySettings& settings, bool loop) {
    uint32 flags = kPlayBase;
    if (settings.mFirstTime > 1e-6f) flags = settings.mFirstMark ? kPlayBlendInMarked : kPlayBlendIn;
    if (settings.mSecondTime > 1e-6f) flags |= kPlayBlendOut;
    if (loop) flags |= kPlayLoop;
    if (settings.mSecondMark) flags |= kPlaySecondMark;
    return flags;
}

}  // namespace

void Entity::SetAnimationScene(const TypeRes& scene, Symbol animation) {
    mAnimationScene = scene;
    mAnimationName = animation;
    if (!mContext) return;
    AnimBase* resource = scene.GetAs<AnimBase>();
    if (!resource) return;
    resource->UpdateTimeline();
    AnimPlayer* player = MakeAnimPlayer();
    if (!player) return;
    player->SetMesh(mMesh, scene, animation);
    player->SetRootMatrix(GetWorldMatrix());
    if (mRootMotion) player->SetRootChannel(mRootMotionChannel);
}

AnimPlayer* Entity::MakeAnimPlayer() {
    if (AnimPlayer* player = GetAnimPlayer()) return player;
    AnimationMgr* animations = GetAnimationMgr();
    AnimPlayer* player = animations ? animations->CreatePlayer(GetSelf()) : nullptr;
    if (!player) return nullptr;
    GetComponent(kAnimationPlayerSlot) = SmartPtr<EntityComponent>(player);
    if (mAnimRetarget.GetType()) player->SetRetarget(mAnimRetarget);
    // Entities with a player take the animation pass.
    RequestUpdateReschedule(false);
    return player;
}

float Entity::PlayAnimation(const AnimationRequest& request) {
    AnimBase* resource = request.mResource.GetAs<AnimBase>();
    AnimPlaySettings settings;
    if (!resource || !resource->FindAnimation(request.mAnimation, settings)) return 0.0f;
    SetAnimationScene(request.mResource, mAnimationName);
    const int32 layer = request.mLayer == -1 ? kDefaultAnimationLayer : request.mLayer;
    if (!PlayAnimationRequest({layer, request.mAnimation, 1.0f, PlayFlags(settings, request.mLoop)})) return 0.0f;
    AnimPlayer* player = GetAnimPlayer();
    const Symbol mask = request.mMaskName.IsEmpty() ? settings.mMaskName : request.mMaskName;
    player->SetLayerMask(layer, mask, settings.mMaskWeight, settings.mMaskFlag);
    if (settings.mFirstTime > 1e-6f) {
        player->SetLayerDuration(layer, settings.mFirstTime);
        if (settings.mSecondTime > 1e-6f) player->SetBlendTimes(layer, settings.mFirstTime, settings.mSecondTime);
    }
    // An animation without a known rate has no length to wait for.
    const float rate = resource->GetPlayRate(mAnimationName);
    if (!(rate > 0.0f) || !std::isfinite(rate)) return 0.0f;
    return 1.0f / rate - settings.mSecondTime;
}

float Entity::LoopAnimation(const TypeRes& resource, Symbol animation) {
    AnimationRequest request;
    request.mResource = resource;
    request.mAnimation = animation;
    request.mLoop = true;
    return PlayAnimation(request);
}

bool Entity::PlayAnimationRequest(const LayerRequest& request) {
    AnimPlayer* player = GetAnimPlayer();
    const AnimBase* scene = mAnimationScene.GetAs<AnimBase>();
    AnimPlaySettings settings;
    if (!player || !scene || !scene->FindAnimation(request.mAnimation, settings)) return false;
    if (request.mLayer < 0 || request.mLayer >= player->GetLayerCount()) return false;
    player->PlayOnLayer(request.mLayer, request.mAnimation, request.mWeight, request.mFlags);
    return true;
}

void Entity::SetRootMotion(bool on) {
    mRootMotion = on;
    if (!on) return;
    if (AnimPlayer* player = GetAnimPlayer()) {
        player->SetRootMatrix(GetWorldMatrix());
        player->SetRootChannel(mRootMotionChannel);
    }
}

bool Entity::GetRootMotionMatrix(Matrix44& out) const {
    const AnimPlayer* player = GetAnimPlayer();
    return player && player->GetRootMotion(out);
}

void Entity::CopyParentPose() {
    AnimPlayer* player = GetAnimPlayer();
    const Entity* parent = GetAttachParentEntity();
    const AnimPlayer* source = parent ? parent->GetAnimPlayer() : nullptr;
    const MeshBase* mesh = mMesh.GetAs<MeshBase>();
    if (!player || !source || !mesh || mesh->GetState() != kResourceLoaded || !source->HasPose()) return;
    player->CopyPoseFrom(*source);
    mesh->Skin(player);
}

void Entity::RefreshChildPoses() {
    Array<Entity*> tree;
    GetAttachmentTree(tree);
    for (Entity* e : tree)
        if (e != this && e->mUseParentAnimState) e->CopyParentPose();
}

bool Entity::GetBoneTransform(Symbol bone, Matrix44& out) const {
    const AnimPlayer* player = GetAnimPlayer();
    const int32 index = player ? player->FindBone(bone) : -1;
    return index >= 0 && player->GetBoneMatrix(index, !player->HasPose(), out);
}

bool Entity::GetBoneWorldTransform(Symbol bone, Matrix44& out) const {
    Matrix44 model;
    if (!GetBoneTransform(bone, model)) return false;
    out = Then(model, GetWorldMatrix());
    return true;
}

bool Entity::GetLayerBoneTransform(Symbol bone, int32 layer, float time, Matrix44& out) const {
    const AnimPlayer* player = GetAnimPlayer();
    const int32 index = player ? player->FindBone(bone) : -1;
    return index >= 0 && player->GetLayerBoneMatrix(index, layer, time, out);
}

bool Entity::GetLayerBoneWorldTransform(Symbol bone, int32 layer, float time, Matrix44& out) const {
    Matrix44 model;
    if (!GetLayerBoneTransform(bone, layer, time, model)) return false;
    out = Then(model, GetWorldMatrix());
    return true;
}

bool Entity::GetBoneBindTransform(Symbol bone, Matrix44& out) const {
    const AnimPlayer* player = GetAnimPlayer();
    const int32 index = player ? player->FindBone(bone) : -1;
    Matrix44 bind;
    if (index < 0 || !player->GetBoneMatrix(index, true, bind)) return false;
    out = Then(bind, mLocalMatrix);
    return true;
}

bool Entity::SetBoneDirector(Symbol bone, float heading, float pitch, float bank) {
    AnimPlayer* player = GetAnimPlayer();
    const int32 index = player ? player->FindBone(bone) : -1;
    if (index < 0) return false;
    player->SetBoneDirector(index, Quaternion::FromEuler(heading, pitch, bank), kBoneDirectorMode);
    return true;
}

void Entity::StartAnimation() {
    AnimBase* scene = mAnimationScene.GetAs<AnimBase>();
    const MeshBase* mesh = mMesh.GetAs<MeshBase>();
    if (!scene && !(mesh && mesh->HasSkeleton()) && !mUseParentAnimState) return;
    AnimPlayer* player = MakeAnimPlayer();
    if (!player) return;
    player->SetMesh(mMesh, mAnimationScene, mAnimationName);
    if (scene) scene->UpdateTimeline();
    if (mRootMotion) player->SetRootChannel(mRootMotionChannel);
}

void Entity::PlayLipSyncSound(SmartPtr<Object>& out, const TypeRes& sound, const SoundPlayOptions& options) {
    out.Reset();
    RegionMgrImpl* region = GetRegionMgrImpl();
    if (!region) return;
    bool waitWanted = false;
    out = region->ScriptPlaySoundOn(sound, GetSelf(), options, waitWanted);
    if (AnimPlayer* player = GetAnimPlayer())
        if (out) player->SetSpeechSound(out);
}
