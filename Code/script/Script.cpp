#include "script/Script.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Base/Format.h"
#include "Base/Log.h"
#include "Base/Platform/FileSystem.h"
#include "resources/ResourceMgr.h"
#include "resources/ResourceRef.h"
#include "script/ScriptVM.h"
#include "types/Archive.h"
#include "types/ObjectType.h"

NS_IMPLEMENT_CLASS(Script, ResourceBase, "/NE/Types/Script/")

LogChannel gLogScript("Script");

namespace {

std::string Std(const String& s) { return std::string(s.CStr(), s.Length()); }
String Eng(const std::string& s) { return String(s.c_str(), uint32(s.size())); }

std::string TrimSpaces(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return s.substr(b, e - b);
}

std::vector<std::string> Tokens(const std::string& text, const char* delimiters) {
    Array<String> out;
    SplitTokens(Eng(text), String(delimiters), out);
    std::vector<std::string> result;
    for (const String& s : out) result.push_back(Std(s));
    return result;
}

bool IsRequireLine(const std::string& line) {
    const size_t req = line.find("require");
    if (req == std::string::npos) return false;
    const size_t comment = line.find("--");
    return comment == std::string::npos || req < comment;
}

Script::Finder& FinderSlot() {
    static Script::Finder sFinder = nullptr;
    return sFinder;
}

SmartPtr<Script> FindThroughResourceMgr(const String& path) {
    if (!gResourceMgr) return SmartPtr<Script>();
    TypeRes ref;
    gResourceMgr->ResolveByPath(ref, path, Script::GetTypeDesc());
    Object* object = ref.GetAs<Object>();
    Script* script = ObjectCast<Script>(object);
    if (!script) return SmartPtr<Script>();
    return WeakPtr<Script>(script->GetSelfNode()).Lock();
}

void LoadIfWaiting(Script& script) {
    if (script.GetState() == kResourceUnloaded || script.GetState() == kResourceLoading) script.Load();
}

// One scope of the source scan.
struct ScanScope {
    std::vector<std::string> mTokens;
    std::string mName;
    bool mFunction = false;
    bool mLocal = false;
    ScanScope* mParent = nullptr;
    std::vector<std::unique_ptr<ScanScope>> mChildren;

    void AddToken(const std::string& t) {
        if (std::find(mTokens.begin(), mTokens.end(), t) == mTokens.end()) mTokens.push_back(t);
    }
    ScanScope* NewChild() {
        mChildren.push_back(std::make_unique<ScanScope>());
        mChildren.back()->mParent = this;
        return mChildren.back().get();
    }
    void Collect(std::vector<std::string>& out) const {
        for (const std::string& t : mTokens)
            if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
        for (const auto& c : mChildren) c->Collect(out);
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// The scan's pieces

String StripLuaComments(const String& lineIn, bool& inLongComment) {
    std::string line = Std(lineIn);
    for (;;) {
        if (inLongComment) {
            const size_t close = line.find("]]");
            if (close == std::string::npos) return String();
            line = line.substr(close + 2);
            inLongComment = false;
            continue;
        }
        const size_t dash = line.find("--");
        if (dash == std::string::npos) return Eng(line);
        if (line.compare(dash + 2, 2, "[[") == 0) {
            inLongComment = true;
            const size_t close = line.find("]]", dash + 4);
            if (close != std::string::npos) {
                line = line.substr(0, dash) + line.substr(close + 2);
                inLongComment = false;
                continue;
            }
            return Eng(line.substr(0, dash));
        }
        return Eng(line.substr(0, dash));
    }
}

String SourceLineFunctionName(const String& lineIn) {
    const std::string line = Std(lineIn);
    if (line.find("function") == std::string::npos) return String();
    const std::vector<std::string> t = Tokens(line, " \t()");
    const bool anonymous = line.find("function(") != std::string::npos;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] != "function") continue;
        if (i >= 1 && t[i - 1] == "=") return i >= 2 ? Eng(t[i - 2]) : String();
        if (!anonymous) return i + 1 < t.size() ? Eng(t[i + 1]) : String();
    }
    return String();
}

int32 ResourceKindFromName(const String& nameIn) {
    std::string name = Std(nameIn);
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    struct Rule {
        const char* mWord;
        int32 mKind;
    };
    static const Rule kRules[] = {
        {"texture", AT_TEXTURE_RESOURCE}, {"material", AT_MATERIAL_RESOURCE}, {"sound", AT_SOUND_RESOURCE},
        {"music", AT_SOUND_RESOURCE},     {"voice", AT_VOICEBOX_RESOURCE},    {"anim", AT_ANIMATION_RESOURCE},
        {"mesh", AT_MESH_RESOURCE},       {"script", AT_SCRIPT_RESOURCE},     {"movie", AT_FLASH_RESOURCE},
        {"flash", AT_FLASH_RESOURCE},
    };
    // "sound" or "music" share a place in the order, as do "movie" or "flash".
    for (const Rule& r : kRules)
        if (name.find(r.mWord) != std::string::npos) return r.mKind;
    return AT_RESOURCE;
}

String RequirePathOfLine(const String& lineIn) {
    const std::string line = Std(lineIn);
    if (!IsRequireLine(line)) return String();
    const size_t req = line.find("require");
    const size_t q1 = line.find('"');
    if (q1 == std::string::npos || q1 < req) return String();
    const size_t q2 = line.find('"', q1 + 1);
    if (q2 == std::string::npos) return String();
    std::string module = line.substr(q1 + 1, q2 - q1 - 1);
    if (module.empty()) return String();
    std::replace(module.begin(), module.end(), '.', '/');
    return Eng("/" + module + ".lua");
}

// ---------------------------------------------------------------------------
// Script

Script::~Script() = default;

void Script::SetFinder(Finder finder) { FinderSlot() = finder; }

SmartPtr<Script> Script::Find(const String& path) {
    if (Finder f = FinderSlot()) return f(path);
    return FindThroughResourceMgr(path);
}

const char* const* Script::GetSourceExtensions() const {
    static const char* const kExtensions[] = {".lua", nullptr};
    return kExtensions;
}

uint32 Script::GetMemorySize(bool excluded, int32) const {
    if (excluded) return 0;
    return uint32(mBytecode.Capacity() + 8 * mFunctionArgMasks.Size() + 8 * mDependencies.Size());
}

uint32 Script::GetVersion() const { return ResourceBase::GetVersion() + ScriptVM::GetVersion() + kOwnVersion; }

String Script::GetSourcePath() const {
    if (!mSourcePath.IsEmpty()) return mSourcePath;
    ObjectType* type = GetType();
    if (type && type->IsNamed()) return type->GetPath();
    return GetFullName();
}

bool Script::GatherSourceFiles(Array<ScopedPath>& files) {
    if (!ResourceBase::GatherSourceFiles(files)) return false;
    FILE* f = std::fopen(MakeSystemPath(GetSourcePath()).CStr(), "r");
    if (!f) return false;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, f)) {
        String path = RequirePathOfLine(String(buffer));
        if (!path.IsEmpty()) files.PushBack(ScopedPath(path, Symbol()));
    }
    std::fclose(f);
    return true;
}

void Script::AddSourceArg(const String& name, String valueIn, bool table, const String& comment) {
    if (name.IsEmpty() || valueIn.IsEmpty()) return;
    std::string value = Std(valueIn);
    // Reduce constructors to their contents: Color(1, 2, 3) gives 1, 2, 3.
    std::string reduced;
    bool made = false;
    for (size_t pos = 0;;) {
        const size_t open = value.find('(', pos);
        if (open == std::string::npos) break;
        const size_t close = value.find(')', open + 1);
        if (close == std::string::npos) break;
        if (made) reduced += ",";
        reduced += value.substr(open + 1, close - open - 1);
        made = true;
        pos = close + 1;
    }
    int32 kind = -1;
    struct Rule {
        const char* mText;
        int32 mKind;
    };
    static const Rule kRules[] = {
        {"Color(", AT_COLOR},       {"Vector(", AT_VECTOR}, {"Rotation(", AT_EULER},   {"WeakResource(", AT_WEAK_RESOURCE},
        {"Resource(", AT_RESOURCE}, {"Instance(", AT_INSTANCE}, {"Type(", AT_TYPE}, {"Symbol(", AT_SYMBOL},
        {"String(", AT_STRING},
    };
    for (const Rule& r : kRules) {
        if (value.find(r.mText) != std::string::npos) {
            kind = r.mKind == AT_RESOURCE ? ResourceKindFromName(name) : r.mKind;
            break;
        }
    }
    if (made) value = reduced;
    if (kind < 0) {
        if (value.find("true") != std::string::npos || value.find("false") != std::string::npos) {
            kind = AT_BOOLEAN;
            for (size_t p; (p = value.find("true")) != std::string::npos;) value.replace(p, 4, "1");
            for (size_t p; (p = value.find("false")) != std::string::npos;) value.replace(p, 5, "0");
        } else if (std::isdigit(static_cast<unsigned char>(value[0])) ||
                   (value.size() > 1 && std::isdigit(static_cast<unsigned char>(value[1])))) {
            kind = AT_NUMBER;
        } else {
            return;
        }
    }
    ScriptArg arg;
    arg.mName = Symbol(name);
    arg.mComment = Symbol(comment);
    arg.mArgType = kind;
    arg.mTable = table;
    arg.ReadValueText(Eng(value));
    mArgs.PushBack(arg);
}

void Script::ScanSource(const String& source) {
    mArgs.Clear();
    mFunctions.Clear();
    mFunctionArgMasks.Clear();
    mDependencies.Clear();
    mDependencyNames.Clear();

    ScanScope root;
    ScanScope* current = &root;
    bool preamble = true;
    bool longComment = false;
    const std::string text = Std(source);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string raw = text.substr(start, end - start);
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        const bool last = end >= text.size();
        start = end + 1;
        if (last && raw.empty()) break;

        std::string comment;
        if (preamble) {
            const size_t dash = raw.find("--");
            if (dash != std::string::npos) comment = raw.substr(dash + 2);
        }
        const std::string line = Std(StripLuaComments(Eng(raw), longComment));
        for (const std::string& token : Tokens(line, " \t()[]{},=:.")) {
            current->AddToken(token);
            if (token == "for" || token == "if" || token == "function" || token == "while" || token == "repeat") {
                current = current->NewChild();
            } else if (token == "else" || token == "elseif") {
                current = (current->mParent ? current->mParent : current)->NewChild();
            } else if (token == "end" || token == "until") {
                if (current->mParent) current = current->mParent;
            }
        }
        const std::string function = Std(SourceLineFunctionName(Eng(line)));
        if (!function.empty()) {
            preamble = false;
            current->mFunction = true;
            current->mName = function;
            if (line.find("local") == std::string::npos)
                mFunctions.PushBack(Symbol(function.c_str()));
            else
                current->mLocal = true;
        }
        const String requirePath = RequirePathOfLine(Eng(line));
        if (!requirePath.IsEmpty()) {
            SmartPtr<Script> dependency = Find(requirePath);
            if (dependency) {
                LoadIfWaiting(*dependency);
                mDependencies.PushBack(dependency);
                mDependencyNames.PushBack(requirePath);
            }
        }
        if (preamble && line.find('=') != std::string::npos) {
            const std::string trimmedComment = TrimSpaces(comment);
            const std::string trimmed = TrimSpaces(line);
            if (!trimmed.empty()) {
                const std::string copy = trimmed.substr(0, 1023);
                const size_t wordEnd = copy.find_first_of(" \t=");
                const std::string word = copy.substr(0, wordEnd);
                if (word != "local" && !word.empty()) {
                    const size_t eq = trimmed.find('=');
                    const size_t next = trimmed.find('=', eq + 1);
                    std::string valueText =
                        TrimSpaces(trimmed.substr(eq + 1, next == std::string::npos ? std::string::npos : next - eq - 1));
                    bool table = false;
                    const size_t open = valueText.find('{');
                    const size_t close = valueText.find('}');
                    if (open != std::string::npos && close != std::string::npos) {
                        valueText = open < close ? valueText.substr(open + 1, close - open - 1) : std::string();
                        table = true;
                    }
                    AddSourceArg(Eng(word), Eng(valueText), table, Eng(trimmedComment));
                }
            }
        }
    }

    // Argument masks: which arguments each function (and what it calls) names.
    mFunctionArgMasks.Resize(mFunctions.Size());
    for (size_t f = 0; f < mFunctions.Size(); ++f) {
        uint64 mask = 0;
        for (size_t i = 0; i < mArgs.Size() && i < 32; ++i) mask |= uint64(1) << i;
        const std::string name = mFunctions[f].GetText();
        for (const auto& top : root.mChildren) {
            if (top->mName != name) continue;
            mask = 0;
            std::vector<std::string> collected;
            top->Collect(collected);
            for (size_t k = 0; k < collected.size(); ++k) {
                const std::string id = collected[k];  // a copy: the list grows below
                if (id.find("RunChildScript") != std::string::npos && k + 2 < collected.size()) {
                    std::string child = collected[k + 2];
                    child.erase(std::remove(child.begin(), child.end(), '"'), child.end());
                    if (std::find(collected.begin(), collected.end(), child) == collected.end()) collected.push_back(child);
                }
                for (const auto& other : root.mChildren)
                    if (other->mFunction && other->mName == id && other.get() != top.get()) other->Collect(collected);
            }
            for (size_t i = 0; i < mArgs.Size() && i < 64; ++i)
                if (std::find(collected.begin(), collected.end(), std::string(mArgs[i].mName.GetText())) != collected.end())
                    mask |= uint64(1) << i;
        }
        mFunctionArgMasks[f] = mask;
    }
}

bool Script::BuildFromSource(const String& source, const String& identity) {
    mBytecode.Clear();
    mBytecodeSize = 0;
    mSource = source;
    ScanSource(mSource);
    Array<String> declarations;
    for (const ScriptArg& a : mArgs) declarations.PushBack(String(a.mName.GetText()));
    declarations.PushBack(String("mMovie"));
    const char* text = mSource.CStr();
    if (!ScriptVM::Get().Compile(identity, &text, declarations, mDependencyNames, mBytecode)) return false;
    mBytecodeSize = int32(mBytecode.Size());
    return true;
}

namespace {

bool ReadSourceFile(const String& systemPath, String& out) {
    FILE* f = std::fopen(systemPath.CStr(), "r");
    if (!f) return false;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.Append(buffer, uint32(n));
    std::fclose(f);
    return true;
}

}  // namespace

bool Script::LoadFromSource() {
    const String systemPath = MakeSystemPath(GetSourcePath());
    String source;
    if (!ReadSourceFile(systemPath, source)) {
        gLogScript.Print(kLogError, "Script source '%s' could not be read", systemPath.CStr());
        return false;
    }
    return BuildFromSource(source, systemPath);
}

bool Script::WriteCacheHeaders(const CacheHeaderWriters& writers) {
    mBytecode.Clear();
    mSource.Clear();
    mArgs.Clear();
    mFunctions.Clear();
    mDependencies.Clear();
    mDependencyNames.Clear();
    mBytecodeSize = 0;
    if (!ResourceBase::WriteCacheHeaders(writers)) return false;
    const String systemPath = MakeSystemPath(GetSourcePath());
    String source;
    if (!ReadSourceFile(systemPath, source) || !BuildFromSource(source, systemPath)) return false;
    for (uint32 p = 0; p < CacheHeaderWriters::kPlatformCount; ++p) {
        Archive* archive = writers.mArchives[p];
        if (!archive) continue;
        String kept;
        if (p != 0) kept.swap(mSource);
        const bool ok = SerializeData(*archive);
        if (p != 0) kept.swap(mSource);
        if (!ok) return false;
    }
    return true;
}

bool Script::SerializeCacheHeader(Archive& archive) {
    if (!ResourceBase::SerializeCacheHeader(archive)) return false;
    return SerializeData(archive);
}

bool Script::SerializeData(Archive& archive) {
    const bool loading = archive.IsLoading();
    archive.SerializeString(mSource);
    if (!SerializeScriptArgArray(archive, mArgs)) return false;

    uint32 count = uint32(mFunctions.Size());
    archive.SerializeArraySize(count);
    if (archive.HasFailed() || count > kMaxRecordCount) {
        archive.Fail(kArchiveFailed);
        return false;
    }
    if (loading) mFunctions.Resize(count);
    for (Symbol& s : mFunctions) archive.SerializeSymbol(s);

    count = uint32(mFunctionArgMasks.Size());
    archive.SerializeArraySize(count);
    if (archive.HasFailed() || count > kMaxRecordCount || (loading && count != mFunctions.Size())) {
        archive.Fail(kArchiveFailed);
        return false;
    }
    if (loading) mFunctionArgMasks.Resize(count);
    for (uint64& m : mFunctionArgMasks) archive.SerializeUInt64(m);

    count = uint32(mDependencyNames.Size());
    archive.SerializeArraySize(count);
    if (archive.HasFailed() || count > kMaxRecordCount) {
        archive.Fail(kArchiveFailed);
        return false;
    }
    if (loading) mDependencyNames.Resize(count);
    for (String& name : mDependencyNames) archive.SerializeString(name);

    if (!loading) mBytecodeSize = int32(mBytecode.Size());
    archive.SerializeInt32(mBytecodeSize);
    if (archive.HasFailed() || mBytecodeSize < 0 || uint32(mBytecodeSize) > kMaxBytecodeSize) {
        archive.Fail(kArchiveFailed);
        if (loading) {
            mBytecodeSize = 0;
            mBytecode.Clear();
        }
        return false;
    }
    if (loading) mBytecode.Resize(size_t(mBytecodeSize));
    if (mBytecodeSize) archive.SerializeBytes(mBytecode.Data(), uint32(mBytecodeSize));
    if (archive.HasFailed()) {
        if (loading) {
            mBytecode.Clear();
            mBytecodeSize = 0;
        }
        return false;
    }
    if (loading) {
        mDependencies.Clear();
        for (const String& name : mDependencyNames)
            if (SmartPtr<Script> s = Find(name)) mDependencies.PushBack(s);
    }
    return true;
}

bool Script::AreRequiresLoaded() {
    Array<const Script*> path;
    return AreRequiresLoaded(path);
}

bool Script::AreRequiresLoaded(Array<const Script*>& path) {
    path.PushBack(this);
    bool ok = true;
    for (const SmartPtr<Script>& dependency : mDependencies) {
        Script* s = dependency.Get();
        if (!s) continue;
        if (std::find(path.begin(), path.end(), s) == path.end() && !s->AreRequiresLoaded(path)) {
            ok = false;
            break;
        }
        LoadIfWaiting(*s);
        if (s->GetState() != kResourceLoaded) {
            ok = false;
            break;
        }
    }
    path.PopBack();
    return ok;
}

uint64 Script::GetFunctionArgMask(Symbol function) const {
    for (size_t i = 0; i < mFunctions.Size(); ++i)
        if (mFunctions[i] == function) return i < mFunctionArgMasks.Size() ? mFunctionArgMasks[i] : 0;
    return 0;
}

bool Script::DeclaresFunction(Symbol function) const {
    return std::find(mFunctions.begin(), mFunctions.end(), function) != mFunctions.end();
}
