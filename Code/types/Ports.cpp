#include "types/Ports.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "Base/Memory.h"
#include "types/Object.h"
#include "types/ObjectType.h"

namespace {

// Made on first use, so that declarations registered during static
// initialisation of any file find the lists ready.
PortDeclArray& InPorts() {
    static PortDeclArray sList;
    return sList;
}
PortDeclArray& OutPorts() {
    static PortDeclArray sList;
    return sList;
}

bool Contains(const PortDeclArray& list, const PortDecl* port) {
    for (const PortDecl* p : list)
        if (p == port) return true;
    return false;
}

void Append(PortDeclArray& list, PortDecl* port) {
    if (!port || Contains(list, port)) return;
    list.PushBack(port);
}

bool FindPort(const PortDeclArray& list, const ObjectType* type, Symbol name, PortDecl*& out) {
    if (!type) return false;
    for (PortDecl* port : list) {
        if (port->mName != name || !port->mOwnerType) continue;
        if (type->IsA(port->mOwnerType)) {
            out = port;
            return true;
        }
    }
    return false;
}

// The ancestors of type, root first, type last.
uint32 GetAncestry(const ObjectType* type, const ObjectType** chain, uint32 capacity) {
    uint32 count = 0;
    for (const ObjectType* t = type; t && count < capacity; t = t->mParent) chain[count++] = t;
    // Reverse in place: root first.
    for (uint32 i = 0; i < count / 2; ++i) {
        const ObjectType* tmp = chain[i];
        chain[i] = chain[count - 1 - i];
        chain[count - 1 - i] = tmp;
    }
    return count;
}

void AppendByLevel(const PortDeclArray& list, const ObjectType* type, PortDeclArray& out, const PortDecl* skip) {
    const ObjectType* chain[ObjectType::kMaxTypeDepth];
    const uint32 count = GetAncestry(type, chain, ObjectType::kMaxTypeDepth);
    for (uint32 level = 0; level < count; ++level)
        for (PortDecl* port : list)
            if (port->mOwnerType == chain[level] && port != skip) out.PushBack(port);
}

}  // namespace

// ---- InPortHandler -------------------------------------------------------------------

InPortHandler::~InPortHandler() = default;

void* InPortHandler::operator new(size_t size) {
    void* block = MemAllocAligned(&gHeapBase, alignof(std::max_align_t), size, true);
    if (!block) throw std::bad_alloc();
    return block;
}

void InPortHandler::operator delete(void* block) { MemFree(nullptr, block); }

// ---- PortDecl -----------------------------------------------------------------------------

PortDecl::PortDecl(const char* nameLiteral, const String& help)
    : mOwnerType(nullptr), mName(Symbol::FromStaticText(nameLiteral)), mHelp(help), mHandler(nullptr) {}

PortDecl::~PortDecl() {
    delete mHandler;
    mHandler = nullptr;
    mOwnerType = nullptr;
    mHelp.Clear();
}

void PortDecl::SetHandler(InPortHandler* handler) {
    if (handler == mHandler) return;
    delete mHandler;
    mHandler = handler;
}

void PortDecl::Invoke(const WeakPtr<Object>& target) const {
    if (mHandler) mHandler->Invoke(target);
}

// ---- registration -----------------------------------------------------------------------

void RegisterInPort(PortDecl* port) { Append(InPorts(), port); }

void RegisterOutPort(PortDecl* port) { Append(OutPorts(), port); }

bool RegisterClassPorts(const Object* object, ObjectType* classType, PortDecl* const* inPorts, uint32 inCount,
                        PortDecl* const* outPorts, uint32 outCount) {
    if (!object || !classType || object->GetType() != classType) return false;
    for (uint32 i = 0; i < inCount; ++i) {
        if (!inPorts[i]) continue;
        inPorts[i]->SetOwnerType(classType);
        RegisterInPort(inPorts[i]);
    }
    for (uint32 i = 0; i < outCount; ++i) {
        if (!outPorts[i]) continue;
        outPorts[i]->SetOwnerType(classType);
        RegisterOutPort(outPorts[i]);
    }
    return true;
}

const PortDeclArray& GetInPortList() { return InPorts(); }
const PortDeclArray& GetOutPortList() { return OutPorts(); }

PortDecl* GetDynamicOutPort() {
    static PortDecl sDynamic("DynamicOutPort", String("OutPort for all dynamic ports fired from any object"));
    if (!sDynamic.mOwnerType) sDynamic.SetOwnerType(Object::GetTypeDesc());
    return &sDynamic;
}

// ---- lookup ---------------------------------------------------------------------------------

bool FindInPort(const ObjectType* type, Symbol name, PortDecl*& out) { return FindPort(InPorts(), type, name, out); }

bool FindOutPort(const ObjectType* type, Symbol name, PortDecl*& out) { return FindPort(OutPorts(), type, name, out); }

void GetTypePorts(const ObjectType* type, PortDeclArray& outPorts, PortDeclArray& inPorts) {
    outPorts.Clear();
    inPorts.Clear();
    if (!type) return;
    AppendByLevel(OutPorts(), type, outPorts, GetDynamicOutPort());
    AppendByLevel(InPorts(), type, inPorts, nullptr);
}

void GetTypeInPorts(const ObjectType* type, PortDeclArray& inPorts) {
    inPorts.Clear();
    if (!type) return;
    AppendByLevel(InPorts(), type, inPorts, nullptr);
}

bool InvokeOwnInPort(Object* object, const char* name) {
    if (!object || !name) return false;
    PortDeclArray ports;
    GetTypeInPorts(object->GetType(), ports);
    for (PortDecl* port : ports) {
        if (std::strcmp(port->mName.c_str(), name) != 0) continue;
        port->Invoke(object->GetSelf());
        return true;
    }
    return false;
}
