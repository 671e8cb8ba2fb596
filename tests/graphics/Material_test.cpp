#include "graphics/resources/materials/Material.h"

#include <gtest/gtest.h>

#include <string>

#include "Base/ByteBuffer.h"
#include "Base/Log.h"
#include "graphics/resources/Texture.h"
#include "graphics/resources/materials/MaterialTypes.h"
#include "graphics/resources/shaders/Shader.h"
#include "graphics/resources/shaders/ShaderPermutation.h"
#include "resources/PackageFile.h"
#include "support/CachedResourceTest.h"
#include "support/DevelopmentRoot.h"
#include "support/FileEnvironment.h"
#include "support/TempFolder.h"
#include "types/ByteArrayArchive.h"
#include "types/ObjectTypeRegistry.h"
#include "types/PropertyTextWriter.h"

namespace {

TempFolder* gMatRoot = nullptr;
// Named types read their text through the package hooks.
PackageFileHooks gMatHooks;

class MatEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ObjectTypeRegistry::Get().SetHooks(&gMatHooks);
        gMatRoot = CreateDevelopmentRoot(
            {Object::GetTypeDesc(), ResourceBase::GetTypeDesc(), Texture::GetTypeDesc(), CubeMap::GetTypeDesc(),
             VolumeTexture::GetTypeDesc(), Material::GetTypeDesc(), AnimatedMaterial::GetTypeDesc(),
             ProceduralMaterial::GetTypeDesc(), ParticleMaterial::GetTypeDesc(), DynamicMaterial::GetTypeDesc(),
             PostFXMaterial::GetTypeDesc(), TerrainMaterial::GetTypeDesc(), Shader::GetTypeDesc(),
             ShaderPermutation::GetTypeDesc()});
    }
    void TearDown() override {
        ObjectTypeRegistry::Get().SetHooks(nullptr);
        delete gMatRoot;
        gMatRoot = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment* const gMatEnvironment = AddFileEnvironment(new MatEnvironment);

std::string MatStr(const String& s) { return std::string(s.CStr(), s.Length()); }

// Own option bits of the test shader.
constexpr uint64 kMatGlow = 1u << 1;
constexpr uint64 kMatLow = 1u << 2;
constexpr uint64 kMatHigh = 2u << 2;

ShaderConstant& MatConstant(Array<ShaderConstant>& list, const char* name, int32 kind, uint32 components,
                            uint64 condValue, uint64 condMask, Vector value) {
    ShaderConstant& c = list.EmplaceBack();
    c.mName = Symbol(name);
    c.mDescD = kind;
    c.mWordC = components;
    c.mCondValue = condValue;
    c.mCondMask = condMask;
    c.mDefault = value;
    c.mAuxValue0 = 0.0f;
    c.mAuxValue1 = 10.0f;
    c.mFlags = 1;
    return c;
}

// A loaded, non-permutable shader: a boolean option GLOW, a group QUALITY
// (LOW, HIGH), pixel constants rim_power (a two-part vector), tint (colour)
// and glow_amount (only with GLOW), a hidden vertex constant and a vertex
// scale, and a diffuse texture.
void MatFillShader(Shader& shader) {
    shader.mOptionListA.PushBack(Symbol("GLOW"));
    ShaderOptionGroup& group = shader.mOptionGroupsA.EmplaceBack();
    group.mName = Symbol("QUALITY");
    group.mOptions.PushBack(Symbol("LOW"));
    group.mOptions.PushBack(Symbol("HIGH"));
    shader.mKeyTable.PushBack(ShaderKeyEntry{Symbol("GLOW"), kMatGlow, kMatGlow});
    shader.mKeyTable.PushBack(ShaderKeyEntry{Symbol("LOW"), kMatLow, 3u << 2});
    shader.mKeyTable.PushBack(ShaderKeyEntry{Symbol("HIGH"), kMatHigh, 3u << 2});
    shader.mKeyTable.PushBack(ShaderKeyEntry{Symbol("_VERTEX"), 0, 1});
    shader.mKeyTable.PushBack(ShaderKeyEntry{Symbol("_PIXEL"), 1, 1});
    SortShaderKeyTable(shader.mKeyTable);
    shader.mOwnKeyBits = 4;
    MatConstant(shader.mMaterialConstants, "rim_power", 2, 2, 1, 1, Vector(0.5f, 2.0f, 0, 0));
    MatConstant(shader.mMaterialConstants, "tint", 4, 4, 1, 1, Vector(1, 1, 1, 1));
    MatConstant(shader.mMaterialConstants, "glow_amount", 0, 1, 1 | kMatGlow, 1 | kMatGlow, Vector(3, 0, 0, 0));
    MatConstant(shader.mMaterialConstants, "_time", 0, 1, 0, 1, Vector(0, 0, 0, 0));
    MatConstant(shader.mMaterialConstants, "scale", 0, 1, 0, 1, Vector(1, 0, 0, 0));
    ShaderTextureBinding& diffuse = shader.mMaterialTextures.EmplaceBack();
    diffuse.mName = Symbol("DiffuseMap");
    diffuse.mDescD = 2;
    diffuse.mCondValue = 1;
    diffuse.mCondMask = 1;
    diffuse.mFlags = 1;
}

class MaterialTest : public CachedResourceTest {
protected:
    void SetUp() override {
        CachedResourceTest::SetUp();
        mLit = MakeShader("/Shaders/Lit.hlsl");
    }

    // The shader of a path, filled and marked loaded.
    static Shader* MakeShader(const char* path) {
        ResourceEntry* entry = Resolve(path);
        Shader* shader = entry ? ObjectCast<Shader>(entry->mObject.Get()) : nullptr;
        if (!shader) return nullptr;
        MatFillShader(*shader);
        shader->SetState(kResourceLoaded);
        ResourceMgr::Get().MarkLoaded(*entry);
        return shader;
    }

    template <class T = Material>
    static SmartPtr<T> MakeMaterial() {
        return NewObject<T>(T::GetTypeDesc());
    }

    // Reads a property text into the material (as its named type would).
    static void Apply(Material& material, const char* text) {
        ObjectTypeRegistry::Get().ParsePropertyText(material.GetType(), String(text), &material, 0);
    }

    static std::string Save(Material& material) {
        PropertyTextWriter writer;
        writer.Begin();
        material.SerializeProperties(writer);
        writer.Finish();
        return MatStr(writer.GetText());
    }

    static std::string Options(const Material& material) {
        std::string out;
        for (const Symbol& s : material.mShaderOptions) out += std::string(s.c_str()) + " ";
        return out;
    }

    // The platform-0 cooked header of a material.
    static ByteBuffer CookHeader(Material& material, bool* written = nullptr) {
        ByteBuffer bytes;
        ByteArrayWriter writer;
        writer.Begin(bytes);
        CacheHeaderWriters writers;
        writers.mArchives[0] = &writer;
        const bool ok = material.WriteCacheHeaders(writers);
        writer.End();
        if (written) *written = ok;
        return bytes;
    }

    static bool ReadHeader(Material& material, const ByteBuffer& bytes, int32& error) {
        ByteArrayReader reader;
        reader.SetBuffer(bytes);
        const bool ok = material.SerializeCacheHeader(reader);
        error = reader.GetError();
        return ok;
    }

    Shader* mLit = nullptr;
};

TEST_F(MaterialTest, NewMaterialDrawsOpaqueCastsShadowsAndTestsDepth) {
    SmartPtr<Material> material = MakeMaterial();
    EXPECT_EQ(material->mBlend, BLEND_OPAQUE);
    EXPECT_TRUE(material->mCastShadow);
    EXPECT_TRUE(material->mDepthTest);
    EXPECT_TRUE(material->mAlphaWrite);
    EXPECT_TRUE(material->mCanLight);
    EXPECT_TRUE(material->mEdgeHighlight);
    EXPECT_TRUE(material->mNeedsRefresh);
    EXPECT_EQ(material->mAlphaTestValue, 5);
    EXPECT_EQ(material->GetVersion(), 327u);
    EXPECT_EQ(material->mLastRandomizationTime, -3.4028235e38f);
}

// The option and parameter properties come from the shader: saving settles
// an unselected group on its first option, hidden and kind-6 constants are
// never shown, a two-part vector shows as two properties.
TEST_F(MaterialTest, ShaderDeclaresTheOptionAndParameterProperties) {
    ASSERT_NE(mLit, nullptr);
    SmartPtr<Material> material = MakeMaterial();
    Apply(*material, "Shader0=/Shaders/Lit.hlsl\n");
    ASSERT_EQ(material->mShaders[0].GetAs<Shader>(), mLit);
    const std::string text = Save(*material);
    EXPECT_EQ(Options(*material), "LOW ") << "the group had no selection";
    for (const char* name : {"Shader0", "QUALITY", "GLOW", "PS:rim", "PS:power", "PS:tint", "VS:scale", "TX:DiffuseMap"})
        EXPECT_NE(text.find(name), std::string::npos) << name << " in\n" << text;
    for (const char* name : {"_time", "glow", "rim_power"})
        EXPECT_EQ(text.find(name), std::string::npos) << name << " in\n" << text;

    // Switching GLOW on brings its constant; values the properties set stay.
    Apply(*material, "GLOW=1\nQUALITY=HIGH\nPS:power=7\n");
    EXPECT_EQ(Options(*material), "HIGH GLOW ") << "groups settle before the boolean options";
    EXPECT_FLOAT_EQ(material->GetParam("rim_power", 2), 7.0f);
    EXPECT_FLOAT_EQ(material->GetParam("rim_power", 1), 0.5f);
    EXPECT_FLOAT_EQ(material->GetParam("glow_amount", 1), 3.0f);
    EXPECT_NE(Save(*material).find("PS:glow_amount"), std::string::npos);

    // An empty slot loses its parameters.
    Apply(*material, "Shader0=\n");
    EXPECT_EQ(material->GetParam("rim_power", 1), Material::kNoValue);
    EXPECT_TRUE(material->mChangedShaders);
}

TEST_F(MaterialTest, ParametersByNameReadAndChangeEveryMatchingConstant) {
    SmartPtr<Material> material = MakeMaterial();
    Apply(*material, "Shader0=/Shaders/Lit.hlsl\nShader3=/Shaders/Lit.hlsl\n");
    // Component 0 and 4 read the fourth value, 2 the second.
    material->SetParam("tint", 0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_FLOAT_EQ(material->GetParam("tint", 0), 0.4f);
    EXPECT_FLOAT_EQ(material->GetParam("tint", 4), 0.4f);
    EXPECT_FLOAT_EQ(material->GetParam("tint", 2), 0.2f);
    // One value changes only the first component, in both slots.
    material->SetParam("tint", 1.0f);
    EXPECT_FLOAT_EQ(material->mPixelConstants[3][1].mDefault.x, 1.0f);
    EXPECT_FLOAT_EQ(material->mPixelConstants[3][1].mDefault.y, 0.2f);
    EXPECT_EQ(material->GetParam("missing", 1), Material::kNoValue);
    EXPECT_TRUE(material->FindParam(Symbol("missing")).mName.IsEmpty());
    EXPECT_EQ(material->GetTextureRef(Symbol("missing")).GetType(), nullptr);
}

TEST_F(MaterialTest, InheritFromThenNullGivesBackTheOwnOptionsInOrder) {
    SmartPtr<Material> own = MakeMaterial();
    SmartPtr<Material> drawn = MakeMaterial();
    Apply(*own, "Shader0=/Shaders/Lit.hlsl\nGLOW=1\nQUALITY=HIGH\n");
    Apply(*drawn, "Shader0=/Shaders/Lit.hlsl\nQUALITY=LOW\nPS:power=9\nAlphaTest=1\nAlphaTestValue=77\n");
    const std::string before = Options(*own);
    ASSERT_EQ(before, "HIGH GLOW ");
    own->InheritFrom(drawn.Get());
    EXPECT_EQ(Options(*own), "HIGH GLOW LOW ");
    EXPECT_FLOAT_EQ(own->GetParam("rim_power", 2), 9.0f);
    EXPECT_TRUE(own->mAlphaTest);
    EXPECT_EQ(own->mAlphaTestValue, 77);
    EXPECT_TRUE(own->mUserFlag);
    // A second source replaces the first, not adds to it.
    own->InheritFrom(drawn.Get());
    EXPECT_EQ(Options(*own), "HIGH GLOW LOW ");
    own->InheritFrom(nullptr);
    EXPECT_EQ(Options(*own), before);
    EXPECT_TRUE(own->mSavedOptions.IsEmpty());
    own->InheritFrom(nullptr);
    EXPECT_EQ(Options(*own), before);
}

TEST_F(MaterialTest, CookedHeaderAcceptsReorderedOptionsAndRefusesOtherSets) {
    SmartPtr<Material> material = MakeMaterial();
    Apply(*material, "Shader0=/Shaders/Lit.hlsl\nGLOW=1\nQUALITY=HIGH\n");
    ASSERT_EQ(Options(*material), "HIGH GLOW ");
    bool written = false;
    const ByteBuffer header = CookHeader(*material, &written);
    ASSERT_TRUE(written);
    // Permutations for the vertex and pixel options: bit 0 is the kind.
    const uint64 key = kMatGlow | kMatHigh;
    EXPECT_EQ(MatStr(material->mVertexPermutations[0].GetType()->GetPath()),
              MatStr(MakeShaderPermutationName(Symbol("/Shaders/"), Symbol("Lit.hlsl"), key)));
    EXPECT_EQ(MatStr(material->mPixelPermutations[0].GetType()->GetPath()),
              MatStr(MakeShaderPermutationName(Symbol("/Shaders/"), Symbol("Lit.hlsl"), key | 1)));

    struct Case {
        const char* name;
        const char* options;
        bool accepted;
    } const cases[] = {
        {"same", "HIGH GLOW", true},
        {"reordered", "GLOW HIGH", true},
        {"extra", "GLOW HIGH FOG", false},
        {"missing", "GLOW", false},
        {"other", "GLOW LOW", false},
    };
    for (const Case& c : cases) {
        SmartPtr<Material> reader = MakeMaterial();
        Apply(*reader, "Shader0=/Shaders/Lit.hlsl\n");
        reader->mShaderOptions.Clear();
        std::string list = c.options;
        for (size_t at = 0; at < list.size();) {
            size_t end = list.find(' ', at);
            if (end == std::string::npos) end = list.size();
            reader->mShaderOptions.PushBack(Symbol(list.substr(at, end - at).c_str()));
            at = end + 1;
        }
        int32 error = 0;
        EXPECT_EQ(ReadHeader(*reader, header, error), c.accepted) << c.name;
        EXPECT_EQ(error, c.accepted ? int32(kArchiveOk) : int32(kArchiveOutdated)) << c.name;
        if (c.accepted)
            EXPECT_EQ(reader->mPixelPermutations[0].GetType(), material->mPixelPermutations[0].GetType()) << c.name;
    }

    // Another shader in a slot, or a slot emptied, is out of date too.
    SmartPtr<Material> moved = MakeMaterial();
    Apply(*moved, "Shader1=/Shaders/Lit.hlsl\nGLOW=1\nQUALITY=HIGH\n");
    int32 error = 0;
    EXPECT_FALSE(ReadHeader(*moved, header, error));
    EXPECT_EQ(error, int32(kArchiveOutdated));

    // A header cut short anywhere is refused without a crash.
    for (size_t length = 0; length < header.Size(); length += 3) {
        ByteBuffer cut;
        for (size_t i = 0; i < length; ++i) cut.PushBack(header[i]);
        SmartPtr<Material> reader = MakeMaterial();
        Apply(*reader, "Shader0=/Shaders/Lit.hlsl\nGLOW=1\nQUALITY=HIGH\n");
        EXPECT_FALSE(ReadHeader(*reader, cut, error)) << length;
    }
}

TEST_F(MaterialTest, DeferredSlotGetsPermutationsOnlyWithUseDeferred) {
    SmartPtr<Material> material = MakeMaterial();
    Apply(*material, "Shader2=/Shaders/Lit.hlsl\n");
    Array<Symbol> options;
    options.PushBack(Symbol("_PIXEL"));
    options.PushBack(Symbol("GLOW"));
    const bool before = IsUsingDeferred();
    SetUsingDeferred(false);
    EXPECT_EQ(material->GetPermutation(2, options).GetType(), nullptr);
    SetUsingDeferred(true);
    const TypeRes permutation = material->GetPermutation(2, options);
    ASSERT_NE(permutation.GetType(), nullptr);
    EXPECT_EQ(MatStr(permutation.GetType()->GetPath()), "/Shaders/Lit/3_p.hlsl");
    SetUsingDeferred(before);
    // An empty slot and a permutable shader have none.
    EXPECT_EQ(material->GetPermutation(0, options).GetType(), nullptr);
    mLit->mPermutable = true;
    EXPECT_EQ(material->GetPermutation(2, options).GetType(), nullptr);
    mLit->mPermutable = false;
}

TEST_F(MaterialTest, AnimatedMaterialShowsTheLastFrameAtOrBeforeTheFraction) {
    SmartPtr<AnimatedMaterial> animated = MakeMaterial<AnimatedMaterial>();
    // Frames are materials of their own named types.
    Material* frames[3] = {};
    const float times[3] = {0.0f, 0.25f, 0.5f};
    for (int i = 0; i < 3; ++i) {
        const std::string path = "/Materials/Frame" + std::to_string(i);
        ObjectTypeRegistry::Get().FindOrCreateType(String(path.c_str()), Material::GetTypeDesc(), 0, 0, false);
        MaterialFrame& frame = animated->mFrames.EmplaceBack();
        ResourceMgr::Get().ResolveByPath(frame.mMaterial, String(path.c_str()), Material::GetTypeDesc());
        frames[i] = frame.mMaterial.GetAs<Material>();
        ASSERT_NE(frames[i], nullptr) << path;
        frame.mTime = times[i];
    }
    struct Case {
        float time;
        float scale;
        int frame;
    } const cases[] = {
        {0.0f, 1.0f, 0}, {0.3f, 1.0f, 1}, {0.9f, 1.0f, 2}, {1.1f, 1.0f, 0},
        {2.0f, 1.0f, 0}, {-0.25f, 1.0f, 2}, {0.3f, 2.0f, 2},
    };
    for (const Case& c : cases) {
        animated->mTimeScale = c.scale;
        Material* out = nullptr;
        animated->GetFrameAtTime(c.time, out);
        EXPECT_EQ(out, frames[c.frame]) << "time " << c.time << " scale " << c.scale;
    }
    // Frames starting later leave the caller's values alone.
    animated->mTimeScale = 1.0f;
    animated->mFrames[0].mTime = 0.2f;
    Material* untouched = animated.Get();
    animated->GetFrameAtTime(0.1f, untouched);
    EXPECT_EQ(untouched, animated.Get());
    TypeRes kept = animated->mFrames[2].mMaterial;
    animated->GetFrameTexture(0.1f, kept);
    EXPECT_EQ(kept.GetObject(), frames[2]);
}

TEST_F(MaterialTest, ParticleMaterialNeedsTheParticleVertexType) {
    struct Case {
        const char* name;
        bool withShader;
        bool offersParticle;
        bool cooks;
    } const cases[] = {
        {"no shader", false, false, true},
        {"without particle vertex type", true, false, false},
        {"with particle vertex type", true, true, true},
    };
    for (const Case& c : cases) {
        const uint64 particle = uint64(2) << 58;
        mLit->mKeyTable.Clear();
        MatFillShader(*mLit);
        if (c.offersParticle) {
            mLit->mKeyTable.PushBack(ShaderKeyEntry{Symbol("_VT_PARTICLE"), particle, uint64(3) << 58});
            SortShaderKeyTable(mLit->mKeyTable);
        }
        SmartPtr<ParticleMaterial> material = MakeMaterial<ParticleMaterial>();
        if (c.withShader) Apply(*material, "Shader0=/Shaders/Lit.hlsl\n");
        bool written = false;
        CookHeader(*material, &written);
        EXPECT_EQ(written, c.cooks) << c.name;
    }
}

TEST_F(MaterialTest, KindsKeepTheirRegisteredTypesAndFlags) {
    SmartPtr<Object> postFx;
    PostFXMaterial::GetTypeDesc()->Create(postFx, &gHeapBase);
    // A procedural material object, told apart by its type alone.
    ASSERT_NE(ObjectCast<Material>(postFx.Get()), nullptr);
    EXPECT_EQ(ObjectCast<ProceduralMaterial>(postFx.Get()), nullptr);
    EXPECT_EQ(postFx->GetType(), PostFXMaterial::GetTypeDesc());
    EXPECT_EQ(PostFXMaterial::GetTypeDesc()->GetInstanceSize(), uint32(sizeof(ProceduralMaterial)));
    EXPECT_FALSE(DrawsItselfImmediately(*ObjectCast<Material>(postFx.Get())));
    EXPECT_TRUE(DrawsItselfImmediately(*MakeMaterial<ParticleMaterial>()));
    EXPECT_TRUE(DrawsItselfImmediately(*MakeMaterial<ProceduralMaterial>()));
    EXPECT_FALSE(DrawsItselfImmediately(*MakeMaterial<Material>()));

    SmartPtr<DynamicMaterial> dynamic = MakeMaterial<DynamicMaterial>();
    EXPECT_TRUE(dynamic->mUserFlag);
    dynamic->SetUserFlag(false);
    EXPECT_TRUE(dynamic->mUserFlag);
    SmartPtr<Material> plain = MakeMaterial();
    plain->SetUserFlag(true);
    EXPECT_TRUE(plain->mUserFlag);
}

TEST_F(MaterialTest, ReservedTextureNamesAreTheRenderSystemsOwn) {
    for (const char* name : {"s0", "s1", "Depth", "DistortionMotion", "Blurred", "Surface1", "DOFScene"})
        EXPECT_TRUE(Material::IsReservedTextureName(Symbol(name))) << name;
    EXPECT_FALSE(Material::IsReservedTextureName(Symbol("DiffuseMap")));
}

}  // namespace

namespace {

// Materials are named types cooked from their text when first loaded; an
// edited material's entry alone is refused as out of date and cooked again.
TEST_F(MaterialTest, EditedMaterialAloneGoesOutOfDateAndIsCookedAgain) {
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    struct Named {
        const char* path;
        const char* text;
    } const named[] = {
        {"/Materials/E2E/Rock", "Shader0=/Shaders/Lit.hlsl\nGLOW=1\n"},
        {"/Materials/E2E/Moss", "Shader0=/Shaders/Lit.hlsl\nQUALITY=HIGH\n"},
        {"/Materials/E2E/Plain", "Blend=BLEND_ADD\n"},
    };
    for (const Named& n : named) {
        ObjectType* type = registry.FindOrCreateType(String(n.path), Material::GetTypeDesc(), 0, 0, false);
        ASSERT_NE(type, nullptr) << n.path;
        EXPECT_TRUE(registry.BuildTypeFromText(type, String(n.text))) << n.path;
    }
    for (const Named& n : named) {
        Material* material = Loaded<Material>(n.path);
        ASSERT_NE(material, nullptr) << n.path;
        EXPECT_EQ(material->GetState(), kResourceLoaded) << n.path;
        EXPECT_NE(Stored(n.path, kStreamHeader), nullptr) << n.path;
    }
    EXPECT_EQ(GetResourceLoadCounters().mCooks, 3u);
    EXPECT_EQ(Loaded<Material>("/Materials/E2E/Plain")->mBlend, BLEND_ADD);
    Material* rock = Loaded<Material>("/Materials/E2E/Rock");
    ASSERT_NE(rock->mPixelPermutations[0].GetType(), nullptr);
    EXPECT_EQ(MatStr(rock->mPixelPermutations[0].GetType()->GetPath()), "/Shaders/Lit/7_p.hlsl")
        << "GLOW and the group's first option LOW, pixel kind";

    // The rock is edited; a new run reads every entry again.
    registry.BuildTypeFromText(registry.FindType(String("/Materials/E2E/Rock")),
                               String("Shader0=/Shaders/Lit.hlsl\nGLOW=1\nQUALITY=HIGH\n"));
    Restart();
    ASSERT_NE(MakeShader("/Shaders/Lit.hlsl"), nullptr);
    LogCaptureList log;
    {
        ScopedLogCapture capture(&log);
        for (const Named& n : named) {
            Material* material = Loaded<Material>(n.path);
            ASSERT_NE(material, nullptr) << n.path;
            EXPECT_EQ(material->GetState(), kResourceLoaded) << n.path;
        }
    }
    EXPECT_EQ(GetResourceLoadCounters().mRebuilds, 1u);
    EXPECT_EQ(GetResourceLoadCounters().mCooks, 1u);
    std::string all;
    for (const String& line : log) all += MatStr(line) + "\n";
    EXPECT_NE(all.find("/Materials/E2E/Rock refused"), std::string::npos) << all;
    EXPECT_EQ(all.find("Moss"), std::string::npos) << all;
    EXPECT_EQ(all.find("Plain"), std::string::npos) << all;
    EXPECT_EQ(MatStr(Loaded<Material>("/Materials/E2E/Rock")->mPixelPermutations[0].GetType()->GetPath()),
              "/Shaders/Lit/B_p.hlsl");
}

}  // namespace

namespace {

// A named type built while its shader could not be loaded yet: its compiled
// properties hold no option or parameter values. Once the shader is loaded
// those properties are skipped (not misread into the switches after them),
// and the type's text is read again when the material is cooked.
TEST_F(MaterialTest, CompiledPropertiesOfAnotherShaderShapeAreSkippedThenReadAgain) {
    ResourceEntry* entry = Resolve("/Shaders/Late.hlsl");
    ASSERT_NE(entry, nullptr);
    Shader* late = ObjectCast<Shader>(entry->mObject.Get());
    ASSERT_NE(late, nullptr);
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    ObjectType* type = registry.FindOrCreateType(String("/Materials/Guard/Late"), Material::GetTypeDesc(), 0, 0, false);
    ASSERT_NE(type, nullptr);
    registry.BuildTypeFromText(
        type, String("Shader0=/Shaders/Late.hlsl\nGLOW=1\nPS:power=6\nCastShadow=0\nEdgeHighlight=0\nAlphaTestValue=9\n"));

    MatFillShader(*late);
    late->SetState(kResourceLoaded);
    SmartPtr<Object> object;
    registry.CreateInstance(object, type);
    Material* material = ObjectCast<Material>(object.Get());
    ASSERT_NE(material, nullptr);
    EXPECT_FALSE(material->mCastShadow);
    EXPECT_FALSE(material->mEdgeHighlight);
    EXPECT_EQ(material->mAlphaTestValue, 9);
    EXPECT_TRUE(material->mParametersPending);

    bool written = false;
    CookHeader(*material, &written);
    EXPECT_TRUE(written);
    EXPECT_FALSE(material->mParametersPending);
    EXPECT_EQ(Options(*material), "LOW GLOW ");
    EXPECT_FLOAT_EQ(material->GetParam("rim_power", 2), 6.0f);
    EXPECT_FALSE(material->mCastShadow);
}

}  // namespace
