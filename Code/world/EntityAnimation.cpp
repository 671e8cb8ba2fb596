// Entity: driving its animation player each frame (with the pose skipped
// for entities nobody sees), face-normal blending, lip sync and morphs.
#include <cfloat>
#include <cmath>

#include "animation/AnimPlayer.h"
#include "graphics/RenderObject.h"
#include "graphics/resources/MeshBase.h"
#include "world/Entity.h"
#include "world/RegionMgrImpl.h"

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
    if (mUseLightMap) return false;
    const RenderObjectDesc* record = GetRenderObject(*this);
    return record && record->mHasSkinning;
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
