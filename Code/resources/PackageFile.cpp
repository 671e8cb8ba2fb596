#include "resources/PackageFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Base/RunEnv.h"
#include "Base/Platform/DirectoryWatch.h"
#include "Base/Platform/FileSystem.h"
#include "Base/Platform/MessageBox.h"
#include "Base/Platform/ChildProcess.h"
#include "Base/ByteBuffer.h"
#include "Base/Log.h"
#include "Base/Platform/Files.h"
#include "Base/Platform/Process.h"
#include "Base/Platform/Thread.h"
#include "Base/TextUtil.h"
#include "resources/ScrambledText.h"
#include "types/Archive.h"
#include "types/Object.h"
#include "types/ObjectType.h"
#include "types/PropertyText.h"
#include "types/RegistryLock.h"
#include "types/TextFile.h"
#include "types/TextLineReader.h"
#include "types/TypeBuild.h"

namespace {

LogChannel gLogPackages("TypeMgr");

constexpr int32 kPackageVersion = 5;

struct FlagName {
    const char* keyword;
    uint16 bit;
};

// Flag keywords in the order they are written.
constexpr FlagName kFlagNames[] = {
    {"editor", ObjectType::kFlagEditor},         {"dll", ObjectType::kFlagDll},
    {"censored", ObjectType::kFlagCensored},     {"placeable", ObjectType::kFlagPlaceable},
    {"fragile", ObjectType::kFlagFragile},       {"volatile", ObjectType::kFlagVolatile},
    {"save", ObjectType::kFlagSaveInSaveGame},   {"lazy-loader", ObjectType::kFlagLazyLoader},
    {"ephemeral", ObjectType::kFlagEphemeral},   {"flyweight", ObjectType::kFlagFlyweight},
    {"Localize-Override", ObjectType::kFlagLocalizeOverride},
};

constexpr const char* kReplicationNames[] = {nullptr, "replicated", "autonomous", "server-only", "client-only"};

bool EqualsNoCase(const char* a, size_t n, const char* b) {
    size_t m = std::strlen(b);
    if (n != m) return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// "keyword=value": true when the text starts with keyword followed by "=".
bool TakeKeyValue(const std::string& text, const char* keyword, std::string& value) {
    size_t n = std::strlen(keyword);
    if (text.size() <= n || text[n] != '=' || !EqualsNoCase(text.data(), n, keyword)) return false;
    value = text.substr(n + 1);
    return true;
}

// Parses a whole decimal number (optional sign); false for anything else.
bool ParseNumber(const std::string& text, int32& out) {
    size_t i = 0;
    while (i < text.size() && IsInlineSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i >= text.size()) return false;
    int64 value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > 0x7FFFFFFF) return false;
    }
    while (i < text.size() && IsInlineSpace(text[i])) ++i;
    if (i != text.size()) return false;
    out = int32(negative ? -value : value);
    return true;
}

// True when an element of the path is "." or "..".
bool HasDotElement(const std::string& path) {
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            size_t n = i - start;
            if ((n == 1 && path[start] == '.') || (n == 2 && path[start] == '.' && path[start + 1] == '.')) return true;
            start = i + 1;
        }
    }
    return false;
}

// A base reference of an entry header: a bare name, or a path split into
// scope and name with the package scope in front of a relative path. False
// (message logged) for a path that could leave the resource root.
bool SplitBase(const std::string& base, Symbol packageScope, Symbol& scope, Symbol& name) {
    if (base.find('\\') != std::string::npos || base.find(':') != std::string::npos || HasDotElement(base) ||
        base.find("//") != std::string::npos) {
        gLogPackages.Print(kLogError, "Refused base \"%s\" in package %s: it may not hold \"\\\", \":\", \".\" or \"..\"",
                           base.c_str(), packageScope.c_str());
        return false;
    }
    size_t slash = base.rfind('/');
    if (slash == std::string::npos) {
        scope = Symbol();
        name = Symbol(base.c_str());
        return !base.empty();
    }
    std::string scopeText = base[0] == '/' ? base.substr(0, slash + 1)
                                           : std::string(packageScope.c_str()) + base.substr(0, slash + 1);
    std::string nameText = base.substr(slash + 1);
    if (nameText.empty() || scopeText.size() > 256 || !ObjectTypeRegistry::IsSafeScope(scopeText.c_str())) {
        gLogPackages.Print(kLogError, "Refused base \"%s\" in package %s", base.c_str(), packageScope.c_str());
        return false;
    }
    scope = Symbol(scopeText.c_str());
    name = Symbol(nameText.c_str());
    return true;
}

String FileNameOf(const ScopedPath& path) { return String(path.mName.c_str()); }

// The engine path of a package's file: its scope and name joined.
String EnginePathOf(const Package* package) {
    String path(package->mFullName.mScope.c_str());
    path.AppendCStr(package->mFullName.mName.c_str());
    return path;
}

bool IsConfigScope(Symbol scope) {
    const char* s = scope.c_str();
    size_t n = std::strlen(s);
    return (n >= 5 && std::strcmp(s + n - 5, ".cfg/") == 0) || std::strstr(s, "/Configs/") != nullptr;
}

// The two files differ: either has no readable time, their sizes differ, or their bytes do.
bool FilesDiffer(const String& a, const String& b) {
    if (GetFileWriteTime(a) == 0 || GetFileWriteTime(b) == 0) return true;
    if (GetFileSizeByName(a) != GetFileSizeByName(b)) return true;
    String ta, tb;
    if (!ReadFileText(a, ta) || !ReadFileText(b, tb)) return true;
    return !(ta == tb);
}

bool IsWhiteSpaceOnly(const String& text) {
    for (uint32 i = 0; i < text.Length(); ++i) {
        char c = text.CStr()[i];
        if (!IsInlineSpace(c) && c != '\n' && c != '\r') return false;
    }
    return true;
}

// Stops the directory watch for the life of a scope, so the registry's own
// writes are not reported as changes.
struct WatchPause {
    WatchPause() { StopDirectoryWatch(); }
    ~WatchPause() { StartDirectoryWatch(); }
};

}  // namespace

// ---- names ---------------------------------------------------------------------------------------

bool IsValidPackageEntryName(const char* name, uint32 length) {
    if (!name || length == 0) return false;
    bool allDots = true;
    for (uint32 i = 0; i < length; ++i) {
        const char c = name[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '.' || c == '_';
        if (!ok) return false;
        if (c != '.') allDots = false;
    }
    return !allDots;
}

bool IsLocalizedVariantName(const char* name) {
    static const char* const kCodes[] = {"_en", "_fr", "_jp", "_es", "_it", "_de", "_ru"};
    auto codeAt = [&](const char* p) -> int {
        for (int i = 0; i < 7; ++i)
            if (std::strncmp(p, kCodes[i], 3) == 0) return i;
        return -1;
    };
    const size_t n = std::strlen(name);
    const char* lastUnderscore = std::strrchr(name, '_');
    if (!lastUnderscore) return false;
    // The three characters before the extension (or the end), starting at the last "_".
    const char* dot = std::strrchr(name, '.');
    const size_t stem = dot && dot > lastUnderscore ? size_t(dot - name) : n;
    if (stem >= 3 && name + stem - 3 == lastUnderscore) {
        int code = codeAt(lastUnderscore);
        if (code >= 0) return code != 0;
    }
    // The three characters before the last "_", starting with a "_" (Door_fr_A).
    const size_t at = size_t(lastUnderscore - name);
    if (at >= 3 && name[at - 3] == '_') {
        int code = codeAt(name + at - 3);
        if (code >= 0) return code != 0;
    }
    return false;
}

// ---- reading ---------------------------------------------------------------------------------------

namespace {

struct EntryState {
    ObjectType* type = nullptr;
    bool isNew = false;
    bool open = false;  // an accepted header was read
    std::string text;
};

void FinishEntry(EntryState& entry) {
    if (entry.open && entry.type) {
        String text(entry.text.c_str());
        if (entry.isNew || !(text == entry.type->GetPropertyText())) {
            entry.type->mState &= uint8(~ObjectType::kStateBuilt);
            entry.type->mState |= ObjectType::kStateFromPackage;
            entry.type->SetPropertyText(text);
        }
    }
    entry = EntryState();
}

// Returns false when the load has to stop (wrong or missing version, or a
// configuration file that is no package text); reason says why.
bool ReadLines(ObjectTypeRegistry& registry, Package& package, TextLineReader& reader, std::string& reason) {
    EntryState entry;
    bool inEntries = false;
    bool sawVersion = false;
    bool skipping = false;  // lines of a rejected entry
    uint32 lineNumber = 0;
    String lineText;
    while (reader.ReadLine(lineText, TextLineReader::kStripBreak)) {
        ++lineNumber;
        const std::string line(lineText.CStr(), lineText.Length());
        size_t first = 0;
        while (first < line.size() && IsInlineSpace(line[first])) ++first;
        if (first == line.size() || line[first] == ';') continue;
        const char lead = line[0];
        // A configuration file holds nothing but header lines before its
        // first entry: anything else means it is not what this program
        // writes (another encoding, another program's file, damage).
        if (!inEntries && package.IsConfig() && lead != '[' && lead != '+' && lead != '-' && lead != '\r') {
            reason = "line " + std::to_string(lineNumber) + " is not a package line";
            return false;
        }
        if (lead == '[') {
            size_t close = line.rfind(']');
            if (close == std::string::npos) continue;
            if (!inEntries && (package.mFlags & Package::kVersioned) && !sawVersion) {
                gLogPackages.Print(kLogError, "Package %s has no \"+version=%d\" line before its first entry",
                                   package.mScope.c_str(), kPackageVersion);
                reason = "no \"+version=" + std::to_string(kPackageVersion) + "\" line before its first entry (line " +
                         std::to_string(lineNumber) + ")";
                return false;
            }
            inEntries = true;
            FinishEntry(entry);
            skipping = true;
            std::string inner = line.substr(1, close - 1);
            std::string nameText = inner, baseText;
            size_t comma = inner.find(',');
            if (comma != std::string::npos) {
                nameText = inner.substr(0, comma);
                baseText = inner.substr(comma + 1);
            }
            if (!IsValidPackageEntryName(nameText.data(), uint32(nameText.size()))) {
                gLogPackages.Print(kLogError, "Refused entry name \"%s\" in package %s", nameText.c_str(),
                                   package.mScope.c_str());
                continue;
            }
            Symbol baseScope, baseName;
            if (comma != std::string::npos && !SplitBase(baseText, package.mScope, baseScope, baseName)) continue;
            const Symbol name(nameText.c_str());
            ObjectType* type = package.FindType(name);
            bool isNew = false;
            if (!type && baseName.IsEmpty()) {
                for (const ObjectTypeRegistry::ClassEntry& cls : registry.mClassIndex) {
                    if (cls.mName == name && cls.mType->mDeclaredScope &&
                        std::strcmp(cls.mType->mDeclaredScope, package.mScope.c_str()) == 0) {
                        type = cls.mType;
                        break;
                    }
                }
            }
            if (type) {
                if (!type->mPackage) {
                    type->mPackage = &package;
                    package.AddType(type);
                    type->mOptions &= uint8(~ObjectType::kOptionDetached);
                }
            } else {
                type = registry.CreateNamedType(&package, name, baseScope, baseName);
                isNew = true;
                if (!type) continue;
            }
            if (!type->IsClass()) {
                type->mBaseScope = baseScope;
                type->mBaseName = baseName;
            }
            entry.type = type;
            entry.isNew = isNew;
            entry.open = true;
            skipping = false;
            continue;
        }
        if (lead == '+' || lead == '-') {
            const std::string body = line.substr(1);
            std::string value;
            if (!inEntries) {
                if (EqualsNoCase(body.data(), body.size(), "nowarning")) {
                    package.mFlags &= ~uint32(Package::kShowWarnings);
                } else if (EqualsNoCase(body.data(), body.size(), "noeditor")) {
                    package.mFlags &= ~uint32(Package::kShowInEditor);
                } else if (TakeKeyValue(body, "help", value)) {
                    package.mHelpPage = Symbol(value.c_str());
                } else if (TakeKeyValue(body, "version", value)) {
                    int32 number = 0;
                    if (!ParseNumber(value, number) || number != kPackageVersion) {
                        gLogPackages.Print(kLogError, "Package %s has version \"%s\"; only %d is read",
                                           package.mScope.c_str(), value.c_str(), kPackageVersion);
                        reason = "version \"" + value + "\" on line " + std::to_string(lineNumber) + "; only " +
                                 std::to_string(kPackageVersion) + " is read";
                        return false;
                    }
                    package.mFlags |= Package::kVersioned;
                    sawVersion = true;
                }
                continue;
            }
            if (skipping || !entry.type) continue;
            ObjectType* type = entry.type;
            if (TakeKeyValue(body, "help", value)) {
                type->mHelpPage = Symbol(value.c_str());
                continue;
            }
            if (lead == '+') {
                bool matched = false;
                for (uint8 mode = 1; mode <= 4; ++mode) {
                    if (EqualsNoCase(body.data(), body.size(), kReplicationNames[mode])) {
                        type->mReplication = mode;
                        matched = true;
                    }
                }
                if (matched) continue;
            }
            for (const FlagName& flag : kFlagNames) {
                if (!EqualsNoCase(body.data(), body.size(), flag.keyword)) continue;
                if (lead == '+')
                    type->mTypeFlags |= flag.bit;
                else
                    type->mClearedFlags |= flag.bit;
            }
            continue;
        }
        if (!inEntries || skipping || !entry.open) continue;
        entry.text += line;
        entry.text += '\n';
    }
    FinishEntry(entry);
    if ((package.mFlags & Package::kVersioned) && !sawVersion && inEntries) {
        reason = "no \"+version=" + std::to_string(kPackageVersion) + "\" line";
        return false;
    }
    return true;
}

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// Refuses a package file: it stays as it is, and nothing is written over it.
void RefusePackageFile(Package& package, const String& path, const char* reason) {
    package.mFlags |= Package::kRefusedFile;
    gLogPackages.Print(kLogWarning,
                       "Package file %s is refused (%s); it is kept as it is and will not be written over, and this "
                       "run uses the defaults for what it holds",
                       path.CStr(), reason);
}

}  // namespace

bool ReadPackageText(ObjectTypeRegistry& registry, Package& package, const String& text, String* reason) {
    // An editor's UTF-8 byte-order mark is no part of the text.
    const bool bom = text.Length() >= 3 && std::memcmp(text.CStr(), kByteOrderMark, 3) == 0;
    TextLineReader reader(0, bom ? text.Substr(3, text.Length() - 3) : text);
    package.mTypes.Reserve(package.mTypes.Size() + text.Length() / 128);
    std::string why;
    if (!ReadLines(registry, package, reader, why)) {
        if (reason) *reason = String(why.c_str());
        registry.UnloadPackage(&package);
        return false;
    }
    for (const PackageEntry& entry : package.mTypes)
        if (entry.mType->mIndex < 0) registry.RegisterType(entry.mType);
    return true;
}

String ObjectTypeRegistry::GetPackageFilePath(const Package* package) const {
    if (!package || package->mFullName.mName.IsEmpty()) return String();
    const String engine = EnginePathOf(package);
    if (!IsContainedPath(engine.CStr()) || std::strchr(engine.CStr(), '\\')) return String();
    if (IsStripped()) {
        String user(GetUserDataDir());
        if (user.IsEmpty()) return String();
        if (user.CStr()[user.Length() - 1] != '/') user.AppendCStr("/");
        user.Append(FileNameOf(package->mFullName));
        return user;
    }
    return MakeSystemPath(engine);
}

void ObjectTypeRegistry::LoadPackage(Package* package) {
    if (!package || package->IsDirty()) return;
    if (IsStripped() && !package->IsConfig()) return;
    const String path = GetPackageFilePath(package);
    if (path.IsEmpty()) {
        if (!package->mFullName.mName.IsEmpty())
            gLogPackages.Print(kLogError, "Refused package file %s%s", package->mFullName.mScope.c_str(),
                               package->mFullName.mName.c_str());
        return;
    }
    const String readPath = GetPackageReadPath(package, path);
    TextLineReader file(readPath);
    if (!file.IsOpen()) {
        if (Exists(readPath)) RefusePackageFile(*package, readPath, "it cannot be read");
        return;
    }
    String text = file.GetText();
    if (IsScrambledFile(file)) {
        ScrambleKey key;
        MakePackageScrambleKey(key, FileNameOf(package->mFullName));
        ByteBuffer plain;
        if (!DecodeFile(key, file, plain)) {
            gLogPackages.Print(kLogError, "Package file %s cannot be decoded", readPath.CStr());
            RefusePackageFile(*package, readPath, "it cannot be decoded");
            return;
        }
        uint32 length = uint32(plain.Size());
        while (length > 0 && plain.Data()[length - 1] == 0) --length;
        text.Assign(reinterpret_cast<const char*>(plain.Data()), length);
    } else if (std::memchr(text.CStr(), 0, text.Length())) {
        // Zero bytes: UTF-16 or binary data, no package text.
        RefusePackageFile(*package, readPath, "it is not UTF-8 text");
        return;
    }
    package->mFileTime = GetFileWriteTime(readPath);
    if (mTypeDatabaseTime != 0 && package->mFileTime > mTypeDatabaseTime) mTypeDatabaseDirty = 1;
    String reason;
    if (!ReadPackageText(*this, *package, text, &reason)) RefusePackageFile(*package, readPath, reason.CStr());
}

String ObjectTypeRegistry::GetPackageReadPath(const Package* package, const String& writePath) const {
    // An installed copy keeps its configuration changes in the per-user
    // folder; until it has written one there, it reads the run folder's own.
    if (!IsStripped() || !package || !package->IsConfig() || Exists(writePath)) return writePath;
    const String engine = EnginePathOf(package);
    if (!IsContainedPath(engine.CStr()) || std::strchr(engine.CStr(), '\\')) return writePath;
    const String runFolderFile = MakeSystemPath(engine);
    return Exists(runFolderFile) ? runFolderFile : writePath;
}

void ObjectTypeRegistry::UnloadPackage(Package* package) {
    if (!package) return;
    ResourceDependencyDb* database = GetRegistryDependencyDb(*this);
    for (size_t i = package->mTypes.Size(); i > 0; --i) {
        ObjectType* type = package->mTypes[i - 1].mType;
        if (database) database->RemoveNode(type->GetScopedName());
        if (type->IsClass()) continue;
        if (type->mInstanceCount > 0) {
            type->mPackage = nullptr;
            type->mOptions |= ObjectType::kOptionDetached;
            continue;
        }
        // The record stays (registry indices are never reused and other
        // records may point at it) but is retired: out of the package, failed,
        // without text or data, so no lookup by name reaches it again.
        package->mTypes.Erase(package->mTypes.begin() + (i - 1));
        type->mPackage = nullptr;
        type->mPropertyText.Clear();
        type->mPropertyData.Clear();
        type->mBuildText.Clear();
        type->mState |= ObjectType::kStateResolved | ObjectType::kStateBuilt | ObjectType::kStateFailed;
    }
}

// ---- writing -----------------------------------------------------------------------------------------

bool ObjectTypeRegistry::WriteFlagLines(String& out, ObjectType* type) {
    const uint32 before = out.Length();
    ObjectType* parent = type->mParent;
    if (parent && type->mReplication != parent->mReplication && type->mReplication >= 1 && type->mReplication <= 4) {
        out.AppendCStr("+");
        out.AppendCStr(kReplicationNames[type->mReplication]);
        out.AppendCStr("\n");
    }
    uint16 inherited = 0;
    if (parent) inherited = uint16(parent->mTypeFlags & ~ObjectType::kFlagHasDerived);
    if (InheritedEditorBit(type)) inherited |= ObjectType::kFlagEditor;
    uint16 own = uint16(type->mTypeFlags & ~inherited & ~ObjectType::kFlagHasDerived);
    if (type->mOptions & ObjectType::kOptionRuntime) own &= uint16(~ObjectType::kFlagEditor);
    for (const FlagName& flag : kFlagNames) {
        if (flag.bit == ObjectType::kFlagCensored && !type->mHelpPage.IsEmpty()) {
            out.AppendCStr("+help=");
            out.AppendCStr(type->mHelpPage.c_str());
            out.AppendCStr("\n");
        }
        if (own & flag.bit) {
            out.AppendCStr("+");
            out.AppendCStr(flag.keyword);
            out.AppendCStr("\n");
        }
    }
    for (const FlagName& flag : kFlagNames) {
        if (type->mClearedFlags & flag.bit) {
            out.AppendCStr("-");
            out.AppendCStr(flag.keyword);
            out.AppendCStr("\n");
        }
    }
    return out.Length() != before;
}

void ObjectTypeRegistry::WriteTypeHeader(String& out, ObjectType* type) {
    out.AppendCStr("[");
    out.AppendCStr(type->mName.c_str());
    ObjectType* parent = type->mParent;
    if (type->IsClass() || type->mBaseName.IsEmpty()) {
        // no base
    } else if (!parent) {
        out.AppendCStr(",");
        out.AppendCStr(type->mBaseScope.c_str());
        out.AppendCStr(type->mBaseName.c_str());
    } else {
        out.AppendCStr(",");
        Symbol parentScope = parent->GetScope();
        const bool ownClass = std::strcmp(parent->GetClassName(), parent->mName.c_str()) == 0;
        const Symbol packageScope = type->mPackage ? type->mPackage->mScope : Symbol();
        if ((ownClass && FindTypeInPackageChain(type->mPackage, parent->mName) == parent) ||
            parentScope == packageScope) {
            out.AppendCStr(parent->mName.c_str());
        } else {
            std::string path = std::string(parentScope.c_str()) + parent->mName.c_str();
            const std::string prefix = packageScope.c_str();
            if (!prefix.empty() && path.compare(0, prefix.size(), prefix) == 0) path = path.substr(prefix.size());
            out.AppendCStr(path.c_str());
        }
    }
    out.AppendCStr("]\n");
}

void ObjectTypeRegistry::WriteTypeEntry(String& out, ObjectType* type, const String& text) {
    WriteTypeHeader(out, type);
    WriteFlagLines(out, type);
    out.Append(text);
    if (!text.IsEmpty() && text.CStr()[text.Length() - 1] != '\n') out.AppendCStr("\n");
    out.AppendCStr("\n");
}

bool ObjectTypeRegistry::SavePackage(Package* package) {
    if (!package) return false;
    if (!package->IsDirty()) return true;
    String out;
    bool versionLine = (package->mFlags & Package::kVersioned) != 0;
    bool header = false;
    if (!(package->mFlags & Package::kShowWarnings)) {
        out.AppendCStr("+nowarning\n");
        header = true;
    }
    if (!(package->mFlags & Package::kShowInEditor)) {
        out.AppendCStr("+noeditor\n");
        header = true;
    }
    if (!package->mHelpPage.IsEmpty()) {
        out.AppendCStr("+help=");
        out.AppendCStr(package->mHelpPage.c_str());
        out.AppendCStr("\n");
    }
    if (versionLine) out.AppendCStr("+version=5\n");
    if (versionLine || header) out.AppendCStr("\n");
    if (package->mFullName.mName == Symbol("NE.cfg")) out.Append(package->mHeaderText);

    std::vector<ObjectType*> types;
    for (const PackageEntry& entry : package->mTypes) types.push_back(entry.mType);
    std::sort(types.begin(), types.end(),
              [](const ObjectType* a, const ObjectType* b) { return std::strcmp(a->mName.c_str(), b->mName.c_str()) < 0; });
    for (ObjectType* type : types) {
        if (type->mTypeFlags & 0x0004) continue;
        if (type->mOptions & ObjectType::kOptionDetached) continue;
        // A configuration section whose text does not build keeps its stored text (written
        // below as it stands), so a hand edit that fails to parse is never lost.
        if (IsLocalizedVariantName(type->mName.c_str())) continue;
        // Flag lines are written against the parent's flags: link it first.
        ResolveType(type);
        String flags;
        const bool hasFlags = WriteFlagLines(flags, type);
        const bool runTime = (type->mOptions & ObjectType::kOptionRuntime) != 0;
        // Without property data on new instances (a run ended through exit
        // code 2) the text rebuilt from an instance would drop every value
        // the type holds: its stored text is written as it stands.
        if (!type->IsBuilt() || type->IsFailed() || !AppliesPropertyData()) {
            const String text = type->GetPropertyText();
            if (!text.IsEmpty() || hasFlags || (!type->IsClass() && !runTime)) WriteTypeEntry(out, type, text);
            continue;
        }
        String text;
        GetTypeText(type, text, kTextForPackage);
        if (type->IsClass()) {
            if (!text.IsEmpty() || hasFlags) WriteTypeEntry(out, type, text);
            continue;
        }
        if (runTime && !hasFlags && !(type->mTypeFlags & ObjectType::kFlagHasDerived) && text.IsEmpty()) continue;
        WriteTypeEntry(out, type, text);
    }
    return WritePackageFile(package, out);
}

namespace {

constexpr char kTempPrefix[] = "NewPackage.";
constexpr char kTempSuffix[] = ".tmp";

// The process id of a temporary file name "NewPackage.<pid>.tmp", 0 for any
// other name.
uint32 TempFileOwner(const char* name) {
    const size_t prefix = sizeof(kTempPrefix) - 1, suffix = sizeof(kTempSuffix) - 1;
    const size_t length = std::strlen(name);
    if (length <= prefix + suffix || std::strncmp(name, kTempPrefix, prefix) != 0 ||
        std::strcmp(name + length - suffix, kTempSuffix) != 0)
        return 0;
    uint64 pid = 0;
    for (size_t i = prefix; i < length - suffix; ++i) {
        if (name[i] < '0' || name[i] > '9' || pid > 0xFFFFFFFFull / 10) return 0;
        pid = pid * 10 + uint64(name[i] - '0');
    }
    return pid <= 0xFFFFFFFFull ? uint32(pid) : 0;
}

struct StaleTemps {
    std::string folder;
    std::vector<std::string> names;
};

// Temporaries left in a folder by runs that were killed while saving (their
// process no longer runs).
void RemoveStaleTempFiles(const String& folder) {
    StaleTemps stale{std::string(folder.CStr()), {}};
    Platform::ListFolder(
        folder.CStr(),
        [](void* context, const Platform::DirEntry& entry) {
            const uint32 owner = entry.isDirectory || entry.isSymlink ? 0 : TempFileOwner(entry.name);
            if (owner != 0 && owner != Platform::GetCurrentProcessId() && !Platform::IsProcessRunning(owner))
                static_cast<StaleTemps*>(context)->names.push_back(entry.name);
            return true;
        },
        &stale);
    for (const std::string& name : stale.names) {
        const std::string path = stale.folder + name;
        if (Platform::DeleteFile(path.c_str()))
            gLogPackages.Print(kLogInfo, "Removed %s, left by a run that ended while saving", path.c_str());
    }
}

}  // namespace

bool ObjectTypeRegistry::WritePackageFile(Package* package, const String& text) {
    if (!package) return false;
    if (IsStripped() && !package->IsConfig()) return false;
    String target = GetPackageFilePath(package);
    if (target.IsEmpty()) {
        gLogPackages.Print(kLogError, "Package %s has no file it may write", package->mScope.c_str());
        return false;
    }
    if (package->mFlags & Package::kRefusedFile) {
        gLogPackages.Print(kLogWarning,
                           "Package file %s was refused when it was read and is not written over; this run's "
                           "changes to it are not saved",
                           target.CStr());
        package->SetDirty(false);  // said once; the changes are given up
        return false;
    }
    if (IsWhiteSpaceOnly(text) && !Exists(target)) {
        package->SetDirty(false);
        return true;
    }
    // A symbolic link is written through: the file it names gets the text,
    // and the link stays.
    char resolved[4096];
    if (Platform::ResolveLinks(target.CStr(), resolved, sizeof(resolved))) target = String(resolved);
    if (IsReadOnly(target)) {
        gLogPackages.Print(kLogWarning, "Package file %s is read-only and was not written", target.CStr());
        return false;
    }
    // A temporary file of this process beside the target: the final rename
    // stays inside one file system, so the target is replaced at once.
    const int32 slash = target.FindLastChar('/');
    const String folder = target.Substr(0, uint32(slash + 1));
    String temp = folder;
    char suffix[48];
    std::snprintf(suffix, sizeof(suffix), "%s%u%s", kTempPrefix, Platform::GetCurrentProcessId(), kTempSuffix);
    temp.AppendCStr(suffix);

    WatchPause pause;
    CreateDirectoryPath(target);
    RemoveStaleTempFiles(folder);
    if (!WriteTextFile(text, temp)) {
        DeleteFileForced(temp);
        gLogPackages.Print(kLogError, "Package file %s could not be written (its temporary file %s could not be made)",
                           target.CStr(), temp.CStr());
        return false;
    }
    // The new file keeps the permissions of the one it replaces.
    uint32 mode = 0;
    if (Platform::GetFileMode(target.CStr(), &mode)) Platform::SetFileMode(temp.CStr(), mode);
    bool ok = true;
    if (Exists(target) && !FilesDiffer(target, temp)) {
        DeleteFileForced(temp);
    } else if (std::rename(temp.CStr(), target.CStr()) != 0) {
        DeleteFileForced(temp);
        gLogPackages.Print(kLogError, "Package file %s could not be replaced", target.CStr());
        ok = false;
    }
    if (ok) {
        package->SetDirty(false);
        package->mFileTime = GetFileWriteTime(target);
    }
    return ok;
}

bool ObjectTypeRegistry::SaveModifiedPackages(int32 mode) {
    if (IsStripped()) mode = 0;
    if (GetRunSwitches().mRebuild) mode = 1;
    if (GetRunSwitches().mSmoke) mode = 0;
    for (size_t i = 0; i < mPackageList.Size(); ++i) {
        Package* package = mPackageList[i];
        if (!package->IsDirty() || package->mFullName.mName.IsEmpty()) continue;
        const String path = GetPackageFilePath(package);
        if (path.IsEmpty() || (Exists(path) && IsReadOnly(path))) continue;
        if (IsConfigScope(package->mScope) || mode == 1) {
            SavePackage(package);
            continue;
        }
        if (mode == 0) continue;
        String question("Save changes to ");
        question.AppendCStr(package->mFullName.mScope.c_str());
        question.AppendCStr(package->mFullName.mName.c_str());
        question.AppendCStr("?");
        const uint32 answer = ShowMessageDialog(nullptr, String("Shutdown"), question,
                                                MSGBTN_YES | MSGBTN_YESTOALL | MSGBTN_NO | MSGBTN_NOTOALL | MSGBTN_CANCEL,
                                                MSGBTN_YES);
        if (answer == MSGBTN_YES) {
            SavePackage(package);
        } else if (answer == MSGBTN_YESTOALL) {
            SavePackage(package);
            mode = 1;
        } else if (answer == MSGBTN_NOTOALL) {
            mode = 0;
        } else if (answer == MSGBTN_CANCEL) {
            return false;
        }
    }
    return true;
}

// ---- reloading ---------------------------------------------------------------------------------------------

bool ObjectTypeRegistry::ReloadChangedPackages(const Array<ScopedPath>& files) {
    std::vector<Package*> taken;
    for (size_t i = 0; i < mPackageList.Size(); ++i) {
        Package* package = mPackageList[i];
        if (package->mFullName.mName.IsEmpty()) continue;
        if (files.IsEmpty()) {
            const String path = GetPackageFilePath(package);
            if (!path.IsEmpty() && GetFileWriteTime(path) > package->mFileTime) taken.push_back(package);
            continue;
        }
        for (const ScopedPath& file : files) {
            const char* name = file.mName.c_str();
            const size_t n = std::strlen(name);
            if (n < 5 || std::strcmp(name + n - 5, ".npkg") != 0) continue;
            if (file.mScope == package->mFullName.mScope && file.mName == package->mFullName.mName) {
                taken.push_back(package);
                break;
            }
        }
    }
    if (taken.empty()) return false;
    std::vector<ObjectType*> remembered;
    for (ObjectType* type : mTypes) {
        if (!type->IsBuilt()) continue;
        type->mState &= uint8(~ObjectType::kStateFromPackage);
        remembered.push_back(type);
    }
    for (Package* package : taken) LoadPackage(package);
    bool rebuilt = false;
    for (ObjectType* type : remembered) {
        if (type->IsBuilt()) continue;
        BuildType(type);
        type->mState |= ObjectType::kStateFromPackage;
        rebuilt = true;
    }
    return rebuilt;
}

void ObjectTypeRegistry::ReloadAndRefresh(const Array<ScopedPath>& files) {
    if (!ReloadChangedPackages(files)) return;
    CompactInstances(false);
    const size_t count = mInstances.Size();
    for (size_t i = 0; i < count && i < mInstances.Size(); ++i) {
        WeakPtr<Object> weak = mInstances[i].mHandle;
        Object* object = weak.Get();
        if (!object || !object->GetType() || !(object->GetType()->mState & ObjectType::kStateFromPackage)) continue;
        std::vector<ObjectType*> chain;
        for (ObjectType* t = object->GetType(); t && chain.size() < ObjectType::kMaxTypeDepth; t = t->mParent)
            chain.push_back(t);
        ObjectType* previous = object->GetApplyingType();
        for (size_t k = chain.size(); k > 0; --k) {
            ObjectType* t = chain[k - 1];
            const String text = t->GetPropertyText();
            if (text.IsEmpty()) continue;
            object->SetApplyingType(t);
            ParsePropertyText(t, text, object, PTF_LENIENT);
        }
        object->SetApplyingType(previous);
    }
    CompactInstances(false);
}

void ObjectTypeRegistry::GetPackageScopeForFile(const String& path, Symbol& scope) {
    const String& root = GetRootDir();
    std::string text(path.CStr(), path.Length());
    std::replace(text.begin(), text.end(), '\\', '/');
    if (root.IsEmpty() || text.compare(0, root.Length(), root.CStr()) != 0) {
        scope = GetRootScope();
        return;
    }
    text = text.substr(root.Length() - 1);
    size_t at = text.find("/!index.npkg");
    if (at != std::string::npos) {
        text.resize(at + 1);
    } else {
        at = text.find(".npkg");
        if (at != std::string::npos) text.resize(at);
        text += '/';
    }
    if (!IsSafeScope(text.c_str())) {
        scope = GetRootScope();
        return;
    }
    scope = Symbol(text.c_str());
}

bool ObjectTypeRegistry::ShouldSave(const String& enginePath, ObjectType* type) {
    if (!type || !(type->mOptions & ObjectType::kOptionRuntime)) return false;
    const String system = MakeSystemPath(enginePath);
    if (system.IsEmpty() || !Exists(system)) return false;
    type->mOptions &= uint8(~ObjectType::kOptionDetached);
    return true;
}

// ---- hooks -------------------------------------------------------------------------------------------------

void PackageFileHooks::LoadPackage(ObjectTypeRegistry& registry, Package& package) { registry.LoadPackage(&package); }

int32 PackageFileHooks::ParseTypeText(ObjectTypeRegistry& registry, ObjectType* type, const String& text, Object* object) {
    return registry.ParsePropertyText(type, text, object, 0);
}

void PackageFileHooks::Flush(ObjectTypeRegistry& registry, int32 mode) {
    DependencyDbHooks::Flush(registry, mode);
    registry.SaveModifiedPackages(mode);
}
