#include "world/PortsDb.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Log.h"
#include "support/CachedResourceTest.h"
#include "support/DevelopmentRoot.h"
#include "support/FileEnvironment.h"
#include "support/TempFolder.h"
#include "types/ByteArrayArchive.h"
#include "types/ObjectTypeRegistry.h"

namespace {

TempFolder* gRoot = nullptr;

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        gRoot = CreateDevelopmentRoot({Object::GetTypeDesc(), ResourceBase::GetTypeDesc(), PortsDb::GetTypeDesc()});
    }
    void TearDown() override {
        delete gRoot;
        gRoot = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment* const gPortsDbEnvironment = AddFileEnvironment(new Environment);

std::string Str(const String& s) { return std::string(s.CStr(), s.Length()); }

std::string Connection(const char* out, const char* outPort, const char* in, const char* inPort) {
    return std::string("{OutObject=") + out + "\nOutName=" + outPort + "\nInObject=" + in + "\nInName=" + inPort +
           "\nLinked=0\n}";
}

// Elements of a list are separated by commas.
const std::string kThree = "Connections={\n" + Connection("/L/Lever1", "OnUsed", "/L/Door2", "Open") + ",\n" +
                           Connection("/L/Lever1", "OnReset", "/L/Door2", "Close") + ",\n" +
                           Connection("/L/Button", "OnUsed", "/M/Lamp4", "Toggle") + "\n}\n";

std::string Describe(const PortsDb& db) {
    std::string out;
    for (const LevelConnection& c : db.mConnections) {
        out += Str(c.mOutObject.GetScopedName().ToString()) + "." + c.mOutName.GetText() + ">" +
               Str(c.mInObject.GetScopedName().ToString()) + "." + c.mInName.GetText();
        if (c.mOutObject.IsValid() || c.mInObject.IsValid() || c.mLinked) out += "!";
        out += " ";
    }
    return out;
}

SmartPtr<PortsDb> NewDb() { return NewObject<PortsDb>(PortsDb::GetTypeDesc()); }

TEST(PortsDbForms, PackingNamesSymbolsInOrderOfFirstUse) {
    SmartPtr<PortsDb> db = NewDb();
    ASSERT_TRUE(db->ParseSourceText(String(kThree.c_str())));
    ASSERT_EQ(db->mConnections.Size(), 3u);
    EXPECT_EQ(db->GetMemorySize(false, 0), 132u);
    EXPECT_EQ(db->GetMemorySize(true, 8), 132u);

    Array<PackedPortConnection> records;
    Array<Symbol> symbols;
    db->Pack(records, symbols);
    std::string table;
    for (const Symbol& symbol : symbols) table += std::string(symbol.GetText()) + " ";
    EXPECT_EQ(table, "/L/ Lever OnUsed Door Open OnReset Close Button /M/ Lamp Toggle ");
    ASSERT_EQ(records.Size(), 3u);
    EXPECT_EQ(records[1].sourceInstance, 1);
    EXPECT_EQ(records[1].outPort, 5u);
    EXPECT_EQ(records[2].sourceInstance, -1);
    EXPECT_EQ(records[2].targetScope, 8u);

    Array<uint8> body;
    PortsDb::WriteCacheBody(records, body);
    ASSERT_EQ(body.Size(), 96u);
    // Word 2 of the third record: instance -1, little-endian.
    EXPECT_EQ(body[64 + 8], 0xFF);
    EXPECT_EQ(body[64 + 11], 0xFF);
    // Word 4 of the third record: symbol 8.
    EXPECT_EQ(body[64 + 16], 8);
    EXPECT_EQ(body[64 + 17], 0);
}

TEST(PortsDbForms, PropertyTextNeverCarriesTheConnections) {
    SmartPtr<PortsDb> db = NewDb();
    db->ParseSourceText(String(kThree.c_str()));
    String text;
    SmartPtr<Object> handle(db);
    ObjectTypeRegistry::Get().GetObjectText(handle, text, 0);
    EXPECT_EQ(Str(text).find("Connections"), std::string::npos) << Str(text);
    EXPECT_EQ(Str(text).find("Lever"), std::string::npos) << Str(text);
}

class PortsDbCacheTest : public CachedResourceTest {
protected:
    static PortsDb* LoadDb(const char* path) { return Loaded<PortsDb>(path); }
};

TEST_F(PortsDbCacheTest, CacheRoundTripKeepsTheNamesWithoutHandles) {
    gRoot->Write("Levels/P/Three_ports.txt", kThree);
    PortsDb* cooked = LoadDb("/Levels/P/Three_ports.txt");
    ASSERT_NE(cooked, nullptr);
    ASSERT_EQ(cooked->GetState(), kResourceLoaded);
    EXPECT_EQ(GetResourceLoadCounters().mCooks, 1u);
    const std::string expected = "/L/Lever1.OnUsed>/L/Door2.Open /L/Lever1.OnReset>/L/Door2.Close "
                                 "/L/Button.OnUsed>/M/Lamp4.Toggle ";
    EXPECT_EQ(Describe(*cooked), expected);
    ASSERT_NE(Stored("/Levels/P/Three_ports.txt", kStreamBody), nullptr);
    EXPECT_EQ(Stored("/Levels/P/Three_ports.txt", kStreamBody)->size(), 96u);

    Restart();
    PortsDb* read = LoadDb("/Levels/P/Three_ports.txt");
    ASSERT_EQ(read->GetState(), kResourceLoaded);
    EXPECT_EQ(GetResourceLoadCounters().mCooks, 0u);
    EXPECT_EQ(Describe(*read), expected);
}

TEST_F(PortsDbCacheTest, NoConnectionsWriteCountZeroAndNoBody) {
    gRoot->Write("Levels/P/None_ports.txt", "Connections={\n}\n");
    PortsDb* db = LoadDb("/Levels/P/None_ports.txt");
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(db->GetState(), kResourceLoaded);
    EXPECT_TRUE(db->mConnections.IsEmpty());
    EXPECT_EQ(Stored("/Levels/P/None_ports.txt", kStreamBody), nullptr);
    // The class's own header: version 6, no connections, no symbols.
    const std::vector<uint8>& header = *Stored("/Levels/P/None_ports.txt", kStreamHeader);
    ASSERT_GE(header.size(), 16u);
    const uint8 tail[] = {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Last: the header's version, count, symbol count, then an empty
    // dependency list.
    EXPECT_EQ(std::vector<uint8>(header.end() - 16, header.end()), std::vector<uint8>(tail, tail + 16));
}

TEST_F(PortsDbCacheTest, DamagedEntriesAreRefusedAndRebuilt) {
    gRoot->Write("Levels/P/Three_ports.txt", kThree);
    ASSERT_EQ(LoadDb("/Levels/P/Three_ports.txt")->GetState(), kResourceLoaded);
    const std::vector<uint8> body = *Stored("/Levels/P/Three_ports.txt", kStreamBody);
    struct Case {
        const char* name;
        void (*damage)(std::vector<uint8>& header, std::vector<uint8>& body);
    } cases[] = {
        {"body short", [](std::vector<uint8>&, std::vector<uint8>& b) { b.resize(b.size() - 32); }},
        {"body long", [](std::vector<uint8>&, std::vector<uint8>& b) { b.resize(b.size() + 32); }},
        {"symbol index out of range", [](std::vector<uint8>&, std::vector<uint8>& b) { b[12] = 200; }},
        {"header count garbled", [](std::vector<uint8>& h, std::vector<uint8>&) { h[h.size() - 12] = 0x7F; }},
        {"header cut", [](std::vector<uint8>& h, std::vector<uint8>&) { h.resize(h.size() - 20); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        c.damage(*Stored("/Levels/P/Three_ports.txt", kStreamHeader), *Stored("/Levels/P/Three_ports.txt", kStreamBody));
        LogCaptureList log;
        PushLogCapture(&log);
        PortsDb* db = LoadDb("/Levels/P/Three_ports.txt");
        PopLogCapture();
        ASSERT_EQ(db->GetState(), kResourceLoaded);
        EXPECT_EQ(GetResourceLoadCounters().mRebuilds, 1u);
        EXPECT_EQ(db->mConnections.Size(), 3u);
        EXPECT_EQ(*Stored("/Levels/P/Three_ports.txt", kStreamBody), body);
    }
}

TEST(PortsDbForms, ABadSymbolIndexLeavesNoConnections) {
    SmartPtr<PortsDb> source = NewDb();
    source->ParseSourceText(String(kThree.c_str()));
    Array<PackedPortConnection> records;
    Array<Symbol> symbols;
    source->Pack(records, symbols);
    // The header as a cache build writes it.
    ByteBuffer header;
    ByteArrayWriter writer;
    writer.Begin(header);
    uint32 version = PortsDb::kVersion, count = 3, symbolCount = uint32(symbols.Size());
    writer.SerializeUInt32(version);
    writer.SerializeUInt32(count);
    writer.SerializeUInt32(symbolCount);
    for (Symbol& symbol : symbols) writer.SerializeSymbol(symbol);
    writer.End();
    records[2].inPort = symbolCount;  // one past the table
    Array<uint8> body;
    PortsDb::WriteCacheBody(records, body);

    SmartPtr<PortsDb> db = NewDb();
    ByteArrayReader reader;
    reader.SetBuffer(header.Data(), uint32(header.Size()));
    ASSERT_TRUE(db->SerializeCacheHeader(reader));
    LogCaptureList log;
    PushLogCapture(&log);
    EXPECT_FALSE(db->ReadCacheBodyBytes(body.Data(), uint32(body.Size())));
    PopLogCapture();
    EXPECT_TRUE(db->mConnections.IsEmpty());
    EXPECT_EQ(log.Count(), 1u);
}

}  // namespace
