// Entity: drawing through the world's graphics system (registration, bounds,
// visibility, the render record, materials, fog, deformers), aggregation
// checks, the zone an entity is in and its debug drawing.
#include <cfloat>
#include <cmath>

#include "Base/Log.h"
#include "Base/Math/Euler.h"
#include "Base/Math/Geometry.h"
#include "Base/String.h"
#include "animation/AnimPlayer.h"
#include "graphics/GraphicsSys.h"
#include "graphics/MeshAggregate.h"
#include "graphics/ProceduralDraw.h"
#include "graphics/RenderObject.h"
#include "graphics/resources/MeshBase.h"
#include "physics/PhysicsEntityDesc.h"
#include "physics/PhysicsMgr.h"
#include "types/Setting.h"
#include "world/ConnectivityMgr.h"
#include "world/EditorGizmo.h"
#include "world/EditorLink.h"
#include "world/Entity.h"
#include "world/SelectionView.h"
#include "world/WorldFlags.h"

namespace {

BoolSetting gSHLighting("Graphics", "SHLighting", 0, true);
LogChannel gLogScript("Script");

// Values that decide whether something changed: equal within 1e-6 of the
// larger magnitude (at least 1).
bool NearlySame(float a, float b) {
    return std::fabs(a - b) <= std::fmax(1.0f, std::fmax(std::fabs(a), std::fabs(b))) * 1e-6f;
}

bool SameRef(const TypeRes& a, const TypeRes& b) { return a.GetType() == b.GetType() && a.GetNode() == b.GetNode(); }

bool IsValidBox(const Box& box) {
    return box.mMin.x <= box.mMax.x && box.mMin.y <= box.mMax.y && box.mMin.z <= box.mMax.z;
}

// The mesh object as a resource (null without one).
ResourceBase* MeshResource(const TypeRes& mesh) { return mesh.GetAs<ResourceBase>(); }

// Asks for the load of a mesh that is known but not loaded; true once loaded.
bool LoadMesh(ResourceBase* mesh) {
    if (!mesh) return false;
    if (mesh->GetState() == kResourceUnloaded || mesh->GetState() == kResourceLoading) mesh->Load();
    return mesh->GetState() == kResourceLoaded;
}

Box TransformBox(const Box& local, const Matrix44& matrix) {
    Box out = Box::Empty();
    for (int k = 0; k < 8; ++k) {
        const Vector corner((k & 1) ? local.mMax.x : local.mMin.x, (k & 2) ? local.mMax.y : local.mMin.y,
                            (k & 4) ? local.mMax.z : local.mMin.z, 1.0f);
        out.ExtendByPoint(Matrix44::TransformCoord(matrix, corner));
    }
    return out;
}

float Length3(const Vector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// A deformer's matrix: its unit axes scaled by the axis lengths.
Matrix44 ScaledDeformerMatrix(const Matrix44& axes, const Vector& inverseLengths) {
    return Matrix44(axes.row[0] * (1.0f / inverseLengths.x), axes.row[1] * (1.0f / inverseLengths.y),
                    axes.row[2] * (1.0f / inverseLengths.z), Vector(0, 0, 0, 1));
}

template <class Fn>
void ForEachChildEntity(const Array<WeakPtr<Object>>& children, Fn&& fn) {
    // A snapshot: the callee may change the list.
    const Array<WeakPtr<Object>> snapshot = children;
    for (const WeakPtr<Object>& handle : snapshot)
        if (Entity* child = ObjectCast<Entity>(handle.Get())) fn(*child);
}

}  // namespace

// ---- registration ----------------------------------------------------------------------

void Entity::RegisterWithGraphics(bool force) {
    GraphicsSys* graphics = GetGraphicsSys();
    if (!graphics) return;
    if (GetEditingClient()) {
        // In the editor every entity is drawn.
        graphics->AddRenderObject(GetSelf());
        return;
    }
    if (mMeshAggregate.IsValid()) return;  // the aggregate draws it
    if (!force && !HasMesh() && !IsSelfDrawn()) return;
    graphics->AddRenderObject(GetSelf());
    Entity* parent = GetAttachParentEntity();
    if (IsAttached() && parent && !GetRenderObject(*parent)) parent->RegisterWithGraphics(true);
}

void Entity::RefreshSceneRegistration() {
    if (mContext && !HasState(kExcludedFromPhysicsRefresh) && HasPhysicsRegistration()) {
        PhysicsEntityDesc desc = PhysicsEntityDesc::FromBehavior(mPhysicsBehaviorInUse);
        for (int i = 0; i < 4; ++i) desc.mMasks[i] |= mCollisionGroups[i];
        RebuildPhysicsDesc(desc);
        desc.Finish();
    }
    TransformChanged();
    if (GraphicsSys* graphics = GetGraphicsSys()) graphics->RebuildRenderObject(GetSelf());
    if (ConnectivityMgr* spatial = GetConnectivityMgr()) {
        spatial->AddObject(GetSelf(), ConnectivityMgr::kBoundsChanged);
        SetState(kInSpatialDatabase, true);
    }
    // The editor's view refreshes what it shows of the entity.
    EditorLink* editor = mContext ? mContext->GetEditorClient().Get() : nullptr;
    if (SelectionView* view = editor ? editor->GetSelectionView() : nullptr) view->OnSceneChanged(GetSelf(), 0, 0);
}

// ---- bounds and visibility -----------------------------------------------------------

const MeshAggregate* Entity::GetDrawingAggregate() const {
    const MeshAggregate* aggregate = ObjectCast<MeshAggregate>(mMeshAggregate.Get());
    const GraphicsSys* graphics = GetGraphicsSys();
    if (!aggregate || !aggregate->mAggregateMesh.IsLive() || !graphics || !graphics->IsMeshAggregationOn() ||
        NeedsPersistentName())
        return nullptr;
    return aggregate;
}

void Entity::GetBounds(Box& out) const {
    const MeshAggregate* aggregate = GetDrawingAggregate();
    const TypeRes& meshRef = aggregate ? aggregate->mAggregateMesh : mMesh;
    if (mUseParentAnimState)
        if (const Entity* parent = GetAttachParentEntity()) {
            parent->GetBounds(out);
            return;
        }
    ResourceBase* resource = MeshResource(meshRef);
    if (!resource) {
        BaseEntity::GetBounds(out);
        return;
    }
    if (!LoadMesh(resource)) {
        if (resource->GetState() == kResourceUnloaded) {
            out = Box(GetPosition(), GetPosition());
            // Computed again once the mesh is in.
            const_cast<Entity*>(this)->TransformChanged();
        }
        return;
    }
    const MeshBase* mesh = ObjectCast<MeshBase>(resource);
    Box local = Box::Empty();
    if (mesh) mesh->GetPoseBounds(mComponents[kAnimationPlayerSlot].Get(), local);
    if (IsValidBox(local))
        out = TransformBox(local, GetWorldMatrix());
    else
        out = Box(GetPosition(), GetPosition());
}

bool Entity::GfxIsVisible() const {
    if (IsCollisionWiresView() && (HasPhysicsRegistration() || mPhysicsEntity)) return true;
    const ResourceBase* mesh = MeshResource(mMesh);
    if (!HasMesh() || (mesh && mesh->GetState() == kResourceFailed)) return false;
    if (!IsVisible()) return false;
    if (!mUseParentVisibility) return true;
    for (const Entity* a = GetAttachParentEntity(); a; a = a->GetAttachParentEntity())
        if (!a->IsVisible()) return false;
    return true;
}

void Entity::SetVisibility(bool visible, bool propagate) {
    bool written = false;
    if (visible != IsVisible() || (mUseParentVisibility && GetAttachParentEntity())) {
        mVisible.Set(visible);
        written = true;
    }
    if (propagate && mChildrenVisible != IsVisible())
        SetChildrenVisibility(visible, propagate);
    else if (!written)
        return;
    if (GraphicsSys* graphics = GetGraphicsSys()) graphics->RebuildRenderObject(GetSelf());
}

void Entity::SetChildrenVisibility(bool visible, bool propagate) {
    mChildrenVisible = visible;
    ForEachChildEntity(mChildren, [&](Entity& child) {
        if (child.mUseParentVisibility) child.SetVisibility(visible, propagate);
    });
}

void Entity::OnVisibilityChanged() {
    SetVisibility(IsVisible(), false);
    if (GraphicsSys* graphics = GetGraphicsSys()) graphics->RebuildRenderObject(GetSelf());
}

// ---- the render record ------------------------------------------------------------------

void Entity::BuildRenderObject(RenderObjectDesc* record, int32 full) {
    if (!record) return;
    RenderObjectDesc& r = *record;
    r.mPreviousWorld = r.mWorld;
    r.mWorld = GetWorldMatrix();
    r.mMin = GetBoundsMin();
    r.mMax = GetBoundsMax();
    // Aggregated entities are drawn (and shown) by their aggregate.
    const bool aggregated = mMeshAggregate.IsValid();
    if (!aggregated) {
        const bool visible = GfxIsVisible();
        const bool changed = visible != r.mVisible;
        r.mVisible = visible;
        if (!full) {
            if (changed)
                if (ConnectivityMgr* spatial = GetConnectivityMgr()) {
                    spatial->AddObject(GetSelf(), ConnectivityMgr::kFlagsChanged);
                    SetState(kInSpatialDatabase, true);
                }
            return;
        }
    } else if (!full) {
        return;
    }

    const bool lightMapped = mUseLightMap && (mLightMap[0].GetType() || !mIndexedLightMaps.IsEmpty());
    r.mLightMapped = lightMapped;
    r.mHasLightMapData = lightMapped;
    r.mProbeLighting = !lightMapped && mUseLightProbes && gSHLighting.Get();
    r.mZoneAmbient = mUseAmbient;
    r.mShadowLightmaps = mShadowLightmaps;
    r.mShadowDynamics = mShadowDynamics;
    if (!r.mHasProbeBlock && (r.mProbeLighting || mShadowLightmaps || (lightMapped && mShadowDynamics)))
        r.mHasProbeBlock = true;
    if (r.mHasProbeBlock) r.mProbeGain = mIrradianceVolumeGain;
    r.mDissolve = mDissolve;
    r.mReceivesShadows = lightMapped && mReceivesShadows;
    r.mCameraDependentShadows = mCameraDependantHybridShadows;
    r.mMirrorMode = mMirrorDraw;
    r.mEdgeHighlight = mEdgeHighlight;

    const MeshAggregate* aggregate = GetDrawingAggregate();
    if (aggregate && LoadMesh(MeshResource(aggregate->mAggregateMesh))) {
        r.mMesh = aggregate->mAggregateMesh;
        r.mNearCullDistance = aggregate->mNearCullDistance;
        r.mFarCullDistance = aggregate->mCullDistance;
        r.mCullDissolveRatio = aggregate->mCullDissolveRatio;
        mLightMapCoords = aggregate->mLightMapCoords;
    } else {
        r.mMesh = mMesh;
        r.mNearCullDistance = mNearCullDistance;
        r.mFarCullDistance = mCullDistance;
        r.mCullDissolveRatio = mCullDissolveRatio;
        r.mOverrideMaterials = mOverrideMaterial;
    }

    Entity* parent = IsAttached() ? GetAttachParentEntity() : nullptr;
    r.mParent = parent ? GetRenderObject(*parent) : nullptr;
    // Attached: the nearest far distance and the farthest near distance of
    // the chain (far distances of at most 1e-6 mean none).
    for (const Entity* a = parent; a; a = a->IsAttached() ? a->GetAttachParentEntity() : nullptr) {
        r.mNearCullDistance = std::fmax(r.mNearCullDistance, a->mNearCullDistance);
        if (a->mCullDistance > 1e-6f && (r.mFarCullDistance <= 1e-6f || a->mCullDistance < r.mFarCullDistance))
            r.mFarCullDistance = a->mCullDistance;
    }
    r.mDepthSortBias = mDepthSortBias * std::fabs(mDepthSortBias);

    uint32 mask = 7;
    if (WantsDebugDraw()) mask = RenderObjectDesc::kPassDebug;
    if (mMotionBlurred) mask |= 16;
    if (mDistortionEffect) mask = mVisibleDistortion ? (mask | 32) : 32;
    if (mMotionEffect) mask = 16;
    if (mScreenSpace) mask |= 64;
    if (mRefractiveWater) mask = 136;
    if (mFogVolume) {
        mask = 8200;
        r.mFogColor = mFogVolumeColor;
        r.mFogDensity = mFogVolumeDensity;
    }
    if (mDrawInTransparentPass) mask |= 8;
    r.mPassMask = mask;

    r.mDistortionMaterial = mDistortionMaterial;
    r.mTransparentMaterial = mTransparentMaterial;
    r.mMotionMaterial = mMotionMaterial;
    r.mExclusivePostEffect = mExclusivePostEffect;
    r.mExclusionVolumeType = mExclusionVolumeType;
    r.mDissolveTexture = mDissolveOverride;
    r.mCompositedEffect = mCompositedEffect;
    r.mMaterialParams.Clear();
    for (const MaterialParamOverride& p : mMaterialParams) r.mMaterialParams.PushBack({p.mValue, p.mName, p.mIsVector});
    r.mTextureOverrides.Clear();
    for (const TextureOverride& t : mTextureOverrides) r.mTextureOverrides.PushBack({t.mSlot, t.mParameter, t.mTexture});

    const WeakPtr<Object> self = GetSelf();
    if (IsSelfDrawn()) {
        r.mSelfDraw.mTarget = self;
        r.mSelfDraw.mCall = [self](ProceduralDraw& draw) {
            if (Entity* e = ObjectCast<Entity>(self.Get())) e->SubmitWorldMatrix(draw);
        };
    } else {
        r.mSelfDraw.Reset();
    }
    if (!r.mDebugDraw.IsLive()) {
        r.mDebugDraw.mTarget = self;
        r.mDebugDraw.mCall = [self](ProceduralDraw& draw) {
            if (Entity* e = ObjectCast<Entity>(self.Get())) e->DebugDraw(draw);
        };
    }

    r.mLodBias = mLODBias;
    r.mMaterialLodBias = mMaterialLODBias;
    r.mExtraLod = mExtraLod;
    r.mDrawOnTop = mDrawOnTop;
    if (parent && !mDrawOnTop && r.mParent) r.mDrawOnTop = r.mParent->mDrawOnTop;
    r.mUseOcclusionQuery = mUseOcclusionQuery && !r.mDrawOnTop;

    EditorLink* editor = GetEditingClient();
    SelectionView* view = editor ? editor->GetSelectionView() : nullptr;
    FillLightHandles(editor != nullptr, view);

    if (ConnectivityMgr* spatial = GetConnectivityMgr()) {
        spatial->AddObject(GetSelf(), ConnectivityMgr::kFlagsChanged);
        SetState(kInSpatialDatabase, true);
    }

    // While edited, the editor decides what is shown: its gizmo's shown
    // flag, and for a placed entity whether the view holds it.
    EditorGizmo* gizmo = mEditorGizmo.Get();
    if (gizmo && editor) {
        const bool lightSet = view && view->AcceptsScope(GetScope()) && gizmo->mLightSetEntry;
        r.mLightSetEntry = lightSet ? gizmo->mLightSetEntry : SmartPtr<Object>();
        r.mVisibilityCell = gizmo->mCell;
        if (r.mVisible) r.mVisible = gizmo->mShown && (GetScope().IsEmpty() || (view && view->HoldsObject(this)));
        gizmo->mDrawn = r.mVisible;
    } else {
        r.mLightSetEntry.Reset();
        r.mVisibilityCell = -1;
    }
}

void Entity::FillLightHandles(bool editing, const SelectionView* view) {
    for (IndexedLightMap& lightMap : mIndexedLightMaps)
        for (int slot = 0; slot < 4; ++slot) {
            SmartPtr<EntityComponent>& handle = lightMap.mLightHandles[slot];
            const BaseEntity* light = ObjectCast<BaseEntity>(lightMap.mLights[slot].Get());
            // In the editor a light the view let go of is no longer drawn
            // with; its reference stays for when it comes back.
            if (editing && (!light || !view || !view->HoldsObject(light))) {
                handle.Reset();
                continue;
            }
            if (!handle && light) handle = light->mComponents[kRenderObjectSlot];
        }
}

// ---- mesh and materials -------------------------------------------------------------------

void Entity::SetMesh(const TypeRes& mesh, bool rebindPhysics, bool resetAnimation) {
    if (SameRef(mesh, mMesh)) return;
    AnimPlayer* player = GetAnimPlayer();
    if (player) player->SetMesh(mesh, mAnimationScene, mAnimationName);
    mMesh = mesh;
    if (!GetRenderObject(*this)) RegisterWithGraphics(false);
    if (GraphicsSys* graphics = GetGraphicsSys()) {
        graphics->RebuildRenderObject(GetSelf());
        for (const WeakPtr<Object>& child : mChildren) graphics->RebuildRenderObject(child);
    }
    if (rebindPhysics) RecreatePhysics();
    if (resetAnimation && player && HasMesh()) {
        player->ClearAnimation();
        player->Reset();
        const MeshBase* loaded = mMesh.GetAs<MeshBase>();
        if (loaded && loaded->GetState() == kResourceLoaded && player->HasPose()) loaded->Skin(player);
    }
}

bool Entity::SetOverrideMaterialAt(int32 index, const TypeRes& material) {
    // Script numbers never size the list unchecked.
    if (index < 0 || index >= kMaxOverrideMaterials) {
        gLogScript.Begin(kLogError) << "SetOverrideMaterial: material index " << index << " is outside 0.."
                                    << (kMaxOverrideMaterials - 1);
        return false;
    }
    if (mOverrideMaterial.Size() <= size_t(index)) mOverrideMaterial.Resize(size_t(index) + 1);
    TypeRes& entry = mOverrideMaterial[size_t(index)];
    if (SameRef(entry, material)) return true;
    entry = material;
    if (GraphicsSys* graphics = GetGraphicsSys()) graphics->RebuildRenderObject(GetSelf());
    return true;
}

TypeRes Entity::GetOverrideMaterial(int32 index) const {
    if (index < 0 || size_t(index) >= mOverrideMaterial.Size()) return TypeRes();
    return mOverrideMaterial[size_t(index)];
}

void Entity::GetOverrideMaterials(Array<TypeRes*>& out) const {
    for (const TypeRes& entry : mOverrideMaterial) out.PushBack(const_cast<TypeRes*>(&entry));
}

void Entity::AppendOverrideMaterials(const Entity& other) {
    for (const TypeRes& entry : other.mOverrideMaterial) mOverrideMaterial.PushBack(entry);
    if (GraphicsSys* graphics = GetGraphicsSys()) graphics->RebuildRenderObject(GetSelf());
}

void Entity::SetMaterialParamValue(const MaterialParamOverride& value) {
    MaterialParamOverride* found = nullptr;
    for (MaterialParamOverride& entry : mMaterialParams)
        if (entry.mName == value.mName) {
            found = &entry;
            break;
        }
    if (!found) {
        mMaterialParams.PushBack(value);
    } else if (value.mIsVector) {
        const Vector& a = found->mValue;
        const Vector& b = value.mValue;
        if (NearlySame(a.x, b.x) && NearlySame(a.y, b.y) && NearlySame(a.z, b.z) && NearlySame(a.w, b.w)) return;
        found->mValue = b;
    } else {
        if (NearlySame(found->mValue.x, value.mValue.x)) return;
        const float v = value.mValue.x;
        found->mValue = Vector(v, v, v, v);
    }
    if (GraphicsSys* graphics = GetGraphicsSys()) graphics->RebuildRenderObject(GetSelf());
}

float Entity::GetMaterialParam(Symbol name, int32 component) const {
    for (const MaterialParamOverride& entry : mMaterialParams) {
        if (!(entry.mName == name)) continue;
        switch (component) {
        case 1: return entry.mValue.x;
        case 2: return entry.mValue.y;
        case 3: return entry.mValue.z;
        default: return entry.mValue.w;
        }
    }
    return FLT_MAX;
}

void Entity::RemoveMaterialParam(Symbol name) {
    for (MaterialParamOverride& entry : mMaterialParams)
        if (entry.mName == name) {
            mMaterialParams.Erase(&entry);
            break;
        }
    if (GraphicsSys* graphics = GetGraphicsSys()) graphics->RebuildRenderObject(GetSelf());
}

void Entity::SetTextureOverride(Symbol slot, Symbol parameter, const TypeRes& texture) {
    bool found = false;
    for (TextureOverride& entry : mTextureOverrides)
        if (entry.mSlot == slot && entry.mParameter == parameter) {
            entry.mTexture = texture;
            found = true;
            break;
        }
    if (!found) mTextureOverrides.PushBack({slot, parameter, texture});
    if (GraphicsSys* graphics = GetGraphicsSys()) graphics->RebuildRenderObject(GetSelf());
}

void Entity::RemoveTextureOverride(Symbol slot, Symbol parameter) {
    for (TextureOverride& entry : mTextureOverrides)
        if (entry.mSlot == slot && entry.mParameter == parameter) {
            mTextureOverrides.Erase(&entry);
            break;
        }
    if (GraphicsSys* graphics = GetGraphicsSys()) graphics->RebuildRenderObject(GetSelf());
}

// ---- dissolve, fog and flags -------------------------------------------------------------

void Entity::SetDissolve(float dissolve) {
    mDissolve = dissolve;
    if (GraphicsSys* graphics = GetGraphicsSys()) graphics->RebuildRenderObject(GetSelf());
}

void Entity::SetFogVolume(bool on) {
    if (on == mFogVolume) return;
    mFogVolume = on;
    if (GraphicsSys* graphics = GetGraphicsSys()) graphics->RebuildRenderObject(GetSelf());
}

void Entity::SetFogDensity(float density) {
    if (NearlySame(density, mFogVolumeDensity)) return;
    mFogVolumeDensity = density;
    if (GraphicsSys* graphics = GetGraphicsSys()) graphics->RebuildRenderObject(GetSelf());
}

void Entity::SetFogColour(const Color& colour) {
    if (!mFogVolume || colour == mFogVolumeColor) return;
    mFogVolumeColor = colour;
    if (GraphicsSys* graphics = GetGraphicsSys()) graphics->RebuildRenderObject(GetSelf());
}

void Entity::SetDrawOnTop(bool on) {
    mDrawOnTop = on;
    if (!mContext) return;
    if (GraphicsSys* graphics = GetGraphicsSys()) graphics->RebuildRenderObject(GetSelf());
    ForEachChildEntity(mChildren, [on](Entity& child) { child.SetDrawOnTop(on); });
}

void Entity::SetUseOcclusionQuery(bool on) {
    mUseOcclusionQuery = on;
    if (GraphicsSys* graphics = GetGraphicsSys()) graphics->RebuildRenderObject(GetSelf());
}

void Entity::CopyRenderFlagsTo(Entity& other) const {
    other.mUseLightMap = mUseLightMap;
    other.mUseLightProbes = mUseLightProbes;
    other.mUseAmbient = mUseAmbient;
    other.mBakeVertexLighting = mBakeVertexLighting;
    other.mReceivesLighting = mReceivesLighting;
    other.mReceivesShadows = mReceivesShadows;
    other.mShadowLightmaps = mShadowLightmaps;
    other.mShadowDynamics = mShadowDynamics;
    other.mCameraDependantHybridShadows = mCameraDependantHybridShadows;
    other.mLightMask = mLightMask;
}

bool Entity::CanAggregate(String& reason) const {
    if (!HasMesh()) {
        reason = "has no mesh";
        return false;
    }
    if (!LoadMesh(MeshResource(mMesh))) {
        reason = "mesh could not be loaded";
        return false;
    }
    if (IsAnimated()) {
        reason = "is animated";
        return false;
    }
    if (IsSelfDrawn()) {
        reason = "is self-drawn";
        return false;
    }
    if (IsVisible() && !IsAttached()) return true;
    reason = IsVisible() ? "is attached to something" : "is not visible";
    return false;
}

// ---- deformers ----------------------------------------------------------------------------

void Entity::SetDeformer(int32 index, const Vector& axisX, const Vector& axisY, const Vector& axisZ) {
    if (index < 0 || index >= 2 || mAttachmentDeformerType == DT_NONE) return;
    RenderObjectDesc* record = GetRenderObject(*this);
    if (!record) return;
    record->mHasDeformerBlock = true;
    Vector* axes = record->mDeformerAxes[index];
    axes[0] = axisX;
    axes[1] = axisY;
    axes[2] = axisZ;
    axes[0].x *= mDeformerScale;
    axes[1].y *= mDeformerScale;
    axes[2].z *= mDeformerScale;
}

bool Entity::ReadDeformer(int32 index, Matrix44& axes, Vector& inverseLengths) const {
    const RenderObjectDesc* record = GetRenderObject(*this);
    if (index < 0 || index >= 2 || !record || !record->mHasDeformerBlock) return false;
    Vector rows[3];
    float inverse[3];
    for (int i = 0; i < 3; ++i) {
        const Vector& axis = record->mDeformerAxes[index][i];
        const float length = Length3(axis);
        if (length <= 1e-6f) return false;
        rows[i] = Vector(axis.x / length, axis.y / length, axis.z / length, 0.0f);
        inverse[i] = 1.0f / length;
    }
    axes = Matrix44(rows[0], rows[1], rows[2], Vector(0, 0, 0, 1));
    inverseLengths = Vector(inverse[0], inverse[1], inverse[2], 0.0f);
    return true;
}

bool Entity::IsInsideDeformers(const Vector& point) const {
    for (int32 i = 0; i < 2; ++i) {
        Matrix44 axes;
        Vector inverseLengths;
        if (!ReadDeformer(i, axes, inverseLengths)) continue;
        const Matrix44 deformer = ScaledDeformerMatrix(axes, inverseLengths);
        Matrix44 inverse;
        if (!(deformer.Determinant() > 0.0f) || !Matrix44::Inverse(deformer, inverse)) continue;
        const Vector local = Matrix44::TransformNormal(inverse, point);
        if (local.x * local.x + local.y * local.y + local.z * local.z <= 1.0f) return true;
    }
    return false;
}

void Entity::ClearDeformers() {
    if (RenderObjectDesc* record = GetRenderObject(*this))
        for (auto& slot : record->mDeformerAxes)
            for (Vector& axis : slot) axis = Vector(0, 0, 0, 0);
    ForEachChildEntity(mChildren, [](Entity& child) { child.ClearDeformers(); });
}

bool Entity::HasDeformers(const Entity& child) const {
    const RenderObjectDesc* record = GetRenderObject(*this);
    return mAttachmentDeformerType != DT_NONE && record && record->mHasDeformerBlock;
}

namespace {

// The frame of a parent's deformer in the space of a child hanging on one of
// the parent's bones: through the inverse bone matrix, then the inverse of
// the child's local attachment. The frame unchanged for a child on no bone
// the parent knows.
Matrix44 DeformerFrameInChild(const Entity& parent, const Entity& child, const Matrix44& frame) {
    Matrix44 bone;
    const Symbol boneName = child.mAttachBone.Get();
    if (boneName.IsEmpty() || !parent.GetBoneMatrix(boneName, bone)) return frame;
    Matrix44 inverseBone;
    Matrix44 inverseLocal;
    if (!Matrix44::Inverse(bone, inverseBone) || !Matrix44::Inverse(child.GetLocalMatrix(), inverseLocal)) return frame;
    Matrix44 inBone;
    Matrix44::Multiply(inBone, inverseBone, frame);
    Matrix44 inChild;
    Matrix44::Multiply(inChild, inverseLocal, inBone);
    return inChild;
}

}  // namespace

void Entity::PropagateDeformer(int32 index, const Matrix44& frame) {
    if (index < 0 || index >= 2 || mAttachmentDeformerType == DT_NONE) return;
    // Set first: the children are asked about through this entity's block.
    SetDeformer(index, frame.row[0], frame.row[1], frame.row[2]);
    ForEachChildEntity(mChildren, [&](Entity& child) {
        if (HasDeformers(child)) child.PropagateDeformer(index, DeformerFrameInChild(*this, child, frame));
    });
}

void Entity::ApplyParentDeformers() {
    Entity* parent = GetAttachParentEntity();
    if (!parent || !parent->HasDeformers(*this)) return;
    for (int32 i = 0; i < 2; ++i) {
        Matrix44 axes;
        Vector inverseLengths;
        if (!parent->ReadDeformer(i, axes, inverseLengths)) continue;
        const Matrix44 deformer = ScaledDeformerMatrix(axes, inverseLengths);
        PropagateDeformer(i, DeformerFrameInChild(*parent, *this, deformer));
    }
}

// ---- zone and debug drawing ------------------------------------------------------------

void Entity::GetZone(WeakPtr<Object>& out) const {
    ConnectivityMgr* spatial = GetConnectivityMgr();
    if (!spatial) {
        out.Reset();
        return;
    }
    spatial->GetZone(out, GetSelf());
}

EditorLink* Entity::GetEditingClient() const {
    EditorLink* editor = mContext ? mContext->GetEditorClient().Get() : nullptr;
    return editor && editor->IsInEditMode() ? editor : nullptr;
}

void Entity::RegisterEditorGizmo() {
    EditorLink* editor = mContext ? mContext->GetEditorClient().Get() : nullptr;
    if (!editor) return;
    mEditorGizmo = NewObject<EditorGizmo>(nullptr);
    mEditorGizmo->mEntity = GetSelf();
    editor->AddGizmo(mEditorGizmo);
    editor->RegisterEntity(GetSelf());
    const WeakPtr<Object> self = GetSelf();
    mEditorGizmo->mDraw = [self](ProceduralDraw& draw) {
        if (Entity* e = ObjectCast<Entity>(self.Get())) e->DebugDraw(draw);
    };
}

void Entity::UnregisterEditorGizmo() {
    if (EditorLink* editor = mContext ? mContext->GetEditorClient().Get() : nullptr)
        editor->UnregisterEntity(GetSelf());
    mEditorGizmo.Reset();
}

namespace {

// Moved indicator: one line per axis the entity moved along (at least 0.1),
// each starting where the previous axis's move ends, and with two or more a
// straight line from where it was placed to where it is.
void DrawMovedIndicator(ProceduralDraw& draw, const Vector& reference, const Vector& position) {
    static const Color kAxisColours[3] = {Color(255, 0, 0, 255), Color(0, 255, 0, 255), Color(0, 0, 255, 255)};
    const Vector d = position - reference;
    const float moves[3] = {d.x, d.y, d.z};
    auto along = [](int axis, float length) {
        Vector v(0, 0, 0, 0);
        (axis == 0 ? v.x : axis == 1 ? v.y : v.z) = length;
        return v;
    };
    int drawn = 0;
    int previous = -1;
    for (int axis = 0; axis < 3; ++axis) {
        if (!(std::fabs(moves[axis]) >= 0.1f)) continue;
        const Vector start = previous < 0 ? reference : reference + along(previous, moves[previous]);
        draw.DrawLine(start, start + along(axis, moves[axis]), kAxisColours[axis]);
        previous = axis;
        ++drawn;
    }
    if (drawn >= 2) draw.DrawLine(reference, position, Color(255, 255, 0, 255));
}

// The sector's corner pair (a, b) for the part r (degrees) of an angle that
// falls into one quadrant.
void SectorCorner(float r, float& a, float& b) {
    if (r >= 90.0f) {
        a = 1.0f;
        b = 0.0f;
    } else if (r == 45.0f) {
        a = b = 1.0f;
    } else if (r < 45.0f) {
        a = std::tan(r * kDegToRad);
        b = 1.0f;
    } else {
        a = 1.0f;
        b = 1.0f / std::tan(r * kDegToRad);
    }
}

// Rotation indicator: the first placement angle of at least 0.1 degrees, as
// two radius lines (before and after the turn) and a textured sector of
// quadrant quads.
void DrawRotationIndicator(ProceduralDraw& draw, const EditorGizmo& gizmo, const EditorLink* editor,
                           const Vector& position) {
    const float angles[3] = {gizmo.mAngles.heading, gizmo.mAngles.pitch, gizmo.mAngles.bank};
    int which = -1;
    for (int i = 0; i < 3 && which < 0; ++i)
        if (std::fabs(angles[i]) >= 0.1f) which = i;
    if (which < 0) return;
    static const Color kAngleColours[3] = {Color(0, 255, 0, 255), Color(255, 0, 0, 255), Color(0, 0, 255, 255)};
    constexpr float kRadius = 1.3f;
    // The sector's plane: its first axis p and the radius axis q.
    static const Vector kRadiusAxes[3] = {Vector(0, 0, 1, 0), Vector(0, 1, 0, 0), Vector(1, 0, 0, 0)};
    static const Vector kSideAxes[3] = {Vector(1, 0, 0, 0), Vector(0, 0, 1, 0), Vector(0, 1, 0, 0)};
    const Quaternion& placed = gizmo.mPlacementRotation;
    const Vector radius = kRadiusAxes[which] * kRadius;
    draw.DrawLine(position, position + Quaternion::Rotate(placed, radius), kAngleColours[which]);
    const Quaternion turned = Quaternion::FromEuler(gizmo.mAngles.heading, gizmo.mAngles.pitch, gizmo.mAngles.bank);
    draw.DrawLine(position, position + Quaternion::Rotate(placed, Quaternion::Rotate(turned, radius)),
                  Color(255, 255, 0, 255));

    const float a = std::fabs(angles[which]);
    const TypeRes* texture = editor ? editor->GetAngleTexture(EditorLink::Angle(which)) : nullptr;
    const TypeRes none;
    // Whole quadrants only up to a bound: an absurd angle draws no more than a full turn.
    for (int k = 0; k < 4 && 90.0f * float(k) < a; ++k) {
        float ca = 0.0f, cb = 0.0f;
        SectorCorner(a - 90.0f * float(k), ca, cb);
        const float plane[4][2] = {{0, 0}, {-kRadius * ca, kRadius * cb}, {-kRadius * ca, kRadius}, {0, kRadius}};
        const float uv[4][2] = {{1, 1}, {0, 1 - cb}, {1 - ca, 0}, {1, 0}};
        const float turn = 90.0f * float(k) * kDegToRad;
        const float c = std::cos(turn), sn = std::sin(turn);
        ProceduralQuadVertex corners[4];
        for (int v = 0; v < 4; ++v) {
            const float p = plane[v][0] * c - plane[v][1] * sn;
            const float q = plane[v][0] * sn + plane[v][1] * c;
            const Vector local = kSideAxes[which] * p + kRadiusAxes[which] * q;
            corners[v].mPosition = position + Quaternion::Rotate(placed, local);
            corners[v].mColor = Color(255, 255, 255, 255);
            corners[v].mU = uv[v][0];
            corners[v].mV = uv[v][1];
        }
        draw.DrawTexturedQuad(corners, texture ? *texture : none, Matrix44());
    }
}

bool HasNoSize(const Box& box) {
    return std::fabs(box.mMax.x - box.mMin.x) <= 2e-6f && std::fabs(box.mMax.y - box.mMin.y) <= 2e-6f &&
           std::fabs(box.mMax.z - box.mMin.z) <= 2e-6f;
}

}  // namespace

void Entity::DebugDraw(ProceduralDraw& draw) {
    EditorLink* editor = mContext ? mContext->GetEditorClient().Get() : nullptr;
    const EditorGizmo* gizmo = mEditorGizmo.Get();
    if (gizmo && gizmo->mMoved) DrawMovedIndicator(draw, gizmo->mReferencePosition, GetPosition());
    if (gizmo && gizmo->mRotated) DrawRotationIndicator(draw, *gizmo, editor, GetPosition());

    // Facing arrow over the mesh's bounds for the current pose (or, for a
    // mesh without size, the editor's placeholder shape), along the entity's
    // simulated frame. Without usable bounds there is no arrow.
    const MeshBase* mesh = mMesh.GetAs<MeshBase>();
    Box local = Box::Empty();
    if (mesh && mesh->GetState() == kResourceLoaded) mesh->GetPoseBounds(mComponents[kAnimationPlayerSlot].Get(), local);
    if (gizmo && (!IsValidBox(local) || HasNoSize(local)))
        if (const MeshBase* placeholder = ObjectCast<MeshBase>(gizmo->mPlaceholder.Get()))
            placeholder->GetPoseBounds(nullptr, local);
    if (IsValidBox(local)) {
        const float z = local.mMax.z;
        const float tipZ = 1.25f * z;
        const float h = 0.2f * (tipZ - z);
        const Matrix44 frame(mSimPosition, mSimRotation);
        auto at = [&](float x, float y, float zz) { return Matrix44::TransformCoord(frame, Vector(x, y, zz, 1.0f)); };
        const Color blue(0, 0, 255, 255);
        const Vector tip = at(0, 0, tipZ);
        draw.DrawLine(at(0, 0, z), tip, blue);
        draw.DrawLine(tip, at(h, h, tipZ - h), blue);
        draw.DrawLine(tip, at(h, -h, tipZ - h), blue);
        draw.DrawLine(tip, at(-h, -h, tipZ - h), blue);
        draw.DrawLine(tip, at(-h, h, tipZ - h), blue);
    }
    if (editor && (editor->GetDisplayFlags() & EditorLink::kDisplayBounds))
        draw.DrawBoxOutline(GetBoundsMin(), GetBoundsMax(), Color(255, 192, 192, 255), Matrix44());
    // Lines to the lights of the indexed light maps, one colour per slot.
    if (mUseLightMap) {
        static const Color kSlotColours[4] = {Color(255, 0, 0, 196), Color(0, 255, 0, 196), Color(0, 0, 255, 196),
                                              Color(255, 255, 255, 196)};
        const Vector centre = (GetBoundsMin() + GetBoundsMax()) * 0.5f;
        for (const IndexedLightMap& lightMap : mIndexedLightMaps)
            for (int slot = 0; slot < 4; ++slot)
                if (const BaseEntity* light = ObjectCast<BaseEntity>(lightMap.mLights[slot].Get()))
                    draw.DrawLine(centre, light->GetPosition(), kSlotColours[slot]);
    }
}
