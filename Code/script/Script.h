#pragma once
// Script ("/NE/Types/Script/Script"): the resource of one ".lua" source file.
// A cache build reads the source, scans it (declared data-driven arguments,
// functions, required scripts), compiles it through ScriptVM and writes the
// scan results, the source (first platform only) and the chunk into the
// cache record; a load reads them back and the script manager registers the
// chunk under the script's module name.
#include "Base/Array.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Types.h"
#include "script/ScriptArg.h"
#include "types/ResourceBase.h"
#include "types/TypeDecl.h"

class Archive;

class Script : public ResourceBase {
    NS_DECLARE_CLASS(Script, ResourceBase)
public:
    static constexpr uint32 kOwnVersion = 45;
    // Largest record parts accepted from a cache record.
    static constexpr uint32 kMaxRecordCount = 1u << 16;
    static constexpr uint32 kMaxBytecodeSize = 64u << 20;

    Script() = default;
    ~Script() override;

    const char* const* GetSourceExtensions() const override;  // ".lua"
    uint32 GetMemorySize(bool excluded, int32 category) const override;
    int32 GetLoadPriority() const override { return 10; }
    // Cached, and cooked by the loader: the first load reads, scans and
    // compiles the source and writes the record below as the entry's header
    // (no body); later loads read the record back. A changed source (or a
    // changed required script) makes the entry stale, and a damaged record
    // is refused, logged and cooked again from its source.
    bool IsCached() const override { return true; }
    bool CooksAtLoad() const override { return true; }
    uint32 GetVersion() const override;  // 58
    // Without a cache: reads, scans and compiles the source file.
    bool LoadFromSource() override;
    bool GatherSourceFiles(Array<ScopedPath>& files) override;
    bool WriteCacheHeaders(const CacheHeaderWriters& writers) override;
    bool SerializeCacheHeader(Archive& archive) override;
    // A cached load ends here: the chunk read from the record must load
    // (the machine's loader verifies it), else the record is refused.
    bool FinishCacheLoad() override;

    // The record after the version: source, arguments, functions, masks,
    // dependencies (full names), chunk size, then the chunk. A record whose
    // counts or sizes do not fit what is left is refused (false).
    bool SerializeData(Archive& archive);

    // Builds the members from source text (what a cache build does after
    // reading the file); false when the compile fails.
    bool BuildFromSource(const String& source, const String& identity);

    // Scans the source text: arguments, functions, masks, dependencies.
    void ScanSource(const String& source);
    void AddSourceArg(const String& name, String value, bool table, const String& comment);

    // Whether every required script (and theirs) is loaded, loading those
    // that wait; a script already on the path ends that branch (a cycle).
    bool AreRequiresLoaded();
    uint64 GetFunctionArgMask(Symbol function) const;
    bool DeclaresFunction(Symbol function) const;

    // The engine path of the source: the resource's full name, or the path
    // given to SetSourcePath (scripts made outside the resource manager).
    String GetSourcePath() const;
    void SetSourcePath(const String& path) { mSourcePath = path; }

    String mSource;
    Array<uint8> mBytecode;
    int32 mBytecodeSize = 0;
    Array<ScriptArg> mArgs;
    Array<Symbol> mFunctions;
    Array<uint64> mFunctionArgMasks;
    Array<SmartPtr<Script>> mDependencies;
    Array<String> mDependencyNames;

    // Finds the Script of an engine path (".../Name.lua"); the resource
    // manager's lookup by default. Tests install their own.
    using Finder = SmartPtr<Script> (*)(const String& path);
    static void SetFinder(Finder finder);
    static SmartPtr<Script> Find(const String& path);

private:
    bool AreRequiresLoaded(Array<const Script*>& path);
    String mSourcePath;
};

// ---- the source scan's pieces ----
// The name a line declares a function under, or empty.
String SourceLineFunctionName(const String& line);
// The line without its comments; inLongComment carries a long comment over.
String StripLuaComments(const String& line, bool& inLongComment);
// The argument kind of a Resource(...) value by the argument's name.
int32 ResourceKindFromName(const String& name);
// The engine path of a line's require ("/A/B.lua" for require "A.B"), or
// empty when the line is no require line.
String RequirePathOfLine(const String& line);
