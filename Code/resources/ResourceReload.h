#pragma once
// Helpers of resource reloading and of the load report (the reloading itself
// is ResourceMgr::Reload / ReloadFiles, resources/ResourceMgr.h).
#include "Base/Types.h"

class ObjectType;
class String;
struct ResourceEntry;

// The caption and the text that follows the path in the message shown when
// a source file stays held by another program during a reload.
extern const char* const kReloadMessageCaption;  // "The Novaspire Engine"
extern const char* const kReloadInUseMessage;    // " seems to be in-use by another program! Loading might be corrupt!"
// How long a reload waits for a source file held by another program.
constexpr uint32 kReloadWaitMilliseconds = 60000;

// The wait for a source file before it is read again: (system path, timeout
// in milliseconds) -> true once it can be read. The default waits on the
// file system; tests install their own. Returns the previous one; null
// restores the default.
using SourceAccessWait = bool (*)(const String& systemPath, uint32 timeoutMs);
SourceAccessWait SetSourceAccessWait(SourceAccessWait wait);

// The name ends in a cube-map face other than face 0 ("sky_cube3.png"):
// such files are not registered by the source scan.
bool IsSecondaryCubeFace(const char* fileName);

// ---- load report counters ----
// One load request of a class's resource that took the given time.
void RecordResourceLoad(const ObjectType* resourceClass, bool succeeded, double seconds);
// Time spent rewriting cache headers.
void RecordHeaderRewrite(double seconds);
// Forgets every count (tests, new tool runs).
void ResetLoadReport();

// The setting ("Resource", "SpotBuildAllTypes"), default false: a scan
// request lists the source folders at once instead of leaving it to the
// frame's background search.
bool IsSpotBuildAllTypes();
void SetSpotBuildAllTypes(bool on);
