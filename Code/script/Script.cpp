#include "script/Script.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Base/Format.h"
#include "Base/Log.h"
#include "Base/Platform/FileSystem.h"
#include "resources/ResourceMgr.h"
#include "resources/ResourceRef.h"
#include "script/ScriptVM.h"
#include "script/machine/lauxlib.h"
#include "script/machine/lua.h"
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

// Calls take(piece) for each piece of the line between delimiter characters,
// as SplitTokens splits (double quotes protect delimiters and stay in the
// pieces), without building strings.
class TokenSplitter {
public:
    explicit TokenSplitter(const char* delimiters) {
        for (const char* d = delimiters; *d; ++d) mDelimiter[static_cast<unsigned char>(*d)] = true;
    }
    template <class Take>
    void Split(std::string_view line, Take take) const {
        bool quoted = false;
        size_t start = 0;
        bool inPiece = false;
        for (size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '"') quoted = !quoted;
            if (quoted || c == '"' || !mDelimiter[static_cast<unsigned char>(c)]) {
                if (!inPiece) start = i, inPiece = true;
            } else if (inPiece) {
                take(line.substr(start, i - start));
                inPiece = false;
            }
        }
        if (inPiece) take(line.substr(start));
    }

private:
    bool mDelimiter[256] = {};
};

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

// The scopes of a source scan, kept flat: scopes refer to their parent and
// children by index, so neither a walk nor the teardown recurses on how
// deeply the source nests. Identifier texts are interned once; a scope keeps
// the ids of its distinct identifiers in order of appearance.
struct ScanScope {
    std::vector<int> mTokens;
    std::vector<int> mChildren;
    std::string mName;
    int mParent = -1;
    bool mFunction = false;
    bool mLocal = false;
};

class ScanTree {
public:
    ScanTree() { mScopes.emplace_back(); }

    int TokenId(std::string_view text) {
        auto found = mIds.find(text);
        if (found != mIds.end()) return found->second;
        auto it = mIds.emplace(std::string(text), int(mTexts.size())).first;
        mTexts.push_back(&it->first);
        return it->second;
    }
    int FindToken(std::string_view text) const {
        auto it = mIds.find(text);
        return it == mIds.end() ? -1 : it->second;
    }
    const std::string& TokenText(int id) const { return *mTexts[size_t(id)]; }
    size_t TokenCount() const { return mTexts.size(); }

    // A small scope is searched directly; once it holds kScanDirect
    // identifiers, its pairs go into a hash set.
    void AddToken(int scope, int token) {
        std::vector<int>& tokens = mScopes[size_t(scope)].mTokens;
        const uint64 key = uint64(uint32(scope)) << 32;
        if (tokens.size() < kScanDirect) {
            if (std::find(tokens.begin(), tokens.end(), token) != tokens.end()) return;
            tokens.push_back(token);
            if (tokens.size() == kScanDirect)
                for (int t : tokens) mScopeTokens.insert(key | uint32(t));
        } else if (mScopeTokens.insert(key | uint32(token)).second) {
            tokens.push_back(token);
        }
    }
    int NewChild(int parent) {
        const int child = int(mScopes.size());
        mScopes.emplace_back();
        mScopes.back().mParent = parent;
        mScopes[size_t(parent)].mChildren.push_back(child);
        return child;
    }
    // Appends the identifiers of a scope and of all its descendants (the
    // scope's own first, then each child's in order) that `seen` does not
    // hold yet, marking them.
    void Collect(int scope, std::vector<int>& out, std::vector<uint32>& seen, uint32 stamp) const {
        std::vector<int> pending{scope};
        while (!pending.empty()) {
            const ScanScope& s = mScopes[size_t(pending.back())];
            pending.pop_back();
            for (int t : s.mTokens) {
                if (seen[size_t(t)] == stamp) continue;
                seen[size_t(t)] = stamp;
                out.push_back(t);
            }
            pending.insert(pending.end(), s.mChildren.rbegin(), s.mChildren.rend());
        }
    }

    std::vector<ScanScope> mScopes;  // [0] is the file

private:
    struct ViewHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    std::unordered_map<std::string, int, ViewHash, std::equal_to<>> mIds;
    std::vector<const std::string*> mTexts;
    static constexpr size_t kScanDirect = 16;
    std::unordered_set<uint64> mScopeTokens;  // (scope, token) pairs of the larger scopes
};

// Argument masks: which arguments each function names, directly or through
// the top-level functions it names (and theirs), or through the function a
// RunChildScript call names two identifiers later. A function's identifiers
// are those of its top-level scope and every scope inside it.
//
// Without RunChildScript the identifiers a function reaches are the union
// over the top-level scopes reachable by name, so the masks come from the
// graph of those scopes: its strongly connected parts, each the union of its
// members and of the parts it reaches. A function that reaches RunChildScript
// depends on the order of its identifiers and walks its list one by one.
void ComputeArgMasks(ScanTree& tree, const Array<ScriptArg>& args, const Array<Symbol>& functions,
                     Array<uint64>& masks) {
    masks.Resize(functions.Size());
    const size_t argCount = std::min<size_t>(args.Size(), 64);
    for (size_t i = 0; i < argCount; ++i) tree.TokenId(args[i].mName.GetText());
    const std::vector<int> tops = tree.mScopes[0].mChildren;
    const size_t topCount = tops.size();

    std::vector<uint32> seen(tree.TokenCount(), 0);
    uint32 stamp = 0;
    std::vector<std::vector<int>> groups(topCount);  // each top scope's identifiers
    for (size_t t = 0; t < topCount; ++t) tree.Collect(tops[t], groups[t], seen, ++stamp);

    std::vector<uint64> argBits(tree.TokenCount(), 0);  // by identifier
    for (size_t i = 0; i < argCount; ++i) {
        const int id = tree.FindToken(args[i].mName.GetText());
        if (id >= 0) argBits[size_t(id)] |= uint64(1) << i;
    }
    std::vector<char> runsChild(tree.TokenCount(), 0);
    for (size_t id = 0; id < tree.TokenCount(); ++id)
        runsChild[id] = tree.TokenText(int(id)).find("RunChildScript") != std::string::npos;
    // the top-level function scopes an identifier names, in file order
    std::unordered_map<int, std::vector<int>> functionsNamed;
    std::unordered_map<std::string, size_t> lastTopNamed;
    for (size_t t = 0; t < topCount; ++t) {
        const ScanScope& scope = tree.mScopes[size_t(tops[t])];
        if (scope.mName.empty()) continue;
        lastTopNamed[scope.mName] = t;
        const int id = tree.FindToken(scope.mName);
        if (scope.mFunction && id >= 0) functionsNamed[id].push_back(int(t));
    }

    std::vector<uint64> ownBits(topCount, 0);
    std::vector<char> ownRunsChild(topCount, 0);
    std::vector<std::vector<int>> calls(topCount);
    for (size_t t = 0; t < topCount; ++t) {
        for (int id : groups[t]) {
            ownBits[t] |= argBits[size_t(id)];
            ownRunsChild[t] |= runsChild[size_t(id)];
            auto it = functionsNamed.find(id);
            if (it != functionsNamed.end())
                for (int callee : it->second)
                    if (size_t(callee) != t) calls[t].push_back(callee);
        }
    }

    // Strongly connected parts (Tarjan's method with an explicit stack); a
    // part is finished after every part it reaches, so its union is ready.
    constexpr int kUnvisited = -1;
    std::vector<int> index(topCount, kUnvisited), low(topCount, 0), part(topCount, -1);
    std::vector<uint64> partBits;
    std::vector<char> partRunsChild;
    std::vector<int> open;  // Tarjan's stack
    std::vector<char> onOpen(topCount, 0);
    struct Frame {
        int mNode;
        size_t mNext;
    };
    std::vector<Frame> frames;
    int counter = 0;
    for (size_t rootTop = 0; rootTop < topCount; ++rootTop) {
        if (index[rootTop] != kUnvisited) continue;
        frames.push_back({int(rootTop), 0});
        while (!frames.empty()) {
            Frame& f = frames.back();
            const size_t v = size_t(f.mNode);
            if (f.mNext == 0 && index[v] == kUnvisited) {
                index[v] = low[v] = counter++;
                open.push_back(int(v));
                onOpen[v] = 1;
            }
            if (f.mNext < calls[v].size()) {
                const size_t w = size_t(calls[v][f.mNext++]);
                if (index[w] == kUnvisited)
                    frames.push_back({int(w), 0});
                else if (onOpen[w])
                    low[v] = std::min(low[v], index[w]);
                continue;
            }
            if (low[v] == index[v]) {
                const int p = int(partBits.size());
                uint64 bits = 0;
                char child = 0;
                std::vector<int> members;
                for (;;) {
                    const int w = open.back();
                    open.pop_back();
                    onOpen[size_t(w)] = 0;
                    part[size_t(w)] = p;
                    members.push_back(w);
                    if (size_t(w) == v) break;
                }
                for (int w : members) {
                    bits |= ownBits[size_t(w)];
                    child |= ownRunsChild[size_t(w)];
                    for (int callee : calls[size_t(w)]) {
                        const int q = part[size_t(callee)];
                        if (q != p) {
                            bits |= partBits[size_t(q)];
                            child |= partRunsChild[size_t(q)];
                        }
                    }
                }
                partBits.push_back(bits);
                partRunsChild.push_back(child);
            }
            frames.pop_back();
            if (!frames.empty()) {
                const size_t parent = size_t(frames.back().mNode);
                low[parent] = std::min(low[parent], low[v]);
            }
        }
    }

    std::vector<uint32> visited(topCount, 0);
    std::vector<int> collected;
    for (size_t f = 0; f < functions.Size(); ++f) {
        uint64 mask = 0;
        for (size_t i = 0; i < args.Size() && i < 32; ++i) mask |= uint64(1) << i;
        auto named = lastTopNamed.find(functions[f].GetText());
        if (named != lastTopNamed.end()) {
            const size_t top = named->second;
            if (!partRunsChild[size_t(part[top])]) {
                mask = partBits[size_t(part[top])];
            } else {
                mask = 0;
                ++stamp;
                collected.assign(groups[top].begin(), groups[top].end());
                for (int id : collected) seen[size_t(id)] = stamp;
                visited[top] = stamp;
                for (size_t k = 0; k < collected.size(); ++k) {
                    const int id = collected[k];
                    if (runsChild[size_t(id)] && k + 2 < collected.size()) {
                        std::string child = tree.TokenText(collected[k + 2]);
                        child.erase(std::remove(child.begin(), child.end(), '"'), child.end());
                        const int childId = tree.TokenId(child);
                        if (size_t(childId) >= seen.size()) {  // a name no line holds (no argument's either)
                            seen.resize(size_t(childId) + 1, 0);
                            argBits.resize(size_t(childId) + 1, 0);
                            runsChild.resize(size_t(childId) + 1, 0);
                            runsChild[size_t(childId)] = child.find("RunChildScript") != std::string::npos;
                        }
                        if (seen[size_t(childId)] != stamp) {
                            seen[size_t(childId)] = stamp;
                            collected.push_back(childId);
                        }
                    }
                    auto it = functionsNamed.find(id);
                    if (it == functionsNamed.end()) continue;
                    for (int callee : it->second) {
                        if (visited[size_t(callee)] == stamp) continue;
                        visited[size_t(callee)] = stamp;
                        tree.Collect(tops[size_t(callee)], collected, seen, stamp);
                    }
                }
                for (int id : collected) mask |= argBits[size_t(id)];
            }
        }
        masks[f] = mask;
    }
}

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

    static const TokenSplitter splitter(" \t()[]{},=:.");
    ScanTree tree;
    int current = 0;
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
        // most lines hold no comment: they are kept as they are
        const std::string line =
            longComment || raw.find("--") != std::string::npos ? Std(StripLuaComments(Eng(raw), longComment)) : raw;
        splitter.Split(line, [&](std::string_view token) {
            tree.AddToken(current, tree.TokenId(token));
            if (token == "for" || token == "if" || token == "function" || token == "while" || token == "repeat") {
                current = tree.NewChild(current);
            } else if (token == "else" || token == "elseif") {
                const int parent = tree.mScopes[size_t(current)].mParent;
                current = tree.NewChild(parent >= 0 ? parent : current);
            } else if (token == "end" || token == "until") {
                const int parent = tree.mScopes[size_t(current)].mParent;
                if (parent >= 0) current = parent;
            }
        });
        const std::string function =
            line.find("function") == std::string::npos ? std::string() : Std(SourceLineFunctionName(Eng(line)));
        if (!function.empty()) {
            preamble = false;
            ScanScope& scope = tree.mScopes[size_t(current)];
            scope.mFunction = true;
            scope.mName = function;
            if (line.find("local") == std::string::npos)
                mFunctions.PushBack(Symbol(function.c_str()));
            else
                scope.mLocal = true;
        }
        const String requirePath = IsRequireLine(line) ? RequirePathOfLine(Eng(line)) : String();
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

    ComputeArgMasks(tree, mArgs, mFunctions, mFunctionArgMasks);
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
    gLogScript.Print(kLogInfo, "Script %s compiled from its source into the cache", GetFullName().CStr());
    return true;
}

bool Script::SerializeCacheHeader(Archive& archive) {
    if (!ResourceBase::SerializeCacheHeader(archive)) return false;
    if (SerializeData(archive)) return true;
    if (archive.IsLoading())
        gLogScript.Print(kLogError, "Script %s: its cache record is damaged and is refused", GetFullName().CStr());
    return false;
}

bool Script::FinishCacheLoad() {
    if (!ResourceBase::FinishCacheLoad()) return false;
    lua_State* L = ScriptVM::Get().GetState();
    if (L && !mBytecode.IsEmpty()) {
        const int top = lua_gettop(L);
        const bool loaded = luaL_loadbuffer(L, reinterpret_cast<const char*>(mBytecode.Data()), mBytecode.Size(),
                                            "=cache record") == 0;
        const String why = loaded ? String() : String(lua_tostring(L, -1));
        lua_settop(L, top);
        if (!loaded) {
            gLogScript.Print(kLogError, "Script %s: the chunk in its cache record is damaged (%s) and is refused",
                             GetFullName().CStr(), why.CStr());
            return false;
        }
    }
    gLogScript.Print(kLogInfo, "Script %s read from the cache", GetFullName().CStr());
    return true;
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
