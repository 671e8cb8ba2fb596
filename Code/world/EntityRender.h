#pragma once
// An entity's render state: its lighting and rendering properties (the
// "Lighting" and "Rendering" groups of its stored form) and what the render
// code keeps between frames. Entity holds it as one of its service records
// (world/Entity.h); the code that uses it is EntityRender.cpp.
#include "Base/Array.h"
#include "Base/Math/MathTypes.h"
#include "Base/Math/Vector.h"
#include "Base/NamedHandle.h"
#include "Base/SmartPtr.h"
#include "Base/Symbol.h"
#include "resources/ResourceRef.h"
#include "types/BaseEntity.h"

class Archive;

// A light map baked for a set of lights.
struct IndexedLightMap {
    void Serialize(Archive& archive);

    WeakPtr<Object> mLights[4];
    // The render system's handle of each light (not serialised): filled
    // from the light when its render record is built.
    SmartPtr<EntityComponent> mLightHandles[4];
    ScopedName mLightNames[4];
    TypeRes mLightMap;
    Vector mLightMapScalar{0, 0, 0, 0};
    Vector mLightMapCoords{0, 0, 0, 0};
};

// One overridden material parameter.
struct MaterialParamOverride {
    void Serialize(Archive& archive);

    Symbol mName;
    Vector mValue{0, 0, 0, 0};
    bool mIsVector = true;  // false: only the first float is meaningful
};

// One texture replaced in one material slot of the entity's mesh.
struct TextureOverride {
    Symbol mSlot;
    Symbol mParameter;
    TypeRes mTexture;
};

struct EntityRenderState {
    enum LightMapSize : int32 { LM_8x8, LM_16x16, LM_32x32, LM_64x64, LM_128x128, LM_256x256, LM_512x512, LM_1024x1024, LM_2048x2048 };
    enum MirrorDraw : int32 { MF_NORMAL, MF_CULL_FROM_MIRRORS, MF_DRAW_ONLY_IN_MIRRORS };

    // Lighting
    bool mUseLightMap = false;
    bool mBakeVertexLighting = false;
    LightMapSize mLightMapSize = LM_64x64;
    uint32 mMaxIndexLights = 8;
    bool mBakeShadowsOnLightMaps = true;
    bool mReceivesLighting = false;
    bool mReceivesShadows = false;
    bool mShadowLightmaps = false;
    bool mShadowDynamics = false;
    bool mCameraDependantHybridShadows = true;
    bool mForceLightmapOnOverlappers = false;
    uint32 mLightMask = 0;
    bool mUseLightProbes = true;
    bool mUseAmbient = false;
    float mIrradianceVolumeGain = 1.0f;
    TypeRes mPointCloud;
    TypeRes mLightMap[2];
    Vector mLightMapCoords{0, 0, 0, 0};
    Vector mLightMapNormalize{0, 0, 0, 0};
    Array<IndexedLightMap> mIndexedLightMaps;
    // Rendering
    TypeRes mMesh;
    float mMeshScale = 1.0f;
    Array<TypeRes> mOverrideMaterial;
    int32 mLODBias = 0;
    float mMaterialLODBias = 0.0f;
    float mNearCullDistance = 0.0f;
    float mCullDistance = 0.0f;
    float mCullDissolveRatio = 0.25f;
    float mDepthSortBias = 0.0f;
    Array<MaterialParamOverride> mMaterialParams;
    bool mCompositedEffect = false;
    bool mDistortionEffect = false;
    bool mDrawInTransparentPass = false;
    bool mMotionEffect = false;
    bool mVisibleDistortion = false;
    bool mMotionBlurred = false;
    bool mScreenSpace = false;
    bool mRefractiveWater = false;
    TypeRes mHeatMaterial;
    TypeRes mDistortionMaterial;
    TypeRes mTransparentMaterial;
    TypeRes mMotionMaterial;
    TypeRes mDissolveOverride;
    TypeRes mExclusivePostEffect;
    TypeRes mExclusionVolumeType;
    MirrorDraw mMirrorDraw = MF_NORMAL;
    bool mUseOcclusionQuery = true;
    bool mFogVolume = false;
    Color mFogVolumeColor{255, 255, 255, 255};
    float mFogVolumeDensity = 0.2f;
    float mDissolve = 0.0f;
    bool mUseParentVisibility = true;
    bool mEdgeHighlight = true;
    bool mCloakable = true;
    bool mCanFreeze = true;
    NamedHandle mMeshAggregate;
    float mLowDetailAnimation = 5.0f;
    Array<TextureOverride> mTextureOverrides;
    float mExtraLod = 0.0f;

protected:
    float mSecondsSinceDrawn = 1e30f;  // since the render record was last drawn
};
