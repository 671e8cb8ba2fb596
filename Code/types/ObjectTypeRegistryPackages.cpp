// The registry's package files: their paths, loading (the file is read
// through the registry hooks, resources/PackageFile.cpp), unloading, writing
// (atomically, through a temporary file beside the target), saving the
// modified ones and reloading the changed ones.
#include "types/ObjectTypeRegistry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Log.h"
#include "Base/Platform/ChildProcess.h"
#include "Base/Platform/DirectoryWatch.h"
#include "Base/Platform/Files.h"
#include "Base/Platform/FileSystem.h"
#include "Base/Platform/MessageBox.h"
#include "Base/Platform/Process.h"
#include "Base/Platform/Thread.h"
#include "Base/RunEnv.h"
#include "Base/TextUtil.h"
#include "types/Object.h"
#include "types/ObjectType.h"
#include "types/Package.h"
#include "types/PackageFileFormat.h"
#include "types/PropertyText.h"
#include "types/TextFile.h"

namespace {

LogChannel gLogPackages("TypeMgr");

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
    mHooks->ReadPackageFile(*this, *package, GetPackageReadPath(package, path));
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
    for (size_t i = package->mTypes.Size(); i > 0; --i) {
        ObjectType* type = package->mTypes[i - 1].mType;
        mHooks->RemoveTypeDependencies(*this, type);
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
        out.AppendCStr(kPackageReplicationNames[type->mReplication]);
        out.AppendCStr("\n");
    }
    uint16 inherited = 0;
    if (parent) inherited = uint16(parent->mTypeFlags & ~ObjectType::kFlagHasDerived);
    if (InheritedEditorBit(type)) inherited |= ObjectType::kFlagEditor;
    uint16 own = uint16(type->mTypeFlags & ~inherited & ~ObjectType::kFlagHasDerived);
    if (type->mOptions & ObjectType::kOptionRuntime) own &= uint16(~ObjectType::kFlagEditor);
    for (const PackageFlagName& flag : kPackageFlagNames) {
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
    for (const PackageFlagName& flag : kPackageFlagNames) {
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
