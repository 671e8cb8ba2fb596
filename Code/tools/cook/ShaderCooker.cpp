#include "tools/cook/ShaderCooker.h"

#include <glslang/Include/glslang_c_interface.h>
#include <glslang/Public/resource_limits_c.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Base/Log.h"
#include "Base/Memory.h"
#include "Base/Platform/FileSystem.h"
#include "graphics/resources/shaders/Shader.h"
#include "graphics/resources/shaders/ShaderPermutation.h"
#include "resources/ResourceMgr.h"
#include "resources/ResourceRef.h"
#include "types/Archive.h"
#include "types/ObjectType.h"
#include "types/TextFile.h"

namespace {

// The stage headers the GL drivers put in front of every program.
const char kVertexHeader[] = "#version 100\nprecision mediump float;\n";
const char kPixelHeader[] = "#version 100\nprecision mediump float;\nprecision mediump int;\n";

constexpr uint32 kFirstOwnBit = 1;
constexpr uint32 kOwnOptionMax = kShaderOwnKeyBitsMax - kFirstOwnBit;  // bits 1 to 22
// Variant bits a permutable shader or a permutation may select by (the
// variant table has one word per combination of them).
constexpr uint32 kMaxVariantBits = 12;

// ---- manifest lines ----------------------------------------------------------------

void SplitWords(const char* first, const char* last, Array<String>& words) {
    words.Clear();
    const char* cursor = first;
    while (cursor < last) {
        while (cursor < last && (*cursor == ' ' || *cursor == '\t' || *cursor == '\r')) ++cursor;
        const char* start = cursor;
        while (cursor < last && *cursor != ' ' && *cursor != '\t' && *cursor != '\r') ++cursor;
        if (cursor > start) {
            String word;
            word.Assign(start, uint32(cursor - start));
            words.PushBack(word);
        }
    }
}

bool ParseUInt(const String& word, uint32 limit, uint32& out) {
    if (word.Length() == 0) return false;
    char* end = nullptr;
    const unsigned long value = std::strtoul(word.CStr(), &end, 10);
    if (*end != 0 || value > limit || word.CStr()[0] == '-') return false;
    out = uint32(value);
    return true;
}

bool ParseFloat(const String& word, float& out) {
    char* end = nullptr;
    out = std::strtof(word.CStr(), &end);
    return word.Length() > 0 && *end == 0;
}

bool IsName(const String& word) {
    if (word.Length() == 0) return false;
    for (uint32 i = 0; i < word.Length(); ++i) {
        const char c = word.CStr()[i];
        const bool ok = c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (i > 0 && c >= '0' && c <= '9');
        if (!ok) return false;
    }
    return true;
}

class ManifestParser {
public:
    ManifestParser(ShaderManifest& out, String& error) : mOut(out), mError(error) {}

    bool Line(uint32 number, const Array<String>& words) {
        mLine = number;
        if (words.IsEmpty()) return Fail("an empty manifest line");
        const String& verb = words[0];
        if (verb == "option") return Option(words);
        if (verb == "group") return Group(words);
        if (verb == "global") return Global(words);
        if (verb == "requires") return Requires(words);
        if (verb == "constant") return Item(words, mOut.mConstants, kConstant);
        if (verb == "sampler") return Item(words, mOut.mSamplers, kSampler);
        if (verb == "engine") return Item(words, mOut.mEngineConstants, kEngine);
        if (verb == "engine_sampler") return Item(words, mOut.mEngineSamplers, kEngineSampler);
        return Fail("unknown manifest entry \"%s\"", verb.CStr());
    }

private:
    enum ItemKind { kConstant, kSampler, kEngine, kEngineSampler };

    bool Fail(const char* format, const char* argument = "") {
        char text[256];
        std::snprintf(text, sizeof(text), format, argument);
        char prefix[32];
        std::snprintf(prefix, sizeof(prefix), "line %u: ", mLine);
        mError.Clear();
        mError.AppendCStr(prefix);
        mError.AppendCStr(text);
        return false;
    }

    bool NewName(const String& word) {
        if (!IsName(word)) return Fail("\"%s\" is not a name", word.CStr());
        uint64 value;
        uint64 mask;
        if (mOut.FindOption(Symbol(word), value, mask) && mask != 1)
            return Fail("option \"%s\" is declared twice", word.CStr());
        for (const ShaderOptionGroup& group : mOut.mGroups)
            if (group.mName == Symbol(word)) return Fail("\"%s\" is declared twice", word.CStr());
        return true;
    }

    bool NewOwnName(const String& word) {
        if (!NewName(word)) return false;
        if (word.CStr()[0] == '_')
            return Fail("own option \"%s\" starts with \"_\" (kept for global options)", word.CStr());
        return true;
    }

    // The next width own bits, or false when the key has no more.
    bool TakeOwnBits(uint32 width, uint64& lowBit) {
        if (mOut.mOwnBits + width > kOwnOptionMax) return Fail("more own options than the key has bits for");
        lowBit = uint64(1) << (kFirstOwnBit + mOut.mOwnBits);
        mOut.mOwnBits += width;
        return true;
    }

    bool Option(const Array<String>& words) {
        if (words.Size() != 2) return Fail("option takes one name");
        if (!NewOwnName(words[1])) return false;
        uint64 bit = 0;
        if (!TakeOwnBits(1, bit)) return false;
        mOut.mOptions.PushBack(Symbol(words[1]));
        mOut.mOwn.PushBack(ShaderKeyEntry{Symbol(words[1]), bit, bit});
        return true;
    }

    bool Group(const Array<String>& words) {
        if (words.Size() < 3) return Fail("group takes a name and at least one option");
        if (!NewOwnName(words[1])) return false;
        for (uint32 i = 2; i < words.Size(); ++i) {
            if (!NewOwnName(words[i])) return false;
            for (uint32 j = 2; j < i; ++j)
                if (words[j] == words[i]) return Fail("option \"%s\" is declared twice", words[i].CStr());
        }
        const uint32 count = uint32(words.Size()) - 2;
        uint32 width = 0;
        while ((uint64(1) << width) < uint64(count) + 1) ++width;
        uint64 lowBit = 0;
        if (!TakeOwnBits(width, lowBit)) return false;
        const uint64 mask = ((uint64(1) << width) - 1) * lowBit;
        ShaderOptionGroup& group = mOut.mGroups.EmplaceBack();
        group.mName = Symbol(words[1]);
        group.mReservesNone = true;
        for (uint32 code = 1; code <= count; ++code) {
            const Symbol option(words[code + 1]);
            group.mOptions.PushBack(option);
            mOut.mOwn.PushBack(ShaderKeyEntry{option, uint64(code) * lowBit, mask});
        }
        return true;
    }

    bool Global(const Array<String>& words) {
        if (words.Size() != 2) return Fail("global takes one name");
        if (!NewName(words[1])) return false;
        const Symbol name(words[1]);
        const ShaderKeyAssignment* assignment = GetShaderKeyLayout().Find(name);
        if (!assignment || assignment->mMask == 1) return Fail("\"%s\" is not a global key option", words[1].CStr());
        mOut.mGlobals.PushBack(name);
        return true;
    }

    bool Condition(const String& word, ShaderKeyCondition& condition) {
        const bool negated = word.Length() > 1 && word.CStr()[0] == '!';
        const Symbol name(negated ? word.CStr() + 1 : word.CStr());
        uint64 value;
        uint64 mask;
        if (!mOut.FindOption(name, value, mask)) return Fail("unknown option \"%s\" in a condition", word.CStr());
        if (negated && value == 0) return Fail("\"%s\" cannot be negated", word.CStr());
        condition.mValue = negated ? 0 : value;
        condition.mMask = mask;
        return true;
    }

    bool Requires(const Array<String>& words) {
        if (words.Size() < 3) return Fail("requires takes an option and at least one condition");
        const Symbol option(words[1]);
        uint64 value;
        uint64 mask;
        if (!mOut.FindOption(option, value, mask)) return Fail("unknown option \"%s\"", words[1].CStr());
        for (const ShaderOptionRequirement& requirement : mOut.mRequirements)
            if (requirement.mOption == option) return Fail("\"%s\" has two requires lines", words[1].CStr());
        ShaderOptionRequirement requirement;
        requirement.mOption = option;
        for (uint32 i = 2; i < words.Size(); ++i) {
            ShaderKeyCondition condition;
            if (!Condition(words[i], condition)) return false;
            requirement.mConditions.PushBack(condition);
        }
        mOut.mRequirements.PushBack(requirement);
        return true;
    }

    // NAME, the kind's numbers, then optionally "if" and conditions.
    bool Item(const Array<String>& words, Array<ShaderManifestItem>& list, ItemKind kind) {
        if (words.Size() < 3 || !IsName(words[1])) return Fail("\"%s\" takes a name and its values", words[0].CStr());
        ShaderManifestItem item;
        item.mName = Symbol(words[1]);
        for (const Array<ShaderManifestItem>* others :
             {&mOut.mConstants, &mOut.mSamplers, &mOut.mEngineConstants, &mOut.mEngineSamplers})
            for (const ShaderManifestItem& other : *others)
                if (other.mName == item.mName) return Fail("\"%s\" is declared twice", words[1].CStr());
        uint32 end = 2;
        while (end < words.Size() && !(words[end] == "if")) ++end;
        Array<String> values;
        for (uint32 i = 2; i < end; ++i) values.PushBack(words[i]);
        if (!Values(values, item, kind)) return false;
        if (end < words.Size()) {
            if (end + 1 == words.Size()) return Fail("\"if\" without conditions");
            for (uint32 i = end + 1; i < words.Size(); ++i) {
                ShaderKeyCondition condition;
                if (!Condition(words[i], condition)) return false;
                if ((item.mCondition.mMask & condition.mMask) != 0)
                    return Fail("two conditions on the same key field for \"%s\"", words[1].CStr());
                item.mCondition.mValue |= condition.mValue;
                item.mCondition.mMask |= condition.mMask;
            }
        }
        list.PushBack(item);
        return true;
    }

    bool Values(const Array<String>& values, ShaderManifestItem& item, ItemKind kind) {
        uint32 number = 0;
        switch (kind) {
            case kConstant: {
                if (!ParseUInt(values[0], 4, item.mComponents) || item.mComponents == 0)
                    return Fail("constant components must be 1 to 4");
                uint32 i = 1;
                uint32 component = 0;
                for (; i < values.Size() && !(values[i] == "kind"); ++i) {
                    if (component >= 4 || !ParseFloat(values[i], item.mDefault[component++]))
                        return Fail("bad constant default \"%s\"", values[i].CStr());
                }
                if (i < values.Size()) {
                    if (i + 2 != values.Size() || !ParseUInt(values[i + 1], 255, number))
                        return Fail("kind takes one number from 0 to 255");
                    item.mKind = int32(number);
                }
                return true;
            }
            case kSampler:
                if (values.Size() != 1 || !ParseUInt(values[0], 255, number)) return Fail("sampler takes its kind");
                item.mKind = int32(number);
                return true;
            case kEngine:
                if (values.Size() > 2 || !ParseUInt(values[0], 255, number)) return Fail("engine takes an opcode");
                item.mOpcode = int32(number);
                if (values.Size() == 2 && !ParseUInt(values[1], 255, item.mArgument))
                    return Fail("engine argument must be 0 to 255");
                return true;
            case kEngineSampler:
                if (values.Size() > 3 || !ParseUInt(values[0], 255, number))
                    return Fail("engine_sampler takes a source kind");
                item.mOpcode = int32(number);
                if (values.Size() >= 2 && !ParseUInt(values[1], 255, item.mArgument))
                    return Fail("engine_sampler argument must be 0 to 255");
                if (values.Size() == 3) {
                    if (!ParseUInt(values[2], 255, number)) return Fail("engine_sampler kind must be 0 to 255");
                    item.mKind = int32(number);
                }
                return true;
        }
        return false;
    }

    ShaderManifest& mOut;
    String& mError;
    uint32 mLine = 0;
};

// ---- variants ------------------------------------------------------------------------

// One key field the programs vary over and the values it takes.
struct VariantField {
    uint64 mMask = 0;
    Array<uint64> mValues;
};

void AddFieldValue(Array<VariantField>& fields, uint64 mask, uint64 value) {
    for (VariantField& field : fields) {
        if (field.mMask != mask) continue;
        for (uint64 known : field.mValues)
            if (known == value) return;
        field.mValues.PushBack(value);
        return;
    }
    VariantField& field = fields.EmplaceBack();
    field.mMask = mask;
    field.mValues.PushBack(0);
    if (value != 0) field.mValues.PushBack(value);
}

// The program kind, then (when takeOwn) every own option, then the fields of
// the declared global options that keep passes (all of them, or those above
// the low key word).
void CollectFields(const ShaderManifest& manifest, bool takeOwn, bool highGlobalsOnly, Array<VariantField>& fields) {
    fields.Clear();
    AddFieldValue(fields, 1, 1);
    if (takeOwn)
        for (const ShaderKeyEntry& own : manifest.mOwn) AddFieldValue(fields, own.mMask, own.mValue);
    const ShaderKeyLayout& layout = GetShaderKeyLayout();
    for (Symbol global : manifest.mGlobals) {
        const ShaderKeyAssignment* assignment = layout.Find(global);
        if (highGlobalsOnly && (assignment->mMask & 0xFFFFFFFFull) != 0) continue;
        AddFieldValue(fields, assignment->mMask, assignment->mValue);
    }
}

uint64 CountCombinations(const Array<VariantField>& fields) {
    uint64 count = 1;
    for (const VariantField& field : fields) {
        count *= field.mValues.Size();
        if (count > kShaderCookMaxPrograms) return count;
    }
    return count;
}

// Calls visit(key) for base OR every combination of the fields' values.
template <class Visit>
bool ForEachCombination(const Array<VariantField>& fields, uint64 base, Visit&& visit) {
    Array<uint32> counters;
    counters.Resize(fields.Size());
    for (uint32& counter : counters) counter = 0;
    for (;;) {
        uint64 key = base;
        for (uint32 i = 0; i < fields.Size(); ++i) key |= fields[i].mValues[counters[i]];
        if (!visit(key)) return false;
        uint32 i = 0;
        for (; i < fields.Size(); ++i) {
            if (++counters[i] < fields[i].mValues.Size()) break;
            counters[i] = 0;
        }
        if (i == fields.Size()) return true;
    }
}

uint32 CountBits(uint64 mask) {
    uint32 bits = 0;
    for (; mask; mask &= mask - 1) ++bits;
    return bits;
}

void AppendError(String& error, const char* text) {
    error.Clear();
    error.AppendCStr(text);
}

// Compiles the program of every key the fields give; programs collects the
// texts (in visiting order) when asked, and table maps each key's compact
// index to its program.
bool CompilePrograms(const ShaderManifest& manifest, const Array<VariantField>& fields, uint64 base,
                     ShaderDriverData* programs, Array<uint32>* table, uint64 variantMask, String& error) {
    if (CountCombinations(fields) > kShaderCookMaxPrograms) {
        AppendError(error, "the source asks for more programs than a shader may have");
        return false;
    }
    if (table) {
        if (CountBits(variantMask) > kMaxVariantBits) {
            AppendError(error, "the programs vary over more key bits than a variant table may hold");
            return false;
        }
        table->Resize(size_t(1) << CountBits(variantMask));
        for (uint32& entry : *table) entry = 0xFFFFFFFFu;
    }
    return ForEachCombination(fields, base, [&](uint64 key) {
        const String text = MakeShaderProgramText(manifest, key);
        String log;
        if (!CheckShaderStage(text, (key & 1) != 0, log)) {
            error.Clear();
            error.AppendCStr((key & 1) ? "the pixel program" : "the vertex program");
            char hex[40];
            std::snprintf(hex, sizeof(hex), " of key 0x%llX does not compile:\n", static_cast<unsigned long long>(key));
            error.AppendCStr(hex);
            error.Append(log);
            return false;
        }
        if (programs) {
            if (table) (*table)[CompactKeyBits(key, variantMask, 64)] = programs->GetEntryCount();
            programs->AddSource(text);
        }
        return true;
    });
}

void FinishDriverSizes(const ShaderDriverData& data, uint32& entryCount, uint32* dataSize) {
    entryCount = data.GetEntryCount();
    dataSize[0] = uint32(data.mBytes.Size());
    dataSize[1] = dataSize[0] + 4 * entryCount;
}

ShaderConstant MakeConstant(const ShaderManifestItem& item, uint32 reg, bool engine) {
    ShaderConstant constant;
    constant.mName = item.mName;
    constant.mCondValue = item.mCondition.mValue;
    constant.mCondMask = item.mCondition.mMask;
    constant.mFlags = 1;
    constant.mDescB = reg;
    if (engine) {
        constant.mDescA = item.mOpcode;
        constant.mDescC = item.mArgument;
        constant.mWordC = 4;
    } else {
        constant.mDefault = Vector(item.mDefault[0], item.mDefault[1], item.mDefault[2], item.mDefault[3]);
        constant.mWordC = item.mComponents;
        constant.mDescD = item.mKind;
    }
    return constant;
}

ShaderTextureBinding MakeTexture(const ShaderManifestItem& item, uint32 unit, bool engine) {
    ShaderTextureBinding texture;
    texture.mName = item.mName;
    texture.mCondValue = item.mCondition.mValue;
    texture.mCondMask = item.mCondition.mMask;
    texture.mFlags = 1;
    texture.mDescB = unit;
    texture.mDescD = item.mKind;
    if (engine) {
        texture.mDescA = item.mOpcode;
        texture.mDescC = item.mArgument;
    }
    return texture;
}

// The body, then the header with the platform's sizes: the body's bytes
// and its driver bytes.
template <class Cooked>
void WriteCookedEntry(Cooked& cooked, int32 platform, Archive& header, Array<uint8>& body) {
    cooked.WriteCookedBody(body);
    cooked.mPlatformSizes[platform * 2] = uint32(body.Size());
    cooked.mPlatformSizes[platform * 2 + 1] = cooked.mDriverDataSize[1];
    cooked.WriteCookedHeader(header);
}

bool EnsureGlslang() {
    static const bool sReady = glslang_initialize_process() != 0;
    return sReady;
}

}  // namespace

// ---- manifest --------------------------------------------------------------------------

bool ShaderManifest::FindOption(Symbol name, uint64& value, uint64& mask) const {
    for (const ShaderKeyEntry& own : mOwn) {
        if (own.mOption != name) continue;
        value = own.mValue;
        mask = own.mMask;
        return true;
    }
    const ShaderKeyAssignment* assignment = GetShaderKeyLayout().Find(name);
    if (!assignment) return false;
    bool declared = assignment->mMask == 1;  // "_VERTEX", "_PIXEL"
    for (Symbol global : mGlobals) declared = declared || global == name;
    if (!declared) return false;
    value = assignment->mValue;
    mask = assignment->mMask;
    return true;
}

bool ParseShaderManifest(const String& source, ShaderManifest& out, String& error) {
    out = ShaderManifest();
    error.Clear();
    ManifestParser parser(out, error);
    const char* text = source.CStr();
    const char* end = text + source.Length();
    uint32 number = 0;
    Array<String> words;
    for (const char* line = text; line < end;) {
        const char* next = static_cast<const char*>(std::memchr(line, '\n', size_t(end - line)));
        const char* lineEnd = next ? next : end;
        ++number;
        const char* first = line;
        while (first < lineEnd && (*first == ' ' || *first == '\t')) ++first;
        if (lineEnd - first >= 3 && std::strncmp(first, "//!", 3) == 0) {
            SplitWords(first + 3, lineEnd, words);
            if (!parser.Line(number, words)) return false;
        } else {
            if (lineEnd - first >= 8 && std::strncmp(first, "#version", 8) == 0) {
                char message[64];
                std::snprintf(message, sizeof(message), "line %u: ", number);
                error.AppendCStr(message);
                error.AppendCStr("a source carries no \"#version\" line (the stage headers bring it)");
                return false;
            }
            out.mBody.Append(line, uint32(lineEnd - line));
        }
        out.mBody.AppendChar('\n');
        line = next ? next + 1 : end;
    }
    return true;
}

bool CheckShaderStage(const String& text, bool pixel, String& log) {
    log.Clear();
    if (!EnsureGlslang()) {
        log.AppendCStr("the GLSL compiler could not start");
        return false;
    }
    String code;
    code.AppendCStr(pixel ? kPixelHeader : kVertexHeader);
    code.Append(text);
    glslang_input_t input = {};
    input.language = GLSLANG_SOURCE_GLSL;
    input.stage = pixel ? GLSLANG_STAGE_FRAGMENT : GLSLANG_STAGE_VERTEX;
    input.client = GLSLANG_CLIENT_NONE;
    input.target_language = GLSLANG_TARGET_NONE;
    input.code = code.CStr();
    input.default_version = 100;
    input.default_profile = GLSLANG_ES_PROFILE;
    input.messages = GLSLANG_MSG_DEFAULT_BIT;
    input.resource = glslang_default_resource();
    glslang_shader_t* shader = glslang_shader_create(&input);
    if (!shader) {
        log.AppendCStr("the GLSL compiler could not be created");
        return false;
    }
    const bool ok = glslang_shader_preprocess(shader, &input) != 0 && glslang_shader_parse(shader, &input) != 0;
    if (!ok) {
        const char* info = glslang_shader_get_info_log(shader);
        log.AppendCStr(info ? info : "");
    }
    glslang_shader_delete(shader);
    return ok;
}

String MakeShaderProgramText(const ShaderManifest& manifest, uint64 key) {
    String text;
    text.AppendCStr((key & 1) ? "#define _PIXEL 1\n" : "#define _VERTEX 1\n");
    for (const ShaderKeyEntry& own : manifest.mOwn) {
        if ((key & own.mMask) != own.mValue) continue;
        text.AppendCStr("#define ");
        text.AppendCStr(own.mOption.c_str());
        text.AppendCStr(" 1\n");
    }
    const ShaderKeyLayout& layout = GetShaderKeyLayout();
    for (Symbol global : manifest.mGlobals) {
        const ShaderKeyAssignment* assignment = layout.Find(global);
        if ((key & assignment->mMask) != assignment->mValue) continue;
        text.AppendCStr("#define ");
        text.AppendCStr(global.c_str());
        text.AppendCStr(" 1\n");
    }
    // Compiler logs count the lines of the source file.
    text.AppendCStr("#line 1\n");
    text.Append(manifest.mBody);
    return text;
}

// ---- building -------------------------------------------------------------------------

bool BuildShaderFromManifest(const ShaderManifest& manifest, Shader& shader, String& error) {
    const ShaderKeyLayout& layout = GetShaderKeyLayout();
    for (Symbol option : manifest.mOptions) shader.mOptionListA.PushBack(option);
    for (const ShaderOptionGroup& group : manifest.mGroups) shader.mOptionGroupsA.PushBack(group);
    for (const ShaderKeyEntry& own : manifest.mOwn) shader.mKeyTable.PushBack(own);
    for (Symbol global : manifest.mGlobals) {
        const ShaderKeyAssignment* assignment = layout.Find(global);
        shader.mKeyTable.PushBack(ShaderKeyEntry{global, assignment->mValue, assignment->mMask});
    }
    shader.mKeyTable.PushBack(ShaderKeyEntry{Symbol("_VERTEX"), 0, 1});
    shader.mKeyTable.PushBack(ShaderKeyEntry{Symbol("_PIXEL"), 1, 1});
    SortShaderKeyTable(shader.mKeyTable);
    for (const ShaderOptionRequirement& requirement : manifest.mRequirements)
        shader.mOptionRequirements.PushBack(requirement);
    uint32 reg = 0;
    for (const ShaderManifestItem& item : manifest.mEngineConstants)
        shader.mDriverConstants.PushBack(MakeConstant(item, reg++, true));
    for (const ShaderManifestItem& item : manifest.mConstants)
        shader.mMaterialConstants.PushBack(MakeConstant(item, reg++, false));
    uint32 unit = 0;
    for (const ShaderManifestItem& item : manifest.mSamplers)
        shader.mMaterialTextures.PushBack(MakeTexture(item, unit++, false));
    for (const ShaderManifestItem& item : manifest.mEngineSamplers)
        shader.mDriverTextures.PushBack(MakeTexture(item, unit++, true));
    shader.mOwnKeyBits = uint8(kFirstOwnBit + manifest.mOwnBits);

    Array<VariantField> fields;
    CollectFields(manifest, true, false, fields);
    if (!shader.mPermutable) return CompilePrograms(manifest, fields, 0, nullptr, nullptr, 0, error);
    // The whole tree: program kind, own options and global fields select.
    uint64 variantMask = 0;
    for (const VariantField& field : fields) variantMask |= field.mMask;
    shader.mVariantMask = variantMask;
    shader.mVariantBits = 64;
    ShaderDriverData& programs = shader.EditDriverData();
    programs.Clear();
    if (!CompilePrograms(manifest, fields, 0, &programs, &shader.mVariantTable, variantMask, error)) return false;
    FinishDriverSizes(programs, shader.mDriverEntryCount, shader.mDriverDataSize);
    return true;
}

bool BuildPermutationFromManifest(const ShaderManifest& manifest, uint32 key, ShaderPermutation& permutation,
                                  String& error) {
    // The low word fixes the own options and the low global fields; every
    // bit of it must belong to one of them, with a code the source knows.
    const uint64 base = key & ~uint64(1);
    uint64 known = 0;
    for (const ShaderKeyEntry& own : manifest.mOwn)
        if ((base & own.mMask) == own.mValue) known |= own.mMask;
    const ShaderKeyLayout& layout = GetShaderKeyLayout();
    for (Symbol global : manifest.mGlobals) {
        const ShaderKeyAssignment* assignment = layout.Find(global);
        if ((assignment->mMask & 0xFFFFFFFFull) != 0 && (base & assignment->mMask) == assignment->mValue)
            known |= assignment->mMask;
    }
    if ((base & ~known) != 0) {
        AppendError(error, "the permutation's key sets options its shader does not declare");
        return false;
    }
    Array<VariantField> fields;
    CollectFields(manifest, false, true, fields);
    uint64 variantMask = 0;
    for (const VariantField& field : fields) variantMask |= field.mMask;
    permutation.mKeyValueA = base;
    permutation.mKeyValueB = 0xFFFFFFFEull;
    permutation.mVariantMask = variantMask;
    permutation.mVariantBits = 64;
    ShaderDriverData& programs = permutation.EditDriverData();
    programs.Clear();
    if (!CompilePrograms(manifest, fields, base, &programs, &permutation.mVariantTable, variantMask, error))
        return false;
    FinishDriverSizes(programs, permutation.mDriverEntryCount, permutation.mDriverDataSize);

    // Descriptors of the driver's own constants and textures: those the low
    // word decides come first, unconditionally; the others carry their
    // condition. Those the low word rules out are left out.
    const uint64 fixed = 0xFFFFFFFEull;
    auto fill = [&](const Array<ShaderManifestItem>& items, bool textures, Array<uint32>& descriptors,
                    Array<ShaderKeyCondition>& conditions) {
        Array<uint32> conditional;
        uint32 slot = 0;
        for (const ShaderManifestItem& item : items) {
            const uint32 descriptor =
                textures ? PackShaderDescriptor(item.mOpcode, slot, item.mArgument, item.mKind)
                         : PackShaderDescriptor(item.mOpcode, slot, item.mArgument, 0);
            ++slot;
            const ShaderKeyCondition& condition = item.mCondition;
            if ((base & condition.mMask & fixed) != (condition.mValue & fixed)) continue;
            if ((condition.mMask & ~fixed) == 0) {
                descriptors.PushBack(descriptor);
            } else {
                conditional.PushBack(descriptor);
                conditions.PushBack(condition);
            }
        }
        for (uint32 descriptor : conditional) descriptors.PushBack(descriptor);
    };
    fill(manifest.mEngineConstants, false, permutation.mConstantDescriptors, permutation.mConstantConditions);
    fill(manifest.mEngineSamplers, true, permutation.mTextureDescriptors, permutation.mTextureConditions);
    // Textures take units after the material's samplers, as in the shader.
    for (uint32& descriptor : permutation.mTextureDescriptors)
        descriptor += uint32(manifest.mSamplers.Size()) << 8;
    return true;
}

// ---- the converter ----------------------------------------------------------------------

bool HandlesShaderSources(const ResourceBase& resource) {
    return resource.IsA(Shader::GetTypeDesc()) || resource.IsA(ShaderPermutation::GetTypeDesc());
}

bool CookShaderSource(ResourceBase& resource, const Array<ScopedPath>& sources, int32 platform, Archive& header,
                      Array<uint8>& body, Array<uint8>& extra) {
    extra.Clear();  // a shader's entry is header and body only
    const String name = resource.GetScopedName().ToString();
    if (platform != 0 && platform != 7) {
        gLogResources.Print(kLogError, "Shader %s: shaders are cooked for the GL platform and driver-less runs only",
                            name.CStr());
        return false;
    }
    if (sources.IsEmpty()) return false;
    const String path = sources[0].ToString();
    String text;
    if (!ReadTextFile(text, MakeSystemPath(path))) {
        gLogResources.Print(kLogError, "Shader source %s could not be read", path.CStr());
        return false;
    }
    ShaderManifest manifest;
    String error;
    if (!ParseShaderManifest(text, manifest, error)) {
        gLogResources.Print(kLogError, "Shader source %s refused: %s", path.CStr(), error.CStr());
        return false;
    }
    SmartPtr<Object> object;
    bool built = false;
    if (const Shader* shader = ObjectCast<Shader>(&resource)) {
        Shader::GetTypeDesc()->Create(object, &gHeapBase);
        Shader* cooked = ObjectCast<Shader>(object.Get());
        if (!cooked) return false;
        cooked->mPermutable = shader->mPermutable;
        built = BuildShaderFromManifest(manifest, *cooked, error);
        if (built) WriteCookedEntry(*cooked, platform, header, body);
    } else if (ObjectCast<ShaderPermutation>(&resource)) {
        String shaderPath;
        uint32 key = 0;
        if (!ParseShaderPermutationName(name.CStr(), shaderPath, key)) {
            gLogResources.Print(kLogError, "Shader permutation %s: the name names no shader and key", name.CStr());
            return false;
        }
        ShaderPermutation::GetTypeDesc()->Create(object, &gHeapBase);
        ShaderPermutation* cooked = ObjectCast<ShaderPermutation>(object.Get());
        if (!cooked) return false;
        const WeakRes shaderType(shaderPath, Shader::GetTypeDesc());
        cooked->mShader.SetUnresolved(shaderType.GetType());
        built = BuildPermutationFromManifest(manifest, key, *cooked, error);
        if (built) WriteCookedEntry(*cooked, platform, header, body);
    }
    if (!built) {
        body.Clear();
        gLogResources.Print(kLogError, "Shader source %s refused for %s: %s", path.CStr(), name.CStr(), error.CStr());
        return false;
    }
    return !header.HasFailed();
}
