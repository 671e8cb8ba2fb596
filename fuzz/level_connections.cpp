// Reads arbitrary bytes as a level's connection list, as binary data (with
// and without a block per record) and as property text, then resolves and
// connects the records against a small world. Checks that a list read from
// bytes never holds more records than the bytes could, and that linking
// never marks a record whose objects are missing.
#include <cstddef>
#include <cstdint>

#include "types/ByteArrayArchive.h"
#include "types/Object.h"
#include "types/PortConnectionMgr.h"
#include "types/PropertyDecl.h"
#include "types/PropertyTextReader.h"
#include "world/LevelConnection.h"

namespace {

struct Names : Object {
    SmartPtr<Object> a = NewObject<Object>(Object::GetTypeDesc());
    void Resolve(NameResolveRequest& request) {
        if (request.name.mName == Symbol("A")) *request.handle = WeakPtr<Object>(a);
    }
};

void Check(LevelConnectionArray& list) {
    SmartPtr<Names> names = NewObject<Names>(Object::GetTypeDesc());
    ResolveConnectionReferences(list, Symbol("/L/"), NameResolver(WeakPtr<Names>(names), &Names::Resolve));
    SmartPtr<PortConnectionMgr> table;
    CreatePortConnectionMgr(table);
    WeakPtr<PortConnectionMgr> self;
    table->GetSelf(self);
    ClearConnectionLinks(list);
    ConnectLevelConnections(list, self);
    for (const LevelConnection& record : list)
        if (record.mLinked && (!record.mOutObject.IsValid() || !record.mInObject.IsValid())) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    for (int blocks = 0; blocks < 2; ++blocks) {
        ByteArrayReader reader;
        reader.SetBuffer(data, size);
        LevelConnectionArray list;
        SerializeLevelConnectionArray(reader, list, blocks != 0);
        // Every record takes at least its four name lengths and its flag.
        if (reader.GetError() == kArchiveOk && list.Size() * 17 > size) __builtin_trap();
        Check(list);
    }
    PropertyTextReader text;
    text.Begin(reinterpret_cast<const char*>(data), uint32(size), PTF_LENIENT);
    static PropertyDecl name = {PropertyDecl::kPlainName, "Connections", ""};
    LevelConnectionArray fromText;
    text.SetPropertyName(&name);
    SerializeLevelConnectionArray(text, fromText, true);
    text.Finish();
    Check(fromText);
    return 0;
}
