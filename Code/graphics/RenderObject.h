#pragma once
// RenderObjectDesc: the render record the graphics system keeps for a drawn
// entity, in the entity's component slot kRenderObjectSlot. The entity fills
// it in BuildRenderObject; the render system reads it when it draws, and
// writes back when the record was last drawn and how far from the view.
#include <functional>

#include "Base/Array.h"
#include "Base/Math/Matrix.h"
#include "Base/Math/MathTypes.h"
#include "Base/Math/Vector.h"
#include "Base/Symbol.h"
#include "resources/ResourceRef.h"
#include "types/BaseEntity.h"

class ProceduralDraw;

// The component slot of BaseEntity that holds the render record.
inline constexpr uint32 kRenderObjectSlot = 0;

// One material parameter handed to the renderer; a scalar entry only means
// the first float.
struct RenderMaterialParam {
    Vector mValue{0, 0, 0, 0};
    Symbol mName;
    bool mIsVector = true;
};

// One texture replaced in one material slot.
struct RenderTextureOverride {
    Symbol mSlot;
    Symbol mParameter;
    TypeRes mTexture;
};

// A drawing callback bound to an object; dead once the object is gone.
struct RenderCallback {
    WeakPtr<Object> mTarget;
    std::function<void(ProceduralDraw&)> mCall;
    bool IsLive() const { return mCall && mTarget.IsValid(); }
    void Reset() {
        mTarget.Reset();
        mCall = nullptr;
    }
};

class RenderObjectDesc : public EntityComponent {
public:
    // Pass mask bits.
    static constexpr uint32 kPassDebug = 8;

    Matrix44 mPreviousWorld;
    Matrix44 mWorld;
    Vector mMin{0, 0, 0, 0};
    Vector mMax{0, 0, 0, 0};
    bool mVisible = false;
    int32 mMirrorMode = 0;
    bool mEdgeHighlight = false;
    // lighting
    bool mLightMapped = false;
    bool mProbeLighting = false;
    bool mZoneAmbient = false;
    bool mShadowLightmaps = false;
    bool mShadowDynamics = false;
    bool mReceivesShadows = false;
    bool mCameraDependentShadows = false;
    bool mCompositedEffect = false;
    bool mDrawOnTop = false;
    bool mUseOcclusionQuery = false;
    bool mHasLightMapData = false;
    bool mHasProbeBlock = false;
    float mProbeGain = 1.0f;
    // what is drawn
    TypeRes mMesh;
    Array<TypeRes> mOverrideMaterials;
    Array<RenderMaterialParam> mMaterialParams;
    Array<RenderTextureOverride> mTextureOverrides;
    TypeRes mDistortionMaterial;
    TypeRes mTransparentMaterial;
    TypeRes mMotionMaterial;
    TypeRes mExclusivePostEffect;
    TypeRes mExclusionVolumeType;
    TypeRes mDissolveTexture;
    float mDissolve = 0.0f;
    float mNearCullDistance = 0.0f;
    float mFarCullDistance = 0.0f;
    float mCullDissolveRatio = 0.0f;
    float mDepthSortBias = 0.0f;
    int32 mLodBias = 0;
    float mMaterialLodBias = 0.0f;
    float mExtraLod = 0.0f;
    Color mFogColor{0, 0, 0, 0};
    float mFogDensity = 0.0f;
    uint32 mPassMask = 7;
    // The parent's record while the entity is attached (not owned).
    RenderObjectDesc* mParent = nullptr;
    RenderCallback mSelfDraw;
    RenderCallback mDebugDraw;
    // Up to two deformer ellipsoids (three axes each); the block exists once
    // a deformer was set.
    bool mHasDeformerBlock = false;
    Vector mDeformerAxes[2][3] = {};
    // The light set of the entity's indexed light maps while its world is
    // edited (null: none), and its visibility cell (-1: none).
    SmartPtr<Object> mLightSetEntry;
    int32 mVisibilityCell = -1;
    // Written by the render system.
    float mLastViewDistance = 0.0f;
    float mSecondsSinceDrawn = 1e30f;
    bool mHasSkinning = false;
};

// The entity's render record, or null.
inline RenderObjectDesc* GetRenderObject(const BaseEntity& entity) {
    return dynamic_cast<RenderObjectDesc*>(entity.mComponents[kRenderObjectSlot].Get());
}
