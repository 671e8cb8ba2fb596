#pragma once
// ResourceBase ("/NE/Types/Base/ResourceBase"): the base of every loadable
// resource (textures, meshes, materials, fonts, shaders, scripts, sounds...).
//
// A resource object is a named object whose bulk data lives in a separate
// data object (ResourceData) held by a strong handle. The resource manager
// moves it through its load states, loads its data from the content cache or
// builds it from source files, and releases the data when it is flushed:
//
//   0 not yet touched by the resource manager
//   1 failed: no data can be had (loading does nothing for it)
//   2 unloaded: known to the manager, data not loaded
//   3 loading
//   4 loaded: mData holds the data
//
// The cache header of a resource is its class version (GetVersion, a uint32);
// a header written by another version of the class reads as outdated (archive
// error 2) and the load fails, so that the cache entry gets rebuilt.
//
// The resource manager is not part of this file: it installs its loader
// through ResourceLoaderSeam at start-up. Without one, Load does nothing.
// Main thread only.
#include "Base/Array.h"
#include "Base/Seam.h"
#include "Base/SmartPtr.h"
#include "Base/Symbol.h"
#include "Base/Types.h"
#include "types/Object.h"
#include "types/TypeDecl.h"

class Archive;
class CacheHandle;

// The data object of a resource (usually made by a driver's resource handler).
class ResourceData {
public:
    virtual ~ResourceData();
    // Reads the data that follows the header from the body stream (null when
    // the resource has none); false fails the load.
    virtual bool ReadCacheBody(CacheHandle* body);
    // The load has delivered everything; false fails the load.
    virtual bool FinishCacheLoad();
    // Bytes held for the memory category (0 for the running platform, 8 the
    // same counted for tools).
    virtual uint32 GetMemorySize(int32 category) const;

    // Data objects come from the engine allocator ("Base" heap), as SmartPtr
    // releases expect.
    static void* operator new(size_t size);
    static void operator delete(void* block);
};

// Load states.
enum ResourceState : int32 {
    kResourceNew = 0,
    kResourceFailed = 1,
    kResourceUnloaded = 2,
    kResourceLoading = 3,
    kResourceLoaded = 4,
};

// The cache header archives of one build: one per cache platform (null for a
// platform not being built).
struct CacheHeaderWriters {
    static constexpr uint32 kPlatformCount = 8;
    Archive* mArchives[kPlatformCount] = {};
};

class ResourceBase : public Object {
    NS_DECLARE_CLASS(ResourceBase, Object)
public:
    static constexpr uint32 kBaseVersion = 2;
    static constexpr int32 kDefaultLoadPriority = 90;

    ResourceBase();
    ~ResourceBase() override;

    // ---- virtual operations, in slot order ----
    // Null-terminated list of source-file extensions; null: no source files.
    virtual const char* const* GetSourceExtensions() const;           // 23 null
    // 0 when excluded, else GetDataMemorySize.
    virtual uint32 GetMemorySize(bool excluded, int32 category) const;  // 24
    // The data object's size for categories 0 and 8; 0 otherwise or without data.
    virtual uint32 GetDataMemorySize(int32 category) const;           // 25
    virtual bool SaveSource();                                        // 26 false
    virtual bool ReadSourceData(Archive& archive);                    // 27 false
    virtual bool WriteSourceData(Archive& archive);                   // 28 false
    virtual int32 GetLoadPriority() const;                            // 29 90
    // Eight flags, one per cache platform (Windows, Xbox360, PS3, iOS,
    // Android, Dx9, Dx11, OGL): true for the first five.
    virtual const bool* GetPlatformFlags() const;                     // 30
    virtual bool IsCached() const;                                    // 31 false
    virtual bool UsesSourceFiles() const;                             // 32 true
    // Classes add their own version numbers to their parent's.
    virtual uint32 GetVersion() const;                                // 33 2
    virtual int32 GetCacheVersion() const;                            // 34 0
    virtual bool LoadFromSource();                                    // 35 true
    // Appends the type's path when the resource's source file exists.
    virtual bool GatherSourceFiles(Array<ScopedPath>& files);         // 36
    // Writes GetVersion into every header archive given; true.
    virtual bool WriteCacheHeaders(const CacheHeaderWriters& writers);  // 37
    // Transfers GetVersion; a different stored version sets the archive's
    // error to 2 and answers false; otherwise true when the archive has no error.
    virtual bool SerializeCacheHeader(Archive& archive);              // 38
    // The data object's ReadCacheBody; true without data.
    virtual bool ReadCacheBody(CacheHandle* body);                    // 39
    // The data object's FinishCacheLoad; true without data.
    virtual bool FinishCacheLoad();                                   // 40
    virtual void OnLoaded();                                          // 41 nothing
    // Drops the data object (destroyed with its last strong handle).
    virtual void ReleaseData();                                       // 42
    // A cached class whose entries the loader builds itself from the
    // sources (GatherSourceFiles, WriteCacheHeaders) when it finds them
    // missing, out of date or damaged. Such a class drops what it holds
    // whenever it reads its header or its sources again. False.
    virtual bool CooksAtLoad() const;                                 // 43
    // The body stream that the last WriteCacheHeaders built for a platform
    // (empty: none).
    virtual const Array<uint8>& GetCookedCacheBody(uint32 platform) const;  // 44
    // A class without source files of its own whose entries the loader
    // cooks from the named type's text (materials): cooked even when it
    // gathers no source file, and cooked again whenever its entry is
    // refused. False.
    virtual bool CooksFromTypeText() const;                           // 45

    // ---- non-virtual operations ----
    int32 GetState() const { return mState; }
    void SetState(int32 state) { mState = state; }
    void SetData(const SmartPtr<ResourceData>& data) { mData = data; }
    const SmartPtr<ResourceData>& PeekData() const { return mData; }

    // Asks the resource manager to load this resource, now when loading is
    // not suspended (RegistryLock).
    void Load();
    // States 2 and 3 first ask for the load (so that a pending load
    // completes); then mData when loaded, else the null handle.
    void GetData(SmartPtr<ResourceData>& out);

    SmartPtr<ResourceData> mData;
    int32 mState;
};

// What ResourceBase::Load asks to load a resource (now, or queued while
// loading is suspended): the resource manager's loader, one per process.
class ResourceLoader {
public:
    virtual ~ResourceLoader() = default;
    virtual void Load(ResourceBase& resource, bool loadNow) = 0;
};

class NullResourceLoader final : public ResourceLoader {
public:
    void Load(ResourceBase&, bool) override {}
};

using ResourceLoaderSeam = Seam<ResourceLoader, NullResourceLoader>;

// Set by the application frame's Init; false at start.
bool IsFrameworkStarted();
void SetFrameworkStarted(bool started);

// The setting ("Engine", "PurgeTempFiles"), default true: temporary files are
// deleted with their holder only while it is on.
bool IsPurgingTempFiles();
