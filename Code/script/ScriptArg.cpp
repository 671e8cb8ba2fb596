#include "script/ScriptArg.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "script/bindings/Bindings.h"
#include "script/machine/lua.h"
#include "types/Archive.h"
#include "types/Object.h"
#include "types/Serializers.h"

namespace {

const char* const kArgTypeNames[AT_COUNT] = {
    "AT_INVALID",          "AT_NUMBER",           "AT_BOOLEAN",          "AT_SYMBOL",
    "AT_STRING",           "AT_COLOR",            "AT_VECTOR",           "AT_EULER",
    "AT_RESOURCE",         "AT_TEXTURE_RESOURCE", "AT_MATERIAL_RESOURCE", "AT_SOUND_RESOURCE",
    "AT_VOICEBOX_RESOURCE", "AT_ANIMATION_RESOURCE", "AT_MESH_RESOURCE",  "AT_SCRIPT_RESOURCE",
    "AT_FLASH_RESOURCE",   "AT_INSTANCE",         "AT_TYPE",             "AT_WEAK_RESOURCE",
};

// The kind names as one enumeration text.
constexpr const char* kArgTypeNameList =
    "AT_INVALID, AT_NUMBER, AT_BOOLEAN, AT_SYMBOL, AT_STRING, AT_COLOR, AT_VECTOR, AT_EULER, AT_RESOURCE, "
    "AT_TEXTURE_RESOURCE, AT_MATERIAL_RESOURCE, AT_SOUND_RESOURCE, AT_VOICEBOX_RESOURCE, AT_ANIMATION_RESOURCE, "
    "AT_MESH_RESOURCE, AT_SCRIPT_RESOURCE, AT_FLASH_RESOURCE, AT_INSTANCE, AT_TYPE, AT_WEAK_RESOURCE";

// Largest element count accepted from a record.
constexpr uint32 kMaxElements = 1u << 16;

std::vector<std::string> SplitComma(const std::string& text) {
    std::vector<std::string> out;
    std::string piece;
    for (char c : text) {
        if (c == ',') {
            out.push_back(piece);
            piece.clear();
        } else if (c != '{' && c != '}' && c != '\n') {
            piece += c;
        }
    }
    out.push_back(piece);
    for (std::string& s : out) {
        size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
        s = b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
        if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    }
    return out;
}

float ToFloat(const std::string& s) { return std::strtof(s.c_str(), nullptr); }

// How many comma-separated pieces one value of the kind takes.
size_t PiecesPerValue(int32 kind) {
    switch (kind) {
        case AT_VECTOR:
        case AT_EULER:
        case AT_COLOR: return 3;
        default: return 1;
    }
}

void ReadPieces(ScriptArgValue& v, int32 kind, const std::vector<std::string>& p, size_t at, bool withAlpha) {
    auto piece = [&](size_t i) { return at + i < p.size() ? p[at + i] : std::string(); };
    switch (kind) {
        case AT_INVALID:
        case AT_NUMBER: v.mNumber = ToFloat(piece(0)); break;
        case AT_BOOLEAN: v.mBoolean = ToFloat(piece(0)) != 0; break;
        case AT_SYMBOL: v.mSymbol = Symbol(piece(0).c_str()); break;
        case AT_STRING: v.mString = String(piece(0).c_str()); break;
        case AT_COLOR: {
            const int alpha = withAlpha && at + 3 < p.size() && !p[at + 3].empty() ? std::atoi(p[at + 3].c_str()) : 255;
            v.mColor = Color(uint8(std::atoi(piece(0).c_str())), uint8(std::atoi(piece(1).c_str())),
                             uint8(std::atoi(piece(2).c_str())), uint8(alpha));
            break;
        }
        case AT_VECTOR: v.mVector = Vector3(ToFloat(piece(0)), ToFloat(piece(1)), ToFloat(piece(2))); break;
        case AT_EULER: v.mRotation = Euler(ToFloat(piece(0)), ToFloat(piece(1)), ToFloat(piece(2))); break;
        default: v.mReference = String(piece(0).c_str()); break;
    }
}

void SerializeOne(Archive& archive, ScriptArgValue& v, int32 kind) {
    switch (kind) {
        case AT_INVALID:
        case AT_NUMBER: archive.SerializeFloat(v.mNumber); break;
        case AT_BOOLEAN: archive.SerializeBool(v.mBoolean); break;
        case AT_SYMBOL: archive.SerializeSymbol(v.mSymbol); break;
        case AT_STRING: archive.SerializeString(v.mString); break;
        case AT_COLOR: archive.SerializeColor(v.mColor); break;
        case AT_VECTOR: {
            float w = 0;
            archive.SerializeVector4(v.mVector.x, v.mVector.y, v.mVector.z, w);
            break;
        }
        case AT_EULER:
            archive.SerializeFloat(v.mRotation.heading);
            archive.SerializeFloat(v.mRotation.pitch);
            archive.SerializeFloat(v.mRotation.bank);
            break;
        default: archive.SerializeString(v.mReference); break;
    }
}

void PushOne(lua_State* L, const ScriptArgValue& v, int32 kind) {
    switch (kind) {
        case AT_INVALID:
        case AT_NUMBER: lua_pushnumber(L, v.mNumber); break;
        case AT_BOOLEAN: lua_pushboolean(L, v.mBoolean); break;
        case AT_SYMBOL: PushSymbolValue(L, v.mSymbol); break;
        case AT_STRING: lua_pushlstring(L, v.mString.CStr(), v.mString.Length()); break;
        case AT_COLOR: PushColorValue(L, v.mColor); break;
        case AT_VECTOR: PushVectorValue(L, v.mVector); break;
        case AT_EULER: PushRotationValue(L, v.mRotation); break;
        default:
            if (v.mObject)
                PushObjectHandle(L, v.mObject);
            else
                lua_pushnil(L);
            break;
    }
}

}  // namespace

const char* GetScriptArgTypeName(int32 kind) { return kind >= 0 && kind < AT_COUNT ? kArgTypeNames[kind] : nullptr; }
bool IsResourceArgType(int32 kind) { return kind >= AT_RESOURCE && kind <= AT_WEAK_RESOURCE; }

ScriptArg::ScriptArg() : mName("Unnamed") {}

void ScriptArg::ReadValueText(const String& text) {
    const std::vector<std::string> pieces = SplitComma(std::string(text.CStr(), text.Length()));
    if (!mTable) {
        ReadPieces(mValue, mArgType, pieces, 0, true);
        return;
    }
    mElements.Clear();
    const size_t step = PiecesPerValue(mArgType);
    if (pieces.size() == 1 && pieces[0].empty()) return;
    for (size_t at = 0; at + step <= pieces.size(); at += step) {
        ScriptArgValue v;
        ReadPieces(v, mArgType, pieces, at, false);
        mElements.PushBack(v);
    }
}

void ScriptArg::SerializeValue(Archive& archive) {
    // The property is "_" followed by the argument's name, its comment as help.
    String name("_");
    name.Append(mName.c_str());
    PropertyDecl decl{PropertyDecl::kRuntimeName, name.CStr(), mComment.c_str()};
    archive.SetPropertyName(&decl);
    if (!mTable) {
        SerializeOne(archive, mValue, mArgType);
        return;
    }
    if (archive.IsLoading() && !archive.HasValue()) return;
    PropertyInfo info;
    if (archive.IsDescribing()) {
        Archive* proto = archive.GetPrototypeArchive();
        ScriptArgValue element;
        proto->SetPropertyName(&gArrayElementDecl);
        SerializeOne(*proto, element, mArgType);
        archive.EndPrototype(info);
    }
    info.flags |= PropertyInfo::kFlagList;
    archive.SetPropertyInfo(&info);
    uint32 count = uint32(mElements.Size());
    const uint32 mark = archive.RefusedMark();
    archive.SerializeArraySize(count);
    if (archive.HasFailed()) return;
    if (archive.IsLoading()) {
        if (!archive.LoadDelivered(mark)) return;
        if (count > kMaxElements) {
            archive.Fail(kArchiveFailed);
            return;
        }
        mElements.Clear();
        mElements.Resize(count);
    }
    for (ScriptArgValue& v : mElements) {
        SerializeOne(archive, v, mArgType);
        if (archive.HasFailed()) return;
    }
}

void ScriptArg::Serialize(Archive& archive) {
    static constinit PropertyDecl nameDecl = PropertyDecl::Member("mName", "Name of the argument");
    static constinit PropertyDecl commentDecl = PropertyDecl::Member("mComment", "What the argument is for");
    static constinit PropertyDecl kindDecl = PropertyDecl::Member("mArgType", "Kind of value");
    static constinit PropertyDecl tableDecl = PropertyDecl::Member("mTable", "A table of values");
    archive.SetPropertyName(&nameDecl).SerializeSymbol(mName);
    archive.SetPropertyName(&commentDecl).SerializeSymbol(mComment);
    if (archive.GetMode() != kArchiveOther) {
        archive.SetPropertyName(&kindDecl);
        SerializeEnumMember(archive, mArgType, kArgTypeNameList);
    }
    archive.SetPropertyName(&tableDecl).SerializeBool(mTable);
    if (archive.HasFailed()) return;
    if (archive.IsLoading() && (mArgType < 0 || mArgType >= AT_COUNT)) {
        archive.Fail(kArchiveFailed);
        return;
    }
    SerializeValue(archive);
}

void ScriptArg::Push(lua_State* L) const {
    if (!mTable) {
        PushOne(L, mValue, mArgType);
        return;
    }
    lua_createtable(L, int(mElements.Size()), 0);
    for (size_t i = 0; i < mElements.Size(); ++i) {
        PushOne(L, mElements[i], mArgType);
        lua_rawseti(L, -2, int(i + 1));
    }
}

bool SerializeScriptArgArray(Archive& archive, Array<ScriptArg>& args, bool blocks) {
    if (archive.IsLoading() && !archive.HasValue()) return true;
    PropertyInfo info;
    if (archive.IsDescribing()) {
        Archive* proto = archive.GetPrototypeArchive();
        ScriptArg element;
        proto->SetPropertyName(&gArrayElementDecl);
        if (blocks) {
            PropertyInfo blockInfo(PropertyInfo::kBlock);
            proto->SetPropertyInfo(&blockInfo);
            proto->BeginBlock();
        }
        element.Serialize(*proto);
        if (blocks) proto->EndBlock();
        archive.EndPrototype(info);
    }
    info.flags |= PropertyInfo::kFlagList;
    if (blocks) info.kind = PropertyInfo::kBlock;
    archive.SetPropertyInfo(&info);
    uint32 count = uint32(args.Size());
    const uint32 mark = archive.RefusedMark();
    archive.SerializeArraySize(count);
    if (archive.HasFailed()) return false;
    if (archive.IsLoading()) {
        if (!archive.LoadDelivered(mark)) return true;
        if (count > kMaxElements) {
            archive.Fail(kArchiveFailed);
            return false;
        }
        args.Clear();
        args.Resize(count);
    }
    for (ScriptArg& a : args) {
        if (blocks) archive.BeginBlock();
        a.Serialize(archive);
        if (blocks) archive.EndBlock();
        if (archive.HasFailed()) return false;
    }
    return true;
}
