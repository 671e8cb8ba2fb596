#pragma once
// The records the render system and the drivers pass around a draw:
//   SpatialQueryResult  what a visibility or range query found
//   RenderStateBlock    the state a pass is drawn with
//                       (GraphicsDriver::SetRenderState); a block carries a
//                       validity word, so a driver handed a block that was
//                       already destroyed can tell
//   RenderCallOptions   a few switches of the render calls
// The render system gives the members beyond those named here their
// meaning.
#include "Base/InlineArray.h"
#include "Base/Math/MathTypes.h"
#include "Base/Math/Vector.h"
#include "Base/Types.h"
#include "resources/ResourceRef.h"

struct SpatialQueryResult {
    static constexpr size_t kInlineEntries = 16;

    SpatialQueryResult() = default;
    SpatialQueryResult(const SpatialQueryResult&) = delete;
    SpatialQueryResult& operator=(const SpatialQueryResult&) = delete;

    // Empties both lists; storage taken from the heap is freed, the inline
    // room only marked free again.
    void Clear() {
        mObjects.Clear();
        mLights.Clear();
    }

    uint8 mKind = 1;
    int32 mMode = 2;
    // An empty box until something is found.
    float mBoundsMin[4] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    float mBoundsMax[4] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    uint32 mWords[3] = {};
    InlineArray<void*, kInlineEntries> mObjects;
    InlineArray<void*, kInlineEntries> mLights;
};

class RenderStateBlock {
public:
    static constexpr uint32 kValidWord = 0xCAFEF00Du;
    static constexpr uint32 kDestroyedWord = 0xDEADBEEFu;

    RenderStateBlock() = default;
    // Marks the block destroyed before anything else goes.
    ~RenderStateBlock() {
        *static_cast<volatile uint32*>(&mValidity) = kDestroyedWord;
        mQuery.Clear();
    }
    RenderStateBlock(const RenderStateBlock&) = delete;
    RenderStateBlock& operator=(const RenderStateBlock&) = delete;

    bool IsValid() const { return *static_cast<const volatile uint32*>(&mValidity) == kValidWord; }
    // A pass writes colour when either mask is non-zero.
    bool WritesColor() const { return mColorWriteMask != 0 || mColorWriteMaskB != 0; }

    InlineArray<TypeRes, 4> mTextureOverrides;
    InlineArray<float, 8> mConstants;
    int32 mPassIndex = 0;
    uint32 mColorWriteMask = 15;   // all four channels
    uint32 mColorWriteMaskB = 15;
    TypeRes mReplacementMaterial;  // drawn in place of the pass's material
    TypeRes mResourceB;
    TypeRes mResourceC;
    SpatialQueryResult mQuery;
    Color mColor{255, 255, 255, 255};
    Vector mVectorA{0.0f, 0.0f, 0.0f, 0.0f};
    Vector mVectorB{0.0f, 0.0f, 0.0f, 0.0f};
    bool mNoCulling = false;
    bool mLitPass = false;
    bool mMultiPass = false;
    bool mAllowDepthWrite = true;
    bool mKeepAlpha = false;
    bool mKeepAlphaNoAlphaTest = false;  // also keeps the fixed-function alpha test off
    bool mVisible = true;
    float mScale = 1.0f;
    uint32 mValidity = kValidWord;  // last member
};

// Switches of four render calls; all clear at first.
struct RenderCallOptions {
    bool mFlags[5] = {};
    uint32 mWords[6] = {};
};
