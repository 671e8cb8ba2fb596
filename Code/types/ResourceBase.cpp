#include "types/ResourceBase.h"

#include <new>

#include "Base/Platform/FileSystem.h"
#include "Base/Memory.h"
#include "Base/String.h"
#include "types/Archive.h"
#include "types/ObjectType.h"
#include "types/RegistryLock.h"
#include "types/Setting.h"

NS_IMPLEMENT_CLASS(ResourceBase, Object, "/NE/Types/Base/")

namespace {

bool gFrameworkStarted = false;

BoolSetting gPurgeTempFiles("Engine", "PurgeTempFiles", 0, true);

bool QueryPurgeTempFiles() { return gPurgeTempFiles.Get(); }

// Temporary-file holders ask the setting from the start of the run.
const bool sPurgeQueryInstalled [[maybe_unused]] = (TempFile::SetPurgeQuery(&QueryPurgeTempFiles), true);

// Windows, Xbox360, PS3, iOS, Android, Dx9, Dx11, OGL.
constexpr bool kDefaultPlatformFlags[CacheHeaderWriters::kPlatformCount] = {true, true, true, true,
                                                                             true, false, false, false};

}  // namespace

bool IsPurgingTempFiles() { return gPurgeTempFiles.Get(); }


bool IsFrameworkStarted() { return gFrameworkStarted; }
void SetFrameworkStarted(bool started) { gFrameworkStarted = started; }

// ---- ResourceData ---------------------------------------------------------------------------

ResourceData::~ResourceData() = default;
bool ResourceData::ReadCacheBody(CacheHandle*) { return true; }
bool ResourceData::FinishCacheLoad() { return true; }
uint32 ResourceData::GetMemorySize(int32) const { return 0; }

void* ResourceData::operator new(size_t size) {
    void* block = MemAllocAligned(&gHeapBase, 16, size, true);
    if (!block) throw std::bad_alloc();
    return block;
}

void ResourceData::operator delete(void* block) { MemFree(nullptr, block); }

// ---- ResourceBase -----------------------------------------------------------------------------

ResourceBase::ResourceBase() : mState(kResourceNew) {}

ResourceBase::~ResourceBase() { mData.Reset(); }

const char* const* ResourceBase::GetSourceExtensions() const { return nullptr; }

uint32 ResourceBase::GetMemorySize(bool excluded, int32 category) const {
    return excluded ? 0 : GetDataMemorySize(category);
}

uint32 ResourceBase::GetDataMemorySize(int32 category) const {
    if (category != 0 && category != 8) return 0;
    const ResourceData* data = mData.Get();
    return data ? data->GetMemorySize(category) : 0;
}

bool ResourceBase::SaveSource() { return false; }
bool ResourceBase::ReadSourceData(Archive&) { return false; }
bool ResourceBase::WriteSourceData(Archive&) { return false; }
int32 ResourceBase::GetLoadPriority() const { return kDefaultLoadPriority; }
const bool* ResourceBase::GetPlatformFlags() const { return kDefaultPlatformFlags; }
bool ResourceBase::IsCached() const { return false; }
bool ResourceBase::UsesSourceFiles() const { return true; }
uint32 ResourceBase::GetVersion() const { return kBaseVersion; }
int32 ResourceBase::GetCacheVersion() const { return 0; }
bool ResourceBase::LoadFromSource() { return true; }

bool ResourceBase::GatherSourceFiles(Array<ScopedPath>& files) {
    if (!GetSourceExtensions()) return false;
    ObjectType* type = GetType();
    if (!type) return false;
    ScopedName name = GetScopedName();
    if (name.mScope.IsEmpty()) name.mScope = type->GetScope();
    // A name that climbs out of the root folder gives no path, and no file.
    String path = MakeSystemPath(name.ToString());
    if (path.IsEmpty() || !Exists(path)) return false;
    files.PushBack(type->GetScopedName());
    return true;
}

bool ResourceBase::WriteCacheHeaders(const CacheHeaderWriters& writers) {
    for (Archive* archive : writers.mArchives) {
        if (!archive) continue;
        uint32 version = GetVersion();
        archive->SerializeUInt32(version);
    }
    return true;
}

bool ResourceBase::SerializeCacheHeader(Archive& archive) {
    const uint32 expected = GetVersion();
    uint32 version = expected;
    archive.SerializeUInt32(version);
    if (version != expected) {
        archive.Fail(kArchiveOutdated);
        return false;
    }
    return archive.mError == kArchiveOk;
}

bool ResourceBase::ReadCacheBody(CacheHandle* body) {
    ResourceData* data = mData.Get();
    return data ? data->ReadCacheBody(body) : true;
}

bool ResourceBase::FinishCacheLoad() {
    ResourceData* data = mData.Get();
    return data ? data->FinishCacheLoad() : true;
}

void ResourceBase::OnLoaded() {}

void ResourceBase::ReleaseData() { mData.Reset(); }

bool ResourceBase::CooksAtLoad() const { return false; }
bool ResourceBase::CooksFromTypeText() const { return false; }

const Array<uint8>& ResourceBase::GetCookedCacheBody(uint32) const {
    static const Array<uint8> sNone;
    return sNone;
}

void ResourceBase::Load() {
    if (!ResourceLoaderSeam::IsInstalled()) return;
    ResourceLoaderSeam::Get().Load(*this, !RegistryLock::Get().IsLoadingSuspended());
}

void ResourceBase::GetData(SmartPtr<ResourceData>& out) {
    if (mState == kResourceUnloaded || mState == kResourceLoading) Load();
    if (mState == kResourceLoaded)
        out = mData;
    else
        out.Reset();
}
