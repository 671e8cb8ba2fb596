#include "world/PortsDb.h"

#include "Base/Log.h"
#include "Base/Platform/FileSystem.h"
#include "resources/ResourceMgr.h"
#include "resources/cache/CacheMgr.h"
#include "types/Archive.h"
#include "types/PropertyText.h"
#include "types/PropertyTextReader.h"
#include "types/TextLineReader.h"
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
bool PortsDb::IsCached() const { return true; }
uint32 PortsDb::GetVersion() const { return kVersion; }

bool PortsDb::ReadSourceData(Archive& archive) {
    archive.SetPropertyName(&kConnectionsDecl);
    SerializeLevelConnectionArray(archive, mConnections, true);
    return !archive.HasFailed();
}

bool PortsDb::ParseSourceText(const String& text) {
    mConnections.Clear();
    PropertyTextReader reader;
    reader.Begin(text, PTF_LENIENT);
    // A parse error does not stop the build: whatever was read is used.
    ReadSourceData(reader);
    reader.Finish();
    return true;
}

void PortsDb::Pack(Array<PackedPortConnection>& records, Array<Symbol>& symbols) const {
    records.Clear();
    symbols.Clear();
    auto indexOf = [&symbols](Symbol symbol) {
        for (uint32 i = 0; i < symbols.Size(); ++i)
            if (symbols[i] == symbol) return i;
        symbols.PushBack(symbol);
        return uint32(symbols.Size() - 1);
    };
    for (const LevelConnection& connection : mConnections) {
        PackedPortConnection& record = records.EmplaceBack();
        record.sourceScope = indexOf(connection.mOutObject.mScope);
        record.sourceName = indexOf(connection.mOutObject.mName);
        record.sourceInstance = connection.mOutObject.mIndex;
        record.outPort = indexOf(connection.mOutName);
        record.targetScope = indexOf(connection.mInObject.mScope);
        record.targetName = indexOf(connection.mInObject.mName);
        record.targetInstance = connection.mInObject.mIndex;
        record.inPort = indexOf(connection.mInName);
    }
}

void PortsDb::WriteCacheBody(const Array<PackedPortConnection>& records, Array<uint8>& out) {
    out.Clear();
    for (const PackedPortConnection& record : records) {
        const uint32 words[8] = {record.sourceScope, record.sourceName,  uint32(record.sourceInstance),
                                 record.outPort,     record.targetScope, record.targetName,
                                 uint32(record.targetInstance), record.inPort};
        for (uint32 word : words)
            for (int32 shift = 0; shift < 32; shift += 8) out.PushBack(uint8(word >> shift));
    }
}

bool PortsDb::WriteCacheHeaders(const CacheHeaderWriters& writers) {
    if (!ResourceBase::WriteCacheHeaders(writers)) return false;
    mCookedBody.Clear();
    const String path = MakeSystemPath(GetScopedName().ToString());
    TextLineReader source(path);
    if (path.IsEmpty() || !source.IsOpen()) {
        gLogResources.Begin(kLogError) << "Ports database " << GetFullName() << ": its source file cannot be read.\n";
        return false;
    }
    ParseSourceText(source.GetText());
    Array<PackedPortConnection> records;
    Array<Symbol> symbols;
    Pack(records, symbols);
    for (Archive* archive : writers.mArchives) {
        if (!archive) continue;
        uint32 count = uint32(records.Size());
        archive->SerializeUInt32(count);
        uint32 symbolCount = uint32(symbols.Size());
        archive->SerializeUInt32(symbolCount);
        for (Symbol& symbol : symbols) archive->SerializeSymbol(symbol);
    }
    WriteCacheBody(records, mCookedBody);
    return true;
}

bool PortsDb::SerializeCacheHeader(Archive& archive) {
    if (!archive.IsLoading()) return ResourceBase::SerializeCacheHeader(archive);
    FreeTables();
    mConnections.Clear();
    mHeaderCount = 0;
    mBodyRead = false;
    if (!ResourceBase::SerializeCacheHeader(archive)) return false;
    uint32 count = 0;
    archive.SerializeUInt32(count);
    uint32 symbolCount = 0;
    archive.SerializeUInt32(symbolCount);
    // Every connection names at most six symbols; the table is read one
    // entry at a time, so a damaged count never sizes it.
    if (!archive.HasFailed() && uint64(symbolCount) > uint64(count) * 6) {
        gLogResources.Begin(kLogError) << "Ports database " << GetFullName() << ": its cache header lists "
                                   << symbolCount << " symbols for " << count << " connections.\n";
        archive.Fail(kArchiveOutdated);
        return false;
    }
    for (uint32 i = 0; i < symbolCount && !archive.HasFailed(); ++i) {
        Symbol symbol;
        archive.SerializeSymbol(symbol);
        if (!archive.HasFailed()) mSymbols.PushBack(symbol);
    }
    if (archive.mError != kArchiveOk) {
        FreeTables();
        // Unreadable: reported as outdated, so the entry is built again.
        archive.Fail(kArchiveOutdated);
        return false;
    }
    mHeaderCount = count;
    return true;
}

bool PortsDb::ReadCacheBody(CacheHandle* body) {
    mPendingBody.Clear();
    mBodyRead = true;
    if (!body) return true;
    const uint32 size = body->GetSize();
    if (size == 0) return true;
    // The count must match the body before anything is allocated.
    if (uint64(size) != uint64(mHeaderCount) * kPackedSize) {
        gLogResources.Begin(kLogError) << "Ports database " << GetFullName() << ": its cached body holds " << size
                                       << " bytes, not " << mHeaderCount << " connections.\n";
        FreeTables();
        return false;
    }
    mPendingBody.Resize(size);
    // An asynchronous read delivers later; the bytes are read on finish.
    return body->Read(mPendingBody.Data(), size) != kCacheReadFailed;
}

bool PortsDb::ReadCacheBodyBytes(const uint8* bytes, uint32 size) {
    mConnections.Clear();
    mPacked.Clear();
    if (uint64(size) != uint64(mHeaderCount) * kPackedSize) {
        gLogResources.Begin(kLogError) << "Ports database " << GetFullName() << ": its cached body holds " << size
                                   << " bytes, not " << mHeaderCount << " connections.\n";
        FreeTables();
        return false;
    }
    auto word = [bytes](uint32 index) {
        const uint8* p = bytes + index * 4;
        return uint32(p[0]) | uint32(p[1]) << 8 | uint32(p[2]) << 16 | uint32(p[3]) << 24;
    };
    for (uint32 i = 0; i < mHeaderCount; ++i) {
        PackedPortConnection& record = mPacked.EmplaceBack();
        const uint32 base = i * 8;
        record.sourceScope = word(base);
        record.sourceName = word(base + 1);
        record.sourceInstance = int32(word(base + 2));
        record.outPort = word(base + 3);
        record.targetScope = word(base + 4);
        record.targetName = word(base + 5);
        record.targetInstance = int32(word(base + 6));
        record.inPort = word(base + 7);
    }
    return RebuildConnections();
}

bool PortsDb::RebuildConnections() {
    const uint32 symbolCount = uint32(mSymbols.Size());
    for (const PackedPortConnection& record : mPacked) {
        const uint32 indices[6] = {record.sourceScope, record.sourceName,  record.outPort,
                                   record.targetScope, record.targetName, record.inPort};
        for (uint32 index : indices) {
            if (index < symbolCount) continue;
            gLogResources.Begin(kLogError) << "Ports database " << GetFullName() << ": a cached connection names symbol "
                                       << index << " of " << symbolCount << ".\n";
            mConnections.Clear();
            FreeTables();
            return false;
        }
    }
    for (const PackedPortConnection& record : mPacked) {
        LevelConnection& connection = mConnections.EmplaceBack();
        connection.mOutObject.mScope = mSymbols[record.sourceScope];
        connection.mOutObject.mName = mSymbols[record.sourceName];
        connection.mOutObject.mIndex = record.sourceInstance;
        connection.mOutName = mSymbols[record.outPort];
        connection.mInObject.mScope = mSymbols[record.targetScope];
        connection.mInObject.mName = mSymbols[record.targetName];
        connection.mInObject.mIndex = record.targetInstance;
        connection.mInName = mSymbols[record.inPort];
    }
    FreeTables();
    return true;
}

bool PortsDb::FinishCacheLoad() {
    const bool read = ReadCacheBodyBytes(mPendingBody.Data(), uint32(mPendingBody.Size()));
    mPendingBody.Clear();
    return read;
}

bool PortsDb::LoadFromSource() {
    FreeTables();
    mPendingBody.Clear();
    const String path = MakeSystemPath(GetScopedName().ToString());
    TextLineReader source(path);
    if (path.IsEmpty() || !source.IsOpen()) return false;
    return ParseSourceText(source.GetText());
}

void PortsDb::FreeTables() {
    mSymbols.Clear();
    mPacked.Clear();
}

XmlResource::~XmlResource() = default;
const char* const* XmlResource::GetSourceExtensions() const { return kXmlExtensions; }
IBLResource::~IBLResource() = default;
const char* const* IBLResource::GetSourceExtensions() const { return kHdrExtensions; }
