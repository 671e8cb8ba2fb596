// Entity: the type, construction and the property groups.
#include <cmath>

#include "graphics/resources/materials/Material.h"
#include "graphics/resources/MeshBase.h"
#include "graphics/resources/Texture.h"
#include "script/Script.h"
#include "types/Archive.h"
#include "types/PropertyDecl.h"
#include "types/Serializers.h"
#include "world/Context.h"
#include "world/EditorGizmo.h"
#include "world/Entity.h"
#include "world/RegionMgrImpl.h"
#include "world/WorldFlags.h"

NS_IMPLEMENT_CLASS(Entity, BaseEntity, "/NE/Types/Engine/")
NS_IMPLEMENT_CLASS(Mover, Entity, "/NE/Types/Engine/")

namespace {

constexpr const char* kLightMapSizeNames =
    "LM_8x8, LM_16x16, LM_32x32, LM_64x64, LM_128x128, LM_256x256, LM_512x512, LM_1024x1024, LM_2048x2048";
constexpr const char* kMirrorNames = "MF_NORMAL, MF_CULL_FROM_MIRRORS, MF_DRAW_ONLY_IN_MIRRORS";
constexpr const char* kAttachmentTypeNames = "NONE, COPY, INHERIT";
constexpr const char* kDeformerNames = "NONE, CULL";
constexpr const char* kSmoothNames = "SMOOTH_NONE, SMOOTH_LERP, SMOOTH_CONVERGE, SMOOTH_CD";
constexpr const char* kSaveFlagNames = "SF_NONE, SF_NEVER_SAVE, SF_ALWAYS_SAVE, SF_MINIMAL_SAVE";
constexpr const char* kReplicationNames = "RO_DEFAULT, RO_ALWAYS, RO_NEVER";

// An enumeration read from outside keeps its old value when the number is
// not one of its names.
template <class E>
void SerializeChecked(Archive& ar, E& member, const char* names) {
    const E before = member;
    SerializeEnumMember(ar, member, names);
    if (int32(member) < 0 || uint32(member) >= CountEnumNames(names)) member = before;
}

// A resource reference; with a required class, a type of any other class is
// refused when read.
void SerializeResource(Archive& ar, PropertyDecl& decl, TypeRes& ref, ObjectType* required = nullptr) {
    ar.SetPropertyName(&decl);
    SerializeTypeRes(ar, ref, required);
}

// A value taken only when it is finite: damaged data keeps the old one.
void SerializeFiniteVector(Archive& ar, PropertyDecl& decl, Vector& value) {
    Vector copy = value;
    const uint32 mark = ar.RefusedMark();
    ar.SetPropertyName(&decl);
    SerializeVector(ar, copy);
    if (!ar.IsLoading()) return;
    if (!ar.LoadDelivered(mark)) return;
    if (std::isfinite(copy.x) && std::isfinite(copy.y) && std::isfinite(copy.z) && std::isfinite(copy.w))
        value = copy;
    else
        ar.Fail(kArchiveFailed);
}

// A range (one property of two values) with limits -limit to limit.
void SerializeBoundedRange(Archive& ar, PropertyDecl& decl, Range& range, float limit) {
    ar.SetPropertyName(&decl);
    PropertyInfo info(PropertyInfo::kRange);
    info.min = -limit;
    info.max = limit;
    ar.SetPropertyInfo(&info);
    ar.SerializeFloat(range.minValue);
    ar.SerializeFloat(range.maxValue);
}

}  // namespace

// ---- records ---------------------------------------------------------------------------

void AttachmentInfo::SerializeProperties(Archive& ar) {
    NS_PROPERTY_NAMED(ar, "LocalPosition", mLocalPosition, "Position relative to parent");
    NS_PROPERTY_NAMED(ar, "LocalRotation", mLocalRotation, "Rotation relative to parent");
    {
        static constinit PropertyDecl decl = {PropertyDecl::kPlainName, "Type", "Entity type"};
        ar.SetPropertyName(&decl);
        SerializeTypeRes(ar, mType, Entity::GetTypeDesc());
    }
    static constinit PropertyDecl positionDeviation = {PropertyDecl::kPlainName, "PositionDeviation",
                                                       "Position deviation [meters]"};
    SerializeBoundedRange(ar, positionDeviation, mPositionDeviation, 10.0f);
    static constinit PropertyDecl rotationDeviation = {PropertyDecl::kPlainName, "RotationDeviation",
                                                       "Angle deviation [degrees]"};
    SerializeBoundedRange(ar, rotationDeviation, mRotationDeviation, 180.0f);
    NS_PROPERTY_NAMED(ar, "BoneName", mBoneName, "Optional parent bone");
    NS_PROPERTY_NAMED(ar, "Chance", mChance, "Chance to spawn (for cheap variations)", PropRange(0.01f, 1.0f));
    NS_PROPERTY_NAMED(ar, "RelativeToBounds", mRelativeToBounds, "Offset creation based on rendering bounds, not object origin");
    NS_PROPERTY_NAMED(ar, "Attach", mAttach, "Attach effect to owner");
    NS_PROPERTY_NAMED(ar, "DestroyWithOwner", mDestroyWithOwner, "Destroy with owner");
    NS_PROPERTY_NAMED(ar, "DestroyParentOnDeath", mDestroyParentOnDeath, "Destroy parent when child dies?");
    NS_PROPERTY_NAMED(ar, "FadeOutOnDestruction", mFadeOutOnDestruction, "Fade-out on destruction");
    if (ar.IsLoading() && !(mChance >= 0.01f && mChance <= 1.0f)) mChance = std::isnan(mChance) ? 1.0f : (mChance < 0.01f ? 0.01f : 1.0f);
}

bool AttachmentInfo::operator==(const AttachmentInfo& other) const {
    const bool samePosition = mLocalPosition.x == other.mLocalPosition.x && mLocalPosition.y == other.mLocalPosition.y &&
                              mLocalPosition.z == other.mLocalPosition.z && mLocalPosition.w == other.mLocalPosition.w;
    const float dx = mLocalRotation.x - other.mLocalRotation.x, dy = mLocalRotation.y - other.mLocalRotation.y;
    const float dz = mLocalRotation.z - other.mLocalRotation.z, dw = mLocalRotation.w - other.mLocalRotation.w;
    const bool sameRotation = dx * dx + dy * dy + dz * dz + dw * dw <= 1e-12f;
    return samePosition && sameRotation && mType.GetType() == other.mType.GetType() && mBoneName == other.mBoneName;
}

Archive& SerializeAttachmentInfo(Archive& archive, AttachmentInfo& info) {
    info.SerializeProperties(archive);
    return archive;
}

void IndexedLightMap::Serialize(Archive& ar) {
    {
        static constinit PropertyDecl decl = {PropertyDecl::kPlainName, "lights", nullptr};
        ar.SetPropertyName(&decl);
        PropertyInfo info(PropertyInfo::kInstanceRef, BaseEntity::GetTypeDesc());
        info.flags |= PropertyInfo::kFlagFixedList;
        info.count = 4;
        ar.SetPropertyInfo(&info);
        for (int i = 0; i < 4; ++i) {
            ar.SetPropertyName(&gArrayElementDecl);
            SerializeInstanceRes(ar, mLights[i], mLightNames[i], BaseEntity::GetTypeDesc());
        }
    }
    {
        static constinit PropertyDecl decl = {PropertyDecl::kPlainName, "lightMap", nullptr};
        ar.SetPropertyName(&decl);
        SerializeTypeRes(ar, mLightMap, Texture::GetTypeDesc());
    }
    NS_PROPERTY_NAMED(ar, "lightMapScalar", mLightMapScalar, nullptr);
    NS_PROPERTY_NAMED(ar, "lightMapCoords", mLightMapCoords, nullptr);
}

void MaterialParamOverride::Serialize(Archive& ar) {
    NS_PROPERTY_NAMED(ar, "Name", mName, "Parameter name");
    NS_PROPERTY_NAMED(ar, "Value", mValue, "Parameter value");
}

// ---- Entity ----------------------------------------------------------------------------

Entity::Entity() {
    mRenderMatrix.SetIdentity();
    mLocalMatrix.SetIdentity();
    mAttached.mTracker.ClearChanged();
    mAttachBone.mTracker.ClearChanged();
    mLocalPosition.mTracker.ClearChanged();
    mLocalRotation.mTracker.ClearChanged();
    mVisible.mTracker.ClearChanged();
    mAttachParent.mTracker.ClearChanged();
}

Entity::~Entity() = default;

void Entity::SerializeProperties(Archive& ar) {
    ar.BeginGroup("BaseEntity", 2);
    BaseEntity::SerializeProperties(ar);
    ar.EndGroup();
    SerializeLighting(ar);
    SerializeRendering(ar);
    SerializeAnimation(ar);
    SerializeAttachments(ar);
    SerializePhysics(ar);
    SerializeEntityGroup(ar);
}

void Entity::SerializeLighting(Archive& ar) {
    // Saved without light maps: nothing stale is written.
    if (ar.IsSaving() && !mUseLightMap) {
        mLightMap[0].Reset();
        mLightMap[1].Reset();
        mPointCloud.Reset();
    }
    const bool usedLightMap = mUseLightMap;
    ArchiveGroupScope group(ar, "Lighting", 2);
    ar.PushLevel(5);
    NS_PROPERTY(ar, mUseLightMap, "Enable use of lightmapping");
    if (ar.IsLoading() && usedLightMap != mUseLightMap) ar.mStructureChanged = true;
    NS_PROPERTY(ar, mBakeVertexLighting, "Bake lightmapping into vertices");
    ar.PushQuiet();
    ar.PushLevel(mUseLightMap ? 5 : 1);
    {
        static constinit PropertyDecl decl = PropertyDecl::Member("mLightMapSize", "Lightmap size");
        ar.SetPropertyName(&decl);
        SerializeChecked(ar, mLightMapSize, kLightMapSizeNames);
    }
    NS_PROPERTY(ar, mMaxIndexLights, "Max indexed lights affecting this object (memory/performance)", PropRange(0, 8));
    if (mMaxIndexLights > 8) mMaxIndexLights = 8;
    ar.PopLevel();
    NS_PROPERTY(ar, mBakeShadowsOnLightMaps, "Entity bakes shadows onto lightmaps");
    ar.PopQuiet();
    NS_PROPERTY(ar, mReceivesLighting, "Entity receives light, dynamically, from hybrid lights", PropLevel(1));
    NS_PROPERTY(ar, mReceivesShadows, "Entity receives shadows, dynamically, from hybrid lights");
    NS_PROPERTY(ar, mShadowLightmaps, "Entity casts shadows from hybrid lights onto lightmapped surfaces");
    NS_PROPERTY(ar, mShadowDynamics, "Entity casts shadows from hybrid lights onto dynamic entities");
    NS_PROPERTY(ar, mCameraDependantHybridShadows,
                "Hybrid shadows cast by the entity will be dependant on angle the shadow makes to the camera.");
    NS_PROPERTY(ar, mForceLightmapOnOverlappers, "Force my lightmap on overlapping objects in my scope");
    NS_PROPERTY(ar, mLightMask, "Mask which lights affect this object");
    NS_PROPERTY(ar, mUseLightProbes, "Use LightProbes (Spherical Harmonics)");
    NS_PROPERTY(ar, mUseAmbient, "Use Zone Ambient");
    NS_PROPERTY(ar, mIrradianceVolumeGain, "Boost Irradiance volume from probes", PropRange(0.1f, 10.0f));
    ar.PushLevel(1);
    if (mUseLightMap && mBakeVertexLighting) {
        static constinit PropertyDecl decl = PropertyDecl::Member("mPointCloud", "Point cloud");
        SerializeResource(ar, decl, mPointCloud);
    }
    if (mUseLightMap && !mBakeVertexLighting) {
        static constinit PropertyDecl decl = PropertyDecl::Member("mLightMap", "Basis Lightmaps");
        ar.SetPropertyName(&decl);
        PropertyInfo info(PropertyInfo::kTypeRes);
        info.flags |= PropertyInfo::kFlagFixedList;
        info.count = 2;
        ar.SetPropertyInfo(&info);
        for (TypeRes& map : mLightMap) {
            ar.SetPropertyName(&gArrayElementDecl);
            SerializeTypeRes(ar, map, LightMap::GetTypeDesc());
        }
        static constinit PropertyDecl coords =
            PropertyDecl::Member("mLightMapCoords", "Light map coords (auto-generated, do not modify)");
        SerializeFiniteVector(ar, coords, mLightMapCoords);
    }
    if (mUseLightMap) {
        static constinit PropertyDecl normalize = PropertyDecl::Member("mLightMapNormalize", "Basis Lightmap Normalize");
        SerializeFiniteVector(ar, normalize, mLightMapNormalize);
        NS_PROPERTY(ar, mIndexedLightMaps, "Index LightMaps", PropBlocks());
    }
    ar.PopLevel();
    ar.PopLevel();
}

void Entity::SerializeRendering(Archive& ar) {
    ArchiveGroupScope group(ar, "Rendering", 1);
    ar.PushLevel(3);
    ar.PushLevel(5);
    {
        ObjectType* meshBefore = mMesh.GetType();
        static constinit PropertyDecl decl = PropertyDecl::Member("mMesh", "Renderable mesh");
        SerializeResource(ar, decl, mMesh, MeshBase::GetTypeDesc());
        if (ar.IsLoading() && mMesh.GetType() != meshBefore) SetState(kMeshChanged, true);
    }
    NS_PROPERTY(ar, mMeshScale, "Mesh scaling");
    {
        static constinit PropertyDecl decl = PropertyDecl::Member("mOverrideMaterial", "Materials to override mesh with");
        ar.SetPropertyName(&decl);
        SerializeArray(ar, mOverrideMaterial, false, [](Archive& a, TypeRes& r) { SerializeTypeRes(a, r, Material::GetTypeDesc()); });
    }
    NS_PROPERTY(ar, mLODBias, "LOD Bias");
    NS_PROPERTY(ar, mMaterialLODBias, "Material LOD Bias");
    {
        static constinit PropertyDecl nearDecl =
            PropertyDecl::Member("mNearCullDistance", "Cull when getting near to object - 0 disables [meters]");
        static constinit PropertyDecl farDecl = PropertyDecl::Member("mCullDistance", "Cull distance - 0 disables [meters]");
        PropertyDecl* decls[2] = {&nearDecl, &farDecl};
        float* values[2] = {&mNearCullDistance, &mCullDistance};
        for (int i = 0; i < 2; ++i) {
            ar.SetPropertyName(decls[i]);
            PropertyInfo info(PropertyInfo::kBounded);
            info.flags = 4;
            info.min = 0.0f;
            info.max = 5000.0f;
            ar.SetPropertyInfo(&info);
            ar.SerializeFloat(*values[i]);
        }
    }
    NS_PROPERTY(ar, mCullDissolveRatio, "Ratio of cull distance to perform fade/dissolve", PropRange(0.0f, 1.0f));
    NS_PROPERTY(ar, mDepthSortBias, "Bias to adjust depth sorting priority", PropRange(-100.0f, 100.0f));
    NS_PROPERTY(ar, mMaterialParams, "Material parameter overrides", PropBlocks());
    NS_PROPERTY(ar, mCompositedEffect, "Use low resolution compositing if possible");
    NS_PROPERTY(ar, mDistortionEffect, "Draw this entity into distortion buffer");
    NS_PROPERTY(ar, mDrawInTransparentPass, "Draw in transparent pass");
    NS_PROPERTY(ar, mMotionEffect, "Draw this entity into motion blur buffer");
    NS_PROPERTY(ar, mVisibleDistortion, "Draw this distortion entity into color buffer also");
    NS_PROPERTY(ar, mMotionBlurred, "Draw this entity into motion blur target");
    NS_PROPERTY(ar, mScreenSpace, "Draw this entity always aligned to camera");
    NS_PROPERTY(ar, mRefractiveWater, "Draw this entity in water pass w/refraction scene available");
    {
        static constinit PropertyDecl heat = PropertyDecl::Member("mHeatMaterial", "Material to use during heat pass");
        static constinit PropertyDecl distortion =
            PropertyDecl::Member("mDistortionMaterial", "Material to use during distortion pass");
        static constinit PropertyDecl transparent = PropertyDecl::Member("mTransparentMaterial", "Transparent material");
        static constinit PropertyDecl motion = PropertyDecl::Member("mMotionMaterial", "Material to use during motion blur");
        static constinit PropertyDecl dissolve = PropertyDecl::Member("mDissolveOverride", "Override dissolve material");
        static constinit PropertyDecl exclusive =
            PropertyDecl::Member("mExclusivePostEffect", "Only draw this entity when post effects material is this");
        static constinit PropertyDecl exclusion =
            PropertyDecl::Member("mExclusionVolumeType", "Do not draw this type when inside this type of volume");
        SerializeResource(ar, heat, mHeatMaterial, Material::GetTypeDesc());
        SerializeResource(ar, distortion, mDistortionMaterial, Material::GetTypeDesc());
        SerializeResource(ar, transparent, mTransparentMaterial, Material::GetTypeDesc());
        SerializeResource(ar, motion, mMotionMaterial, Material::GetTypeDesc());
        SerializeResource(ar, dissolve, mDissolveOverride, Texture::GetTypeDesc());
        SerializeResource(ar, exclusive, mExclusivePostEffect, Material::GetTypeDesc());
        SerializeResource(ar, exclusion, mExclusionVolumeType);
    }
    {
        static constinit PropertyDecl decl = PropertyDecl::Member("mMirrorDraw", "Mirror drawing behaviour");
        ar.SetPropertyName(&decl);
        SerializeChecked(ar, mMirrorDraw, kMirrorNames);
    }
    NS_PROPERTY(ar, mUseOcclusionQuery, "Use occlusion queries on this type");
    NS_PROPERTY(ar, mFogVolume, "Draw as fog volume");
    NS_PROPERTY(ar, mFogVolumeColor, "Fog volume tint");
    NS_PROPERTY(ar, mFogVolumeDensity, "Fog volume density");
    NS_PROPERTY(ar, mDissolve, "Dissolve-based fade out", PropRange(0.0f, 1.0f));
    NS_PROPERTY(ar, mUseParentVisibility,
                "Whether to depend on our attached parent's visibility when determining our own visibility");
    NS_PROPERTY(ar, mEdgeHighlight, "Enable edge highlighting on this");
    ar.PopLevel();
    NS_PROPERTY(ar, mCloakable, "Can this entity be cloaked");
    NS_PROPERTY(ar, mCanFreeze, "Can this entity be frozen");
    NS_PROPERTY(ar, mMeshAggregate, "Mesh aggregate we are part of", PropLevel(1));
    ar.PopLevel();
    if (ar.IsLoading() && mMeshAggregate.mHandle) TransformChanged();
    NS_PROPERTY(ar, mLowDetailAnimation, "Distance at which low-detail animation kicks in");
}

void Entity::SerializeAnimation(Archive& ar) {
    ArchiveGroupScope group(ar, "Animation", 1);
    ar.PushLevel(5);
    {
        static constinit PropertyDecl decl = PropertyDecl::Member("mAnimationScene", "Scene file");
        SerializeResource(ar, decl, mAnimationScene);
    }
    NS_PROPERTY(ar, mAnimationName, "Name (eg: Entity1)");
    NS_PROPERTY(ar, mRootMotion, "Motion of entity is controlled by animation root bone");
    NS_PROPERTY(ar, mRootMotionChannel, "The name of the root animating bone (ie. hips)");
    NS_PROPERTY(ar, mAnimateMaster, "If animation should be done server-side as well");
    {
        static constinit PropertyDecl decl = PropertyDecl::Member("mAnimRetarget", "Animation retarget");
        SerializeResource(ar, decl, mAnimRetarget);
    }
    NS_PROPERTY(ar, mAutoFaceNormalBlending, "Automatically activate face normal blending");
    NS_PROPERTY(ar, mAutoFaceNormalStrength, "Amplify normal blending", PropRange(0.1f, 10.0f));
    ar.PopLevel();
}

void Entity::SerializeAttachments(Archive& ar) {
    ArchiveGroupScope group(ar, "Attachments", 1);
    ar.PushLevel(1);
    {
        static constinit PropertyDecl decl = PropertyDecl::Member("mAttached", "Is object attached");
        ar.SetPropertyName(&decl);
        bool attached = mAttached.mValue;
        const uint32 mark = ar.RefusedMark();
        ar.SerializeBool(attached);
        if (ar.IsLoading() && ar.LoadDelivered(mark)) mAttached.mValue = attached;
    }
    ar.PushLevel(5);
    {
        static constinit PropertyDecl decl = {PropertyDecl::kRuntimeName, "AttachParent", "Attachment parent entity"};
        ar.SetPropertyName(&decl);
        SerializeInstanceRes(ar, mAttachParentRef, Entity::GetTypeDesc());
    }
    NS_PROPERTY_NAMED(ar, "AttachBone", mAttachBone.mValue, "Bone on parent skeletal mesh to attach to");
    {
        static constinit PropertyDecl position = PropertyDecl::Member("mLocalPosition", "Attachment offset");
        SerializeFiniteVector(ar, position, mLocalPosition.mValue);
        static constinit PropertyDecl rotation = PropertyDecl::Member("mLocalRotation", "Attachment rotation");
        Quaternion q = mLocalRotation.mValue;
        const uint32 mark = ar.RefusedMark();
        ar.SetPropertyName(&rotation);
        SerializeRotation(ar, q);
        if (ar.IsLoading() && ar.LoadDelivered(mark)) {
            if (std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w))
                mLocalRotation.mValue = q;
            else
                ar.Fail(kArchiveFailed);
        }
        if (ar.IsLoading()) {
            if (ar.mLoadClearsChanges) {
                mLocalPosition.mTracker.ClearChanged();
                mLocalRotation.mTracker.ClearChanged();
            } else {
                mLocalPosition.mTracker.MarkChanged();
                mLocalRotation.mTracker.MarkChanged();
            }
        }
    }
    ar.PushLevel(3);
    NS_PROPERTY(ar, mUseParentAnimState, "Use parent's animation state");
    {
        static constinit PropertyDecl decl = PropertyDecl::Member(
            "mAttachmentType",
            "When an avatar turns into a ragdoll, how should the this attachment be transfered to the ragdoll.");
        ar.SetPropertyName(&decl);
        SerializeChecked(ar, mAttachmentType, kAttachmentTypeNames);
    }
    {
        static constinit PropertyDecl decl =
            PropertyDecl::Member("mAttachmentDeformerType", "How will any active deformers affect this attachment");
        ar.SetPropertyName(&decl);
        SerializeChecked(ar, mAttachmentDeformerType, kDeformerNames);
    }
    NS_PROPERTY(ar, mDeformerScale, "Scale the size of all deformers on this entity");
    {
        static constinit PropertyDecl simDecl = PropertyDecl::Member("mAutoSimChildren", "Auto-created children on client");
        static constinit PropertyDecl serverDecl =
            PropertyDecl::Member("mServerChildren", "Server-side auto-created children");
        ar.SetPropertyName(&simDecl);
        SerializeArray(ar, mAutoSimChildren, true, [](Archive& a, AttachmentInfo& i) { SerializeAttachmentInfo(a, i); });
        ar.SetPropertyName(&serverDecl);
        SerializeArray(ar, mServerChildren, true, [](Archive& a, AttachmentInfo& i) { SerializeAttachmentInfo(a, i); });
    }
    NS_PROPERTY(ar, mSetChildrenVisibility, "Set auto-created visibility to match my vis");
    ar.PopLevel();
    ar.PopLevel();
    ar.PopLevel();

    if (ar.IsLoading()) {
        const bool replica = mRole == 2 || mRole == 4 || mRole == 6;
        const bool master = mRole == 1 || mRole == 3 || mRole == 5;
        const bool shared = IsSharedWorld() && mRole != 6;
        if (replica || shared) SetState(kRecreateReplicaChildren, true);
        if (master || shared) SetState(kRecreateServerChildren, true);
        if (Context* world = mContext.Get())
            if (world->GetEditorServer()) RequestUpdateReschedule(false);
    }
}

void Entity::SerializePhysics(Archive& ar) {
    ArchiveGroupScope group(ar, "Physics", 1);
    ar.PushLevel(5);
    {
        static constinit PropertyDecl decl = PropertyDecl::Member("mPhysicsBehavior", "Physical attributes");
        SerializeResource(ar, decl, mPhysicsBehavior);
    }
    NS_PROPERTY(ar, mExplicitMass, "Explicit mass");
    {
        static constinit PropertyDecl decl = PropertyDecl::Member("mSmoothStyle", "Network movement smoothing technique");
        ar.SetPropertyName(&decl);
        SerializeChecked(ar, mSmoothStyle, kSmoothNames);
    }
    NS_PROPERTY(ar, mOnlyRegisterBounds, "Only register collision bounds with physics");
    NS_PROPERTY(ar, mInterpolateKinematicMovement, "Interpolate the objects position when it is moved as a kinematic.");
    NS_PROPERTY(ar, mGrabResistance, "Amount of resistance applied when being picked up by a 'hold' melee weapon type");
    NS_PROPERTY(ar, mGrabInflictsDamage, "Object receives damage when pulled by a 'hold' melee weapon type");
    ar.PopLevel();
}

void Entity::SerializeEntityGroup(Archive& ar) {
    ArchiveGroupScope group(ar, "Entity", 1);
    NS_PROPERTY(ar, mIgnoreParentRotation,
                "If attached, only use parent's translation (ignored if entity is attached to a specific bone on the parent)");
    NS_PROPERTY(ar, mIgnoreParentScale, "If attached, don't scale to match scaling of parent");
    NS_PROPERTY(ar, mDrawOnTop, "Draw in foreground");
    NS_PROPERTY(ar, mTag, "Tag for script filtering / grouping");
    {
        static constinit PropertyDecl decl = PropertyDecl::Member("mScriptInstance", "Script");
        ar.SetPropertyName(&decl);
        mScriptInstance.Serialize(ar);
    }
    NS_PROPERTY(ar, mReplicaRunScriptInstance, "Run script on replicas too");
    ar.PushLevel(5);
    {
        static constinit PropertyDecl decl = PropertyDecl::Member("mSaveFlags", "Object save flags");
        ar.SetPropertyName(&decl);
        SerializeChecked(ar, mSaveFlags, kSaveFlagNames);
    }
    {
        static constinit PropertyDecl decl = PropertyDecl::Member("mReplicationOverride", "Replication mode override");
        ar.SetPropertyName(&decl);
        SerializeChecked(ar, mReplicationOverride, kReplicationNames);
    }
    NS_PROPERTY(ar, mReplicationPriority, "Replication priority multiplier (higher = more important)",
                PropRange(0.0f, 1000.0f));
    NS_PROPERTY(ar, mEffectedByGameSlomo, "Set to false if entity should not slow down when in-game slomo is activated");
    ar.PopLevel();
    ar.PushLevel(1);
    NS_PROPERTY(ar, mHasPortConnections, "Entity has port connections");
    NS_PROPERTY(ar, mIsAliased, "Entity is replaced by alias in game");
    ar.PopLevel();
}

void Entity::SerializeBakedProperties(Archive& ar, bool writeAll) {
    const bool hasLightMaps = mLightMap[0].IsValid() || mLightMap[1].IsValid() || !mIndexedLightMaps.IsEmpty();
    if (writeAll || hasLightMaps) {
        {
            static constinit PropertyDecl decl = PropertyDecl::Member("mLightMap", "Basis Lightmaps");
            ar.SetPropertyName(&decl);
            for (TypeRes& map : mLightMap) {
                ar.SetPropertyName(&gArrayElementDecl);
                SerializeTypeRes(ar, map, LightMap::GetTypeDesc());
            }
        }
        static constinit PropertyDecl normalize = PropertyDecl::Member("mLightMapNormalize", "Lightmap Normalize");
        SerializeFiniteVector(ar, normalize, mLightMapNormalize);
        static constinit PropertyDecl coords = PropertyDecl::Member("mLightMapCoords", nullptr);
        SerializeFiniteVector(ar, coords, mLightMapCoords);
        NS_PROPERTY(ar, mIndexedLightMaps, nullptr, PropBlocks());
    }
    if (writeAll || mMeshAggregate.mHandle || !mMeshAggregate.mName.IsEmpty()) NS_PROPERTY(ar, mMeshAggregate, nullptr);
    if (writeAll || mHasPortConnections) NS_PROPERTY(ar, mHasPortConnections, nullptr);
    if (writeAll || mIsAliased) NS_PROPERTY(ar, mIsAliased, nullptr);
}

void Entity::GetAssetName(Symbol& out) const {
    if (ObjectType* mesh = mMesh.GetType())
        out = mesh->mName;
    else if (ObjectType* scene = mAnimationScene.GetType())
        out = scene->mName;
    else
        out = Symbol();
}

bool Entity::NeedsPersistentName() const { return !mMeshAggregate.mName.IsEmpty() || mIsAliased; }

int32 Entity::GetReplicationRole() const {
    if (mReplicationOverride == RO_ALWAYS) return 1;
    if (mReplicationOverride == RO_NEVER) return 2;
    return BaseEntity::GetReplicationRole();
}

const char* Entity::GetReplicationRoleSource() const {
    return mReplicationOverride == RO_ALWAYS ? "ReplicationOverride" : BaseEntity::GetReplicationRoleSource();
}

float Entity::ScaleFloat(float value, int32) const { return value * mReplicationPriority; }

void Entity::OnResourceChanged(ObjectType* type) {
    if (type && type == mMesh.GetType()) {
        SetState(kMeshChanged, true);
        RequestUpdateReschedule(false);
    }
}

void Entity::OnMeshStateChanged(int32 kind) {
    if (kind == 2) RequestUpdateReschedule(false);
    if (kind == 4 && mMeshAggregate.mHandle) TransformChanged();
}
