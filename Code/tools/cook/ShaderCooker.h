#pragma once
// The shader cooker: turns a shader source "<name>.hlsl" into the cache
// entries of its Shader and of its ShaderPermutation resources.
//
// A source is GLSL ES 1.00 text for both stages, without a "#version" line
// (the drivers' stage headers bring it), plus a manifest in lines that begin
// with "//!" (anywhere in the file; a manifest line is a comment to GLSL):
//
//   //! option NAME
//         an own boolean option: the next free own key bit, from bit 1 up to
//         bit 22, in the order the options are declared.
//   //! group NAME OPTION...
//         own options of which at most one is set: a field of the next free
//         own bits wide enough for codes 0 (none of them) to the count, the
//         options taking codes 1, 2, ... in the order listed.
//   //! global NAME
//         a global key option the text reacts to (one of the key layout's,
//         such as _LIGHT_MAP or _VT_SKELETAL); its key field becomes a variant
//         of the programs.
//   //! requires OPTION CONDITION...
//         OPTION may be used only when at least one condition holds on a
//         material's request.
//   //! constant NAME COMPONENTS [X Y Z W] [kind K] [if CONDITION...]
//         a material constant of 1 to 4 floats with its default value and the
//         material value kind K (default 0).
//   //! sampler NAME KIND [if CONDITION...]
//         a material texture of texture kind KIND.
//   //! engine NAME OPCODE [ARGUMENT] [if CONDITION...]
//         a constant the driver fills itself by the engine-constant OPCODE.
//   //! engine_sampler NAME SOURCE [ARGUMENT [KIND]] [if CONDITION...]
//         a texture the driver binds itself from SOURCE.
//
// A CONDITION is an option name (own, global, "_VERTEX" or "_PIXEL"), or the
// name with a leading "!" for "not set"; the conditions after "if" must all
// hold. Constants take registers in declaration order (engine constants
// first), textures units likewise. Anything else in a manifest line, an
// unknown name or a repeated one is an error that stops the cook.
//
// Each program is the text with "#define NAME 1" for the options its key
// sets ("_VERTEX" or "_PIXEL" among them) and a "#line 1" in front. The
// cooker compiles every combination of own options with every variant, for
// both stages, with the GL ES 2 stage headers, and refuses the source with
// the compiler's log when one fails. A permutable shader stores all of them;
// a permutation stores the programs of its key (the key's low word fixes the
// own options and the global options below bit 32; the global options above
// it and the program kind select by the variant table). Entries are made for
// the GL platform (7) and for runs without a driver (0).
#include "Base/Array.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Types.h"
#include "graphics/resources/shaders/ShaderKeys.h"

class Archive;
class ResourceBase;
class Shader;
class ShaderPermutation;
struct ScopedPath;

// Most compilations a source may ask for (combinations times variants times
// stages); a source asking more is refused.
constexpr uint32 kShaderCookMaxPrograms = 4096;

struct ShaderManifestItem {
    Symbol mName;
    ShaderKeyCondition mCondition;  // the conditions after "if"
    uint32 mComponents = 4;
    float mDefault[4] = {};
    int32 mKind = 0;
    int32 mOpcode = 0;
    uint32 mArgument = 0;
};

struct ShaderManifest {
    Array<Symbol> mOptions;            // own boolean options, in declaration order
    Array<ShaderOptionGroup> mGroups;  // own option groups
    Array<ShaderKeyEntry> mOwn;        // every own option with its key bits, in declaration order
    uint32 mOwnBits = 0;               // own key bits given out (from bit 1 up)
    Array<Symbol> mGlobals;
    Array<ShaderOptionRequirement> mRequirements;
    Array<ShaderManifestItem> mConstants;
    Array<ShaderManifestItem> mSamplers;
    Array<ShaderManifestItem> mEngineConstants;
    Array<ShaderManifestItem> mEngineSamplers;
    String mBody;  // the GLSL text, manifest lines left empty

    // Value and mask of an option the manifest may name (own, global,
    // "_VERTEX", "_PIXEL"); false for an unknown name.
    bool FindOption(Symbol name, uint64& value, uint64& mask) const;
};

// Parses a source text. False with error set ("line N: ...") when the
// manifest is malformed or the text carries a "#version" line.
bool ParseShaderManifest(const String& source, ShaderManifest& out, String& error);

// Compiles one stage's text behind its stage header (GLSL ES 1.00). False
// with the compiler's log.
bool CheckShaderStage(const String& text, bool pixel, String& log);

// The text of the program for a key: its defines, then the body.
String MakeShaderProgramText(const ShaderManifest& manifest, uint64 key);

// Fills a shader (its permutable property set) from a manifest, checking
// every program; the driver data holds the programs when it is permutable.
bool BuildShaderFromManifest(const ShaderManifest& manifest, Shader& shader, String& error);
// Fills a permutation of key (its low word) from its shader's manifest.
bool BuildPermutationFromManifest(const ShaderManifest& manifest, uint32 key, ShaderPermutation& permutation,
                                  String& error);

// The converter of ContentCookers: Shader and ShaderPermutation resources.
bool HandlesShaderSources(const ResourceBase& resource);
bool CookShaderSource(ResourceBase& resource, const Array<ScopedPath>& sources, int32 platform, Archive& header,
                      Array<uint8>& body, Array<uint8>& extra);
