// The light-map baking parameters a level carries ("lp.*").
#include "types/Archive.h"
#include "types/ObjectTypeRegistry.h"
#include "types/PropertyDecl.h"
#include "types/Serializers.h"
#include "world/LevelInfo.h"

namespace {

void SerializeNamedRes(Archive& ar, PropertyDecl& decl, TypeRes& reference, const char* requiredPath) {
    ar.SetPropertyName(&decl);
    SerializeTypeRes(ar, reference, ObjectTypeRegistry::Get().FindType(String(requiredPath)));
}

// The baker's options: the type, then the owned object's own properties.
struct BakingOptionsView {
    ObjectType*& type;
    SmartPtr<Object>& options;
    void Serialize(Archive& ar) {
        static constinit PropertyDecl decl = {PropertyDecl::kPlainName, "Type", "Object Type"};
        ar.SetPropertyName(&decl);
        SerializeTypePtr(ar, type, Object::GetTypeDesc());
        SerializeOwnedInstance(options, type, ar, false);
    }
};

}  // namespace

void LightingParams::Serialize(Archive& ar) {
    NS_PROPERTY_NAMED(ar, "lp.aoMaxRay", mAoMaxRay, "Ambient occlusion - max rays", PropRange(8.0f, 256.0f));
    NS_PROPERTY_NAMED(ar, "lp.aoMinRay", mAoMinRay, "Ambient occlusion - min rays", PropRange(8.0f, 256.0f));
    NS_PROPERTY_NAMED(ar, "lp.aoMaxDistance", mAoMaxDistance, "Ambient occlusion - max ray length [0=infinite]",
                      PropRange(0.0f, 10.0f));
    NS_PROPERTY_NAMED(ar, "lp.aoConeAngle", mAoConeAngle, "Ambient occlusion - Hemisphere angle to sample");
    NS_PROPERTY_NAMED(ar, "lp.aoSmooth", mAoSmooth, "Ambient occlusion - smooth results");
    NS_PROPERTY_NAMED(ar, "lp.aoAccuracy", mAoAccuracy, "Ambient occlusion - accuracy (>1.0 is expensive)");
    NS_PROPERTY_NAMED(ar, "lp.aoPower", mAoPower, "Sharpen AO", PropRange(0.1f, 10.0f));
    NS_PROPERTY_NAMED(ar, "lp.aoBias", mAoBias, "Brighten AO", PropRange(0.0f, 1.0f));
    NS_PROPERTY_NAMED(ar, "lp.giEnvironmentIntensity", mGiEnvironmentIntensity,
                      "Intensity of environment light (skycolor/image-based)");
    NS_PROPERTY_NAMED(ar, "lp.giEnvironmentUseIBL", mGiEnvironmentUseIBL, "Use IBL (image-based light) for environment");
    static constinit PropertyDecl iblDecl = {PropertyDecl::kPlainName, "lp.iblImageFile", "IBL file (lat-long format HDR)"};
    SerializeNamedRes(ar, iblDecl, mIblImageFile, "/NE/Types/Engine/IBLResource");
    NS_PROPERTY_NAMED(ar, "lp.iblTurnDome", mIblTurnDome, "Rotate IBL file this many degrees around Y axis",
                      PropRange(0.0f, 360.0f));
    NS_PROPERTY_NAMED(ar, "lp.skyLightColor", mSkyLightColor, "Sky color for environment (when IBL is disabled)");
    NS_PROPERTY_NAMED(ar, "lp.globalAmbientColor", mGlobalAmbientColor, "Global ambient color");
    NS_PROPERTY_NAMED(ar, "lp.ambientOcclusionTint", mAmbientOcclusionTint, "Ambient Occlusion color");
    NS_PROPERTY_NAMED(ar, "lp.fgInterpolationPoints", mFgInterpolationPoints,
                      "The number of final gather points to interpolate between. A higher value will give a smoother "
                      "result, but can also smooth out details.");
    NS_PROPERTY_NAMED(ar, "lp.fgGradientThreshold", mFgGradientThreshold,
                      "Controls how the irradiance gradient is used in the interpolation.");
    NS_PROPERTY_NAMED(ar, "lp.reduceLightLeak", mReduceLightLeak, "Turn this on to reduce light leakage through walls.",
                      PropEnum("LLR_OFF, LLR_FAST, LLR_SLOW"));
    NS_PROPERTY_NAMED(ar, "lp.fgRays", mFgRays, "Final-gather rays");
    NS_PROPERTY_NAMED(ar, "lp.fgMaxRayLength", mFgMaxRayLength, "Final-gather ray length [0=infinite]");
    NS_PROPERTY_NAMED(ar, "lp.primaryIntensity", mPrimaryIntensity, "Primary GI intensity");
    NS_PROPERTY_NAMED(ar, "lp.primarySaturation", mPrimarySaturation, "Primary GI saturation");
    NS_PROPERTY_NAMED(ar, "lp.secondaryIntensity", mSecondaryIntensity, "Secondary GI intensity");
    NS_PROPERTY_NAMED(ar, "lp.secondarySaturation", mSecondarySaturation, "Secondary GI saturation");
    NS_PROPERTY_NAMED(ar, "lp.diffuseBoost", mDiffuseBoost, "Boost all material sensitivity to light");
    NS_PROPERTY_NAMED(ar, "lp.emissiveScale", mEmissiveScale, "Scales all materials emissive components");
    static constinit PropertyDecl optionsDecl = {PropertyDecl::kPlainName, "lp.optionsFile",
                                                 "Replace base XML options for beast"};
    SerializeNamedRes(ar, optionsDecl, mOptionsFile, "/NE/Types/Engine/XmlResource");
    BakingOptionsView baking{mBakingType, mBakingOptions};
    NS_PROPERTY_NAMED(ar, "lp.bakingOptions", baking, nullptr, PropBlocks());
}
