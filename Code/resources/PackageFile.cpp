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
#include "types/PackageFileFormat.h"
#include "types/PropertyText.h"
#include "types/RegistryLock.h"
#include "types/TextFile.h"
#include "types/TextLineReader.h"
#include "types/TypeBuild.h"

namespace {

LogChannel gLogPackages("TypeMgr");

constexpr int32 kPackageVersion = 5;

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
                    if (EqualsNoCase(body.data(), body.size(), kPackageReplicationNames[mode])) {
                        type->mReplication = mode;
                        matched = true;
                    }
                }
                if (matched) continue;
            }
            for (const PackageFlagName& flag : kPackageFlagNames) {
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

// ---- hooks -------------------------------------------------------------------------------------------------

void PackageFileHooks::LoadPackage(ObjectTypeRegistry& registry, Package& package) { registry.LoadPackage(&package); }

void PackageFileHooks::ReadPackageFile(ObjectTypeRegistry& registry, Package& package, const String& readPath) {
    TextLineReader file(readPath);
    if (!file.IsOpen()) {
        if (Exists(readPath)) RefusePackageFile(package, readPath, "it cannot be read");
        return;
    }
    String text = file.GetText();
    if (IsScrambledFile(file)) {
        ScrambleKey key;
        MakePackageScrambleKey(key, FileNameOf(package.mFullName));
        ByteBuffer plain;
        if (!DecodeFile(key, file, plain)) {
            gLogPackages.Print(kLogError, "Package file %s cannot be decoded", readPath.CStr());
            RefusePackageFile(package, readPath, "it cannot be decoded");
            return;
        }
        uint32 length = uint32(plain.Size());
        while (length > 0 && plain.Data()[length - 1] == 0) --length;
        text.Assign(reinterpret_cast<const char*>(plain.Data()), length);
    } else if (std::memchr(text.CStr(), 0, text.Length())) {
        // Zero bytes: UTF-16 or binary data, no package text.
        RefusePackageFile(package, readPath, "it is not UTF-8 text");
        return;
    }
    package.mFileTime = GetFileWriteTime(readPath);
    if (registry.mTypeDatabaseTime != 0 && package.mFileTime > registry.mTypeDatabaseTime)
        registry.mTypeDatabaseDirty = 1;
    String reason;
    if (!ReadPackageText(registry, package, text, &reason)) RefusePackageFile(package, readPath, reason.CStr());
}

int32 PackageFileHooks::ParseTypeText(ObjectTypeRegistry& registry, ObjectType* type, const String& text, Object* object) {
    return registry.ParsePropertyText(type, text, object, 0);
}

void PackageFileHooks::Flush(ObjectTypeRegistry& registry, int32 mode) {
    DependencyDbHooks::Flush(registry, mode);
    registry.SaveModifiedPackages(mode);
}
