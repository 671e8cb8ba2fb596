#pragma once
// Test helpers for replication messages: a resolver that writes types by
// path (uint16 length and bytes) and remembers the last path it read.
#include "Base/String.h"
#include "net/BitStream.h"
#include "types/Object.h"
#include "types/ObjectType.h"

class TypePathResolver : public ReplicationReferenceResolver {
public:
    void ReadObjectRef(WeakPtr<Object>&, const ObjectType*, BitStream&) override {}
    void WriteObjectRef(const WeakPtr<Object>&, BitStream&) override {}
    void WriteTypeRef(ObjectType* type, BitStream& stream) override {
        String path = type ? type->GetPath() : mWritePath;
        uint16 length = uint16(path.Length());
        stream.SerializeUInt16(length);
        if (length) stream.SerializeBytes(path.mData, length);
    }
    void ReadTypeRef(ObjectType*& type, BitStream& stream) override {
        uint16 length = 0;
        stream.SerializeUInt16(length);
        if (length & 0x8000) {
            type = nullptr;
            return;
        }
        mPath.Resize(length);
        if (length) stream.SerializeBytes(mPath.mData, length);
        type = stream.HasFailed() || length == 0 ? nullptr : Object::GetTypeDesc();
    }
    String mPath;       // the last path read
    String mWritePath;  // written for a null type (a path of no registered class)
};
