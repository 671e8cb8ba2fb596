#pragma once
// PortsDb ("/NE/Types/Engine/PortsDb"): the port connections of a level, which
// out-port of which object drives which in-port of which other object. It is
// authored as a property text beside the level (a file ending "_ports.txt",
// holding one property "Connections") and kept in the content cache:
//
//   header  the resource version (6); uint32 connection count; uint32 symbol
//           count, then each symbol (the archive's symbol form), in order of
//           first use while the connections are packed
//   body    one 32-byte record per connection (eight little-endian 32-bit
//           words: source scope, source name, source instance, out-port,
//           target scope, target name, target instance, in-port; names are
//           indices into the symbol table); nothing without connections
//
// After a cache load the connections hold names only (null handles, not
// linked); linking a level fills the handles (world/LevelConnection.h).
// Property texts of the object never carry the connections: only reference
// passes (mode 2) see them.
//
// XmlResource ("/NE/Types/Engine/XmlResource", ".xml") and IBLResource
// ("/NE/Types/Engine/IBLResource", ".hdr") only name a source file for the
// light-baking tools.
#include "Base/Array.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Types.h"
#include "types/ResourceBase.h"
#include "world/LevelConnection.h"

// One connection of the database is a LevelConnection (world/LevelConnection.h):
// the live connection of the port table is a different record.

// The cache form of one connection.
struct PackedPortConnection {
    uint32 sourceScope = 0;
    uint32 sourceName = 0;
    int32 sourceInstance = 0;
    uint32 outPort = 0;
    uint32 targetScope = 0;
    uint32 targetName = 0;
    int32 targetInstance = 0;
    uint32 inPort = 0;
};

class PortsDb : public ResourceBase {
    NS_DECLARE_CLASS(PortsDb, ResourceBase)
public:
    static constexpr uint32 kVersion = ResourceBase::kBaseVersion + 4;  // 6
    static constexpr uint32 kPackedSize = 32;
    static constexpr uint32 kBytesPerConnection = 44;

    PortsDb();
    ~PortsDb() override;

    void SerializeProperties(Archive& archive) override;
    const char* const* GetSourceExtensions() const override;  // {"_ports.txt"}
    uint32 GetMemorySize(bool excluded, int32 category) const override;
    bool IsCached() const override;  // true
    uint32 GetVersion() const override;
    bool LoadFromSource() override;
    // Reads the connection list from a property text reader (the source form).
    bool ReadSourceData(Archive& archive) override;
    bool WriteCacheHeaders(const CacheHeaderWriters& writers) override;
    bool SerializeCacheHeader(Archive& archive) override;
    bool ReadCacheBody(CacheHandle* body) override;
    bool FinishCacheLoad() override;

    // Source form: parses a "_ports.txt" text into the connection list
    // (leniently: what was read is kept). False when the text cannot be read.
    bool ParseSourceText(const String& text);
    // Packs the connections into records and the symbol table (first use).
    void Pack(Array<PackedPortConnection>& records, Array<Symbol>& symbols) const;
    // The body bytes of the cache form (32 bytes per connection,
    // little-endian, field by field); empty without connections.
    static void WriteCacheBody(const Array<PackedPortConnection>& records, Array<uint8>& out);
    // Reads a cache body of `size` bytes: false, with a log line, when the
    // size is not the header's count times 32 or a symbol index is out of
    // range; the connections are then left empty.
    bool ReadCacheBodyBytes(const uint8* bytes, uint32 size);
    // The body the last WriteCacheHeaders built (the same for every platform).
    const Array<uint8>& GetCookedCacheBody(uint32) const override { return mCookedBody; }
    bool CooksAtLoad() const override { return true; }

    LevelConnectionArray mConnections;

private:
    bool RebuildConnections();
    void FreeTables();

    Array<Symbol> mSymbols;
    Array<PackedPortConnection> mPacked;
    Array<uint8> mCookedBody;
    Array<uint8> mPendingBody;
    uint32 mHeaderCount = 0;
    bool mBodyRead = false;
};

class XmlResource : public ResourceBase {
    NS_DECLARE_CLASS(XmlResource, ResourceBase)
public:
    ~XmlResource() override;
    const char* const* GetSourceExtensions() const override;  // {".xml"}
};

class IBLResource : public ResourceBase {
    NS_DECLARE_CLASS(IBLResource, ResourceBase)
public:
    ~IBLResource() override;
    const char* const* GetSourceExtensions() const override;  // {".hdr"}
};
