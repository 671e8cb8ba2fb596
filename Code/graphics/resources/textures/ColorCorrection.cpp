#include "graphics/resources/textures/ColorCorrection.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/Job.h"
#include "Base/Kernels/ColorCorrection.h"
#include "Base/Log.h"
#include "graphics/resources/ColorCorrectionJob.h"
#include "types/Archive.h"
#include "types/PropertyDecl.h"
#include "types/Serializers.h"

namespace {

constexpr float kGradingEpsilon = 0.000001f;

bool GradingNearlyEqual(float a, float b) {
    return std::fabs(a - b) <= std::max({1.0f, std::fabs(a), std::fabs(b)}) * kGradingEpsilon;
}

bool GradingVectorsEqual(const Vector& a, const Vector& b) {
    return std::fabs(a.x - b.x) < kGradingEpsilon && std::fabs(a.y - b.y) < kGradingEpsilon &&
           std::fabs(a.z - b.z) < kGradingEpsilon && std::fabs(a.w - b.w) < kGradingEpsilon;
}

bool LayerHasTexture(const ColorCorrectionLayer& layer) { return layer.mTexture.GetType() != nullptr; }

}  // namespace

// ---- layers -------------------------------------------------------------------

ColorCorrectionLayer::ColorCorrectionLayer(const RenamedRes& texture, float weight, float fadeIn, float hold,
                                           float fadeOut)
    : mTexture(texture), mWeight(weight), mFadeIn(fadeIn), mHold(hold), mFadeOut(fadeOut) {}

bool ColorCorrectionLayer::Update(float seconds) {
    if (mHold < 0.0f) return true;
    mTime += seconds;
    const float total = mFadeIn + mHold + mFadeOut;
    float weight = 1.0f;
    if (total > 0.0f) {
        const float t = std::clamp(mTime / total, 0.0f, 1.0f);
        const float a = mFadeIn / total;
        const float b = (total - mFadeOut) / total;
        if (t < a)
            weight = a < kGradingEpsilon ? 0.0f : t / a;
        else if (t <= b)
            weight = 1.0f;
        else
            weight = 1.0f - b < kGradingEpsilon ? 0.0f : 1.0f - (t - b) / (1.0f - b);
    }
    mWeight = weight;
    return mTime < total;
}

uint32 ColorCorrectionLayers::GetCount() const {
    uint32 count = 0;
    while (count < kMaxLayers && LayerHasTexture(mLayers[count])) ++count;
    return count;
}

bool ColorCorrectionLayers::operator==(const ColorCorrectionLayers& other) const {
    for (uint32 i = 0; i < kMaxLayers; ++i) {
        const ColorCorrectionLayer& a = mLayers[i];
        const ColorCorrectionLayer& b = other.mLayers[i];
        const bool hasA = LayerHasTexture(a), hasB = LayerHasTexture(b);
        if (hasA != hasB) return false;
        if (!hasA) return true;
        if (a.mTexture.GetType() != b.mTexture.GetType() || a.mTexture.GetNode() != b.mTexture.GetNode()) return false;
        if (!GradingNearlyEqual(a.mWeight, b.mWeight) || a.mStamp != b.mStamp) return false;
    }
    return true;
}

bool ColorCorrectionState::operator==(const ColorCorrectionState& other) const {
    return mLayers == other.mLayers && GradingNearlyEqual(mDesaturation, other.mDesaturation) &&
           GradingVectorsEqual(mTint, other.mTint) && GradingVectorsEqual(mGamma, other.mGamma) &&
           GradingVectorsEqual(mContrast, other.mContrast) && GradingVectorsEqual(mOffset, other.mOffset);
}

// ---- the dynamic volume ---------------------------------------------------------

void DynamicVolumeTexture::SerializeProperties(Archive& archive) {
    VolumeTexture::SerializeProperties(archive);
    NS_PROPERTY(archive, mSize, "", PropRange(kMinSize, kMaxSize));
    // Stored data is outside input: a size outside the range would make a
    // volume of up to 4G colours (or none at all).
    if (archive.IsLoading()) mSize = std::clamp(mSize, kMinSize, kMaxSize);
}

bool DynamicVolumeTexture::CreateData() {
    mSize = std::clamp(mSize, kMinSize, kMaxSize);
    mSourceWidth = mSourceHeight = mWidth = mHeight = uint16(mSize);
    BuildDefault();
    return true;
}

void DynamicVolumeTexture::GetDimensions(uint32& outWidth, uint32& outHeight, uint32& outDepth) const {
    outWidth = outHeight = outDepth = mSize;
}

Array<Color>* DynamicVolumeTexture::GetVoxels() {
    if (mLut.IsEmpty()) BuildDefault();
    return &mLut;
}

uint32 DynamicVolumeTexture::GetDataMemorySize(int32 platform) const {
    uint64 size = VolumeTexture::GetDataMemorySize(platform);
    if (mVolumeFlag) size /= 2;
    size *= 2u + uint32(mVolumeFlag) + uint32(mVolumeFlagB);
    return uint32(std::min<uint64>(size, 0xFFFFFFFFu));
}

void DynamicVolumeTexture::ReleaseData() {
    Texture::ReleaseData();
    mAuxHandle = SmartPtr<Object>();
}

void DynamicVolumeTexture::BuildDefault() { BuildColorCorrection(ColorCorrectionState()); }

void DynamicVolumeTexture::UpdateCurve(float gamma, float contrast) {
    if (mCurve.Size() == mSize && GradingNearlyEqual(gamma, mCurveGamma) && GradingNearlyEqual(contrast, mCurveContrast))
        return;
    mCurveGamma = gamma;
    mCurveContrast = contrast;
    mCurve.Clear();
    mCurve.Resize(mSize);
    for (uint32 i = 0; i < mSize; ++i) {
        const float x = float(i) / float(mSize - 1);
        const float y = (std::pow(x, gamma) - 0.5f) * contrast + 0.5f;
        mCurve[i] = x > 0.0f && y > 0.0f ? y / x : 0.0f;
    }
}

bool DynamicVolumeTexture::BuildColorCorrection(const ColorCorrectionState& state) {
    mSize = std::clamp(mSize, kMinSize, kMaxSize);
    if (mBuilt && !mLut.IsEmpty() && state == mCurrent) return false;

    const uint64 voxelCount = uint64(mSize) * mSize * mSize;
    const uint32 layerCount = state.mLayers.GetCount();
    const void* inputs[2 + ColorCorrectionLayers::kMaxLayers] = {};
    uint32 inputSizes[2 + ColorCorrectionLayers::kMaxLayers] = {};
    ColorCorrectionSettings block;
    for (uint32 i = 0; i < layerCount; ++i) {
        const ColorCorrectionLayer& layer = state.mLayers.GetLayer(i);
        VolumeTexture* volume = layer.mTexture.GetAs<VolumeTexture>();
        Array<Color>* voxels = volume && volume != this ? volume->GetVoxels() : nullptr;
        if (!voxels || voxels->Size() != voxelCount) {
            // The last volume and the state it was built from stay, so the
            // same state is tried again once its layers are ready.
            gLogTextures.Begin(kLogWarning) << "Texture " << GetFullName() << ": colour correction layer " << i
                                            << " does not hold " << mSize << "^3 colours; the volume is kept.\n";
            return false;
        }
        inputs[2 + i] = voxels->Data();
        inputSizes[2 + i] = uint32(voxelCount * 4);
        block.mWeights[i] = layer.mWeight;
    }
    const JobType* kernel = GetColorCorrectionJob();
    if (!kernel) {
        gLogTextures.Begin(kLogError) << "Texture " << GetFullName()
                                      << ": the \"ApplyColorCorrection\" kernel is not registered.\n";
        return false;
    }

    std::memcpy(block.mTint, &state.mTint.x, sizeof(block.mTint));
    std::memcpy(block.mOffset, &state.mOffset.x, sizeof(block.mOffset));
    block.mDesaturation = state.mDesaturation;
    block.mLayerCount = layerCount;
    block.mSize = mSize;
    uint8 blockBytes[ColorCorrectionSettingsBytes(ColorCorrectionLayers::kMaxLayers)] = {};
    WriteColorCorrectionSettings(block, blockBytes);
    UpdateCurve(state.mGamma.x, state.mContrast.x);
    if (mLut.Size() != voxelCount) {
        mLut.Clear();
        mLut.Resize(size_t(voxelCount));
    }

    inputs[0] = blockBytes;
    inputSizes[0] = ColorCorrectionSettingsBytes(layerCount);
    inputs[1] = mCurve.Data();
    inputSizes[1] = uint32(mCurve.Size() * sizeof(float));
    void* outputs[1] = {mLut.Data()};
    uint32 outputSizes[1] = {uint32(voxelCount * 4)};
    const int32 result = RunJobNow(kernel, 1, outputs, outputSizes, 2 + layerCount, inputs, inputSizes, 0, nullptr);
    ++mBuildCount;
    if (result != 0) {
        gLogTextures.Begin(kLogError) << "Texture " << GetFullName() << ": colour correction build failed (" << result
                                      << ").\n";
        return false;
    }
    // Only a state that was built becomes current (a layer still loading
    // must not block the rebuild once it is ready).
    mCurrent = state;
    mBuilt = true;
    return true;
}
