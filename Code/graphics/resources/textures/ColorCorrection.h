#pragma once
// Colour grading: weighted grading layers that fade in and out, the grading
// state they belong to, and DynamicVolumeTexture, the lookup volume built
// from a state by the "ApplyColorCorrection" kernel.
#include "Base/Array.h"
#include "Base/Math/MathTypes.h"
#include "Base/Math/Vector.h"
#include "graphics/resources/textures/TextureTypes.h"
#include "resources/ResourceRef.h"

// One weighted grading layer: a volume texture of the volume's size and its
// fade envelope (rise mFadeIn, hold mHold, fall mFadeOut seconds).
struct ColorCorrectionLayer {
    ColorCorrectionLayer() = default;
    ColorCorrectionLayer(const RenamedRes& texture, float weight, float fadeIn, float hold, float fadeOut);

    void SetWeight(float weight) { mWeight = weight; }
    // Advances the envelope by seconds and stores the weight; false once
    // the layer has faded out. A negative hold never fades (true, nothing
    // changes).
    bool Update(float seconds);

    RenamedRes mTexture;
    float mWeight = 0.0f;
    float mFadeIn = 0.0f;
    float mHold = -1.0f;
    float mFadeOut = 0.0f;
    float mTime = 0.0f;
    uint64 mStamp = 0;  // the texture's change stamp when the layer was made
};

// Up to eight layers; the list ends at the first layer without a texture.
struct ColorCorrectionLayers {
    static constexpr uint32 kMaxLayers = 8;

    ColorCorrectionLayer& GetLayer(uint32 index) { return mLayers[index]; }
    const ColorCorrectionLayer& GetLayer(uint32 index) const { return mLayers[index]; }
    // The layers before the first one without a texture.
    uint32 GetCount() const;
    // Same textures, nearly equal weights and equal stamps, layer by layer;
    // fade times are not compared.
    bool operator==(const ColorCorrectionLayers& other) const;

    ColorCorrectionLayer mLayers[kMaxLayers];
};

// A whole grading state.
struct ColorCorrectionState {
    Vector mTint{1, 1, 1, 1};
    Vector mGamma{1, 1, 1, 1};     // x: gamma of the tone curve
    Vector mContrast{1, 1, 1, 1};  // x: contrast of the tone curve
    Vector mOffset{0, 0, 0, 0};
    float mDesaturation = 0.0f;
    ColorCorrectionLayers mLayers;

    // Equal layers, nearly equal desaturation, vectors within 0.000001.
    bool operator==(const ColorCorrectionState& other) const;
};

// The lookup volume of mSize^3 colours (bytes B, G, R, A; x fastest) for a
// grading state. It has no cache entry: CreateData sizes it and builds the
// identity volume.
class DynamicVolumeTexture : public VolumeTexture {
    NS_DECLARE_CLASS(DynamicVolumeTexture, VolumeTexture)
public:
    static constexpr uint32 kMinSize = 4;
    static constexpr uint32 kMaxSize = 256;

    const char* const* GetSourceExtensions() const override;
    // Group "VolumeTexture" around the parent's properties, then "mSize"
    // (a stored value outside 4..256 is clamped into it).
    void SerializeProperties(Archive& archive) override;
    bool IsCached() const override { return false; }
    // Sizes the texture to mSize and builds the identity volume.
    bool CreateData();
    void GetDimensions(uint32& outWidth, uint32& outHeight, uint32& outDepth) const override;
    // The volume; the identity volume is built first when there is none.
    Array<Color>* GetVoxels() override;
    uint32 GetDataMemorySize(int32 platform) const override;
    void ReleaseData() override;

    // Rebuilds the volume for a state through the kernel. False when there
    // is nothing to do (the state equals the last one built and a volume
    // exists) or a layer's texture does not hold mSize^3 colours (then the
    // last volume and its state stay). The build runs on the calling thread
    // and is complete on return.
    bool BuildColorCorrection(const ColorCorrectionState& state);
    // The identity volume (default state, no layers).
    void BuildDefault();
    // Kernel runs so far (each one a full rebuild).
    uint32 GetBuildCount() const { return mBuildCount; }

    uint32 mSize = 16;
    bool mVolumeFlagB = true;
    ColorCorrectionState mCurrent;
    Array<Color> mLut;
    Array<float> mCurve;
    float mCurveGamma = 0.0f;
    float mCurveContrast = 0.0f;
    SmartPtr<Object> mAuxHandle;

private:
    void UpdateCurve(float gamma, float contrast);
    bool mBuilt = false;
    uint32 mBuildCount = 0;
};
