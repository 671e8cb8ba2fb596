#include "world/PortsDb.h"

#include "types/Archive.h"
#include "types/PropertyDecl.h"
#include "types/TypeDecl.h"

NS_IMPLEMENT_CLASS(PortsDb, ResourceBase, "/NE/Types/Engine/")
NS_IMPLEMENT_CLASS(XmlResource, ResourceBase, "/NE/Types/Engine/")
NS_IMPLEMENT_CLASS(IBLResource, ResourceBase, "/NE/Types/Engine/")

namespace {
constinit PropertyDecl kConnectionsDecl = PropertyDecl::Member("mConnections", "Connections");
const char* const kPortsExtensions[] = {"_ports.txt", nullptr};
const char* const kXmlExtensions[] = {".xml", nullptr};
const char* const kHdrExtensions[] = {".hdr", nullptr};
}  // namespace

PortsDb::PortsDb() = default;
PortsDb::~PortsDb() { FreeTables(); }

void PortsDb::SerializeProperties(Archive& archive) {
    ResourceBase::SerializeProperties(archive);
    // Only the reference passes see the list: it is not part of the type's
    // property text.
    if (archive.GetMode() != kArchiveOther) return;
    archive.SetPropertyName(&kConnectionsDecl);
    SerializeLevelConnectionArray(archive, mConnections, true);
}

const char* const* PortsDb::GetSourceExtensions() const { return kPortsExtensions; }
uint32 PortsDb::GetMemorySize(bool, int32) const { return uint32(mConnections.Size()) * kBytesPerConnection; }
bool PortsDb::IsCached() const { return false; }
uint32 PortsDb::GetVersion() const { return kVersion; }
bool PortsDb::LoadFromSource() { return true; }

bool PortsDb::ReadSourceData(Archive& archive) {
    archive.SetPropertyName(&kConnectionsDecl);
    SerializeLevelConnectionArray(archive, mConnections, true);
    return !archive.HasFailed();
}

bool PortsDb::WriteCacheHeaders(const CacheHeaderWriters& writers) { return ResourceBase::WriteCacheHeaders(writers); }
bool PortsDb::SerializeCacheHeader(Archive& archive) { return ResourceBase::SerializeCacheHeader(archive); }
bool PortsDb::ReadCacheBody(CacheHandle*) { return true; }
bool PortsDb::FinishCacheLoad() { return true; }
bool PortsDb::ParseSourceText(const String&) { return false; }
void PortsDb::Pack(Array<PackedPortConnection>&, Array<Symbol>&) const {}
void PortsDb::WriteCacheBody(const Array<PackedPortConnection>&, Array<uint8>& out) { out.Clear(); }
bool PortsDb::ReadCacheBodyBytes(const uint8*, uint32) { return false; }
bool PortsDb::RebuildConnections() { return true; }
void PortsDb::FreeTables() {
    mSymbols.Free();
    mPacked.Free();
}

XmlResource::~XmlResource() = default;
const char* const* XmlResource::GetSourceExtensions() const { return kXmlExtensions; }
IBLResource::~IBLResource() = default;
const char* const* IBLResource::GetSourceExtensions() const { return kHdrExtensions; }
