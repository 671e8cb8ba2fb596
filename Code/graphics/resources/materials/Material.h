#pragma once
// Material ("/NE/Types/GraphicsRes/Material"): how a surface is drawn. Each
// of eleven shader slots (slot n serves draw pass n) names a shader; the
// material switches shader options on, holds the values of the constants and
// the textures those shaders declare for its options, and carries the blend
// mode, the depth, alpha-test, culling and shadow switches, the light
// baker's colours and the physics material of shapes built from the
// surface.
//
// A material has no source file: it is edited as properties (its named
// type's text in a package) and cooked from that text into a header that
// names, per slot, the compiled permutations of the slot's shader for the
// material's options. Its parameter lists are not fixed: every time its
// properties are read or written it asks its shaders what they declare for
// its options, rebuilds the lists keeping the values that survive, and shows
// each parameter as a property "VS:<name>", "PS:<name>" or "TX:<name>".
//
// Its tags (mTags) mark it for the world ("ANIMATE": an entity whose mesh
// draws with it counts as animated).
//
// Main thread only.
#include "Base/Array.h"
#include "Base/InlineArray.h"
#include "Base/Math/MathTypes.h"
#include "Base/Symbol.h"
#include "graphics/resources/materials/MaterialRules.h"
#include "graphics/resources/shaders/ShaderKeys.h"
#include "resources/ResourceRef.h"
#include "types/ResourceBase.h"

class Archive;
class Shader;

// A distance filter of one shader option.
struct ShaderOptionFilter {
    Symbol mShaderOption;
    float mStartDistance = 0.0f;
    float mCullDistance = 0.0f;

    void Serialize(Archive& archive);
};

class Material : public ResourceBase {
    NS_DECLARE_CLASS(Material, ResourceBase)
public:
    static constexpr uint32 kSlotCount = 11;
    static constexpr uint32 kVersion = kBaseVersion + 325;  // 327
    // GetParam of a name no constant has.
    static constexpr float kNoValue = 3.4028235e38f;

    Material();
    ~Material() override;

    // ---- Object / ResourceBase ----
    void SerializeProperties(Archive& archive) override;
    // Objects of a type were reloaded: the textures' streaming demand is to
    // be refreshed.
    void OnResourceChanged(ObjectType* type) override;
    uint32 GetVersion() const override;
    bool IsCached() const override;
    // No source file of its own: the entry is cooked from the named type's
    // text whenever it is missing or refused.
    bool UsesSourceFiles() const override;
    bool CooksAtLoad() const override;
    bool CooksFromTypeText() const override;
    // The source files of the material's shaders.
    bool GatherSourceFiles(Array<ScopedPath>& files) override;
    // Without a cache entry: the permutations of the slots, as a cook
    // resolves them.
    bool LoadFromSource() override;
    bool WriteCacheHeaders(const CacheHeaderWriters& writers) override;
    bool SerializeCacheHeader(Archive& archive) override;

    // ---- own virtual operations ----
    // The material that stands for this one at a time (animated materials).
    virtual void GetFrameAtTime(float time, Material*& out);
    virtual void SetAnimationTime(float time);
    virtual void SetUserFlag(bool on);

    // ---- shader parameters ----
    // The slots, option and parameter properties (inside SerializeProperties).
    void SerializeShaders(Archive& archive);
    // Component 1 to 3 picks x to z, any other w; kNoValue for an unknown name.
    float GetParam(const char* name, int32 component) const;
    // Missing values are kNoValue (left unchanged).
    void SetParam(const char* name, float x, float y = kNoValue, float z = kNoValue, float w = kNoValue);
    // In every slot, the first vertex and the first pixel constant of the name
    // take values[k] for k < count (at most 4), except values of kNoValue or more.
    void SetParamValues(Symbol name, const float* values, int32 count);
    // The first constant of the name (slot 0 to 10, vertex before pixel), or
    // a shared empty record.
    const ShaderConstant& FindParam(Symbol name) const;
    // In every slot, the first texture of the name takes the reference.
    void SetTexture(Symbol name, const TypeRes& texture);
    // The first texture reference of the name, or the shared null reference.
    const TypeRes& GetTextureRef(Symbol name) const;
    // Takes over the options and slot-0 parameters of source (a pass's
    // replacement material standing for the drawn one); null gives back the
    // material's own options.
    void InheritFrom(const Material* source);

    // ---- draws ----
    // The compiled permutation of a slot's shader for the options: null for
    // slot 2 without ("Graphics", "UseDeferred"), an empty slot, a shader that
    // is not loaded and a permutable shader.
    TypeRes GetPermutation(uint32 slot, const Array<Symbol>& options) const;
    // The batching flags of translucent surfaces (MaterialRules.h); 0 when
    // the material is not loaded.
    uint32 GetBlendPassFlags();
    // The material's switches for the pass rules of a pass.
    MaterialPassInfo GetPassInfo(int32 pass) const;
    // The seven texture names that the render system binds itself.
    static bool IsReservedTextureName(Symbol name);

    bool HasTag(Symbol tag) const {
        for (const Symbol& t : mTags)
            if (t == tag) return true;
        return false;
    }

    // ---- members ----
    int32 mBlend = BLEND_OPAQUE;
    bool mNeedsRefresh = true;
    bool mCastShadow = true;
    bool mShadowOnly = false;
    bool mEmissive = false;
    bool mFrontFaceShadow = false;
    bool mEdgeHighlight = true;
    bool mDepthWrite = false;
    bool mDepthTest = true;
    bool mAlphaTest = false;
    bool mShaderAlphaTest = false;
    bool mSoftenAlphaTest = false;
    bool mDoubleSided = false;
    bool mWireframe = false;
    bool mAlphaWrite = true;
    bool mCanLight = true;
    bool mCullInMirrors = false;
    bool mUserFlag = false;
    bool mChangedShaders = false;
    float mShadowBias = 0.0f;
    float mDepthBias = 0.0f;
    float mRandomizationDelay = 0.0f;
    uint8 mAlphaTestValue = 5;
    float mBakeDiffuseBoost = 1.0f;
    float mBakeEmissiveScale = 1.0f;
    Color mBakeDiffuse{128, 128, 128, 255};
    Color mBakeEmissive{0, 0, 0, 255};
    Color mBakeAmbient{0, 0, 0, 255};
    Color mBakeTranslucency{0, 0, 0, 255};
    TypeRes mShaders[kSlotCount];
    TypeRes mVertexPermutations[kSlotCount];
    TypeRes mPixelPermutations[kSlotCount];
    Array<ShaderConstant> mVertexConstants[kSlotCount];
    Array<ShaderConstant> mPixelConstants[kSlotCount];
    Array<ShaderTextureBinding> mTextures[kSlotCount];
    TypeRes mColor;
    TypeRes mDefaultPhysicsMaterial;
    InlineArray<Symbol, 8> mShaderOptions;
    InlineArray<Symbol, 8> mSavedOptions;
    Array<ShaderOptionFilter> mShaderOptionFilters;
    // Set by the graphics drivers (not owned); cleared when the material goes.
    void* mDriverTextures[2] = {nullptr, nullptr};
    float mLastRandomizationTime = -3.4028235e38f;
    Array<Symbol> mTags;
    // A property read met a shader that could not be loaded then: its
    // options and parameters are read again once it is.
    bool mParametersPending = false;

private:
    Shader* LoadedShader(uint32 slot) const;
    void SerializeOptionsAndParameters(Archive& archive, const Array<const ShaderOptionGroup*>& groups,
                                       const Array<Symbol>& options);
    void SerializeGuardedOptionsAndParameters(Archive& archive, const Array<const ShaderOptionGroup*>& groups,
                                              const Array<Symbol>& options);
    // Reads the named type's text again when a read met shaders that were
    // not loaded yet.
    void ReadPendingProperties();
    // Every slot's shader is loaded (or the slot empty); then each slot gets
    // its permutations for the material's options.
    bool ResolvePermutations();
    void RebuildParameters(uint32 slot, Shader& shader);
    void SerializeParameterProperties(Archive& archive);
};

// The setting ("Graphics", "UseDeferred"), default false: slot 2 (the
// deferred pass) gets permutations only while it is on.
bool IsUsingDeferred();
void SetUsingDeferred(bool on);

// A reference to a material in the typed reference form (by name in texts,
// by resource index in network streams): the form of every material
// reference of the engine.
Archive& ReadMaterialRes(TypeRes& reference, Archive& archive);
// The same form for a reference to a resource of another class (textures,
// render targets, shaders, meshes).
Archive& SerializeGraphicsResRef(Archive& archive, TypeRes& reference, const ObjectType* required);

// A material reference made from a path (loaded through the resource
// manager with the Material type).
class MaterialRes : public TypeRes {
public:
    MaterialRes() = default;
    explicit MaterialRes(const String& path);
    Material* Get() const { return GetAs<Material>(); }
};
