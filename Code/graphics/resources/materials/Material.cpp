#include "graphics/resources/materials/Material.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "graphics/resources/Texture.h"
#include "graphics/resources/shaders/ShaderPermutation.h"
#include "resources/ResourceMgr.h"
#include "Base/ByteBuffer.h"
#include "types/Archive.h"
#include "types/ByteArrayArchive.h"
#include "types/DependencyCollector.h"
#include "types/ObjectTypeRegistry.h"
#include "types/Serializers.h"
#include "types/Setting.h"

NS_IMPLEMENT_CLASS(Material, ResourceBase, "/NE/Types/GraphicsRes/")

namespace {

BoolSetting gUseDeferred("Graphics", "UseDeferred", 0, false);

const Symbol& NoneOption() {
    static const Symbol none("NONE");
    return none;
}

// ---- what a material asks of its shaders ----

// The key of the options in the shader's own table.
uint64 KeyOfOptions(const Shader& shader, const Array<Symbol>& options) { return shader.ComputeKey(options); }

// The shader's own option bits.
uint64 OwnKeyMask(const Shader& shader) {
    const uint32 bits = shader.mOwnKeyBits;
    return bits >= 64 ? ~uint64(0) : (uint64(1) << bits) - 1;
}

// ---- option lists ----

template <class A>
int32 IndexOfSymbol(const A& list, Symbol name) {
    for (size_t i = 0; i < list.Size(); ++i)
        if (list[i] == name) return int32(i);
    return -1;
}

template <class A>
bool ContainsSymbol(const A& list, Symbol name) {
    return IndexOfSymbol(list, name) >= 0;
}

template <class A>
void RemoveFirstSymbol(A& list, Symbol name) {
    const int32 at = IndexOfSymbol(list, name);
    if (at >= 0) list.Erase(list.begin() + at);
}

template <class To, class From>
void CopySymbols(To& to, const From& from) {
    to.Clear();
    for (const Symbol& s : from) to.PushBack(s);
}

// The option list of one program kind: the kind's option, then the
// material's options.
Array<Symbol> ProgramOptions(const char* kind, const InlineArray<Symbol, 8>& options) {
    Array<Symbol> list;
    list.PushBack(Symbol(kind));
    for (const Symbol& s : options) list.PushBack(s);
    return list;
}

bool IsDependencyGathering(const Archive& archive) {
    return dynamic_cast<const DependencyCollector*>(&archive) != nullptr;
}

ObjectType* FindRegisteredType(const char* path, ObjectType* fallback) {
    ObjectType* type = ObjectTypeRegistry::Get().FindType(String(path));
    return type ? type : fallback;
}

// The type a texture property of a kind requires; null for kinds above 10.
ObjectType* TextureKindType(int32 kind) {
    static const char* const kPaths[] = {
        nullptr,
        nullptr,
        "/NE/Types/GraphicsRes/DiffuseMap",
        "/NE/Types/GraphicsRes/NormalMap",
        "/NE/Types/GraphicsRes/OcclusionMap",
        "/NE/Types/GraphicsRes/SpecularMap",
        "/NE/Types/GraphicsRes/EmissiveMap",
        "/NE/Types/GraphicsRes/YCoCgMap",
        "/NE/Types/GraphicsRes/VolumeTexture",
        "/NE/Types/GraphicsRes/CubeMap",
        "/NE/Types/GraphicsRes/VideoTexture",
    };
    if (kind < 0 || kind > 10) return nullptr;
    if (!kPaths[kind]) return Texture::GetTypeDesc();
    return FindRegisteredType(kPaths[kind], Texture::GetTypeDesc());
}

// A texture whose levels stream in (streaming mode 2). Textures do not
// stream yet: none is.
bool IsStreamedTexture(const Texture&) { return false; }

ObjectType* PhysicsMaterialType() {
    return FindRegisteredType("/NE/Types/Physics/PhysicsMaterial", ResourceBase::GetTypeDesc());
}

// Brings a queued or loading resource in now; true when it is loaded.
bool EnsureLoaded(ResourceBase& resource) {
    const int32 state = resource.GetState();
    if (state == kResourceUnloaded || state == kResourceLoading) resource.Load();
    return resource.GetState() == kResourceLoaded;
}

// A run-time property name, valid for the archive call that follows.
struct RuntimeDecl {
    PropertyDecl decl;
    RuntimeDecl(const char* name, const char* help) : decl{PropertyDecl::kRuntimeName, name, help} {}
};

const char* HelpOf(Symbol text) { return text.IsEmpty() ? "" : text.c_str(); }

// A reference of the cooked header: its named type (by registry index or by
// path, as the archive stores types); a loaded type that is not of the
// required class reads as null.
void SerializeHeaderRef(Archive& archive, TypeRes& reference, const ObjectType* required) {
    ObjectType* type = reference.GetType();
    SerializeTypePtr(archive, type, required);
    if (!archive.IsLoading()) return;
    if (!type) {
        reference.Reset();
        return;
    }
    reference.AssignType(required, type);
}

// A reference property. Binary property data (a named type's compiled
// properties: types stored by registry index, no object map) keeps the
// reference's named type in the type-pointer form, as the archive's own
// type references are not carried there; every other archive uses the
// typed reference form.
Archive& SerializeMaterialRef(Archive& archive, TypeRes& reference, const ObjectType* required) {
    if (archive.mIndexedTypes == 0 || archive.HasObjectMap()) return SerializeTypeRes(archive, reference, required);
    SerializeHeaderRef(archive, reference, required);
    return archive;
}

// Binary property data of a named type (types by registry index, no object
// map): its values are read back by position, not by name.
bool IsCompiledData(const Archive& archive) { return archive.mIndexedTypes != 0 && !archive.HasObjectMap(); }

// Hashes the names of the properties a pass declares (FNV-1a), nothing else.
class PropertyNameHasher : public Archive {
public:
    PropertyNameHasher() { mMode = kArchiveSave; }
    Archive& SetPropertyName(PropertyDecl* decl) override {
        const char* name = decl ? decl->Resolve() : "";
        for (const char* p = name; p && *p; ++p) mHash = (mHash ^ uint8(*p)) * 16777619u;
        mHash = (mHash ^ 0xFFu) * 16777619u;
        return *this;
    }
    uint32 mHash = 2166136261u;
};

// ---- parameter properties ----

// The constant's editor range; a constant without one (an empty range)
// is not bounded.
void SetRangeInfo(Archive& archive, const ShaderConstant& c) {
    PropertyInfo info(PropertyInfo::kBounded);
    if (c.mAuxValue0 < c.mAuxValue1) {
        info.min = c.mAuxValue0;
        info.max = c.mAuxValue1;
    }
    archive.SetPropertyInfo(&info);
}

// One constant as properties named prefix + name (kind 6 is never shown).
void SerializeConstantProperty(Archive& archive, const char* prefix, ShaderConstant& c) {
    if (c.mDescD == 6) return;
    static String name;
    name = prefix;
    name += c.mName.c_str();
    const uint32 count = c.mWordC;
    float* values = &c.mDefault.x;
    if (c.mDescD == 4) {
        RuntimeDecl d(name.CStr(), HelpOf(c.mAuxName));
        archive.SetPropertyName(&d.decl);
        PropertyInfo info(PropertyInfo::kColorF);
        archive.SetPropertyInfo(&info);
        archive.SerializeVector4(values[0], values[1], values[2], values[3]);
        return;
    }
    if (c.mDescD == 2) {
        const char* text = c.mName.c_str();
        if (std::strchr(text, '_')) {
            // One property per component, named by the parts of the name.
            Array<String> parts;
            String part;
            for (const char* p = text;; ++p) {
                if (*p == '_' || *p == '\0') {
                    parts.PushBack(part);
                    part.Clear();
                    if (*p == '\0') break;
                } else {
                    part += *p;
                }
            }
            for (uint32 k = 0; k < count && k < 4; ++k) {
                name = prefix;
                if (k < parts.Size()) {
                    name += parts[k].CStr();
                } else {
                    name += parts.Back().CStr();
                    char digits[12];
                    std::snprintf(digits, sizeof(digits), "%u", k);
                    name += digits;
                }
                RuntimeDecl d(name.CStr(), HelpOf(c.mAuxName));
                archive.SetPropertyName(&d.decl);
                SetRangeInfo(archive, c);
                archive.SerializeFloat(values[k]);
            }
            return;
        }
        if (count < 2 || count > 4) return;
        RuntimeDecl d(name.CStr(), HelpOf(c.mAuxName));
        archive.SetPropertyName(&d.decl);
        PropertyInfo info(PropertyInfo::kVector);
        info.flags = count == 4 ? PropertyInfo::kFlagType : count == 2 ? PropertyInfo::kFlagTwoComponents : 0;
        archive.SetPropertyInfo(&info);
        if (count == 2) {
            archive.SerializeFloat(values[0]);
            archive.SerializeFloat(values[1]);
        } else {
            archive.SerializeVector4(values[0], values[1], values[2], values[3]);
        }
        return;
    }
    RuntimeDecl d(name.CStr(), HelpOf(c.mAuxName));
    archive.SetPropertyName(&d.decl);
    SetRangeInfo(archive, c);
    if (count <= 1) {
        if (c.mDescD == 1) {
            // An integer constant keeps its value in the first word.
            int32 value;
            std::memcpy(&value, &values[0], sizeof(value));
            const uint32 mark = archive.RefusedMark();
            archive.SerializeInt32(value);
            if (!archive.IsLoading() || archive.LoadDelivered(mark)) std::memcpy(&values[0], &value, sizeof(value));
        } else {
            archive.SerializeFloat(values[0]);
        }
        return;
    }
    // Several components of a plain kind travel as one four-float value.
    archive.SerializeVector4(values[0], values[1], values[2], values[3]);
}

void SerializeTextureProperty(Archive& archive, ShaderTextureBinding& t) {
    ObjectType* required = TextureKindType(t.mDescD);
    if (!required) return;
    static String name;
    name = "TX:";
    name += t.mName.c_str();
    RuntimeDecl d(name.CStr(), HelpOf(t.mAuxName));
    archive.SetPropertyName(&d.decl);
    SerializeMaterialRef(archive, t.mTexture, IsDependencyGathering(archive) ? Texture::GetTypeDesc() : required);
}

// Working lists of the parameter properties: the first record of each name
// over the slots, leaving out names that begin with "_".
template <class R>
void GatherFirstOfEachName(Array<R*>& out, Array<R>* lists) {
    for (uint32 slot = 0; slot < Material::kSlotCount; ++slot)
        for (R& record : lists[slot]) {
            const char* text = record.mName.c_str();
            if (!text || text[0] == '_' || record.mName.IsEmpty()) continue;
            bool seen = false;
            for (R* other : out) seen |= other->mName == record.mName;
            if (!seen) out.PushBack(&record);
        }
}

}  // namespace

// ---------------------------------------------------------------------------

void ShaderOptionFilter::Serialize(Archive& archive) {
    static constinit PropertyDecl option = {PropertyDecl::kPlainName, "f.mShaderOption", "Shader Option to filter"};
    static constinit PropertyDecl start = {PropertyDecl::kPlainName, "f.mStartDistance",
                                           "Distance at which this option is enabled"};
    static constinit PropertyDecl cull = {PropertyDecl::kPlainName, "f.mCullDistance",
                                          "Distance at which this option is culled"};
    archive.SetPropertyName(&option);
    archive.SerializeSymbol(mShaderOption);
    archive.SetPropertyName(&start);
    archive.SerializeFloat(mStartDistance);
    archive.SetPropertyName(&cull);
    archive.SerializeFloat(mCullDistance);
}

bool IsUsingDeferred() { return gUseDeferred.Get(); }
void SetUsingDeferred(bool on) { gUseDeferred.Set(on); }

Material::Material() = default;

Material::~Material() {
    mDriverTextures[0] = nullptr;
    mDriverTextures[1] = nullptr;
}

void Material::SerializeProperties(Archive& archive) {
    archive.BeginGroup("ResourceBase", 2);
    ResourceBase::SerializeProperties(archive);
    archive.EndGroup();
    if (archive.GetMode() == kArchiveSave || archive.GetMode() == kArchiveLoad)
        NS_PROPERTY(archive, mBlend, "Blending mode when writing pixels", PropEnum(kMaterialBlendNames));
    {
        static constinit PropertyDecl physics = PropertyDecl::Member(
            "mDefaultPhysicsMaterial", "Physics material, used on physics shapes eg. Box-, Convex-, GraphicsMesh-shapes");
        archive.SetPropertyName(&physics);
        SerializeMaterialRef(archive, mDefaultPhysicsMaterial, PhysicsMaterialType());
    }
    {
        ArchiveGroupScope group(archive, "Advanced", 1);
        NS_PROPERTY(archive, mCanLight, "Can this material be lit?");
        NS_PROPERTY(archive, mShaderOptionFilters, "ShaderOption culling filters", PropBlocks());
    }
    {
        ArchiveGroupScope group(archive, "Baking", 1);
        NS_PROPERTY(archive, mBakeDiffuse, "Diffuse [baking light]");
        NS_PROPERTY(archive, mBakeDiffuseBoost, "The Value to boost the diffuse value with GI Calculations",
                    PropRange(0.0f, 100.0f));
        NS_PROPERTY(archive, mBakeEmissive, "Emissive [baking light]");
        NS_PROPERTY(archive, mBakeEmissiveScale, "The Value to scale the emissive value with GI Calculations",
                    PropRange(0.0f, 100.0f));
        NS_PROPERTY(archive, mBakeAmbient, "Ambient [baking light]");
        NS_PROPERTY(archive, mBakeTranslucency,
                    "Transparency Color (setting this to a color will disable textured transparency)");
    }
    SerializeShaders(archive);
    NS_PROPERTY(archive, mEdgeHighlight, "Turn on edge highlighting (normals)");
    {
        ArchiveGroupScope group(archive, "Shadow Options", 1);
        NS_PROPERTY(archive, mCastShadow, "Cast shadows from polygons using this material");
        NS_PROPERTY(archive, mShadowOnly, "Only draw this material during shadow casting");
        NS_PROPERTY(archive, mEmissive, "Emissive - Unaffected by lights and shadows");
        NS_PROPERTY(archive, mFrontFaceShadow, "Use front faces for shadowing");
        NS_PROPERTY(archive, mShadowBias, "Perturbs shadow-casting mesh [meters]", PropRange(-0.05f, 0.05f));
    }
    {
        ArchiveGroupScope group(archive, "Advanced", 1);
        NS_PROPERTY(archive, mRandomizationDelay, "Amount of delay to apply to shader randomization, in seconds");
        NS_PROPERTY(archive, mDepthWrite, "Write depth values for non-opaque surfaces (use with alpha test)");
        NS_PROPERTY(archive, mDepthTest, "Enable/disable depth testing");
        NS_PROPERTY(archive, mDepthBias, "Adjusts depth biasing", PropRange(-0.05f, 0.05f));
        NS_PROPERTY(archive, mAlphaTest, "Reject zero alpha pixels before blending (set reference alpha value)");
        NS_PROPERTY(archive, mShaderAlphaTest,
                    "Performs alpha test in the shader, because non-opacity data is written out in alpha");
        NS_PROPERTY(archive, mAlphaTestValue, "Alpha value below which pixels are rejected (used during alpha test)",
                    PropRange(0.0f, 255.0f));
        NS_PROPERTY(archive, mSoftenAlphaTest, "Soften alpha test for multi-pass");
        NS_PROPERTY(archive, mDoubleSided, "Double sided textures have no backface culling.");
        NS_PROPERTY(archive, mWireframe, "Draw in wireframe");
        NS_PROPERTY(archive, mAlphaWrite, "Will alpha be permitted to be written?");
        NS_PROPERTY(archive, mCullInMirrors, "Do not draw in mirrored scenes");
        static constinit PropertyDecl color =
            PropertyDecl::Member("mColor", "Diffuse/Color texture map used for procedural operations only.");
        archive.SetPropertyName(&color);
        SerializeMaterialRef(archive, mColor, Texture::GetTypeDesc());
    }
    NS_PROPERTY(archive, mChangedShaders, "", PropLevel(1));
    NS_PROPERTY(archive, mTags, "Tags the world reads (ANIMATE: drawn objects count as animated)");
}

void Material::SerializeShaders(Archive& archive) {
    static char names[kSlotCount][12];
    static PropertyDecl decls[kSlotCount];
    static bool built = false;
    if (!built) {
        for (uint32 i = 0; i < kSlotCount; ++i) {
            std::snprintf(names[i], sizeof(names[i]), "Shader%u", i);
            decls[i] = PropertyDecl{PropertyDecl::kPlainName, names[i], "Shader"};
        }
        built = true;
    }
    const bool gathering = IsDependencyGathering(archive);
    bool pendingSlots = false;
    Array<Symbol> options;
    Array<const ShaderOptionGroup*> groups;
    // 1. The slots.
    archive.PushLevel(2);
    archive.BeginGroup("Shaders", 1);
    const bool resolving = archive.mResolveResources;
    archive.mResolveResources = true;
    for (uint32 slot = 0; slot < kSlotCount; ++slot) {
        const TypeRes old = mShaders[slot];
        archive.SetPropertyName(&decls[slot]);
        SerializeMaterialRef(archive, mShaders[slot], Shader::GetTypeDesc());
        // Only a read can change a slot: passes that visit references
        // (dependency gathering, reference counting) put back what they took.
        if (old.GetType() != mShaders[slot].GetType()) {
            if (old.GetType() && !gathering && archive.IsLoading()) mChangedShaders = true;
        }
        Shader* shader = LoadedShader(slot);
        if (!shader && mShaders[slot].GetType()) pendingSlots = true;
        if (!shader) {
            // A slot without a loaded shader has no parameters.
            mVertexConstants[slot].Clear();
            mPixelConstants[slot].Clear();
            mTextures[slot].Clear();
            continue;
        }
        for (const Symbol& option : shader->mOptionListA)
            if (!ContainsSymbol(options, option)) options.PushBack(option);
        for (const ShaderOptionGroup& group : shader->mOptionGroupsA) {
            bool listed = false;
            for (const ShaderOptionGroup*& known : groups) {
                if (known->mName != group.mName) continue;
                listed = true;
                if (group.mOptions.Size() > known->mOptions.Size()) known = &group;
                break;
            }
            if (!listed) groups.PushBack(&group);
        }
    }
    archive.mResolveResources = resolving;
    archive.EndGroup();
    archive.PopLevel();
    // A read while a shader could not be loaded yet (loads wait while a
    // named type is built) leaves the shader's properties to a later read.
    if (archive.IsLoading()) mParametersPending = pendingSlots;

    if (IsCompiledData(archive)) {
        SerializeGuardedOptionsAndParameters(archive, groups, options);
    } else {
        SerializeOptionsAndParameters(archive, groups, options);
    }
}

void Material::SerializeOptionsAndParameters(Archive& archive, const Array<const ShaderOptionGroup*>& groups,
                                             const Array<Symbol>& options) {
    // 2. Option groups.
    for (const ShaderOptionGroup* group : groups) {
        if (group->mOptions.IsEmpty()) continue;
        String text;
        for (size_t i = 0; i < group->mOptions.Size(); ++i) {
            if (i) text += ", ";
            text += group->mOptions[i].c_str();
        }
        int32 current = -1;
        for (size_t i = 0; i < group->mOptions.Size() && current < 0; ++i) {
            const Symbol& option = group->mOptions[i];
            if (option != NoneOption() && ContainsSymbol(mShaderOptions, option)) current = int32(i);
        }
        const int32 previous = current;
        if (current < 0) current = 0;
        const Symbol chosen = group->mOptions[size_t(current)];
        for (const Symbol& option : group->mOptions)
            if (option != chosen) RemoveFirstSymbol(mShaderOptions, option);
        RuntimeDecl d(group->mName.c_str(), "Shader options");
        archive.SetPropertyName(&d.decl);
        int32 index = current;
        EnumValue view(&index, uint32(group->mOptions.Size()), text.CStr());
        const uint32 mark = archive.RefusedMark();
        archive.SerializeEnum(view);
        if (archive.IsLoading() && !archive.LoadDelivered(mark)) index = current;
        if (index < 0 || size_t(index) >= group->mOptions.Size()) index = current;
        if (index != previous) {
            if (chosen != NoneOption()) RemoveFirstSymbol(mShaderOptions, chosen);
            const Symbol& next = group->mOptions[size_t(index)];
            if (next != NoneOption()) mShaderOptions.PushBack(next);
            archive.mStructureChanged = true;
        }
    }

    // 3. Boolean options.
    for (const Symbol& option : options) {
        bool on = ContainsSymbol(mShaderOptions, option);
        const bool before = on;
        RuntimeDecl d(option.c_str(), "Shader option");
        archive.SetPropertyName(&d.decl);
        const uint32 mark = archive.RefusedMark();
        archive.SerializeBool(on);
        if (archive.IsLoading() && !archive.LoadDelivered(mark)) on = before;
        if (on != before) {
            archive.mStructureChanged = true;
            if (on)
                mShaderOptions.PushBack(option);
            else
                RemoveFirstSymbol(mShaderOptions, option);
        }
    }

    // 4. The parameter lists and their properties.
    for (uint32 slot = 0; slot < kSlotCount; ++slot)
        if (Shader* shader = LoadedShader(slot)) RebuildParameters(slot, *shader);
    SerializeParameterProperties(archive);
}

// In binary property data the option and parameter properties, whose set
// depends on the shaders loaded when they were written, travel as one
// length-prefixed block with a hash of their names: a reader whose shaders
// declare another set skips the block instead of reading the values out of
// place (the properties after it stay where they belong).
void Material::SerializeGuardedOptionsAndParameters(Archive& archive, const Array<const ShaderOptionGroup*>& groups,
                                                    const Array<Symbol>& options) {
    PropertyNameHasher names;
    {
        // The names only: on a copy of the options, so nothing here changes.
        InlineArray<Symbol, 8> kept = mShaderOptions;
        SerializeOptionsAndParameters(names, groups, options);
        CopySymbols(mShaderOptions, kept);
    }
    uint32 hash = names.mHash;
    if (archive.IsSaving()) {
        ByteBuffer bytes;
        ByteArrayWriter block;
        block.mIndexedTypes = archive.mIndexedTypes;
        block.Begin(bytes);
        SerializeOptionsAndParameters(block, groups, options);
        block.End();
        uint32 size = uint32(bytes.Size());
        archive.SerializeUInt32(hash);
        archive.SerializeUInt32(size);
        if (size) archive.SerializeBytes(bytes.Data(), size);
        return;
    }
    if (!archive.IsLoading()) {
        SerializeOptionsAndParameters(archive, groups, options);
        return;
    }
    if (!archive.HasValue()) return;
    uint32 stored = 0;
    uint32 size = 0;
    archive.SerializeUInt32(stored);
    archive.SerializeUInt32(size);
    if (archive.HasFailed()) return;
    if (size > archive.GetElementRoom()) {
        archive.Fail(kArchiveTruncated);
        return;
    }
    ByteBuffer bytes;
    bytes.Resize(size);
    if (size) archive.SerializeBytes(bytes.Data(), size);
    if (archive.HasFailed() || stored != hash) {
        // Written for other shaders: the values wait for the next read.
        mParametersPending = true;
        return;
    }
    ByteArrayReader block;
    block.mIndexedTypes = archive.mIndexedTypes;
    block.SetBuffer(bytes);
    SerializeOptionsAndParameters(block, groups, options);
}

Shader* Material::LoadedShader(uint32 slot) const {
    Shader* shader = mShaders[slot].GetAs<Shader>();
    if (!shader || !EnsureLoaded(*shader)) return nullptr;
    return shader;
}

void Material::RebuildParameters(uint32 slot, Shader& shader) {
    ShaderKeyCondition vertexKey{0, 1};
    ShaderKeyCondition pixelKey{1, 1};
    if (!shader.mPermutable) {
        Array<Symbol> options;
        CopySymbols(options, mShaderOptions);
        const uint64 key = KeyOfOptions(shader, options);
        const uint64 mask = OwnKeyMask(shader);
        vertexKey.mValue |= key;
        pixelKey.mValue |= key;
        vertexKey.mMask |= mask;
        pixelKey.mMask |= mask;
    }
    Array<const ShaderConstant*> vertexConstants;
    Array<const ShaderConstant*> pixelConstants;
    Array<const ShaderTextureBinding*> textures;
    Array<const ShaderTextureBinding*> unusedTextures;
    shader.GetMaterialParameters(vertexConstants, unusedTextures, vertexKey);
    shader.GetMaterialParameters(pixelConstants, textures, pixelKey);

    auto mergeConstants = [](Array<ShaderConstant>& list, const Array<const ShaderConstant*>& fresh) {
        Array<ShaderConstant> merged;
        for (const ShaderConstant* c : fresh) {
            const ShaderConstant* kept = c;
            for (const ShaderConstant& old : list)
                if (old.mName == c->mName && old.mDescC == c->mDescC) {
                    kept = &old;
                    break;
                }
            merged.PushBack(*kept);
        }
        list = merged;
    };
    mergeConstants(mVertexConstants[slot], vertexConstants);
    mergeConstants(mPixelConstants[slot], pixelConstants);
    Array<ShaderTextureBinding> merged;
    for (const ShaderTextureBinding* t : textures) {
        const ShaderTextureBinding* kept = t;
        for (const ShaderTextureBinding& old : mTextures[slot])
            if (old.mName == t->mName && old.mDescB == t->mDescB) {
                kept = &old;
                break;
            }
        merged.PushBack(*kept);
    }
    mTextures[slot] = merged;
}

void Material::SerializeParameterProperties(Archive& archive) {
    Array<ShaderConstant*> vertex;
    Array<ShaderConstant*> pixel;
    Array<ShaderTextureBinding*> textures;
    GatherFirstOfEachName(vertex, mVertexConstants);
    GatherFirstOfEachName(pixel, mPixelConstants);
    GatherFirstOfEachName(textures, mTextures);
    for (ShaderConstant* c : vertex) SerializeConstantProperty(archive, "VS:", *c);
    for (ShaderConstant* c : pixel) SerializeConstantProperty(archive, "PS:", *c);
    for (ShaderTextureBinding* t : textures) SerializeTextureProperty(archive, *t);
    // A parameter several slots share is one property with one value.
    auto copyConstants = [](const Array<ShaderConstant*>& working, Array<ShaderConstant>* lists) {
        for (const ShaderConstant* c : working)
            for (uint32 slot = 0; slot < kSlotCount; ++slot)
                for (ShaderConstant& other : lists[slot])
                    if (&other != c && other.mName == c->mName) other.mDefault = c->mDefault;
    };
    copyConstants(vertex, mVertexConstants);
    copyConstants(pixel, mPixelConstants);
    for (const ShaderTextureBinding* t : textures)
        for (uint32 slot = 0; slot < kSlotCount; ++slot)
            for (ShaderTextureBinding& other : mTextures[slot])
                if (&other != t && other.mName == t->mName) other.mTexture = t->mTexture;
}

// ---- parameters by name ----

float Material::GetParam(const char* name, int32 component) const {
    if (!name) return kNoValue;
    for (uint32 slot = 0; slot < kSlotCount; ++slot)
        for (const Array<ShaderConstant>* list : {&mVertexConstants[slot], &mPixelConstants[slot]})
            for (const ShaderConstant& c : *list) {
                const char* own = c.mName.c_str();
                if (!own || std::strcmp(own, name) != 0) continue;
                switch (component) {
                    case 1:
                        return c.mDefault.x;
                    case 2:
                        return c.mDefault.y;
                    case 3:
                        return c.mDefault.z;
                    default:
                        return c.mDefault.w;
                }
            }
    return kNoValue;
}

void Material::SetParam(const char* name, float x, float y, float z, float w) {
    if (!name) return;
    const float values[4] = {x, y, z, w};
    SetParamValues(Symbol(name), values, 4);
}

void Material::SetParamValues(Symbol name, const float* values, int32 count) {
    if (!values || count <= 0) return;
    if (count > 4) count = 4;
    auto apply = [&](Array<ShaderConstant>& list) {
        for (ShaderConstant& c : list) {
            if (c.mName != name) continue;
            float* target = &c.mDefault.x;
            for (int32 k = 0; k < count; ++k)
                if (values[k] < kNoValue) target[k] = values[k];
            return;
        }
    };
    for (uint32 slot = 0; slot < kSlotCount; ++slot) {
        apply(mVertexConstants[slot]);
        apply(mPixelConstants[slot]);
    }
}

const ShaderConstant& Material::FindParam(Symbol name) const {
    for (uint32 slot = 0; slot < kSlotCount; ++slot)
        for (const Array<ShaderConstant>* list : {&mVertexConstants[slot], &mPixelConstants[slot]})
            for (const ShaderConstant& c : *list)
                if (c.mName == name) return c;
    static const ShaderConstant empty;
    return empty;
}

void Material::SetTexture(Symbol name, const TypeRes& texture) {
    for (uint32 slot = 0; slot < kSlotCount; ++slot)
        for (ShaderTextureBinding& t : mTextures[slot])
            if (t.mName == name) {
                t.mTexture = texture;
                break;
            }
}

const TypeRes& Material::GetTextureRef(Symbol name) const {
    for (uint32 slot = 0; slot < kSlotCount; ++slot)
        for (const ShaderTextureBinding& t : mTextures[slot])
            if (t.mName == name) return t.mTexture;
    static const TypeRes none;
    return none;
}

void Material::InheritFrom(const Material* source) {
    if (!source) {
        if (!mSavedOptions.IsEmpty()) CopySymbols(mShaderOptions, mSavedOptions);
        // Clear gives the storage back.
        mSavedOptions.Clear();
        return;
    }
    if (source == this) return;
    if (mSavedOptions.IsEmpty()) CopySymbols(mSavedOptions, mShaderOptions);
    CopySymbols(mShaderOptions, mSavedOptions);
    for (const Symbol& option : source->mShaderOptions) mShaderOptions.PushBack(option);
    mAlphaTest = false;
    for (const ShaderTextureBinding& t : source->mTextures[0]) SetTexture(t.mName, t.mTexture);
    if (source->mAlphaTest) {
        mAlphaTest = true;
        mAlphaTestValue = source->mAlphaTestValue;
    }
    mShadowBias = source->mShadowBias;
    mFrontFaceShadow = source->mFrontFaceShadow;
    for (const ShaderConstant& c : source->mVertexConstants[0])
        SetParamValues(c.mName, &c.mDefault.x, int32(c.mWordC > 4 ? 4 : c.mWordC));
    for (const ShaderConstant& c : source->mPixelConstants[0])
        SetParamValues(c.mName, &c.mDefault.x, int32(c.mWordC > 4 ? 4 : c.mWordC));
    SetUserFlag(true);
}

// ---- permutations and the cooked header ----

TypeRes Material::GetPermutation(uint32 slot, const Array<Symbol>& options) const {
    if (slot >= kSlotCount) return TypeRes();
    if (slot == uint32(kDeferredPass) && !gUseDeferred.Get()) return TypeRes();
    Shader* shader = LoadedShader(slot);
    if (!shader || shader->mPermutable) return TypeRes();
    Array<Symbol> remaining = options;
    const ShaderKeyCondition request{KeyOfOptions(*shader, options), OwnKeyMask(*shader)};
    const uint64 resolved = shader->ResolveKey(8, request, remaining);
    const ObjectType* type = shader->GetType();
    if (!type) return TypeRes();
    const String path = MakeShaderPermutationName(type->GetScope(), type->GetName(), resolved);
    TypeRes reference;
    gResourceMgr->ResolveByPath(reference, path, ShaderPermutation::GetTypeDesc());
    return reference;
}

uint32 Material::GetVersion() const { return kVersion; }
bool Material::IsCached() const { return true; }
bool Material::UsesSourceFiles() const { return false; }
bool Material::CooksAtLoad() const { return true; }
bool Material::CooksFromTypeText() const { return true; }

bool Material::GatherSourceFiles(Array<ScopedPath>& files) {
    ResourceMgr& manager = ResourceMgr::Get();
    for (uint32 slot = 0; slot < kSlotCount; ++slot) {
        ResourceEntry* entry = manager.FindEntry(mShaders[slot].GetType());
        if (!entry) continue;
        for (const ScopedPath& file : manager.GatherSourceFiles(*entry)) {
            bool present = false;
            for (const ScopedPath& known : files) present |= known == file;
            if (!present) files.PushBack(file);
        }
    }
    return true;
}

namespace {

// Reads a C string of the header (at most the archive's string limit).
bool ReadHeaderCString(Archive& archive, String& out) {
    out.Clear();
    for (uint32 length = 0; length <= kArchiveMaxStringLength; ++length) {
        char c = 0;
        const uint32 mark = archive.RefusedMark();
        archive.SerializeBytes(&c, 1);
        if (archive.HasFailed() || archive.RefusedMark() != mark) return false;
        if (c == '\0') return true;
        out += c;
    }
    archive.Fail(kArchiveFailed);
    return false;
}

}  // namespace

bool Material::ResolvePermutations() {
    for (uint32 slot = 0; slot < kSlotCount; ++slot) {
        Shader* shader = mShaders[slot].GetAs<Shader>();
        if (mShaders[slot].GetType() && (!shader || !EnsureLoaded(*shader))) return false;
    }
    ReadPendingProperties();
    const Array<Symbol> vertexOptions = ProgramOptions("_VERTEX", mShaderOptions);
    const Array<Symbol> pixelOptions = ProgramOptions("_PIXEL", mShaderOptions);
    for (uint32 slot = 0; slot < kSlotCount; ++slot) {
        mVertexPermutations[slot] = GetPermutation(slot, vertexOptions);
        mPixelPermutations[slot] = GetPermutation(slot, pixelOptions);
    }
    return true;
}

bool Material::LoadFromSource() { return ResolvePermutations(); }

bool Material::WriteCacheHeaders(const CacheHeaderWriters& writers) {
    // Every slot is checked before anything is written: a material whose
    // shader cannot be loaded leaves no half-written header.
    if (!ResolvePermutations()) return false;
    if (!ResourceBase::WriteCacheHeaders(writers)) return false;
    for (uint32 platform = 0; platform < CacheHeaderWriters::kPlatformCount; ++platform) {
        Archive* archive = writers.mArchives[platform];
        if (!archive) continue;
        if (platform == 0) {
            uint32 count = uint32(mShaderOptions.Size());
            archive->SerializeUInt32(count);
            for (Symbol& option : mShaderOptions) {
                String text(option.c_str());
                // A C string: the characters and a terminator.
                archive->SerializeBytes(const_cast<char*>(text.CStr()), text.Length() + 1);
            }
            for (uint32 slot = 0; slot < kSlotCount; ++slot) {
                SerializeHeaderRef(*archive, mShaders[slot], Shader::GetTypeDesc());
                Shader* shader = mShaders[slot].GetAs<Shader>();
                bool permutable = shader && shader->mPermutable;
                archive->SerializeBool(permutable);
            }
        }
        for (uint32 slot = 0; slot < kSlotCount; ++slot)
            SerializeHeaderRef(*archive, mVertexPermutations[slot], ShaderPermutation::GetTypeDesc());
        for (uint32 slot = 0; slot < kSlotCount; ++slot)
            SerializeHeaderRef(*archive, mPixelPermutations[slot], ShaderPermutation::GetTypeDesc());
    }
    return true;
}


void Material::ReadPendingProperties() {
    if (!mParametersPending) return;
    mParametersPending = false;
    for (uint32 slot = 0; slot < kSlotCount; ++slot)
        if (Shader* shader = mShaders[slot].GetAs<Shader>()) EnsureLoaded(*shader);
    // The named type's own text once more, now that its shaders declare
    // their options and parameters.
    ObjectType* type = GetType();
    if (type && !type->IsClass()) {
        const String text = type->GetPropertyText();
        if (!text.IsEmpty()) ObjectTypeRegistry::Get().ParsePropertyText(type, text, this, 0);
    }
}

bool Material::SerializeCacheHeader(Archive& archive) {
    if (!ResourceBase::SerializeCacheHeader(archive)) return false;
    ReadPendingProperties();
    // The option list: the same options in any order.
    uint32 count = 0;
    archive.SerializeUInt32(count);
    if (archive.HasFailed()) return false;
    // Every option takes at least its terminator.
    if (count > archive.GetElementRoom()) {
        archive.Fail(kArchiveTruncated);
        return false;
    }
    if (count != mShaderOptions.Size()) {
        archive.Fail(kArchiveOutdated);
        return false;
    }
    Array<Symbol> pending;
    CopySymbols(pending, mShaderOptions);
    for (uint32 i = 0; i < count; ++i) {
        String text;
        if (!ReadHeaderCString(archive, text)) return false;
        const int32 at = IndexOfSymbol(pending, Symbol(text.CStr()));
        if (at < 0) {
            archive.Fail(kArchiveOutdated);
            return false;
        }
        pending.Erase(pending.begin() + at);
    }
    for (uint32 slot = 0; slot < kSlotCount; ++slot) {
        TypeRes stored;
        SerializeHeaderRef(archive, stored, Shader::GetTypeDesc());
        bool permutable = false;
        archive.SerializeBool(permutable);
        if (archive.HasFailed()) return false;
        if (stored.GetType() != mShaders[slot].GetType()) {
            archive.Fail(kArchiveOutdated);
            return false;
        }
        Shader* shader = mShaders[slot].GetAs<Shader>();
        if (permutable != (shader && shader->mPermutable)) {
            archive.Fail(kArchiveOutdated);
            return false;
        }
    }
    for (uint32 slot = 0; slot < kSlotCount; ++slot)
        SerializeHeaderRef(archive, mVertexPermutations[slot], ShaderPermutation::GetTypeDesc());
    for (uint32 slot = 0; slot < kSlotCount; ++slot)
        SerializeHeaderRef(archive, mPixelPermutations[slot], ShaderPermutation::GetTypeDesc());
    if (archive.GetError() != kArchiveOk && archive.GetError() != kArchiveWarnings) return false;
    // Staleness: a shader slot changed since the properties were last read.
    // (A shader or permutation that failed to load leaves the header as it
    // is: cooking it again would not mend it, and the drivers fall back.)
    const bool stale = mChangedShaders;
    for (uint32 slot = 0; slot < kSlotCount; ++slot)
        for (const ShaderTextureBinding& t : mTextures[slot]) {
            if (IsReservedTextureName(t.mName)) continue;
            const Texture* texture = t.mTexture.GetAs<Texture>();
            if (!texture || texture->GetState() == kResourceFailed) continue;
            if (texture->GetState() != kResourceLoaded || IsStreamedTexture(*texture)) mNeedsRefresh = true;
        }
    return !stale;
}

// ---- the rest ----

void Material::OnResourceChanged(ObjectType*) { mNeedsRefresh = true; }
void Material::GetFrameAtTime(float, Material*&) {}
void Material::SetAnimationTime(float) {}
void Material::SetUserFlag(bool on) { mUserFlag = on; }

uint32 Material::GetBlendPassFlags() {
    if (GetState() == kResourceUnloaded || GetState() == kResourceLoading) Load();
    if (GetState() != kResourceLoaded) return 0;
    return ::GetBlendPassFlags(mBlend, mDepthWrite);
}

MaterialPassInfo Material::GetPassInfo(int32 pass) const {
    MaterialPassInfo info;
    info.mBlend = mBlend;
    info.mCanLight = mCanLight;
    info.mCastShadow = mCastShadow;
    info.mEmissive = mEmissive;
    info.mShadowOnly = mShadowOnly;
    info.mDepthWrite = mDepthWrite;
    info.mEdgeHighlight = mEdgeHighlight;
    info.mCullInMirrors = mCullInMirrors;
    info.mSlotHasShader = pass >= 0 && pass < int32(kSlotCount) && mShaders[pass].GetType() != nullptr;
    return info;
}

bool Material::IsReservedTextureName(Symbol name) {
    static const Symbol kReserved[] = {Symbol("s0"),       Symbol("s1"),       Symbol("Depth"),   Symbol("DistortionMotion"),
                                       Symbol("Blurred"), Symbol("Surface1"), Symbol("DOFScene")};
    for (const Symbol& reserved : kReserved)
        if (reserved == name) return true;
    return false;
}

Archive& ReadMaterialRes(TypeRes& reference, Archive& archive) {
    return SerializeMaterialRef(archive, reference, Material::GetTypeDesc());
}

Archive& SerializeGraphicsResRef(Archive& archive, TypeRes& reference, const ObjectType* required) {
    return SerializeMaterialRef(archive, reference, required);
}

MaterialRes::MaterialRes(const String& path) {
    gResourceMgr->ResolveByPath(*this, path, Material::GetTypeDesc());
    if (Material* material = Get()) material->Load();
}
