#pragma once
// Resource loading: turns a ResourceEntry of the resource manager from known
// by name into an object present and loaded.
//
// The manager hands every load request to LoadResourceEntry. A resource loads
// one of two ways:
//   - from source files, through its own ResourceBase::LoadFromSource, for a
//     class that is not cached;
//   - from the content cache, for a cached class built for the current
//     platform: the header stream "H." (source-file list, the named type's
//     property text, the resource's own cache header, its dependency names),
//     then the body stream "B." handed to ResourceBase::ReadCacheBody.
// The class's resource handler (if bound) is told Prepare before the data is
// read and Loaded after; a false answer fails the load.
//
// A cache header whose stored time does not match the newest time of the
// resource's source files is stale: the cached load fails and, when the
// resource has source files and its class can read them, the resource is
// rebuilt from its sources instead (the stale header is left for the cache
// builder to replace).
//
// A class that cooks at load (ResourceBase::CooksAtLoad) has its entry
// built by the loader: a missing header is cooked from the sources (the
// class's GatherSourceFiles and WriteCacheHeaders for its platform, its
// GetCookedCacheBody as the body, stamped with the newest source time) and
// then read like any entry. A class whose WriteCacheHeaders answers false
// is cooked by the installed SourceCooker (resources/SourceCooker.h) when it
// has a converter for it. An out-of-date or damaged entry (header or body
// unreadable, the class refusing its data) is logged as refused, cooked again
// once and read again (an asynchronous load reads the source after the
// rebuild). When no entry can be made from a readable source the source is
// read instead; a damaged entry whose source is gone fails and stays as it is.
// A class that cooks from its named type's text (ResourceBase::
// CooksFromTypeText: materials) is cooked even without source files, and
// cooked again whenever its entry is refused.
//
// A failed load leaves the object in state 1 (failed) and the entry in
// status 2; a message naming the resource and the reason goes to the log.
//
// Main thread only.
#include "Base/Array.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Types.h"
#include "resources/cache/CacheLocations.h"

class ObjectType;
class CacheReader;
class CacheHandle;
struct ResourceEntry;
struct ResourceClassInfo;
template <class T>
class TypedSetting;

// The cache streams of a resource.
enum ResourceStream : int32 {
    kStreamHeader = 0,  // "H."
    kStreamBody = 1,    // "B."
    kStreamExtra = 2,   // "F."
};

// The loader entry point (what the manager's RequestLoad calls): by the
// entry's status: in progress, queued or failed: nothing; loaded: nothing
// (the object is kept); not loaded: the load runs now.
//
// With async, a cached load opens its header with an asynchronous read and
// returns at once with the object in state 3 (loading) and the entry in
// status 5; the cache manager's update (CacheUpdate) delivers the header on
// the main thread, the body is read the same way, and the load ends in
// state 4 (loaded) or 1 (failed, with a message in the log). Source loads
// and synchronous requests finish before the call returns.
//
// A cache read that the cache reports as failed (a missing entry, an
// unreadable or damaged one) never loads: the resource fails.
void LoadResourceEntry(ResourceEntry& entry, bool eager, bool async);

// The caller needs a resource whose asynchronous load is running: completes
// its pending streams (header, then body, then extra) one at a time, each
// delivered through the cache, until the load has ended. Nothing for a load
// that is not asynchronous or not running (a re-entrant request).
void WaitForAsyncLoad(ResourceEntry& entry);
// Abandons a running load (manager shutdown): its stream requests are
// closed without their completions and the object goes back to state 2.
void AbortResourceLoad(ResourceEntry& entry);
// The extra stream ("F.") request of a type's entry, opened on first call
// (asynchronously while the entry loads asynchronously); null when the type
// has no entry or the cache does not hold the stream. The entry closes it
// when its load ends.
CacheHandle* GetExtraStreamRequest(const ObjectType* type);

// The cache key of one of an entry's streams (platform of its class, the
// class's stream name with the language rules applied, the type's package
// scope and name).
CacheKey MakeResourceCacheKey(const ResourceEntry& entry, ResourceStream stream);
// The key of the extra stream of a type's entry; useLanguage false keeps the
// class's plain stream name. False when the type has no entry or class.
bool GetExtraStreamKey(CacheKey& out, const ObjectType* type, bool useLanguage);

// The newest last-write time (FILETIME) of the entry's source files; 0 when
// it has none or none exists.
uint64 GetNewestSourceTime(const ResourceEntry& entry);

// Reads a header stream for the entry (already opened in the reader): fills
// the entry's source-file list and dependencies and lets the object read
// its cache header. stale is set when the stored time does not match the
// sources. False (with reason) when the header cannot be used.
bool ReadResourceHeader(ResourceEntry& entry, CacheReader& reader, uint64 storedTime, bool& stale, String& reason);
// The same, also giving the property text stored in the header.
bool ReadResourceHeader(ResourceEntry& entry, CacheReader& reader, uint64 storedTime, bool& stale, String& reason,
                        String* storedText);

// Rewrites the cached headers of the entry's resource with a new property
// text: for every platform the class is built for (and, for a localised
// resource in its "_en" form, for every active language) an existing header
// is read and written again with the same stored time, the same source-file
// list, resource header and dependencies, and the new text. On a machine that
// hosts shared assets the body and extra streams are handed to the shared
// asset hook and written back unchanged. Returns the number of headers
// rewritten.
uint32 RewriteResourceHeaders(ResourceEntry& entry, const String& propertyText);
// Replaces the property-text part of one header stream's bytes (platform
// byte order for the length); false when the bytes are not a header.
bool ReplaceHeaderText(Array<uint8>& out, const uint8* bytes, uint32 size, int32 platform, const String& text);

// Builds the bytes of a header stream as the loader reads it (platforms 1 and
// 2 get a big-endian text length; only platforms 0, 5, 6, 7 carry the
// source-file list). headerBytes are the resource's own cache header as its
// WriteCacheHeaders writes it.
void BuildResourceHeader(Array<uint8>& out, int32 platform, const Array<ScopedPath>& sourceFiles,
                         const String& propertyText, const Array<uint8>& headerBytes,
                         const Array<String>& dependencies);

// The loading scopes of the manager: only the outermost Begin and the last
// End act. Deferred loading suspends loading through references; no-loading
// also stops eager loads.
void BeginDeferredLoading();
void EndDeferredLoading();
void BeginNoLoading();
void EndNoLoading();

// ForceLoad (path, base): clears a failure of that name, then resolves it
// and loads it when it is unloaded. Nothing once the process has an exit code.
void ForceLoad(const String& path, const ObjectType* base);

// Counters of the loader (for tests and reports).
struct ResourceLoadCounters {
    uint32 mSourceLoads = 0;    // LoadFromSource runs
    uint32 mCacheLoads = 0;     // cached loads attempted
    uint32 mStaleHeaders = 0;   // cached loads refused as stale
    uint32 mFailures = 0;       // loads that ended failed
    uint32 mSucceeded = 0;
    uint32 mAsyncLoads = 0;      // cached loads started asynchronously
    uint32 mFailedReads = 0;     // cache reads reported failed (missing or damaged)
    uint32 mHeaderRewrites = 0;  // header streams rewritten with a new property text
    uint32 mCooks = 0;           // entries built at load time from their sources
    uint32 mRebuilds = 0;        // refused entries built again from their sources
};
ResourceLoadCounters& GetResourceLoadCounters();

// ("Engine", "LoadAsynchronously"), default true.
bool IsLoadingAsynchronously();
void SetLoadingAsynchronously(bool on);
